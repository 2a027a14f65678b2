// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

namespace vostry {

// Single-byte text is Windows-1252: character codes 0..255 as the adventure
// files, save files, scripts and traces use them.

// The character with the given code; error 5 outside 0..255.
QChar Chr(long long code);
// The code of the first character; error 5 for an empty text. A character
// that Windows-1252 cannot hold gives 63 ("?"), as the runtime's conversion did.
int Asc(const QString& text);
// The Windows-1252 code of one character (63 when it has none).
int AnsiCode(QChar c);
bool IsAnsiRepresentable(QChar c);
// The capital of a letter as the runtime's UCase gives it under Windows-1252:
// a letter whose capital the code page holds becomes that capital ("ö" "Ö",
// "ÿ" "Ÿ", "š" "Š"); every other character, "ß" and "µ" among them, stays.
QChar UCase(QChar c);
QString UCase(const QString& text);

QByteArray EncodeAnsi(const QString& text);
QString DecodeAnsi(const QByteArray& bytes);

// The marker of a line break inside stored texts (code 140) and the marker
// of older databases (code 127).
inline const QChar kCurChr = QChar(0x0152);
inline const QChar kOldChr = QChar(0x007F);

} // namespace vostry
