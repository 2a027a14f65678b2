// SPDX-License-Identifier: MIT
#include "output/output.h"

#include "data/table_access.h"
#include "platform/widgets/picture_box.h"
#include "platform/widgets/rich_text_box.h"

#include <QWidget>

namespace vostry {

// Reads one number from the current adventure row. An open recordset is used as it stands, so its
// position decides which row answers.
int32_t Output::adventureColumnLong(const char* column) {
    // The loader leaves the adventure row open; open it when nobody has.
    if (db_.rsAdventure.State() == 0) db_.OpenTable(tbl::Adventure, QStringLiteral("def"));
    return db_.rsAdventure.Fields(QString::fromLatin1(column)).Value().CLng();
}

// intInk records the code asked for, even 8, while lngInk holds the colour in force; after INK 8
// the two need not agree.
void Output::DoInk(int16_t n) {
    intInk = n;
    if (n == 8) return; // INK 8 keeps the colour (and the glyphs)
    lngInk = PaletteColor(n);
    LoadCharacterSet();
}

// Codes above 8 lose their bright offset, so 9 becomes 1 and 15 becomes 7; 8 itself is kept.
void Output::DoPaper(int16_t n) {
    if (n > 8) n = static_cast<int16_t>(n - 8);
    intPaper = n;
    lngPaper = PaletteColor(n);
    LoadCharacterSet();
}

// Moves the ink between the plain colours 0 to 7 and their bright partners 8 to 15: with ink 2,
// BRIGHT 1 gives 10 and BRIGHT 0 brings back 2. Ink already in the wanted half stays, so repeating
// the call changes nothing. The paper is not touched.
void Output::DoBright(int16_t n) {
    intBright = n;
    const int i = ColorIndex(lngInk, 1);
    if (n != 0 && i <= 7)
        lngInk = PaletteColor(i + 8);
    else if (n == 0 && i >= 8)
        lngInk = PaletteColor(i - 8);
    LoadCharacterSet();
}

void Output::DoFlash(int16_t n) {
    intFlash = n;
    LoadCharacterSet();
}

void Output::DoInverse(int16_t n) {
    intInverse = n;
    LoadCharacterSet();
}

void Output::DoOver(int16_t n) {
    intOver = n;
    LoadCharacterSet();
}

void Output::DoCharset(int16_t n) {
    intFontCode = n;
    LoadCharacterSet();
}

void Output::DoFontSize(int16_t n) {
    db_.OpenTable(tbl::Codes, QStringLiteral("*"), QStringLiteral("codenum=") + QString::number(n));
    if (db_.rsCodes.Eof()) {
        // A size code that the codes table lacks: the adventure's own size
        // code, else the size already in force. The game goes on.
        const int16_t own = static_cast<int16_t>(adventureColumnLong("FontSize"));
        // When the adventure's own code is the one that just failed, a second query would find
        // nothing either.
        if (own != n)
            db_.OpenTable(tbl::Codes, QStringLiteral("*"),
                          QStringLiteral("codenum=") + QString::number(own));
    }
    // Still no row: intFontSize keeps its value, and the sizes below are worked out from it again.
    if (!db_.rsCodes.Eof())
        intFontSize = db_.rsCodes.Fields(QStringLiteral("FontSize")).Value().CInt();
    intCharSize = Mul16(intFontSize, 12);
    const int32_t width = adventureColumnLong("defprintwidth");
    // With character sets the column count becomes a length: intTwipsX 15, intCharSize 120 and 40
    // columns give 135 * 40 = 5400. Otherwise the column's value is used unchanged.
    lngPrintWidth = CharSetMode() ? Mul32(intTwipsX + intCharSize, width) : width;
    LoadCharacterSet();
}

// Clears whichever output the current mode uses; an output that does not exist is passed over.
void Output::DoCls() {
    if (CharSetMode()) {
        if (picOutput) {
            picOutput->Cls();
            picOutput->SetHeight(lngOutHeight);
            picOutput->SetTop(120);
            picOutput->SetBackColor(lngPaper);
            picOutput->SetForeColor(lngInk);
            // Cleared a second time now that the height and both colours are set.
            picOutput->Cls();
        }
        if (udOutput) udOutput->setVisible(false);
    } else if (rtbOutput) {
        rtbOutput->SetText(QString());
        // The rich text background comes from the adventure row, not from lngPaper as in the
        // picture box.
        rtbOutput->SetBackColor(adventureColumnLong("BackColor"));
        rtbOutput->SetSelColor(lngInk);
    }
}

// The values are matched to PrintingState by position, so their order here must follow its
// declaration. PutBackPrintingState has to restore the same set.
Output::PrintingState Output::KeepPrintingState() const {
    return {intColumn,
            intFontCode,
            intFontSize,
            intCharSize,
            lngInk,
            lngPaper,
            intInk,
            intPaper,
            intBright,
            intFlash,
            intInverse,
            intOver,
            previousRichPiece_,
            previousCharsetPiece_,
            lastPrintedRange_};
}

// Assigns the fields directly, since the Do methods would alter them: DoInk(8) would not restore
// lngInk, and DoBright could shift it by 8.
void Output::PutBackPrintingState(const PrintingState& kept) {
    intColumn = kept.column;
    intFontCode = kept.fontCode;
    intFontSize = kept.fontSize;
    intCharSize = kept.charSize;
    lngInk = kept.ink;
    lngPaper = kept.paper;
    intInk = kept.inkIndex;
    intPaper = kept.paperIndex;
    intBright = kept.bright;
    intFlash = kept.flash;
    intInverse = kept.inverse;
    intOver = kept.over;
    previousRichPiece_ = kept.previousRichPiece;
    previousCharsetPiece_ = kept.previousCharsetPiece;
    lastPrintedRange_ = kept.lastPrinted;
    // Once, after all the fields are back, so the character set is not loaded from a mixture of
    // old and kept values.
    LoadCharacterSet();
}

} // namespace vostry
