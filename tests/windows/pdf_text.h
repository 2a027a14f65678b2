// SPDX-License-Identifier: MIT
#pragma once

// The text lines of a PDF file written by Qt's PDF engine, read back for
// tests: the font subsets' character maps decode the glyph codes of each
// text block (one block per drawn line), in page order.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QtEndian>
#include <map>
#include <vector>

namespace vostry::test {

struct PdfLine {
    int page = 0; // from 0
    double y = 0; // the line's baseline, growing down the page
    QString text;
};

inline std::vector<PdfLine> PdfTextLines(const QByteArray& pdf) {
    // Every stream, inflated where it is compressed.
    std::vector<QByteArray> streams;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = pdf.indexOf("stream\n", from);
        if (start < 0) break;
        if (start > 3 && pdf.mid(start - 3, 3) == "end") {
            from = start + 7;
            continue;
        }
        const qsizetype end = pdf.indexOf("endstream", start);
        if (end < 0) break;
        QByteArray data = pdf.mid(start + 7, end - start - 7);
        const qsizetype dict = pdf.lastIndexOf("obj", start);
        if (pdf.mid(dict, start - dict).contains("/FlateDecode")) {
            // qUncompress wants the size up front; it grows past a short guess.
            QByteArray sized(4, '\0');
            qToBigEndian<quint32>(static_cast<quint32>(data.size() * 4), sized.data());
            data = qUncompress(sized + data);
        }
        streams.push_back(data);
        from = end + 9;
    }
    // Glyph codes to text, from every character map.
    std::map<uint, QString> glyphs;
    const QRegularExpression hex(QStringLiteral("<([0-9A-Fa-f]+)>"));
    auto code = [](const QString& h) { return h.toUInt(nullptr, 16); };
    for (const QByteArray& s : streams) {
        const QString text = QString::fromLatin1(s);
        const QRegularExpression ranges(QStringLiteral(
            "<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(\\[[^\\]]*\\]|<[0-9A-Fa-f]+>)"));
        for (const QString& section : text.split(QStringLiteral("beginbfrange")).mid(1)) {
            auto it =
                ranges.globalMatch(section.left(section.indexOf(QStringLiteral("endbfrange"))));
            while (it.hasNext()) {
                const auto m = it.next();
                const uint first = code(m.captured(1));
                const uint last = code(m.captured(2));
                if (m.captured(3).startsWith(QLatin1Char('['))) {
                    auto values = hex.globalMatch(m.captured(3));
                    for (uint g = first; g <= last && values.hasNext(); ++g)
                        glyphs[g] = QChar(code(values.next().captured(1)));
                } else {
                    const uint base = code(m.captured(3).mid(1, m.captured(3).size() - 2));
                    for (uint g = first; g <= last; ++g)
                        glyphs[g] = QChar(base + (g - first));
                }
            }
        }
        for (const QString& section : text.split(QStringLiteral("beginbfchar")).mid(1)) {
            auto it = QRegularExpression(QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>"))
                          .globalMatch(section.left(section.indexOf(QStringLiteral("endbfchar"))));
            while (it.hasNext()) {
                const auto m = it.next();
                glyphs[code(m.captured(1))] = QChar(code(m.captured(2)));
            }
        }
    }
    // The text blocks of the page contents, a page per content stream.
    std::vector<PdfLine> lines;
    int page = 0;
    const QRegularExpression block(QStringLiteral("BT\\n(.*?)\\nET"),
                                   QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression firstMove(QStringLiteral("(\\S+) (\\S+) Td"));
    const QRegularExpression shown(QStringLiteral("<([0-9A-Fa-f]+)> Tj"));
    for (const QByteArray& s : streams) {
        const QString text = QString::fromLatin1(s);
        // A page's contents set up its coordinates and graphics state.
        if (!text.contains(QStringLiteral(" cm\n")) || !text.contains(QStringLiteral(" gs")) ||
            text.contains(QStringLiteral("begincmap")))
            continue;
        auto it = block.globalMatch(text);
        while (it.hasNext()) {
            const QString body = it.next().captured(1);
            PdfLine line;
            line.page = page;
            line.y = -firstMove.match(body).captured(2).toDouble();
            auto g = shown.globalMatch(body);
            while (g.hasNext()) {
                const QString codes = g.next().captured(1);
                for (qsizetype i = 0; i + 4 <= codes.size(); i += 4) {
                    QString c = glyphs[code(codes.mid(i, 4))];
                    // The blank's glyph is mapped to a tab in the subset.
                    if (c == QStringLiteral("\t")) c = QStringLiteral(" ");
                    line.text += c;
                }
            }
            lines.push_back(line);
        }
        ++page;
    }
    return lines;
}

} // namespace vostry::test
