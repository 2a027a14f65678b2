// SPDX-License-Identifier: MIT
#include "upgrade/tools/upgrade_tools.h"

#include "data/table_access.h"
#include "platform/runtime_error.h"
#include "upgrade/definitions/definitions_reader.h"

namespace vostry::upgrade {

void AddTableDefinitions(UpgradeSession& s, const definitions::Section& section,
                         const QString& TableName, int16_t TableNum) {
    if (TableName == QLatin1String("Tables")) return;
    // The whole section is checked before the first row is written.
    ColumnLayout(section);

    DatabaseLayer& db = s.db;
    db::Recordset& rs = db.rsTables;
    db.OpenTable(tbl::Tables, QStringLiteral("*"), QStringLiteral("1 = 0"));
    // A dictionary gains its optional columns level by level: only the
    // columns it has are written.
    const bool keyed = rs.HasField(QStringLiteral("tablekey"));
    auto has = [&](const char* column) { return rs.HasField(QLatin1String(column)); };
    for (const auto& line : section.Lines()) {
        if (has("see")) section.NumberField(line, 4, 0, 255);
        if (has("export")) section.NumberField(line, 5, 0, 255);
    }

    static const char* const kAllowColumns[] = {
        "allowadd",   "allowaddbef", "AllowDelete", "allowedit",   "allowload", "allowprint",
        "allowprpre", "allowsave",   "allowkeychg", "allowimpexp", "allowexp",  "allowchgsort"};
    for (const auto& line : section.Lines()) {
        int32_t key = 1;
        if (keyed) {
            db.OpenTable(tbl::Tables, QStringLiteral("*"), QStringLiteral("tablekey>=0"),
                         QStringLiteral("tablekey desc"));
            if (!rs.Eof()) key = rs.Fields(QStringLiteral("tablekey")).Value().CInt() + 1;
            if (key > 32767) Raise(err::Overflow);
        }
        // A value of the line that the dictionary refuses is the file's fault.
        section.OnLine(line, [&] {
            rs.AddNew();
            auto set = [&](const char* column, const Variant& value) {
                if (has(column)) rs.Fields(QLatin1String(column)).SetValue(value);
            };
            if (keyed) set("tablekey", key);
            set("TableName", TableName);
            set("TableNum", TableNum);
            const char* const kFromLine[] = {"fieldname", "fieldtype", "FieldSize", "search",
                                             "see",       "export",    "Expand"};
            set(kFromLine[0], EngineSpelling(section, section.Field(line, 0)));
            for (int i = 1; i < 7; ++i)
                set(kFromLine[i], section.Field(line, i));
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
    return SoFar || (!allow.IsNull() && allow.CStr() == QLatin1String("N"));
}

} // namespace vostry::upgrade
