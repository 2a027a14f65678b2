// SPDX-License-Identifier: MIT
#include "platform/quoted_extract.h"

namespace vostry {

QString QuotedExtract(const QString& text, int atMost) {
    QString out;
    // Only as much is looked at as can be shown: a text of a million
    // characters costs no more than one of a hundred.
    const qsizetype limit = std::min<qsizetype>(text.size(), qsizetype(atMost) * 4 + 8);
    out.reserve(atMost + 3);
    bool blank = true; // no blank at the start
    qsizetype i = 0;
    for (; i < limit && out.size() <= atMost; ++i) {
        const QChar c = text.at(i);
        const QChar::Category kind = c.category();
        const bool space = c.isSpace() || kind == QChar::Other_Control ||
                           kind == QChar::Other_Format || kind == QChar::Separator_Line ||
                           kind == QChar::Separator_Paragraph;
        if (space) {
            if (!blank) out += QLatin1Char(' ');
            blank = true;
            continue;
        }
        // Half a pair of surrogates alone is not a character.
        if (c.isHighSurrogate() && (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()))
            continue;
        if (c.isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate())) continue;
        out += c;
        blank = false;
    }
    const bool cut = out.size() > atMost || i < text.size();
    if (!cut) {
        if (out.endsWith(QLatin1Char(' '))) out.chop(1);
        return out;
    }
    out.truncate(std::max(0, atMost - 3));
    // Not between the two halves of a character.
    if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    while (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out + QStringLiteral("...");
}

} // namespace vostry
