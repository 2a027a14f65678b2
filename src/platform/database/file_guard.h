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

} // namespace vostry::db
