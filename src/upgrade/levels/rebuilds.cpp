// SPDX-License-Identifier: MIT
#include "upgrade/levels/rebuilds.h"

#include "upgrade/definitions/definitions_model.h"
#include "upgrade/tools/upgrade_tools.h"

namespace vostry::upgrade {

Level RebuildingLevel(int number, Test missing, int table) {
    Level l{number, {}, std::move(missing), {}, {}, {}, {{table}}};
    l.structure = [table](UpgradeSession& s) { RebuildFromDefinitions(s, table); };
    return l;
}

void RebuildFromDefinitions(UpgradeSession& s, int table) {
    // Every column both layouts have keeps its values: the section lists
    // each column of the table that the engine knows, and any other it
    // lists is one the adventure holds.
    const definitions::DefinitionsModel& file = Definitions(s);
    RebuildTable(s, definitions::EngineTable(table).name, file.Columns(table).Layout(), {}, &file);
}

} // namespace vostry::upgrade
