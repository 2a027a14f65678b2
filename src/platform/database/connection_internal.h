// SPDX-License-Identifier: MIT
#pragma once

// What the files of the connection share: the marks of our format, the
// bookkeeping tables, and small helpers. Not for use outside this folder.

#include "platform/database/connection.h"
#include "platform/database/file_guard.h"
#include "platform/runtime_error.h"

#include <QString>
#include <sqlite3.h>

namespace vostry::db::detail {

// "ZVDB": marks an SQLite file as one of our adventure databases.
constexpr int32_t kApplicationId = 0x5A564442;
inline const char* const kColumnsTable = "_vostry_columns";
inline const char* const kPasswordTable = "_vostry_password";

// A connection is only ever used by the thread that opened it, so SQLite
// need not lock it around every call (which, on reading every row of an
// adventure, costs about as much as reading the values).
constexpr int kOneThread = SQLITE_OPEN_NOMUTEX;

inline QString fromUtf8(const unsigned char* s) {
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

// An SQLite failure as the player is told it: its kind (the file is
// damaged, held by another program, read-only ...) and SQLite's message;
// path names the file where it is known.
QString SqliteFailure(int rc, QString message, const QString& path = QString());

[[noreturn]] inline void raiseFile(const QString& message, ErrorKind kind = ErrorKind::Other) {
    Raise(err::ProviderFailure, message, kind);
}

// Case-insensitive text comparison and LIKE, as the original database
// compared texts, on a connection. SQLITE_OK, or the code of the first
// registration that failed.
int RegisterTextSemantics(sqlite3* db);

// Every SQLite handle of ours on a file is opened here, because a file may
// come from anyone: SQLite's defensive setting is on (plain SQL cannot
// corrupt the file), schema objects may call no function that is not
// marked innocuous, triggers do not fire and views cannot be read (our
// format has neither), SQLite's limits bound what the file can make it do,
// and our text comparison and LIKE are registered.
// Returns SQLITE_OK and the handle, or the failing code with the handle
// closed and *why saying what failed.
int OpenGuarded(const QString& path, int flags, sqlite3** db, QString* why = nullptr);

// True, with *why (when given) saying what stands there, when the file at
// path or a journal SQLite would open beside it is something other than a
// regular file: SQLite's own open of a FIFO waits for a writer for ever.
bool RefuseNotADatabaseFile(const QString& path, QString* why);

// What the guard makes of a file's schema.
struct SchemaVerdict {
    // The schema's size where it is larger than any our format writes, as
    // "5032 tables and indexes, where an adventure file holds at most
    // 1000"; nothing of it is judged then. Empty when it is not.
    QString oversized;
    // The first object or clause that our format never writes, as
    // `a trigger "evil" on table "Adventure"`; empty when there is none.
    QString foreign;
    // SQLITE_OK, or the code of the guard's query that failed: nothing was
    // judged, and the file is not admitted.
    int failure = SQLITE_OK;
    QString why; // SQLite's message of that failure
    // What judging cost: the schema's objects, and SQLite's steps of the
    // guard's own statements.
    int64_t objects = 0;
    uint64_t steps = 0;
    bool Admitted() const {
        return oversized.isEmpty() && foreign.isEmpty() && failure == SQLITE_OK;
    }
};
// Admits a schema only as our format writes it: the adventure's tables of
// plain columns, our bookkeeping tables exactly as we make them, and
// indexes on plain columns. Everything is asked of SQLite; nothing of the
// file runs.
SchemaVerdict JudgeSchema(sqlite3* db);
// Why a schema is not admitted, as "it holds ..." or SQLite's failure;
// empty when it is.
QString Refusal(const SchemaVerdict& verdict);

// Bounds what a file can make SQLite do on a handle (the sizes of values,
// of statements and of expressions); SQLITE_OK when every bound is in force.
int BoundHandle(sqlite3* db);

// Every declared type, in the order of their names' table.
std::vector<JetType> JetTypes();

// The salted hash that a file keeps of its password, and a new salt.
QByteArray PasswordHash(const QByteArray& salt, const QString& password);
QByteArray NewSalt();

// The declared Jet type, size and zero-length setting of each column, kept
// in our bookkeeping table.
QString ColumnMetaSql();
std::vector<Variant> ColumnMeta(const QString& table, const ColumnDef& col, int ordinal);
void WriteColumnMeta(Connection& c, const QString& table, const ColumnDef& col, int ordinal);

} // namespace vostry::db::detail
