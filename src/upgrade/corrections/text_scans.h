// SPDX-License-Identifier: MIT
#pragma once

// The questions the checks at open ask of every text of a table, answered by
// the database while it reads the rows, so that only the texts that can
// matter are brought into memory.

namespace vostry::db {
class Connection;
}

namespace vostry::upgrade {

// Makes the functions known to the open connection (again after every
// opening); false when the database refuses them, and the callers then
// read every row:
// - vostry_plain_description(text): 1 when no word of the text can be
//   wrong mark-up: no "&", "<" or ">", and no word (up to a blank, a line
//   break or the line marker) longer than the longest allowed. A Null or a
//   number is plain; any text it cannot read that simply is not, and gets
//   the closer look.
// - vostry_may_name_moved_flag(text): 1 when a word of the text (a run of
//   printable characters) holds "&" or a "2" followed by "5" to "7" or a
//   point, as every spelling of a number from 256 to 275 does, or the text
//   is very long; 0 for a Null.
// - vostry_has_old_marker(value): 1 when the text (or the bytes) holds the
//   old line marker, character 127, which has no case: exactly what
//   "like '%' + marker + '%'" finds; 0 for a Null or a number.
// - vostry_holds_location_keyword(value): 1 when the text (or the bytes)
//   holds NOTCR, WORN, CARRIED or HERE, each letter in either case: exactly
//   what "like '%NOTCR%'" and the others find (no other character folds to
//   these letters); 0 for a Null or a number.
bool RegisterTextScans(db::Connection& connection);

} // namespace vostry::upgrade
