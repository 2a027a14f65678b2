// SPDX-License-Identifier: MIT
#include "upgrade/levels/rebuilds.h"

#include "data/schema.h"
#include "upgrade/tools/upgrade_tools.h"

namespace vostry::upgrade {

TableRebuild SystemMessagesRebuild() {
    return {QStringLiteral("SystemMessages")};
}

TableRebuild VocabularyRebuild() {
    return {QStringLiteral("Vocabulary")};
}

TableRebuild ObjectsRebuild() {
    return {QStringLiteral("Objects")};
}

TableRebuild ProcessTablesRebuild() {
    return {QStringLiteral("ProcessTables")};
}

void RebuildFromDefinitions(UpgradeSession& s, const TableRebuild& rebuild) {
    // Every column both layouts have keeps its values: the section lists
    // each column of the table that the engine knows, and any other it
    // lists is one the adventure holds.
    const definitions::DefinitionsModel& file = Definitions(s);
    RebuildTable(s, rebuild.table, file.Columns(schema::FindTable(rebuild.table)->number).Layout(),
                 {}, &file);
}

} // namespace vostry::upgrade
