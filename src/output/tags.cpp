// SPDX-License-Identifier: MIT
#include "output/output.h"

#include "data/table_access.h"
#include "platform/ansi.h"
#include "platform/variant.h"

#include <optional>

namespace vostry {

// Handles inline markup in output text: it strips angle-bracket tags, turns entities into
// characters and carries out the tags at the front of a word. ProcessTags takes each leading tag
// off the word, looks its name up in the Codes table and switches on the code number found there
// to print a piece or change an attribute such as ink or font. Numeric values go through tagValue,
// so one that does not fit drops the tag instead of raising an error. StripTags also gives the
// centring code a line's length without tags; an unclosed tag runs to the end of the text.
QString StripTags(const QString& Text, QString* Tags) {
    QString s = Text;
    if (Tags) Tags->clear();
    for (;;) {
        const int lt = s.indexOf(QLatin1Char('<'));
        if (lt < 0) break;
        const int gt = s.indexOf(QLatin1Char('>'), lt + 1);
        const int end = gt < 0 ? s.size() : gt + 1;
        if (Tags) Tags->append(s.mid(lt, end - lt));
        s.remove(lt, end - lt);
    }
    return s;
}

// Decodes in a single pass and never rereads its own output, so "&amp;lt;" gives "&lt;" and not
// the bracket itself. An ampersand that starts no known entity is copied as it stands.
QString DecodeEntities(const QString& piece) {
    if (FindChar(piece, u'&') < 0) return piece;
    static const struct {
        const char* entity;
        QChar ch;
    } kEntities[] = {{"&amp;", u'&'}, {"&gt;", u'>'}, {"&lt;", u'<'}, {"&sp;", u' '}};
    QString out;
    out.reserve(piece.size());
    for (int i = 0; i < piece.size();) {
        bool decoded = false;
        if (piece[i] == u'&') {
            for (const auto& e : kEntities) {
                const QLatin1String entity(e.entity);
                if (QStringView(piece).mid(i).startsWith(entity)) {
                    out.append(e.ch);
                    i += entity.size();
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) out.append(piece[i++]);
    }
    return out;
}

namespace {

// The value of a tag as a number, or nothing when it does not read as one
// that fits (such a tag is dropped like an unknown one).
std::optional<int32_t> tagValue(const QString& text, int32_t low, int32_t high) {
    double d = 0;
    if (!ParseNumber(text, d)) return std::nullopt;
    try {
        // Rounds half to even, so 2.5 gives 2; a number beyond 32 bits raises overflow, which the
        // catch turns into no value.
        const int32_t v = CLngFromDouble(d);
        if (v < low || v > high) return std::nullopt;
        return v;
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

} // namespace

void Output::ProcessTags(QString& Word, const TextAttr& Saved, const QString& Line) {
    // Each pass shortens Word before anything can skip ahead, so the loop ends even on unknown
    // tags. Tags further inside the word are left alone.
    while (Word.startsWith(QLatin1Char('<'))) {
        QString tagText;
        const int gt = Word.indexOf(QLatin1Char('>'));
        if (gt < 0) {
            tagText = Word.mid(1).toLower();
            Word.clear();
        } else {
            tagText = Word.mid(1, gt - 1).toLower();
            Word = Word.mid(gt + 1);
        }
        const QStringList parts = tagText.split(QLatin1Char('='));
        const QString name = parts.value(0);
        const QString valueText = parts.value(1);

        // The name reaches the query as a bound value: a quote in it is just
        // part of an unknown name.
        db_.OpenTable(tbl::Codes, QStringLiteral("*"), QStringLiteral("vostrytag = ?"),
                      std::nullopt, {Variant(name)});
        if (db_.rsCodes.Eof()) continue;
        const int32_t code = db_.rsCodes.Fields(QStringLiteral("CodeNum")).Value().CLng();
        const Variant stored = db_.rsCodes.Fields(QStringLiteral("VostryTag")).Value();
        // A bare tag equals its stored name, while "ink=3" differs from "ink" and so counts as
        // carrying a value.
        const bool hasValue = stored.IsNull() || stored.CStr() != tagText;

        // The default limits are those of int16_t, so the casts below lose nothing.
        auto value16 = [&](int32_t low = -32768, int32_t high = 32767) {
            return hasValue ? tagValue(valueText, low, high) : std::nullopt;
        };

        switch (code) {
        case 0: {
            // The range matches what Chr accepts; outside it Chr would raise an error that nothing
            // here catches.
            if (auto v = value16(0, 255)) PrintPiece(QString(Chr(*v)));
            break;
        }
        case 1:
            // Without a value the tag goes back to the saved attribute; with an unusable one it
            // changes nothing.
            if (!hasValue)
                DoInk(ColorIndex(Saved.Ink, 1));
            else if (auto v = value16())
                DoInk(static_cast<int16_t>(*v));
            break;
        case 2:
            // Pads to column 16: column 5 gets 11 spaces. Past column 15 a line break is printed
            // instead.
            if (intColumn >= 0 && intColumn <= 15)
                PrintPiece(QString(16 - intColumn, QLatin1Char(' ')));
            else if (intColumn > 15)
                PrintPiece(QStringLiteral("\r\n"));
            break;
        case 3:
            DoOver(1);
            break;
        case 4:
            DoOver(0);
            break;
        case 5:
            DoFlash(1);
            break;
        case 6:
            DoFlash(0);
            break;
        case 7:
            DoBright(1);
            break;
        case 8:
            DoBright(0);
            break;
        case 9:
            if (!hasValue)
                DoCharset(Saved.FontCode);
            else if (auto v = value16())
                DoCharset(static_cast<int16_t>(*v));
            break;
        case 10:
            if (!hasValue)
                DoFontSize(Saved.FontSize);
            else if (auto v = value16())
                DoFontSize(static_cast<int16_t>(*v));
            break;
        case 11:
            DoInverse(1);
            break;
        case 12:
            DoInverse(0);
            break;
        case 13:
            if (!hasValue)
                DoPaper(ColorIndex(Saved.Paper, 0));
            else if (auto v = value16())
                DoPaper(static_cast<int16_t>(*v));
            break;
        case 14: {
            const int n = StripTags(Line).size();
            double cells;
            if (CharSetMode())
                cells = static_cast<double>(lngPrintWidth) / (intTwipsX + intCharSize);
            else
                cells = adventureColumnLong("defprintwidth");
            // Half the free width centres the line: 64 cells and 59 characters leave 2.5, which
            // rounds to 2 spaces.
            const double spaces = RoundHalfEven((cells - n) / 2.0);
            // A line longer than the width gets no spaces.
            if (spaces > 0) PrintPiece(QString(static_cast<int>(spaces), QLatin1Char(' ')));
            break;
        }
        case 15: {
            // Advances to the next multiple of 8: column 3 gets 5 spaces, and column 8 gets a full
            // 8.
            const int spaces = 8 - (intColumn % 8);
            if (spaces > 0) PrintPiece(QString(spaces, QLatin1Char(' ')));
            break;
        }
        default:
            break; // not a tag code: dropped
        }
    }
}

} // namespace vostry
