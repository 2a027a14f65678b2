// SPDX-License-Identifier: MIT
// The stage for levels 11 to 20.
#include "data/table_access.h"
#include "output/output.h"
#include "platform/checked_int.h"
#include "upgrade/definitions/definitions_model.h"
#include "upgrade/framework/dictionary_rows.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade/levels/level_work.h"
#include "upgrade/tools/upgrade_tools.h"

#include <QSet>

namespace vostry {
namespace upgrade {
namespace {

using db::ColumnDef;
using db::JetType;
using definitions::DefinitionsModel;

QString text(const char* s) {
    return QString::fromLatin1(s);
}

void writeRows(UpgradeSession& s, const std::vector<DictionaryRow>& rows) {
    DictionaryRowWriter writer(s, RowGroups::UpTo20);
    for (const DictionaryRow& row : rows)
        writer.WriteWithNextKey(row);
}

// The columns of a layout by lower-case name, the way rebuilt rows are keyed.
QSet<QString> columnNames(const std::vector<ColumnDef>& layout) {
    QSet<QString> names;
    for (const ColumnDef& c : layout)
        names.insert(c.name.toLower());
    return names;
}

// The old row restricted to the columns the new layout has.
RowValues keptColumns(const RowValues& old, const QSet<QString>& names) {
    RowValues row;
    for (const auto& [name, value] : old)
        if (names.contains(name)) row[name] = value;
    return row;
}

// A text column that the rebuilt table stores as the empty text where the
// old row held Null.
void nullTextToEmpty(RowValues& row, const char* column) {
    auto it = row.find(text(column));
    if (it != row.end() && it->second.IsNull()) it->second = Variant(QString(""));
}

// ---- level 11: the System table ----

void createSystem(UpgradeSession& s) {
    s.db.cnAdv.CreateTable(text("System"), {{text("SystemNum"), JetType::SmallInt, 0, false},
                                            {text("SysIniDate"), JetType::VarWChar, 0, false}});
}

// The one row of System. Its date is stored as text in the one form that
// the later checks read back as a date and time in every locale.
void addSystemRow(UpgradeSession& s) {
    s.db.OpenTable(tbl::System, text("def"));
    db::Recordset& rs = s.db.rsSystem;
    rs.AddNew();
    rs.Fields(text("SystemNum")) = Variant::FromInteger(0);
    rs.Fields(text("SysIniDate")) = Variant(text("2000-01-01 00:00:00"));
    if (rs.HasField(text("SysExportVersion")))
        rs.Fields(text("SysExportVersion")) = Variant(QString(""));
    rs.Update();
}

void systemRows(UpgradeSession& s) {
    writeRows(s, {{text("System"), 30, text("SystemNum"), text("adsmallint"), 0},
                  {text("System"), 30, text("SysIniDate"), text("addate"), 0}});
}

// ---- level 12: the field dictionary rebuilt with TableKey ----

// The values a new dictionary row gets in the setting columns, where the old
// row holds none.
const std::vector<std::pair<const char*, Variant>>& dictionarySettings() {
    static const std::vector<std::pair<const char*, Variant>> settings = {
        {"search", Variant(QStringLiteral("N"))},
        {"expand", Variant(QStringLiteral("N"))},
        {"see", Variant::FromInteger(0)},
        {"export", Variant::FromInteger(0)},
        {"allowadd", Variant(QStringLiteral("N"))},
        {"allowaddbef", Variant(QStringLiteral("N"))},
        {"allowdelete", Variant(QStringLiteral("N"))},
        {"allowedit", Variant(QStringLiteral("N"))},
        {"allowload", Variant(QStringLiteral("N"))},
        {"allowsave", Variant(QStringLiteral("N"))},
        {"allowprint", Variant(QStringLiteral("N"))},
        {"allowprpre", Variant(QStringLiteral("N"))},
    };
    return settings;
}

// The dictionary is rebuilt from its column section; its keys are new.
const SectionRemake kTablesRemake{tbl::Tables, "TableKey"};

// Every row of the old dictionary is carried over with its values (a Search
// it held is kept; Null becomes "N"), then numbered 1..n in the default order
// of the dictionary.
void rebuildTables(UpgradeSession& s) {
    const DefinitionsModel& file = Definitions(s);
    const std::vector<ColumnDef> layout = file.Columns(kTablesRemake.table).Layout();
    const QSet<QString> names = columnNames(layout);
    s.db.CloseDatabase();
    RebuildTable(
        s, text("Tables"), layout,
        [&](const RowValues& old) {
            RowValues row = keptColumns(old, names);
            for (const char* column : {"tablename", "fieldname", "fieldtype"})
                nullTextToEmpty(row, column);
            row.erase(QString::fromLatin1(kTablesRemake.replaced).toLower());
            for (const auto& [column, value] : dictionarySettings()) {
                if (!names.contains(text(column))) continue;
                auto it = row.find(text(column));
                if (it == row.end() || it->second.IsNull()) row[text(column)] = value;
            }
            return row;
        },
        &file);
    s.db.CloseDatabase();
    s.db.OpenTable(tbl::Tables, text("def"));
    db::Recordset& rs = s.db.rsTables;
    int16_t key = 0;
    for (; !rs.Eof(); rs.MoveNext()) {
        key = Add16(key, 1);
        rs.Fields(text("TableKey")) = Variant::FromInteger(key);
        rs.Update();
    }
    s.db.CloseDatabase();
}

void tableKeyRow(UpgradeSession& s) {
    writeRows(s, {{text("Tables"), 12, text("TableKey"), text("adsmallint"), 0}});
}

// ---- level 13: Expand, Export and See ----

// The rebuild of level 12 makes these already when its section lists them;
// each that is not there yet is added, whichever the others are.
void addEditorColumns(UpgradeSession& s) {
    // A byte has a fixed width: the size that the column is given means nothing.
    AddColumnsIfAbsent(s, text("Tables"),
                       {LayoutColumn(tbl::Tables, "Expand"),
                        NewColumn("Export", JetType::UnsignedTinyInt),
                        NewColumn("See", JetType::UnsignedTinyInt)});
}

void editorRows(UpgradeSession& s) {
    writeRows(s, {{text("Tables"), 12, text("Expand"), text("advarwchar"),
                   LayoutSize(tbl::Tables, "Expand")},
                  {text("Tables"), 12, text("Export"), text("adunsignedtinyint"), 0},
                  {text("Tables"), 12, text("See"), text("adunsignedtinyint"), 0}});
}

// ---- level 14: the export version, and the texts escaped ----

void addExportVersion(UpgradeSession& s) {
    s.db.cnAdv.AddColumn(text("System"), LayoutColumn(tbl::System, "SysExportVersion"));
}

// Stores the definitions file's export version and escapes the stored
// texts, once.
void storeExportVersion(UpgradeSession& s) {
    const DefinitionsModel& file = Definitions(s);
    file.OnLine(file.header.exportVersionAt, [&] {
        s.db.OpenTable(tbl::System, text("def"));
        s.db.rsSystem.Fields(text("SysExportVersion")) = Variant(file.header.exportVersion);
        s.db.rsSystem.Update();
    });
    EscapeMarkupInDB(s.db);
}

void exportVersionRow(UpgradeSession& s) {
    writeRows(s, {{text("System"), 30, text("SysExportVersion"), text("advarwchar"),
                   LayoutSize(tbl::System, "SysExportVersion")}});
}

// ---- level 15: the Codes table ----

void createCodes(UpgradeSession& s) {
    s.db.cnAdv.CreateTable(text("Codes"), {{text("CodeNum"), JetType::Integer, 0, false},
                                           {text("VoiceName"), JetType::VarWChar, 0, false},
                                           {text("FontName"), JetType::VarWChar, 0, false},
                                           {text("FontSize"), JetType::Integer, 0, false}});
}

// The codes of the definitions file: number, voice, font and size.
void loadCodes(UpgradeSession& s) {
    const DefinitionsModel& file = Definitions(s);
    s.db.OpenTable(tbl::Codes, text("def"));
    db::Recordset& rs = s.db.rsCodes;
    using definitions::CodeLine;
    for (const CodeLine& line : file.codes)
        file.OnLine(line.at, [&] {
            rs.AddNew();
            for (const definitions::ColumnValue& v :
                 definitions::ValuesOf<&CodeLine::codeNum, &CodeLine::voiceName,
                                       &CodeLine::fontName, &CodeLine::fontSize>(line))
                rs.Fields(text(v.column)) = v.value;
            rs.Update();
        });
}

void codesRows(UpgradeSession& s) {
    writeRows(s, {{text("Codes"), 31, text("CodeNum"), text("adsmallint"), 0},
                  {text("Codes"), 31, text("VoiceName"), text("advarwchar"), 0},
                  {text("Codes"), 31, text("FontName"), text("advarwchar"), 0},
                  {text("Codes"), 31, text("FontSize"), text("adinteger"), 0}});
}

// ---- level 16: long condact texts ----

const SectionRemake kProcessTablesRemake{tbl::ProcessTables};

// Every row comes back with every value; a Null text becomes the empty text.
void rebuildProcessTables(UpgradeSession& s) {
    const DefinitionsModel& file = Definitions(s);
    const std::vector<ColumnDef> layout = file.Columns(kProcessTablesRemake.table).Layout();
    const QSet<QString> names = columnNames(layout);
    s.db.CloseDatabase();
    RebuildTable(
        s, text("ProcessTables"), layout,
        [&](const RowValues& old) {
            RowValues row = keptColumns(old, names);
            for (const char* column : {"w1", "w2", "condacts", "numericcondacts"})
                nullTextToEmpty(row, column);
            return row;
        },
        &file);
    s.db.CloseDatabase();
}

void longCondActRows(UpgradeSession& s) {
    s.db.OpenTable(tbl::Tables, text("*"),
                   text("tablenum=6 and (fieldname='Condacts' or fieldname='NumericCondActs') "
                        "and fieldtype='advarwchar'"));
    db::Recordset& rs = s.db.rsTables;
    for (; !rs.Eof(); rs.MoveNext()) {
        rs.Fields(text("fieldtype")) = Variant(text("adlongvarwchar"));
        rs.Update();
    }
}

// ---- level 17: Commands, Characters and Pictures ----

struct NewTable {
    const char* name;
    int16_t number;
};
const NewTable kPictureTables[] = {
    {"Commands", tbl::Commands}, {"Characters", tbl::Characters}, {"Pictures", tbl::Pictures}};

std::vector<SectionRemake> pictureTablesRemade() {
    std::vector<SectionRemake> remakes;
    for (const NewTable& t : kPictureTables)
        remakes.push_back({t.number});
    return remakes;
}

QString criticalChangesText() {
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("Your Database is being updated to Version 4.") + crlf +
           QStringLiteral("This version has a Character Editor and ") +
           QStringLiteral("Graphics Editor similar to the original ZUN.") + crlf +
           QStringLiteral("It also has implemented more of the ") +
           QStringLiteral("ZUN character codes for ink & color, like ") +
           QStringLiteral("Inverse & Paper.") + crlf + QStringLiteral("If you have ") +
           QStringLiteral("imported this DataBase using UnTivek or UnZuns,") + crlf +
           QStringLiteral("redo the Decompile and Import") + crlf +
           QStringLiteral("to get the new functionality.");
}

void createPictureTables(UpgradeSession& s) {
    s.windows.ShowMessage(QStringLiteral("Critical Changes"), criticalChangesText());
    const DefinitionsModel& file = Definitions(s);
    for (const NewTable& t : kPictureTables) {
        const definitions::ColumnSection& section = file.Columns(t.number);
        // The section's names and types were checked as it was read; what
        // the database still refuses is the section's.
        file.OnLine(section.at, [&] { s.db.cnAdv.CreateTable(text(t.name), section.Layout()); });
    }
    s.db.CloseDatabase();
}

// The palette index of a colour; a colour outside the palette gives 0 for
// ink and 7 for paper.
int16_t colorIndex(const Variant& color, int kind) {
    for (int i = 0; i < 16; ++i)
        if (color.CLng() == PaletteColor(i)) return static_cast<int16_t>(i);
    return kind == 1 ? 0 : 7;
}

void loadPictureTables(UpgradeSession& s) {
    const DefinitionsModel& file = Definitions(s);
    s.db.OpenTable(tbl::Commands, text("def"));
    db::Recordset& rc = s.db.rsCommands;
    using definitions::CommandLine;
    for (const CommandLine& line : file.commands)
        file.OnLine(line.at, [&] {
            rc.AddNew();
            for (const definitions::ColumnValue& v :
                 definitions::ValuesExcept<&CommandLine::vostry, &CommandLine::zun,
                                           &CommandLine::tivek>(line))
                rc.Fields(text(v.column)) = v.value;
            // The dialect columns come with a later level.
            for (const char* dialect : {"vostry", "zun", "tivek"})
                if (rc.HasField(text(dialect))) rc.Fields(text(dialect)) = Variant(false);
            rc.Update();
        });

    s.db.OpenTable(tbl::Characters, text("def"));
    db::Recordset& rch = s.db.rsCharacters;
    for (const definitions::CharacterLine& c : file.characters)
        file.OnLine(c.at, [&] {
            rch.AddNew();
            rch.Fields(text("charkey")) = Variant::FromLong(c.Key());
            rch.Fields(text("CharSet")) = Variant::FromInteger(c.set);
            rch.Fields(text("charsetnum")) = Variant(c.SetNumberText());
            rch.Fields(text("charnum")) = Variant::FromInteger(c.character);
            rch.Fields(text("charsetname")) = Variant(c.setName);
            rch.Fields(text("charvals")) = Variant(c.RowsText());
            rch.Update();
        });

    // One picture per location: numbers 0 to count - 1, whatever numbers the
    // locations carry.
    s.db.OpenTable(tbl::Pictures, text("def"));
    s.db.OpenTable(tbl::Locations, text("def"));
    s.db.OpenTable(tbl::Adventure, text("def"));
    const int16_t last = Sub16(s.db.rsLocations.RecordCount(), 1);
    const int16_t paper = colorIndex(s.db.rsAdventure.Fields(text("BackColor")).Value(), 0);
    const int16_t ink = colorIndex(s.db.rsAdventure.Fields(text("textcolor")).Value(), 1);
    db::Recordset& rp = s.db.rsPictures;
    for (int16_t loc = 0; loc <= last; ++loc) {
        rp.AddNew();
        rp.Fields(text("locnum")) = Variant::FromInteger(loc);
        rp.Fields(text("loctype")) = Variant(text("Subroutine"));
        rp.Fields(text("locpaper")) = Variant::FromInteger(paper);
        rp.Fields(text("locink")) = Variant::FromInteger(ink);
        rp.Fields(text("drawstring")) = Variant(text("END"));
        rp.Fields(text("picname")) = Variant(QString(""));
        rp.Fields(text("roompicnum")) = Variant::FromInteger(-1);
        rp.Update();
    }
}

// One row per column line, with the type name as the file spells it.
void pictureTableRows(UpgradeSession& s) {
    const DefinitionsModel& file = Definitions(s);
    DictionaryRowWriter writer(s, RowGroups::UpTo20);
    for (const NewTable& t : kPictureTables)
        for (const definitions::ColumnLine& line : file.Columns(t.number).lines)
            file.OnLine(line.at, [&] {
                writer.WriteWithNextKey({text(t.name), t.number, line.column.name, line.typeName,
                                         static_cast<int16_t>(line.column.size)});
            });
}

// ---- level 18: Font becomes a number ----

// The columns the Adventure row keeps as text; a Null among them becomes the
// empty text.
const char* const kAdventureTexts[] = {"advcontactinfo", "advdesc",   "advname",   "advpicloc",
                                       "author",         "defpickey", "defpicloc", "defsnddevname",
                                       "savename",       "version"};

// The adventure's table is rebuilt from its column section; its font is
// new.
const SectionRemake kAdventureRemake{tbl::Adventure, "Font"};

// The Adventure row comes back with every value the new table has a column
// for, and Font 0 whatever the old text held.
void rebuildAdventure(UpgradeSession& s) {
    const DefinitionsModel& file = Definitions(s);
    const std::vector<ColumnDef> layout = file.Columns(kAdventureRemake.table).Layout();
    const QSet<QString> names = columnNames(layout);
    s.db.CloseDatabase();
    RebuildTable(
        s, text("Adventure"), layout,
        [&](const RowValues& old) {
            RowValues row = keptColumns(old, names);
            for (const char* column : kAdventureTexts)
                nullTextToEmpty(row, column);
            const QString font = QString::fromLatin1(kAdventureRemake.replaced).toLower();
            if (names.contains(font)) row[font] = Variant::FromInteger(0);
            return row;
        },
        &file);
    s.db.CloseDatabase();
}

void fontRow(UpgradeSession& s) {
    s.db.OpenTable(tbl::Tables, text("*"),
                   text("tablenum=5 and fieldname='Font' and fieldtype='advarwchar'"));
    db::Recordset& rs = s.db.rsTables;
    for (; !rs.Eof(); rs.MoveNext()) {
        rs.Fields(text("fieldtype")) = Variant(text("adinteger"));
        rs.Update();
    }
}

// ---- levels 19 and 20: the permission columns of the dictionary ----

const std::vector<const char*> kLevel19Columns = {"AllowAdd",  "AllowAddBef", "AllowDelete",
                                                  "AllowEdit", "AllowLoad",   "AllowSave"};
const std::vector<const char*> kLevel20Columns = {"AllowPrint", "AllowPrPre"};

Step addPermissionColumns(const std::vector<const char*>& columns) {
    return [&columns](UpgradeSession& s) {
        for (const char* c : columns)
            s.db.cnAdv.AddColumn(text("Tables"), LayoutColumn(tbl::Tables, c));
    };
}

Step denyInEveryRow(const std::vector<const char*>& columns) {
    return [&columns](UpgradeSession& s) {
        QStringList sets;
        for (const char* c : columns)
            sets << db::SqlName(text(c)) + QStringLiteral(" = 'N'");
        s.db.CloseDatabase();
        s.db.cnAdv.Execute(QStringLiteral("UPDATE Tables SET ") + sets.join(QStringLiteral(", ")));
    };
}

Step permissionRows(const std::vector<const char*>& columns) {
    return [&columns](UpgradeSession& s) {
        std::vector<DictionaryRow> rows;
        for (const char* c : columns)
            rows.push_back(
                {text("Tables"), 12, text(c), text("advarwchar"), LayoutSize(tbl::Tables, c)});
        writeRows(s, rows);
    };
}

} // namespace

const std::vector<Level>& Levels11To20() {
    static const std::vector<Level> levels = {
        {11, QStringLiteral("11 - Add of System table"), whenNoRow("tablenum=30"), createSystem,
         addSystemRow, systemRows},
        {12,
         QStringLiteral("12 - Redo of Tables to add TableKey"),
         whenNoRow("tablenum=12 and fieldname='TableKey'"),
         rebuildTables,
         {},
         tableKeyRow,
         {kTablesRemake}},
        {13,
         QStringLiteral("13 - Add of Expand, Export, & See to Tables"),
         whenNoRow("tablenum=12 and fieldname='See'"),
         addEditorColumns,
         {},
         editorRows},
        {14, QStringLiteral("14 - Add of SysExportVersion to System"),
         whenNoRow("tablenum=30 and fieldname='SysExportVersion'"), addExportVersion,
         storeExportVersion, exportVersionRow},
        {15, QStringLiteral("15 - Add of Codes Table"), whenNoRow("tablenum=31"), createCodes,
         loadCodes, codesRows},
        {16,
         QStringLiteral("16 - Change of CondActs & NumericCondActs from advarwchar to "
                        "adlongvarwchar"),
         whenRow("tablenum=6 and fieldname='CondActs' and fieldtype='advarwchar'"),
         rebuildProcessTables,
         {},
         longCondActRows,
         {kProcessTablesRemake}},
        {17, QStringLiteral("17 - Add of Commands, Characters, & Picture Tables"),
         whenNoRow("tablenum=34"), createPictureTables, loadPictureTables, pictureTableRows,
         pictureTablesRemade()},
        {18,
         QStringLiteral("18 - Change of Font from advarwchar to adinteger"),
         whenRow("tablenum=5 and fieldname='Font' and fieldtype='advarwchar'"),
         rebuildAdventure,
         {},
         fontRow,
         {kAdventureRemake}},
        {19,
         QStringLiteral("19 - Add of AllowAdd, AllowAddBef, AllowDelete, AllowEdit, "
                        "AllowLoad, & AllowSave to Tables"),
         whenNoRow("tablenum=12 and fieldname='AllowSave'"), addPermissionColumns(kLevel19Columns),
         denyInEveryRow(kLevel19Columns), permissionRows(kLevel19Columns)},
        {20, QStringLiteral("20 - Add of AllowPrint & AllowPrPre to Tables"),
         whenNoRow("tablenum=12 and fieldname='AllowPrPre'"), addPermissionColumns(kLevel20Columns),
         denyInEveryRow(kLevel20Columns), permissionRows(kLevel20Columns)},
    };
    return levels;
}

} // namespace upgrade

void UpgradeDB11To20(UpgradeSession& s) {
    upgrade::RunLevelStage(s, upgrade::Levels11To20());
    UpgradeDB21To31(s);
}

} // namespace vostry
