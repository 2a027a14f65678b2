// SPDX-License-Identifier: MIT
#pragma once

// Pieces shared by the corrections of flags, duplicate keys and the
// definitions refresh (3 and 26 to 50), each built in its own file.

#include "platform/database/recordset.h"
#include "upgrade/corrections/corrections.h"

#include <QString>

namespace vostry::upgrade {

// Correction 26: lists rows that share a key; changes nothing.
CorrectionWork DuplicateKeyWork();
// Correction 29: lists process-table entries that use the moved flags 256
// to 275 as flags, until the author dismisses the list.
CorrectionWork FlagReferenceWork();
// Correction 50: refreshes the descriptive rows from the definitions file
// when its date changed, then stores the date and export version, imports
// new template files and fills the mark-up tags an adventure lacks.
CorrectionWork DefinitionsRefreshWork();

// A text of a stored value: Null (and nothing) as the empty text, numbers in
// plain decimal.
QString StoredText(const Variant& v);

} // namespace vostry::upgrade
