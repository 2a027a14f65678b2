// SPDX-License-Identifier: MIT
#include "platform/database/connection.h"

#include "platform/database/connection_internal.h"
#include "platform/regular_file.h"
#include "platform/runtime_error.h"

#include <QFile>
#include <QFileInfo>

namespace vostry::db {

using namespace detail;

// ---- errors ----

namespace {
const QString kCannotBeWritten = QStringLiteral("The database cannot be written");
const QString kHeldByAnother = QStringLiteral(" is in use by another program");
const QString kStatementNote = QStringLiteral(" (in: %1)");
} // namespace

void RaiseSqlite(sqlite3* db, int rc, const QString& context) {
    const int code = db ? sqlite3_errcode(db) : rc;
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    QString msg = SqliteFailure(
        code, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)),
        file ? QString::fromUtf8(file) : QString());
    // The player of a file another program holds is told what to do, not
    // the statement that waited.
    if (!context.isEmpty() && (code & 0xFF) != SQLITE_BUSY) msg += kStatementNote.arg(context);
    Raise(err::ProviderFailure, msg, SqliteKind(code));
}

ErrorKind SqliteKind(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
        return ErrorKind::HeldByAnotherProgram;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return ErrorKind::CannotBeWritten;
    default:
        return ErrorKind::Other;
    }
}

namespace detail {

QString SqliteFailure(int rc, QString msg, const QString& path) {
    const int primary = rc & 0xFF;
    if (primary == SQLITE_CONSTRAINT) {
        msg =
            QStringLiteral("The changes you requested to the table were not successful because "
                           "they would create duplicate values or break a rule of the table (%1).")
                .arg(msg);
    } else if (primary == SQLITE_BUSY) {
        // Every connection waits for the file for its busy time-out first.
        const QString file =
            path.isEmpty() ? QStringLiteral("The adventure file")
                           : QLatin1Char('\'') + QFileInfo(path).fileName() + QLatin1Char('\'');
        msg = file + kHeldByAnother +
              QStringLiteral(" (%1). Try again once that program has let go of it (close it, or "
                             "let it finish what it is doing).")
                  .arg(msg);
    } else if (primary == SQLITE_LOCKED) {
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
    return msg;
}

} // namespace detail

bool IsCannotBeWritten(const RuntimeError& e) {
    return e.Kind() == ErrorKind::CannotBeWritten;
}

bool IsHeldByAnotherProgram(const RuntimeError& e) {
    return e.Kind() == ErrorKind::HeldByAnotherProgram;
}

QString WithoutStatement(const QString& description) {
    const qsizetype at = description.indexOf(QStringLiteral(" (in: "));
    return at < 0 ? description : description.left(at);
}

// ---- guarded handles ----

namespace detail {

int OpenGuarded(const QString& path, int flags, sqlite3** db, QString* why) {
    *db = nullptr;
    if (RefuseNotADatabaseFile(path, why)) return SQLITE_CANTOPEN;
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &handle, flags | kOneThread, nullptr);
    QString failed;
    if (rc != SQLITE_OK) failed = QString::fromUtf8(sqlite3_errmsg(handle));
    if (rc == SQLITE_OK && (rc = BoundHandle(handle)) != SQLITE_OK)
        failed = QStringLiteral("SQLite's bounds for files from elsewhere could not be set");
    // The same as PRAGMA trusted_schema = OFF, without running a statement.
    const std::pair<int, int> settings[] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
        {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
    };
    for (const auto& [option, value] : settings) {
        if (rc != SQLITE_OK) break;
        int now = -1;
        rc = sqlite3_db_config(handle, option, value, &now);
        if (rc == SQLITE_OK && now != value) rc = SQLITE_ERROR;
        if (rc != SQLITE_OK)
            failed = QStringLiteral("SQLite's guards for files from elsewhere could not be set");
    }
    if (rc == SQLITE_OK) {
        rc = RegisterTextSemantics(handle);
        if (rc != SQLITE_OK)
            failed = QStringLiteral("the text comparison could not be registered (%1)")
                         .arg(QString::fromUtf8(sqlite3_errstr(rc)));
    }
    if (rc != SQLITE_OK) {
        sqlite3_close(handle);
        if (why) *why = failed;
        return rc;
    }
    *db = handle;
    return SQLITE_OK;
}

} // namespace detail

// ---- Connection ----

namespace {

// Tells a connection's judge progress about a judge that goes on for
// longer than its moment. SQLite calls it every so many steps of its
// virtual machine, while it reads the schema as while the guard asks it.
class JudgeWatch {
  public:
    JudgeWatch(sqlite3* db, const Connection::JudgeProgress& progress,
               std::chrono::milliseconds after)
        : db_(db), progress_(progress), after_(after) {
        if (progress_) sqlite3_progress_handler(db_, kSteps, &JudgeWatch::step, this);
    }
    ~JudgeWatch() {
        if (!progress_) return;
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        if (told_) tell(false);
    }
    JudgeWatch(const JudgeWatch&) = delete;
    JudgeWatch& operator=(const JudgeWatch&) = delete;

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr int kSteps = 1000;
    static constexpr std::chrono::milliseconds kEvery{40};

    static int step(void* self) {
        static_cast<JudgeWatch*>(self)->stepped();
        return 0; // the judge goes on
    }
    void stepped() {
        const Clock::time_point now = Clock::now();
        if (now - start_ < after_ || (told_ && now - last_ < kEvery)) return;
        last_ = now;
        told_ = true;
        tell(true);
    }
    // Nothing may leave through SQLite.
    void tell(bool judging) const {
        try {
            progress_(judging);
        } catch (...) {
        }
    }

    sqlite3* db_;
    const Connection::JudgeProgress& progress_;
    std::chrono::milliseconds after_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_;
    bool told_ = false;
};

} // namespace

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

void Connection::Open(const QString& path, const QString& password) {
    Open(path, std::vector<QString>{password});
}

std::size_t Connection::Open(const QString& path, const std::vector<QString>& passwords) {
    Close();
    QFileInfo info(path);
    const QString choose = QLatin1Char(' ') + QLatin1String(kChooseAnAdventure);
    if (path.isEmpty() || !info.exists())
        raiseFile(QStringLiteral("Could not find file '%1'. Check its name and folder, or choose "
                                 "another adventure file (*.zvd).")
                      .arg(path));
    if (info.isDir())
        raiseFile(QStringLiteral("'%1' is a folder, not a database file.").arg(path) + choose);
    if (!info.isReadable())
        raiseFile(QStringLiteral("Could not open '%1': permission to read it is denied. Ask the "
                                 "file's owner to let you read it, or open a copy of it that you "
                                 "can read.")
                      .arg(path));
    {
        RegularFile f(path);
        if (!f.OpenForReading())
            raiseFile(QStringLiteral("Could not open '%1': %2.").arg(path, f.errorString()) +
                      choose);
        QByteArray head = f.read(100);
        if (head.size() >= 19 && head.mid(4, 15) == QByteArray("Standard Jet DB"))
            raiseFile(QStringLiteral("'%1' is a Jet database that has not been converted to this "
                                     "engine's format. Open it with Load Adventure, which "
                                     "converts it.")
                          .arg(path));
        if (!IsOurFormat(path))
            raiseFile(QStringLiteral("Unrecognized database format '%1'.").arg(path) + choose);
    }
    sqlite3* db = nullptr;
    // A file that cannot be written (read-only media, a read-only file) is
    // opened for reading only; one in a read-only folder opens for writing
    // but cannot take a journal. Either way reading works, and a change
    // fails then with "cannot be written".
    QString why;
    if (OpenGuarded(path, SQLITE_OPEN_READWRITE, &db, &why) != SQLITE_OK)
        raiseFile(QStringLiteral("Could not open '%1': %2. Make sure the file, its folder and "
                                 "its disk can be read and open it again, or choose another "
                                 "adventure file (*.zvd).")
                      .arg(path, why));
    // Set before the first read: another connection may be setting the file
    // up (a write-ahead log's index, a change being made) as this one starts.
    sqlite3_busy_handler(db, &Connection::busyHandler, this);
    // Nothing of ours runs against a file whose schema holds what our
    // format never writes, whatever checked it before; a schema that cannot
    // be judged is not opened either.
    SchemaVerdict schema;
    {
        const JudgeWatch watch(db, judgeProgress_, judgeMoment_);
        schema = JudgeSchema(db);
    }
    if (!schema.Admitted()) {
        sqlite3_close(db);
        if (!schema.oversized.isEmpty())
            raiseFile(QStringLiteral("Could not open '%1': %2. Open the adventure as its author "
                                     "made it instead.")
                          .arg(path, Refusal(schema)));
        if (!schema.foreign.isEmpty())
            raiseFile(QStringLiteral("Could not open '%1': it holds %2, which adventure files "
                                     "never hold. Open the adventure as its author made it "
                                     "instead.")
                          .arg(path, schema.foreign));
        raiseFile(QStringLiteral("Could not open '%1': %2")
                      .arg(path, SqliteFailure(schema.failure, schema.why, path)),
                  SqliteKind(schema.failure));
    }
    sqlite3_extended_result_codes(db, 0);
    db_ = db;
    path_ = path;
    ++opening_;
    try {
        const ReadingTransaction together(*this);
        QByteArray salt, hash;
        {
            Statement st(*this, QStringLiteral("SELECT salt, hash FROM %1 WHERE id = 0")
                                    .arg(QLatin1String(kPasswordTable)));
            if (!st.Step())
                raiseFile(QStringLiteral("Unrecognized database format '%1'.").arg(path) +
                          QLatin1Char(' ') + QLatin1String(kChooseAnAdventure));
            salt = QByteArray(static_cast<const char*>(sqlite3_column_blob(st.get(), 0)),
                              sqlite3_column_bytes(st.get(), 0));
            hash = QByteArray(static_cast<const char*>(sqlite3_column_blob(st.get(), 1)),
                              sqlite3_column_bytes(st.get(), 1));
        }
        std::size_t taken = 0;
        while (taken < passwords.size() && PasswordHash(salt, passwords[taken]) != hash)
            ++taken;
        if (taken == passwords.size()) Raise(err::BadPassword);
        loadCatalog();
        return taken;
    } catch (const RuntimeError& e) {
        Close();
        if (e.Number() == err::BadPassword) throw;
        if (e.Description().startsWith(QLatin1String("Unrecognized"))) throw;
        raiseFile(QStringLiteral("Could not open '%1': %2").arg(path, e.Description()), e.Kind());
    }
}

int Connection::busyHandler(void* self, int count) {
    auto* c = static_cast<Connection*>(self);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (count == 0) c->busySince_ = now;
    const auto waited = now - c->busySince_;
    if (waited >= kBusyTimeout) return 0; // the statement fails as busy
    if (waited >= kBusyMoment && !c->busyTold_ && c->busyWait_) {
        c->busyTold_ = true;
        // Nothing may leave through SQLite.
        try {
            c->busyWait_(true);
        } catch (...) {
        }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kBusyTimeout - waited);
    sqlite3_sleep(static_cast<int>(std::min<long long>(left.count() + 1, 10)));
    return 1;
}

void Connection::endBusyNotice() {
    busyTold_ = false;
    try {
        if (busyWait_) busyWait_(false);
    } catch (...) {
    }
}

QString Connection::MayWrite() const {
    if (!writeHold_) return QString();
    try {
        return writeHold_();
    } catch (const ChangeWanted&) {
        throw;
    } catch (...) {
        // A hold that cannot answer holds.
        return QStringLiteral("'%1' is not changed: whether it may be could not be found out.")
            .arg(QFileInfo(path_).fileName());
    }
}

void Connection::Close() {
    if (!db_) return;
    dropQueries();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    readsOnly_ = false;
    savepoints_ = 0;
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
        Statement st(*this, translated);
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

void Connection::beginWriting() {
    // Writing is asked for at once, so that another program's change in
    // progress is waited for here: SQLite refuses at once a transaction
    // that has read and then writes while another holds the write lock. A
    // connection that cannot write at all needs no such lock; its change
    // fails as it always would.
    Execute(sqlite3_db_readonly(Handle(), "main") == 1 ? QStringLiteral("BEGIN")
                                                       : QStringLiteral("BEGIN IMMEDIATE"));
}
void Connection::beginReading() {
    Execute(QStringLiteral("BEGIN"));
    readsOnly_ = true;
}
void Connection::commit() {
    readsOnly_ = false;
    Execute(QStringLiteral("COMMIT"));
}
void Connection::rollBack() {
    readsOnly_ = false;
    Execute(QStringLiteral("ROLLBACK"));
    // Tables and columns made inside the transaction are gone again.
    loadCatalog();
}
bool Connection::InTransaction() const {
    return db_ && !sqlite3_get_autocommit(db_);
}

} // namespace vostry::db
