#include "upgrade/tools/upgrade_tools.h"

#include "data/table_access.h"
#include "platform/runtime_error.h"

#include <set>

namespace vostry::upgrade {
namespace {

// The order in which OpenTable reads the table by default (the first table
// number that names it), as " order by ..."; "" for none.
QString DefaultOrder(DatabaseLayer& db, const QString& table) {
    const QString from = QStringLiteral(" from ") + table.toLower() + QLatin1Char(' ');
    for (int n = 1; n <= tbl::Highest; ++n) {
        QString statement;
        try {
            statement = db.StatementFor(n, QStringLiteral("*"), std::nullopt, std::nullopt);
        } catch (const RuntimeError&) {
            continue; // no recordset of that number
        }
        const qsizetype at = statement.toLower().indexOf(from);
        if (at < 0) continue;
        const qsizetype order = statement.indexOf(QLatin1String("order by "), at + from.size() - 1,
                                                  Qt::CaseInsensitive);
        return order < 0 ? QString() : QLatin1Char(' ') + statement.mid(order);
    }
    return QString();
}

void Validate(const QString& table, const std::vector<db::ColumnDef>& layout) {
    if (layout.empty())
        Raise(err::ProviderFailure,
              QStringLiteral("The new layout of table '%1' has no columns.").arg(table));
    std::set<QString> names;
    for (const auto& c : layout)
        if (c.name.isEmpty() || c.size < 0 || !names.insert(c.name.toLower()).second)
            Raise(err::ProviderFailure,
                  QStringLiteral("The new layout of table '%1' has a bad column '%2'.")
                      .arg(table, c.name));
}

} // namespace

void RebuildTable(UpgradeSession& s, const QString& tableName,
                  const std::vector<db::ColumnDef>& layout,
                  const std::function<RowValues(const RowValues& old)>& map) {
    DatabaseLayer& db = s.db;
    db::Connection& cn = db.cnAdv;
    // Dropping the table is safe only because the stage's transaction can
    // still take everything back.
    if (!cn.InTransaction())
        Raise(err::ProviderFailure,
              QStringLiteral("Table '%1' can only be rebuilt inside an upgrade stage.")
                  .arg(tableName));
    const auto stored = cn.StoredTableName(tableName);
    if (!stored)
        Raise(err::ProviderFailure, QStringLiteral("Table '%1' does not exist.").arg(tableName));
    Validate(tableName, layout);
    std::set<QString> newColumns;
    for (const auto& c : layout)
        newColumns.insert(c.name.toLower());

    // Every row, mapped, is in memory and checked against the new layout
    // before the old table goes.
    std::vector<RowValues> rows;
    {
        db::Recordset rs;
        rs.Open(QStringLiteral("SELECT * FROM ") + db::SqlName(*stored) + DefaultOrder(db, *stored),
                cn, db::CursorType::Static, db::LockType::ReadOnly);
        for (; !rs.Eof(); rs.MoveNext()) {
            RowValues old;
            for (int i = 0; i < rs.FieldCount(); ++i)
                old[rs.Fields(i).Name().toLower()] = rs.Fields(i).Value();
            RowValues row;
            if (map) {
                for (auto& [name, value] : map(old))
                    row[name.toLower()] = value;
            } else {
                for (const auto& [name, value] : old)
                    if (newColumns.count(name)) row[name] = value;
            }
            for (const auto& [name, value] : row)
                if (!newColumns.count(name))
                    Raise(err::ItemNotFound,
                          QStringLiteral("The new layout of table '%1' has no column '%2'.")
                              .arg(tableName, name));
            rows.push_back(std::move(row));
        }
    }

    // No recordset of the layer may go on holding rows of the old table.
    const bool keep = db.blnKeepConnection;
    db.blnKeepConnection = true;
    db.CloseDatabase();
    db.blnKeepConnection = keep;

    cn.DropTable(*stored);
    cn.CreateTable(tableName, layout);
    db::Recordset rs;
    rs.Open(QStringLiteral("SELECT * FROM ") + db::SqlName(tableName) +
                QStringLiteral(" WHERE 0 = 1"),
            cn);
    // Values go in in the layout's order, the key first, so that a value
    // the new layout refuses is reported with its row's key.
    for (const RowValues& row : rows) {
        rs.AddNew();
        for (const db::ColumnDef& column : layout) {
            const auto value = row.find(column.name.toLower());
            if (value != row.end()) rs.Fields(column.name).SetValue(value->second);
        }
        rs.Update();
    }
    rs.Close();
}

} // namespace vostry::upgrade
