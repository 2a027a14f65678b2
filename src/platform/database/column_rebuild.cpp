// SPDX-License-Identifier: MIT
// Giving a column a new declaration: SQLite cannot change one in place, so
// the table is rebuilt around it, every row and index kept.
#include "platform/database/connection_internal.h"

#include <QStringList>

namespace vostry::db {

using namespace detail;

namespace {

// The check, run on a rebuilt table, that every value of the column fits its
// new declaration; returns a description of the first misfit, or empty.
QString valueMisfit(Connection& c, const QString& table, const ColumnDef& col) {
    // Builds a condition that is true for a value that does not fit, then looks for one such row.
    // Since it runs on the rebuilt table, it sees the values after SQLite has applied the new
    // column's affinity to them. Nulls always pass.
    const QString name = SqlName(col.name);
    QString condition;
    if (col.type == JetType::VarWChar) {
        condition =
            QStringLiteral("length(%1) > %2").arg(name, QString::number(TextSize(col)));
    } else if (IsIntegerType(col.type)) {
        // A value must be stored as an integer and also lie in the type's range: 40000 is an
        // integer but does not fit SmallInt. Boolean takes only -1 and 0, so a stored 1 is a
        // misfit.
        QString range;
        if (col.type == JetType::SmallInt)
            range = QStringLiteral(" OR %1 NOT BETWEEN -32768 AND 32767");
        if (col.type == JetType::Integer)
            range = QStringLiteral(" OR %1 NOT BETWEEN -2147483648 AND 2147483647");
        if (col.type == JetType::UnsignedTinyInt)
            range = QStringLiteral(" OR %1 NOT BETWEEN 0 AND 255");
        if (col.type == JetType::Boolean) range = QStringLiteral(" OR %1 NOT IN (-1, 0)");
        condition = QStringLiteral("typeof(%1) <> 'integer'").arg(name);
        if (!range.isEmpty()) condition += range.arg(name);
    } else if (IsBinaryType(col.type)) {
        condition = QStringLiteral("typeof(%1) NOT IN ('blob', 'text')").arg(name);
    } else if (!IsTextType(col.type)) {
        condition = QStringLiteral("typeof(%1) NOT IN ('integer', 'real')").arg(name);
    }
    // Text types other than VarWChar set no condition, so any value passes. A null string means
    // that everything fits, which the caller tests with isNull.
    if (condition.isEmpty()) return QString();
    Statement st(c, QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL AND (%3) LIMIT 1")
                        .arg(name, SqlName(table), condition));
    c.CountStatement();
    if (!st.Step()) return QString();
    return fromUtf8(sqlite3_column_text(st.get(), 0));
}

} // namespace

// Works from copies of the table's name and columns, because Execute reloads the catalog after
// each CREATE, ALTER or DROP below.
void Connection::AlterColumn(const QString& table, const ColumnDef& column) {
    requireOpen();
    auto stored = StoredTableName(table);
    auto old = stored ? Column(*stored, column.name) : std::nullopt;
    if (!old) Raise(err::ItemNotFound);
    std::vector<ColumnDef> columns = Columns(*stored);
    QStringList decls, names;
    for (auto& c : columns) {
        if (c.name.compare(column.name, Qt::CaseInsensitive) == 0) {
            // The column keeps its spelling in the file: a request for NAME leaves a column called
            // Name as it is.
            const QString physical = c.name;
            c = column;
            c.name = physical;
        }
        decls << SqlDeclaration(c);
        names << SqlName(c.name);
    }
    // SQLite cannot change a column's declaration in place: the rows move
    // into a table of the new shape, which then takes the old one's place.
    const QString rebuild = QStringLiteral("_vostry_rebuild");
    std::vector<QString> indexes;
    {
        // Read before the table is dropped, since its indexes go with it. Indexes that SQLite
        // makes itself for a key or a unique rule have no SQL and are left out.
        Statement st(*this, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND "
                                           "tbl_name = ? AND sql IS NOT NULL"));
        st.Bind({Variant(*stored)});
        while (st.Step())
            indexes.push_back(fromUtf8(sqlite3_column_text(st.get(), 0)));
    }
    const QString columnList = names.join(QLatin1String(", "));
    {
        WritingTransaction change(*this);
        Execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(rebuild));
        Execute(
            QStringLiteral("CREATE TABLE %1 (%2)").arg(rebuild, decls.join(QLatin1String(", "))));
        // Copying the rowid keeps each row's identity and order; without it SQLite would number
        // the rows anew.
        Execute(QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT rowid, %2 FROM %3")
                    .arg(rebuild, columnList, SqlName(*stored)));
        // Checked while the old table still stands, so a misfit raises before the drop and before
        // the commit.
        const QString misfit = valueMisfit(*this, rebuild, column);
        if (!misfit.isNull())
            Raise(err::ProviderFailure,
                  QStringLiteral("Field '%1.%2' cannot become %3: the stored value '%4' does not "
                                 "fit.")
                      .arg(*stored, old->name, JetTypeName(column.type), misfit));
        Execute(QStringLiteral("DROP TABLE %1").arg(SqlName(*stored)));
        // The name is free only once the old table is dropped. The index statements come after the
        // rename because they refer to the table by that name.
        Execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(rebuild, SqlName(*stored)));
        for (const QString& sql : indexes)
            Execute(sql);
        Execute(QStringLiteral("DELETE FROM %1 WHERE table_name = ? COLLATE NOCASE")
                    .arg(QLatin1String(kColumnsTable)),
                {Variant(*stored)});
        // All the table's column rows are written anew, numbered from 1, so columns that had none
        // before now get one.
        int ordinal = 1;
        for (const auto& c : columns)
            WriteColumnMeta(*this, *stored, c, ordinal++);
        change.Commit();
    }
    // The rows just written came after the last reload inside Execute, so the catalog is read once
    // more.
    loadCatalog();
}

} // namespace vostry::db
