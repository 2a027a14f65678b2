// SPDX-License-Identifier: MIT
#include "upgrade/definitions/installed_definitions.h"

#include "platform/installation.h"

#include <QDir>
#include <QFileInfo>

namespace vostry::definitions {

QString InstalledDefinitionsPath(const QString& programFolder) {
    const QDir folder(programFolder);
    const QString name = QString::fromLatin1(kDefinitionsFileName);
    for (const QString& candidate :
         {folder.filePath(name), QDir(installation::DataFolder(programFolder)).filePath(name)}) {
        const QFileInfo info(candidate);
        if (info.isFile()) return info.canonicalFilePath();
    }
    return QString();
}

} // namespace vostry::definitions
