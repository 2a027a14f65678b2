#include "platform/database/connection.h"

#include "platform/database/recordset.h"
#include "platform/runtime_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <sqlite3.h>

namespace vostry::db {
namespace {

// "ZVDB": marks an SQLite file as one of our adventure databases.
constexpr int32_t kApplicationId = 0x5A564442;
const char* const kColumnsTable = "_vostry_columns";
const char* const kPasswordTable = "_vostry_password";

// A connection is only ever used by the thread that opened it, so SQLite
// need not lock it around every call (which, on reading every row of an
// adventure, costs about as much as reading the values).
constexpr int kOneThread = SQLITE_OPEN_NOMUTEX;

QString fromUtf8(const unsigned char* s) {
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

// ---- text semantics shared by every connection ----

int compareNoCase(void*, int n1, const void* p1, int n2, const void* p2) {
    auto a = static_cast<const unsigned char*>(p1);
    auto b = static_cast<const unsigned char*>(p2);
    // While both texts are ASCII, a byte is a character and the first
    // difference (or the shorter text) decides as the full comparison
    // would; a non-ASCII byte before that hands the whole over to it.
    const int n = n1 < n2 ? n1 : n2;
    int i = 0;
    for (; i < n; ++i) {
        const unsigned char x = a[i], y = b[i];
        if ((x | y) >= 0x80) break;
        if (x == y) continue;
        const int ca = x >= 'A' && x <= 'Z' ? x + 32 : x;
        const int cb = y >= 'A' && y <= 'Z' ? y + 32 : y;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (i == n) return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
    QString sa = QString::fromUtf8(reinterpret_cast<const char*>(a), n1);
    QString sb = QString::fromUtf8(reinterpret_cast<const char*>(b), n2);
    int r = sa.compare(sb, Qt::CaseInsensitive);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// LIKE with "%" and "_" wildcards, "[abc]", "[a-z]" and "[!abc]" character
// lists, and an optional escape character; letters match without regard to
// case (not only ASCII ones).
bool likeMatch(QStringView p, QStringView t, QChar esc) {
    int pi = 0, ti = 0;
    int starP = -1, starT = -1;
    while (ti < t.size()) {
        if (pi < p.size()) {
            QChar pc = p[pi];
            if (pc == u'%') {
                starP = pi++;
                starT = ti;
                continue;
            }
            bool matched = false;
            int next = pi + 1;
            if (!esc.isNull() && pc == esc && pi + 1 < p.size()) {
                matched = p[pi + 1].toCaseFolded() == t[ti].toCaseFolded();
                next = pi + 2;
            } else if (pc == u'_') {
                matched = true;
            } else if (pc == u'[') {
                int close = p.indexOf(u']', pi + 1);
                if (close > pi + 1) {
                    QStringView set = p.mid(pi + 1, close - pi - 1);
                    bool negate = set.startsWith(u'!') || set.startsWith(u'^');
                    if (negate) set = set.mid(1);
                    QChar tc = t[ti].toCaseFolded();
                    bool in = false;
                    for (int k = 0; k < set.size(); ++k) {
                        if (k + 2 < set.size() && set[k + 1] == u'-') {
                            if (tc >= set[k].toCaseFolded() && tc <= set[k + 2].toCaseFolded())
                                in = true;
                            k += 2;
                        } else if (set[k].toCaseFolded() == tc) {
                            in = true;
                        }
                    }
                    matched = in != negate;
                    next = close + 1;
                } else {
                    matched = t[ti] == u'[';
                }
            } else {
                matched = pc.toCaseFolded() == t[ti].toCaseFolded();
            }
            if (matched) {
                pi = next;
                ++ti;
                continue;
            }
        }
        if (starP < 0) return false;
        pi = starP + 1;
        ti = ++starT;
    }
    while (pi < p.size() && p[pi] == u'%')
        ++pi;
    return pi == p.size();
}

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // X LIKE Y arrives as like(Y, X [, escape]).
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    QString pattern = fromUtf8(sqlite3_value_text(argv[0]));
    QString text = fromUtf8(sqlite3_value_text(argv[1]));
    QChar esc;
    if (argc == 3 && sqlite3_value_type(argv[2]) != SQLITE_NULL) {
        QString e = fromUtf8(sqlite3_value_text(argv[2]));
        if (e.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        esc = e[0];
    }
    sqlite3_result_int(ctx, likeMatch(pattern, text, esc) ? 1 : 0);
}

void registerTextSemantics(sqlite3* db) {
    sqlite3_create_collation(db, kTextCollation, SQLITE_UTF8, nullptr, compareNoCase);
    // Comparisons of expressions that carry no column collation still ignore case.
    sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, compareNoCase);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr);
    sqlite3_create_function(db, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr);
}

QByteArray passwordHash(const QByteArray& salt, const QString& password) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(salt);
    h.addData(password.toUtf8());
    return h.result();
}

QByteArray newSalt() {
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(salt.data()),
                                         reinterpret_cast<quint32*>(salt.data() + salt.size()));
    return salt;
}

[[noreturn]] void raiseFile(const QString& message) {
    Raise(err::ProviderFailure, message);
}

ColumnDef columnFromDeclaredType(const QString& name, const QString& declared) {
    QString d = declared.toUpper();
    ColumnDef c{name, JetType::VarWChar, kDefaultTextSize, true};
    if (d.contains(QLatin1String("INT")))
        c.type = JetType::Integer, c.size = 0, c.allowZeroLength = false;
    else if (d.contains(QLatin1String("BLOB")) || d.isEmpty())
        c.type = JetType::LongVarBinary, c.size = 0, c.allowZeroLength = false;
    else if (d.contains(QLatin1String("REAL")) || d.contains(QLatin1String("FLOA")) ||
             d.contains(QLatin1String("DOUB")) || d.contains(QLatin1String("NUM")))
        c.type = JetType::Double, c.size = 0, c.allowZeroLength = false;
    return c;
}

} // namespace

// ---- Statement ----

Statement::Statement(sqlite3* db, const QString& sql) : db_(db) {
    QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, utf8.constData(), static_cast<int>(utf8.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        RaiseSqlite(db, rc, sql);
    }
    if (tail && *tail) {
        QString rest = QString::fromUtf8(tail).trimmed();
        if (!rest.isEmpty() && rest != QLatin1String(";")) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            Raise(err::SyntaxError,
                  QStringLiteral("Characters found after end of SQL statement. (%1)").arg(sql));
        }
    }
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

void Statement::Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void Statement::BindOne(int i, const Variant& v) {
    int rc = SQLITE_OK;
    switch (v.VarType()) {
    case Variant::Type::Empty:
    case Variant::Type::Null:
        rc = sqlite3_bind_null(stmt_, i);
        break;
    case Variant::Type::Boolean:
        rc = sqlite3_bind_int(stmt_, i, v.CBool() ? -1 : 0);
        break;
    case Variant::Type::Integer:
    case Variant::Type::Long:
    case Variant::Type::Byte:
        rc = sqlite3_bind_int64(stmt_, i, v.CLng());
        break;
    case Variant::Type::Single:
    case Variant::Type::Double:
    case Variant::Type::Currency:
    case Variant::Type::Date:
        rc = sqlite3_bind_double(stmt_, i, v.CDbl());
        break;
    case Variant::Type::String: {
        QString s = v.CStr();
        rc = sqlite3_bind_text16(stmt_, i, s.utf16(), static_cast<int>(s.size() * 2),
                                 SQLITE_TRANSIENT);
        break;
    }
    case Variant::Type::Bytes: {
        QByteArray b = v.Bytes();
        rc = sqlite3_bind_blob(stmt_, i, b.constData(), static_cast<int>(b.size()),
                               SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK) RaiseSqlite(db_, rc);
}

void Statement::BindInt64(int i, int64_t v) {
    int rc = sqlite3_bind_int64(stmt_, i, v);
    if (rc != SQLITE_OK) RaiseSqlite(db_, rc);
}

void Statement::Bind(const std::vector<Variant>& params) {
    int expected = sqlite3_bind_parameter_count(stmt_);
    if (expected != static_cast<int>(params.size()))
        Raise(err::ProviderFailure,
              QStringLiteral("The statement expects %1 parameters, %2 were given.")
                  .arg(expected)
                  .arg(params.size()));
    for (size_t i = 0; i < params.size(); ++i)
        BindOne(static_cast<int>(i) + 1, params[i]);
}

bool Statement::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    RaiseSqlite(db_, rc, fromUtf8(reinterpret_cast<const unsigned char*>(sqlite3_sql(stmt_))));
}

// ---- errors ----

namespace {
const QString kCannotBeWritten = QStringLiteral("The database cannot be written");
const QString kStatementNote = QStringLiteral(" (in: %1)");
} // namespace

void RaiseSqlite(sqlite3* db, int rc, const QString& context) {
    QString msg =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    int primary = rc & 0xFF;
    if (db) primary = sqlite3_errcode(db) & 0xFF;
    if (primary == SQLITE_CONSTRAINT) {
        msg =
            QStringLiteral("The changes you requested to the table were not successful because "
                           "they would create duplicate values or break a rule of the table (%1).")
                .arg(msg);
    } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        msg = QStringLiteral("The database is in use by another program: %1.").arg(msg);
    } else if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        msg = QStringLiteral("The database file is damaged: %1.").arg(msg);
    } else if (primary == SQLITE_FULL) {
        msg = QStringLiteral("The disk is full: %1.").arg(msg);
    } else if (primary == SQLITE_READONLY || primary == SQLITE_PERM) {
        msg = kCannotBeWritten + QStringLiteral(" (the file, its folder or its disk "
                                                "is read-only): %1.")
                                     .arg(msg);
    } else if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) {
        msg = QStringLiteral("The database file cannot be read or written: %1.").arg(msg);
    }
    if (!context.isEmpty()) msg += kStatementNote.arg(context);
    Raise(err::ProviderFailure, msg);
}

bool IsCannotBeWritten(const RuntimeError& e) {
    return e.Number() == err::ProviderFailure && e.Description().startsWith(kCannotBeWritten);
}

QString WithoutStatement(const QString& description) {
    const qsizetype at = description.indexOf(QStringLiteral(" (in: "));
    return at < 0 ? description : description.left(at);
}

// ---- Connection ----

Connection::Connection() = default;
Connection::~Connection() {
    Close();
}

sqlite3* Connection::Handle() const {
    requireOpen();
    return db_;
}

void Connection::requireOpen() const {
    if (!db_)
        Raise(err::OperationNotAllowed,
              QStringLiteral("Operation is not allowed when the object is closed."));
}

bool Connection::IsOurFormat(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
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
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | kOneThread,
                        nullptr) == SQLITE_OK) {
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
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | kOneThread,
                        nullptr) == SQLITE_OK) {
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

bool Connection::FileHasTable(const QString& path, const QString& table) {
    if (!rollBackInterruptedChange(path).isEmpty() || !IsOurFormat(path)) return false;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | kOneThread,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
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

QString Connection::PasswordName(const QString& path) {
    if (!IsOurFormat(path)) return QString();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | kOneThread,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return QString();
    }
    QString name;
    sqlite3_stmt* st = nullptr;
    // A file from before names were recorded has no such column: no name.
    const QByteArray sql = QStringLiteral("SELECT name FROM %1 WHERE id = 0")
                               .arg(QLatin1String(kPasswordTable))
                               .toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        name = fromUtf8(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return name;
}

QString Connection::CheckFile(const QString& path) {
    const QString name = QLatin1Char('\'') + QFileInfo(path).fileName() + QLatin1Char('\'');
    // Until an interrupted change is undone the header and pages are those
    // of a half-made change.
    const QString interrupted = rollBackInterruptedChange(path);
    if (!interrupted.isEmpty()) return interrupted;
    QByteArray head;
    qint64 size = 0;
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return QString(); // the open says why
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
                              .arg(size)
                              .arg(expected);
    }

    sqlite3* db = nullptr;
    QString fault;
    int rc =
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | kOneThread, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        registerTextSemantics(db);
        sqlite3_stmt* st = nullptr;
        // Every page is read and every b-tree walked, and every index is
        // matched against its table: damage that the lighter structure check
        // misses (an index that no longer agrees with its rows) still ends a
        // game at the first lookup that meets it. One fault is enough.
        rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &st, nullptr);
        while (rc == SQLITE_OK || rc == SQLITE_ROW) {
            rc = sqlite3_step(st);
            if (rc != SQLITE_ROW) break;
            const QString line = fromUtf8(sqlite3_column_text(st, 0));
            if (line != QLatin1String("ok")) fault = line;
        }
        sqlite3_finalize(st);
    }
    const int primary = sqlite3_errcode(db) & 0xFF;
    if (fault.isEmpty() && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB))
        fault = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    // Any other failure (a lock, a read error) is not damage; the open that
    // follows reports it.
    if (fault.isEmpty()) return QString();
    return name + QStringLiteral(" is damaged and cannot be opened (the database check "
                                 "reports: %1).")
                      .arg(fault);
}

void Connection::CreateFile(const QString& path, const QString& password, Durability durability,
                            const QString& passwordName) {
    if (QFileInfo::exists(path))
        raiseFile(QStringLiteral("Database '%1' already exists.").arg(path));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kOneThread, nullptr);
    if (rc != SQLITE_OK) {
        QString msg = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        raiseFile(QStringLiteral("Could not create '%1': %2.").arg(path, msg));
    }
    registerTextSemantics(db);
    QByteArray salt = newSalt();
    QByteArray hash = passwordHash(salt, password);
    auto exec = [&](const QString& sql) {
        char* errmsg = nullptr;
        int r = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &errmsg);
        sqlite3_free(errmsg);
        if (r != SQLITE_OK) {
            sqlite3_close(db);
            QFile::remove(path);
            raiseFile(QStringLiteral("Could not create '%1'.").arg(path));
        }
    };
    if (durability == Durability::Unsynced) exec(QStringLiteral("PRAGMA synchronous = OFF"));
    exec(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId));
    exec(QStringLiteral("BEGIN"));
    exec(QStringLiteral(
             "CREATE TABLE %1 (table_name TEXT NOT NULL, column_name TEXT NOT NULL, "
             "ordinal INTEGER NOT NULL, jet_type INTEGER NOT NULL, size INTEGER NOT NULL, "
             "allow_zero_length INTEGER NOT NULL)")
             .arg(QLatin1String(kColumnsTable)));
    exec(QStringLiteral(
             "CREATE TABLE %1 (id INTEGER PRIMARY KEY CHECK (id = 0), salt BLOB NOT NULL, "
             "hash BLOB NOT NULL, name TEXT)")
             .arg(QLatin1String(kPasswordTable)));
    exec(QStringLiteral("INSERT INTO %1 VALUES (0, x'%2', x'%3', %4)")
             .arg(QLatin1String(kPasswordTable), QString::fromLatin1(salt.toHex()),
                  QString::fromLatin1(hash.toHex()),
                  passwordName.isEmpty() ? QStringLiteral("NULL") : SqlQuote(passwordName)));
    exec(QStringLiteral("COMMIT"));
    sqlite3_close(db);
}

void Connection::Open(const QString& path, const QString& password) {
    Close();
    QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        raiseFile(QStringLiteral("Could not find file '%1'.").arg(path));
    if (info.isDir()) raiseFile(QStringLiteral("'%1' is a folder, not a database file.").arg(path));
    if (!info.isReadable())
        raiseFile(
            QStringLiteral("Could not open '%1': permission to read it is denied.").arg(path));
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            raiseFile(QStringLiteral("Could not open '%1': %2.").arg(path, f.errorString()));
        QByteArray head = f.read(100);
        if (head.size() >= 19 && head.mid(4, 15) == QByteArray("Standard Jet DB"))
            raiseFile(QStringLiteral("'%1' is a Jet database that has not been converted to this "
                                     "engine's format.")
                          .arg(path));
        if (!IsOurFormat(path))
            raiseFile(QStringLiteral("Unrecognized database format '%1'.").arg(path));
    }
    sqlite3* db = nullptr;
    // A file that cannot be written (read-only media, a read-only file) is
    // opened for reading only; one in a read-only folder opens for writing
    // but cannot take a journal. Either way reading works, and a change
    // fails then with "cannot be written".
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | kOneThread,
                             nullptr);
    if (rc != SQLITE_OK) {
        QString msg = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        raiseFile(QStringLiteral("Could not open '%1': %2.").arg(path, msg));
    }
    sqlite3_busy_timeout(db, 2000);
    sqlite3_extended_result_codes(db, 0);
    registerTextSemantics(db);
    db_ = db;
    path_ = path;
    try {
        QByteArray salt, hash;
        {
            Statement st(db_, QStringLiteral("SELECT salt, hash FROM %1 WHERE id = 0")
                                  .arg(QLatin1String(kPasswordTable)));
            if (!st.Step())
                raiseFile(QStringLiteral("Unrecognized database format '%1'.").arg(path));
            salt = QByteArray(static_cast<const char*>(sqlite3_column_blob(st.get(), 0)),
                              sqlite3_column_bytes(st.get(), 0));
            hash = QByteArray(static_cast<const char*>(sqlite3_column_blob(st.get(), 1)),
                              sqlite3_column_bytes(st.get(), 1));
        }
        if (passwordHash(salt, password) != hash) Raise(err::BadPassword);
        loadCatalog();
    } catch (const RuntimeError& e) {
        Close();
        if (e.Number() == err::BadPassword) throw;
        if (e.Description().startsWith(QLatin1String("Unrecognized"))) throw;
        raiseFile(QStringLiteral("Could not open '%1': %2").arg(path, e.Description()));
    }
}

namespace {
// Enough for every statement of a turn and of the load; texts that carry a
// number of their own (one per room, per message) come and go.
constexpr size_t kKeptQueries = 256;
} // namespace

PreparedQuery* Connection::FindQuery(const QString& key) {
    auto it = queries_.find(key);
    if (it == queries_.end()) return nullptr;
    it->second.lastUse = ++useClock_;
    return &it->second;
}

PreparedQuery& Connection::KeepQuery(const QString& key, std::unique_ptr<Statement> statement) {
    if (queries_.size() >= kKeptQueries) {
        auto oldest = queries_.begin();
        for (auto it = queries_.begin(); it != queries_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        queries_.erase(oldest);
    }
    PreparedQuery& q = queries_[key];
    q = PreparedQuery{};
    q.statement = std::move(statement);
    q.lastUse = ++useClock_;
    return q;
}

Statement& Connection::Kept(const QString& sql) {
    requireOpen();
    const QString key = QStringLiteral("S:") + sql;
    if (PreparedQuery* q = FindQuery(key)) return *q->statement;
    return *KeepQuery(key, std::make_unique<Statement>(db_, sql)).statement;
}

void Connection::dropQueries() {
    queries_.clear();
    ++generation_;
}

uint64_t Connection::ChangeStamp() const {
    const uint64_t changes = db_ ? static_cast<uint64_t>(sqlite3_total_changes64(db_)) : 0;
    return (generation_ << 40) + changes;
}

void Connection::Close() {
    if (!db_) return;
    dropQueries();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    catalog_.clear();
    tableOrder_.clear();
}

int64_t Connection::Execute(const QString& sql, const std::vector<Variant>& params) {
    requireOpen();
    QString translated = TranslateSql(sql);
    QString head = translated.trimmed().left(6).toUpper();
    const bool changesCatalog = head.startsWith(QLatin1String("CREATE")) ||
                                head.startsWith(QLatin1String("ALTER")) ||
                                head.startsWith(QLatin1String("DROP"));
    if (changesCatalog) {
        Statement st(db_, translated);
        st.Bind(params);
        CountStatement();
        while (st.Step()) {
        }
        const int64_t changes = sqlite3_changes64(db_);
        loadCatalog();
        return changes;
    }
    // Rows a rollback puts back are not counted as changes.
    if (head.startsWith(QLatin1String("ROLLBA"))) ++generation_;
    StatementRun st(Kept(translated));
    st->Bind(params);
    CountStatement();
    while (st->Step()) {
    }
    return sqlite3_changes64(db_);
}

void Connection::NewPassword(const QString& oldPassword, const QString& newPassword,
                             const QString& passwordName) {
    requireOpen();
    QByteArray salt, hash;
    {
        Statement st(db_, QStringLiteral("SELECT salt, hash FROM %1 WHERE id = 0")
                              .arg(QLatin1String(kPasswordTable)));
        if (!st.Step()) raiseFile(QStringLiteral("Unrecognized database format '%1'.").arg(path_));
        salt = QByteArray(static_cast<const char*>(sqlite3_column_blob(st.get(), 0)),
                          sqlite3_column_bytes(st.get(), 0));
        hash = QByteArray(static_cast<const char*>(sqlite3_column_blob(st.get(), 1)),
                          sqlite3_column_bytes(st.get(), 1));
    }
    if (passwordHash(salt, oldPassword) != hash) Raise(err::BadPassword);
    bool hasName = false;
    {
        Statement info(db_, QStringLiteral("SELECT 1 FROM pragma_table_info('%1') WHERE name = "
                                           "'name'")
                                .arg(QLatin1String(kPasswordTable)));
        hasName = info.Step();
    }
    // The password and the name it derives from change together or not at
    // all (a file made before names were recorded gains the column).
    auto run = [this](const QString& sql, const std::vector<Variant>& params = {}) {
        Statement st(db_, sql);
        st.Bind(params);
        CountStatement();
        while (st.Step()) {
        }
    };
    run(QStringLiteral("SAVEPOINT vostry_new_password"));
    try {
        if (!hasName && !passwordName.isEmpty())
            run(QStringLiteral("ALTER TABLE %1 ADD COLUMN name TEXT")
                    .arg(QLatin1String(kPasswordTable)));
        QByteArray s2 = newSalt();
        std::vector<Variant> values{Variant::FromBytes(s2),
                                    Variant::FromBytes(passwordHash(s2, newPassword))};
        QString set = QStringLiteral("salt = ?, hash = ?");
        if (hasName || !passwordName.isEmpty()) {
            set += QStringLiteral(", name = ?");
            values.push_back(passwordName.isEmpty() ? Variant::Null() : Variant(passwordName));
        }
        run(QStringLiteral("UPDATE %1 SET %2 WHERE id = 0").arg(QLatin1String(kPasswordTable), set),
            values);
        run(QStringLiteral("RELEASE vostry_new_password"));
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK TO vostry_new_password; RELEASE vostry_new_password", nullptr,
                     nullptr, nullptr);
        throw;
    }
}

void Connection::BeginTrans() {
    Execute(QStringLiteral("BEGIN"));
}
void Connection::CommitTrans() {
    Execute(QStringLiteral("COMMIT"));
}
void Connection::RollbackTrans() {
    Execute(QStringLiteral("ROLLBACK"));
    // Tables and columns made inside the transaction are gone again.
    loadCatalog();
}
bool Connection::InTransaction() const {
    return db_ && !sqlite3_get_autocommit(db_);
}

// ---- catalog ----

void Connection::loadCatalog() {
    // What was prepared and learnt against the old catalog goes with it.
    dropQueries();
    catalog_.clear();
    tableOrder_.clear();
    std::map<QString, std::map<QString, ColumnDef>> declared; // lower table -> lower column
    std::map<QString, std::map<QString, int>> ordinals;
    {
        Statement st(db_, QStringLiteral("SELECT table_name, column_name, ordinal, jet_type, size, "
                                         "allow_zero_length FROM %1")
                              .arg(QLatin1String(kColumnsTable)));
        while (st.Step()) {
            auto s = st.get();
            ColumnDef c;
            QString table = fromUtf8(sqlite3_column_text(s, 0));
            c.name = fromUtf8(sqlite3_column_text(s, 1));
            c.type = static_cast<JetType>(sqlite3_column_int(s, 3));
            c.size = sqlite3_column_int(s, 4);
            c.allowZeroLength = sqlite3_column_int(s, 5) != 0;
            declared[table.toLower()][c.name.toLower()] = c;
            ordinals[table.toLower()][c.name.toLower()] = sqlite3_column_int(s, 2);
        }
    }
    std::vector<QString> names;
    {
        Statement st(db_,
                     QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                    "substr(name, 1, 7) <> 'sqlite_' AND substr(name, 1, 8) <> "
                                    "'_vostry_' ORDER BY rowid"));
        while (st.Step())
            names.push_back(fromUtf8(sqlite3_column_text(st.get(), 0)));
    }
    for (const QString& name : names) {
        TableInfo info;
        info.name = name;
        Statement st(db_, QStringLiteral("PRAGMA table_info(%1)").arg(SqlName(name)));
        auto& decl = declared[name.toLower()];
        while (st.Step()) {
            QString col = fromUtf8(sqlite3_column_text(st.get(), 1));
            QString type = fromUtf8(sqlite3_column_text(st.get(), 2));
            auto it = decl.find(col.toLower());
            if (it != decl.end()) {
                ColumnDef c = it->second;
                c.name = col; // the physical spelling
                info.columns.push_back(c);
            } else {
                info.columns.push_back(columnFromDeclaredType(col, type));
            }
        }
        tableOrder_.push_back(name.toLower());
        catalog_[name.toLower()] = std::move(info);
    }
}

std::vector<QString> Connection::TableNames() const {
    requireOpen();
    std::vector<QString> out;
    for (const auto& key : tableOrder_)
        out.push_back(catalog_.at(key).name);
    return out;
}

bool Connection::TableExists(const QString& table) const {
    requireOpen();
    return catalog_.count(table.toLower()) > 0;
}

std::optional<QString> Connection::StoredTableName(const QString& table) const {
    requireOpen();
    auto it = catalog_.find(table.toLower());
    if (it == catalog_.end()) return std::nullopt;
    return it->second.name;
}

std::vector<ColumnDef> Connection::Columns(const QString& table) const {
    requireOpen();
    auto it = catalog_.find(table.toLower());
    return it == catalog_.end() ? std::vector<ColumnDef>{} : it->second.columns;
}

std::optional<ColumnDef> Connection::Column(const QString& table, const QString& column) const {
    requireOpen();
    auto it = catalog_.find(table.toLower());
    if (it == catalog_.end()) return std::nullopt;
    for (const auto& c : it->second.columns)
        if (c.name.compare(column, Qt::CaseInsensitive) == 0) return c;
    return std::nullopt;
}

namespace {
// Runs fn inside a savepoint, so a catalog change and its bookkeeping land together.
template <typename Fn> void inSavepoint(Connection& c, Fn fn) {
    c.Execute(QStringLiteral("SAVEPOINT vostry_catalog"));
    try {
        fn();
    } catch (...) {
        c.Execute(QStringLiteral("ROLLBACK TO vostry_catalog"));
        c.Execute(QStringLiteral("RELEASE vostry_catalog"));
        throw;
    }
    c.Execute(QStringLiteral("RELEASE vostry_catalog"));
}

int effectiveTextSize(const ColumnDef& c) {
    return c.size > 0 ? c.size : kDefaultTextSize;
}

// An existing column serves for a requested one when it has the same
// declared type and, for sized text, room for at least as many characters.
bool compatibleColumn(const ColumnDef& existing, const ColumnDef& wanted) {
    if (existing.type != wanted.type) return false;
    return existing.type != JetType::VarWChar ||
           effectiveTextSize(existing) >= effectiveTextSize(wanted);
}

// The check, run on a rebuilt table, that every value of the column fits its
// new declaration; returns a description of the first misfit, or empty.
QString valueMisfit(Connection& c, const QString& table, const ColumnDef& col) {
    const QString name = SqlName(col.name);
    QString condition;
    if (col.type == JetType::VarWChar) {
        condition = QStringLiteral("length(%1) > %2").arg(name).arg(effectiveTextSize(col));
    } else if (IsIntegerType(col.type)) {
        QString range;
        if (col.type == JetType::SmallInt)
            range = QStringLiteral(" OR %1 NOT BETWEEN -32768 AND 32767");
        if (col.type == JetType::Integer)
            range = QStringLiteral(" OR %1 NOT BETWEEN -2147483648 AND 2147483647");
        if (col.type == JetType::UnsignedTinyInt)
            range = QStringLiteral(" OR %1 NOT BETWEEN 0 AND 255");
        if (col.type == JetType::Boolean) range = QStringLiteral(" OR %1 NOT IN (-1, 0)");
        condition = QStringLiteral("typeof(%1) <> 'integer'").arg(name);
        if (!range.isEmpty()) condition += range.arg(name);
    } else if (IsBinaryType(col.type)) {
        condition = QStringLiteral("typeof(%1) NOT IN ('blob', 'text')").arg(name);
    } else if (!IsTextType(col.type)) {
        condition = QStringLiteral("typeof(%1) NOT IN ('integer', 'real')").arg(name);
    }
    if (condition.isEmpty()) return QString();
    Statement st(c.Handle(),
                 QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL AND (%3) LIMIT 1")
                     .arg(name, SqlName(table), condition));
    c.CountStatement();
    if (!st.Step()) return QString();
    return fromUtf8(sqlite3_column_text(st.get(), 0));
}

QString columnMetaSql() {
    return QStringLiteral("INSERT INTO %1 (table_name, column_name, ordinal, jet_type, size, "
                          "allow_zero_length) VALUES (?, ?, ?, ?, ?, ?)")
        .arg(QLatin1String(kColumnsTable));
}

std::vector<Variant> columnMeta(const QString& table, const ColumnDef& col, int ordinal) {
    return {Variant(table),
            Variant(col.name),
            Variant::FromLong(ordinal),
            Variant::FromLong(static_cast<int32_t>(col.type)),
            Variant::FromLong(col.size),
            Variant::FromLong(col.allowZeroLength ? 1 : 0)};
}

void writeColumnMeta(Connection& c, const QString& table, const ColumnDef& col, int ordinal) {
    c.Execute(columnMetaSql(), columnMeta(table, col, ordinal));
}
} // namespace

void Connection::CreateTable(const QString& table, const std::vector<ColumnDef>& columns) {
    CreateTables({{table, columns}});
}

void Connection::CreateTables(
    const std::vector<std::pair<QString, std::vector<ColumnDef>>>& tables) {
    requireOpen();
    for (size_t i = 0; i < tables.size(); ++i) {
        const auto& [table, columns] = tables[i];
        bool earlier = false;
        for (size_t j = 0; j < i; ++j)
            earlier = earlier || tables[j].first.compare(table, Qt::CaseInsensitive) == 0;
        if (earlier || TableExists(table))
            Raise(err::ProviderFailure, QStringLiteral("Table '%1' already exists.").arg(table));
        if (columns.empty())
            Raise(err::ProviderFailure, QStringLiteral("Table '%1' has no columns.").arg(table));
    }
    inSavepoint(*this, [&] {
        // The columns of every table through one statement, prepared once.
        Statement meta(db_, TranslateSql(columnMetaSql()));
        for (const auto& [table, columns] : tables) {
            QStringList decls;
            for (const auto& c : columns)
                decls << SqlDeclaration(c);
            // Not through Execute, which reads the catalog back each time.
            Statement create(db_, QStringLiteral("CREATE TABLE %1 (%2)")
                                      .arg(SqlName(table), decls.join(QLatin1String(", "))));
            CountStatement();
            while (create.Step()) {
            }
            int ordinal = 1;
            for (const auto& c : columns) {
                meta.Bind(columnMeta(table, c, ordinal++));
                CountStatement();
                while (meta.Step()) {
                }
                meta.Reset();
            }
        }
    });
    loadCatalog();
}

void Connection::DropTable(const QString& table) {
    requireOpen();
    auto stored = StoredTableName(table);
    if (!stored)
        Raise(err::ProviderFailure, QStringLiteral("Table '%1' does not exist.").arg(table));
    inSavepoint(*this, [&] {
        Execute(QStringLiteral("DROP TABLE %1").arg(SqlName(*stored)));
        Execute(QStringLiteral("DELETE FROM %1 WHERE table_name = ? COLLATE NOCASE")
                    .arg(QLatin1String(kColumnsTable)),
                {Variant(*stored)});
    });
    loadCatalog();
}

void Connection::AddColumn(const QString& table, const ColumnDef& column) {
    requireOpen();
    auto stored = StoredTableName(table);
    if (!stored)
        Raise(err::ProviderFailure, QStringLiteral("Table '%1' does not exist.").arg(table));
    if (auto existing = Column(*stored, column.name)) {
        if (compatibleColumn(*existing, column)) return;
        Raise(err::ProviderFailure,
              QStringLiteral("Field '%1' already exists in table '%2'.").arg(column.name, *stored));
    }
    int ordinal = static_cast<int>(Columns(*stored).size()) + 1;
    inSavepoint(*this, [&] {
        Execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                    .arg(SqlName(*stored), SqlDeclaration(column)));
        writeColumnMeta(*this, *stored, column, ordinal);
    });
    loadCatalog();
}

void Connection::AlterColumn(const QString& table, const ColumnDef& column) {
    requireOpen();
    auto stored = StoredTableName(table);
    auto old = stored ? Column(*stored, column.name) : std::nullopt;
    if (!old) Raise(err::ItemNotFound);
    std::vector<ColumnDef> columns = Columns(*stored);
    QStringList decls, names;
    for (auto& c : columns) {
        if (c.name.compare(column.name, Qt::CaseInsensitive) == 0) {
            const QString physical = c.name;
            c = column;
            c.name = physical;
        }
        decls << SqlDeclaration(c);
        names << SqlName(c.name);
    }
    // SQLite cannot change a column's declaration in place: the rows move
    // into a table of the new shape, which then takes the old one's place.
    const QString rebuild = QStringLiteral("_vostry_rebuild");
    std::vector<QString> indexes;
    {
        Statement st(db_, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND "
                                         "tbl_name = ? AND sql IS NOT NULL"));
        st.Bind({Variant(*stored)});
        while (st.Step())
            indexes.push_back(fromUtf8(sqlite3_column_text(st.get(), 0)));
    }
    const QString columnList = names.join(QLatin1String(", "));
    inSavepoint(*this, [&] {
        Execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(rebuild));
        Execute(
            QStringLiteral("CREATE TABLE %1 (%2)").arg(rebuild, decls.join(QLatin1String(", "))));
        Execute(QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT rowid, %2 FROM %3")
                    .arg(rebuild, columnList, SqlName(*stored)));
        const QString misfit = valueMisfit(*this, rebuild, column);
        if (!misfit.isNull())
            Raise(err::ProviderFailure,
                  QStringLiteral("Field '%1.%2' cannot become %3: the stored value '%4' does not "
                                 "fit.")
                      .arg(*stored, old->name, JetTypeName(column.type), misfit));
        Execute(QStringLiteral("DROP TABLE %1").arg(SqlName(*stored)));
        Execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(rebuild, SqlName(*stored)));
        for (const QString& sql : indexes)
            Execute(sql);
        Execute(QStringLiteral("DELETE FROM %1 WHERE table_name = ? COLLATE NOCASE")
                    .arg(QLatin1String(kColumnsTable)),
                {Variant(*stored)});
        int ordinal = 1;
        for (const auto& c : columns)
            writeColumnMeta(*this, *stored, c, ordinal++);
    });
    loadCatalog();
}

void Connection::DropColumn(const QString& table, const QString& column) {
    requireOpen();
    auto stored = StoredTableName(table);
    auto col = stored ? Column(*stored, column) : std::nullopt;
    if (!col) Raise(err::ItemNotFound);
    inSavepoint(*this, [&] {
        Execute(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                    .arg(SqlName(*stored), SqlName(col->name)));
        Execute(
            QStringLiteral("DELETE FROM %1 WHERE table_name = ? COLLATE NOCASE AND column_name = ? "
                           "COLLATE NOCASE")
                .arg(QLatin1String(kColumnsTable)),
            {Variant(*stored), Variant(col->name)});
    });
    loadCatalog();
}

void Connection::SetAllowZeroLength(const QString& table, const QString& column, bool allow) {
    requireOpen();
    auto stored = StoredTableName(table);
    auto col = stored ? Column(*stored, column) : std::nullopt;
    if (!col) Raise(err::ItemNotFound);
    int64_t n =
        Execute(QStringLiteral("UPDATE %1 SET allow_zero_length = ? WHERE table_name = ? COLLATE "
                               "NOCASE AND column_name = ? COLLATE NOCASE")
                    .arg(QLatin1String(kColumnsTable)),
                {Variant::FromLong(allow ? 1 : 0), Variant(*stored), Variant(col->name)});
    if (n == 0) {
        ColumnDef c = *col;
        c.allowZeroLength = allow;
        int ordinal = 1;
        for (const auto& x : Columns(*stored)) {
            if (x.name.compare(c.name, Qt::CaseInsensitive) == 0) break;
            ++ordinal;
        }
        writeColumnMeta(*this, *stored, c, ordinal);
    }
    loadCatalog();
}

void Connection::OpenSchemaColumns(Recordset& target, const QString& table, const QString& column) {
    requireOpen();
    std::vector<ColumnDef> cols = {
        {QStringLiteral("TABLE_NAME"), JetType::VarWChar, 255, true},
        {QStringLiteral("COLUMN_NAME"), JetType::VarWChar, 255, true},
        {QStringLiteral("ORDINAL_POSITION"), JetType::Integer, 0, false},
        {QStringLiteral("DATA_TYPE"), JetType::SmallInt, 0, false},
        {QStringLiteral("CHARACTER_MAXIMUM_LENGTH"), JetType::Integer, 0, false},
    };
    std::vector<std::vector<Variant>> rows;
    for (const auto& key : tableOrder_) {
        const TableInfo& t = catalog_.at(key);
        if (!table.isEmpty() && t.name.compare(table, Qt::CaseInsensitive) != 0) continue;
        int ordinal = 1;
        for (const auto& c : t.columns) {
            if (column.isEmpty() || c.name.compare(column, Qt::CaseInsensitive) == 0) {
                Variant len = Variant::Null();
                if (c.type == JetType::VarWChar)
                    len = Variant::FromLong(c.size ? c.size : kDefaultTextSize);
                rows.push_back({Variant(t.name), Variant(c.name), Variant::FromLong(ordinal),
                                Variant::FromInteger(static_cast<int16_t>(c.type)), len});
            }
            ++ordinal;
        }
    }
    CountStatement();
    target.OpenRows(QStringLiteral("columns schema"), cols, std::move(rows));
}

} // namespace vostry::db
