// SPDX-License-Identifier: MIT
#include "platform/installation.h"

#include <QDir>
#include <QFileInfo>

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

QString DemoAdventurePath(const QString& programFolder) {
    const QString demo = QStringLiteral("examples/mill.zvd");
    for (const QString& folder : {programFolder, DataFolder(programFolder)}) {
        const QFileInfo candidate(QDir(folder).filePath(demo));
        if (candidate.isFile()) return QDir::cleanPath(candidate.absoluteFilePath());
    }
    return QString();
}

} // namespace vostry::installation
