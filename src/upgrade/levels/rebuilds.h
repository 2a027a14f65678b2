// SPDX-License-Identifier: MIT
#pragma once

#include "upgrade/framework/upgrade_session.h"

#include <QString>

namespace vostry::upgrade {

// A table that a level rebuilds in the layout of its column section of the
// definitions model, carrying over every column of every row that the
// layout has.
struct TableRebuild {
    QString table;
};

TableRebuild SystemMessagesRebuild();
TableRebuild VocabularyRebuild();
TableRebuild ObjectsRebuild();
TableRebuild ProcessTablesRebuild();

void RebuildFromDefinitions(UpgradeSession& s, const TableRebuild& rebuild);

} // namespace vostry::upgrade
