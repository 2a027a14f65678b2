// SPDX-License-Identifier: MIT
#include "upgrade/levels/level_work.h"

#include "data/schema.h"
#include "data/start_up_state.h"
#include "data/table_access.h"
#include "platform/checked_int.h"
#include "platform/runtime.h"
#include "upgrade/definitions/definitions_model.h"

namespace vostry::upgrade {

// Supplies the shared steps with which upgrade levels append columns, fill them and number their
// dictionary rows. Each append is noted in the session's addedColumns, and SetFirstValues reads
// that set to choose between overwriting a column and filling only its Nulls. A level must
// therefore append its columns before it sets their first values, while the set still holds the
// notes.
db::ColumnDef NewColumn(const char* name, db::JetType type, int size, bool allowZeroLength) {
    return {QString::fromLatin1(name), type, size, allowZeroLength};
}

namespace {
QString columnKey(const QString& table, const QString& column) {
    return (table + QLatin1Char('.') + column).toLower();
}
} // namespace

void AddColumnsIfAbsent(UpgradeSession& s, const QString& table,
                        std::initializer_list<db::ColumnDef> columns) {
    // An earlier step may have closed the connection, and the column lookups below need it open.
    if (s.db.cnAdv.State() != 1) s.db.OpenTable(0, QStringLiteral("def"));
    for (const db::ColumnDef& c : columns) {
        if (s.db.cnAdv.Column(table, c.name)) continue;
        s.db.cnAdv.AddColumn(table, c);
        s.addedColumns.insert(columnKey(table, c.name));
    }
}

bool AddedByStage(const UpgradeSession& s, const QString& table, const QString& column) {
    return s.addedColumns.count(columnKey(table, column)) != 0;
}

void SetFirstValues(UpgradeSession& s, int tableNum,
                    std::initializer_list<std::pair<const char*, Variant>> values) {
    const QString table = definitions::EngineTable(tableNum).name;
    // Decided once, in the order of values, so that the index i in the row loop pairs each value
    // with its column.
    std::vector<std::pair<QString, bool>> columns;
    for (const auto& [name, value] : values)
        columns.emplace_back(QString::fromLatin1(name),
                             AddedByStage(s, table, QString::fromLatin1(name)));
    s.db.OpenTable(tableNum, QStringLiteral("def"));
    db::Recordset& rs = s.db.Recordset(tableNum);
    for (; !rs.Eof(); rs.MoveNext()) {
        bool changed = false;
        std::size_t i = 0;
        for (const auto& [name, value] : values) {
            const auto& [column, added] = columns[i++];
            // With a first value of 0, a stored 5 becomes 0 in an added column but stays 5 in an
            // older one.
            if (!added && !rs.Fields(column).Value().IsNull()) continue;
            rs.Fields(column) = value;
            changed = true;
        }
        if (changed) rs.Update();
    }
}

Variant FileValue(UpgradeSession& s, const QString& table, const QString& column,
                  const QString& text) {
    if (!text.isEmpty()) return Variant(text);
    const auto c = s.db.cnAdv.Column(table, column);
    // A column that the table lacks also ends in Null.
    if (c && db::IsTextType(c->type) && c->allowZeroLength) return Variant(text);
    return Variant::Null();
}

void WriteRowsFromOneKey(DictionaryRowWriter& writer, std::initializer_list<DictionaryRow> rows) {
    std::optional<int16_t> key = writer.NextKey();
    bool first = true;
    for (const DictionaryRow& row : rows) {
        // The first row takes the queried key itself: from 40, three rows get 40, 41 and 42.
        // Without a key, every row is passed the empty one.
        if (!first && key) key = Add16(*key, 1);
        first = false;
        writer.Write(row, key);
    }
}

QByteArray IntegerOneBytes() {
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    return QByteArray("\x01\x00\x00\x00", 4);
}

} // namespace vostry::upgrade
