// The stages for levels 21 to 31 and 32 to 44.
#include "upgrade/levels/level_stages.h"

namespace vostry {
namespace upgrade {

const std::vector<Level>& Levels21To31() {
    static const std::vector<Level> levels = {
        LevelToBuild(21, {}, whenNoRow("tablenum=10 and fieldname='Tivek'")),
        LevelToBuild(22, {}, whenNoRow("tablenum=32 and fieldname='Tivek'")),
        LevelToBuild(23, {}, whenNoRow("tablenum=5 and fieldname='AdvenType'")),
        LevelToBuild(24, {}, whenNoRow("tablenum=5 and fieldname='Graphics'")),
        LevelToBuild(25, {}, whenNoRow("tablenum=5 and fieldname='Sound'")),
        // Present once the system messages are long text.
        LevelToBuild(26, {},
                     whenRow("tablenum=7 and fieldname = 'smsgmsg' and fieldtype = 'advarwchar'")),
        LevelToBuild(27, {}, whenNoRow("tablenum=12 and fieldname='AllowKeyChg'")),
        LevelToBuild(28, {}, whenNoRow("tablenum=10 and fieldname='PCZun'")),
        LevelToBuild(29, {}, whenNoRow("tablenum=12 and fieldname='AllowImpExp'")),
        LevelToBuild(30, {}, whenNoRow("tablenum=30 and fieldname='EngVersion'")),
        LevelToBuild(31, {}, whenNoRow("tablenum=5 and fieldname='CharSets'")),
    };
    return levels;
}

const std::vector<Level>& Levels32To44() {
    static const std::vector<Level> levels = {
        // Missing while the dictionary still records the old word size 5.
        LevelToBuild(32, {}, whenRow("tablenum=8 and fieldname = 'word' and fieldsize = 5")),
        LevelToBuild(33, {}, whenRow("tablenum=4 and fieldname = 'objadject' and fieldsize = 5")),
        LevelToBuild(34, {}, whenRow("tablenum=6 and fieldname = 'w2' and fieldsize = 5")),
        LevelToBuild(35, {}, whenNoRow("tablenum = 35")),
        LevelToBuild(36, {}, whenNoRow("tablenum = 12 and fieldname = 'GridWidth'")),
        LevelToBuild(37, {}, whenNoRow("tablenum = 11 and fieldname = 'TableType'")),
        LevelToBuild(38, {}, whenNoRow("tablenum = 17")),
        LevelToBuild(39, {}, whenNoRow("tablenum = 5 and fieldname = 'GraphicsAdded'")),
        LevelToBuild(40, {}, whenNoRow("tablenum = 1 and fieldname = 'PicGraphic'")),
        LevelToBuild(41, {}, whenNoRow("tablenum = 5 and fieldname = 'OldDefPicLoc'")),
        LevelToBuild(42, {}, whenNoRow("tablenum = 1 and fieldname = 'OldPicLoc'")),
        LevelToBuild(43, {}, whenNoRow("tablenum = 5 and fieldname = 'sortcommands'")),
        LevelToBuild(44, {}, whenNoRow("tablenum = 31 and fieldname = 'ACETag'")),
    };
    return levels;
}

} // namespace upgrade

void UpgradeDB21To31(UpgradeSession& s) {
    upgrade::RunLevelStage(s, upgrade::Levels21To31());
    UpgradeDB32To44(s);
}

void UpgradeDB32To44(UpgradeSession& s) {
    upgrade::RunLevelStage(s, upgrade::Levels32To44());
    UpgradeDB45To50(s);
}

} // namespace vostry
