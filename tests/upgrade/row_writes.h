// SPDX-License-Identifier: MIT
#pragma once

// Counts the rows a connection inserts or updates, through SQLite's update
// hook. (An adventure file may hold no trigger to count them: the engine
// refuses one that does.)

#include "platform/database/connection.h"

#include <QString>
#include <map>
#include <sqlite3.h>
#include <utility>
#include <vector>

namespace vostry::test {

class RowWrites {
  public:
    // Counts the writes of the connection, which must be open, from now on
    // (until it is closed).
    void Watch(db::Connection& connection) {
        sqlite3_update_hook(connection.Handle(), &RowWrites::hook, this);
    }

    // The tables and row ids written, in order; our own bookkeeping tables
    // are left out.
    std::vector<std::pair<QString, int64_t>> rows;

    // The rows written per table, the table named as `names` spells it
    // (compared without regard to case); a table not in `names` is left out.
    std::map<QString, int> ByTable(const std::vector<QString>& names) const {
        std::map<QString, int> out;
        for (const auto& [table, rowid] : rows)
            for (const QString& name : names)
                if (name.compare(table, Qt::CaseInsensitive) == 0) ++out[name];
        return out;
    }

  private:
    static void hook(void* self, int op, const char*, const char* table, sqlite3_int64 rowid) {
        if (op != SQLITE_INSERT && op != SQLITE_UPDATE) return;
        const QString name = QString::fromUtf8(table);
        if (name.startsWith(QLatin1String("_vostry"))) return;
        static_cast<RowWrites*>(self)->rows.emplace_back(name, rowid);
    }
};

} // namespace vostry::test
