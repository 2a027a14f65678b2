// SPDX-License-Identifier: MIT
// Prepared statements, and the connection's cache of them by text.
#include "platform/database/connection_internal.h"

#include <QFileInfo>

namespace vostry::db {

using namespace detail;

Statement::Statement(Connection& connection, const QString& sql)
    : connection_(connection), db_(connection.Handle()) {
    QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    int rc =
        sqlite3_prepare_v2(db_, utf8.constData(), static_cast<int>(utf8.size()), &stmt_, &tail);
    connection.BusyWaitEnded();
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        RaiseSqlite(db_, rc, sql);
    }
    // SQLite says which statements change the file (a pragma that frees or
    // moves pages does, and so does a transaction begun as a writer, which
    // takes the file's write lock; other transaction control does not);
    // those wait for the connection's hold, which may refuse them.
    writes_ = !sqlite3_stmt_readonly(stmt_);
    if (writes_) {
        QString refused;
        try {
            refused = connection.MayWrite();
        } catch (...) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            throw;
        }
        if (!refused.isEmpty()) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            Raise(err::ProviderFailure, refused);
        }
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
                  .arg(QString::number(expected), QString::number(params.size())));
    for (size_t i = 0; i < params.size(); ++i)
        BindOne(static_cast<int>(i) + 1, params[i]);
}

void Statement::refuseChange(const QString& why) const {
    Raise(err::ProviderFailure,
          QStringLiteral("'%1' is not changed: the change was asked for inside a transaction "
                         "that %2 (in: %3)")
              .arg(QFileInfo(QString::fromUtf8(sqlite3_db_filename(db_, "main"))).fileName(), why,
                   fromUtf8(reinterpret_cast<const unsigned char*>(sqlite3_sql(stmt_)))));
}

bool Statement::Step() {
    if (writes_ && !sqlite3_stmt_busy(stmt_)) {
        // A transaction that only reads takes no change, its first
        // statement included (which would silently make it a writer).
        if (connection_.ReadsOnly()) refuseChange(QStringLiteral("only reads"));
        // A transaction that will write begins as a writer; one that has
        // read cannot take the write lock while another program holds it,
        // and SQLite would refuse the change at once instead of waiting. (A
        // connection that cannot write at all refuses every change itself.)
        if (sqlite3_txn_state(db_, "main") == SQLITE_TXN_READ &&
            sqlite3_db_readonly(db_, "main") == 0)
            refuseChange(QStringLiteral("has only read"));
    }
    int rc = sqlite3_step(stmt_);
    connection_.BusyWaitEnded();
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    RaiseSqlite(db_, rc, fromUtf8(reinterpret_cast<const unsigned char*>(sqlite3_sql(stmt_))));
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
    return *KeepQuery(key, std::make_unique<Statement>(*this, sql)).statement;
}

void Connection::dropQueries() {
    queries_.clear();
    ++generation_;
}

uint64_t Connection::ChangeStamp() const {
    const uint64_t changes = db_ ? static_cast<uint64_t>(sqlite3_total_changes64(db_)) : 0;
    return (generation_ << 40) + changes;
}

} // namespace vostry::db
