// The stage for levels 1 to 10.
#include "data/table_access.h"
#include "upgrade/levels/level_stages.h"

namespace vostry {
namespace upgrade {
namespace {

// Level 8 reads what level 7's test found: without a NumericCondActs row in
// the dictionary it is not tested at all.
bool numericCondActsEmpty(UpgradeSession& s) {
    if (MissingWhenNoRow(QStringLiteral("tablenum=6 and fieldname='NumericCondActs'"))(s))
        return false;
    s.db.OpenTable(tbl::ProcessTables, QStringLiteral("*"), QStringLiteral("numericcondacts=''"));
    return s.db.rsProcessTables.RecordCount() > 0;
}

} // namespace

const std::vector<Level>& Levels1To10() {
    static const std::vector<Level> levels = {
        LevelToBuild(1, QStringLiteral("1 - Add of AdvDesc & AdvPicLoc to Adventure"),
                     whenNoRow("tablenum=5 and fieldname='AdvDesc'")),
        LevelToBuild(2, QStringLiteral("2 - Add of Package Table"), whenNoRow("tablenum=14")),
        LevelToBuild(3, QStringLiteral("3 - Add of PkgPackage to Package"),
                     whenNoRow("tablenum=14 AND FIELDNAME='PkgPackage'")),
        LevelToBuild(4, QStringLiteral("4 - Add of AdvContactInfo to Adventure"),
                     whenNoRow("tablenum=5 and fieldname='AdvContactInfo'")),
        LevelToBuild(5, QStringLiteral("5 - Add of ProcDesc Table"), whenNoRow("tablenum=15")),
        LevelToBuild(6, QStringLiteral("6 - Recreate of DataBases Table with different variables "),
                     MissingWhenNoRow(QStringLiteral("dbnum=15"), tbl::Databases)),
        LevelToBuild(7, QStringLiteral("7 - Add of NumericCondActs to ProcessTables"),
                     whenNoRow("tablenum=6 and fieldname='NumericCondActs'")),
        LevelToBuild(8, QStringLiteral("8 - Correction of NumericCondActs"), numericCondActsEmpty),
        LevelToBuild(9, QStringLiteral("9 - Add of LocShortDesc to Locations"),
                     whenNoRow("tablenum=1 and fieldname='LocShortDesc'")),
        LevelToBuild(10, QStringLiteral("10 - Add of Search to Tables"), whenNoRow("tablenum=12")),
    };
    return levels;
}

} // namespace upgrade

void UpgradeDB1To10(UpgradeSession& s) {
    upgrade::RunLevelStage(s, upgrade::Levels1To10());
    UpgradeDB11To20(s);
}

} // namespace vostry
