// SPDX-License-Identifier: MIT
#pragma once

// What the steps of levels 21 to 44 share: appending columns that are not
// there yet, first values for every row, dictionary rows, and reading the
// definitions file.

#include "platform/database/jet_types.h"
#include "platform/variant.h"
#include "upgrade/framework/dictionary_rows.h"
#include "upgrade/framework/upgrade_session.h"

#include <QString>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vostry::upgrade {

// A column as a level creates it: a name, a type and a size; text columns
// refuse the empty text unless the level says otherwise.
db::ColumnDef NewColumn(const char* name, db::JetType type, int size = 0,
                        bool allowZeroLength = false);

// Appends each column that the table does not have yet and notes it as
// added by the stage. A column that is there already (made by an earlier
// rebuild from today's definitions, by another tool, or kept while the
// author deleted its dictionary row) is left as it is.
void AddColumnsIfAbsent(UpgradeSession& s, const QString& table,
                        std::initializer_list<db::ColumnDef> columns);

// Whether the running stage appended the column.
bool AddedByStage(const UpgradeSession& s, const QString& table, const QString& column);

// A level's first values for every row of a table (in its default order):
// a column the stage added takes its value in every row; one that was there
// already keeps what it holds and takes the value only where it is Null.
void SetFirstValues(UpgradeSession& s, int tableNum,
                    std::initializer_list<std::pair<const char*, Variant>> values);

// A text from the definitions file for a column: the text itself, or Null
// when it is empty and the column cannot hold the empty text (not text, or
// created without the zero-length property), so that an empty field never
// stops a stage.
Variant FileValue(UpgradeSession& s, const QString& table, const QString& column,
                  const QString& text);

// Writes rows of one level with consecutive keys from one key query, as the
// stage for levels 32 to 44 numbers them.
void WriteRowsFromOneKey(DictionaryRowWriter& writer, std::initializer_list<DictionaryRow> rows);

// The 32-bit integer 1, in the byte form that picture-data columns keep.
QByteArray IntegerOneBytes();

} // namespace vostry::upgrade
