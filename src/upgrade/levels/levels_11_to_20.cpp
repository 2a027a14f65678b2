// The stage for levels 11 to 20.
#include "data/table_access.h"
#include "upgrade/levels/level_stages.h"

namespace vostry {
namespace upgrade {

const std::vector<Level>& Levels11To20() {
    static const std::vector<Level> levels = {
        LevelToBuild(11, QStringLiteral("11 - Add of System table"), whenNoRow("tablenum=30")),
        LevelToBuild(12, QStringLiteral("12 - Redo of Tables to add TableKey"),
                     whenNoRow("tablenum=12 and fieldname='TableKey'")),
        LevelToBuild(13, QStringLiteral("13 - Add of Expand, Export, & See to Tables"),
                     whenNoRow("tablenum=12 and fieldname='See'")),
        LevelToBuild(14, QStringLiteral("14 - Add of SysExportVersion to System"),
                     whenNoRow("tablenum=30 and fieldname='SysExportVersion'")),
        LevelToBuild(15, QStringLiteral("15 - Add of Codes Table"), whenNoRow("tablenum=31")),
        LevelToBuild(16,
                     QStringLiteral("16 - Change of CondActs & NumericCondActs from advarwchar to "
                                    "adlongvarwchar"),
                     whenRow("tablenum=6 and fieldname='CondActs' and fieldtype='advarwchar'")),
        LevelToBuild(17, QStringLiteral("17 - Add of Commands, Characters, & Picture Tables"),
                     whenNoRow("tablenum=34")),
        LevelToBuild(18, QStringLiteral("18 - Change of Font from advarwchar to adinteger"),
                     whenRow("tablenum=5 and fieldname='Font' and fieldtype='advarwchar'")),
        LevelToBuild(19,
                     QStringLiteral("19 - Add of AllowAdd, AllowAddBef, AllowDelete, AllowEdit, "
                                    "AllowLoad, & AllowSave to Tables"),
                     whenNoRow("tablenum=12 and fieldname='AllowSave'")),
        LevelToBuild(20, QStringLiteral("20 - Add of AllowPrint & AllowPrPre to Tables"),
                     whenNoRow("tablenum=12 and fieldname='AllowPrPre'")),
    };
    return levels;
}

} // namespace upgrade

void UpgradeDB11To20(UpgradeSession& s) {
    upgrade::RunLevelStage(s, upgrade::Levels11To20());
    UpgradeDB21To31(s);
}

} // namespace vostry
