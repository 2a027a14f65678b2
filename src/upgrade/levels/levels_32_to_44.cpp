// SPDX-License-Identifier: MIT
// The stage for levels 32 to 44: words of 30 characters, the Templates and
// Header tables, the editor settings AllowExp and GridWidth, the table types
// of Databases, the picture columns, the sort settings of the adventure and
// the mark-up tag names of the codes.
#include "data/table_access.h"
#include "platform/runtime.h"
#include "upgrade/definitions/template_import.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade/levels/level_work.h"
#include "upgrade/levels/rebuilds.h"
#include "upgrade/tools/upgrade_tools.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace vostry::upgrade {
namespace {

using db::JetType;
using definitions::DefinitionsModel;

// Sets the dictionary's size of a word column to 30 in the first row that
// still says 5, when there is one.
void recordWordSize(UpgradeSession& s, const char* where) {
    s.db.OpenTable(tbl::Tables, QStringLiteral("*"), QString::fromLatin1(where));
    // No match means that the column's size is already changed or that the column has no row, and
    // then there is no current row to write to.
    if (s.db.rsTables.Eof()) return;
    // The row no longer fits a filter on fieldsize = 5 once this is saved. That is how the level's
    // own test stops finding it at the next open.
    s.db.rsTables.Fields(QStringLiteral("FieldSize")) = Variant::FromInteger(30);
    s.db.rsTables.Update();
}

// A level that widens the word columns of a table: it is needed while the
// dictionary says 5 for the column its test names. Each word column's row
// is set on its own, so that a dictionary that already says 30 for one of
// them still loses the 5 that makes the level needed.
Level widerWords(int number, const char* test, int table, std::vector<const char*> sizeRows) {
    // Only the dictionary step is set here; the other parts of the level stay as RebuildingLevel
    // returns them.
    Level l = RebuildingLevel(number, whenRow(test), table);
    // The list is captured by value because the Level is kept in a static vector and outlives this
    // call. The pointers in it must therefore point to string literals or other text that lasts as
    // long as the program.
    l.dictionary = [sizeRows](UpgradeSession& s) {
        // Level 33 shows why each filter runs alone: with objnoun at 30 and objadject at 5, the
        // first filter finds no row and changes nothing, and the second still sets objadject to
        // 30.
        for (const char* where : sizeRows)
            recordWordSize(s, where);
    };
    return l;
}

// The template files of the database's folder, by base name without regard
// to case; backup copies ("~") and the template "else" are left out.
QStringList templateFiles(const QString& dbPath) {
    // Only the folder that holds the database file is listed; its subfolders are not searched.
    const QDir folder = QFileInfo(dbPath).absoluteDir();
    QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    // The order must not depend on how the file system lists the folder, so equal base names are
    // settled by the full file name, with regard to case. For example b.tpl, a.TPL and A.tpl come
    // out as A.tpl, a.TPL, b.tpl.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const int byBase = a.completeBaseName().compare(b.completeBaseName(), Qt::CaseInsensitive);
        return byBase != 0 ? byBase < 0 : a.fileName() < b.fileName();
    });
    QStringList paths;
    for (const QFileInfo& f : files) {
        if (!f.fileName().endsWith(QStringLiteral(".tpl"), Qt::CaseInsensitive)) continue;
        if (f.fileName().endsWith(QLatin1Char('~'))) continue;
        // The complete base name runs up to the last dot, so Else.tpl is left out while
        // else.old.tpl, whose base name is else.old, is kept.
        if (f.completeBaseName().toLower() == QStringLiteral("else")) continue;
        paths << f.absoluteFilePath();
    }
    return paths;
}

// Creates the Templates table, fills it from the template files beside the database and records
// its columns under table number 35. The level's test looks for that same number, so the two must
// be changed together.
Level templates() {
    Level l{35, {}, whenNoRow("tablenum = 35"), {}, {}, {}};
    l.structure = [](UpgradeSession& s) {
        // The calls below go straight to the connection and open no table themselves, so the state
        // is checked before either of them.
        if (s.db.cnAdv.State() != 1) s.db.OpenTable(0, QStringLiteral("def"));
        // A table that is already there is left with the columns it has. The return ends this step
        // only; the import and the dictionary rows are steps of their own.
        if (s.db.cnAdv.TableExists(QStringLiteral("Templates"))) return;
        s.db.cnAdv.CreateTable(QStringLiteral("Templates"),
                               {NewColumn("TempName", JetType::VarWChar),
                                NewColumn("Commands", JetType::LongVarWChar)});
    };
    l.data = [](UpgradeSession& s) {
        Runtime runtime;
        // Files are imported in the sorted order of templateFiles. A folder without templates
        // imports nothing, and that is not treated as an error.
        for (const QString& path : templateFiles(s.db.strDBPath))
            definitions::ImportTemplateFile(s.db, runtime, path);
        // A template without text lines is kept as Null where the column
        // refuses the empty text.
        if (FileValue(s, QStringLiteral("Templates"), QStringLiteral("Commands"), QString())
                .IsNull())
            s.db.cnAdv.Execute(QStringLiteral("UPDATE Templates SET Commands = NULL WHERE "
                                              "Commands = ''"));
    };
    l.dictionary = [](UpgradeSession& s) {
        // The columns to record come from the definitions model, not from a list in the code as in
        // the levels that add single columns.
        const DefinitionsModel& file = Definitions(s);
        AddTableDefinitions(s, file, file.Columns(tbl::Templates), QStringLiteral("Templates"), 35);
    };
    return l;
}

// Adds two settings to the dictionary table itself. The test asks only for GridWidth, so a
// dictionary that records AllowExp alone still needs the level.
Level gridSettings() {
    Level l{36, {}, whenNoRow("tablenum = 12 and fieldname = 'GridWidth'"), {}, {}, {}};
    l.structure = [](UpgradeSession& s) {
        AddColumnsIfAbsent(s, QStringLiteral("Tables"),
                           {LayoutColumn(tbl::Tables, "AllowExp", true),
                            NewColumn("GridWidth", JetType::SmallInt)});
        // This runs whether or not the column was just added, so an AllowExp that was there before
        // gets the same setting as a new one.
        s.db.cnAdv.SetAllowZeroLength(QStringLiteral("Tables"), QStringLiteral("AllowExp"), true);
    };
    l.data = [](UpgradeSession& s) {
        SetFirstValues(s, tbl::Tables,
                       {{"allowexp", QStringLiteral("N")}, {"gridwidth", Variant::FromInteger(0)}});
    };
    l.dictionary = [](UpgradeSession& s) {
        DictionaryRowWriter writer(s, RowGroups::UpTo44);
        WriteRowsFromOneKey(
            writer, {{"Tables", 12, "AllowExp", "advarwchar", LayoutSize(tbl::Tables, "AllowExp")},
                     {"Tables", 12, "GridWidth", "adsmallint", 0}});
    };
    return l;
}

// Reloads the tree of Databases from the definitions model: each entry's
// number and the eight columns after it.
void reloadDatabases(UpgradeSession& s) {
    const DefinitionsModel& file = Definitions(s);
    s.db.OpenTable(tbl::Databases, QStringLiteral("def"));
    // Deleting removes the current row, so the loop goes back to the first remaining one each time
    // until none is left. Three rows take three rounds; an empty table takes none, because the end
    // is tested before the first delete.
    for (db::Recordset& rs = s.db.rsDatabases; !rs.Eof(); rs.MoveFirst())
        rs.Delete();
    for (const definitions::TreeEntry& entry : file.tree)
        file.OnLine(entry.data.at, [&] {
            // The table was emptied above, so a match can only be a row written by an earlier
            // entry of this loop. Number and name together are the key: entries (3, A), (3, B),
            // (3, A) leave two rows, the last entry overwriting the first.
            s.db.OpenTable(tbl::Databases, QStringLiteral("*"),
                           QStringLiteral("dbnum = ? and dbtreename = ?"), std::nullopt,
                           {Variant::FromInteger(entry.number), Variant(entry.data.dbTreeName)});
            db::Recordset& rs = s.db.rsDatabases;
            if (rs.Eof()) {
                // Only a new row needs its number set, since a row that was found matched on that
                // number.
                rs.AddNew();
                rs.Fields(QStringLiteral("dbnum")) = Variant::FromInteger(entry.number);
            }
            // Level 6 leaves the table type out because its column does not exist at that point;
            // here the structure step has made sure of the column, so the full set of values is
            // written.
            for (const definitions::ColumnValue& v : definitions::Values(entry.data)) {
                const QString column = QString::fromLatin1(v.column);
                // Text passes through FileValue, which can give Null in place of an empty text
                // that the column refuses. Values of other types are stored as they are.
                rs.Fields(column) =
                    v.value.VarType() == Variant::Type::String
                        ? FileValue(s, QStringLiteral("Databases"), column, v.value.CStr())
                        : v.value;
            }
            rs.Update();
        });
}

// Adds TableType to Databases and fills it by reloading the whole table, not by updating the rows
// in place.
Level tableTypes() {
    Level l{37, {}, whenNoRow("tablenum = 11 and fieldname = 'TableType'"), {}, {}, {}};
    l.structure = [](UpgradeSession& s) {
        AddColumnsIfAbsent(s, QStringLiteral("Databases"),
                           {LayoutColumn(tbl::Databases, "TableType")});
    };
    // Rows of Databases that have no entry in the definitions tree do not survive this step.
    l.data = reloadDatabases;
    l.dictionary = [](UpgradeSession& s) {
        DictionaryRowWriter writer(s, RowGroups::UpTo44);
        WriteRowsFromOneKey(writer, {{"Databases", 11, "TableType", "advarwchar",
                                      LayoutSize(tbl::Databases, "TableType")}});
    };
    return l;
}

// Creates the Header table with one starting row and records it as table 17, the number its test
// looks for. As with Templates, an existing table is accepted as it is.
Level header() {
    Level l{38, {}, whenNoRow("tablenum = 17"), {}, {}, {}};
    l.structure = [](UpgradeSession& s) {
        if (s.db.cnAdv.State() != 1) s.db.OpenTable(0, QStringLiteral("def"));
        if (s.db.cnAdv.TableExists(QStringLiteral("Header"))) return;
        s.db.cnAdv.CreateTable(QStringLiteral("Header"), {NewColumn("HdrKey", JetType::VarWChar),
                                                          NewColumn("HdrMess", JetType::VarWChar)});
    };
    l.data = [](UpgradeSession& s) {
        s.db.OpenTable(tbl::Header, QStringLiteral("def"));
        db::Recordset& rs = s.db.rsHeader;
        // A table that is there already with its rows keeps them alone.
        if (!rs.Eof()) return;
        // This point is reached only with an empty table, so the step leaves one row with key 0
        // and adds no second one if it is run again.
        rs.AddNew();
        rs.Fields(QStringLiteral("HdrKey")) = Variant::FromInteger(0);
        rs.Fields(QStringLiteral("HdrMess")) = Variant(QStringLiteral("Dummy record"));
        rs.Update();
    };
    l.dictionary = [](UpgradeSession& s) {
        const DefinitionsModel& file = Definitions(s);
        AddTableDefinitions(s, file, file.Columns(tbl::Header), QStringLiteral("Header"), 17);
    };
    return l;
}

// From level 39 on the stage's dictionary rows say See 2.
void writeSeenRows(UpgradeSession& s, std::initializer_list<DictionaryRow> rows) {
    // Levels 36 and 37 build their writer without the last argument. Moving them to this helper
    // would change the rows they write.
    DictionaryRowWriter writer(s, RowGroups::UpTo44, 2);
    WriteRowsFromOneKey(writer, rows);
}

// Adds the picture columns and their two flags to Adventure. The test asks for GraphicsAdded
// alone, which stands for all four columns.
Level adventurePictures() {
    Level l{39, {}, whenNoRow("tablenum = 5 and fieldname = 'GraphicsAdded'"), {}, {}, {}};
    l.structure = [](UpgradeSession& s) {
        AddColumnsIfAbsent(s, QStringLiteral("Adventure"),
                           {NewColumn("AdvPicGraphic", JetType::LongVarBinary),
                            NewColumn("DefPicGraphic", JetType::LongVarBinary),
                            NewColumn("GraphicsInDB", JetType::Boolean),
                            NewColumn("GraphicsAdded", JetType::Boolean)});
    };
    l.data = [](UpgradeSession& s) {
        // The picture columns start with the bytes of IntegerOneBytes(), not with Null, so a test
        // for Null does not tell whether a picture has been stored.
        SetFirstValues(s, tbl::Adventure,
                       {{"AdvPicGraphic", Variant::FromBytes(IntegerOneBytes())},
                        {"DefPicGraphic", Variant::FromBytes(IntegerOneBytes())},
                        {"GraphicsInDB", false},
                        {"GraphicsAdded", false}});
    };
    l.dictionary = [](UpgradeSession& s) {
        writeSeenRows(s, {{"Adventure", 5, "AdvPicGraphic", "adlongvarbinary", 0},
                          {"Adventure", 5, "DefPicGraphic", "adlongvarbinary", 0},
                          {"Adventure", 5, "GraphicsInDB", "adboolean", 0},
                          {"Adventure", 5, "GraphicsAdded", "adboolean", 0}});
    };
    return l;
}

// Gives Locations a picture column of its own, handled like the picture columns of level 39.
Level locationPictures() {
    Level l{40, {}, whenNoRow("tablenum = 1 and fieldname = 'PicGraphic'"), {}, {}, {}};
    l.structure = [](UpgradeSession& s) {
        AddColumnsIfAbsent(s, QStringLiteral("Locations"),
                           {NewColumn("PicGraphic", JetType::LongVarBinary)});
    };
    l.data = [](UpgradeSession& s) {
        // The same starting bytes as in Adventure, so both tables can be read by one rule.
        SetFirstValues(s, tbl::Locations, {{"PicGraphic", Variant::FromBytes(IntegerOneBytes())}});
    };
    l.dictionary = [](UpgradeSession& s) {
        writeSeenRows(s, {{"Locations", 1, "PicGraphic", "adlongvarbinary", 0}});
    };
    return l;
}

// Adds two text columns to Adventure; the test asks only for OldDefPicLoc, the second of them.
Level oldAdventurePictures() {
    Level l{41, {}, whenNoRow("tablenum = 5 and fieldname = 'OldDefPicLoc'"), {}, {}, {}};
    l.structure = [](UpgradeSession& s) {
        AddColumnsIfAbsent(s, QStringLiteral("Adventure"),
                           {NewColumn("OldAdvPicLoc", JetType::VarWChar),
                            NewColumn("OldDefPicLoc", JetType::VarWChar)});
    };
    l.data = [](UpgradeSession& s) {
        // The starting value is one blank, which isEmpty() does not count as empty. Code that
        // reads these columns has to trim the text before it decides that nothing is there.
        SetFirstValues(
            s, tbl::Adventure,
            {{"OldAdvPicLoc", QStringLiteral(" ")}, {"OldDefPicLoc", QStringLiteral(" ")}});
    };
    l.dictionary = [](UpgradeSession& s) {
        writeSeenRows(s, {{"Adventure", 5, "OldAdvPicLoc", "adVarWChar", 0},
                          {"Adventure", 5, "OldDefPicLoc", "adVarWChar", 0}});
    };
    return l;
}

// The counterpart of level 41 for Locations, with a single column.
Level oldLocationPictures() {
    Level l{42, {}, whenNoRow("tablenum = 1 and fieldname = 'OldPicLoc'"), {}, {}, {}};
    l.structure = [](UpgradeSession& s) {
        AddColumnsIfAbsent(s, QStringLiteral("Locations"),
                           {NewColumn("OldPicLoc", JetType::VarWChar)});
    };
    l.data = [](UpgradeSession& s) {
        // One blank here too, with the same need to trim before testing for an empty value.
        SetFirstValues(s, tbl::Locations, {{"OldPicLoc", QStringLiteral(" ")}});
    };
    l.dictionary = [](UpgradeSession& s) {
        writeSeenRows(s, {{"Locations", 1, "OldPicLoc", "adVarWChar", 0}});
    };
    return l;
}

// Adds the sort orders to Adventure. The test spells sortcommands in small letters while the row
// is written as SortCommands, so it relies on the database comparing text without regard to case.
Level sortSettings() {
    Level l{43, {}, whenNoRow("tablenum = 5 and fieldname = 'sortcommands'"), {}, {}, {}};
    l.structure = [](UpgradeSession& s) {
        // Columns and values both follow kSortSettings, but the dictionary rows below are written
        // out by hand. A setting added to that list needs a row there as well.
        for (const definitions::SortSetting& c : definitions::kSortSettings)
            AddColumnsIfAbsent(s, QStringLiteral("Adventure"),
                               {NewColumn(c.column, JetType::VarWChar)});
    };
    l.data = [](UpgradeSession& s) {
        const DefinitionsModel& file = Definitions(s);
        const definitions::AdventureRecord& record = file.adventure;
        s.db.OpenTable(tbl::Adventure, QStringLiteral("def"));
        for (db::Recordset& rs = s.db.rsAdventure; !rs.Eof(); rs.MoveNext())
            file.OnLine(record.valuesAt, [&] {
                // Each setting carries a pointer to member, through which record.*c.order picks
                // the field of the definitions record that belongs to the column.
                for (const definitions::SortSetting& c : definitions::kSortSettings) {
                    // An order the adventure already holds is its author's.
                    const QString column = QString::fromLatin1(c.column);
                    // A column added in this run is filled in any case, and one that was there
                    // before only where it is Null. The order is thus taken from the adventure
                    // first, then from the definitions record, then from engineOrder.
                    if (!AddedByStage(s, QStringLiteral("Adventure"), column) &&
                        !rs.Fields(column).Value().IsNull())
                        continue;
                    // An empty order in the record is the program's.
                    QString order = record.*c.order;
                    if (order.isEmpty()) order = QString::fromLatin1(c.engineOrder);
                    rs.Fields(column) = Variant(order);
                }
                // One update saves all the columns of the row, after the inner loop has gone
                // through every setting.
                rs.Update();
            });
    };
    l.dictionary = [](UpgradeSession& s) {
        writeSeenRows(s, {{"Adventure", 5, "SortObjects", "adVarWChar", 0},
                          {"Adventure", 5, "SortVocabulary", "adVarWChar", 0},
                          {"Adventure", 5, "SortTables", "adVarWChar", 0},
                          {"Adventure", 5, "SortCondActs", "adVarWChar", 0},
                          {"Adventure", 5, "SortCommands", "adVarWChar", 0}});
    };
    return l;
}

// Adds the two tag columns to Codes and fills them from the code lines of the definitions, matched
// by code number.
Level tagNames() {
    Level l{44, {}, whenNoRow("tablenum = 31 and fieldname = 'ACETag'"), {}, {}, {}};
    l.structure = [](UpgradeSession& s) {
        AddColumnsIfAbsent(
            s, QStringLiteral("Codes"),
            {NewColumn("VostryTag", JetType::VarWChar), NewColumn("ACETag", JetType::VarWChar)});
    };
    l.data = [](UpgradeSession& s) {
        const DefinitionsModel& file = Definitions(s);
        using definitions::CodeLine;
        // The loop runs over the definitions, not over the table, so a code that only the
        // adventure has is not visited and gets no tag names here.
        for (const CodeLine& line : file.codes) {
            s.db.OpenTable(tbl::Codes, QStringLiteral("*"), QStringLiteral("codenum = ?"),
                           std::nullopt, {Variant::FromInteger(line.codeNum)});
            db::Recordset& rs = s.db.rsCodes;
            // A code the adventure lacks is skipped, not added: this level completes existing rows
            // and leaves the list of codes alone.
            if (rs.Eof()) continue;
            file.OnLine(line.at, [&] {
                // Tag names the adventure already has are its own.
                for (const definitions::ColumnValue& v :
                     definitions::ValuesOf<&CodeLine::vostryTag, &CodeLine::aceTag>(line)) {
                    const QString name = QString::fromLatin1(v.column);
                    // The choice is made for each column on its own. If VostryTag was there with a
                    // value and ACETag is new, the first is kept and the second is filled.
                    if (AddedByStage(s, QStringLiteral("Codes"), name) ||
                        rs.Fields(name).Value().IsNull())
                        rs.Fields(name) =
                            FileValue(s, QStringLiteral("Codes"), name, v.value.CStr());
                }
                rs.Update();
            });
        }
    };
    l.dictionary = [](UpgradeSession& s) {
        writeSeenRows(s, {{"Codes", 31, "VostryTag", "adVarWChar", 0},
                          {"Codes", 31, "ACETag", "adVarWChar", 0}});
    };
    return l;
}

} // namespace

// AllLevels hands out pointers to the elements of this vector, so it has to stay static, be
// returned by reference and never change after it is built. The entries stand in ascending order
// of level number.
const std::vector<Level>& Levels32To44() {
    static const std::vector<Level> levels = {
        // Needed while the dictionary still records the old word size 5.
        widerWords(32, "tablenum=8 and fieldname = 'word' and fieldsize = 5", tbl::Vocabulary,
                   {"tablenum=8 and fieldname = 'word' and fieldsize = 5"}),
        widerWords(33, "tablenum=4 and fieldname = 'objadject' and fieldsize = 5", tbl::Objects,
                   {"tablenum=4 and fieldname = 'objnoun' and fieldsize = 5",
                    "tablenum=4 and fieldname='objadject' and fieldsize=5"}),
        widerWords(34, "tablenum=6 and fieldname = 'w2' and fieldsize = 5", tbl::ProcessTables,
                   {"tablenum=6 and fieldname = 'w1' and fieldsize = 5",
                    "tablenum=6 and fieldname='w2' and fieldsize=5"}),
        templates(),
        gridSettings(),
        tableTypes(),
        header(),
        adventurePictures(),
        locationPictures(),
        oldAdventurePictures(),
        oldLocationPictures(),
        sortSettings(),
        tagNames(),
    };
    return levels;
}

} // namespace vostry::upgrade
