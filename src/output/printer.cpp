// SPDX-License-Identifier: MIT
#include "output/output.h"

#include "data/table_access.h"
#include "platform/widgets/picture_box.h"
#include "platform/widgets/rich_text_box.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vostry {

namespace {
// Prints marked-up text to the rich text box or, in character-set mode, to the picture box.
// PrintText walks the lines and words, gives tags to ProcessTags and the text between them to
// outputWord, which wraps and calls PrintPiece for the current mode. intColumn carries the place
// on the line from piece to piece; PrintNewLine does not reset it, so the piece printers do that
// after calling it.
const QString kCrLf = QStringLiteral("\r\n");
constexpr const char* kDefaultFont = "Courier New";
} // namespace

Output::Output(EngineState& state, DatabaseLayer& db) : state_(state), db_(db) {}
Output::~Output() = default;

// The sum is made in 64 bits before the clamp, since adding in 32 bits could overflow near the
// largest column.
void Output::advanceColumn(long long amount) {
    intColumn = static_cast<int32_t>(std::clamp<long long>(intColumn + amount,
                                                           std::numeric_limits<int32_t>::min(),
                                                           std::numeric_limits<int32_t>::max()));
}

void Output::PrintPiece(const QString& Piece) {
    if (CharSetMode())
        PrintCharsetText(Piece);
    else
        PrintToRichText(Piece);
}

void Output::ClearAndPrint(const QString& Text) {
    PrintText(Text, true, false);
}

// In text mode with a width of 40 and the column at 36, a word of four characters stays on the
// line and one of five moves down.
void Output::outputWord(const QString& W) {
    // The wrap counts the word as written (entities at their coded length);
    // the printer advances the column by what it shows.
    if (W.size() + intColumn > lngPrintWidth) PrintPiece(kCrLf);
    // The transcript gets the word with its entities still coded, and the line break of a wrap is
    // not sent to it here.
    if (writeTranscript) writeTranscript(W, true);
    PrintPiece(W);
}

void Output::PrintText(const QString& Text, bool ClearFirst, bool Restore) {
    // The destructor lowers the depth on every way out, an exception included, so that the next
    // top-level call counts as outermost again.
    struct DepthScope {
        int& depth;
        explicit DepthScope(int& d) : depth(d) { ++depth; }
        ~DepthScope() { --depth; }
    } depth(printTextDepth_);
    const bool outermost = printTextDepth_ == 1;
    auto position = [this] {
        return picOutput ? std::pair(picOutput->CurrentX(), picOutput->CurrentY())
                         : std::pair(0.0, 0.0);
    };
    if (ClearFirst) intColumn = 0;

    TextAttr snap;
    // The bright state in force when the text begins, so that Restore puts
    // back exactly that.
    snap.Bright = intBright;
    snap.FontCode = intFontCode;
    if (CharSetMode()) {
        snap.FontSize =
            picOutput ? static_cast<int16_t>(std::lround(picOutput->FontSize())) : intFontSize;
        snap.Ink = picOutput ? picOutput->ForeColor() : lngInk;
        snap.Paper = picOutput ? picOutput->BackColor() : lngPaper;
    } else {
        snap.FontSize =
            rtbOutput ? static_cast<int16_t>(std::lround(rtbOutput->SelFontSize())) : intFontSize;
        snap.Ink = rtbOutput ? rtbOutput->SelColor() : lngInk;
        snap.Paper = rtbOutput ? rtbOutput->BackColor() : lngPaper;
    }

    // Held apart from the caller's string, which the printing may change.
    const QString text = Text;
    // The snapshot was taken before DoCls, so these calls set the attributes the text began with.
    // A colour that is not in the palette becomes index 7 for paper and 0 for ink.
    if (ClearFirst) {
        DoCls();
        DoCharset(snap.FontCode);
        DoFontSize(snap.FontSize);
        DoPaper(ColorIndex(snap.Paper, 0));
        DoInk(ColorIndex(snap.Ink, 1));
    }
    // Read after the clear, so the recorded range begins where this text really starts.
    const auto start = position();

    // Line by line and word by word, walked in place: most texts are one
    // line, and neither the lines nor the words need a list of their own.
    for (qsizetype lineStart = 0;;) {
        const qsizetype lineEnd = text.indexOf(kCrLf, lineStart);
        const bool lastLine = lineEnd < 0;
        const QString line =
            lineStart == 0 && lastLine
                ? text
                : text.mid(lineStart, (lastLine ? text.size() : lineEnd) - lineStart);
        for (qsizetype wordStart = 0;;) {
            const qsizetype space = FindChar(line, u' ', wordStart);
            const bool lastWord = space < 0;
            QString W = line.mid(wordStart, (lastWord ? line.size() : space) - wordStart);
            // Splits a word at its tags: "ab<b>cd" prints "ab", hands "<b>cd" to ProcessTags and
            // then prints "cd".
            for (;;) {
                const auto lt = FindChar(W, u'<');
                if (lt == 0) {
                    // ProcessTags has to take the tag off the front of W; if W still began with
                    // "<", this loop would not end.
                    ProcessTags(W, snap, line);
                    continue;
                }
                if (lt > 0) {
                    outputWord(W.left(lt));
                    W = W.mid(lt);
                    continue;
                }
                if (!W.isEmpty()) outputWord(W);
                // The blank skips the wrap test in outputWord. An empty word prints just its
                // blank, so runs of blanks are kept.
                if (!lastWord) {
                    if (writeTranscript) writeTranscript(QStringLiteral(" "), true);
                    PrintPiece(QStringLiteral(" "));
                }
                break;
            }
            if (lastWord) break;
            wordStart = space + 1;
        }
        if (lastLine) break;
        // Reached only between lines, so the last line gets no break and the next text can go on
        // behind it.
        PrintPiece(kCrLf);
        lineStart = lineEnd + kCrLf.size();
    }

    if (outermost && CharSetMode()) {
        const auto end = position();
        lastPrintedRange_ = {start.first, start.second, end.first, end.second};
    }
    // Puts back brightness, font, size and ink, each only if it changed. Paper, flash, inverse and
    // over are not touched here.
    if (Restore) {
        if (intBright != snap.Bright) DoBright(snap.Bright);
        if (intFontCode != snap.FontCode) DoCharset(snap.FontCode);
        if (intFontSize != snap.FontSize) DoFontSize(snap.FontSize);
        if (lngInk != snap.Ink) DoInk(ColorIndex(snap.Ink, 1));
    }
}

void Output::setSelectionAttributes() {
    QString fontName;
    const bool connected = db_.cnAdv.State() == 1;
    if (connected && db_.cnAdv.ChangeStamp() != fontNamesStamp_) fontNames_.clear();
    // Without an open connection there is no stamp to compare, so this counts as a miss and the
    // name is looked up.
    const auto kept = connected ? fontNames_.find(intFontCode) : fontNames_.end();
    if (kept != fontNames_.end()) {
        fontName = kept->second;
    } else {
        fontName = selectionFontName();
        if (db_.cnAdv.State() == 1) {
            // The stamp is read again after the lookup. Names kept under an older stamp go first,
            // so the map does not mix names from two states of the adventure.
            if (db_.cnAdv.ChangeStamp() != fontNamesStamp_) fontNames_.clear();
            fontNamesStamp_ = db_.cnAdv.ChangeStamp();
            fontNames_[intFontCode] = fontName;
        }
    }
    rtbOutput->SetSelFontName(fontName);
    rtbOutput->SetSelFontSize(intFontSize);
    rtbOutput->SetSelColor(lngInk);
    rtbOutput->SetSelBold(intBright == 1);
}

QString Output::selectionFontName() {
    db_.OpenTable(tbl::Codes, QStringLiteral("*"),
                  QStringLiteral("codenum=") + QString::number(intFontCode));
    QString fontName;
    if (!db_.rsCodes.Eof()) {
        fontName = db_.rsCodes.Fields(QStringLiteral("FontName")).Value().CStr();
    } else {
        // A font code the codes table lacks: the adventure's own font, else a
        // default one, rather than ending the game at the next word.
        const int32_t own = adventureColumnLong("Font");
        db_.OpenTable(tbl::Codes, QStringLiteral("*"),
                      QStringLiteral("codenum=") + QString::number(own));
        if (!db_.rsCodes.Eof() && !db_.rsCodes.Fields(QStringLiteral("FontName")).Value().IsNull())
            fontName = db_.rsCodes.Fields(QStringLiteral("FontName")).Value().CStr();
    }
    // Catches a blank name from either lookup as well as a missing row, so the caller gets a
    // usable name.
    if (fontName.trimmed().isEmpty()) fontName = QString::fromLatin1(kDefaultFont);
    return fontName;
}

void Output::PrintToRichText(const QString& Piece) {
    if (!rtbOutput) return;
    setSelectionAttributes();
    const QString piece = DecodeEntities(Piece);
    if (piece == kCrLf) {
        PrintNewLine();
        intColumn = 0;
        return;
    }
    // A single space that opened the line (after a word of tags only) goes
    // behind the next piece, so that the line starts with a word.
    if (previousRichPiece_ == QLatin1String(" ") && piece != QLatin1String(" ") && intColumn == 1) {
        // After a lone blank the column is 1. Stepping back one place puts "go" before the blank,
        // which makes "go " and column 3.
        rtbOutput->SetSelStart(rtbOutput->SelStart() - 1);
        rtbOutput->SetSelLength(0);
    }
    advanceColumn(piece.size());
    rtbOutput->SetSelText(piece);
    // Moves the insertion point behind the whole text, including a blank that was stepped over;
    // otherwise the next piece would land before that blank.
    rtbOutput->SetSelStart(rtbOutput->Text().size());
    rtbOutput->SetSelLength(0);
    previousRichPiece_ = piece;
}

void Output::PrintNewLine() {
    if (!CharSetMode()) {
        if (!rtbOutput) return;
        rtbOutput->SetSelText(kCrLf);
        rtbOutput->SetSelStart(rtbOutput->Text().size());
        return;
    }
    if (!picOutput) return;
    picOutput->SetCurrentX(0);
    picOutput->SetCurrentY(picOutput->CurrentY() + intCharSize + intTwipsY);
    // Wants two character heights free below the new row: with a height of 2000 and a size of 120,
    // the box grows once the position reaches 1760.
    if (picOutput->Height() - 2 * intCharSize > picOutput->CurrentY()) {
        if (udOutput && !udOutput->isHidden()) udOutput->setVisible(false);
    } else {
        // Grow by one row upward; the bottom edge stays where it is.
        picOutput->SetHeight(picOutput->Height() + intCharSize + intTwipsY);
        // Needs the height just set: with the bottom at 3000 and a height grown from 2000 to 2135,
        // the top becomes 865.
        picOutput->SetTop(lngOutBottom - picOutput->Height());
        if (udOutput && udOutput->isHidden()) udOutput->setVisible(true);
    }
}

} // namespace vostry
