#include "upgrade/framework/checked_stamp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <sys/stat.h>

namespace vostry::upgrade {
namespace {

// The canonical path, size and modification time (to the nanosecond) of a
// file; nothing when it cannot be read.
std::optional<QStringList> fileIdentity(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) return std::nullopt;
    struct stat st {};
    if (::stat(QFile::encodeName(canonical).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return QStringList{canonical, QString::number(st.st_size),
                       QString::number(st.st_mtim.tv_sec) + QLatin1Char('.') +
                           QString::number(st.st_mtim.tv_nsec)};
}

// The field that keys a stamp line: the adventure file's canonical path.
QString keyOf(const QString& line) {
    return line.section(QLatin1Char('\t'), 0, 0);
}

QStringList readLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (!l.isEmpty()) lines << QString::fromUtf8(l);
    return lines;
}

} // namespace

std::optional<QString> CheckedIdentity(const QString& DBPath, const QString& iniPath) {
    auto adventure = fileIdentity(DBPath);
    if (!adventure) return std::nullopt;
    const QString& canonical = adventure->front();
    // A log or journal beside the file holds changes the file does not show
    // yet.
    if (QFileInfo::exists(canonical + QStringLiteral("-wal")) ||
        QFileInfo::exists(canonical + QStringLiteral("-journal")))
        return std::nullopt;
    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray header = file.read(28);
    if (header.size() < 28 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return std::nullopt;
    // Rollback-journal mode only: the write-ahead log does not advance the
    // change counter.
    if (header[18] != 1 || header[19] != 1) return std::nullopt;
    const auto byte = [&](int i) { return static_cast<quint32>(static_cast<uchar>(header[i])); };
    const quint32 changes = byte(24) << 24 | byte(25) << 16 | byte(26) << 8 | byte(27);
    auto definitions = fileIdentity(iniPath);
    if (!definitions || !QCoreApplication::instance()) return std::nullopt;
    auto engine = fileIdentity(QCoreApplication::applicationFilePath());
    if (!engine) return std::nullopt;
    // The password follows the name the file is opened by.
    QStringList fields = *adventure;
    fields << QFileInfo(DBPath).absoluteFilePath() << QString::number(changes) << *definitions
           << *engine;
    for (QString& f : fields)
        f = QString::fromLatin1(QUrl::toPercentEncoding(f));
    return fields.join(QLatin1Char('\t'));
}

QString CheckedStamps::DefaultStorePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty()) return QString();
    return folder + QStringLiteral("/checked-adventures");
}

CheckedStamps::CheckedStamps(QString storePath) : path_(std::move(storePath)) {}

bool CheckedStamps::Holds(const QString& identity) const {
    if (path_.isEmpty()) return false;
    const QString key = keyOf(identity);
    for (const QString& line : readLines(path_))
        if (keyOf(line) == key) return line == identity;
    return false;
}

void CheckedStamps::Store(const QString& identity) const {
    if (path_.isEmpty() || !QDir().mkpath(QFileInfo(path_).absolutePath())) return;
    // Two engines storing at once: the later waits briefly, else gives up
    // (a lost stamp only means a full check next time).
    QLockFile lock(path_ + QStringLiteral(".lock"));
    if (!lock.tryLock(200)) return;
    const QString key = keyOf(identity);
    QStringList lines = readLines(path_);
    lines.removeIf([&](const QString& l) { return keyOf(l) == key; });
    lines << identity;
    // The oldest stamps go first.
    if (lines.size() > kMaxEntries) lines.remove(0, lines.size() - kMaxEntries);
    QSaveFile out(path_);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    out.commit();
}

} // namespace vostry::upgrade
