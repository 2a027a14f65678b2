// SPDX-License-Identifier: MIT
// The stages for levels 21 to 31 and 32 to 44; their levels are in
// levels_21_to_31.cpp and levels_32_to_44.cpp.
#include "upgrade/levels/level_stages.h"

namespace vostry {

void UpgradeDB21To31(UpgradeSession& s) {
    upgrade::RunLevelStage(s, upgrade::Levels21To31());
    UpgradeDB32To44(s);
}

void UpgradeDB32To44(UpgradeSession& s) {
    upgrade::RunLevelStage(s, upgrade::Levels32To44());
    UpgradeDB45To50(s);
}

} // namespace vostry
