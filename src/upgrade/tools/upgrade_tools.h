// SPDX-License-Identifier: MIT
#pragma once

// The tools the upgrade levels and corrections share. Each tool is defined
// in its own file of this folder.

#include "platform/database/jet_types.h"
#include "platform/variant.h"
#include "upgrade/definitions/definitions_reader.h"
#include "upgrade/framework/upgrade_session.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace vostry {
class Runtime;
namespace definitions {
class Section;
}
} // namespace vostry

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

// A column-definition section of the definitions file read as the layout of
// a table: every one of the eight type names maps to its type (compared
// exactly, or without regard to case where `typesAnyCase`), and a line with
// an unknown type name, a missing name or a bad size is refused with an
// error naming the section and the line before anything has changed.
std::vector<db::ColumnDef> ColumnLayout(const definitions::Section& section,
                                        bool typesAnyCase = false);
// A column's name as the engine spells it where it knows the column in the
// table of the column section (names compare without regard to case, and a
// file may write them otherwise); any other name as the file spells it.
QString EngineSpelling(const definitions::Section& section, const QString& name);
// A column's declaration in words: "adVarWChar of 30 characters".
QString DeclarationText(const db::ColumnDef& c);
// Refuses a column declaration of a section that cannot hold unchanged a
// value the adventure holds in the column as `before`, by the line that
// declares it.
[[noreturn]] void RefuseDeclaration(const definitions::Section& source, const db::ColumnDef& column,
                                    const db::ColumnDef& before, const QString& detail);
// Refuses a column-definition section that lacks one of the columns a
// level fills (by the section's marker line), before anything changes.
void RequireColumns(const definitions::Section& section, const std::vector<const char*>& names);
// Opens the session's definitions file for one reading: the bytes that the
// definitions check of the run took, once it has run.
definitions::DefinitionsReader OpenDefinitions(UpgradeSession& s, Runtime& runtime,
                                               QString delimiter = QStringLiteral("|"));
// Reads that section from the session's definitions file.
definitions::Section ReadDefinitionsSection(UpgradeSession& s, const QString& sectionName);
// Opens the session's definitions file, reads its header in the given form
// and then the whole section "::" + name.
definitions::Section ReadSectionOfDefinitions(UpgradeSession& s, definitions::HeaderForm form,
                                              const QString& name);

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
// `source`, when given, is the column section of the definitions file that
// the layout comes from: a value carried over as it was into a column that
// the section declares otherwise than the adventure did, and that the new
// declaration cannot hold unchanged, is refused as that section line's.
void RebuildTable(UpgradeSession& s, const QString& tableName,
                  const std::vector<db::ColumnDef>& layout,
                  const std::function<RowValues(const RowValues& old)>& map = {},
                  const definitions::Section* source = nullptr);

// Writes the dictionary rows of a column-definition section for a table
// that a level adds (nothing for "Tables"): keys continue from the highest,
// fields 0 to 6 come from the line, the allow columns are "N"; only
// dictionary columns that exist are written. The whole section is checked
// first (as ColumnLayout does), so a bad line writes no row.
void AddTableDefinitions(UpgradeSession& s, const definitions::Section& section,
                         const QString& TableName, int16_t TableNum);
// SoFar, or whether the dictionary marks the table's key as not changeable
// (`allowkeychg` "N" on its first row with `export` 1); a table without such
// a row is not blocked.
bool KeyChangeBlocked(DatabaseLayer& db, int16_t TableNum, bool SoFar);

} // namespace vostry::upgrade
