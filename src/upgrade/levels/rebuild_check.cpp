// The definitions file checked against the adventure before any stage runs,
// for the tables that missing levels rebuild in the layout of one of its
// column sections.
#include "data/table_access.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade/framework/stage_frame.h"
#include "upgrade/levels/rebuilds.h"
#include "upgrade/tools/upgrade_tools.h"

#include <set>

namespace vostry::upgrade {
namespace {

// Ties a level to the table it rebuilds. The level number finds the Level to test, tableNum
// selects the dictionary rows, and rebuild gives the table's name and the section that holds its
// new layout.
struct SectionRebuild {
    int level;
    int tableNum;
    TableRebuild rebuild;
};

// One table may stand under several levels, as ProcessTables does under 16 and 34; each entry is
// tested and checked on its own.
const std::vector<SectionRebuild>& sectionRebuilds() {
    static const std::vector<SectionRebuild> rebuilds = {
        {12, tbl::Tables, {QStringLiteral("Tables"), QStringLiteral("ZUNTABLESDB"), {}}},
        {16,
         tbl::ProcessTables,
         {QStringLiteral("ProcessTables"), QStringLiteral("ZUNPROCESSTABLESDB"), {}}},
        {18, tbl::Adventure, {QStringLiteral("Adventure"), QStringLiteral("ZUNADVENTUREDB"), {}}},
        {26, tbl::SystemMessages, SystemMessagesRebuild()},
        {32, tbl::Vocabulary, VocabularyRebuild()},
        {33, tbl::Objects, ObjectsRebuild()},
        {34, tbl::ProcessTables, ProcessTablesRebuild()},
    };
    return rebuilds;
}

// Null for a number in none of the three lists; the caller then leaves that entry out of the
// check.
const Level* findLevel(int number) {
    for (const auto* levels : {&Levels11To20(), &Levels21To31(), &Levels32To44()})
        for (const Level& level : *levels)
            if (level.number == number) return &level;
    return nullptr;
}

} // namespace

void CheckRebuildSections(UpgradeSession& s) {
    std::vector<const SectionRebuild*> rebuilds;
    std::vector<const Level*> levels;
    for (const SectionRebuild& r : sectionRebuilds())
        if (const Level* level = findLevel(r.level)) {
            rebuilds.push_back(&r);
            levels.push_back(level);
        }
    // Answers come back by position, so missing[i] belongs to rebuilds[i] only because both
    // vectors are filled in the same step.
    const std::vector<bool> missing = LevelsMissing(s, levels);
    for (std::size_t i = 0; i < rebuilds.size(); ++i) {
        if (!missing[i]) continue;
        const SectionRebuild& r = *rebuilds[i];
        const definitions::Section section = ReadSectionOfDefinitions(
            s, definitions::HeaderForm::ScanFromLineOne, r.rebuild.section);
        // Building the layout is itself a check: it refuses unknown types, repeated columns and an
        // empty section.
        const std::vector<db::ColumnDef> layout = ColumnLayout(section);
        if (r.tableNum == tbl::Tables)
            RequireColumns(section, {"TableKey", "TableName", "TableNum", "FieldName", "FieldType",
                                     "FieldSize"});
        // Lower case here and in the lookup below, so "TableNum" and "tablenum" count as the same
        // column.
        std::set<QString> listed;
        for (const db::ColumnDef& c : layout)
            listed.insert(c.name.toLower());
        // What the adventure's dictionary names for the table and the table
        // holds: a rebuild in a layout without it would lose its values.
        s.db.OpenTable(tbl::Tables, QStringLiteral("fieldname"), QStringLiteral("tablenum = ?"),
                       std::nullopt, {Variant(r.tableNum)});
        QStringList named;
        for (db::Recordset& rs = s.db.rsTables; !rs.Eof(); rs.MoveNext()) {
            const Variant name = rs.Fields(0).Value();
            if (!name.IsNull()) named << name.CStr();
        }
        for (const QString& name : named) {
            // A name the table does not hold has no values to lose. If the dictionary names A, B
            // and C, the table holds A and B, and the section lists only A, then B is refused and
            // C passes.
            const auto held = s.db.cnAdv.Column(r.rebuild.table, name);
            if (!held || listed.count(name.toLower())) continue;
            section.Fail({section.MarkerLine(), section.Name()},
                         QStringLiteral("the section lists no column \"%1\", which the "
                                        "adventure's table %2 holds and its dictionary names "
                                        "(the table is rebuilt in the section's layout)")
                             .arg(held->name, r.rebuild.table));
        }
    }
}

} // namespace vostry::upgrade
