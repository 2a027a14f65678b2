// SPDX-License-Identifier: MIT
#pragma once

// The tools the upgrade levels and corrections share. Each tool is defined
// in its own file of this folder.

#include "platform/database/jet_types.h"
#include "platform/variant.h"
#include "upgrade/definitions/definitions_model.h"
#include "upgrade/framework/upgrade_session.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace vostry::upgrade {

// One line of text from a template of segments separated by "!" and a list
// of values (directives A R S Z N D I C T L F E P Q).
QString FormatLine(const QString& Fmt, const std::vector<Variant>& Args);

// Text word-wrapped into lines of at most Width characters, joined with
// CR LF and ending with one.
QString WrapText(const QString& Text, int16_t Width);

// The numeric form of a condact text: condact names by their numbers, word
// parameters by vocabulary numbers. Ok becomes false (never true) when a
// word cannot be resolved, and Errors then gets one message per such word,
// joined by " and ". Names and words reach SQL bound.
QString CondActTextToNumbers(DatabaseLayer& db, const QString& Text, bool& Ok, QString& Errors);
// The condact text with the location keywords NOTCR, WORN, CARRIED and HERE
// in location parameters replaced by their numbers.
QString CondActLocNamesToNumbers(DatabaseLayer& db, const QString& Text);

// "&", "<" and ">" of one text as entities ("&" first); Null stays Null.
Variant EscapeMarkup(const Variant& text);
// Escapes the stored descriptions of Locations, Messages, Objects,
// Adventure and SystemMessages once, writing only rows that change.
void EscapeMarkupInDB(DatabaseLayer& db);

// A column's declaration in words: "adVarWChar of 30 characters".
QString DeclarationText(const db::ColumnDef& c);

// A column of the engine's layout as a level makes it: under the name the
// level spells it, with the type and size the layout declares (the one
// place a column's size is written); a text column refuses the empty text
// unless the level says otherwise.
db::ColumnDef LayoutColumn(int table, const char* name, bool allowZeroLength = false);
// The size the layout declares for the column, as a level's dictionary row
// records it.
int16_t LayoutSize(int table, const char* name);

// One row of a table being rebuilt, by lower-case column name.
using RowValues = std::map<QString, Variant>;
// Rebuilds a table in the new layout: reads every row (in the order in
// which OpenTable reads the table by default) into memory and passes each
// through `map` (old row -> new row, by the new layout's column names; the
// identity copies the columns both layouts have, values as they are, Null
// included), then drops the table, creates it with `layout`, and writes the
// rows back in that order. A column the table holds that `layout` lacks is
// kept after the layout's columns, with its declaration and its values. A
// bad layout, or a mapped row naming a column the layout lacks, is refused
// before anything is dropped. Runs only inside the stage's transaction
// (refused otherwise), so any later failure leaves the table as it was once
// the stage rolls back. No row travels through a text file.
//
// `source`, when given, is the definitions model whose column section of the
// table the layout comes from: a value carried over as it was into a column
// that the section declares otherwise than the adventure did, and that the
// new declaration cannot hold unchanged, is refused as that section line's
// (the model's reading has refused such a section already).
void RebuildTable(UpgradeSession& s, const QString& tableName,
                  const std::vector<db::ColumnDef>& layout,
                  const std::function<RowValues(const RowValues& old)>& map = {},
                  const definitions::DefinitionsModel* source = nullptr);

// Writes the dictionary rows of a column section of the definitions model
// for a table that a level adds (nothing for "Tables"): keys continue from
// the highest, the column's name, type name and size and the settings of
// fields 3 to 6 come from the line, the allow columns are "N"; only
// dictionary columns that exist are written.
void AddTableDefinitions(UpgradeSession& s, const definitions::DefinitionsModel& model,
                         const definitions::ColumnSection& section, const QString& TableName,
                         int16_t TableNum);
// SoFar, or whether the dictionary marks the table's key as not changeable
// (`allowkeychg` "N" on its first row with `export` 1); a table without such
// a row is not blocked.
bool KeyChangeBlocked(DatabaseLayer& db, int16_t TableNum, bool SoFar);

} // namespace vostry::upgrade
