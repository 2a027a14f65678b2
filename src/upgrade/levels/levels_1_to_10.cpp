// SPDX-License-Identifier: MIT
// The stage for levels 1 to 10.
#include "data/table_access.h"
#include "platform/runtime_error.h"
#include "upgrade/definitions/definitions_model.h"
#include "upgrade/framework/dictionary_rows.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade/tools/upgrade_tools.h"

namespace vostry {
namespace upgrade {
namespace {

using db::ColumnDef;
using db::JetType;

const QString kAdventure = QStringLiteral("Adventure");
const QString kPackage = QStringLiteral("Package");

// A text column that may hold the empty text.
ColumnDef textAllowingEmpty(const char* name, JetType type) {
    return {QString::fromLatin1(name), type, 0, true};
}

void writeRows(UpgradeSession& s, std::initializer_list<DictionaryRow> rows) {
    DictionaryRowWriter writer(s, RowGroups::UpTo20);
    for (const DictionaryRow& row : rows)
        writer.WriteWithNextKey(row);
}

// Sets a column of every row of a table to the empty text.
void emptyTextInEveryRow(UpgradeSession& s, int table, const char* column) {
    s.db.OpenTable(table, QStringLiteral("def"));
    db::Recordset& rs = s.db.Recordset(table);
    for (; !rs.Eof(); rs.MoveNext()) {
        rs.Fields(QString::fromLatin1(column)) = Variant(QString(""));
        rs.Update();
    }
}

// The Adventure row; a table without one cannot be brought up to date.
db::Recordset& adventureRow(UpgradeSession& s) {
    s.db.OpenTable(tbl::Adventure, QStringLiteral("def"));
    if (s.db.rsAdventure.Eof())
        Raise(err::NoCurrentRecord, QStringLiteral("The table Adventure has no row."));
    return s.db.rsAdventure;
}

// ---- Levels 1 to 4 ----

void level1Structure(UpgradeSession& s) {
    s.db.cnAdv.AddColumn(kAdventure, textAllowingEmpty("AdvDesc", JetType::LongVarWChar));
    s.db.cnAdv.AddColumn(kAdventure, textAllowingEmpty("AdvPicLoc", JetType::VarWChar));
}

void level1Data(UpgradeSession& s) {
    db::Recordset& rs = adventureRow(s);
    rs.Fields(QStringLiteral("AdvDesc")) = Variant(QString(""));
    rs.Fields(QStringLiteral("AdvPicLoc")) = Variant(QString(""));
    rs.Update();
}

void level1Dictionary(UpgradeSession& s) {
    writeRows(s, {{kAdventure, 5, QStringLiteral("AdvDesc"), QStringLiteral("adlongvarwchar"), 0},
                  {kAdventure, 5, QStringLiteral("AdvPicLoc"), QStringLiteral("advarwchar"), 0}});
}

void level2Structure(UpgradeSession& s) {
    s.db.cnAdv.CreateTable(kPackage, {LayoutColumn(tbl::Package, "PkgInclude"),
                                      LayoutColumn(tbl::Package, "PkgType"),
                                      {QStringLiteral("PkgName"), JetType::LongVarWChar, 0}});
}

// The dictionary names PkgInclude a Boolean while the column holds one
// character of text; the two are kept as the authoring tool has them.
void level2Dictionary(UpgradeSession& s) {
    writeRows(s, {{kPackage, 14, QStringLiteral("PkgInclude"), QStringLiteral("adboolean"), 0},
                  {kPackage, 14, QStringLiteral("PkgType"), QStringLiteral("advarwchar"),
                   LayoutSize(tbl::Package, "PkgType")},
                  {kPackage, 14, QStringLiteral("PkgName"), QStringLiteral("adlongvarwchar"), 0}});
}

void level3Structure(UpgradeSession& s) {
    s.db.cnAdv.AddColumn(kPackage, LayoutColumn(tbl::Package, "PkgPackage", true));
}

void level3Data(UpgradeSession& s) {
    emptyTextInEveryRow(s, tbl::Package, "PkgPackage");
}

void level3Dictionary(UpgradeSession& s) {
    writeRows(s, {{kPackage, 14, QStringLiteral("PkgPackage"), QStringLiteral("advarwchar"),
                   LayoutSize(tbl::Package, "PkgPackage")}});
}

void level4Structure(UpgradeSession& s) {
    s.db.cnAdv.AddColumn(kAdventure, textAllowingEmpty("AdvContactInfo", JetType::LongVarWChar));
}

void level4Data(UpgradeSession& s) {
    db::Recordset& rs = adventureRow(s);
    rs.Fields(QStringLiteral("AdvContactInfo")) = Variant(QString(""));
    rs.Update();
}

void level4Dictionary(UpgradeSession& s) {
    writeRows(s, {{kAdventure, 5, QStringLiteral("AdvContactInfo"),
                   QStringLiteral("adlongvarwchar"), 0}});
}

// ---- Level 5: process-table descriptions ----

void level5Structure(UpgradeSession& s) {
    s.db.cnAdv.CreateTable(QStringLiteral("ProcDesc"),
                           {{QStringLiteral("PMsgNum"), JetType::SmallInt, 0},
                            {QStringLiteral("PMsgMsg"), JetType::VarWChar, 0}});
}

void level5Data(UpgradeSession& s) {
    s.db.OpenTable(tbl::ProcessTables, QStringLiteral("estype"), QStringLiteral("estype>2"),
                   QStringLiteral("estype desc"));
    int16_t highest = 2;
    if (!s.db.rsProcessTables.Eof())
        highest = s.db.rsProcessTables.Fields(QStringLiteral("estype")).Value().CInt();

    s.db.OpenTable(tbl::ProcDesc, QStringLiteral("def"));
    db::Recordset& rs = s.db.rsProcDesc;
    auto add = [&rs](int16_t number, const QString& text) {
        rs.AddNew();
        rs.Fields(QStringLiteral("pmsgnum")) = Variant::FromInteger(number);
        rs.Fields(QStringLiteral("pmsgmsg")) = Variant(text);
        rs.Update();
    };
    add(0, QStringLiteral("THE PROCESS TABLE"));
    add(1, QStringLiteral("Done after a DESC"));
    add(2, QStringLiteral("The computer does its thing."));
    // PMsgMsg does not take the empty text: the tables without a
    // description of their own carry one blank.
    for (int n = 3; n <= highest; ++n)
        add(static_cast<int16_t>(n), QStringLiteral(" "));
}

void level5Dictionary(UpgradeSession& s) {
    writeRows(s, {{QStringLiteral("ProcDesc"), 15, QStringLiteral("PMsgNum"),
                   QStringLiteral("adsmallint"), 0},
                  {QStringLiteral("ProcDesc"), 15, QStringLiteral("PMsgMsg"),
                   QStringLiteral("advarwchar"), 0}});
}

// ---- Level 6: the table list reloaded from the definitions file ----

// The tree of the definitions model replaces the table's rows; its column
// TableType comes with level 37.
void level6Data(UpgradeSession& s) {
    const definitions::DefinitionsModel& file = Definitions(s);
    s.db.cnAdv.Execute(QStringLiteral("delete from databases"));
    s.db.OpenTable(tbl::Databases, QStringLiteral("def"));
    db::Recordset& rs = s.db.rsDatabases;
    for (const definitions::TreeEntry& entry : file.tree)
        file.OnLine(entry.data.at, [&] {
            rs.AddNew();
            rs.Fields(QStringLiteral("dbnum")) = Variant::FromInteger(entry.number);
            for (const definitions::ColumnValue& v :
                 definitions::ValuesExcept<&definitions::TreeData::tableType>(entry.data))
                rs.Fields(QString::fromLatin1(v.column)) = v.value;
            rs.Update();
        });
}

// ---- Levels 7 and 8: the numeric condact streams ----

// Compiles the condacts of every entry the recordset holds into its numeric
// stream. A Null text is an empty condact list. Entries whose words could not
// all be resolved keep their text and the stream as compiled, and are listed
// in a report, so the author learns which entries to mend.
void compileEntries(UpgradeSession& s, const std::optional<QString>& where) {
    struct Faulty {
        QString entry, text, errors;
    };
    std::vector<Faulty> faulty;
    auto shown = [](const Variant& v) { return v.IsNull() ? QString() : v.CStr(); };
    // The compiler reads only the condact and word tables, so the entries'
    // recordset stays where it is.
    s.db.OpenTable(tbl::ProcessTables, QStringLiteral("def"), where);
    db::Recordset& rs = s.db.rsProcessTables;
    for (; !rs.Eof(); rs.MoveNext()) {
        const Variant value = rs.Fields(QStringLiteral("CondActs")).Value();
        const QString text = value.IsNull() ? QString("") : value.CStr();
        bool ok = true;
        QString errors;
        const QString stream = CondActTextToNumbers(s.db, text, ok, errors);
        rs.Fields(QStringLiteral("NumericCondActs")) = Variant(stream);
        rs.Update();
        if (ok) continue;
        faulty.push_back({QStringLiteral("Process Table %1 Entry %2 (%3 %4)")
                              .arg(shown(rs.Fields(QStringLiteral("estype")).Value()),
                                   shown(rs.Fields(QStringLiteral("canum")).Value()),
                                   shown(rs.Fields(QStringLiteral("w1")).Value()),
                                   shown(rs.Fields(QStringLiteral("w2")).Value())),
                          text, errors});
    }
    if (faulty.empty()) return;

    QString report = QStringLiteral(
        "Below is a listing of process table entries whose condacts could not be fully "
        "converted to numbers.\r\nTheir condacts are kept as they are; please correct "
        "them.\r\n");
    for (const Faulty& f : faulty)
        report += QStringLiteral("\r\n%1: %2\r\n     %3\r\n").arg(f.entry, f.text, f.errors);
    s.windows.ShowStatus(s.db, QStringLiteral("Condact Errors"), report);
}

void level7Structure(UpgradeSession& s) {
    s.db.cnAdv.AddColumn(QStringLiteral("ProcessTables"),
                         textAllowingEmpty("NumericCondActs", JetType::VarWChar));
}

void level7Data(UpgradeSession& s) {
    compileEntries(s, std::nullopt);
}

void level7Dictionary(UpgradeSession& s) {
    writeRows(s, {{QStringLiteral("ProcessTables"), 6, QStringLiteral("NumericCondActs"),
                   QStringLiteral("advarwchar"), 0}});
}

void level8Data(UpgradeSession& s) {
    compileEntries(s, QStringLiteral("numericcondacts=''"));
}

// ---- Level 9: short location descriptions ----

void level9Structure(UpgradeSession& s) {
    s.db.cnAdv.AddColumn(QStringLiteral("Locations"),
                         textAllowingEmpty("LocShortDesc", JetType::VarWChar));
}

void level9Data(UpgradeSession& s) {
    emptyTextInEveryRow(s, tbl::Locations, "locshortdesc");
}

void level9Dictionary(UpgradeSession& s) {
    writeRows(s, {{QStringLiteral("Locations"), 1, QStringLiteral("LocShortDesc"),
                   QStringLiteral("advarwchar"), 0}});
}

// ---- Level 10: the dictionary describes its own table ----

void level10Structure(UpgradeSession& s) {
    s.db.cnAdv.AddColumn(QStringLiteral("Tables"), LayoutColumn(tbl::Tables, "Search"));
}

// Rows are written only for the columns the table has now: a row for a
// column that a later level adds would make that level look present, and
// the column would never be made.
void level10Dictionary(UpgradeSession& s) {
    const definitions::DefinitionsModel& file = Definitions(s);
    DictionaryRowWriter writer(s, RowGroups::UpTo20);
    for (const definitions::ColumnLine& line : file.Columns(tbl::Tables).lines) {
        const QString& name = line.column.name;
        if (!s.db.cnAdv.Column(QStringLiteral("Tables"), name)) continue;
        s.db.OpenTable(tbl::Tables, QStringLiteral("*"),
                       QStringLiteral("tablenum=12 and fieldname=?"), std::nullopt,
                       {Variant(name)});
        if (!s.db.rsTables.Eof()) continue;
        file.OnLine(line.at, [&] {
            writer.WriteWithNextKey({QStringLiteral("Tables"), 12, name, line.typeName,
                                     static_cast<int16_t>(line.column.size)});
        });
    }
}

// Level 8 reads what level 7's test found: without a NumericCondActs row in
// the dictionary it is not tested at all. (In the run that adds the column
// the streams were compiled a moment before, so they are not compiled again.)
bool numericCondActsEmpty(UpgradeSession& s) {
    if (MissingWhenNoRow(QStringLiteral("tablenum=6 and fieldname='NumericCondActs'"))(s))
        return false;
    // An entry without any condact compiles to an empty stream again: it is
    // no entry still to compile, or the level would run at every open.
    s.db.OpenTable(tbl::ProcessTables, QStringLiteral("*"), QStringLiteral("numericcondacts=''"),
                   kEntryOrderSortingFew);
    for (db::Recordset& rs = s.db.rsProcessTables; !rs.Eof(); rs.MoveNext()) {
        const Variant text = rs(QStringLiteral("CondActs")).Value();
        if (!text.IsNull() && !text.CStr().simplified().isEmpty()) return true;
    }
    return false;
}

} // namespace

const std::vector<Level>& Levels1To10() {
    static const std::vector<Level> levels = {
        {1, QStringLiteral("1 - Add of AdvDesc & AdvPicLoc to Adventure"),
         whenNoRow("tablenum=5 and fieldname='AdvDesc'"), level1Structure, level1Data,
         level1Dictionary},
        {2,
         QStringLiteral("2 - Add of Package Table"),
         whenNoRow("tablenum=14"),
         level2Structure,
         {},
         level2Dictionary},
        {3, QStringLiteral("3 - Add of PkgPackage to Package"),
         whenNoRow("tablenum=14 AND FIELDNAME='PkgPackage'"), level3Structure, level3Data,
         level3Dictionary},
        {4, QStringLiteral("4 - Add of AdvContactInfo to Adventure"),
         whenNoRow("tablenum=5 and fieldname='AdvContactInfo'"), level4Structure, level4Data,
         level4Dictionary},
        {5, QStringLiteral("5 - Add of ProcDesc Table"), whenNoRow("tablenum=15"), level5Structure,
         level5Data, level5Dictionary},
        {6,
         QStringLiteral("6 - Recreate of DataBases Table with different variables "),
         MissingWhenNoRow(QStringLiteral("dbnum=15"), tbl::Databases),
         {},
         level6Data,
         {}},
        {7, QStringLiteral("7 - Add of NumericCondActs to ProcessTables"),
         whenNoRow("tablenum=6 and fieldname='NumericCondActs'"), level7Structure, level7Data,
         level7Dictionary},
        {8,
         QStringLiteral("8 - Correction of NumericCondActs"),
         numericCondActsEmpty,
         {},
         level8Data,
         {}},
        {9, QStringLiteral("9 - Add of LocShortDesc to Locations"),
         whenNoRow("tablenum=1 and fieldname='LocShortDesc'"), level9Structure, level9Data,
         level9Dictionary},
        {10,
         QStringLiteral("10 - Add of Search to Tables"),
         whenNoRow("tablenum=12"),
         level10Structure,
         {},
         level10Dictionary},
    };
    return levels;
}

} // namespace upgrade

void UpgradeDB1To10(UpgradeSession& s) {
    upgrade::RunLevelStage(s, upgrade::Levels1To10());
    UpgradeDB11To20(s);
}

} // namespace vostry
