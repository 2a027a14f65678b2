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

// Before any stage runs: the column section of each table that a missing
// level rebuilds in the definitions file's layout is read and checked, and
// must list every column of the table that the adventure holds and its
// dictionary names. Otherwise the definitions file is refused, by file,
// section and line, and nothing has changed.
void CheckRebuildSections(UpgradeSession& s);

} // namespace vostry::upgrade
