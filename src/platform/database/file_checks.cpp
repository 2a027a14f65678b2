// SPDX-License-Identifier: MIT
// The checks of a file before it is opened: whether it is one of ours,
// whether a change interrupted by a kill waits in its journal, and whether
// every page of it is sound.
#include "platform/database/connection_internal.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace vostry::db {

using namespace detail;

bool Connection::IsOurFormat(const QString& path) {
    RegularFile f(path);
    if (!f.OpenForReading()) return false;
    QByteArray head = f.read(100);
    if (head.size() < 100 || !head.startsWith(QByteArray("SQLite format 3\0", 16))) return false;
    auto b = reinterpret_cast<const unsigned char*>(head.constData()) + 68;
    int32_t id = static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) |
                                      (uint32_t(b[2]) << 8) | uint32_t(b[3]));
    return id == kApplicationId;
}

namespace {

// Whether a read-only connection can read the file, or meets a hot journal:
// a change interrupted by a kill, which only a writer can undo.
bool needsRollback(const QString& path) {
    sqlite3* db = nullptr;
    bool hot = false;
    if (OpenGuarded(path, SQLITE_OPEN_READONLY, &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        const int rc =
            sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        hot = rc != SQLITE_OK && sqlite3_extended_errcode(db) == SQLITE_READONLY_ROLLBACK;
    }
    sqlite3_close(db);
    return hot;
}

// Undoes a change that a kill left half made (its journal beside the file),
// as any writer's first read does, so that the checks and the open see the
// file as it was before that change. Empty when the file is whole now; a
// message when the folder or the file cannot be written.
QString rollBackInterruptedChange(const QString& path) {
    if (!QFileInfo::exists(path + QStringLiteral("-journal")) || !needsRollback(path)) return {};
    sqlite3* db = nullptr;
    if (OpenGuarded(path, SQLITE_OPEN_READWRITE, &db) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    if (!needsRollback(path)) return {};
    const QFileInfo file(path);
    return QStringLiteral("'%1' holds a change that was interrupted (the program was stopped "
                          "while it changed the file) and waits to be undone, which needs the "
                          "file and its folder '%2' to be writable. Make them writable and "
                          "open the adventure again; the file is then as it was before that "
                          "change.")
        .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()));
}

} // namespace

namespace detail {

bool RefuseNotADatabaseFile(const QString& path, QString* why) {
    QString reason = NotAFileReason(path);
    for (const char* journal : {"-journal", "-wal", "-shm"}) {
        if (!reason.isEmpty()) break;
        const QString beside = path + QLatin1String(journal);
        const QString kind = NotAFileKind(beside);
        if (!kind.isEmpty())
            reason = QStringLiteral("its journal '%1' is %2, not a file: move that out of the "
                                    "adventure's folder")
                         .arg(QFileInfo(beside).fileName(), kind);
    }
    if (reason.isEmpty()) return false;
    if (why) *why = reason;
    return true;
}

} // namespace detail

namespace {

QString quotedName(const QString& path) {
    return QLatin1Char('\'') + QFileInfo(path).fileName() + QLatin1Char('\'');
}

// Why a file whose pages could not all be read is not opened: without a
// verdict on every page there is none, and nothing records it as checked.
QString notChecked(const QString& path, int code, const QString& why) {
    const QString name = quotedName(path);
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return name + QStringLiteral(" is in use by another program, so it could not be checked "
                                     "and is not opened (%1). Open it again once that program "
                                     "has let go of it.")
                          .arg(why);
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return name + QStringLiteral(" could not be read to be checked, so it is not opened "
                                     "(%1). Make sure the file and its disk can be read (or copy "
                                     "the file to another disk) and open it again.")
                          .arg(why);
    default:
        return name + QStringLiteral(" could not be checked, so it is not opened (%1). Open it "
                                     "again; a file refused again cannot be played by this "
                                     "engine.")
                          .arg(why);
    }
}

// Reads every page on the handle: "" only when every page was read and
// found sound and the file holds an adventure; otherwise why the file cannot
// be opened.
QString checkPages(sqlite3* db, const QString& path) {
    const QString name = quotedName(path);
    // Nothing of the file runs before its schema is admitted: the check
    // below would compute every expression the file's indexes hold.
    const SchemaVerdict schema = JudgeSchema(db);
    if (!schema.oversized.isEmpty())
        return name + QStringLiteral(" cannot be opened: %1. Open the adventure as its author "
                                     "made it instead.")
                          .arg(Refusal(schema));
    if (!schema.foreign.isEmpty())
        return name + QStringLiteral(" cannot be opened: it holds %1, which adventure files never "
                                     "hold (what a file from elsewhere adds to this engine's "
                                     "format could change or read the adventure behind the "
                                     "engine's back, or keep the engine busy for minutes). Open "
                                     "the adventure as its author made it instead.")
                          .arg(schema.foreign);
    // A schema that could not be judged is not checked further.
    if (schema.failure != SQLITE_OK) {
        const int primary = schema.failure & 0xFF;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
            return name + QStringLiteral(" is damaged and cannot be opened (the database check "
                                         "reports: %1). Open a copy of the adventure that is "
                                         "whole, as its author made it.")
                              .arg(schema.why);
        return notChecked(path, schema.failure, schema.why);
    }
    // Every page is read and every b-tree walked, and every index is
    // matched against its table: damage that the lighter structure check
    // misses (an index that no longer agrees with its rows) still ends a
    // game at the first lookup that meets it. One fault is enough. Only a
    // check that ran to its end and said "ok" finds the file sound.
    QString fault;
    int rows = 0;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &st, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(st);
        if (rc != SQLITE_ROW) break;
        ++rows;
        const QString line = fromUtf8(sqlite3_column_text(st, 0));
        if (line != QLatin1String("ok")) fault = line;
    }
    const QString why = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    const int primary = rc & 0xFF;
    if (fault.isEmpty() && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)) fault = why;
    // A page the check could not get for another reason than damage (a
    // read that failed, a lock) is reported in its lines with SQLite's code:
    // that page was not checked.
    static const QRegularExpression unread(QStringLiteral("unable to get the page\\. error "
                                                          "code=(\\d+)"));
    if (const QRegularExpressionMatch m = unread.match(fault); m.hasMatch()) {
        const int code = m.captured(1).toInt();
        if ((code & 0xFF) != SQLITE_CORRUPT && (code & 0xFF) != SQLITE_NOTADB)
            return notChecked(path, code, QString::fromUtf8(sqlite3_errstr(code)));
    }
    if (!fault.isEmpty())
        return name + QStringLiteral(" is damaged and cannot be opened (the database check "
                                     "reports: %1). Open a copy of the adventure that is whole, "
                                     "as its author made it.")
                          .arg(fault);
    if (rc != SQLITE_DONE || rows != 1) return notChecked(path, rc, why);
    // A database without an adventure in it (any Jet 4 file converts) is
    // refused here rather than ending the program at the first query.
    st = nullptr;
    rc = sqlite3_prepare_v2(db,
                            "SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                            "lower(name) = 'adventure'",
                            -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    const QString failed = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    if (rc == SQLITE_ROW) return QString();
    if (rc != SQLITE_DONE) return notChecked(path, rc, failed);
    return name +
           QStringLiteral(" is a database but holds no adventure (it has no Adventure table), so "
                          "it cannot be opened. ") +
           QLatin1String(kChooseAnAdventure);
}

} // namespace

QString Connection::CheckBeforeReading(const QString& path) {
    // Until an interrupted change is undone the header and pages are those
    // of a half-made change.
    const QString interrupted = rollBackInterruptedChange(path);
    if (!interrupted.isEmpty()) return interrupted;
    QByteArray head;
    qint64 size = 0;
    {
        RegularFile f(path);
        if (!f.OpenForReading()) {
            if (!f.NotAFile().isEmpty())
                return quotedName(path) +
                       QStringLiteral(" cannot be opened: %1. ").arg(f.errorString()) +
                       QLatin1String(kChooseAnAdventure);
            return notChecked(path, SQLITE_CANTOPEN, f.errorString());
        }
        head = f.read(100);
        size = f.size();
    }
    // A shorter file has no header to compare its size with; its pages say
    // what it is.
    if (head.size() < 100) return QString();
    auto bigEndian = [&](int at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | static_cast<unsigned char>(head[at + i]);
        return v;
    };
    // The header's page count is kept up to date by every writer that also
    // stamps the change counter into the "valid for" field.
    const uint32_t pageSize = bigEndian(16, 2) == 1 ? 65536 : bigEndian(16, 2);
    const uint32_t pages = bigEndian(28, 4);
    if (pages > 0 && bigEndian(92, 4) == bigEndian(24, 4)) {
        const qint64 expected = static_cast<qint64>(pageSize) * pages;
        if (size < expected)
            return quotedName(path) +
                   QStringLiteral(" is incomplete and cannot be opened: it holds %1 of its "
                                  "%2 bytes, as a download or copy that was cut short does. "
                                  "Copy or download the adventure again, whole, and open that "
                                  "copy.")
                       .arg(QString::number(size), QString::number(expected));
    }
    return QString();
}

QString Connection::CheckFile(const QString& path) {
    const QString refused = CheckBeforeReading(path);
    return refused.isEmpty() ? CheckPages(path) : refused;
}

QString Connection::CheckPages(const QString& path) {
    sqlite3* db = nullptr;
    QString why;
    if (const int rc = OpenGuarded(path, SQLITE_OPEN_READONLY, &db, &why); rc != SQLITE_OK)
        return notChecked(path, rc, why);
    sqlite3_busy_timeout(db, 2000);
    const QString verdict = checkPages(db, path);
    sqlite3_close(db);
    return verdict;
}

} // namespace vostry::db
