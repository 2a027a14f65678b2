// SPDX-License-Identifier: MIT
#pragma once

#include <QChar>
#include <QString>
#include <cstdint>
#include <vector>

namespace vostry {

class Runtime;

// The general text routines that the whole engine shares. Positions, lengths,
// counts and indexes are 16-bit, as everywhere in the engine: a text these
// routines handle holds at most 32767 characters, and a position or count
// beyond that is the overflow error (6). Characters are classified by their
// Windows-1252 code.

// The most characters one typed line, one answer or one played script line
// holds. Far longer than any command, and far below the 16-bit limits of the
// routines below and of the printer's column; keys past it are ignored and a
// longer script line is cut here, before it is echoed or parsed.
inline constexpr int kMaxLineLength = 4000;

// The names of ApplyStrOps in index order; an operation's index is its
// position in this list.
inline constexpr char kStrOpNames[] =
    "LOWERCASE,UPCASE,TRIM,COLLAPSE,COMPRESS,SCRAMBLE,UNSCRAMBLE,SCRAMBLEC,UNSCRAMBLEC,CRYPT,"
    "UNCRYPT,ENCODE,UNENCODE,SCRAMBLERR,UNSCRAMBLERR";

// `length` characters of `text` from the 0-based `start`; a negative length
// takes the rest. A start at or past the end gives "". A negative start is
// error 5, a start of 32767 error 6.
QString SubStr(const QString& text, int16_t start, int16_t length);

// The 0-based position of the first exact occurrence of `needle` in
// `haystack` at or after the 1-based `start`; the length of `haystack` when
// there is none (never -1). A start below 1 is error 5; a haystack longer
// than 32767 characters is error 6.
int16_t IndexOf(const QString& needle, const QString& haystack, int16_t start);
bool Contains(const QString& needle, const QString& haystack, int16_t start);

// Field `index` (from 0) of `text` split at every `delimiter`. Past the last
// field: the delimiter itself, which is how every caller recognises the end
// of a list; "" instead when the delimiter is Chr(0) and the text is not
// empty. An empty text has no fields: index 0 gives "", any other index the
// delimiter. A negative index is error 9.
QString GetField(int16_t index, const QString& delimiter, const QString& text);

// The index (from 0) of the first field of `list` equal to `item`, compared
// exactly; -1 when there is none.
int16_t IndexInList(const QString& item, const QString& delimiter, const QString& list);

// Applies the comma-separated operation names of `ops` (case ignored, but
// otherwise matched exactly: no blanks are trimmed from them) left to right.
// Unknown and empty names change nothing.
QString ApplyStrOps(Runtime& runtime, const QString& text, const QString& ops);

// Control and non-ASCII characters become blanks, and every run of blanks
// shrinks to one.
QString CompressText(const QString& text);
// The words that CompressText(text) with its blanks trimmed splits into at
// its blanks, as views into `text` (the runs of the printable codes other
// than a blank), into `words`. Fails as CompressText does.
void CompressedWords(const QString& text, std::vector<QStringView>& words);
// Keeps only the visible characters (IsVisibleChar).
QString CollapseText(const QString& text);
// Modes: 0 scramble, 1 unscramble, 2 scramble with the second table,
// 3 its reverse, 4 crypt (random key; differs from call to call), 5 uncrypt.
QString ScrambleText(Runtime& runtime, const QString& text, int16_t mode);

// Codes 9 to 13 and 32.
bool IsWhiteSpace(QChar c);
// Codes 33 to 125 ("~" is not visible by this rule).
bool IsVisibleChar(QChar c);

// The number of positions of `text` at which `sub` starts; overlapping
// occurrences all count, and an empty `sub` counts every position.
int16_t CountOf(const QString& text, const QString& sub);
// `text` repeated `count` times; "" for a count of 0 or less.
QString RepeatStr(int16_t count, const QString& text);

// An integer from 1 to n from the run's random generator.
int32_t RandomInt(Runtime& runtime, int16_t n);

// In-place arithmetic; the 16-bit ones raise error 6 and leave `a` unchanged
// when the result does not fit. Each returns the new value of `a`.
int16_t IncInt(int16_t& a, int16_t b);
int16_t DecInt(int16_t& a, int16_t b);
int32_t IncLong(int32_t& a, int32_t b);

void AppendStr(QString& s, const QString& t);
// Appends `t` and then CR LF.
void AppendLine(QString& s, const QString& t);

} // namespace vostry
