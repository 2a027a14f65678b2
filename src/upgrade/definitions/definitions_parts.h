// SPDX-License-Identifier: MIT
#pragma once

// The three steps of reading the definitions model, in the order a reading
// takes them, so that each fault is named by the line that holds it before
// a section is found wanting as a whole.

#include "upgrade/definitions/definitions_model.h"

#include <functional>
#include <memory>

namespace vostry::definitions {

// Every line, read once in the file's order: each value parsed into its
// kind and checked against what the engine knows. Raises at the first
// faulty line.
std::shared_ptr<DefinitionsModel> ParseDefinitions(const QString& path,
                                                   const std::function<void()>& yield);

// Every value fitted to the columns it meets: the engine's layout, and,
// with an adventure, the column as the adventure holds it and as a level
// that remakes the table declares it. A column section's column that the
// engine does not know passes only where the adventure holds it.
void FitDefinitions(const DefinitionsModel& model, UpgradeSession* s);

// The file as a whole: every section the stages read, every column of the
// engine's layout in its column section, and the entries the stages look
// for.
void CheckDefinitionsComplete(const DefinitionsModel& model);

// The codes the adventure's row names (its font and its size), where the
// adventure has no codes of its own yet and the level that makes its codes
// takes them from the file.
void CheckNamedCodes(const DefinitionsModel& model, UpgradeSession& s);

// Whether a column declared so stores the value as a recordset converts it.
bool Stores(const db::ColumnDef& c, const Variant& value);
// What a column takes, in words.
QString Takes(const db::ColumnDef& c);
// Whether a column declared so holds every value the engine keeps in one
// declared as `needed`: the same type, a wider number, or longer text.
bool Holds(const db::ColumnDef& declared, const db::ColumnDef& needed);

} // namespace vostry::definitions
