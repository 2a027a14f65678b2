// SPDX-License-Identifier: MIT
#include "upgrade/framework/checked_stamp.h"

#include "platform/database/connection.h"
#include "platform/regular_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace vostry::upgrade {
namespace {

// A status change (any write, rename or link of the file) stamps the kernel's
// coarse clock: a second change within the same tick would leave the status-
// change time as it was. A file changed this tick (or, where the file system
// keeps whole seconds only, within the last two seconds) is not identified
// yet, so that every later change shows in its identity.
bool statusSettled(const struct stat& st) {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
    const timespec& c = st.st_ctim;
    if (c.tv_nsec == 0) return c.tv_sec + 2 <= now.tv_sec;
    return c.tv_sec < now.tv_sec || (c.tv_sec == now.tv_sec && c.tv_nsec < now.tv_nsec);
}

QString stamp(const timespec& t) {
    return QString::number(t.tv_sec) + QLatin1Char('.') + QString::number(t.tv_nsec);
}

// The canonical path, size and modification time (to the nanosecond) of a
// file, with the device, inode and status-change time that no copy tool can
// set: a file copied over it, unpacked or synchronised onto it, or edited
// with its time put back differs in one of them. Nothing when it cannot be
// read or has just changed.
std::optional<QStringList> fileIdentity(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) return std::nullopt;
    struct stat st {};
    if (::stat(QFile::encodeName(canonical).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !statusSettled(st))
        return std::nullopt;
    return QStringList{canonical,
                       QString::number(st.st_size),
                       stamp(st.st_mtim),
                       QString::number(st.st_dev),
                       QString::number(st.st_ino),
                       stamp(st.st_ctim)};
}

// The fields of an identity: the adventure file's six, the name it is
// opened by, its change counter, and six each for the definitions file and
// the engine.
constexpr int kFields = 6 + 2 + 6 + 6;

// A line of the record as the engine writes it: its fields percent-encoded
// (printable ASCII only) and as many as an identity has.
bool usableLine(const QByteArray& line) {
    if (line.size() > CheckedStamps::kMaxLineBytes) return false;
    for (const char c : line)
        if (c < 0x20 || c > 0x7e) {
            if (c != '\t') return false;
        }
    return line.count('\t') == kFields - 1;
}

// Reads the record line by line, never more than its bounded size. Nothing
// when the record cannot be used (too large, a line that is not the engine's,
// unreadable); an absent record is empty.
std::optional<QList<QByteArray>> readLines(const QString& path) {
    RegularFile f(path);
    if (!f.exists()) return QList<QByteArray>();
    if (!f.OpenForReading() || f.size() > CheckedStamps::kMaxRecordBytes) return std::nullopt;
    QList<QByteArray> lines;
    while (!f.atEnd()) {
        // One byte past the longest line shows a line that is too long.
        QByteArray line = f.readLine(CheckedStamps::kMaxLineBytes + 2);
        if (line.endsWith('\n')) line.chop(1);
        if (line.isEmpty()) continue;
        if (!usableLine(line) || lines.size() >= CheckedStamps::kMaxEntries) return std::nullopt;
        lines << line;
    }
    return lines;
}

// The kernel's lock on a file beside the record, held while one engine
// rewrites the record; the kernel lets go of it when its holder closes the
// file or ends, however it ends, so no lock outlives its holder.
class RecordLock {
  public:
    explicit RecordLock(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
    ~RecordLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

    // Waits for the lock up to the given time; false when it was not had.
    bool Take(int milliseconds) {
        if (fd_ < 0) return false;
        for (int waited = 0;; waited += kPause) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= milliseconds) return false;
            QThread::msleep(kPause);
        }
    }

  private:
    static constexpr int kPause = 5;
    int fd_;
};

QByteArray keyOf(const QByteArray& line) {
    const qsizetype tab = line.indexOf('\t');
    return tab < 0 ? line : line.left(tab);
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
    RegularFile file(canonical);
    if (!file.OpenForReading()) return std::nullopt;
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
    const QByteArray wanted = identity.toLatin1();
    const QByteArray key = keyOf(wanted);
    // Only the lines up to this file's are read; a record that cannot be
    // used vouches for nothing.
    RegularFile f(path_);
    if (!f.OpenForReading() || f.size() > kMaxRecordBytes) return false;
    for (int n = 0; n < kMaxEntries && !f.atEnd(); ++n) {
        QByteArray line = f.readLine(kMaxLineBytes + 2);
        if (line.endsWith('\n')) line.chop(1);
        if (!usableLine(line)) return false;
        if (keyOf(line) == key) return line == wanted;
    }
    return false;
}

void CheckedStamps::Store(const QString& identity) const {
    if (path_.isEmpty() || !QDir().mkpath(QFileInfo(path_).absolutePath())) return;
    const QByteArray line = identity.toLatin1();
    if (!usableLine(line)) return;
    // Two engines storing at once: the later waits briefly, else gives up
    // (a lost stamp only means a full check next time).
    RecordLock lock(path_ + QStringLiteral(".lock"));
    if (!lock.Take(200)) return;
    const QByteArray key = keyOf(line);
    // A record that cannot be used is replaced by one holding this stamp.
    QList<QByteArray> lines = readLines(path_).value_or(QList<QByteArray>());
    lines.removeIf([&](const QByteArray& l) { return keyOf(l) == key; });
    lines << line;
    // The oldest stamps go first, to keep the record within its bounds.
    qint64 bytes = 0;
    for (const QByteArray& l : lines)
        bytes += l.size() + 1;
    while (lines.size() > kMaxEntries || bytes > kMaxRecordBytes) {
        bytes -= lines.front().size() + 1;
        lines.removeFirst();
    }
    // Written beside the record and renamed over it, so that a reader finds
    // the old record or the new one, never a part of one. Neither the record
    // nor its lock is synced to the disk (bench/README.md has what a sync
    // cost): the record only spares work, and one that a crash left short, empty or
    // garbled vouches for no file it did not vouch for whole, since a stamp
    // must match an identity entirely and a record that cannot be used
    // vouches for nothing. At worst an open checks in full again.
    const QString next = path_ + QStringLiteral(".new");
    QFile out(next);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    const QByteArray record = lines.join('\n') + '\n';
    const bool written = out.write(record) == record.size() && out.flush();
    out.close();
    if (!written ||
        ::rename(QFile::encodeName(next).constData(), QFile::encodeName(path_).constData()) != 0)
        QFile::remove(next);
}

namespace {

QString notChecked(const QString& path) {
    return QStringLiteral("'%1' could not be checked, so it is not opened. Open it again; a file "
                          "refused again cannot be played by this engine.")
        .arg(QFileInfo(path).fileName());
}

} // namespace

// The check on its thread and the open on its own meet here: the verdict
// the check gives, and the open's asking for it, which a check that is to
// end last waits for before it starts. Each is set once; the verdict is
// written before its flag is released, and read only after the flag has
// been acquired, so the two threads never touch it at once.
struct OpenCheck::Pages {
    std::atomic<int> asked{0};
    std::atomic<int> given{0};
    QString verdict;

    void Ask() {
        asked.store(1, std::memory_order_release);
        asked.notify_all();
    }
    void WaitUntilAsked() { asked.wait(0, std::memory_order_acquire); }
    void Give(QString found) {
        verdict = std::move(found);
        given.store(1, std::memory_order_release);
        given.notify_all();
    }
    QString Take() {
        given.wait(0, std::memory_order_acquire);
        return verdict;
    }
};

OpenCheck::OpenCheck(const QString& DBPath, const QString& iniPath, const QString& storePath,
                     CheckOrder order)
    : path_(DBPath),
      identity_(storePath.isEmpty() ? std::nullopt : CheckedIdentity(DBPath, iniPath)),
      stamps_(storePath), order_(order), vouched_(identity_ && stamps_.Holds(*identity_)) {
    if (vouched_) verdict_ = QString();
}

OpenCheck::~OpenCheck() {
    if (!thread_.joinable()) return;
    pages_->Ask();
    thread_.join();
}

QString OpenCheck::Start() {
    if (verdict_ || pages_) return verdict_.value_or(QString());
    if (const QString refused = db::Connection::CheckBeforeReading(path_); !refused.isEmpty()) {
        verdict_ = refused;
        return refused;
    }
    pages_ = std::make_shared<Pages>();
    // A thread of each open's own, started here: it reads the file as the
    // open's thread would (a thread takes its creator's rights to files).
    thread_ =
        std::thread([pages = pages_, path = path_, last = order_ == CheckOrder::CheckEndsLast] {
            if (last) pages->WaitUntilAsked();
            QString verdict;
            try {
                verdict = db::Connection::CheckPages(path);
            } catch (...) {
                verdict = notChecked(path);
            }
            pages->Give(std::move(verdict));
        });
    if (order_ == CheckOrder::CheckEndsFirst) return AwaitVerdict();
    return QString();
}

QString OpenCheck::AwaitVerdict() {
    if (verdict_) return *verdict_;
    // An open that never started the check has no verdict to go on.
    if (!pages_) return notChecked(path_);
    pages_->Ask();
    verdict_ = pages_->Take();
    thread_.join();
    pages_.reset();
    return *verdict_;
}

void OpenCheck::LoadSucceeded() const {
    // A change to the file after its identity was taken (the check read
    // that file or a later one) makes it another identity, which this
    // record then never matches.
    if (identity_ && !vouched_ && verdict_ && verdict_->isEmpty() && !chainFoundWork_)
        stamps_.Store(*identity_);
}

} // namespace vostry::upgrade
