// SPDX-License-Identifier: MIT
#pragma once

#include "platform/runtime_error.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vostry {

// Flags, counters and indexes are 16-bit signed values; a result outside
// their range is the runtime's overflow error, never a silent wrap.
using Int16 = int16_t;
using Int32 = int32_t;

inline Int16 ToInt16(long long v) {
    if (v < std::numeric_limits<Int16>::min() || v > std::numeric_limits<Int16>::max())
        Raise(err::Overflow);
    return static_cast<Int16>(v);
}

inline Int32 ToInt32(long long v) {
    if (v < std::numeric_limits<Int32>::min() || v > std::numeric_limits<Int32>::max())
        Raise(err::Overflow);
    return static_cast<Int32>(v);
}

inline Int16 Add16(long long a, long long b) {
    return ToInt16(a + b);
}
inline Int16 Sub16(long long a, long long b) {
    return ToInt16(a - b);
}
inline Int16 Mul16(long long a, long long b) {
    return ToInt16(a * b);
}
inline Int32 Add32(long long a, long long b) {
    return ToInt32(a + b);
}
inline Int32 Sub32(long long a, long long b) {
    return ToInt32(a - b);
}
inline Int32 Mul32(long long a, long long b) {
    return ToInt32(a * b);
}

// Integer division, truncating toward zero; dividing by zero is error 11.
inline Int16 IntDiv16(long long a, long long b) {
    if (b == 0) Raise(err::DivisionByZero);
    return ToInt16(a / b);
}

// Rounds half to even, as the runtime's integer conversions do
// (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
inline double RoundHalfEven(double v) {
    double r = std::round(v); // half away from zero
    if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
    return r;
}

// Conversion of a number to a 16-/32-bit integer with banker's rounding;
// out of range (or not a number) is overflow.
inline Int16 CIntFromDouble(double v) {
    if (!std::isfinite(v)) Raise(err::Overflow);
    double r = RoundHalfEven(v);
    if (r < -32768.0 || r > 32767.0) Raise(err::Overflow);
    return static_cast<Int16>(r);
}

inline Int32 CLngFromDouble(double v) {
    if (!std::isfinite(v)) Raise(err::Overflow);
    double r = RoundHalfEven(v);
    if (r < -2147483648.0 || r > 2147483647.0) Raise(err::Overflow);
    return static_cast<Int32>(r);
}

} // namespace vostry
