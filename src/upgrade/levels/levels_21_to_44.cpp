// SPDX-License-Identifier: MIT
// The stages for levels 21 to 31 and 32 to 44; their levels are in
// levels_21_to_31.cpp and levels_32_to_44.cpp. And the list of every level.
#include "upgrade/levels/level_stages.h"

namespace vostry {

void UpgradeDB21To31(UpgradeSession& s) {
    upgrade::RunLevelStage(s, upgrade::Levels21To31());
    UpgradeDB32To44(s);
}

namespace upgrade {

std::vector<const Level*> AllLevels() {
    std::vector<const Level*> all;
    for (const auto* stage :
         {&Levels1To10(), &Levels11To20(), &Levels21To31(), &Levels32To44(), &Levels45To50()})
        for (const Level& level : *stage)
            all.push_back(&level);
    return all;
}

} // namespace upgrade

void UpgradeDB32To44(UpgradeSession& s) {
    upgrade::RunLevelStage(s, upgrade::Levels32To44());
    UpgradeDB45To50(s);
}

} // namespace vostry
