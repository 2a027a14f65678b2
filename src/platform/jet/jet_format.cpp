// SPDX-License-Identifier: MIT
#include "platform/jet/jet_format.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace vostry::jet {
namespace {

// The part of page 0 that Jet masks with a fixed RC4 key stream.
constexpr int kMaskedStart = 0x18;
constexpr int kMaskedEnd = 0x98;
constexpr int kVersionOffset = 0x14;
constexpr int kDbKeyOffset = 0x3E;
constexpr int kPasswordOffset = 0x42;
constexpr int kPasswordBytes = 40;
constexpr int kCreatedOffset = 0x72;

void rc4(const unsigned char* key, int keyLen, unsigned char* data, int len) {
    std::array<unsigned char, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keyLen]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < len; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

} // namespace

int16_t ReadInt16(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int16_t>(uint16_t(b[0]) | uint16_t(b[1]) << 8);
}

int32_t ReadInt32(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
}

int64_t ReadInt64(const char* p) {
    return static_cast<int64_t>(uint64_t(uint32_t(ReadInt32(p))) |
                                uint64_t(uint32_t(ReadInt32(p + 4))) << 32);
}

float ReadSingle(const char* p) {
    uint32_t bits = static_cast<uint32_t>(ReadInt32(p));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double ReadDouble(const char* p) {
    uint64_t bits = static_cast<uint64_t>(ReadInt64(p));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::optional<JetHeader> ParseJetHeader(QByteArrayView page0) {
    if (page0.size() < kMaskedEnd) return std::nullopt;
    const QByteArrayView magic = page0.sliced(4, 16);
    JetHeader h;
    if (magic == QByteArrayView("Standard ACE DB\0", 16))
        h.ace = true;
    else if (magic != QByteArrayView("Standard Jet DB\0", 16))
        return std::nullopt;
    h.version = static_cast<unsigned char>(page0[kVersionOffset]);

    QByteArray page = page0.first(kMaskedEnd).toByteArray();
    auto* masked = reinterpret_cast<unsigned char*>(page.data()) + kMaskedStart;
    static const unsigned char kKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
    rc4(kKey, 4, masked, kMaskedEnd - kMaskedStart);
    h.dbKey = static_cast<uint32_t>(ReadInt32(page.constData() + kDbKeyOffset));
    if (h.ace || h.version != static_cast<int>(JetVersion::Jet4)) return h;

    h.created = ReadDouble(page.constData() + kCreatedOffset);
    // Jet 4 further masks the password with the integer part of the
    // creation date, repeated.
    char dateKey[4] = {0, 0, 0, 0};
    if (std::isfinite(h.created) && std::fabs(h.created) < 2147483647.0) {
        const int32_t whole = static_cast<int32_t>(h.created);
        for (int i = 0; i < 4; ++i)
            dateKey[i] = static_cast<char>((static_cast<uint32_t>(whole) >> (8 * i)) & 0xFF);
    }
    QString password;
    for (int i = 0; i + 1 < kPasswordBytes; i += 2) {
        const char lo = page[kPasswordOffset + i] ^ dateKey[i % 4];
        const char hi = page[kPasswordOffset + i + 1] ^ dateKey[(i + 1) % 4];
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(lo) |
                                                    static_cast<unsigned char>(hi) << 8);
        if (unit == 0) break;
        password += QChar(unit);
    }
    h.hasPassword = !password.isEmpty();
    h.password = password;
    return h;
}

namespace {

// Hands each UTF-16 unit of a stored text to `take` in order; stops early
// when `take` returns false.
template <typename Take> void forEachUnit(QByteArrayView stored, Take take) {
    const auto* b = reinterpret_cast<const unsigned char*>(stored.data());
    const qsizetype n = stored.size();
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        bool compressed = true;
        qsizetype i = 2;
        while (i < n) {
            if (b[i] == 0) {
                // A zero byte switches between one- and two-byte runs (as
                // the writers and other readers of the format treat it).
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                if (!take(char16_t(b[i]))) return;
                ++i;
            } else if (i + 1 < n) {
                if (!take(char16_t(b[i] | b[i + 1] << 8))) return;
                i += 2;
            } else {
                break;
            }
        }
        return;
    }
    for (qsizetype i = 0; i + 1 < n; i += 2)
        if (!take(char16_t(b[i] | b[i + 1] << 8))) return;
}

} // namespace

QString DecodeText(QByteArrayView stored) {
    const bool marked = stored.size() >= 2 && static_cast<unsigned char>(stored[0]) == 0xFF &&
                        static_cast<unsigned char>(stored[1]) == 0xFE;
    QString out(marked ? stored.size() - 2 : stored.size() / 2, Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    qsizetype length = 0;
    forEachUnit(stored, [&](char16_t u) {
        to[length++] = u;
        return true;
    });
    out.truncate(length);
    return out;
}

qsizetype DecodeTextToUtf8(QByteArrayView stored, char* out) {
    const auto* b = reinterpret_cast<const unsigned char*>(stored.data());
    const qsizetype n = stored.size();
    auto* to = reinterpret_cast<unsigned char*>(out);
    auto word = [b](qsizetype at) {
        uint64_t w;
        std::memcpy(&w, b + at, sizeof w);
        return w;
    };
    constexpr bool littleEndian = std::endian::native == std::endian::little;
    // Most texts are compressed and plain ASCII: their bytes are the UTF-8.
    // Eight at a time while none is zero (which starts a two-byte run) or
    // above 0x7F.
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        auto ascii8 = [](uint64_t w) {
            return !((w | (w - 0x0101010101010101u)) & 0x8080808080808080u);
        };
        qsizetype i = 2;
        for (; i + 8 <= n; i += 8) {
            const uint64_t w = word(i);
            if (!ascii8(w)) break;
            std::memcpy(to + i - 2, &w, sizeof w);
        }
        // When all before were ASCII, the last few bytes as one stretch
        // that overlaps those, or, in a short text, as two stretches that
        // overlap each other.
        if (i < n && i + 8 > n) {
            if (n - 2 >= 8) {
                const uint64_t w = word(n - 8);
                if (ascii8(w)) {
                    std::memcpy(to + n - 10, &w, sizeof w);
                    return n - 2;
                }
            } else if (n - 2 >= 4) {
                uint32_t first, last;
                std::memcpy(&first, b + 2, sizeof first);
                std::memcpy(&last, b + n - 4, sizeof last);
                if (!(((first | (first - 0x01010101u)) | (last | (last - 0x01010101u))) &
                      0x80808080u)) {
                    std::memcpy(to, &first, sizeof first);
                    std::memcpy(to + n - 6, &last, sizeof last);
                    return n - 2;
                }
            }
        }
        for (; i < n && static_cast<unsigned char>(b[i] - 1) < 0x7F; ++i)
            to[i - 2] = b[i];
        if (i == n) return n - 2;
    }
    bool surrogate = false;
    auto put = [&](char16_t u) {
        if (u < 0x80) {
            *to++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            *to++ = static_cast<unsigned char>(0xC0 | u >> 6);
            *to++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u < 0xE000) {
            surrogate = true;
            return false;
        } else {
            *to++ = static_cast<unsigned char>(0xE0 | u >> 12);
            *to++ = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
            *to++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
        return true;
    };
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        forEachUnit(stored, put);
    } else {
        qsizetype i = 0;
        // Uncompressed: four units at a time while all are ASCII.
        if constexpr (littleEndian) {
            auto put4 = [](unsigned char* at, uint64_t w) {
                at[0] = static_cast<unsigned char>(w);
                at[1] = static_cast<unsigned char>(w >> 16);
                at[2] = static_cast<unsigned char>(w >> 32);
                at[3] = static_cast<unsigned char>(w >> 48);
            };
            for (; i + 8 <= n; i += 8) {
                const uint64_t w = word(i);
                if (w & 0xFF80FF80FF80FF80u) break;
                put4(to, w);
                to += 4;
            }
            // When all before were ASCII, the last four units as one
            // stretch that overlaps those (an odd last byte is dropped).
            const qsizetype whole = n & ~qsizetype(1);
            if (i + 8 > n && i < whole && whole >= 8) {
                const uint64_t w = word(whole - 8);
                if (!(w & 0xFF80FF80FF80FF80u)) {
                    put4(reinterpret_cast<unsigned char*>(out) + (whole - 8) / 2, w);
                    return whole / 2;
                }
            }
        }
        for (; i + 1 < n; i += 2)
            if (!put(char16_t(b[i] | b[i + 1] << 8))) break;
    }
    return surrogate ? -1 : to - reinterpret_cast<unsigned char*>(out);
}

QString DecodeDecimal(QByteArrayView stored, int scale) {
    if (stored.size() < 17) return QString();
    const auto* b = reinterpret_cast<const unsigned char*>(stored.data());
    const bool negative = b[0] != 0;
    unsigned __int128 magnitude = 0;
    for (int word = 0; word < 4; ++word) {
        const auto* w = b + 1 + word * 4;
        const uint32_t v =
            uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
        magnitude = (magnitude << 32) | v;
    }
    QString digits;
    do {
        digits.prepend(QChar(u'0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    if (scale < 0) scale = 0;
    if (scale > 0) {
        while (digits.size() <= scale)
            digits.prepend(u'0');
        digits.insert(digits.size() - scale, u'.');
    }
    if (negative) digits.prepend(u'-');
    return digits;
}

QString FormatGuid(QByteArrayView stored) {
    if (stored.size() < 16) return QString();
    const auto* b = reinterpret_cast<const unsigned char*>(stored.data());
    // Data1, Data2 and Data3 are little-endian; Data4 is 8 bytes in order.
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    QString s = QStringLiteral("{");
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += u'-';
        s += QStringLiteral("%1").arg(b[order[i]], 2, 16, QLatin1Char('0')).toUpper();
    }
    s += u'}';
    return s;
}

} // namespace vostry::jet
