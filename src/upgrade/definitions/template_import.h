// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace vostry {

class DatabaseLayer;
class Runtime;

namespace definitions {

// Adds one row to `Templates` for a template file (a path, or a bare name in
// the current folder): `TempName` is the file's base name, `Commands` its
// text lines (those not beginning with "!" once trimmed) made one line with
// single blanks. A file without text lines gives the empty text. Errors of
// the file or the database go to the caller, and then nothing is added.
void ImportTemplateFile(DatabaseLayer& db, Runtime& runtime, const QString& Path);

} // namespace definitions
} // namespace vostry
