// SPDX-License-Identifier: MIT
#pragma once

#include "platform/database/connection.h"
#include "platform/database/jet_types.h"

#include <QString>
#include <vector>

namespace vostry::schema {

// The schema level that the engine plays and that the upgrade chain ends at.
constexpr int kCurrentLevel = 50;

// One table of the adventure database as the current schema defines it: the
// table number that OpenTable and the field dictionary (`Tables`.`TableNum`)
// use, the table's name as created, and its columns in their physical order.
struct TableSchema {
    int number = 0;
    QString name;
    std::vector<db::ColumnDef> columns;

    // The column of that name (without regard to case), or nullptr.
    const db::ColumnDef* FindColumn(const QString& columnName) const;
};

// Every table of the current level, in table-number order.
const std::vector<TableSchema>& CurrentTables();

// A table by its name (without regard to case) or by its number; nullptr
// when the current schema has no such table.
const TableSchema* FindTable(const QString& nameAnyCase);
const TableSchema* FindTable(int number);

// Creates every table of the current level, empty, in an open database that
// holds none of them yet.
void CreateCurrentSchema(db::Connection& connection);

// Creates the indexes the engine's lookups rely on for speed (the parser
// looks up every typed word; texts, rooms, objects and codes are read by
// number), where their tables exist and they do not. They are ours, not part
// of the adventure's schema; once made they stay, so that a later open
// changes nothing. The vocabulary's are required (a file that needs them and
// cannot be written fails here); the others are left out on such a file.
void EnsureLookupIndexes(db::Connection& connection);

} // namespace vostry::schema
