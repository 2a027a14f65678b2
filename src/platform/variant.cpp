// SPDX-License-Identifier: MIT
#include "platform/variant.h"

#include <cmath>

namespace vostry {

// Builds typed values and converts them by the runtime's rules. Each factory stores its argument
// in one alternative of the storage, and that alternative alone decides what VarType reports. The
// numeric conversions go through toNumber, which raises for Null and has numericValue reduce the
// rest to a double, with text read by ParseNumber. CStr goes the other way and shares its number
// formatting with FormatDouble. No conversion changes the value it is called on.
Variant Variant::Null() {
    Variant v;
    v.v_ = NullTag{};
    return v;
}
Variant Variant::FromBool(bool b) {
    Variant v;
    v.v_ = b;
    return v;
}
Variant Variant::FromInteger(int16_t x) {
    Variant v;
    v.v_ = x;
    return v;
}
Variant Variant::FromLong(int32_t x) {
    Variant v;
    v.v_ = x;
    return v;
}
Variant Variant::FromByte(uint8_t x) {
    Variant v;
    v.v_ = x;
    return v;
}
Variant Variant::FromSingle(float x) {
    Variant v;
    v.v_ = x;
    return v;
}
Variant Variant::FromDouble(double x) {
    Variant v;
    v.v_ = x;
    return v;
}
// The caller has already multiplied by 10000, so 12.5 is passed as 125000. The wrapper struct
// gives the amount an alternative of its own; FromDate does the same, since a bare double would be
// stored as a Double.
Variant Variant::FromCurrency(int64_t scaled) {
    Variant v;
    v.v_ = CurrencyValue{scaled};
    return v;
}
Variant Variant::FromDate(double serial) {
    Variant v;
    v.v_ = DateValue{serial};
    return v;
}
Variant Variant::FromString(const QString& s) {
    Variant v;
    v.v_ = s;
    return v;
}
Variant Variant::FromBytes(const QByteArray& b) {
    Variant v;
    v.v_ = b;
    return v;
}

// Takes the smaller type that holds the number: 32767 becomes an Integer, 32768 a Long. This
// matters to operator==, which compares types too, so Variant(5) differs from FromLong(5).
Variant::Variant(int x) {
    if (x >= -32768 && x <= 32767)
        v_ = static_cast<int16_t>(x);
    else
        v_ = static_cast<int32_t>(x);
}

// The cases are positions in the Storage list, not Type values: a bool sits at index 2 but reports
// 11. Reordering Storage means reordering these cases with it.
Variant::Type Variant::VarType() const {
    switch (v_.index()) {
    case 0:
        return Type::Empty;
    case 1:
        return Type::Null;
    case 2:
        return Type::Boolean;
    case 3:
        return Type::Integer;
    case 4:
        return Type::Long;
    case 5:
        return Type::Byte;
    case 6:
        return Type::Single;
    case 7:
        return Type::Double;
    case 8:
        return Type::Currency;
    case 9:
        return Type::Date;
    case 10:
        return Type::String;
    default:
        return Type::Bytes;
    }
}

namespace {

// The numeric value of anything but Null, text that is not a number and bytes.
bool numericValue(const Variant& v, double& out) {
    return std::visit(
        [&](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out = 0;
                return true;
            } else if constexpr (std::is_same_v<T, bool>) {
                // True counts as -1, so it gives -1 in arithmetic, not C++'s 1.
                out = x ? -1 : 0;
                return true;
            } else if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                                 std::is_same_v<T, uint8_t> || std::is_same_v<T, float> ||
                                 std::is_same_v<T, double>) {
                out = static_cast<double>(x);
                return true;
            } else if constexpr (std::is_same_v<T, Variant::CurrencyValue>) {
                out = static_cast<double>(x.scaled) / 10000.0;
                return true;
            } else if constexpr (std::is_same_v<T, Variant::DateValue>) {
                out = x.serial;
                return true;
            } else if constexpr (std::is_same_v<T, QString>) {
                return ParseNumber(x, out);
            } else {
                // Null and byte arrays end here. NullTag is private to Variant, so this function
                // cannot name it in a branch of its own.
                return false;
            }
        },
        v.Raw());
}

// Declared early because CStr needs it for Singles, ahead of its definition further down.
QString formatWithDigits(double v, int digits);

double toNumber(const Variant& v) {
    // Null has to be tested first: numericValue only returns false for it, which would raise 13
    // instead of 94.
    if (v.IsNull()) Raise(err::InvalidUseOfNull);
    double d = 0;
    if (!numericValue(v, d)) Raise(err::TypeMismatch);
    return d;
}

} // namespace

// An Empty value counts as numeric, because numericValue reads it as 0.
bool Variant::IsNumeric() const {
    if (IsNull() || VarType() == Type::Bytes) return false;
    double d;
    return numericValue(*this, d);
}

int16_t Variant::CInt() const {
    return CIntFromDouble(toNumber(*this));
}
int32_t Variant::CLng() const {
    return CLngFromDouble(toNumber(*this));
}
double Variant::CDbl() const {
    return toNumber(*this);
}

bool Variant::CBool() const {
    if (IsNull()) Raise(err::InvalidUseOfNull);
    // The words are tried first because ParseNumber does not know them. Other text must read as a
    // number: "0" is false, "-1" is true and "yes" raises 13.
    if (auto s = std::get_if<QString>(&v_)) {
        QString t = s->trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    }
    return toNumber(*this) != 0;
}

QString Variant::CStr() const {
    return std::visit(
        [&](const auto& x) -> QString {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return QString();
            } else if constexpr (std::is_same_v<T, NullTag>) {
                Raise(err::InvalidUseOfNull);
            } else if constexpr (std::is_same_v<T, bool>) {
                return x ? QStringLiteral("True") : QStringLiteral("False");
            } else if constexpr (std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                                 std::is_same_v<T, uint8_t>) {
                return QString::number(x);
            } else if constexpr (std::is_same_v<T, float>) {
                // Seven digits hide what widening adds: 0.1 held as a Single is about 0.100000001
                // as a double, and comes out as "0.1".
                return formatWithDigits(static_cast<double>(x), 7);
            } else if constexpr (std::is_same_v<T, double>) {
                return FormatDouble(x);
            } else if constexpr (std::is_same_v<T, CurrencyValue>) {
                return FormatDouble(static_cast<double>(x.scaled) / 10000.0);
            } else if constexpr (std::is_same_v<T, DateValue>) {
                return FormatDouble(x.serial);
            } else if constexpr (std::is_same_v<T, QString>) {
                return x;
            } else {
                Raise(err::TypeMismatch);
            }
        },
        v_);
}

QByteArray Variant::Bytes() const {
    if (IsNull()) Raise(err::InvalidUseOfNull);
    if (auto b = std::get_if<QByteArray>(&v_)) return *b;
    Raise(err::TypeMismatch);
}

// Takes whatever converts to a number, not only a Date: Empty gives 0 and the text "2.5" gives
// 2.5.
double Variant::DateSerial() const {
    return toNumber(*this);
}

bool ParseNumber(const QString& text, double& out) {
    QString t = text.trimmed();
    if (t.isEmpty()) return false;
    if (t.startsWith(QLatin1Char('&'))) {
        int base = 0;
        if (t.size() > 2 && (t[1] == u'H' || t[1] == u'h')) base = 16;
        if (t.size() > 2 && (t[1] == u'O' || t[1] == u'o')) base = 8;
        if (base == 0) return false;
        bool ok = false;
        // The range tests below turn "&HFFFF" into -1, "&H10000" into 65536 and "&HFFFFFFFF" into
        // -1 again.
        qulonglong v = t.mid(2).toULongLong(&ok, base);
        if (!ok) return false;
        // "&H" literals are 16-bit when they fit, 32-bit otherwise, both signed.
        if (v <= 0xFFFF)
            out = static_cast<int16_t>(static_cast<uint16_t>(v));
        else if (v <= 0xFFFFFFFFull)
            out = static_cast<int32_t>(static_cast<uint32_t>(v));
        else
            return false;
        return true;
    }
    // Only plain decimal notation: C's parser would also take "inf", "nan" and hex.
    int i = 0;
    const int n = t.size();
    if (t[i] == u'+' || t[i] == u'-') ++i;
    int digits = 0;
    // isDigit also accepts the digits of other scripts, so the test against 128 limits the scan to
    // ASCII.
    while (i < n && t[i].isDigit() && t[i].unicode() < 128)
        ++i, ++digits;
    if (i < n && t[i] == u'.') {
        ++i;
        while (i < n && t[i].isDigit() && t[i].unicode() < 128)
            ++i, ++digits;
    }
    // Digits are counted on both sides of the point, so "5." and ".5" pass while "." and "+" fail.
    if (digits == 0) return false;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-')) ++i;
        int expDigits = 0;
        while (i < n && t[i].isDigit() && t[i].unicode() < 128)
            ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    // Whatever is left over, as in "12abc", makes the whole text no number.
    if (i != n) return false;
    bool ok = false;
    out = t.toDouble(&ok);
    return ok && std::isfinite(out);
}

bool IsNumericText(const QString& text) {
    double d;
    return ParseNumber(text, d);
}

namespace {

// The runtime writes a number with as many significant digits as its type
// holds: 15 for a Double, 7 for a Single.
QString formatWithDigits(double v, int digits) {
    if (v == 0) return QStringLiteral("0");
    // Whole numbers below 10^digits are written in full; the limit also keeps the cast within long
    // long. With 15 digits, 1e15 is past it and becomes "1E+15".
    if (std::trunc(v) == v && std::fabs(v) < std::pow(10.0, digits))
        return QString::number(static_cast<long long>(v));
    QString s = QString::number(v, 'g', digits);
    // Qt writes "1e+16"; the runtime writes "1E+16".
    int e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        QChar sign = exp[0];
        QString expDigits = exp.mid(1);
        // The exponent keeps at least two digits: 007 becomes 07, 7 becomes 07 and 100 stays.
        while (expDigits.size() > 2 && expDigits.startsWith(QLatin1Char('0')))
            expDigits.remove(0, 1);
        if (expDigits.size() < 2) expDigits.prepend(QLatin1Char('0'));
        s = mant + QLatin1Char('E') + sign + expDigits;
    }
    return s;
}

} // namespace

// Fifteen digits drop the noise of binary fractions: 0.1 + 0.2 gives "0.3".
QString FormatDouble(double v) {
    return formatWithDigits(v, 15);
}

} // namespace vostry
