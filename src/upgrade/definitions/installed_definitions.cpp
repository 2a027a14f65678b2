// SPDX-License-Identifier: MIT
#include "upgrade/definitions/installed_definitions.h"

#include "platform/installation.h"
#include "platform/regular_file.h"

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
        // A folder, FIFO or device of that name is what the program was
        // given: reading it refuses it with its path and what it is, where
        // passing it by would report no file at all.
        if (!NotAFileKind(candidate).isEmpty()) return info.absoluteFilePath();
    }
    return QString();
}

} // namespace vostry::definitions
