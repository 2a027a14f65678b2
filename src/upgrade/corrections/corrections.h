// SPDX-License-Identifier: MIT
#pragma once

#include "upgrade/framework/stage_frame.h"

#include <map>

namespace vostry::upgrade {

// The test and fix of one data correction (an empty fix: the number keeps
// only its test).
struct CorrectionWork {
    Test pending;
    Step fix;
};

// The corrections of the line markers, fonts, colours, condact definitions,
// descriptions and adventure type: 1, 2, 4 to 8, 11 and 14 to 25.
std::map<int, CorrectionWork> CorrectionWork1To25();
// The corrections of flags, duplicate keys and the definitions refresh: 3
// and 26 to 50.
std::map<int, CorrectionWork> CorrectionWork3And26To50();
// The columns of the current layout that an adventure with every level
// lacks, added as the engine declares them.
CorrectionWork MissingColumnsWork();

} // namespace vostry::upgrade
