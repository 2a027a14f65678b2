// SPDX-License-Identifier: MIT
#include "platform/ansi.h"

#include "platform/runtime_error.h"

#include <array>

namespace vostry {
namespace {

// Codes 0x80..0x9F of Windows-1252. The five codes the code page leaves
// undefined map to the C1 control with the same number, as Windows does.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Inverse of Chr, with -1 for a character the code page lacks. U+20AC is found at index 0 and
// gives 0x80; U+0080 is not in the table and gives -1.
int codeOf(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == u) return 0x80 + i;
    return -1;
}

} // namespace

QChar Chr(long long code) {
    if (code < 0 || code > 255) Raise(err::InvalidProcedureCall);
    // Only this block differs from Unicode; all other codes equal their code point.
    if (code >= 0x80 && code < 0xA0) return QChar(kHigh[code - 0x80]);
    return QChar(static_cast<char16_t>(code));
}

int AnsiCode(QChar c) {
    int code = codeOf(c.unicode());
    return code < 0 ? 63 : code;
}

bool IsAnsiRepresentable(QChar c) {
    return codeOf(c.unicode()) >= 0;
}

QChar UCase(QChar c) {
    const QChar upper = c.toUpper();
    // Both forms must have a code, so the result never encodes as "?" where the original did not.
    return upper != c && codeOf(upper.unicode()) >= 0 && codeOf(c.unicode()) >= 0 ? upper : c;
}

QString UCase(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        c = UCase(c);
    return out;
}

int Asc(const QString& text) {
    if (text.isEmpty()) Raise(err::InvalidProcedureCall);
    return AnsiCode(text.at(0));
}

QByteArray EncodeAnsi(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text)
        out.append(static_cast<char>(AnsiCode(c)));
    return out;
}

QString DecodeAnsi(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    // Where char is signed, byte 0xE9 would reach Chr as a negative number and raise an error,
    // hence the cast to unsigned char.
    for (char b : bytes)
        out.append(Chr(static_cast<unsigned char>(b)));
    return out;
}

} // namespace vostry
