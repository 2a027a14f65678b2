// SPDX-License-Identifier: MIT
#pragma once

#include "platform/database/connection.h"
#include "platform/database/recordset.h"
#include "platform/dialogs.h"
#include "platform/program_end.h"
#include "platform/runtime.h"
#include "platform/runtime_error.h"

#include <QString>
#include <optional>
#include <vector>

namespace vostry {

// Table numbers of the adventure database, as callers pass them to OpenTable.
namespace tbl {
constexpr int Locations = 1;
constexpr int Messages = 2;
constexpr int Sounds = 3;
constexpr int Objects = 4;
constexpr int Adventure = 5;
constexpr int ProcessTables = 6;
constexpr int SystemMessages = 7;
constexpr int Vocabulary = 8;
constexpr int Flags = 9;
constexpr int CondActs = 10;
constexpr int Databases = 11;
constexpr int Tables = 12;
constexpr int Package = 14;
constexpr int ProcDesc = 15;
constexpr int ProcessTables2 = 16;
constexpr int Header = 17;
constexpr int Vocabulary2 = 18;
constexpr int Tables2 = 19;
constexpr int Locations2 = 21;
constexpr int Query1 = 22;
constexpr int Query2 = 23;
constexpr int Query3 = 24;
constexpr int Query4 = 25;
constexpr int System = 30;
constexpr int Codes = 31;
constexpr int Commands = 32;
constexpr int Characters = 33;
constexpr int Pictures = 34;
constexpr int Templates = 35;
constexpr int Highest = 35;
} // namespace tbl

// The process entries' own order (that of tbl::ProcessTables), written so
// that a statement keeping few of the entries sorts those few instead of
// walking the whole order index to find them.
inline const QString kEntryOrderSortingFew = QStringLiteral("+estype, +w1num, +w2num, +canum");

// Every read and write of the adventure database goes through here: one
// connection opened with the database password (retrying a wrong password
// with the one derived from the file name, then with none), and one
// recordset per table number, opened afresh by every OpenTable of it.
class DatabaseLayer {
  public:
    DatabaseLayer(Runtime& runtime, DialogService& dialogs, ProgramEnd& programEnd);
    ~DatabaseLayer();
    DatabaseLayer(const DatabaseLayer&) = delete;
    DatabaseLayer& operator=(const DatabaseLayer&) = delete;

    // Opens cnAdv on strDBPath. A wrong password is retried, three opens in
    // all; then a renamed or copied file is opened with the password of the
    // base name it records, and re-keyed to its own name where it can be
    // written (played as it is where it cannot). Any failure, a wrong
    // password included, leaves the connection closed, and the next
    // OpenTable reports it with its real cause; opening never ends the
    // program.
    void OpenDatabase();
    // Set while the upgrade reads a file before it knows whether its
    // definitions file may change it: a renamed copy opened meanwhile is
    // played under the name it records, and keyed to its own name only by
    // RekeyRenamed, so that a refusal leaves the file as it was.
    bool deferRekey = false;
    // Whether a renamed copy opened under deferRekey still waits for it.
    bool OwesRekey() const { return rekeyOwed_; }
    // Re-keys a renamed copy that OpenDatabase left keyed to the name it
    // records under deferRekey (nothing otherwise); a file that cannot be
    // written stays keyed so and is played as it is.
    void RekeyRenamed();

    // Runs "Select <fields> from <table> [where ...] [order by ...]" into the
    // recordset of TableNum. "def" and "default" select every column. Where
    // and OrderBy, when given, are used as they stand; "?" marks in them
    // take params, bound in order (the way texts from players and stored
    // data reach a statement).
    void OpenTable(int TableNum, const QString& Fields,
                   const std::optional<QString>& Where = std::nullopt,
                   const std::optional<QString>& OrderBy = std::nullopt,
                   const std::vector<Variant>& params = {});

    // Closes the connection and every open recordset (a pending edit is
    // cancelled first); nothing when no database path is set. While
    // blnKeepConnection is set it closes the recordsets only.
    void CloseDatabase();
    // Set by an upgrade stage while its transaction is open: closing the
    // connection would throw the stage's changes away.
    bool blnKeepConnection = false;

    // The file the connection opens in place of strDBPath while an open
    // brings the adventure up to date on a private working copy of it (an
    // empty path: strDBPath itself). strDBPath stays the adventure's: its
    // name gives the password, and messages name it. What the layer learnt
    // of the keying of the file it opened last is forgotten: the next file
    // is another.
    void UseWorkingCopy(const QString& path);
    const QString& OpenedPath() const { return workingCopy_.isEmpty() ? strDBPath : workingCopy_; }

    // The password derived from the base name of a database file.
    QString DerivedPassword(const QString& dbPath) const;
    // The base name that password is derived from: the file's own, except
    // for an open renamed copy that could not be re-keyed, whose password
    // stays that of the name it records.
    QString PasswordName(const QString& dbPath) const;
    QString PasswordFromName(const QString& name) const;

    // The recordset of a table number; error 9 for a number without one.
    db::Recordset& Recordset(int TableNum);
    // The statement text a table number's recordset was last opened with.
    QString StatementFor(int TableNum, const QString& Fields, const std::optional<QString>& Where,
                         const std::optional<QString>& OrderBy) const;
    // The same statement without any order: for a question whose answer
    // does not depend on the rows' order (whether one exists, which keys
    // repeat).
    QString UnorderedStatementFor(int TableNum, const QString& Fields,
                                  const std::optional<QString>& Where) const;

    db::Connection cnAdv;
    QString strDBPath;
    QString strDBPassword;
    QString strDBFolder;

    QString strSortObjects = QStringLiteral("ObjNum");
    QString strSortVocabulary = QStringLiteral("VocTypeN, VocNum, Word");
    QString strSortCondActs = QStringLiteral("CANum");
    QString strSortTables = QStringLiteral("TableNum, FieldName");
    QString strSortCommands = QStringLiteral("CONum");
    // Sets the orders above to those every open and load starts with.
    void SetDefaultOrders();

    db::Recordset rsLocations, rsMessages, rsSounds, rsObjects, rsAdventure, rsProcessTables,
        rsSysMessages, rsVocabulary, rsFlags, rsCondActs, rsDatabases, rsTables, rsPackage,
        rsProcDesc, rsProcessTables2, rsHeader, rsVocabulary2, rsTables2, rsLocations2, rsQuery1,
        rsQuery2, rsQuery3, rsQuery4, rsSystem, rsCodes, rsCommands, rsCharacters, rsPictures,
        rsTemplates;

    // One table number: its table, its default order and its recordset.
    struct Slot;

  private:
    const Slot* slot(int TableNum) const;
    bool openRenamed();
    bool rekey(const QString& recordedPassword);
    void opened();

    Runtime& runtime_;
    DialogService& dialogs_;
    ProgramEnd& programEnd_;
    // Why the last open failed, when it was not a wrong password.
    std::optional<RuntimeError> openFailure_;
    QString workingCopy_;
    // A renamed copy opened under the name it records, because it could not
    // be re-keyed to its own.
    QString keyedPath_;
    QString keyedName_;
    bool rekeyOwed_ = false;
};

} // namespace vostry
