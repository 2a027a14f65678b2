// SPDX-License-Identifier: MIT
#include "upgrade/framework/dictionary_rows.h"

#include "data/table_access.h"
#include "platform/checked_int.h"

#include <vector>

namespace vostry::upgrade {
namespace {

// The starting values a new row can get. Text, Zero and Empty are fixed, while See takes the
// number handed to fillValue.
enum class Fill { Text, Zero, Empty, See };

// The optional columns of the dictionary, with what a new row gets in each
// and the first stage whose rows fill it.
struct OptionalColumn {
    const char* name;
    Fill fill;
    RowGroups from;
};
// Built once, on the first call, and shared by NewRowSetting and Write, so a column added here
// reaches both.
const std::vector<OptionalColumn>& optionalColumns() {
    static const std::vector<OptionalColumn> columns = {
        {"Search", Fill::Text, RowGroups::UpTo20},
        {"Expand", Fill::Text, RowGroups::UpTo20},
        {"See", Fill::See, RowGroups::UpTo20},
        {"Export", Fill::Zero, RowGroups::UpTo20},
        {"AllowAdd", Fill::Text, RowGroups::UpTo20},
        {"AllowAddBef", Fill::Text, RowGroups::UpTo20},
        {"AllowDelete", Fill::Text, RowGroups::UpTo20},
        {"AllowEdit", Fill::Text, RowGroups::UpTo20},
        {"AllowLoad", Fill::Text, RowGroups::UpTo20},
        {"AllowSave", Fill::Text, RowGroups::UpTo20},
        {"AllowPrint", Fill::Text, RowGroups::UpTo20},
        {"AllowPrPre", Fill::Text, RowGroups::UpTo20},
        {"AllowKeyChg", Fill::Text, RowGroups::UpTo31},
        {"AllowImpExp", Fill::Text, RowGroups::UpTo31},
        {"AllowExp", Fill::Text, RowGroups::UpTo44},
        {"GridWidth", Fill::Zero, RowGroups::UpTo44},
        {"WpbExp", Fill::Zero, RowGroups::UpTo50},
        {"AltName", Fill::Empty, RowGroups::UpTo50},
        {"AllowChgSort", Fill::Text, RowGroups::UpTo50},
    };
    return columns;
}

// `see` counts only for Fill::See, which leaves the switch for the last return; the other kinds
// ignore it.
Variant fillValue(Fill fill, int16_t see) {
    switch (fill) {
    case Fill::Text:
        return Variant(QStringLiteral("N"));
    case Fill::Zero:
        return Variant::FromInteger(0);
    case Fill::Empty:
        return Variant(QString(""));
    case Fill::See:
        break;
    }
    return Variant::FromInteger(see);
}

} // namespace

// Matches the name without regard to case and ignores the stage in `from`, so "gridwidth" gives 0
// and "TableKey" gives nothing.
std::optional<Variant> NewRowSetting(const QString& column) {
    for (const OptionalColumn& c : optionalColumns())
        if (column.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return fillValue(c.fill, 0);
    return std::nullopt;
}

DictionaryRowWriter::DictionaryRowWriter(UpgradeSession& s, RowGroups groups, int16_t see)
    : s_(s), groups_(groups), see_(see) {}

std::optional<int16_t> DictionaryRowWriter::NextKey() {
    // The column lookup below goes through the connection, so it is opened first when its state is
    // not 1.
    if (s_.db.cnAdv.State() != 1) s_.db.OpenTable(0, QStringLiteral("def"));
    if (!s_.db.cnAdv.Column(QStringLiteral("Tables"), QStringLiteral("TableKey")))
        return std::nullopt;
    // Descending order puts the highest key in the first row, the only one read; negative keys are
    // filtered out.
    s_.db.OpenTable(tbl::Tables, QStringLiteral("*"), QStringLiteral("tablekey>=0"),
                    QStringLiteral("tablekey desc"));
    db::Recordset& rs = s_.db.rsTables;
    if (rs.Eof()) return int16_t{1};
    // With keys 7, 3 and -2 the first row holds 7 and the result is 8.
    return Add16(rs.Fields(QStringLiteral("tablekey")).Value().CInt(), 1);
}

// Reopens the same rsTables that NextKey reads, so a key has to be taken before this call, as
// WriteWithNextKey does by passing it as an argument.
void DictionaryRowWriter::Write(const DictionaryRow& row, std::optional<int16_t> key) {
    // A column the dictionary lists already (its level's marker row was
    // lost, not this one) keeps its one row.
    s_.db.OpenTable(tbl::Tables, QStringLiteral("*"),
                    QStringLiteral("tablenum = ? and fieldname = ?"), std::nullopt,
                    {Variant::FromInteger(row.tableNum), Variant(row.fieldName)});
    db::Recordset& rs = s_.db.rsTables;
    // An existing row is left exactly as it is, and the key passed in goes unused.
    if (!rs.Eof()) return;
    rs.AddNew();
    if (key && rs.HasField(QStringLiteral("TableKey")))
        rs.Fields(QStringLiteral("TableKey")) = Variant::FromInteger(*key);
    rs.Fields(QStringLiteral("TableName")) = Variant(row.tableName);
    rs.Fields(QStringLiteral("TableNum")) = Variant::FromInteger(row.tableNum);
    rs.Fields(QStringLiteral("FieldName")) = Variant(row.fieldName);
    rs.Fields(QStringLiteral("FieldType")) = Variant(row.fieldType);
    rs.Fields(QStringLiteral("FieldSize")) = Variant::FromInteger(row.fieldSize);
    for (const OptionalColumn& c : optionalColumns()) {
        // Compares by declaration order, so RowGroups must stay in ascending order. A writer for
        // UpTo31 (1) fills AllowKeyChg (1) but skips GridWidth (UpTo44, 2).
        if (static_cast<int>(c.from) > static_cast<int>(groups_)) continue;
        const QString name = QString::fromLatin1(c.name);
        // Being in the writer's range does not prove the column exists, since an older dictionary
        // may lack it.
        if (!rs.HasField(name)) continue;
        rs.Fields(name) = fillValue(c.fill, see_);
    }
    rs.Update();
}

} // namespace vostry::upgrade
