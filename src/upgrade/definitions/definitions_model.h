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

#include "data/schema.h"
#include "data/table_access.h"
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
#include <variant>
#include <vector>

namespace vostry {

struct UpgradeSession;

namespace definitions {

// Whether an error is one of the definitions file's (it names the file and
// says what to do), not the adventure's.
bool IsFileError(const RuntimeError& e);

// A value from the file as a message shows it: quoted, on one line, and
// cut to a length a message can show (as every quoted value is).
QString ShownValue(const QString& value);

// The engine's own table of that number, and its column of that name
// (without regard to case), as the model's declarations name them (the line
// shapes, the settings, the sort settings, the copies). A name the engine's
// layout lacks is a fault of those declarations, not of the file: it is
// raised as the engine's own error, and a test checks every declaration.
const schema::TableSchema& EngineTable(int table);
const db::ColumnDef& EngineColumn(int table, const QString& column);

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

// ---- data lines ----

// A value of a data line, typed, with the column it goes to.
struct ColumnValue {
    const char* column;
    Variant value;
};

// The member of a data line that holds one of its fields. None is a
// Variant: no field of these lines is Null or of either kind.
template <typename Line>
using Member = std::variant<int16_t Line::*, int32_t Line::*, bool Line::*, QString Line::*>;

// A field of a data line: the column it goes to and the member that holds
// its value.
template <typename Line> struct LineField {
    const char* column;
    Member<Line> member;
};

// The shape of a kind of data line: the table its rows go to and its
// fields in the order the line gives them, each already of its column's
// kind. Written once per kind, beside it: the reading, the fitting and the
// stages that store a line whole take the line's shape from there.
template <typename Line> struct LineShape;

// The data line of an entry of the table tree: the columns of Databases
// after dbnum.
struct TreeData {
    Place at;
    QString dbName, dbTreeName, dbTreeIconKey;
    int16_t dbTreeSort = 0;
    QString dbTreeParent, dbTreeKey, dbTreeIconName, tableType;
};
template <> struct LineShape<TreeData> {
    static constexpr int table = tbl::Databases;
    static constexpr LineField<TreeData> fields[] = {
        {"DBName", &TreeData::dbName},
        {"dbtreename", &TreeData::dbTreeName},
        {"dbtreeiconkey", &TreeData::dbTreeIconKey},
        {"dbtreesort", &TreeData::dbTreeSort},
        {"dbtreeparent", &TreeData::dbTreeParent},
        {"dbtreekey", &TreeData::dbTreeKey},
        {"dbtreeiconname", &TreeData::dbTreeIconName},
        {"TableType", &TreeData::tableType},
    };
};

// An entry of the table tree ("::ZUNDATABASE"): "/" and the table's number,
// then its data line.
struct TreeEntry {
    Place numberAt;
    int16_t number = 0;
    TreeData data;
};

// A code ("::ZUNCODES"). Its number, as the first field of every keyed
// line, is 16 bits whatever its column.
struct CodeLine {
    Place at;
    int16_t codeNum = 0;
    QString voiceName, fontName;
    int32_t fontSize = 0;
    QString vostryTag, aceTag;
    int32_t vostryTagParam = 0;
    QString vostryTagVal;
};
template <> struct LineShape<CodeLine> {
    static constexpr int table = tbl::Codes;
    static constexpr LineField<CodeLine> fields[] = {
        {"CodeNum", &CodeLine::codeNum},
        {"VoiceName", &CodeLine::voiceName},
        {"FontName", &CodeLine::fontName},
        {"FontSize", &CodeLine::fontSize},
        {"VostryTag", &CodeLine::vostryTag},
        {"ACETag", &CodeLine::aceTag},
        {"VostryTagParam", &CodeLine::vostryTagParam},
        {"VostryTagVal", &CodeLine::vostryTagVal},
    };
};

// A command ("::ZUNCOMMANDS"): the columns of Commands.
struct CommandLine {
    Place at;
    int16_t coNum = 0;
    QString coName, ccSubName, cdSubName;
    int16_t coCmdParam = 0, coDrwParam = 0;
    int16_t cVal1 = 0, cVal2 = 0, cVal3 = 0;
    int16_t dVal1 = 0, dVal2 = 0, dVal3 = 0, dVal4 = 0, dVal5 = 0;
    int16_t pageNum = 0;
    QString htmlPage;
    bool vostry = false, zun = false, tivek = false;
};
template <> struct LineShape<CommandLine> {
    static constexpr int table = tbl::Commands;
    static constexpr LineField<CommandLine> fields[] = {
        {"conum", &CommandLine::coNum},           {"coname", &CommandLine::coName},
        {"ccsubname", &CommandLine::ccSubName},   {"cdsubname", &CommandLine::cdSubName},
        {"cocmdparam", &CommandLine::coCmdParam}, {"codrwparam", &CommandLine::coDrwParam},
        {"cval1", &CommandLine::cVal1},           {"cval2", &CommandLine::cVal2},
        {"cval3", &CommandLine::cVal3},           {"dval1", &CommandLine::dVal1},
        {"dval2", &CommandLine::dVal2},           {"dval3", &CommandLine::dVal3},
        {"dval4", &CommandLine::dVal4},           {"dval5", &CommandLine::dVal5},
        {"PageNum", &CommandLine::pageNum},       {"htmlpage", &CommandLine::htmlPage},
        {"Vostry", &CommandLine::vostry},         {"Zun", &CommandLine::zun},
        {"Tivek", &CommandLine::tivek},
    };
};

// A condact ("::ZUNCONDACT").
struct CondactLine {
    Place at;
    int16_t caNum = 0;
    QString caType, caName, caSubName;
    int16_t caNumParam = 0, caParam1 = 0, caMaxVal1 = 0, caParam2 = 0, caMaxVal2 = 0;
    int16_t pageNum = 0;
    QString htmlPage;
    bool vostry = false, zun = false, tivek = false, pcZun = false;
};
template <> struct LineShape<CondactLine> {
    static constexpr int table = tbl::CondActs;
    static constexpr LineField<CondactLine> fields[] = {
        {"canum", &CondactLine::caNum},
        {"catype", &CondactLine::caType},
        {"caname", &CondactLine::caName},
        {"casubname", &CondactLine::caSubName},
        {"canumparam", &CondactLine::caNumParam},
        {"caparam1", &CondactLine::caParam1},
        {"camaxval1", &CondactLine::caMaxVal1},
        {"caparam2", &CondactLine::caParam2},
        {"camaxval2", &CondactLine::caMaxVal2},
        {"PageNum", &CondactLine::pageNum},
        {"htmlpage", &CondactLine::htmlPage},
        {"Vostry", &CondactLine::vostry},
        {"Zun", &CondactLine::zun},
        {"Tivek", &CondactLine::tivek},
        {"PCZun", &CondactLine::pcZun},
    };
};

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

// A flag ("::ZUNFLAGS"): "/" and its number; a data line of its kind, use,
// modification code and change mark; and its description.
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
// The flag's data line.
template <> struct LineShape<FlagEntry> {
    static constexpr int table = tbl::Flags;
    static constexpr LineField<FlagEntry> fields[] = {
        {"flgtype", &FlagEntry::kind},
        {"flguse", &FlagEntry::use},
        {"flgmod", &FlagEntry::mod},
        {"FlgChg", &FlagEntry::changed},
    };
};

// A value as its column takes it.
inline Variant AsVariant(int16_t v) {
    return Variant::FromInteger(v);
}
inline Variant AsVariant(int32_t v) {
    return Variant::FromLong(v);
}
inline Variant AsVariant(bool v) {
    return Variant::FromBool(v);
}
inline Variant AsVariant(const QString& v) {
    return Variant::FromString(v);
}

// The class of a pointer to a member.
template <typename M> struct MemberClass;
template <typename T, typename Line> struct MemberClass<T Line::*> { using type = Line; };

// The column that a member's field goes to. A member that holds no field
// of its line's shape does not compile.
template <auto member> consteval const char* ColumnOf() {
    using Line = typename MemberClass<decltype(member)>::type;
    // Compared as variants: a pointer into the shape (as std::get_if takes)
    // is no constant expression where the undefined-behaviour sanitizer
    // checks it.
    for (const LineField<Line>& f : LineShape<Line>::fields)
        if (f.member == Member<Line>(member)) return f.column;
    throw "the member holds no field of its line";
}

// A field's value with its column.
template <typename Line> ColumnValue FieldValue(const Line& line, const LineField<Line>& field) {
    return {field.column, std::visit([&](auto m) { return AsVariant(line.*m); }, field.member)};
}

// The line's values with their columns, in the order of its fields.
template <typename Line> std::vector<ColumnValue> Values(const Line& line) {
    std::vector<ColumnValue> values;
    for (const LineField<Line>& f : LineShape<Line>::fields)
        values.push_back(FieldValue(line, f));
    return values;
}

// The values of those members with their columns, in the order given.
template <auto... members, typename Line> std::vector<ColumnValue> ValuesOf(const Line& line) {
    return {ColumnValue{ColumnOf<members>(), AsVariant(line.*members)}...};
}

// The line's values but those of the members given, in the order of its
// fields.
template <auto... except, typename Line> std::vector<ColumnValue> ValuesExcept(const Line& line) {
    (static_cast<void>(ColumnOf<except>()), ...);
    std::vector<ColumnValue> values;
    for (const LineField<Line>& f : LineShape<Line>::fields)
        if (!((f.member == Member<Line>(except)) || ...)) values.push_back(FieldValue(line, f));
    return values;
}

// ---- what the stages take by number ----

// The mark-up tags the engine acts on are codes 0 to 15 (code 0 is also the
// font the load reads once level 18 has set the adventure's font to 0).
inline constexpr int16_t kFirstTagCode = 0, kLastTagCode = 15;
// The special font sizes: codes 128 to 144, which the correction of the
// special sizes (24) adds with these sizes where an adventure has no code
// above 127.
inline constexpr int16_t kFirstSpecialSizeCode = 128;
inline constexpr int16_t kSpecialFontSizes[] = {4, 5,  5,  6,  6,  7,  7,  8, 8,
                                                9, 10, 10, 11, 11, 12, 12, 13};
// The flags the corrections take from the file by number: correction 3
// takes flags 40, 58 and 59, and the move of the engine's flags
// (correction 27) adds those the file lists after flag 59, which must be
// the engine's flags 1000 to 1024: a database at the current level holds
// the flags 0 to 1024, and the engine counts its flags by their rows.
inline constexpr int16_t kFlagsTakenByNumber[] = {40, 58, 59};
inline constexpr int16_t kFirstEngineFlag = 1000, kLastEngineFlag = 1024;

// ---- values copied into other tables ----

// A value of a keyed line that a correction copies from the row the line
// describes into a column of another table: the column of the line's table
// that holds it, the column that keys the row, and the column it is copied
// into. The reading fits such a value to the column it is copied into as
// well, and the correction copies by this declaration.
struct ValueCopy {
    int fromTable;
    const char* fromColumn;
    const char* key;
    int toTable;
    const char* toColumn;
};
// The correction of the adventure's font and colours (14) copies the
// number of the code that names its font, and the size of the code its size
// names, into the adventure row.
inline constexpr ValueCopy kFontCodeCopy{tbl::Codes, "CodeNum", "CodeNum", tbl::Adventure, "Font"};
inline constexpr ValueCopy kFontSizeCopy{tbl::Codes, "FontSize", "CodeNum", tbl::Adventure,
                                         "FontSize"};
inline constexpr ValueCopy kValueCopies[] = {kFontCodeCopy, kFontSizeCopy};

// The adventure record ("::ZUNADVENTURE"): a line naming columns of the
// adventure row and a line of their values. Of its values the upgrade
// stores the sort settings only: each an order of the table it sorts (its
// columns, each perhaps with its direction), or empty for the engine's own
// order.
struct AdventureRecord {
    Place namesAt, valuesAt;
    QString sortObjects, sortVocabulary, sortTables, sortCondActs, sortCommands;
};

// The sort settings of the record, its fields from 25 in this order: the
// column of the adventure row that keeps each, the member that holds it,
// the table it orders, and the engine's own order of that table.
struct SortSetting {
    const char* column;
    QString AdventureRecord::*order;
    int table;
    const char* engineOrder;
};
inline constexpr int kFirstSortField = 25;
inline constexpr SortSetting kSortSettings[] = {
    {"SortObjects", &AdventureRecord::sortObjects, tbl::Objects, "ObjNum"},
    {"SortVocabulary", &AdventureRecord::sortVocabulary, tbl::Vocabulary, "VocTypeN, VocNum, Word"},
    {"SortTables", &AdventureRecord::sortTables, tbl::Tables, "TableNum, FieldName"},
    {"SortCondActs", &AdventureRecord::sortCondActs, tbl::CondActs, "CANum"},
    {"SortCommands", &AdventureRecord::sortCommands, tbl::Commands, "CONum"},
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

    // The marker line of a section, or nullptr where the file lacks it.
    const Place* Section(const QString& marker) const;

    // The line of a keyed section (codes, commands, condacts) that
    // describes the row of `table` keyed `key`, where its value of `column`
    // is `value`: the line a value the stages stored came from. nullptr
    // where no line says so (the value is the adventure's own).
    const Place* LineHolding(int table, const Variant& key, const QString& column,
                             const Variant& value) const;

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

// Sets the column `copy.toColumn` of the current row of `to` to the value of
// `copy.fromColumn` in the current row of `from`, a row of `copy.fromTable`,
// as the correction that makes the copy does. Where the model (when the
// open has read one) describes that row with that very value, a value the
// column refuses is reported as that line's, by file, section and line.
void CopyValue(const DefinitionsModel* file, const ValueCopy& copy, db::Recordset& from,
               db::Recordset& to);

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
