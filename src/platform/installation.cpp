// SPDX-License-Identifier: MIT
#include "platform/installation.h"

#include <QDir>

// The build passes both folders relative to the folder of the programs, so
// that an installation works under any prefix it is installed to.
#ifndef VOSTRY_BIN_TO_DATA
#define VOSTRY_BIN_TO_DATA "../share/vostry"
#endif
#ifndef VOSTRY_BIN_TO_LIBEXEC
#define VOSTRY_BIN_TO_LIBEXEC "../libexec/vostry"
#endif

namespace vostry::installation {

QString DataFolder(const QString& programFolder) {
    return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(VOSTRY_BIN_TO_DATA)));
}

QString HelperFolder(const QString& programFolder) {
    return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(VOSTRY_BIN_TO_LIBEXEC)));
}

} // namespace vostry::installation
