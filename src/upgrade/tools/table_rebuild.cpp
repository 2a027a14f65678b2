// SPDX-License-Identifier: MIT
#include "upgrade/tools/upgrade_tools.h"

#include "data/schema.h"
#include "data/table_access.h"
#include "platform/runtime_error.h"

#include <map>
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

// Whether a column keeps its declaration, or a wider one of its type.
bool sameDeclaration(const db::ColumnDef& before, const db::ColumnDef& after) {
    if (before.type != after.type) return false;
    return before.type != db::JetType::VarWChar ||
           db::TextSize(after) >= db::TextSize(before);
}

// Whether a value came through a change of its column's declaration as it
// was: the same text in a text column, the same bytes in a binary one, the
// same number in any other.
bool unchanged(const Variant& before, const Variant& after, db::JetType type) {
    if (before.IsNull() || after.IsNull()) return before.IsNull() && after.IsNull();
    try {
        if (db::IsTextType(type)) return after.CStr() == before.CStr();
        if (db::IsBinaryType(type)) return after.Bytes() == before.Bytes();
        return before.IsNumeric() && after.CDbl() == before.CDbl();
    } catch (const RuntimeError&) {
        return false;
    }
}

QString shown(const Variant& v) {
    if (v.IsNull()) return QStringLiteral("Null");
    try {
        return QLatin1Char('"') + v.CStr().left(60) + QLatin1Char('"');
    } catch (const RuntimeError&) {
        return QStringLiteral("?");
    }
}

} // namespace

QString DeclarationText(const db::ColumnDef& c) {
    QString text = db::JetTypeName(c.type);
    if (c.type == db::JetType::VarWChar)
        text += QStringLiteral(" of %1 characters").arg(db::TextSize(c));
    return text;
}

namespace {

// The column section of the table of that name, which a rebuild from the
// definitions model takes its layout from.
const definitions::ColumnSection& sectionOf(const definitions::DefinitionsModel& source,
                                            const QString& tableName) {
    const schema::TableSchema* table = schema::FindTable(tableName);
    if (!table)
        Raise(err::ProviderFailure,
              QStringLiteral("Table '%1' has no column section in the definitions model.")
                  .arg(tableName));
    return source.Columns(table->number);
}

// Refuses the declaration of a column in the table's column section that
// cannot hold unchanged a value the adventure holds in the column as
// `before`, by the line that declares it.
[[noreturn]] void refuseDeclaration(const definitions::DefinitionsModel& source,
                                    const definitions::ColumnSection& section,
                                    const db::ColumnDef& column, const db::ColumnDef& before,
                                    const QString& detail) {
    const definitions::ColumnLine* line = section.Find(column.name);
    source.Refuse(line ? line->at : section.at,
                  QStringLiteral("it declares the column \"%1\" as %2, which cannot hold "
                                 "unchanged a value the adventure holds in it as %3 (%4)")
                      .arg(column.name, DeclarationText(column), DeclarationText(before), detail));
}

} // namespace

void RebuildTable(UpgradeSession& s, const QString& tableName,
                  const std::vector<db::ColumnDef>& layout,
                  const std::function<RowValues(const RowValues& old)>& map,
                  const definitions::DefinitionsModel* source) {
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
    const definitions::ColumnSection* section = source ? &sectionOf(*source, tableName) : nullptr;
    std::set<QString> newColumns;
    for (const auto& c : layout)
        newColumns.insert(c.name.toLower());
    // A column the table holds and the new layout lacks is kept, with its
    // declaration and every value: no layout, whatever its source, drops a
    // column of the adventure.
    std::vector<db::ColumnDef> shape = layout;
    std::set<QString> kept;
    std::map<QString, db::ColumnDef> declared;
    for (const db::ColumnDef& c : cn.Columns(*stored)) {
        declared[c.name.toLower()] = c;
        if (newColumns.insert(c.name.toLower()).second) {
            shape.push_back(c);
            kept.insert(c.name.toLower());
        }
    }

    // Every row, mapped, is in memory and checked against the new layout
    // before the old table goes.
    std::vector<RowValues> rows, olds;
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
            for (const QString& name : kept)
                row[name] = old[name];
            for (const auto& [name, value] : row)
                if (!newColumns.count(name))
                    Raise(err::ItemNotFound,
                          QStringLiteral("The new layout of table '%1' has no column '%2'.")
                              .arg(tableName, name));
            rows.push_back(std::move(row));
            if (source) olds.push_back(std::move(old));
        }
    }

    // No recordset of the layer may go on holding rows of the old table.
    const bool keep = db.blnKeepConnection;
    db.blnKeepConnection = true;
    db.CloseDatabase();
    db.blnKeepConnection = keep;

    cn.DropTable(*stored);
    // The section's names and types were checked as it was read; what the
    // database still refuses of its layout is the section's.
    if (section)
        source->OnLine(section->at, [&] { cn.CreateTable(tableName, shape); });
    else
        cn.CreateTable(tableName, shape);
    db::Recordset rs;
    rs.Open(QStringLiteral("SELECT * FROM ") + db::SqlName(tableName) +
                QStringLiteral(" WHERE 0 = 1"),
            cn);
    // Values go in in the layout's order, the key first, so that a value
    // the new layout refuses is reported with its row's key.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const RowValues& row = rows[r];
        rs.AddNew();
        for (const db::ColumnDef& column : shape) {
            const QString name = column.name.toLower();
            const auto value = row.find(name);
            if (value == row.end()) continue;
            // A value carried over as it was into a column the section
            // declares otherwise must come through unchanged.
            const auto before = declared.find(name);
            const bool carried = source && before != declared.end() &&
                                 !sameDeclaration(before->second, column) && olds[r].count(name) &&
                                 olds[r].at(name) == value->second;
            db::Field field = rs.Fields(column.name);
            try {
                field.SetValue(value->second);
            } catch (const RuntimeError& e) {
                if (!carried) throw;
                refuseDeclaration(*source, *section, column, before->second,
                                  e.Where().isEmpty() ? e.Description() : e.Where());
            }
            if (carried && !unchanged(value->second, field.Value(), column.type))
                refuseDeclaration(*source, *section, column, before->second,
                                  QStringLiteral("the value %1 would become %2")
                                      .arg(shown(value->second), shown(field.Value())));
        }
        rs.Update();
    }
    rs.Close();
}

} // namespace vostry::upgrade
