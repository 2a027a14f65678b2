#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace vostry::test {

QString SharedFixturesDir() {
    return QStringLiteral(VOSTRY_SHARED_FIXTURES);
}

QString MissingSharedFixtures() {
    for (const QString& folder :
         {SharedFixturesDir(), SharedFixturesDir() + QStringLiteral("/jet")}) {
        const QString path = QDir::cleanPath(QDir(folder).absolutePath());
        if (!QFileInfo(path).isDir())
            return QStringLiteral("The shared sample files are missing: there is no folder %1 "
                                  "(the project's shared folder must lie beside the repository "
                                  "as ../shared).")
                .arg(path);
    }
    return QString();
}

QString JetSample(const QString& name) {
    return SharedFixturesDir() + QStringLiteral("/jet/") + name;
}

QByteArray ReadAllBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAllBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

TempFolder::TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/vostry-test-XXXXXX")) {}

} // namespace vostry::test
