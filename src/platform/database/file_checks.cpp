// The checks of a file before it is opened: whether it is one of ours,
// whether a change interrupted by a kill waits in its journal, and whether
// every page of it is sound.
#include "platform/database/connection_internal.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
            reason = QStringLiteral("its journal '%1' is %2, not a file")
                         .arg(QFileInfo(beside).fileName(), kind);
    }
    if (reason.isEmpty()) return false;
    if (why) *why = reason;
    return true;
}

} // namespace detail

bool Connection::FileHasTable(const QString& path, const QString& table) {
    if (!rollBackInterruptedChange(path).isEmpty() || !IsOurFormat(path)) return false;
    sqlite3* db = nullptr;
    if (OpenGuarded(path, SQLITE_OPEN_READONLY, &db) != SQLITE_OK) return false;
    bool found = false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st,
                           nullptr) == SQLITE_OK) {
        while (!found && sqlite3_step(st) == SQLITE_ROW)
            found = fromUtf8(sqlite3_column_text(st, 0)).compare(table, Qt::CaseInsensitive) == 0;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return found;
}

namespace {
QString quotedName(const QString& path) {
    return QLatin1Char('\'') + QFileInfo(path).fileName() + QLatin1Char('\'');
}
} // namespace

QString Connection::CheckFile(const QString& path) {
    const std::optional<QString> layout = CheckFileLayout(path);
    return layout ? *layout : CheckFilePages(path);
}

std::optional<QString> Connection::CheckFileLayout(const QString& path) {
    const QString name = quotedName(path);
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
                return name + QStringLiteral(" cannot be opened: %1.").arg(f.errorString());
            return QString(); // the open says why
        }
        head = f.read(100);
        size = f.size();
    }
    if (head.size() < 100) return QString(); // not ours: the open says so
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
            return name + QStringLiteral(" is incomplete and cannot be opened: it holds %1 of its "
                                         "%2 bytes, as a download or copy that was cut short "
                                         "does.")
                              .arg(QString::number(size), QString::number(expected));
    }
    return std::nullopt;
}

QString Connection::CheckFilePages(const QString& path) {
    const QString name = quotedName(path);
    sqlite3* db = nullptr;
    // A file that does not open is not judged here; the open says why.
    if (OpenGuarded(path, SQLITE_OPEN_READONLY, &db) != SQLITE_OK) return QString();
    sqlite3_busy_timeout(db, 2000);
    // Nothing of the file runs before its schema is admitted: the check
    // below would compute every expression the file's indexes hold.
    const SchemaVerdict schema = JudgeSchema(db);
    if (!schema.foreign.isEmpty()) {
        sqlite3_close(db);
        return name + QStringLiteral(" cannot be opened: it holds %1, which adventure files never "
                                     "hold (what a file from elsewhere adds to this engine's "
                                     "format could change or read the adventure behind the "
                                     "engine's back, or keep the engine busy for minutes). Open "
                                     "the adventure as its author made it instead.")
                          .arg(schema.foreign);
    }
    QString fault;
    sqlite3_stmt* st = nullptr;
    // Every page is read and every b-tree walked, and every index is
    // matched against its table: damage that the lighter structure check
    // misses (an index that no longer agrees with its rows) still ends a
    // game at the first lookup that meets it. One fault is enough. A schema
    // that could not be judged is not checked further.
    int rc = schema.failure != SQLITE_OK
                 ? schema.failure
                 : sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &st, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(st);
        if (rc != SQLITE_ROW) break;
        const QString line = fromUtf8(sqlite3_column_text(st, 0));
        if (line != QLatin1String("ok")) fault = line;
    }
    sqlite3_finalize(st);
    const int primary = (schema.failure != SQLITE_OK ? schema.failure : sqlite3_errcode(db)) & 0xFF;
    if (fault.isEmpty() && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB))
        fault = schema.failure != SQLITE_OK ? schema.why : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    // Any other failure (a lock, a read error) is not damage; the open that
    // follows reports it.
    if (fault.isEmpty()) return QString();
    return name + QStringLiteral(" is damaged and cannot be opened (the database check "
                                 "reports: %1).")
                      .arg(fault);
}

} // namespace vostry::db
