#include "upgrade/levels/level_work.h"

#include "data/start_up_state.h"
#include "data/table_access.h"
#include "platform/checked_int.h"
#include "platform/runtime.h"

namespace vostry::upgrade {

db::ColumnDef NewColumn(const char* name, db::JetType type, int size, bool allowZeroLength) {
    return {QString::fromLatin1(name), type, size, allowZeroLength};
}

void AddColumnsIfAbsent(UpgradeSession& s, const QString& table,
                        std::initializer_list<db::ColumnDef> columns) {
    if (s.db.cnAdv.State() != 1) s.db.OpenTable(0, QStringLiteral("def"));
    for (const db::ColumnDef& c : columns)
        if (!s.db.cnAdv.Column(table, c.name)) s.db.cnAdv.AddColumn(table, c);
}

void SetEveryRow(UpgradeSession& s, int tableNum,
                 std::initializer_list<std::pair<const char*, Variant>> values) {
    s.db.OpenTable(tableNum, QStringLiteral("def"));
    db::Recordset& rs = s.db.Recordset(tableNum);
    for (; !rs.Eof(); rs.MoveNext()) {
        for (const auto& [name, value] : values)
            rs.Fields(QString::fromLatin1(name)) = value;
        rs.Update();
    }
}

Variant FileValue(UpgradeSession& s, const QString& table, const QString& column,
                  const QString& text) {
    if (!text.isEmpty()) return Variant(text);
    const auto c = s.db.cnAdv.Column(table, column);
    if (c && db::IsTextType(c->type) && c->allowZeroLength) return Variant(text);
    return Variant::Null();
}

void WriteRowsFromOneKey(DictionaryRowWriter& writer, std::initializer_list<DictionaryRow> rows) {
    std::optional<int16_t> key = writer.NextKey();
    bool first = true;
    for (const DictionaryRow& row : rows) {
        if (!first && key) key = Add16(*key, 1);
        first = false;
        writer.Write(row, key);
    }
}

QByteArray IntegerOneBytes() {
    return QByteArray("\x01\x00\x00\x00", 4);
}

} // namespace vostry::upgrade
