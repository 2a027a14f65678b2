// SPDX-License-Identifier: MIT
#include "platform/database/working_copy.h"

#include "platform/database/connection_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vostry::db {

using namespace detail;

namespace {

constexpr int kBusyMilliseconds = 2000;
const QString kLockSuffix = QStringLiteral(".lock");

QString quoted(const QString& path) {
    return QLatin1Char('\'') + QFileInfo(path).fileName() + QLatin1Char('\'');
}

// A folder of this user's alone, made where it is missing (if `make`);
// empty when the path cannot be one (another user's, a link, not writable).
QString ownFolder(const QString& path, bool make = true) {
    if (path.isEmpty() || (make ? !QDir().mkpath(path) : !QFileInfo(path).isDir()))
        return QString();
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return QString();
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) return QString();
    if (::access(native.constData(), W_OK | X_OK) != 0) return QString();
    return path;
}

// The files of one copy: the copy, its journal and log, and its lock last.
QStringList filesOf(const QString& copy) {
    return {copy, copy + QStringLiteral("-journal"), copy + QStringLiteral("-wal"),
            copy + QStringLiteral("-shm")};
}

// The header's change counter, which every transaction that changes a
// file in rollback-journal mode advances, read through SQLite's own handle
// of the file: opening the file a second time and closing it would let go
// of the locks SQLite holds on it for this process. Nothing in
// write-ahead-log mode, where the counter does not move (*inLog says so),
// or where the header cannot be read.
std::optional<uint32_t> changeCounter(sqlite3* db, bool* inLog = nullptr) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return std::nullopt;
    unsigned char header[28] = {};
    if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return std::nullopt;
    if (header[18] != 1 || header[19] != 1) {
        if (inLog) *inLog = header[18] == 2 || header[19] == 2;
        return std::nullopt;
    }
    return uint32_t(header[24]) << 24 | uint32_t(header[25]) << 16 | uint32_t(header[26]) << 8 |
           uint32_t(header[27]);
}

// SQLite's count of the changes other connections made to the file, as
// this connection last saw it.
std::optional<int64_t> dataVersion(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    std::optional<int64_t> version;
    if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return version;
}

// Copies every page of `from` into `to` in one transaction of `to`, from
// one read of `from`. SQLITE_OK, or the failing code with *why saying why.
int copyPages(sqlite3* to, sqlite3* from, QString* why) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        *why = QString::fromUtf8(sqlite3_errmsg(to));
        return sqlite3_errcode(to);
    }
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped == SQLITE_DONE && finished == SQLITE_OK) return SQLITE_OK;
    const int rc = stepped != SQLITE_DONE ? stepped : finished;
    *why = QString::fromUtf8(sqlite3_errstr(rc));
    return rc;
}

[[noreturn]] void refuse(const QString& message, int rc = SQLITE_OK) {
    Raise(err::ProviderFailure, message, SqliteKind(rc));
}

} // namespace

QString WorkingCopy::DefaultFolder(bool make) {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty()) {
        const QString folder = ownFolder(cache + QStringLiteral("/working-copies"), make);
        if (!folder.isEmpty()) return folder;
    }
    return ownFolder(QDir::tempPath() + QStringLiteral("/vostry-working-copies-%1").arg(::getuid()),
                     make);
}

void WorkingCopy::RemoveLeftovers(const QString& folder) {
    if (folder.isEmpty()) return;
    const QDir dir(folder);
    const QString suffix = QLatin1String(kSuffix);
    const QStringList names =
        dir.entryList({QLatin1Char('*') + suffix + QLatin1Char('*')}, QDir::Files | QDir::System);
    for (const QString& name : names) {
        if (!name.endsWith(suffix + kLockSuffix)) {
            // A copy (or its journal) whose lock is gone: its maker ended.
            QString copy = name;
            copy.truncate(copy.indexOf(suffix) + suffix.size());
            if (!dir.exists(copy + kLockSuffix)) QFile::remove(dir.filePath(name));
            continue;
        }
        const QString lock = dir.filePath(name);
        const int fd = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // The kernel lets go of a lock when its holder ends, however it ends:
        // a lock that can be taken belongs to no running engine.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            const QString copy = lock.left(lock.size() - kLockSuffix.size());
            for (const QString& file : filesOf(copy))
                QFile::remove(file);
            QFile::remove(lock);
        }
        ::close(fd);
    }
}

WorkingCopy::WorkingCopy(const QString& original, const QString& folder) : original_(original) {
    const QString where = folder.isEmpty() ? DefaultFolder() : ownFolder(folder);
    if (where.isEmpty())
        refuse(QStringLiteral("%1 was not changed: the engine has no folder of its own to bring "
                              "it up to date in (it needs to write in '%2' or in '%3'). Make one "
                              "of them writable and open the adventure again.")
                   .arg(quoted(original),
                        QDir::toNativeSeparators(
                            QStandardPaths::writableLocation(QStandardPaths::CacheLocation)),
                        QDir::toNativeSeparators(QDir::tempPath())));
    RemoveLeftovers(where);
    // The lock first, then the copy: a copy without its lock is a
    // leftover, and a lock taken is a copy at work.
    for (int tries = 0; tries < 8 && lockFd_ < 0; ++tries) {
        const QString name =
            QString::number(QRandomGenerator::global()->generate64(), 16) + QLatin1String(kSuffix);
        const QString path = QDir(where).filePath(name);
        const QByteArray lock = QFile::encodeName(path + kLockSuffix);
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        struct stat held {
        }, named{};
        // Another engine's clean-up may have taken the lock for a moment and
        // removed the file before this one held it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 ||
            ::stat(lock.constData(), &named) != 0 || held.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        lockFd_ = fd;
        path_ = path;
    }
    if (lockFd_ < 0)
        refuse(QStringLiteral("%1 was not changed: no copy of it could be made in '%2' to bring "
                              "it up to date. Make that folder writable and open the adventure "
                              "again.")
                   .arg(quoted(original), QDir::toNativeSeparators(where)));

    const auto failed = [&](int rc, const QString& why) {
        removeFiles();
        QString cause = SqliteFailure(rc, why, original);
        while (cause.endsWith(QLatin1Char('.')))
            cause.chop(1);
        refuse(QStringLiteral("%1 was not changed: it could not be copied into '%2' to be brought "
                              "up to date (%3). Make room there, or mend what the cause names, "
                              "and open the adventure again.")
                   .arg(quoted(original), QDir::toNativeSeparators(where), cause),
               rc);
    };
    // A constructor that throws has no destructor run: the connection to
    // the original goes with the refusal.
    try {
        QString why;
        int rc = OpenGuarded(original, SQLITE_OPEN_READWRITE, &origin_, &why);
        if (rc != SQLITE_OK) failed(rc, why);
        sqlite3_busy_timeout(origin_, kBusyMilliseconds);
        sqlite3* copy = nullptr;
        rc = OpenGuarded(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &copy, &why);
        if (rc != SQLITE_OK) failed(rc, why);
        {
            // One read of the original: the pages copied and the counts kept of
            // it are of one moment.
            const ReadingTransaction reading(origin_);
            std::optional<int64_t> version;
            rc = sqlite3_exec(origin_, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr,
                              nullptr);
            if (rc == SQLITE_OK) version = dataVersion(origin_);
            if (rc != SQLITE_OK || !version) {
                why = QString::fromUtf8(sqlite3_errmsg(origin_));
                if (rc == SQLITE_OK) rc = sqlite3_errcode(origin_);
                sqlite3_close(copy);
                failed(rc == SQLITE_OK ? SQLITE_ERROR : rc, why);
            }
            dataVersion_ = *version;
            // Only the header's counter, read under the write lock, tells
            // whether another program changed the original since this moment.
            // A file whose counter does not move (one that keeps a write-ahead
            // log) or cannot be read could not be checked then: it is not
            // brought up to date at all.
            bool inLog = false;
            const std::optional<uint32_t> counter = changeCounter(origin_, &inLog);
            if (!counter && inLog) {
                sqlite3_close(copy);
                removeFiles();
                refuse(
                    QStringLiteral("%1 was not changed: it keeps its changes in a write-ahead log, "
                                   "and the engine brings a file up to date only where it can "
                                   "make sure that no other program changes it meanwhile. Switch "
                                   "the file back to a rollback journal (with sqlite3: PRAGMA "
                                   "journal_mode = DELETE) and open the adventure again.")
                        .arg(quoted(original)));
            }
            if (!counter) {
                sqlite3_close(copy);
                failed(SQLITE_IOERR, QStringLiteral("its header could not be read"));
            }
            changeCounter_ = *counter;
            // The copy is thrown away whole whatever happens to it: it need not
            // reach the disk before the next step.
            sqlite3_exec(copy, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
            rc = copyPages(copy, origin_, &why);
        }
        sqlite3_close(copy);
        if (rc != SQLITE_OK) failed(rc, why);
    } catch (...) {
        if (origin_) sqlite3_close(origin_);
        origin_ = nullptr;
        throw;
    }
}

WorkingCopy::~WorkingCopy() {
    if (origin_) sqlite3_close(origin_);
    removeFiles();
}

void WorkingCopy::removeFiles() const {
    if (path_.isEmpty()) return;
    for (const QString& file : filesOf(path_))
        QFile::remove(file);
    if (lockFd_ >= 0) {
        QFile::remove(path_ + kLockSuffix);
        ::close(lockFd_);
    }
}

void WorkingCopy::WriteBack() {
    const QString name = quoted(original_);
    const auto changedMeanwhile = [&] {
        Raise(err::ProviderFailure,
              QStringLiteral("%1 was not brought up to date, and is left as another program left "
                             "it: that program changed it meanwhile. Open the adventure again.")
                  .arg(name),
              ErrorKind::ChangedByAnotherProgram);
    };
    const auto failed = [&](int rc, const QString& why) {
        if ((rc & 0xFF) == SQLITE_BUSY)
            refuse(QStringLiteral("%1 is in use by another program, so it was not brought up to "
                                  "date and is left as it was. Open the adventure again once that "
                                  "program has let go of it (close it, or let it finish what it "
                                  "is doing).")
                       .arg(name),
                   rc);
        refuse(QStringLiteral("%1 was not brought up to date, and is left as it was: %2")
                   .arg(name, SqliteFailure(rc, why, original_)),
               rc);
    };
    // Changes that other programs made since the copy was taken.
    const std::optional<int64_t> version = dataVersion(origin_);
    if (!version) failed(sqlite3_errcode(origin_), QString::fromUtf8(sqlite3_errmsg(origin_)));
    if (*version != dataVersion_) changedMeanwhile();

    sqlite3* copy = nullptr;
    QString why;
    int rc = OpenGuarded(path_, SQLITE_OPEN_READONLY, &copy, &why);
    if (rc != SQLITE_OK) failed(rc, why);
    sqlite3_backup* backup = sqlite3_backup_init(origin_, "main", copy, "main");
    if (!backup) {
        rc = sqlite3_errcode(origin_);
        why = QString::fromUtf8(sqlite3_errmsg(origin_));
        sqlite3_close(copy);
        failed(rc, why);
    }
    // The first step takes the original's write lock and copies nothing:
    // with the lock held, no other program can change the file, and its
    // header says whether one did since the copy was taken.
    rc = sqlite3_backup_step(backup, 0);
    bool changed = false;
    if (rc == SQLITE_OK) {
        // A counter that cannot be read says nothing: taken as a change.
        const std::optional<uint32_t> counter = changeCounter(origin_);
        changed = !counter || *counter != changeCounter_;
        if (!changed) rc = sqlite3_backup_step(backup, -1);
    }
    // Where the last step did not end it, finishing rolls the original back.
    const int finished = sqlite3_backup_finish(backup);
    sqlite3_close(copy);
    if (changed) changedMeanwhile();
    if (rc == SQLITE_DONE) rc = finished;
    if (rc != SQLITE_OK) failed(rc, QString::fromUtf8(sqlite3_errstr(rc)));
}

} // namespace vostry::db
