// SPDX-License-Identifier: MIT
#include "output/output_harness.h"

#include <gtest/gtest.h>

namespace vostry {
namespace {

using test::OutputHarness;

// The adventure's colours: white ink (index 7) on black paper (index 0).
constexpr int32_t kInk = 0xE6E6E6;
constexpr int32_t kPaper = 0x000000;
constexpr int32_t kRed = 0x0000E6; // index 2

// A glyph whose top-left and bottom-right pixels are set.
const QString kCorners = QStringLiteral("128 0 0 0 0 0 0 1");

// A character-set adventure whose set 0 draws "A" as kCorners.
fixtures::AdventureSpec CharsetSpec(int16_t fontSize = 8) {
    fixtures::AdventureSpec s;
    s.charSets = true;
    s.fontSize = fontSize;
    s.character(0, 'A', kCorners);
    return s;
}

// The colour of one pixel of an image as a Windows RGB value.
int32_t PixelOf(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16);
}

int32_t Pixel(OutputHarness& h, int x, int y) {
    return PixelOf(h.pic().Image(), x, y);
}

// True when the glyph image of a code shows its top-left pixel in ink.
bool TopLeftInk(OutputHarness& h, int code) {
    return !h.out().Glyph(code).isNull() && PixelOf(h.out().Glyph(code), 0, 0) == kInk;
}

TEST(CharsetGlyphs, RowValuesSetPixelsFromTheLeftmostBit) {
    struct Case {
        const char* vals;
        std::vector<int> rowZero; // the pixels of row 0 that are set
    };
    const Case cases[] = {
        {"128 0 0 0 0 0 0 0", {0}},
        {"1 0 0 0 0 0 0 0", {7}},
        {"129 0 0 0 0 0 0 0", {0, 7}},
        {"255 0 0 0 0 0 0 0", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"256 0 0 0 0 0 0 0", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"-1 0 0 0 0 0 0 0", {}},
        // Bad data draws nothing rather than stopping every attribute change.
        {"x", {}},
        {"", {}},
    };
    OutputHarness h(CharsetSpec());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vals);
        QImage pic(12, 12, QImage::Format_RGB32);
        h.out().DrawCharacter(pic, QString::fromLatin1(c.vals));
        for (int x = 0; x < 12; ++x) {
            const bool set = std::find(c.rowZero.begin(), c.rowZero.end(), x) != c.rowZero.end();
            EXPECT_EQ(PixelOf(pic, x, 0), set ? kInk : kPaper) << "x = " << x;
        }
        for (int y = 1; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(PixelOf(pic, x, y), kPaper) << x << "," << y;
    }
}

TEST(CharsetGlyphs, AtSizeEightAGlyphIsPaintedAtItsOwnSize) {
    OutputHarness h(CharsetSpec(8));
    ASSERT_EQ(h.out().intCharSize, 96);
    h.out().PrintText("A", false, false);
    EXPECT_EQ(Pixel(h, 0, 0), kInk);
    EXPECT_EQ(Pixel(h, 1, 0), kPaper);
    EXPECT_EQ(Pixel(h, 0, 1), kPaper);
    EXPECT_EQ(Pixel(h, 7, 7), kInk);
    EXPECT_EQ(Pixel(h, 8, 8), kPaper);
    // The next glyph follows one cell and one pixel on: 111 twips.
    EXPECT_EQ(h.pic().CurrentX(), 111);
    h.out().PrintText("A", false, false);
    EXPECT_EQ(Pixel(h, 7, 0), kInk); // 111 twips lie nearest to pixel 7
    EXPECT_EQ(Pixel(h, 8, 0), kPaper);
}

TEST(CharsetGlyphs, CellsAboveOneHundredTwipsAreStretched) {
    // With INVERSE the whole painted surface shows in ink, so its extent
    // can be measured against the paper of the box.
    struct Case {
        int16_t fontSize;
        int paintedPixels;
    };
    const Case cases[] = {
        {8, 12}, // 96 twips: the 12-pixel surface at its own size
        {9, 8},  // 108 twips: stretched to 108 + 15 twips = 8 pixels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fontSize);
        OutputHarness h(CharsetSpec(c.fontSize));
        ASSERT_EQ(h.out().intCharSize, 12 * c.fontSize);
        h.out().DoInverse(1);
        h.out().PrintCharsetText(" ");
        const int last = c.paintedPixels - 1;
        EXPECT_EQ(Pixel(h, last, 0), kInk);
        EXPECT_EQ(Pixel(h, 0, last), kInk);
        EXPECT_EQ(Pixel(h, last, last), kInk);
        EXPECT_EQ(Pixel(h, last + 1, 0), kPaper);
        EXPECT_EQ(Pixel(h, 0, last + 1), kPaper);
    }
    // The stretched glyph keeps its set pixel at the top left.
    OutputHarness h(CharsetSpec(9));
    h.out().PrintCharsetText("A");
    EXPECT_EQ(Pixel(h, 0, 0), kInk);
    EXPECT_EQ(Pixel(h, 3, 0), kPaper);
    EXPECT_EQ(h.pic().CurrentX(), 123);
}

TEST(CharsetGlyphs, InverseSwapsInkAndPaper) {
    OutputHarness h(CharsetSpec());
    h.out().DoInverse(1);
    h.out().PrintText("A", false, false);
    EXPECT_EQ(Pixel(h, 0, 0), kPaper);
    EXPECT_EQ(Pixel(h, 1, 0), kInk);
    h.out().DoInverse(0);
    h.out().PrintText("A", false, false);
    EXPECT_EQ(Pixel(h, 7, 0), kInk);
    EXPECT_EQ(Pixel(h, 8, 0), kPaper);
}

TEST(CharsetGlyphs, AnInkChangeLeavesEarlierGlyphsAsTheyWerePainted) {
    OutputHarness h(CharsetSpec());
    h.out().PrintText("A", false, false);
    h.out().DoInk(2);
    h.out().PrintText("A", false, false);
    EXPECT_EQ(Pixel(h, 0, 0), kInk);
    EXPECT_EQ(Pixel(h, 7, 0), kRed);
    EXPECT_EQ(PixelOf(h.out().Glyph('A'), 0, 0), kRed);
}

TEST(CharsetGlyphs, CharactersWithoutAGlyphPaintABlankCellInPaper) {
    // Code 16 is never loaded, and nothing exists above 165 ("é" is 233);
    // a character outside Windows-1252 takes the code of "?", which this
    // adventure leaves empty.
    const QString pieces[] = {QString(QChar(16)), QStringLiteral("\u00e9"),
                              QStringLiteral("\u4e2d"), QString(QChar(255))};
    for (const QString& piece : pieces) {
        SCOPED_TRACE(AnsiCode(piece[0]));
        OutputHarness h(CharsetSpec());
        // Something already on the box where the cell goes.
        for (int x = 0; x < 12; ++x)
            for (int y = 0; y < 12; ++y)
                h.pic().PSet(x * 15, y * 15, kRed);
        h.pic().SetCurrentX(0);
        h.pic().SetCurrentY(0);
        EXPECT_EQ(test::ErrorOf([&] { h.out().PrintCharsetText(piece); }), 0);
        EXPECT_EQ(Pixel(h, 0, 0), kPaper);
        EXPECT_EQ(Pixel(h, 5, 5), kPaper);
        EXPECT_EQ(h.pic().CurrentX(), 111);
        EXPECT_EQ(h.out().intColumn, 111);
    }
    // Within a word, through the whole printer.
    OutputHarness h(CharsetSpec());
    EXPECT_EQ(test::ErrorOf([&] { h.out().PrintText(QStringLiteral("A\u00e9A"), false, false); }),
              0);
    EXPECT_EQ(Pixel(h, 0, 0), kInk);
    EXPECT_EQ(Pixel(h, 7, 0), kPaper); // the blank cell
    EXPECT_EQ(Pixel(h, 15, 0), kInk);  // 222 twips: pixel 15
}

TEST(CharsetSets, ControlAndUpperCodesComeFromSetZero) {
    fixtures::AdventureSpec s = CharsetSpec();
    s.font = 1;
    s.character(0, 3, kCorners);   // a control code of set 0
    s.character(0, 'B', kCorners); // shadowed by set 1's "B"
    s.character(0, 130, kCorners); // an upper code of set 0
    s.character(1, 5, kCorners);   // never read from set 1
    s.character(1, 'B', QStringLiteral("1 0 0 0 0 0 0 0"));
    s.character(1, 'C', kCorners);
    OutputHarness h(s);
    ASSERT_EQ(h.out().intFontCode, 1);
    EXPECT_TRUE(TopLeftInk(h, 3));
    EXPECT_FALSE(TopLeftInk(h, 5));
    EXPECT_FALSE(TopLeftInk(h, 'B'));
    EXPECT_EQ(PixelOf(h.out().Glyph('B'), 7, 0), kInk);
    EXPECT_TRUE(TopLeftInk(h, 'C'));
    EXPECT_TRUE(TopLeftInk(h, 130));
    // Set 0 ends at 130: the codes after it are drawn empty.
    for (int code : {131, 140, 165}) {
        SCOPED_TRACE(code);
        ASSERT_FALSE(h.out().Glyph(code).isNull());
        EXPECT_EQ(PixelOf(h.out().Glyph(code), 0, 0), kPaper);
    }
}

TEST(CharsetSets, UpperCodesAreEmptyWhenSetZeroHasNone) {
    fixtures::AdventureSpec s = CharsetSpec();
    OutputHarness h(s);
    for (int code : {int('B'), 128, 165}) {
        SCOPED_TRACE(code);
        ASSERT_FALSE(h.out().Glyph(code).isNull());
        EXPECT_EQ(PixelOf(h.out().Glyph(code), 0, 0), kPaper);
    }
    EXPECT_TRUE(TopLeftInk(h, 'A'));
}

TEST(CharsetSets, ASetWithoutLettersFallsBackToTheAdventuresSet) {
    fixtures::AdventureSpec s = CharsetSpec();
    s.font = 2;
    s.character(2, 'A', kCorners);
    s.character(3, 'A', QStringLiteral("1 0 0 0 0 0 0 0"));
    s.character(1, 200, kCorners); // set 1 has nothing between 17 and 127
    OutputHarness h(s);
    EXPECT_TRUE(TopLeftInk(h, 'A'));
    h.out().DoCharset(3);
    EXPECT_FALSE(TopLeftInk(h, 'A'));
    h.out().DoCharset(1);
    EXPECT_TRUE(TopLeftInk(h, 'A'));
}

TEST(CharsetPrinter, APieceThatWouldPassThePrintWidthStartsANewLine) {
    // 10 characters of 111 twips fit the width of 10.
    struct Case {
        int first, second; // lengths of two pieces printed one after the other
        double y;          // CurrentY after them
        double x;          // CurrentX after them
    };
    const Case cases[] = {
        {0, 10, 0, 1110},
        {0, 11, 111, 1221}, // the first piece of a line wraps too
        {8, 2, 0, 1110},
        {8, 3, 111, 333},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        fixtures::AdventureSpec s = CharsetSpec();
        s.printWidth = 10;
        OutputHarness h(s);
        ASSERT_EQ(h.out().lngPrintWidth, 1110);
        if (c.first > 0) h.out().PrintCharsetText(QString(c.first, QLatin1Char('A')));
        h.out().PrintCharsetText(QString(c.second, QLatin1Char('A')));
        EXPECT_EQ(h.pic().CurrentY(), c.y);
        EXPECT_EQ(h.pic().CurrentX(), c.x);
        // The glyphs of the last piece start where the line starts.
        const int row = c.y > 0 ? 7 : 0;
        EXPECT_EQ(Pixel(h, 0, row), kInk);
    }
}

// The column counts twips: a long word, or a line of a wide print width,
// passes 32767 of them.
TEST(CharsetPrinter, ColumnsPastSixteenBitsPrintWithoutOverflow) {
    struct Case {
        int16_t printWidth;
        QString text;
        int32_t column; // after the text
    };
    const Case cases[] = {
        {40, QString(300, QLatin1Char('A')), 300 * 111},
        {250, QStringList(250, QStringLiteral("A")).join(QLatin1Char(' ')), 499 * 111},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printWidth);
        fixtures::AdventureSpec s = CharsetSpec();
        s.printWidth = c.printWidth;
        OutputHarness h(s);
        h.pic().SetWidth(60000);
        h.out().lngPrintWidth = 1000000; // the glyph printer's own wrap stays out
        h.out().PrintText(c.text, false, false);
        EXPECT_EQ(h.out().intColumn, c.column);
    }
}

TEST(CharsetBox, GrowsUpwardFromItsFixedBottomOnceFull) {
    OutputHarness h(CharsetSpec());
    // The window is shown, as in play.
    h.pic().parentWidget()->show();
    const int bottom = h.out().lngOutBottom;
    ASSERT_EQ(h.pic().Height(), 3000);
    ASSERT_EQ(h.pic().Top(), bottom - 3000);

    h.out().PrintText("A", false, false);
    // A scroll control left shown is hidden while the box has room.
    h.scroll().show();
    // Rows are 111 twips; the box has room while CurrentY stays below
    // 3000 - 2 x 96: 25 line breaks.
    for (int line = 1; line <= 25; ++line) {
        h.out().PrintCharsetText("\r\n");
        ASSERT_EQ(h.pic().Height(), 3000) << line;
        ASSERT_TRUE(h.scroll().isHidden()) << line;
    }
    h.out().PrintCharsetText("\r\n");
    EXPECT_EQ(h.pic().CurrentY(), 26 * 111);
    EXPECT_EQ(h.pic().Height(), 3111);
    EXPECT_EQ(h.pic().Top(), bottom - 3111);
    EXPECT_FALSE(h.scroll().isHidden());
    h.out().PrintCharsetText("\r\n");
    EXPECT_EQ(h.pic().Height(), 3222);
    EXPECT_EQ(h.pic().Top(), bottom - 3222);
    EXPECT_FALSE(h.scroll().isHidden());

    // The drawing stays: the first glyph is where it was, and a glyph on the
    // newest row lands inside the grown box.
    EXPECT_EQ(Pixel(h, 0, 0), kInk);
    h.out().PrintCharsetText("A");
    const int y = static_cast<int>(27 * 111 / 15.0 + 0.5);
    ASSERT_LT(y + 7, h.pic().Image().height());
    EXPECT_EQ(Pixel(h, 0, y), kInk);

    // CLS gives the box back its starting size and place.
    h.out().DoCls();
    EXPECT_EQ(h.pic().Height(), 3000);
    EXPECT_EQ(h.pic().Top(), bottom - 3000);
    EXPECT_TRUE(h.scroll().isHidden());
    EXPECT_EQ(Pixel(h, 0, 0), kPaper);
}

} // namespace
} // namespace vostry
