// SPDX-License-Identifier: MIT
// The definitions file checked whole before the first change of a run: each
// reading that a level or correction makes is made here first, the same way,
// and what it takes from the file is checked against what the engine knows
// of the layout (the current tables, and which level makes which column) and
// against the column it goes to. The stages then meet nothing that was not
// passed here, so a damaged file is refused while the adventure is still as
// it was.
#include "upgrade/definitions/definitions_check.h"

#include "data/schema.h"
#include "data/start_up_state.h"
#include "data/string_routines.h"
#include "data/table_access.h"
#include "platform/database/recordset.h"
#include "platform/runtime.h"
#include "platform/runtime_error.h"
#include "platform/variant.h"
#include "upgrade/framework/stage_frame.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade/tools/upgrade_tools.h"

#include <QDir>
#include <QSet>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace vostry::upgrade {

using definitions::DefinitionsReader;
using definitions::HeaderForm;
using definitions::Section;
using definitions::SourceLine;

const std::vector<ColumnSectionTable>& ColumnSectionTables() {
    // In the order in which the refresh names a missing one.
    static const std::vector<ColumnSectionTable> tables = {
        // Level 12 rebuilds the dictionary from its section; the levels from
        // 19 on add the settings that came after.
        {"tables",
         tbl::Tables,
         {"AllowAdd", "AllowAddBef", "AllowDelete", "AllowEdit", "AllowLoad", "AllowSave",
          "AllowPrint", "AllowPrPre", "AllowKeyChg", "AllowImpExp", "AllowExp", "GridWidth",
          "WpbExp", "AltName", "AllowChgSort"}},
        {"locations", tbl::Locations, {}},
        {"messages", tbl::Messages, {}},
        {"sounds", tbl::Sounds, {}},
        {"object", tbl::Objects, {}},
        // Level 18 rebuilds the adventure row's table; its switches, pictures,
        // sort settings and source come with later levels.
        {"adventure",
         tbl::Adventure,
         {"AdvenType", "Graphics", "Sound", "CharSets", "AdvPicGraphic", "DefPicGraphic",
          "GraphicsInDB", "GraphicsAdded", "OldAdvPicLoc", "OldDefPicLoc", "SortObjects",
          "SortVocabulary", "SortTables", "SortCondActs", "SortCommands", "Source"}},
        {"processtables", tbl::ProcessTables, {}},
        {"sysmess", tbl::SystemMessages, {}},
        {"vocabulary", tbl::Vocabulary, {}},
        {"flags", tbl::Flags, {}},
        {"condact", tbl::CondActs, {}},
        {"database", tbl::Databases, {}},
        {"package", tbl::Package, {}},
        {"procdesc", tbl::ProcDesc, {}},
        {"header", tbl::Header, {}},
        {"system", tbl::System, {}},
        {"codes", tbl::Codes, {}},
        // Level 17 makes the table from its section; level 22 adds the
        // dialect flags.
        {"commands", tbl::Commands, {"Vostry", "Zun", "Tivek"}},
        {"characters", tbl::Characters, {}},
        {"pictures", tbl::Pictures, {}},
        {"templates", tbl::Templates, {}},
    };
    return tables;
}

int TableOfColumnSection(const QString& word) {
    for (const ColumnSectionTable& t : ColumnSectionTables())
        if (word.compare(QLatin1String(t.word), Qt::CaseInsensitive) == 0) return t.table;
    return 0;
}

std::vector<std::pair<int, Section>> ReadColumnSections(DefinitionsReader& reader) {
    std::vector<std::pair<int, Section>> sections;
    QSet<QString> found;
    reader.ReadLine();
    while (!reader.AtEnd()) {
        const QString line = reader.Line();
        if (line.left(2) == QLatin1String("::") && line.right(2) == QLatin1String("DB")) {
            // "::ZUN" + word + "DB"
            const QString word = line.mid(5, line.size() - 7).toLower();
            found.insert(word);
            const int marker = reader.LineNumber();
            std::vector<SourceLine> lines;
            const QString context = QStringLiteral("the \"::END\" of section \"%1\"").arg(line);
            while (reader.ReadLine(context) != QLatin1String("::END"))
                lines.push_back({reader.LineNumber(), reader.Line()});
            sections.emplace_back(
                TableOfColumnSection(word),
                Section(reader.Path(), line, marker, reader.Delimiter(), std::move(lines)));
        }
        reader.ReadLine();
    }
    for (const ColumnSectionTable& t : ColumnSectionTables())
        if (!found.contains(QLatin1String(t.word)))
            reader.FailAtEnd(QStringLiteral("the section \"::ZUN%1DB\"")
                                 .arg(QString::fromLatin1(t.word).toUpper()));
    return sections;
}

namespace {

const QString kBar = QStringLiteral("|");

int textSize(const db::ColumnDef& c) {
    return c.size > 0 ? c.size : db::kDefaultTextSize;
}

// What a column takes, in words.
QString takes(const db::ColumnDef& c) {
    switch (c.type) {
    case db::JetType::VarWChar:
        return QStringLiteral("a text of at most %1 characters").arg(textSize(c));
    case db::JetType::SmallInt:
        return QStringLiteral("a whole number from -32768 to 32767");
    case db::JetType::Integer:
        return QStringLiteral("a whole number from -2147483648 to 2147483647");
    case db::JetType::UnsignedTinyInt:
        return QStringLiteral("a whole number from 0 to 255");
    case db::JetType::Boolean:
        return QStringLiteral("True, False or a number");
    default:
        return QStringLiteral("a value of the type %1").arg(db::JetTypeName(c.type));
    }
}

// Whether the column stores the text as a recordset converts it.
bool stores(const db::ColumnDef& c, const QString& text) {
    try {
        const Variant v(text);
        switch (c.type) {
        case db::JetType::VarWChar:
            return text.size() <= textSize(c);
        case db::JetType::LongVarWChar:
        case db::JetType::LongVarBinary:
        case db::JetType::VarBinary:
            return true;
        case db::JetType::SmallInt:
            static_cast<void>(v.CInt());
            return true;
        case db::JetType::UnsignedTinyInt: {
            const int32_t x = v.CLng();
            return x >= 0 && x <= 255;
        }
        case db::JetType::Boolean:
            static_cast<void>(v.CBool());
            return true;
        default:
            static_cast<void>(v.CLng());
            return true;
        }
    } catch (const RuntimeError&) {
        return false;
    }
}

// Whether a value the adventure holds comes through a change of its column
// to this declaration as it was.
bool keepsUnchanged(const db::ColumnDef& c, const Variant& v) {
    if (v.IsNull()) return true;
    try {
        if (db::IsTextType(c.type))
            return c.type != db::JetType::VarWChar || v.CStr().size() <= textSize(c);
        if (db::IsBinaryType(c.type)) return v.VarType() == Variant::Type::Bytes;
        if (!v.IsNumeric()) return false;
        const double d = v.CDbl();
        const bool whole = d == std::trunc(d);
        switch (c.type) {
        case db::JetType::SmallInt:
            return whole && d >= INT16_MIN && d <= INT16_MAX;
        case db::JetType::Integer:
            return whole && d >= INT32_MIN && d <= INT32_MAX;
        case db::JetType::UnsignedTinyInt:
            return whole && d >= 0 && d <= 255;
        case db::JetType::Boolean:
            return d == 0 || d == -1;
        default:
            return true;
        }
    } catch (const RuntimeError&) {
        return false;
    }
}

// Whether a column declared so holds every value the engine keeps in one
// declared as `needed`: the same type, a wider number, or longer text.
bool holds(const db::ColumnDef& declared, const db::ColumnDef& needed) {
    using T = db::JetType;
    if (declared.type == needed.type)
        return declared.type != T::VarWChar || textSize(declared) >= textSize(needed);
    switch (needed.type) {
    case T::UnsignedTinyInt:
        return declared.type == T::SmallInt || declared.type == T::Integer;
    case T::SmallInt:
        return declared.type == T::Integer;
    case T::VarWChar:
        return declared.type == T::LongVarWChar;
    default:
        return false;
    }
}

const ColumnSectionTable& sectionTable(int table) {
    for (const ColumnSectionTable& t : ColumnSectionTables())
        if (t.table == table) return t;
    Raise(err::ProviderFailure, QStringLiteral("No column section names table %1.").arg(table));
}

// The table of a column section by its marker ("::ZUN" + word + "DB").
int tableOfMarker(const Section& section) {
    const QString& marker = section.Name();
    return TableOfColumnSection(marker.mid(5, marker.size() - 7));
}

// The levels that rebuild a table in the layout of its column section, and
// the column whose values the level replaces rather than carries (none: "").
struct SectionRebuild {
    int level;
    const char* section;
    const char* replaced;
};
constexpr SectionRebuild kSectionRebuilds[] = {
    {12, "ZUNTABLESDB", "TableKey"}, {16, "ZUNPROCESSTABLESDB", ""}, {18, "ZUNADVENTUREDB", "Font"},
    {26, "ZUNSYSMESSDB", ""},        {32, "ZUNVOCABULARYDB", ""},    {33, "ZUNOBJECTDB", ""},
    {34, "ZUNPROCESSTABLESDB", ""},
};

const Level* findLevel(int number) {
    for (const auto* levels : {&Levels11To20(), &Levels21To31(), &Levels32To44()})
        for (const Level& level : *levels)
            if (level.number == number) return &level;
    return nullptr;
}

class FileCheck {
  public:
    FileCheck(UpgradeSession& s, QByteArray bytes) : s_(s), bytes_(std::move(bytes)) {}

    void Run() {
        header();
        columnSections();
        dataSections();
        rebuiltValues();
    }

  private:
    DefinitionsReader open(std::optional<HeaderForm> form) {
        DefinitionsReader reader(runtime_, s_.startUp.strIniPath, bytes_);
        if (form) reader.ReadHeader(*form);
        return reader;
    }
    Section section(std::optional<HeaderForm> form, const char* name) {
        DefinitionsReader reader = open(form);
        return reader.ReadSection(QString::fromLatin1(name));
    }

    // ---- where the values go ----

    // Where a value of the file goes: the table, the column as the engine
    // declares it, and as the adventure holds it where it does.
    struct Target {
        const schema::TableSchema* table;
        std::vector<db::ColumnDef> declarations;
    };
    const Target& target(int table, const QString& column) {
        const auto key = std::make_pair(table, column);
        const auto it = targets_.find(key);
        if (it != targets_.end()) return it->second;
        const schema::TableSchema* t = schema::FindTable(table);
        Target found{t, {*t->FindColumn(column)}};
        if (const auto own = held(table, column)) found.declarations.push_back(*own);
        return targets_.emplace(key, std::move(found)).first->second;
    }

    // The adventure's declaration of a column, where it holds it.
    std::optional<db::ColumnDef> held(int table, const QString& column) {
        if (s_.db.cnAdv.State() != 1) s_.db.OpenTable(0, QStringLiteral("def"));
        // A file that does not open is reported by what reads it next.
        if (s_.db.cnAdv.State() != 1) return std::nullopt;
        return s_.db.cnAdv.Column(schema::FindTable(table)->name, column);
    }

    // Refuses a text that the column does not take, as the engine declares
    // it or as the adventure holds it. `what` names the text in the message
    // (empty: field `field`).
    void requireText(const Section& section, const SourceLine& line, int field, const QString& text,
                     int table, const QString& column, const char* what = nullptr) {
        const Target& to = target(table, column);
        for (const db::ColumnDef& c : to.declarations)
            if (!stores(c, text))
                section.Fail(line,
                             QStringLiteral("%1 (%2) is not what the column \"%3\" of the "
                                            "table %4 takes, %5")
                                 .arg(what ? QString::fromLatin1(what)
                                           : QStringLiteral("field %1").arg(field),
                                      definitions::ShownValue(text), to.declarations.front().name,
                                      to.table->name, takes(c)));
    }
    void require(const Section& section, const SourceLine& line, int field, int table,
                 const QString& column) {
        requireText(section, line, field, section.Field(line, field), table, column);
    }
    // Whether a section at that marker line has been checked as `kind`
    // already: every reading splits at "|" (the header must say so), so
    // the same section read again holds the same lines.
    bool seen(const char* kind, const Section& section) {
        return !checked_.insert({QLatin1String(kind), section.MarkerLine()}).second;
    }
    static void requireFields(const Section& section, const SourceLine& line, int count,
                              const char* what) {
        if (section.FieldCount(line) < count)
            section.Fail(line,
                         QStringLiteral("%1 has %2 fields, not %3")
                             .arg(QLatin1String(what), QString::number(section.FieldCount(line)),
                                  QString::number(count)));
    }
    // A line "/" + a number, as the table tree and the flags begin an entry.
    static int16_t entryNumber(const Section& section, const SourceLine& line) {
        if (!line.text.startsWith(QLatin1Char('/')))
            section.Fail(line, QStringLiteral("an entry begins with a line \"/\" and its number, "
                                              "not %1")
                                   .arg(definitions::ShownValue(line.text)));
        const QString number = GetField(1, QStringLiteral("/"), line.text);
        bool ok = false;
        const int16_t n = number.toShort(&ok);
        if (!ok)
            section.Fail(line, QStringLiteral("the entry's number %1 is not a whole number from "
                                              "-32768 to 32767")
                                   .arg(definitions::ShownValue(number)));
        return n;
    }
    static void requireNoEntryMark(const Section& section, const SourceLine& line) {
        if (line.text.startsWith(QLatin1Char('/')))
            section.Fail(line, QStringLiteral("the line begins with \"/\", which marks an entry's "
                                              "number line"));
    }

    // ---- the header ----

    void header() {
        // Levels 6 and 15 and correction 3 split their sections at "|"
        // whatever the header says; every other reading at the header's
        // delimiter, which each form of reading finds in its own way.
        for (const HeaderForm form : {HeaderForm::ScanFromLineOne, HeaderForm::ScanAfterInfo,
                                      HeaderForm::StopAtDelimiter}) {
            DefinitionsReader reader = open(form);
            if (reader.Delimiter() == kBar) continue;
            SourceLine at{reader.LineNumber(), reader.Line()};
            if (form != HeaderForm::StopAtDelimiter)
                at = reader.HeaderLine(QStringLiteral("Delimiter")).value_or(at);
            reader.Header().Fail(at, QStringLiteral("the delimiter is %1; the upgrade reads some "
                                                    "sections at \"|\" whatever the header says, "
                                                    "so the header must say \"Delimiter=|\"")
                                         .arg(definitions::ShownValue(reader.Delimiter())));
        }
        // Level 14 stores the version of every header line that names one,
        // from line 1 on; the refresh that of the last.
        DefinitionsReader reader = open(std::nullopt);
        const Section info = reader.Header();
        while (reader.Line() != QLatin1String("::END")) {
            if (GetField(0, QStringLiteral("="), reader.Line()) == QLatin1String("ExportVersion"))
                requireText(info, {reader.LineNumber(), reader.Line()}, 1,
                            GetField(1, QStringLiteral("="), reader.Line()), tbl::System,
                            QStringLiteral("SysExportVersion"), "the export version");
            reader.ReadLine(QStringLiteral("the \"::END\" of its header"));
        }
    }

    // ---- column sections ----

    void columnSections() {
        // As the levels that make their tables from them read them.
        for (const char* name : {"ZUNTABLESDB", "ZUNPROCESSTABLESDB", "ZUNADVENTUREDB",
                                 "ZUNSYSMESSDB", "ZUNVOCABULARYDB", "ZUNOBJECTDB"})
            columnSection(section(HeaderForm::ScanFromLineOne, name), false);
        {
            DefinitionsReader reader = open(HeaderForm::ScanAfterInfo);
            for (const char* name : {"ZUNCOMMANDSDB", "ZUNCHARACTERSDB", "ZUNPICTURESDB"})
                columnSection(reader.ReadSection(QString::fromLatin1(name)), true);
        }
        for (const char* name : {"ZUNTEMPLATESDB", "ZUNHEADERDB"})
            columnSection(section(HeaderForm::StopAtDelimiter, name), false);
        // As the refresh reads them: every one after the header.
        DefinitionsReader reader = open(HeaderForm::ScanFromLineOne);
        for (const auto& [table, found] : ReadColumnSections(reader)) {
            if (table != 0) {
                // One that a level reads was checked as it reads it.
                columnSection(found, true);
                continue;
            }
            // A section of no table: the refresh reads its lines' fields and
            // passes them by.
            for (const SourceLine& line : found.Lines())
                requireFields(found, line, definitions::ColumnDefinition::kFieldCount,
                              "a column definition");
        }
    }

    void columnSection(const Section& section, bool typesAnyCase) {
        if (seen("columns", section)) return;
        const std::vector<db::ColumnDef> layout = ColumnLayout(section, typesAnyCase);
        // What the dictionary keeps of each line (each has its 22 fields).
        for (const SourceLine& line : section.Lines()) {
            const QStringList fields = line.text.split(section.Delimiter());
            auto dictionary = [&](int field, const char* column) {
                requireText(section, line, field, fields[field], tbl::Tables,
                            QLatin1String(column));
            };
            dictionary(0, "FieldName");
            dictionary(1, "FieldType");
            section.NumberField(line, 4, 0, 255);
            section.NumberField(line, 5, 0, 255);
            for (const auto& setting : definitions::ColumnDefinition::Settings())
                dictionary(setting.field, setting.column);
        }
        knownColumns(section, layout, tableOfMarker(section));
    }

    // The section against what the engine knows of its table: no column it
    // does not know (but for one the adventure holds, which its author may
    // mean), every column it needs, each declared so that it holds what the
    // engine keeps in it.
    void knownColumns(const Section& section, const std::vector<db::ColumnDef>& layout, int table) {
        const schema::TableSchema* t = schema::FindTable(table);
        const ColumnSectionTable& use = sectionTable(table);
        QSet<QString> listed;
        for (const db::ColumnDef& c : layout)
            listed.insert(c.name.toLower());
        QStringList missing;
        for (const db::ColumnDef& c : t->columns) {
            bool later = false;
            for (const char* name : use.addedLater)
                later = later || c.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
            if (!later && !listed.contains(c.name.toLower()))
                missing << QLatin1Char('"') + c.name + QLatin1Char('"');
        }
        for (std::size_t i = 0; i < layout.size(); ++i) {
            const db::ColumnDef& c = layout[i];
            const SourceLine& line = section.Lines()[i];
            if (const db::ColumnDef* known = t->FindColumn(c.name)) {
                if (!holds(c, *known))
                    section.Fail(line,
                                 QStringLiteral("it declares the column \"%1\" as %2, which "
                                                "cannot hold what the engine keeps in it "
                                                "(%3)")
                                     .arg(c.name, DeclarationText(c), DeclarationText(*known)));
                continue;
            }
            if (held(table, c.name)) continue;
            QString what = QStringLiteral("the engine knows no column \"%1\" of the table %2, and "
                                          "the adventure holds none")
                               .arg(c.name, t->name);
            if (!missing.isEmpty())
                what += QStringLiteral(" (the section lists no column %1, which the engine needs)")
                            .arg(missing.join(QStringLiteral(", ")));
            section.Fail(line, what);
        }
        if (!missing.isEmpty())
            section.Fail({section.MarkerLine(), section.Name()},
                         QStringLiteral("the section lists no column %1, which the engine needs "
                                        "in the table %2")
                             .arg(missing.join(QStringLiteral(", ")), t->name));
    }

    // ---- data sections ----

    void dataSections() {
        // The table tree: level 6 at "|", correction 22 after "::INFO",
        // level 37 after the first "Delimiter=".
        for (const auto form : {std::optional<HeaderForm>(HeaderForm::NoneBar),
                                std::optional<HeaderForm>(HeaderForm::ScanAfterInfo),
                                std::optional<HeaderForm>(HeaderForm::StopAtDelimiter)})
            tree(section(form, "ZUNDATABASE"));
        // The codes: level 15 at "|"; levels 44 and 45 and the refresh's
        // tags after the header.
        codes(section(HeaderForm::NoneBar, "ZUNCODES"));
        codes(section(HeaderForm::ScanFromLineOne, "ZUNCODES"));
        {
            // Level 17, one after the other.
            DefinitionsReader reader = open(HeaderForm::ScanAfterInfo);
            commands(reader.ReadSection(QStringLiteral("ZUNCOMMANDS")));
            characters(reader.ReadSection(QStringLiteral("ZUNCHARACTERS")));
        }
        adventureRecord(section(HeaderForm::ScanFromLineOne, "ZUNADVENTURE"));
        // The flags: correction 3 at "|", correction 27 after the header.
        flags(section(HeaderForm::NoneBar, "ZUNFLAGS"));
        flags(section(HeaderForm::ScanFromLineOne, "ZUNFLAGS"));
        // The refresh, one after the other, without the header.
        DefinitionsReader reader = open(std::nullopt);
        flags(reader.ReadSection(QStringLiteral("ZUNFLAGS")));
        condacts(reader.ReadSection(QStringLiteral("ZUNCONDACT")));
        tree(reader.ReadSection(QStringLiteral("ZUNDATABASE")));
        codes(reader.ReadSection(QStringLiteral("ZUNCODES")));
        commands(reader.ReadSection(QStringLiteral("ZUNCOMMANDS")));
    }

    // Entries of a number line and a data line whose fields are the
    // columns of Databases after dbnum, in order.
    void tree(const Section& section) {
        if (seen("tree", section)) return;
        const auto& lines = section.Lines();
        const auto& columns = schema::FindTable(tbl::Databases)->columns;
        bool fifteen = false;
        for (std::size_t i = 0; i < lines.size(); i += 2) {
            fifteen = entryNumber(section, lines[i]) == 15 || fifteen;
            if (i + 1 >= lines.size())
                section.Fail(lines[i], QStringLiteral("the entry has no data line"));
            const SourceLine& data = lines[i + 1];
            requireNoEntryMark(section, data);
            requireFields(section, data, static_cast<int>(columns.size()) - 1,
                          "an entry's data line");
            section.NumberField(data, 3, INT16_MIN, INT16_MAX);
            const QStringList fields = data.text.split(section.Delimiter());
            for (std::size_t f = 1; f < columns.size(); ++f)
                requireText(section, data, static_cast<int>(f - 1), fields[f - 1], tbl::Databases,
                            columns[f].name);
        }
        // Level 6 knows the tree is there by that entry; without it, it
        // would load the tree again at every open.
        if (!fifteen)
            section.Fail({section.MarkerLine(), section.Name()},
                         QStringLiteral("the section has no entry numbered 15 (a line \"/15\")"));
    }

    // Lines that each describe a row of a table: at least `count` fields,
    // those in `numbers` whole 16-bit numbers (field 0, the row's number,
    // first), and each field that a stage keeps fitting its column.
    void rowLines(const Section& section, const char* what, int count,
                  std::initializer_list<int> numbers, int table,
                  const std::vector<std::pair<int, QString>>& kept) {
        for (const SourceLine& line : section.Lines()) {
            section.NumberField(line, 0, INT16_MIN, INT16_MAX);
            requireFields(section, line, count, what);
            for (const int f : numbers)
                section.NumberField(line, f, INT16_MIN, INT16_MAX);
            const QStringList fields = line.text.split(section.Delimiter());
            for (const auto& [field, column] : kept)
                requireText(section, line, field, fields[field], table, column);
        }
    }

    // Code, voice, font, size, tag, tag of the other dialect, tag parameter
    // and tag value.
    void codes(const Section& section) {
        if (seen("codes", section)) return;
        rowLines(section, "a code line", 8, {3, 6}, tbl::Codes,
                 {{1, "VoiceName"},
                  {2, "FontName"},
                  {3, "FontSize"},
                  {4, "VostryTag"},
                  {5, "ACETag"},
                  {6, "VostryTagParam"},
                  {7, "VostryTagVal"}});
    }

    // A command line: its number, then the columns of Commands in order.
    void commands(const Section& section) {
        if (seen("commands", section)) return;
        const auto& columns = schema::FindTable(tbl::Commands)->columns;
        std::vector<std::pair<int, QString>> kept;
        for (std::size_t f = 1; f < columns.size(); ++f)
            kept.emplace_back(static_cast<int>(f), columns[f].name);
        rowLines(section, "a command line", static_cast<int>(columns.size()), {14}, tbl::Commands,
                 kept);
    }

    void characters(const Section& section) {
        if (seen("characters", section)) return;
        for (const SourceLine& line : section.Lines()) {
            requireFields(section, line, 11, "a character line");
            section.WholeField(line, 0, 0, 32);
            section.WholeField(line, 1, 0, 255);
            for (int f = 3; f <= 10; ++f)
                section.ByteField(line, f);
            require(section, line, 0, tbl::Characters, "CharSet");
            require(section, line, 1, tbl::Characters, "charnum");
            require(section, line, 2, tbl::Characters, "charsetname");
        }
    }

    // Level 43 takes the sort settings from fields 25 to 29 of the record,
    // the line after the one that names the fields.
    void adventureRecord(const Section& section) {
        if (seen("record", section)) return;
        if (section.Lines().size() < 2)
            section.Fail(section.Lines().empty() ? SourceLine{section.MarkerLine(), {}}
                                                 : section.Lines().front(),
                         QStringLiteral("the adventure record is missing"));
        const SourceLine& record = section.Lines()[1];
        const char* const sorts[] = {"SortObjects", "SortVocabulary", "SortTables", "SortCondActs",
                                     "SortCommands"};
        for (int i = 0; i < 5 && 25 + i < section.FieldCount(record); ++i)
            require(section, record, 25 + i, tbl::Adventure, sorts[i]);
    }

    // Three lines a flag: "/" and its number, its type, use, mod and change
    // mark, and its description.
    void flags(const Section& section) {
        if (seen("flags", section)) return;
        const auto& lines = section.Lines();
        if (lines.size() % 3 != 0)
            section.Fail(lines.back(), QStringLiteral("a flag takes three lines"));
        bool fiftyNine = false;
        for (std::size_t i = 0; i < lines.size(); i += 3) {
            fiftyNine = entryNumber(section, lines[i]) == 59 || fiftyNine;
            const SourceLine& data = lines[i + 1];
            requireNoEntryMark(section, data);
            requireNoEntryMark(section, lines[i + 2]);
            requireFields(section, data, 4, "a flag's data line");
            const char* const columns[] = {"flgtype", "flguse", "flgmod", "FlgChg"};
            const QStringList fields = data.text.split(section.Delimiter());
            for (int f = 0; f < 4; ++f)
                requireText(section, data, f, fields[f], tbl::Flags, columns[f]);
        }
        // Correction 27 adds the flags after flag 59.
        if (!fiftyNine)
            section.Fail({section.MarkerLine(), section.Name()},
                         QStringLiteral("the section has no flag 59 (a line \"/59\")"));
    }

    // The fields of a condact line that the refresh keeps.
    void condacts(const Section& section) {
        if (seen("condacts", section)) return;
        rowLines(section, "a condact line", 15, {6, 8, 9}, tbl::CondActs,
                 {{3, "casubname"},
                  {6, "camaxval1"},
                  {8, "camaxval2"},
                  {9, "PageNum"},
                  {10, "htmlpage"},
                  {11, "Vostry"},
                  {12, "Zun"},
                  {13, "Tivek"},
                  {14, "PCZun"}});
    }

    // ---- values a rebuild carries ----

    // A table that a missing level rebuilds in its section's layout keeps
    // its values; a column the section declares otherwise than the
    // adventure does must hold each of them unchanged.
    void rebuiltValues() {
        std::vector<const Level*> levels;
        for (const SectionRebuild& r : kSectionRebuilds)
            levels.push_back(findLevel(r.level));
        const std::vector<bool> missing = LevelsMissing(s_, levels);
        for (std::size_t i = 0; i < levels.size(); ++i) {
            if (!missing[i]) continue;
            const Section found = section(HeaderForm::ScanFromLineOne, kSectionRebuilds[i].section);
            const int table = tableOfMarker(found);
            const std::vector<db::ColumnDef> layout = ColumnLayout(found);
            for (std::size_t c = 0; c < layout.size(); ++c) {
                const auto own = held(table, layout[c].name);
                if (!own || holds(layout[c], *own) ||
                    layout[c].name.compare(QLatin1String(kSectionRebuilds[i].replaced),
                                           Qt::CaseInsensitive) == 0)
                    continue;
                db::Recordset rs;
                rs.Open(
                    QStringLiteral("SELECT %1 FROM %2")
                        .arg(db::SqlName(own->name), db::SqlName(schema::FindTable(table)->name)),
                    s_.db.cnAdv, db::CursorType::Static, db::LockType::ReadOnly);
                for (; !rs.Eof(); rs.MoveNext()) {
                    const Variant value = rs.Fields(0).Value();
                    if (keepsUnchanged(layout[c], value)) continue;
                    QString shown = QStringLiteral("a value");
                    try {
                        shown =
                            QStringLiteral("the value ") + definitions::ShownValue(value.CStr());
                    } catch (const RuntimeError&) {
                        // Bytes are named without their content.
                    }
                    RefuseDeclaration(found, layout[c], *own, shown);
                }
            }
        }
    }

    UpgradeSession& s_;
    Runtime runtime_;
    QByteArray bytes_;
    std::map<std::pair<int, QString>, Target> targets_;
    std::set<std::pair<QString, int>> checked_;
};

} // namespace

namespace {

void requireCheckedDefinitions(UpgradeSession& s) {
    if (s.definitionsFile) return;
    try {
        QByteArray bytes;
        {
            Runtime runtime;
            bytes = DefinitionsReader(runtime, s.startUp.strIniPath).Content();
        }
        FileCheck(s, bytes).Run();
        s.definitionsFile = std::make_shared<const QByteArray>(std::move(bytes));
    } catch (const RuntimeError& e) {
        if (!definitions::IsFileError(e)) throw;
        throw RuntimeError(e.Number(),
                           QStringLiteral("The adventure file '%1' was not brought up to date, "
                                          "and is left as it was: %2")
                               .arg(QDir::toNativeSeparators(s.db.strDBPath), e.Description()));
    }
}

bool correctionsPending(UpgradeSession& s) {
    if (MissingColumnsStep().pending(s)) return true;
    for (const Correction& c : CorrectionRegister())
        if (c.pending(s)) return true;
    return false;
}

} // namespace

void CheckDefinitionsBeforeTheStages(UpgradeSession& s) {
    std::vector<const Level*> levels;
    for (const auto* stage :
         {&Levels1To10(), &Levels11To20(), &Levels21To31(), &Levels32To44(), &Levels45To50()})
        for (const Level& level : *stage)
            levels.push_back(&level);
    for (const bool missing : LevelsMissing(s, levels))
        if (missing) return requireCheckedDefinitions(s);
    // Only the corrections may change anything, and they are tested once
    // the stages are done, unless re-keying changes the file before them.
    if ((s.db.OwesRekey() || s.db.strDBPassword != s.db.DerivedPassword(s.db.strDBPath)) &&
        correctionsPending(s))
        requireCheckedDefinitions(s);
}

bool CheckDefinitionsBeforeTheCorrections(UpgradeSession& s) {
    if (s.definitionsFile) return true;
    const OneReading reading(s);
    if (!correctionsPending(s)) return false;
    requireCheckedDefinitions(s);
    return true;
}

} // namespace vostry::upgrade
