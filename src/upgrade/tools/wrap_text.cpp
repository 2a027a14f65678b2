// SPDX-License-Identifier: MIT
#include "upgrade/tools/upgrade_tools.h"

#include <algorithm>

namespace vostry::upgrade {

QString WrapText(const QString& Text, int16_t Width) {
    const QString crlf = QStringLiteral("\r\n");
    // A word is measured together with the blank that follows it, so a line
    // holds at most Width visible characters.
    const int W = Width + 1;
    QString text = Text;
    while (text.startsWith(QLatin1Char(' ')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);

    QString result, line;
    for (;;) {
        const int b = static_cast<int>(line.size());
        const int s = static_cast<int>(text.indexOf(QLatin1Char(' '))) + 1;
        const int r = static_cast<int>(text.indexOf(QLatin1Char('\r'))) + 1;
        if (r > 0 && r + b <= W) {
            // A break the text already holds, when what comes before it
            // fits; its line feed goes out with the next word.
            result += line + text.left(r);
            line.clear();
            text.remove(0, r);
            continue;
        }
        if (s == 0) {
            // The last word is never cut.
            if (line.isEmpty())
                result += text + crlf;
            else if (b + text.size() > W)
                result += line + crlf + text + crlf;
            else
                result += line + text + crlf;
            return result;
        }
        if (b + s <= W) {
            line += text.left(s);
            text.remove(0, s);
        } else if (s <= W) {
            result += line + crlf;
            line.clear();
        } else {
            // A word longer than a line: the pending line goes out first,
            // then the word in pieces of a line each, in order; its tail
            // starts the next line.
            if (!line.isEmpty()) {
                result += line + crlf;
                line.clear();
            }
            const int piece = std::max<int>(Width, 1);
            result += text.left(piece) + crlf;
            text.remove(0, piece);
        }
    }
}

} // namespace vostry::upgrade
