// SPDX-License-Identifier: MIT
// The columns of the current layout that an adventure lacks although it has
// every level: a damaged definitions file, taken by an earlier version of
// the engine, could leave a column out of a table that a level rebuilt, and
// the level that makes the column then found itself present by its
// dictionary row. Each is added as the engine declares it; every value the
// adventure holds stays, and a column the engine does not know is kept.
#include "data/schema.h"
#include "data/table_access.h"
#include "upgrade/corrections/corrections.h"
#include "upgrade/framework/dictionary_rows.h"

#include <utility>
#include <vector>

namespace vostry::upgrade {
namespace {

std::vector<std::pair<QString, db::ColumnDef>> missingColumns(UpgradeSession& s) {
    if (s.db.cnAdv.State() != 1) s.db.OpenTable(0, QStringLiteral("def"));
    std::vector<std::pair<QString, db::ColumnDef>> missing;
    for (const schema::TableSchema& t : schema::CurrentTables()) {
        if (!s.db.cnAdv.TableExists(t.name)) continue;
        for (const db::ColumnDef& c : t.columns)
            if (!s.db.cnAdv.Column(t.name, c.name)) missing.emplace_back(t.name, c);
    }
    return missing;
}

void addMissingColumns(UpgradeSession& s) {
    for (const auto& [table, column] : missingColumns(s)) {
        s.db.cnAdv.AddColumn(table, column);
        // A setting of the field dictionary takes in every row what a new
        // row gets; the refresh then brings the rows the definitions file
        // describes in line with it.
        const auto value =
            table == QLatin1String("Tables") ? NewRowSetting(column.name) : std::nullopt;
        if (!value) continue;
        s.db.OpenTable(tbl::Tables, QStringLiteral("def"));
        for (db::Recordset& rs = s.db.rsTables; !rs.Eof(); rs.MoveNext()) {
            rs.Fields(column.name) = *value;
            rs.Update();
        }
    }
}

} // namespace

CorrectionWork MissingColumnsWork() {
    return {[](UpgradeSession& s) { return !missingColumns(s).empty(); }, addMissingColumns};
}

} // namespace vostry::upgrade
