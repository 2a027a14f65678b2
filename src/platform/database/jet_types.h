// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>

namespace vostry::db {

// The declared type of a column, with the data-type numbers and names that
// adventure databases and their field dictionary use.
enum class JetType {
    SmallInt = 2,         // adSmallInt: 16-bit integer
    Integer = 3,          // adInteger: 32-bit integer
    Single = 4,           // adSingle
    Double = 5,           // adDouble
    Currency = 6,         // adCurrency
    Date = 7,             // adDate
    Boolean = 11,         // adBoolean: stored -1 / 0
    Decimal = 14,         // adDecimal
    UnsignedTinyInt = 17, // adUnsignedTinyInt: 0..255
    BigInt = 20,          // adBigInt
    Guid = 72,            // adGUID
    Numeric = 131,        // adNumeric
    VarBinary = 204,      // adVarBinary
    LongVarBinary = 205,  // adLongVarBinary: raw bytes
    VarWChar = 202,       // adVarWChar n: text of at most n characters
    LongVarWChar = 203,   // adLongVarWChar: long text
};

// "adVarWChar" and so on; the reverse lookup ignores case.
QString JetTypeName(JetType t);
std::optional<JetType> JetTypeFromName(const QString& name);

bool IsTextType(JetType t);
bool IsIntegerType(JetType t);
bool IsBinaryType(JetType t);

// The size a text column gets when none is declared (the provider's default).
constexpr int kDefaultTextSize = 255;

struct ColumnDef {
    QString name;
    JetType type = JetType::Integer;
    int size = 0;                 // characters for adVarWChar; 0 = the default / none
    bool allowZeroLength = false; // text columns: may hold the empty text
    bool operator==(const ColumnDef&) const = default;
};

// The characters a text column so declared holds: its size, or the
// provider's default where it declares none. Everything that fits, checks
// or reports a text's size asks this one place.
constexpr int TextSize(const ColumnDef& c) {
    return c.size > 0 ? c.size : kDefaultTextSize;
}

// The storage declaration of a column in our files: text compares and
// sorts without regard to case everywhere.
QString SqlDeclaration(const ColumnDef& c);

// The name of the collation that every text column carries.
inline const char* const kTextCollation = "JETTEXT";

} // namespace vostry::db
