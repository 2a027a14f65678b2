// SPDX-License-Identifier: MIT
#pragma once

#include "upgrade/definitions/definitions_reader.h"
#include "upgrade/framework/upgrade_session.h"

#include <QString>
#include <utility>
#include <vector>

namespace vostry::upgrade {

// The column sections of the definitions file, one per table: "::ZUN", the
// table's word in capitals and "DB".
struct ColumnSectionTable {
    const char* word; // "tables", "object", "sysmess", ...
    int table;        // its table number
    // The columns that levels after the one that makes the table from the
    // section add themselves: the section may leave them out. Every other
    // column of the table that the engine knows, the section must list.
    std::vector<const char*> addedLater;
};
const std::vector<ColumnSectionTable>& ColumnSectionTables();

// The table number of a column section's word (without regard to case); 0
// for a word that names no table.
int TableOfColumnSection(const QString& word);

// Reads on to the end of the file, taking every section whose marker begins
// with "::" and ends with "DB" whole, with its table number (0 for one that
// names no table); a file that lacks the section of one of the tables is
// refused, naming the section.
std::vector<std::pair<int, definitions::Section>>
ReadColumnSections(definitions::DefinitionsReader& reader);

// The definitions file is checked whole, once a run, before the run's first
// change, and only by a run that will change anything: an adventure that
// needs nothing opens whatever the file holds. The check compares every
// column section with the engine's own knowledge of the layout (no column
// the engine does not know, but for one the adventure holds, which its
// author may mean; every column the engine needs; each declared so that it
// holds what the stages write in it) and parses every other value that a
// level or correction takes from the file (the header, codes, commands,
// characters, the table tree, flags, condacts, the adventure record),
// fitting each to its column. A fault refuses the adventure, which is left
// as it was, by file, section, line and name. It only reads the adventure;
// the session then keeps the bytes it checked, and every later reading of
// the run reads them.

// Before the first stage: the check, when a level is missing, or when the
// file will be re-keyed and then corrected.
void CheckDefinitionsBeforeTheStages(UpgradeSession& s);
// Before the corrections: the check, where it has not run, when the step
// that mends the layout or a correction is pending. False when neither is
// (the corrections have nothing to do).
bool CheckDefinitionsBeforeTheCorrections(UpgradeSession& s);

} // namespace vostry::upgrade
