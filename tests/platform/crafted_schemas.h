// SPDX-License-Identifier: MIT
#pragma once

// Adventure files as a stranger could craft them from one of ours, with any
// SQLite program: schema objects and clauses that our format never writes,
// most of them asking SQLite for minutes of work (a string or blob of a
// billion bytes) wherever they run. Both the connection's tests and the
// window's use them.

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <thread>

namespace vostry::test {

struct CraftedSchema {
    const char* what;
    // Run on the file without our guards; where SQLite would not make the
    // shape (or would run the expression while making it), the stored
    // definition is rewritten through writable_schema.
    const char* sql;
    // How the refusal names it.
    const char* named;
};

// The adventure file the crafts start from holds the tables Adventure (with
// FontSize) and Locations (with locnum and locdesc), our bookkeeping
// tables, and a password row that records a name.
inline const CraftedSchema kCraftedSchemas[] = {
    // SQLite stores the words "CREATE VIRTUAL TABLE" as it spells them
    // itself, whatever was written; other spellings are stored through
    // writable_schema.
    {"a virtual table stored with a comment between its words",
     "CREATE VIRTUAL TABLE rt2 USING rtree(id,a,b); PRAGMA writable_schema = ON; "
     "UPDATE sqlite_master SET sql = 'CREATE/**/VIRTUAL TABLE rt2 USING rtree(id,a,b)' "
     "WHERE name = 'rt2'",
     "a virtual table \"rt2\""},
    {"a virtual table stored with two blanks between its words",
     "CREATE VIRTUAL TABLE notes USING fts4(body); PRAGMA writable_schema = ON; "
     "UPDATE sqlite_master SET sql = 'CREATE  VIRTUAL TABLE notes USING fts4(body)' "
     "WHERE name = 'notes'",
     "a virtual table \"notes\""},
    {"a virtual table stored with a line break between its words",
     "CREATE VIRTUAL TABLE ft USING fts5(body); PRAGMA writable_schema = ON; "
     "UPDATE sqlite_master SET sql = 'CREATE' || char(10) || 'VIRTUAL TABLE ft USING fts5(body)' "
     "WHERE name = 'ft'",
     "a virtual table \"ft\""},
    // Re-keying a renamed copy writes the password row.
    {"a CHECK on the password's name",
     "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'name TEXT)', "
     "'name TEXT CHECK (name IS NULL OR length(printf(''%.*c'', 999999999, name)) > 0))') "
     "WHERE name = '_vostry_password'",
     "CHECK (name IS NULL OR length(printf('%.*c', 999999999, name)) > 0) in the definition of "
     "table \"_vostry_password\""},
    {"a CHECK on an adventure column",
     "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, '\"FontSize\" "
     "INTEGER', '\"FontSize\" INTEGER CHECK (FontSize IS NULL OR length(randomblob(999999999)) > "
     "0)') WHERE name = 'Adventure'",
     "CHECK (FontSize IS NULL OR length(randomblob(999999999)) > 0) in the definition of table "
     "\"Adventure\""},
    {"a generated column in an adventure table",
     "ALTER TABLE Locations ADD COLUMN heavy TEXT AS (printf('%.*c', 999999999, locdesc))",
     "a generated column \"heavy\" in table \"Locations\""},
    {"a generated column in the password table",
     "ALTER TABLE _vostry_password ADD COLUMN heavy BLOB AS (zeroblob(999999999))",
     "a generated column \"heavy\" in table \"_vostry_password\""},
    {"an expression as an adventure column's default",
     "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, '\"locdesc\" TEXT "
     "COLLATE JETTEXT', '\"locdesc\" TEXT COLLATE JETTEXT DEFAULT (printf(''%.*c'', 999999999, "
     "''x''))') WHERE name = 'Locations'",
     "a default value (printf('%.*c', 999999999, 'x')) for column \"locdesc\" of table "
     "\"Locations\""},
    {"an expression as the password's default",
     "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'salt BLOB NOT "
     "NULL', 'salt BLOB NOT NULL DEFAULT (randomblob(999999999))') WHERE name = "
     "'_vostry_password'",
     "a default value (randomblob(999999999)) for column \"salt\" of table \"_vostry_password\""},
    // An index is made with a light expression, which SQLite computes for
    // every row then, and given the heavy one afterwards.
    {"an index on an expression of an adventure column",
     "CREATE INDEX heavy ON Locations (length(locdesc)); PRAGMA writable_schema = ON; "
     "UPDATE sqlite_master SET sql = 'CREATE INDEX heavy ON Locations (length(printf(''%.*c'', "
     "999999999, locdesc)))' WHERE name = 'heavy'",
     "an index \"heavy\" on table \"Locations\" over an expression, not a column"},
    {"an index on an expression of the password's name",
     "CREATE INDEX heavy ON _vostry_password (length(name)); PRAGMA writable_schema = ON; "
     "UPDATE sqlite_master SET sql = 'CREATE INDEX heavy ON _vostry_password "
     "(length(printf(''%.*c'', 999999999, name)))' WHERE name = 'heavy'",
     "an index \"heavy\" on table \"_vostry_password\" over an expression, not a column"},
    {"a partial index on an adventure table",
     "CREATE INDEX part ON Locations (locnum) WHERE length(locdesc) > 0; PRAGMA writable_schema "
     "= ON; UPDATE sqlite_master SET sql = 'CREATE INDEX part ON Locations (locnum) WHERE "
     "length(printf(''%.*c'', 999999999, locdesc)) > 0' WHERE name = 'part'",
     "a partial index \"part\" on table \"Locations\" (one with a WHERE condition)"},
    {"a partial index on the password table",
     "CREATE INDEX part ON _vostry_password (id) WHERE length(name) > 0; PRAGMA writable_schema "
     "= ON; UPDATE sqlite_master SET sql = 'CREATE INDEX part ON _vostry_password (id) WHERE "
     "length(zeroblob(999999999)) > 0' WHERE name = 'part'",
     "a partial index \"part\" on table \"_vostry_password\" (one with a WHERE condition)"},
};

// The stored schema of a file, read without our guards.
inline QByteArray StoredSchema(const QString& path) {
    sqlite3* db = nullptr;
    QByteArray schema;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master ORDER BY rowid", -1, &st,
                           nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < 3; ++i)
                schema +=
                    QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, i))) + '\n';
    sqlite3_finalize(st);
    sqlite3_close(db);
    return schema;
}

// Runs statements on the file as any SQLite program would, without our
// guards; the file's schema must change.
inline void Craft(const QString& path, const char* sql) {
    const QByteArray before = StoredSchema(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_TRUE(StoredSchema(path) != before) << "the craft changed nothing: " << sql;
}

inline QByteArray Sha1Of(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

// Ends the test program, naming what hung, when its scope has not ended
// after the limit: a check or an open that computes a crafted expression
// for minutes is a failure however fast the machine. The limit is many
// times what any open takes.
class HangGuard {
  public:
    explicit HangGuard(std::string what, std::chrono::seconds limit = std::chrono::seconds(60))
        : watch_([this, what = std::move(what), limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (ended_.wait_for(lock, limit, [this] { return done_; })) return;
              std::fprintf(stderr, "Still running after %lld s, taken as hung: %s\n",
                           static_cast<long long>(limit.count()), what.c_str());
              std::fflush(stderr);
              std::abort();
          }) {}
    ~HangGuard() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        watch_.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watch_;
};

} // namespace vostry::test
