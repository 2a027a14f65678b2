// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace vostry::installation {

// Where the files that come with the engine lie, seen from the folder of the
// running program. In a build folder they lie beside the program; an
// installation (cmake --install) puts the program in bin/, the converter of
// Jet files in libexec/vostry/ and the definitions file, the help pages and
// the demo adventure in share/vostry/ of the same prefix (the demo in
// share/vostry/examples/, as the build puts it in examples/).

// share/vostry of the installation whose program lies in programFolder.
QString DataFolder(const QString& programFolder);
// libexec/vostry of that installation: programs the engine runs itself.
QString HelperFolder(const QString& programFolder);

// The demo adventure that comes with the engine, as an absolute path:
// examples/mill.zvd beside the program (a build folder), else in the data
// folder of the installation. Empty when neither holds it.
QString DemoAdventurePath(const QString& programFolder);

} // namespace vostry::installation
