// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace vostry {

// What a message shows of something read from a file (a value, a name, a
// statement, a line), which may be of any length and hold anything: one
// line of at most kExtractLength characters. Line breaks, tabs and other
// control and format characters become blanks, runs of blanks one blank,
// and a longer text is cut, ending with "...". The message box stays of a
// size a screen holds and a screen reader reads.
constexpr int kExtractLength = 80;
QString QuotedExtract(const QString& text, int atMost = kExtractLength);

} // namespace vostry
