// SPDX-License-Identifier: MIT
#pragma once

#include "platform/checked_int.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <variant>

namespace vostry {

// A value as the database and the runtime hand it around: it can be Empty
// (never assigned), Null (the database's missing value) or a typed value.
// The conversions follow the runtime's rules: Null converts to nothing but
// raises 94, numbers round half to even into integers, Booleans are -1 and 0,
// text converts to a number only when it reads as one (else 13).
class Variant {
  public:
    // The runtime's VarType numbers.
    enum class Type {
        Empty = 0,
        Null = 1,
        Integer = 2,
        Long = 3,
        Single = 4,
        Double = 5,
        Currency = 6,
        Date = 7,
        String = 8,
        Boolean = 11,
        Byte = 17,
        Bytes = 8209,
    };

    struct DateValue {
        double serial = 0; // days since 1899-12-30, time as the fraction
        bool operator==(const DateValue&) const = default;
    };
    struct CurrencyValue {
        int64_t scaled = 0; // value * 10000
        bool operator==(const CurrencyValue&) const = default;
    };

    Variant() = default;
    static Variant Null();
    static Variant FromBool(bool b);
    static Variant FromInteger(int16_t v);
    static Variant FromLong(int32_t v);
    static Variant FromByte(uint8_t v);
    static Variant FromSingle(float v);
    static Variant FromDouble(double v);
    static Variant FromCurrency(int64_t scaled);
    static Variant FromDate(double serial);
    static Variant FromString(const QString& s);
    static Variant FromBytes(const QByteArray& b);

    // Convenience constructors for literals in code and tests.
    Variant(bool b) : Variant(FromBool(b)) {}
    Variant(int v);
    Variant(double v) : Variant(FromDouble(v)) {}
    Variant(const QString& s) : Variant(FromString(s)) {}
    Variant(const char* s) : Variant(FromString(QString::fromUtf8(s))) {}

    Type VarType() const;
    bool IsNull() const { return std::holds_alternative<NullTag>(v_); }
    bool IsEmpty() const { return std::holds_alternative<std::monostate>(v_); }
    bool IsNumeric() const; // a number, a Boolean, a date, or text that reads as a number

    // Conversions; each raises 94 for Null and 13 for what cannot convert.
    int16_t CInt() const;
    int32_t CLng() const;
    double CDbl() const;
    bool CBool() const;
    QString CStr() const;
    QByteArray Bytes() const; // only a byte array converts
    double DateSerial() const;

    // The raw stored form, for the database layer.
    const auto& Raw() const { return v_; }

    // Equality of type and value (not the runtime's loose "=").
    bool operator==(const Variant& o) const { return v_ == o.v_; }

  private:
    struct NullTag {
        bool operator==(const NullTag&) const { return true; }
    };
    using Storage = std::variant<std::monostate, NullTag, bool, int16_t, int32_t, uint8_t, float,
                                 double, CurrencyValue, DateValue, QString, QByteArray>;
    Storage v_;
};

// Reads text as a number the way the runtime's conversions do: surrounding
// blanks ignored, an optional sign, decimals with "." and an exponent, and
// "&H"/"&O" prefixes for hexadecimal and octal. Returns false when the text
// is not a number.
bool ParseNumber(const QString& text, double& out);
bool IsNumericText(const QString& text);

// Formats a double as the runtime's text conversion does (up to 15
// significant digits, no trailing zeros, "E+nn" exponent when needed).
QString FormatDouble(double v);

} // namespace vostry
