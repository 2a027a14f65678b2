// SPDX-License-Identifier: MIT
#pragma once

// What a file from anyone may hold and make SQLite do (see file_guard.cpp).

#include <QString>

namespace vostry::db {

// The statement that makes one of our bookkeeping tables (a name beginning
// "_vostry_"): a file holds them in this form only, and any other form is
// refused. Empty for a name that is not one of them.
QString OwnTableSql(const QString& name);
// The bookkeeping table in which the upgrade keeps the reports it has shown.
inline const char* const kReportedTable = "_vostry_reported";

// What a file can make SQLite do on every handle of ours on it: the bytes
// of one value or row (the largest picture or text an adventure keeps is a
// few megabytes), the bytes of one statement (a file's schema is parsed at
// every open; our own statements bind their values) and the depth of one
// expression (ours are at most about 25 deep).
constexpr int kMaxValueBytes = 64 * 1024 * 1024;
constexpr int kMaxStatementBytes = 1024 * 1024;
constexpr int kMaxExpressionDepth = 100;

// The largest schema a file may hold, judged by its size before any of its
// objects. Our writer makes 33 objects (the 21 tables of an adventure, 3 of
// our own and 9 lookup indexes) whose definitions take about 6,500
// characters (the Adventure table's, the longest, about 1,200); a file
// converted from the authoring tool's format may add the few tables its
// author made. Thirty times as many is more than any adventure holds, and
// SQLite reads a schema of that size, and the guard judges it, in a few
// milliseconds; a larger one could make both work for as long as its maker
// likes.
constexpr int kMaxSchemaObjects = 1000;
constexpr int kMaxSchemaCharacters = 256 * 1024;

// How the guard judged the schema of the file at path, on a read-only
// handle of its own: why it is not admitted (empty when it is), and what
// judging cost, counted rather than timed: the schema's tables and indexes,
// and the steps of SQLite's virtual machine for the guard's own statements.
struct SchemaJudgement {
    QString refused;
    int64_t objects = 0;
    uint64_t steps = 0;
};
SchemaJudgement JudgeSchemaOf(const QString& path);

} // namespace vostry::db
