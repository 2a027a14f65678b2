// SPDX-License-Identifier: MIT
#include "data/string_routines.h"

#include "platform/ansi.h"
#include "platform/checked_int.h"
#include "platform/runtime.h"
#include "platform/runtime_error.h"

#include <QStringList>
#include <QVarLengthArray>
#include <algorithm>
#include <array>

namespace vostry {
namespace {

constexpr qsizetype kMaxLength = 32767;

// The two substitution tables: the character at position p (from 0) stands
// for the character with code p + 32.
//
// NEVER CHANGE THESE TABLES. The password of every adventure database is
// derived from the file's base name with SCRAMBLEC, and definitions files may
// hold lines scrambled with either table; other tables would lock out every
// existing database and garble every such line.
//
// The second table keeps letters and digits among letters and digits, and
// gives the characters that connection strings treat specially (; = " ' blank
// braces backslash %) only to characters a Windows file name cannot contain,
// so that a password derived from an ordinary file name needs no quoting.
constexpr char kScrambleChars[] = R"~(\&QrRjNq?(y_[xB%Z:H)~"
                                  R"~(u$03Xvsi@g{L<w;UFPl)~"
                                  R"~(d'1O bp5)^W|!6KaC2Y)~"
                                  R"~(/=kfAEMm"`o,IJ~+eS#)~"
                                  R"~(nc>V97Dz]8tThG-}.*4)~";
constexpr char kScrambleCChars[] = R"~(:> [~#^!$?;]-`)'9rB)~"
                                   R"~(LqwV4iZ},%_\{.O1WS8)~"
                                   R"~(smRto3neHUTcFhM2GKC)~"
                                   R"~(J6@"+*<&dvIxzpjkADb)~"
                                   R"~(uXfPlgyQa5NEY70(=/|)~";

constexpr int kFirstCode = 32;
constexpr int kLastCode = 126;
constexpr int kTableSize = kLastCode - kFirstCode + 1;
using Table = std::array<char16_t, kTableSize>;

constexpr Table FromChars(const char (&chars)[kTableSize + 1]) {
    Table t{};
    for (int p = 0; p < kTableSize; ++p)
        t[p] = static_cast<char16_t>(chars[p]);
    return t;
}

constexpr bool IsPermutation(const Table& t) {
    std::array<bool, kTableSize> seen{};
    for (char16_t c : t) {
        if (c < kFirstCode || c > kLastCode || seen[c - kFirstCode]) return false;
        seen[c - kFirstCode] = true;
    }
    return true;
}

constexpr Table Inverse(const Table& t) {
    Table inv{};
    for (int p = 0; p < kTableSize; ++p)
        inv[t[p] - kFirstCode] = static_cast<char16_t>(p + kFirstCode);
    return inv;
}

constexpr Table kScramble = FromChars(kScrambleChars);
constexpr Table kScrambleC = FromChars(kScrambleCChars);
constexpr Table kUnscramble = Inverse(kScramble);
constexpr Table kUnscrambleC = Inverse(kScrambleC);
static_assert(IsPermutation(kScramble) && IsPermutation(kScrambleC),
              "each table must hold every character 32..126 once, or a reverse mode loses text");

// The Windows-1252 code by which the routines classify a character. A
// character the code page cannot hold is certainly not ASCII, so it gets -1
// and falls outside every class: COMPRESS blanks it, COLLAPSE drops it and
// the substitutions pass it unchanged (AnsiCode's "?" would let it pass as a
// printable character, and an unscramble would turn it into another one).
int ClassCode(QChar c) {
    return IsAnsiRepresentable(c) ? AnsiCode(c) : -1;
}

void CheckLength(const QString& text) {
    if (text.size() > kMaxLength) Raise(err::Overflow);
}

QString Substitute(const QString& text, const Table& table) {
    CheckLength(text);
    QString out = text;
    for (QChar& c : out) {
        const int code = ClassCode(c);
        if (code >= kFirstCode && code <= kLastCode) c = QChar(table[code - kFirstCode]);
    }
    return out;
}

QString Crypt(Runtime& runtime, const QString& text) {
    if (text.isEmpty()) return {};
    CheckLength(text);
    const int32_t key = RandomInt(runtime, 15);
    const bool evenSecond = runtime.clock().Now().time().second() % 2 == 0;
    QString out;
    out.reserve(text.size() + 1);
    out.append(Chr(key + (evenSecond ? 65 : 97)));
    for (QChar c : text)
        out.append(Chr(AnsiCode(c) - key));
    return ApplyStrOps(runtime, out, QStringLiteral("SCRAMBLE"));
}

QString Uncrypt(Runtime& runtime, const QString& text) {
    if (text.isEmpty()) return {};
    const QString plain = ApplyStrOps(runtime, text, QStringLiteral("UNSCRAMBLE"));
    const int marker = AnsiCode(plain.front());
    const int key = marker <= 96 ? marker - 65 : marker - 97;
    QString out;
    out.reserve(plain.size() - 1);
    for (qsizetype i = 1; i < plain.size(); ++i)
        out.append(Chr(AnsiCode(plain.at(i)) + key));
    return out;
}

// Blanks only: tabs and line breaks at the ends stay.
QString TrimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

// An empty text has no fields at all; an empty delimiter splits nothing.
QStringList Fields(const QString& text, const QString& delimiter) {
    if (text.isEmpty()) return {};
    QStringList fields = delimiter.isEmpty()
                             ? QStringList{text}
                             : text.split(delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (fields.size() > kMaxLength) Raise(err::Overflow);
    return fields;
}

} // namespace

QString SubStr(const QString& text, int16_t start, int16_t length) {
    if (start < 0) Raise(err::InvalidProcedureCall);
    Add16(start, 1); // the 1-based position must fit as well
    if (start >= text.size()) return {};
    return length < 0 ? text.mid(start) : text.mid(start, length);
}

int16_t IndexOf(const QString& needle, const QString& haystack, int16_t start) {
    if (start < 1) Raise(err::InvalidProcedureCall);
    CheckLength(haystack);
    const qsizetype pos = haystack.indexOf(needle, start - 1, Qt::CaseSensitive);
    return static_cast<int16_t>(pos < 0 ? haystack.size() : pos);
}

bool Contains(const QString& needle, const QString& haystack, int16_t start) {
    return IndexOf(needle, haystack, start) != haystack.size();
}

QString GetField(int16_t index, const QString& delimiter, const QString& text) {
    if (index < 0) Raise(err::SubscriptOutOfRange);
    const QStringList fields = Fields(text, delimiter);
    if (index < fields.size()) return fields.at(index);
    if (text.isEmpty()) return index == 0 ? QString() : delimiter;
    if (delimiter == QString(QChar(0))) return {};
    return delimiter;
}

int16_t IndexInList(const QString& item, const QString& delimiter, const QString& list) {
    const QStringList fields = Fields(list, delimiter);
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (fields.at(i) == item) return static_cast<int16_t>(i);
    return -1;
}

namespace {

// The operations a list names, in its order: each name upper-cased and
// looked up among the operations' names (-1 for none). Texts are compressed
// and trimmed many times a turn, so a list of plain ASCII is read in place,
// where comparing without case is the same as upper-casing; any other list
// is upper-cased whole (which may change its length) and split.
QVarLengthArray<int, 4> namedOperations(const QString& ops) {
    static const QStringList kNames = Fields(QString::fromLatin1(kStrOpNames), QStringLiteral(","));
    QVarLengthArray<int, 4> found;
    const bool ascii =
        std::all_of(ops.begin(), ops.end(), [](QChar c) { return c.unicode() < 128; });
    if (!ascii) {
        for (const QString& name : Fields(ops.toUpper(), QStringLiteral(",")))
            found.push_back(static_cast<int>(kNames.indexOf(name)));
        return found;
    }
    if (ops.isEmpty()) return found;
    for (qsizetype start = 0;;) {
        const qsizetype comma = ops.indexOf(QLatin1Char(','), start);
        const QStringView name =
            QStringView(ops).mid(start, (comma < 0 ? ops.size() : comma) - start);
        int index = -1;
        for (qsizetype i = 0; i < kNames.size() && index < 0; ++i)
            if (name.compare(kNames[i], Qt::CaseInsensitive) == 0) index = static_cast<int>(i);
        found.push_back(index);
        if (found.size() > kMaxLength) Raise(err::Overflow); // as Fields counts
        if (comma < 0) break;
        start = comma + 1;
    }
    return found;
}

} // namespace

QString ApplyStrOps(Runtime& runtime, const QString& text, const QString& ops) {
    // The lists the engine itself passes on every turn, taken without
    // reading them as a list.
    if (ops == QLatin1String("compress")) return CompressText(text);
    if (ops == QLatin1String("trim")) return TrimBlanks(text);
    if (ops == QLatin1String("compress,trim")) return TrimBlanks(CompressText(text));
    QString result = text;
    for (const int op : namedOperations(ops)) {
        switch (op) {
        case 0:
            result = result.toLower();
            break;
        case 1:
            result = result.toUpper();
            break;
        case 2:
            result = TrimBlanks(result);
            break;
        case 3:
            result = CollapseText(result);
            break;
        case 4:
            result = CompressText(result);
            break;
        case 5:
            result = ScrambleText(runtime, result, 0);
            break;
        case 6:
            result = ScrambleText(runtime, result, 1);
            break;
        case 7:
        case 11:
            result = ScrambleText(runtime, result, 2);
            break;
        case 8:
        case 12:
            result = ScrambleText(runtime, result, 3);
            break;
        case 9:
        case 13:
            result = ScrambleText(runtime, result, 4);
            break;
        case 10:
        case 14:
            result = ScrambleText(runtime, result, 5);
            break;
        default:
            break;
        }
    }
    return result;
}

QString CompressText(const QString& text) {
    CheckLength(text);
    // Every character outside the printable codes 32 to 126 (which are
    // the same in Unicode) becomes a blank, so a blank is the only white
    // space left; a run of blanks keeps its first. The load compresses
    // every entry's text, hence the direct writes.
    QString out(text.size(), Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    char16_t* const start = to;
    bool previousBlank = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const char16_t kept = u >= 32 && u <= 126 ? u : u' ';
        const bool blank = kept == u' ';
        if (!blank || !previousBlank) *to++ = kept;
        previousBlank = blank;
    }
    out.truncate(to - start);
    return out;
}

void CompressedWords(const QString& text, std::vector<QStringView>& words) {
    CheckLength(text);
    words.clear();
    const auto* const chars = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && (chars[i] <= 32 || chars[i] > 126))
            ++i;
        const qsizetype start = i;
        while (i < n && chars[i] > 32 && chars[i] <= 126)
            ++i;
        if (i > start) words.emplace_back(chars + start, i - start);
    }
}

QString CollapseText(const QString& text) {
    CheckLength(text);
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (IsVisibleChar(c)) out.append(c);
    return out;
}

QString ScrambleText(Runtime& runtime, const QString& text, int16_t mode) {
    switch (mode) {
    case 0:
        return Substitute(text, kScramble);
    case 1:
        return Substitute(text, kUnscramble);
    case 2:
        return Substitute(text, kScrambleC);
    case 3:
        return Substitute(text, kUnscrambleC);
    case 4:
        return Crypt(runtime, text);
    case 5:
        return Uncrypt(runtime, text);
    default:
        return text;
    }
}

bool IsWhiteSpace(QChar c) {
    const int code = ClassCode(c);
    return (code >= 9 && code <= 13) || code == 32;
}

bool IsVisibleChar(QChar c) {
    const int code = ClassCode(c);
    return code >= 33 && code <= 125;
}

int16_t CountOf(const QString& text, const QString& sub) {
    int16_t count = 0;
    const QStringView view(text);
    for (qsizetype i = 0; i < text.size(); ++i)
        if (i + sub.size() <= text.size() && view.mid(i, sub.size()) == sub) IncInt(count, 1);
    return count;
}

QString RepeatStr(int16_t count, const QString& text) {
    return count <= 0 ? QString() : text.repeated(count);
}

int32_t RandomInt(Runtime& runtime, int16_t n) {
    return runtime.random().RandomInt(n);
}

int16_t IncInt(int16_t& a, int16_t b) {
    return a = Add16(a, b);
}
int16_t DecInt(int16_t& a, int16_t b) {
    return a = Sub16(a, b);
}
int32_t IncLong(int32_t& a, int32_t b) {
    return a = Add32(a, b);
}

void AppendStr(QString& s, const QString& t) {
    s.append(t);
}
void AppendLine(QString& s, const QString& t) {
    s.append(t);
    s.append(QStringLiteral("\r\n"));
}

} // namespace vostry
