// SPDX-License-Identifier: MIT
#include "upgrade/tools/upgrade_tools.h"

#include "data/table_access.h"
#include "platform/runtime_error.h"

namespace vostry::upgrade {

// Fills and queries the Tables dictionary through the layer's shared rsTables recordset. Adding
// definitions first finds out which columns the dictionary has, then appends one row per section
// line. The key-change check reopens the same recordset with its own filter, so either function
// replaces the rows a caller had open there.
void AddTableDefinitions(UpgradeSession& s, const definitions::DefinitionsModel& model,
                         const definitions::ColumnSection& section, const QString& TableName,
                         int16_t TableNum) {
    if (TableName == QLatin1String("Tables")) return;
    DatabaseLayer& db = s.db;
    db::Recordset& rs = db.rsTables;
    // The condition matches no row, but the open recordset still tells which fields exist; without
    // a tablekey column, the new rows are added to this same recordset.
    db.OpenTable(tbl::Tables, QStringLiteral("*"), QStringLiteral("1 = 0"));
    // A dictionary gains its optional columns level by level: only the
    // columns it has are written.
    const bool keyed = rs.HasField(QStringLiteral("tablekey"));
    auto has = [&](const char* column) { return rs.HasField(QLatin1String(column)); };

    static const char* const kAllowColumns[] = {
        "allowadd",   "allowaddbef", "AllowDelete", "allowedit",   "allowload", "allowprint",
        "allowprpre", "allowsave",   "allowkeychg", "allowimpexp", "allowexp",  "allowchgsort"};
    for (const definitions::ColumnLine& line : section.lines) {
        int32_t key = 1;
        if (keyed) {
            // Reopened for each line so that the row just written counts: after a highest key of
            // 41, the lines get 42, 43 and so on. With no row found, key stays 1.
            db.OpenTable(tbl::Tables, QStringLiteral("*"), QStringLiteral("tablekey>=0"),
                         QStringLiteral("tablekey desc"));
            if (!rs.Eof()) key = rs.Fields(QStringLiteral("tablekey")).Value().CInt() + 1;
            // A highest key of 32767 gives 32768 here and raises before AddNew begins the row.
            if (key > 32767) Raise(err::Overflow);
        }
        model.OnLine(line.at, [&] {
            rs.AddNew();
            auto set = [&](const char* column, const Variant& value) {
                if (has(column)) rs.Fields(QLatin1String(column)).SetValue(value);
            };
            if (keyed) set("tablekey", key);
            set("TableName", TableName);
            set("TableNum", TableNum);
            set("fieldname", line.column.name);
            set("fieldtype", line.typeName);
            set("FieldSize", Variant::FromInteger(static_cast<int16_t>(line.column.size)));
            const std::pair<const char*, int> kFromLine[] = {
                {"search", 3}, {"see", 4}, {"export", 5}, {"Expand", 6}};
            for (const auto& [column, field] : kFromLine)
                set(column, line.Setting(field));
            for (const char* column : kAllowColumns)
                set(column, QStringLiteral("N"));
            set("gridwidth", 0);
            set("wpbexp", 0);
            set("altname", QString());
            rs.Update();
        });
    }
}

bool KeyChangeBlocked(DatabaseLayer& db, int16_t TableNum, bool SoFar) {
    db.OpenTable(tbl::Tables, QStringLiteral("*"), QStringLiteral("tablenum = ? and export = 1"),
                 std::nullopt, {Variant(TableNum)});
    // A table without such a row has nothing that forbids a key change.
    if (db.rsTables.Eof()) return SoFar;
    const Variant allow = db.rsTables.Fields(QStringLiteral("allowkeychg")).Value();
    // A true SoFar stays true, so results can be chained over several tables. Null does not block,
    // and neither does a lower-case "n".
    return SoFar || (!allow.IsNull() && allow.CStr() == QLatin1String("N"));
}

} // namespace vostry::upgrade
