// SPDX-License-Identifier: MIT
#include "platform/database/connection_internal.h"

namespace vostry::db {

using detail::fromUtf8;

namespace {

int compareNoCase(void*, int n1, const void* p1, int n2, const void* p2) {
    auto a = static_cast<const unsigned char*>(p1);
    auto b = static_cast<const unsigned char*>(p2);
    // While both texts are ASCII, a byte is a character and the first
    // difference (or the shorter text) decides as the full comparison
    // would; a non-ASCII byte before that hands the whole over to it.
    const int n = n1 < n2 ? n1 : n2;
    int i = 0;
    for (; i < n; ++i) {
        const unsigned char x = a[i], y = b[i];
        if ((x | y) >= 0x80) break;
        if (x == y) continue;
        const int ca = x >= 'A' && x <= 'Z' ? x + 32 : x;
        const int cb = y >= 'A' && y <= 'Z' ? y + 32 : y;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (i == n) return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
    QString sa = QString::fromUtf8(reinterpret_cast<const char*>(a), n1);
    QString sb = QString::fromUtf8(reinterpret_cast<const char*>(b), n2);
    int r = sa.compare(sb, Qt::CaseInsensitive);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// LIKE with "%" and "_" wildcards, "[abc]", "[a-z]" and "[!abc]" character
// lists, and an optional escape character; letters match without regard to
// case (not only ASCII ones).
bool likeMatch(QStringView p, QStringView t, QChar esc) {
    int pi = 0, ti = 0;
    int starP = -1, starT = -1;
    while (ti < t.size()) {
        if (pi < p.size()) {
            QChar pc = p[pi];
            if (pc == u'%') {
                starP = pi++;
                starT = ti;
                continue;
            }
            bool matched = false;
            int next = pi + 1;
            if (!esc.isNull() && pc == esc && pi + 1 < p.size()) {
                matched = p[pi + 1].toCaseFolded() == t[ti].toCaseFolded();
                next = pi + 2;
            } else if (pc == u'_') {
                matched = true;
            } else if (pc == u'[') {
                int close = p.indexOf(u']', pi + 1);
                if (close > pi + 1) {
                    QStringView set = p.mid(pi + 1, close - pi - 1);
                    bool negate = set.startsWith(u'!') || set.startsWith(u'^');
                    if (negate) set = set.mid(1);
                    QChar tc = t[ti].toCaseFolded();
                    bool in = false;
                    for (int k = 0; k < set.size(); ++k) {
                        if (k + 2 < set.size() && set[k + 1] == u'-') {
                            if (tc >= set[k].toCaseFolded() && tc <= set[k + 2].toCaseFolded())
                                in = true;
                            k += 2;
                        } else if (set[k].toCaseFolded() == tc) {
                            in = true;
                        }
                    }
                    matched = in != negate;
                    next = close + 1;
                } else {
                    matched = t[ti] == u'[';
                }
            } else {
                matched = pc.toCaseFolded() == t[ti].toCaseFolded();
            }
            if (matched) {
                pi = next;
                ++ti;
                continue;
            }
        }
        if (starP < 0) return false;
        pi = starP + 1;
        ti = ++starT;
    }
    while (pi < p.size() && p[pi] == u'%')
        ++pi;
    return pi == p.size();
}

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // X LIKE Y arrives as like(Y, X [, escape]).
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    QString pattern = fromUtf8(sqlite3_value_text(argv[0]));
    QString text = fromUtf8(sqlite3_value_text(argv[1]));
    QChar esc;
    if (argc == 3 && sqlite3_value_type(argv[2]) != SQLITE_NULL) {
        QString e = fromUtf8(sqlite3_value_text(argv[2]));
        if (e.size() != 1) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
        esc = e[0];
    }
    sqlite3_result_int(ctx, likeMatch(pattern, text, esc) ? 1 : 0);
}

} // namespace

namespace detail {

int RegisterTextSemantics(sqlite3* db) {
    int rc = sqlite3_create_collation(db, kTextCollation, SQLITE_UTF8, nullptr, compareNoCase);
    // Comparisons of expressions that carry no column collation still ignore case.
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, compareNoCase);
    // LIKE reads its two texts and nothing else: a schema object of a file
    // from elsewhere may use it as it may use SQLite's own.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr);
    return rc;
}

} // namespace detail

} // namespace vostry::db
