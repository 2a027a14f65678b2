// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace vostry::definitions {

// The file name of the definitions file, as installed with the engine.
inline constexpr char kDefinitionsFileName[] = "Vostry.ini";

// The definitions file installed with the engine, for a program in
// `programFolder`: beside the program (the build folder), else in the data
// folder of an installation (../share/vostry). "" when neither holds one.
// A folder, FIFO or device that stands there under the file's name is
// named too, so that the reading refuses it by its path and what it is.
QString InstalledDefinitionsPath(const QString& programFolder);

} // namespace vostry::definitions
