// SPDX-License-Identifier: MIT
#pragma once

// What every benchmark program sets up before it measures.

#include "upgrade/definitions/installed_definitions.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace vostry::bench {

// The definitions file as the engine finds it when no setting names one:
// installed beside the program (the build puts a copy beside the
// benchmarks, as it does beside the engine). Without it no adventure that
// needs an upgrade or a correction opens: the program says so and ends.
inline QString InstalledDefinitions() {
    const QString path =
        definitions::InstalledDefinitionsPath(QCoreApplication::applicationDirPath());
    if (path.isEmpty()) {
        std::fprintf(stderr,
                     "The definitions file Vostry.ini is not beside the program in %s: build "
                     "the benchmarks with CMake, which puts it there.\n",
                     qPrintable(QCoreApplication::applicationDirPath()));
        std::exit(1);
    }
    return path;
}

} // namespace vostry::bench
