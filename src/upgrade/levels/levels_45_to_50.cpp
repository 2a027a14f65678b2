// The stage for levels 45 to 50.
#include "data/table_access.h"
#include "upgrade/levels/level_stages.h"

namespace vostry {
namespace upgrade {

const std::vector<Level>& Levels45To50() {
    static const std::vector<Level> levels = {
        LevelToBuild(45, QStringLiteral("45 - Add of VostryTagParam & VostryTagVal to Codes table"),
                     whenNoRow("tablenum = 31 and fieldname = 'VostryTagVal'")),
        LevelToBuild(46, QStringLiteral("46 - Add of Source to Adventure table"),
                     whenNoRow("tablenum = 5 and fieldname = 'Source'")),
        LevelToBuild(47, QStringLiteral("47 - Add of FldChg to Flags Table"),
                     whenNoRow("tablenum = 9 and fieldname = 'FlgChg'")),
        LevelToBuild(48, QStringLiteral("48 - Add of FlagChange to System table"),
                     whenNoRow("tablenum = 30 and fieldname = 'FlagChange'")),
        LevelToBuild(49, QStringLiteral("49 - Add of WpbExp & AltName to Tables table"),
                     whenNoRow("tablenum = 12 and fieldname = 'AltName'")),
        LevelToBuild(50, QStringLiteral("50 - Add of AllowChgSort to Tables Table"),
                     whenNoRow("tablenum = 12 and fieldname = 'AllowChgSort' ")),
    };
    return levels;
}

} // namespace upgrade

void UpgradeDB45To50(UpgradeSession& s) {
    upgrade::RunLevelStage(s, upgrade::Levels45To50());
    DoDBCorrections(s, s.db.strDBPath, true);
}

} // namespace vostry
