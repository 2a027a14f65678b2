// SPDX-License-Identifier: MIT
#include "platform/database/jet_types.h"

#include "platform/database/connection_internal.h"

#include <array>
#include <utility>

namespace vostry::db {
namespace {

constexpr std::array<std::pair<JetType, const char*>, 16> kNames = {{
    {JetType::SmallInt, "adSmallInt"},
    {JetType::Integer, "adInteger"},
    {JetType::Single, "adSingle"},
    {JetType::Double, "adDouble"},
    {JetType::Currency, "adCurrency"},
    {JetType::Date, "adDate"},
    {JetType::Boolean, "adBoolean"},
    {JetType::Decimal, "adDecimal"},
    {JetType::UnsignedTinyInt, "adUnsignedTinyInt"},
    {JetType::BigInt, "adBigInt"},
    {JetType::Guid, "adGUID"},
    {JetType::Numeric, "adNumeric"},
    {JetType::VarBinary, "adVarBinary"},
    {JetType::LongVarBinary, "adLongVarBinary"},
    {JetType::VarWChar, "adVarWChar"},
    {JetType::LongVarWChar, "adLongVarWChar"},
}};

} // namespace

std::vector<JetType> detail::JetTypes() {
    std::vector<JetType> types;
    for (const auto& entry : kNames)
        types.push_back(entry.first);
    return types;
}

QString JetTypeName(JetType t) {
    for (const auto& [type, name] : kNames)
        if (type == t) return QString::fromLatin1(name);
    return QString();
}

std::optional<JetType> JetTypeFromName(const QString& name) {
    for (const auto& [type, n] : kNames)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return type;
    return std::nullopt;
}

bool IsTextType(JetType t) {
    return t == JetType::VarWChar || t == JetType::LongVarWChar || t == JetType::Guid;
}

bool IsIntegerType(JetType t) {
    return t == JetType::SmallInt || t == JetType::Integer || t == JetType::UnsignedTinyInt ||
           t == JetType::BigInt || t == JetType::Boolean;
}

bool IsBinaryType(JetType t) {
    return t == JetType::LongVarBinary || t == JetType::VarBinary;
}

QString SqlDeclaration(const ColumnDef& c) {
    QString quoted = QLatin1Char('"') +
                     QString(c.name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                     QLatin1Char('"');
    if (IsTextType(c.type))
        return quoted + QLatin1String(" TEXT COLLATE ") + QLatin1String(kTextCollation);
    if (IsIntegerType(c.type)) return quoted + QLatin1String(" INTEGER");
    if (IsBinaryType(c.type)) return quoted + QLatin1String(" BLOB");
    if (c.type == JetType::Date) return quoted + QLatin1String(" REAL");
    if (c.type == JetType::Decimal || c.type == JetType::Numeric)
        return quoted + QLatin1String(" NUMERIC");
    return quoted + QLatin1String(" REAL");
}

} // namespace vostry::db
