// SPDX-License-Identifier: MIT
#include "upgrade/corrections/text_scans.h"

#include "output/markup_validation.h"
#include "platform/database/connection.h"

#include <array>
#include <cstring>
#include <sqlite3.h>

namespace vostry::upgrade {
namespace {

// What a byte of a description is to the scan below.
enum class ByteKind : unsigned char { WordPart, Blank, Markup, Wide };

constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (int b = 0x80; b < 0x100; ++b)
        kinds[b] = ByteKind::Wide;
    for (const unsigned char b : {'&', '<', '>'})
        kinds[b] = ByteKind::Markup;
    for (const unsigned char b : {' ', '\r', '\n'})
        kinds[b] = ByteKind::Blank;
    return kinds;
}();

// The texts are read as the database stores them (UTF-8). A word's length
// counts characters as the checker counts them; a sequence that is not
// plainly one character of two or three bytes is left to the checker.
// Every text of the adventure passes here at its first opening, hence the
// table of byte kinds.
bool plainDescription(const unsigned char* p, int n) {
    int word = 0;
    int i = 0;
    while (i < n) {
        // A run of a word's one-byte characters, its length judged at its end.
        const int start = i;
        while (i < n && kByteKinds[p[i]] == ByteKind::WordPart)
            ++i;
        word += i - start;
        if (word > MarkupValidator::kMaxWordLength) return false;
        if (i == n) break;
        const unsigned char b = p[i];
        const ByteKind kind = kByteKinds[b];
        if (kind == ByteKind::Markup) return false;
        if (kind == ByteKind::Blank) {
            word = 0;
            ++i;
            continue;
        }
        const int length = b >= 0xF0 ? 0 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > n) return false;
        for (int k = 1; k < length; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        // The line marker, character 140 of the code page (U+0152).
        if (length == 2 && b == 0xC5 && p[i + 1] == 0x92)
            word = 0;
        else if (++word > MarkupValidator::kMaxWordLength)
            return false;
        i += length;
    }
    return true;
}

bool mayNameMovedFlag(const unsigned char* p, int n) {
    // The text routines refuse longer texts: the scan must meet them.
    if (n > 32767) return true;
    for (int i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b == '&') return true;
        if (b == '2' && i + 1 < n) {
            const unsigned char next = p[i + 1];
            if ((next >= '5' && next <= '7') || next == '.') return true;
        }
    }
    return false;
}

// NOTCR, WORN, CARRIED or HERE with each letter in either case, matched
// byte by byte as a pattern of letter classes ("[Nn][Oo]...") matches.
bool holdsLocationKeyword(const unsigned char* p, int n) {
    static const char* const keywords[] = {"notcr", "worn", "carried", "here"};
    // Setting bit 5 turns a capital letter into its small one, and only a
    // letter's two cases end on a small letter.
    auto same = [](unsigned char b, char small) { return (b | 0x20) == small; };
    // Every keyword holds an R, which compiled streams of numbers lack.
    const auto size = static_cast<std::size_t>(n);
    if (!std::memchr(p, 'r', size) && !std::memchr(p, 'R', size)) return false;
    for (int i = 0; i < n; ++i)
        for (const char* word : keywords) {
            int k = 0;
            while (word[k] && i + k < n && same(p[i + k], word[k]))
                ++k;
            if (!word[k]) return true;
        }
    return false;
}

bool hasOldMarker(const unsigned char* p, int n) {
    return std::memchr(p, 0x7F, static_cast<std::size_t>(n)) != nullptr;
}

template <bool (*Scan)(const unsigned char*, int), int IfNull, int IfNumber, int IfBytes>
void textFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        sqlite3_result_int(ctx, IfNull);
        return;
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_value_text(argv[0]);
        const int bytes = sqlite3_value_bytes(argv[0]);
        sqlite3_result_int(ctx, text && Scan(text, bytes) ? 1 : 0);
        return;
    }
    case SQLITE_BLOB:
        if (IfBytes < 0) {
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(argv[0]));
            const int n = sqlite3_value_bytes(argv[0]);
            sqlite3_result_int(ctx, bytes && Scan(bytes, n) ? 1 : 0);
        } else {
            sqlite3_result_int(ctx, IfBytes);
        }
        return;
    default:
        sqlite3_result_int(ctx, IfNumber);
    }
}

} // namespace

bool RegisterTextScans(db::Connection& connection) {
    if (connection.State() != 1) return false;
    sqlite3* db = connection.Handle();
    // Only the corrections' own statements call these, never a trigger,
    // view or index of a file.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    // A number reads as a short text of digits: plain, and possibly a
    // flag. Bytes get the closer look.
    return sqlite3_create_function(db, "vostry_plain_description", 1, flags, nullptr,
                                   textFunction<plainDescription, 1, 1, 0>, nullptr,
                                   nullptr) == SQLITE_OK &&
           sqlite3_create_function(db, "vostry_may_name_moved_flag", 1, flags, nullptr,
                                   textFunction<mayNameMovedFlag, 0, 1, 1>, nullptr,
                                   nullptr) == SQLITE_OK &&
           // Bytes are searched as they are (-1).
           sqlite3_create_function(db, "vostry_has_old_marker", 1, flags, nullptr,
                                   textFunction<hasOldMarker, 0, 0, -1>, nullptr,
                                   nullptr) == SQLITE_OK &&
           // The digits, point, sign and exponent of a number hold no keyword.
           sqlite3_create_function(db, "vostry_holds_location_keyword", 1, flags, nullptr,
                                   textFunction<holdsLocationKeyword, 0, 0, -1>, nullptr,
                                   nullptr) == SQLITE_OK;
}

} // namespace vostry::upgrade
