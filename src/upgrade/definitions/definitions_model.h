// SPDX-License-Identifier: MIT
#pragma once

// The definitions file as the upgrade uses it: read once per open, before
// the first stage that changes anything, into one immutable model whose
// every value is parsed, checked against what the engine knows (the header's
// keys, the tables and their columns, the tag names of the codes, the kinds
// of flags, the condacts) and fitted to the column that a stage writes it to
// in the adventure being opened. The stages, the corrections and the
// definitions refresh take their values from this model only; nothing else
// reads the file.

#include "platform/database/jet_types.h"
#include "platform/runtime_error.h"
#include "platform/variant.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vostry {

struct UpgradeSession;

namespace definitions {

// Whether an error is one of the definitions file's (it names the file and
// says what to do), not the adventure's.
bool IsFileError(const RuntimeError& e);

// A value from the file as a message shows it: quoted, and cut to a length
// a message can show.
QString ShownValue(const QString& value);

// Where something of the file stands: the marker of its section ("::INFO"
// for the header) and its line (line 1 is the encoding line).
struct Place {
    QString section;
    int line = 0;
};

// The header: the encoding line and the keys the engine acts on.
struct Header {
    QString encoding;      // line 1 without its leading and trailing blanks
    QString exportVersion; // "6.0.0": digits and dots
    Place exportVersionAt;
};

// A setting of the table editor on a column-definition line, and the column
// of the field dictionary that keeps it.
struct ColumnSetting {
    int field;
    const char* column;
};
// The settings the dictionary keeps: fields 3 to 21, but for 18.
const std::vector<ColumnSetting>& ColumnSettings();

// One column-definition line (22 fields).
struct ColumnLine {
    Place at;
    // The name as the engine spells it where it knows the column (names
    // compare without regard to case), else as written; the type the type
    // name gives; the size (0: none).
    db::ColumnDef column;
    QString typeName;   // as written: the field dictionary keeps it so
    QStringList fields; // all 22 fields as written (the settings among them)
    const QString& Setting(int field) const { return fields[field]; }
};

// A section of column definitions, "::ZUN" + the table's word + "DB".
struct ColumnSection {
    Place at; // its marker line
    int table = 0;
    std::vector<ColumnLine> lines;

    // The table's layout as the section declares it, in its order.
    std::vector<db::ColumnDef> Layout() const;
    // The line that declares a column (names without regard to case), or
    // nullptr.
    const ColumnLine* Find(const QString& name) const;
};

// The column sections, one per table: which columns of its table the
// section may leave out because a level after the one that makes the table
// from it adds them, and whether its type names are read without regard to
// case (as level 17 reads its three sections, and as no level reads the
// types of a section that only the refresh reads) or exactly (as the
// rebuilds and the dictionary rows of a new table read them).
struct ColumnSectionTable {
    const char* word; // "tables", "object", "sysmess", ...
    int table;        // its table number
    std::vector<const char*> addedLater;
    bool typesAnyCase = true;
};
const std::vector<ColumnSectionTable>& ColumnSectionTables();

// A value of a data line, typed, with the column it goes to.
struct ColumnValue {
    const char* column;
    Variant value;
};

// A data line of the file that describes one row: its values in the order
// of the line's fields, each already of the column's kind.
struct RowLine {
    Place at;
    std::vector<ColumnValue> values;
    // The value for that column (names without regard to case); raises
    // when the line has none, which the model's layout rules out.
    const Variant& operator[](const char* column) const;
    QString Text(const char* column) const { return (*this)[column].CStr(); }
};

// An entry of the table tree ("::ZUNDATABASE"): "/" and the table's number,
// then a data line of the columns of Databases after dbnum.
struct TreeEntry {
    Place numberAt;
    int16_t number = 0;
    RowLine data; // DBName .. TableType
};

// A code ("::ZUNCODES"): CodeNum, VoiceName, FontName, FontSize, VostryTag,
// ACETag, VostryTagParam, VostryTagVal.
using CodeLine = RowLine;
// A command ("::ZUNCOMMANDS"): conum, then the columns of Commands.
using CommandLine = RowLine;
// A condact ("::ZUNCONDACT"): canum, catype, caname, casubname, canumparam,
// caparam1, camaxval1, caparam2, camaxval2, PageNum, htmlpage, Vostry, Zun,
// Tivek, PCZun.
using CondactLine = RowLine;

// A character of a character set ("::ZUNCHARACTERS"): its set, its number,
// the set's name and the eight rows of its glyph.
struct CharacterLine {
    Place at;
    int16_t set = 0;
    int16_t character = 0;
    QString setName;
    std::array<uint8_t, 8> rows{};

    // The row's key: the set times 1000 plus the character.
    int32_t Key() const { return set * 1000 + character; }
    // The set as the table names it ("SET 0001").
    QString SetNumberText() const;
    // The glyph's rows as the table keeps them, numbers joined by blanks.
    QString RowsText() const;
};

// A flag ("::ZUNFLAGS"): "/" and its number, its kind, use, modification
// code and change mark, and its description.
struct FlagEntry {
    Place numberAt, dataAt, descriptionAt;
    int16_t number = 0;
    QString kind; // "System" or "User"
    QString use;
    int16_t mod = 0;
    bool changed = false;
    QString description;

    // The description as the move of the engine's flags stores the flags
    // after flag 59: followed by one blank.
    QString MovedDescription() const { return description + QLatin1Char(' '); }
};

// The adventure record ("::ZUNADVENTURE"): a line naming columns of the
// adventure row and a line of their values.
struct AdventureRecord {
    Place namesAt, valuesAt;
    QStringList names, values;
    // The value the record gives that column; "" when it names none.
    QString Value(const char* column) const;
};

// The whole file, read and checked.
class DefinitionsModel {
  public:
    QString path;
    // The file's time of last change, to the second, as it was read.
    QDateTime date;
    Header header;
    std::vector<ColumnSection> columnSections; // one per table, in the file's order
    std::vector<TreeEntry> tree;
    std::vector<CodeLine> codes;
    std::vector<CommandLine> commands;
    std::vector<CharacterLine> characters;
    std::vector<FlagEntry> flags;
    std::vector<CondactLine> condacts;
    AdventureRecord adventure;
    // Every section's marker line, in the file's order, and the file's
    // number of lines.
    std::vector<Place> sections;
    int lineCount = 0;

    // The column section of a table (every table has one).
    const ColumnSection& Columns(int table) const;
    // The same, or nullptr while the reading has not found it yet.
    const ColumnSection* FindColumns(int table) const;

    // Raises the error of a fault of the file (13), naming the file, the
    // section and the line, and saying what to do.
    [[noreturn]] void Refuse(const Place& at, const QString& what) const;

    // Runs `work`, which stores values of the line at `at`: an error the
    // database raises is reported as that line's, by file, section and
    // line, with what to do. A value the model passed meets no such error;
    // this keeps a fault of the model itself from being blamed on the
    // adventure.
    template <typename Work> void OnLine(const Place& at, Work&& work) const {
        try {
            work();
        } catch (const RuntimeError& e) {
            refuseStored(at, e);
        }
    }

  private:
    [[noreturn]] void refuseStored(const Place& at, const RuntimeError& e) const;
};

// Reads the file at `path` and checks it against what the engine knows,
// without an adventure: every line, every value, every section the stages
// read. `yield` runs after every line read (the upgrade lets its windows
// repaint there). Raises the file's error for the first fault.
std::shared_ptr<DefinitionsModel> ReadDefinitionsFile(const QString& path,
                                                      const std::function<void()>& yield = {});

} // namespace definitions

namespace upgrade {

// The model of the session's definitions file, read and fitted to the
// adventure at its first use in the open and kept for the rest of it.
const definitions::DefinitionsModel& Definitions(UpgradeSession& s);

// The file is read only by an open that will change something: an adventure
// that needs nothing opens whatever the file holds.

// Before the first stage: reads the model when a level is missing, or when
// the file will be re-keyed and then corrected. A fault refuses the open
// with the adventure as it was.
void ReadDefinitionsBeforeTheStages(UpgradeSession& s);
// Before the corrections: reads the model, where it has not been read,
// when the step that mends the layout or a correction is pending. False
// when neither is (the corrections have nothing to do).
bool ReadDefinitionsBeforeTheCorrections(UpgradeSession& s);

} // namespace upgrade
} // namespace vostry
