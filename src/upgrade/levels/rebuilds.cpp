// SPDX-License-Identifier: MIT
#include "upgrade/levels/rebuilds.h"

#include "upgrade/tools/upgrade_tools.h"

namespace vostry::upgrade {

TableRebuild SystemMessagesRebuild() {
    return {QStringLiteral("SystemMessages"), QStringLiteral("ZUNSYSMESSDB")};
}

TableRebuild VocabularyRebuild() {
    return {QStringLiteral("Vocabulary"), QStringLiteral("ZUNVOCABULARYDB")};
}

TableRebuild ObjectsRebuild() {
    return {QStringLiteral("Objects"), QStringLiteral("ZUNOBJECTDB")};
}

TableRebuild ProcessTablesRebuild() {
    return {QStringLiteral("ProcessTables"), QStringLiteral("ZUNPROCESSTABLESDB")};
}

void RebuildFromDefinitions(UpgradeSession& s, const TableRebuild& rebuild) {
    // The whole section is read and checked before the table is touched.
    const definitions::Section section =
        ReadSectionOfDefinitions(s, definitions::HeaderForm::ScanFromLineOne, rebuild.section);
    // Every column both layouts have keeps its values: the section lists
    // each column of the table that the engine knows, and any other it
    // lists is one the adventure holds.
    RebuildTable(s, rebuild.table, ColumnLayout(section), {}, &section);
}

} // namespace vostry::upgrade
