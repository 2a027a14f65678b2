// SPDX-License-Identifier: MIT
#pragma once

#include "upgrade/framework/stage_frame.h"

namespace vostry::upgrade {

// A level that rebuilds a table in the layout of its column section of the
// definitions model, carrying over every column of every row that the
// layout has: the level declares the table as one it remakes, and its
// structure step rebuilds that table.
Level RebuildingLevel(int number, Test missing, int table);

// The rebuild itself.
void RebuildFromDefinitions(UpgradeSession& s, int table);

} // namespace vostry::upgrade
