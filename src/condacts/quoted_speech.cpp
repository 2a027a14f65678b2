// SPDX-License-Identifier: MIT
#include "condacts/condacts.h"

#include "data/pictures.h"
#include "data/table_access.h"
#include "output/output.h"
#include "platform/widgets/picture_box.h"

#include <QImage>

namespace vostry {

namespace {

constexpr int kPicture = 252;

// The save slot of each word of the sentence that held the quote.
constexpr int kSlots[6][2] = {{1006, flag::Verb},        {1007, flag::Adverb},
                              {1008, flag::Noun},        {1009, flag::Adjective},
                              {1010, flag::PronounNoun}, {1011, flag::PronounAdjective}};

// Stands in the pending input for the quoted text while it is parsed.
const QString kMarker = QStringLiteral("^^^^^^");

// The vocabulary types a word flag can hold, for the trace.
QString vocabularyTypes(int f) {
    switch (f) {
    case flag::Verb:
        return QStringLiteral("voctypen=0 or voctypen=2");
    case flag::Adverb:
        return QStringLiteral("voctypen = 1");
    case flag::Preposition:
        return QStringLiteral("voctypen = 4");
    case flag::Adjective:
    case flag::Adjective2:
    case flag::PronounAdjective:
        return QStringLiteral("voctypen = 3");
    default:
        return QStringLiteral("voctypen = 2");
    }
}

void traceParse(CondActs& ca) {
    const EngineState& st = ca.state();
    auto text = [&](int n) { return st.strWordTexts(n); };
    auto value = [&](int n) { return QString::number(st.Flag(n)); };
    const QString sp = QStringLiteral(" ");
    ca.WriteTrace(QString(), 0);
    ca.WriteTrace(QStringLiteral("Processing parse sentence (abverb verb adjective noun prep "), 1);
    ca.WriteTrace(QStringLiteral("adjective noun pronoun-adj pronoun-noun) ") + sp + value(36), 1);
    ca.WriteTrace(text(36) + sp + text(33), 1);
    ca.WriteTrace(sp + text(35) + sp + text(34) + sp, 1);
    ca.WriteTrace(text(43) + sp + text(45) + sp, 1);
    ca.WriteTrace(text(44) + sp + text(47) + sp, 1);
    ca.WriteTrace(text(46) + sp, 0);
    ca.WriteTrace(QStringLiteral("(") + value(36) + sp + value(33), 1);
    ca.WriteTrace(sp + value(35) + sp + value(34) + sp, 1);
    ca.WriteTrace(value(43) + sp + value(45) + sp, 1);
    ca.WriteTrace(value(44) + sp + value(47) + sp, 1);
    ca.WriteTrace(value(46) + sp + QStringLiteral(")"), 0);
    DatabaseLayer* db = ca.db();
    for (int f : {33, 34, 35, 36, 43, 44, 45, 46, 47}) {
        const int16_t v = st.Flag(f);
        if (v <= 0) continue;
        QString word = QStringLiteral("Flag(") + QString::number(f) + QStringLiteral(") NF");
        if (db) {
            db->OpenTable(tbl::Vocabulary, QStringLiteral("*"),
                          QStringLiteral("vocnum=") + QString::number(v) +
                              QStringLiteral(" and (") + vocabularyTypes(f) + QStringLiteral(")"));
            if (!db->rsVocabulary.Eof()) {
                const Variant w = db->rsVocabulary.Fields(QStringLiteral("Word")).Value();
                if (!w.IsNull()) word = w.CStr();
            }
        }
        ca.WriteTrace(word + sp, 1);
    }
    ca.WriteTrace(QString(), 0);
    ca.WriteTrace(QStringLiteral("Continuing:"), 1);
}

// PARSE: parses the next sentence of the quoted text in the pending input.
// Only the first quoted span is touched, by its position: the same words
// elsewhere in the input, and the quotes of later sentences, stay as the
// player typed them.
void DoParse(CondActs& ca) {
    EngineState& st = ca.state();
    for (const auto& [slot, word] : kSlots)
        if (st.FlagIsZero(slot)) st.CopyFlag(word, slot);

    QString& commands = st.strCommands;
    QString phrase;
    qsizetype markerAt = -1;
    const qsizetype open = commands.indexOf(QLatin1Char('"'));
    if (open < 0) {
        // No quoted text: a lone quote, in which the parser finds no word.
        phrase = QStringLiteral("\"");
    } else {
        const qsizetype close = commands.indexOf(QLatin1Char('"'), open + 1);
        const qsizetype end = close < 0 ? commands.size() : close;
        phrase = commands.mid(open + 1, end - open - 1);
        markerAt = open + 1;
        commands.replace(markerAt, end - markerAt, kMarker);
    }

    st.blnParseResult = ca.parsePhrase ? ca.parsePhrase(phrase) : false;
    if (ca.IsTraceOn()) traceParse(ca);

    if (markerAt >= 0 && commands.mid(markerAt, kMarker.size()) != kMarker)
        markerAt = commands.indexOf(kMarker); // the input changed under the parse
    if (phrase.isEmpty()) {
        // The quoted text is used up: the span goes, with its two quotes.
        if (markerAt >= 0) {
            qsizetype to = markerAt + kMarker.size();
            if (to < commands.size() && commands.at(to) == QLatin1Char('"')) ++to;
            const qsizetype from = markerAt > 0 && commands.at(markerAt - 1) == QLatin1Char('"')
                                       ? markerAt - 1
                                       : markerAt;
            commands.remove(from, to - from);
        }
        if (commands.startsWith(QLatin1Char('\r'))) commands.remove(0, 1);
        if (!st.blnParseResult) {
            // Nothing more could be understood: the outer sentence's words
            // come back.
            for (const auto& [slot, word] : kSlots) {
                if (st.FlagIsZero(slot)) continue;
                st.CopyFlag(slot, word);
                st.DoClear(slot);
            }
        }
    } else if (markerAt >= 0) {
        // The rest stays between its quotes for the next PARSE.
        commands.replace(markerAt, kMarker.size(), phrase);
    }
}

// PICTURE n: paints picture n of the Pictures table into the character-set
// output like one large glyph. In text mode that box is not what the player
// sees, and its line test would only leave stray line breaks in the text,
// so nothing happens there. A number without a row or a file, or a file
// that is no picture, does nothing either.
void DoPicture(CondActs& ca, int16_t n) {
    Output* out = ca.output();
    DatabaseLayer* db = ca.db();
    if (!out || !db || !out->picOutput || !ca.state().blnCharSets) return;
    db->OpenTable(tbl::Pictures, QStringLiteral("*"),
                  QStringLiteral("locnum=") + QString::number(n));
    db::Recordset& rs = db->rsPictures;
    if (rs.Eof()) return;
    const Variant picname = rs.Fields(QStringLiteral("picname")).Value();
    if (picname.IsNull() || picname.CStr().isEmpty()) return;
    const QString file = FindPictureFile(picname.CStr());
    if (file.isEmpty()) return;
    QImage imgPicture;
    if (!ShowPicture(rs, QStringLiteral("picname"), imgPicture, false, file)) return;

    PictureBox& pic = *out->picOutput;
    const double width = static_cast<double>(imgPicture.width()) * out->intTwipsX;
    if (width + pic.CurrentX() >= out->lngPrintWidth) ca.DoNewline();
    pic.PaintPicture(imgPicture, pic.CurrentX(), pic.CurrentY());
    // One pixel apart, as between glyphs.
    pic.SetCurrentX(pic.CurrentX() + width + out->intTwipsX);
}

} // namespace

void RegisterQuotedSpeech(CondActs& ca) {
    ca.Register(vostry::ca::PARSE, [](CondActs& c, CondActArgs&) -> int16_t {
        DoParse(c);
        return 0;
    });
    ca.Register(kPicture, [](CondActs& c, CondActArgs& a) -> int16_t {
        DoPicture(c, a.p1);
        return 0;
    });
}

} // namespace vostry
