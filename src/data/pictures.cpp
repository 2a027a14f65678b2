// SPDX-License-Identifier: MIT
#include "data/pictures.h"

#include "platform/regular_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace vostry {

// Loads pictures from a database column or a file, and finds files whose stored names differ in
// letter case or use backslashes. ShowPicture decodes into a local image and hands it over only
// after success, so a failure leaves the caller's picture alone. FindPictureFile tries the name as
// written, then walks the path part by part, matching each against the folder reached so far.
bool ShowPicture(db::Recordset& rs, const QString& fieldName, QImage& image, bool inDB,
                 const QString& fileName) {
    if (fileName.trimmed().isEmpty()) return false;
    QImage loaded;
    if (inDB) {
        // Straight from memory: no temporary file to write or leave behind.
        const Variant value = rs.Fields(fieldName).Value();
        if (value.VarType() != Variant::Type::Bytes) return false;
        if (!loaded.loadFromData(value.Bytes())) return false;
    } else {
        if (!LoadImageFile(loaded, FindPictureFile(fileName))) return false;
    }
    image = std::move(loaded);
    return true;
}

namespace {
// The entry of dir named like name, its letter case aside; "" when none.
QString entryLike(const QDir& dir, const QString& name) {
    // An exact match wins where a folder holds two names that differ only in case.
    if (QFileInfo::exists(dir.filePath(name))) return name;
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return e;
    return QString();
}
} // namespace

QString FindPictureFile(const QString& fileName) {
    QString name = fileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.trimmed().isEmpty()) return QString();
    const QFileInfo exact(name);
    if (exact.isFile()) return exact.absoluteFilePath();

    // Splitting drops the leading slash, so an absolute name has to start from the root here.
    QDir dir = exact.isAbsolute() ? QDir::root() : QDir::current();
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part == QLatin1String(".")) continue;
        // Handled before the lookup, because entryLike leaves dot entries out of its list.
        if (part == QLatin1String("..")) {
            if (!dir.cdUp()) return QString();
            continue;
        }
        const QString found = entryLike(dir, part);
        if (found.isEmpty()) return QString();
        if (i == parts.size() - 1) {
            const QFileInfo file(dir.filePath(found));
            return file.isFile() ? file.absoluteFilePath() : QString();
        }
        if (!dir.cd(found)) return QString();
    }
    // Reached when no file name ends the path, as with "/" or a final "..".
    return QString();
}

} // namespace vostry
