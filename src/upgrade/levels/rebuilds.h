#pragma once

#include "upgrade/framework/upgrade_session.h"

#include <QString>
#include <QStringList>

namespace vostry::upgrade {

// A table that a level rebuilds in the layout of its column-definition
// section, carrying over the listed columns of every row; a column the list
// does not name starts empty.
struct TableRebuild {
    QString table;
    QString section; // without the leading "::"
    QStringList carried;
};

TableRebuild SystemMessagesRebuild();
TableRebuild VocabularyRebuild();
TableRebuild ObjectsRebuild();
TableRebuild ProcessTablesRebuild();

void RebuildFromDefinitions(UpgradeSession& s, const TableRebuild& rebuild);

} // namespace vostry::upgrade
