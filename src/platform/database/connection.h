// SPDX-License-Identifier: MIT
#pragma once

#include "platform/database/jet_types.h"
#include "platform/runtime_error.h"
#include "platform/variant.h"

#include <QHashFunctions> // std::hash of QString
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vostry::db {

class Recordset;
class Connection;

// Raised by a write hold that wants a change made elsewhere, not refused:
// an open that runs on the adventure file itself until its first change,
// and then again on a working copy of it. It is not an error of the file,
// and no handler of errors takes it for one.
struct ChangeWanted {};

// One prepared statement, finalized when it goes out of scope. Once
// prepared, a statement that would change the file (SQLite's own answer:
// sqlite3_stmt_readonly) waits for what holds the connection's changes
// back, and is refused where that says no (Connection::HoldWrites). It is
// refused too when it runs inside a ReadingTransaction, or inside any
// transaction that has only read, where another program's change in
// progress would make it fail at once (changes begin as writers:
// WritingTransaction).
class Statement {
  public:
    Statement(Connection& connection, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Bind(const std::vector<Variant>& params);
    void BindOne(int index1, const Variant& v);
    void BindInt64(int index1, int64_t v);
    bool Step(); // true while a row is available
    // Ready to run again: no row pending, no value bound.
    void Reset();
    sqlite3_stmt* get() const { return stmt_; }

  private:
    [[noreturn]] void refuseChange(const QString& why) const;
    Connection& connection_;
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool writes_ = false; // SQLite says it would change the file
};

// What a recordset learns about one column of a statement the first time it
// runs it, kept with the prepared statement.
struct QueryColumn {
    ColumnDef def;
    QString baseName;      // the table column it comes from; empty for an expression
    bool declared = false; // def comes from the catalog (else typed by its values)
};

// A statement prepared once and kept by its connection for every later run
// of the same text, with what its runs have learnt about it.
struct PreparedQuery {
    std::unique_ptr<Statement> statement;
    bool described = false;
    bool hasRowId = false;
    bool oneTable = false;
    QString table;
    std::vector<QueryColumn> columns;
    uint64_t lastUse = 0;
};

// Runs a kept statement and makes it ready for the next run however the
// scope ends.
class StatementRun {
  public:
    explicit StatementRun(Statement& statement) : statement_(statement) {}
    ~StatementRun() { statement_.Reset(); }
    StatementRun(const StatementRun&) = delete;
    StatementRun& operator=(const StatementRun&) = delete;
    Statement& operator*() const { return statement_; }
    Statement* operator->() const { return &statement_; }

  private:
    Statement& statement_;
};

// The connection to one adventure database file (our SQLite-based format).
// Opening checks that the file is one of ours and that the database password
// matches; every failure is a run-time error that names its real cause.
class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the file for reading, and for writing where the file and its
    // folder allow it: a file on read-only media or in a read-only folder
    // opens, and only a change to it fails ("cannot be written"). Errors:
    // err::BadPassword for a wrong password; err::ProviderFailure with a
    // message naming the cause for a missing, unreadable, locked, damaged or
    // foreign file.
    void Open(const QString& path, const QString& password);
    // The same with each password in turn, on one opening of the file (a
    // wrong password costs a comparison, not a second reading of the
    // schema); returns the index of the one the file takes, and raises
    // err::BadPassword when it takes none.
    std::size_t Open(const QString& path, const std::vector<QString>& passwords);
    void Close();
    int State() const { return db_ ? 1 : 0; }
    const QString& Path() const { return path_; }

    // Holds the connection's changes back: every statement that would
    // change the file asks the hold first, when it is prepared, and is
    // refused (err::ProviderFailure) with what the hold says when that is
    // not empty, or when the hold cannot answer; a hold that raises
    // ChangeWanted stops the statement with it. Statements that only read,
    // and transaction control, go on at once. The hold stays through closing
    // and opening again until it is replaced; an empty one holds nothing.
    using WriteHold = std::function<QString()>;
    void HoldWrites(WriteHold hold) { writeHold_ = std::move(hold); }
    const WriteHold& WritesHeldBy() const { return writeHold_; }
    // "" when a change may be made now (after waiting for the hold where
    // there is one); otherwise why not.
    QString MayWrite() const;

    // Told while Open judges a file's schema, once the judge has gone on for
    // longer than `after`: with true now and then (every few hundredths of a
    // second) while it goes on, and with false once when it has ended, so
    // that a window can show that the open goes on, and be painted. Stays
    // through closing and opening again until it is replaced.
    using JudgeProgress = std::function<void(bool judging)>;
    static constexpr std::chrono::milliseconds kJudgeMoment{100};
    void ShowJudgeProgress(JudgeProgress progress, std::chrono::milliseconds after = kJudgeMoment) {
        judgeProgress_ = std::move(progress);
        judgeMoment_ = after;
    }
    const JudgeProgress& JudgeProgressShownBy() const { return judgeProgress_; }
    std::chrono::milliseconds JudgeMoment() const { return judgeMoment_; }

    // Told when a statement has waited for a moment for another program
    // that holds the file (with true), and when that wait has ended, the
    // file had or not (with false), so that the player can be told why
    // nothing happens. A wait lasts the busy time-out at most. Stays through
    // closing and opening again until it is replaced.
    using BusyWait = std::function<void(bool waiting)>;
    static constexpr std::chrono::milliseconds kBusyTimeout{2000};
    static constexpr std::chrono::milliseconds kBusyMoment{150};
    void ShowBusyWait(BusyWait wait) { busyWait_ = std::move(wait); }
    // Ends the notice of a wait that has ended; nothing when none was given.
    void BusyWaitEnded() {
        if (busyTold_) endBusyNotice();
    }

    // Runs a statement that returns no rows; returns the rows it changed.
    int64_t Execute(const QString& sql, const std::vector<Variant>& params = {});

    // Replaces the database password; the old one must be the current one
    // (err::BadPassword otherwise). passwordName is the base name the new
    // password was derived from, recorded with it (empty: none), so that a
    // renamed copy can still be opened.
    void NewPassword(const QString& oldPassword, const QString& newPassword,
                     const QString& passwordName = QString());

    // Whether a transaction is open on the connection (ReadingTransaction,
    // WritingTransaction).
    bool InTransaction() const;
    // Whether the open transaction is a ReadingTransaction's, in which every
    // statement that would change the file is refused.
    bool ReadsOnly() const { return readsOnly_ && InTransaction(); }

    // Every statement run through this connection is counted (for the
    // benchmarks' "statements per turn").
    uint64_t StatementCount() const { return statementCount_; }

    // ---- catalog ----
    // The user tables (never our own bookkeeping tables), in creation order.
    std::vector<QString> TableNames() const;
    bool TableExists(const QString& table) const;
    // The declared columns of a table, in their order; empty for no table.
    std::vector<ColumnDef> Columns(const QString& table) const;
    std::optional<ColumnDef> Column(const QString& table, const QString& column) const;
    // The name of the table as stored, found without regard to case.
    std::optional<QString> StoredTableName(const QString& table) const;

    void CreateTable(const QString& table, const std::vector<ColumnDef>& columns);
    // Creates several tables as CreateTable does each, in their order, but
    // reads the catalog back only once (for a whole database made at once).
    void CreateTables(const std::vector<std::pair<QString, std::vector<ColumnDef>>>& tables);
    void DropTable(const QString& table);
    // Adding a column that already exists with the same declared type (and,
    // for text, at least the requested size) does nothing, so that a step
    // run again, or one that meets a column a rebuild already made, goes on.
    void AddColumn(const QString& table, const ColumnDef& column);
    // Gives an existing column a new declared type, size or zero-length
    // setting by rebuilding its table, keeping every row (and its row id)
    // and the table's indexes. A stored value that the new declaration
    // cannot hold is refused and nothing changes.
    void AlterColumn(const QString& table, const ColumnDef& column);
    void DropColumn(const QString& table, const QString& column);
    void SetAllowZeroLength(const QString& table, const QString& column, bool allow);

    // The columns schema: one row per column of the named table (all
    // tables when empty) whose name matches column (all when empty), with
    // TABLE_NAME, COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH and
    // ORDINAL_POSITION. Our own tables never appear.
    void OpenSchemaColumns(Recordset& target, const QString& table, const QString& column);

    // For the layers above: the raw handle and the statement counter.
    sqlite3* Handle() const;
    void CountStatement() { ++statementCount_; }

    // Changes whenever what the connection reads may have changed since it
    // was last taken: a row written through it, a rollback, a change of the
    // catalog, another file opened. What is read once and kept in memory is
    // kept only while this stays the same.
    uint64_t ChangeStamp() const;

    // Statements are prepared once per text and kept (a bounded number, the
    // least recently used going first). Every change of the catalog, and
    // closing, drops them all, so that nothing prepared against the old
    // shape of a table is used again.
    PreparedQuery* FindQuery(const QString& key);
    PreparedQuery& KeepQuery(const QString& key, std::unique_ptr<Statement> statement);
    // The kept statement for sql, prepared now if it is not kept yet.
    Statement& Kept(const QString& sql);

    // Creates a new, empty adventure database file with the given password.
    // Unsynced: for a file that its writer syncs itself once it is complete
    // and throws away whole otherwise (a converter's temporary file).
    enum class Durability { Synced, Unsynced };
    // passwordName: the base name the password was derived from, recorded
    // with it (empty: none).
    static void CreateFile(const QString& path, const QString& password,
                           Durability durability = Durability::Synced,
                           const QString& passwordName = QString());
    // The base name recorded as the one the file's password was derived
    // from (read without the password: it guards against opening the wrong
    // file, it hides nothing); empty when none is recorded.
    static QString PasswordName(const QString& path);
    // Tells whether a file starts like one of our adventure databases.
    static bool IsOurFormat(const QString& path);
    // Checks a file of our format before it is played, reading every page:
    // empty only when every page was read and found sound and the file
    // holds an adventure (an Adventure table). Otherwise why it cannot be
    // opened: it is incomplete (shorter than its header says, as a cut-short
    // download or copy is), damaged (the database's own integrity check
    // fails), holds what our files never hold, holds no adventure, waits
    // for an interrupted change to be undone (which needs the file's folder
    // to be writable; a change a kill left half made is undone first where
    // it can be), or could not be checked (it could not be read, or another
    // program held it), each saying so.
    static QString CheckFile(const QString& path);
    // What must hold before anything reads the file's pages, the first
    // part of CheckFile: a change a kill left half made is undone where it
    // can be, and a file cut short, unreadable or waiting for a change to be
    // undone is refused with the reason; "" when its pages may be read.
    static QString CheckBeforeReading(const QString& path);
    // The second part of CheckFile, for a file that CheckBeforeReading has
    // passed: every page read, on a read-only connection of its own.
    static QString CheckPages(const QString& path);

  private:
    friend class ReadingTransaction;
    friend class WritingTransaction;
    // The transaction statements, for the two transaction types alone.
    void beginWriting();
    void beginReading();
    void commit();
    void rollBack();
    // Which opening of a file the connection is in: a transaction begun in
    // one is not ended by its guard in another.
    uint64_t Opening() const { return opening_; }

    void loadCatalog();
    void requireOpen() const;
    static int busyHandler(void* self, int count);
    void endBusyNotice();

    void dropQueries();

    sqlite3* db_ = nullptr;
    WriteHold writeHold_;
    JudgeProgress judgeProgress_;
    std::chrono::milliseconds judgeMoment_ = kJudgeMoment;
    QString path_;
    uint64_t opening_ = 0;
    bool readsOnly_ = false;
    int savepoints_ = 0;
    BusyWait busyWait_;
    std::chrono::steady_clock::time_point busySince_;
    bool busyTold_ = false;
    uint64_t statementCount_ = 0;
    uint64_t useClock_ = 0;
    uint64_t generation_ = 0;
    std::unordered_map<QString, PreparedQuery> queries_;
    // Declared columns per table; keys are lower-case table names.
    struct TableInfo {
        QString name;
        std::vector<ColumnDef> columns;
    };
    std::map<QString, TableInfo> catalog_;
    std::vector<QString> tableOrder_;
};

// A transaction that only reads: the file's read lock is taken once for all
// its statements (where each statement on its own takes it, looks for a
// journal beside the file, reads the file's header again and lets go), and
// every statement that would change the file is refused inside it, the
// first one included. Begun where the connection is open and no
// transaction is (inside another one it does nothing: that one holds the
// lock); ended when it goes out of scope, however that happens.
class ReadingTransaction {
  public:
    // WhenRead: the lock is taken by the first statement that reads. Now:
    // it is taken at once, waiting for another program that holds the file
    // for the busy time-out, so that work that must not stop half done
    // (a command of the game) meets that program before it starts; where
    // the wait runs out, the error says the file is held by another program
    // (ErrorKind::HeldByAnotherProgram) and nothing is left open.
    enum class Lock { WhenRead, Now };
    explicit ReadingTransaction(Connection& c, Lock lock = Lock::WhenRead);
    // On a handle of its own that no Connection wraps (the file checks' and
    // the schema judge's), which only ever reads.
    explicit ReadingTransaction(sqlite3* db);
    ~ReadingTransaction();
    ReadingTransaction(const ReadingTransaction&) = delete;
    ReadingTransaction& operator=(const ReadingTransaction&) = delete;

  private:
    Connection* c_ = nullptr;
    sqlite3* db_ = nullptr;
    uint64_t opening_ = 0;
    bool began_ = false;
};

// A transaction that writes, so that its changes land whole or not at all:
// begun as a writer (BEGIN IMMEDIATE), which waits for another program
// that is changing the file (for the busy time-out) and holds the file's
// write lock from then on, where SQLite would refuse at once the first
// change of a transaction that began by reading. Inside another writing
// transaction it is a savepoint of that one. Inside a ReadingTransaction
// the reading ends for its length and begins again after it. Its changes
// are kept only by Commit; leaving its scope without one (an error) undoes
// them. On a connection that cannot write at all it begins as a reader,
// and the first change fails as it always would.
class WritingTransaction {
  public:
    explicit WritingTransaction(Connection& c);
    ~WritingTransaction();
    WritingTransaction(const WritingTransaction&) = delete;
    WritingTransaction& operator=(const WritingTransaction&) = delete;
    void Commit();

  private:
    void undo() noexcept;
    Connection& c_;
    uint64_t opening_;
    QString savepoint_; // empty: the transaction is its own
    bool readingAround_ = false;
    bool done_ = false;
};

// Raises the error of the last failed SQLite call as a provider error.
[[noreturn]] void RaiseSqlite(sqlite3* db, int rc, const QString& context = QString());
// The kind of refusal an SQLite result code is.
ErrorKind SqliteKind(int rc);
// Whether an error raised by RaiseSqlite says that the file cannot be
// written (the file, its folder or its disk is read-only).
bool IsCannotBeWritten(const RuntimeError& e);
// Whether it says that another program held the file to change it for
// longer than the wait for it.
bool IsHeldByAnotherProgram(const RuntimeError& e);
// The error's description without the statement it arose in: the player
// is told the cause, not the SQL.
QString WithoutStatement(const QString& description);

// Quotes a text as an SQL literal ('It''s'). Every text that comes from a
// player or from stored data and is put into a statement goes through here
// (or is bound as a parameter).
QString SqlQuote(const QString& text);
// Quotes a table or column name ("name").
QString SqlName(const QString& name);

// The few forms of the original database's SQL dialect that SQLite reads
// otherwise (the True/False literals, which are -1 and 0 there), translated
// in this one place. Quoted texts are left alone.
QString TranslateSql(const QString& sql);

} // namespace vostry::db
