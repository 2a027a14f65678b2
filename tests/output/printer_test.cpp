// SPDX-License-Identifier: MIT
#include "output/output_harness.h"

#include <QCoreApplication>
#include <QTextCharFormat>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

// Prints small texts with PrintText and checks the result on three levels: the box's text, the
// look of single characters, and the state kept in Output afterwards. Each test builds its own
// OutputHarness, so column, ink and font start afresh and tests share nothing. A table of cases
// covers wrapping, tabs, centring and entities; single tests cover attributes, restoring, the
// transcript and font names. Where a test prints twice, the order matters, because the second text
// starts from the state the first one left.
const QString kCrLf = QStringLiteral("\r\n");

// Keeps the column sums readable in the expected texts: Rep(35, 'a') + " abcd" ends at 35 + 1 + 4
// = 40.
QString Rep(int n, char c) {
    return QString(n, QLatin1Char(c));
}

// How one character of the box was written, read back from what its view
// paints (the box's own Sel* attributes only tell the caret's).
struct Look {
    // Red sits in the lowest byte, as in lngInk, so 0x0000E6 is red and 0xE60000 is blue.
    int32_t color;
    bool bold;
    double size;
    QString font;
};

// Positions count characters from 0.
Look LookAt(test::OutputHarness& h, int position) {
    const QTextCharFormat format = h.rtb().view()->FormatAt(position);
    const QColor c = format.foreground().color();
    // Packs the channels by weight: green 0xE6 alone gives 256 * 0xE6 = 0x00E600. A format without
    // a font family yields an empty name, as value(0) tolerates an empty list.
    return {c.red() + 256 * c.green() + 65536 * c.blue(), format.fontWeight() >= QFont::Bold,
            format.fontPointSize(), format.fontFamilies().toStringList().value(0)};
}

// Reads only the first character of the piece, at its first occurrence, so the piece must not
// occur earlier in the box.
Look LookAtText(test::OutputHarness& h, const QString& piece) {
    const int at = static_cast<int>(h.Text().indexOf(piece));
    // ASSERT_GE cannot stand here, since it returns without a value and this function must return
    // a Look.
    EXPECT_GE(at, 0) << piece.toStdString();
    return LookAt(h, at);
}

struct BoxCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    QString text;
    QString box;
};

// GoogleTest finds this by argument lookup; without it a failing case would be shown as the raw
// bytes of the struct.
void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.name;
}

class PrinterBoxText : public testing::TestWithParam<BoxCase> {};

// The wrap compares the column after the word with the width. After 35 letters and a blank the
// column is 36: "hello" would end at 41 and moves down, "abcd" ends at 40 and stays.
TEST_P(PrinterBoxText, PrintsExactly) {
    test::OutputHarness h;
    // Tab goes to the next multiple of 8 (column 3 gets 5 blanks, column 8 gets 8), comma tab from
    // column 5 to 16 with 11 blanks. Centring puts half of the free width in front: 10 characters
    // get 30 / 2 = 15 blanks, 11 get 14.5, rounded to the even 14.
    h.out().PrintText(GetParam().text, false, false);
    EXPECT_EQ(h.Text(), GetParam().box);
}

// Print width 40 throughout.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterBoxText,
    testing::Values(
        BoxCase{"EmptyWordKeepsBothBlanks", "Hello  World", "Hello  World"},
        BoxCase{"EmptyTextPrintsNothing", "", ""},
        BoxCase{"WordCrossingTheWidthGoesToANewLine", Rep(35, 'a') + " hello",
                Rep(35, 'a') + " " + kCrLf + "hello"},
        BoxCase{"WordEndingExactlyAtTheWidthStays", Rep(35, 'a') + " abcd", Rep(35, 'a') + " abcd"},
        BoxCase{"OverlongWordAtColumnZeroGetsAnEmptyLineFirst", Rep(45, 'b'), kCrLf + Rep(45, 'b')},
        BoxCase{"TextEndingWithABreakEndsWithOneBreak", "Hi\r\nthere\r\n",
                "Hi" + kCrLf + "there" + kCrLf},
        BoxCase{"TagWordOpeningALineLetsTheWordGoFirst", "<ink=2> Dark room", "Dark  room"},
        BoxCase{"TagWordOpeningTheSecondLine", "Hall\r\n<ink=2> Dark room",
                "Hall" + kCrLf + "Dark  room"},
        BoxCase{"TwoLeadingBlanksStayInFront", "  x", "  x"},
        BoxCase{"EmptyLinesBetweenBreaksStay", "a\r\n\r\nb", "a" + kCrLf + kCrLf + "b"},
        BoxCase{"TextOpeningWithABreak", "\r\nx y", kCrLf + "x y"},
        BoxCase{"BlankOpeningTheSecondLineGoesBehindItsWord", "a \r\n b", "a " + kCrLf + "b "},
        BoxCase{"TagInsideAWordSplitsItWithoutABlank", "re<ink=2>d", "red"},
        // "&sp;" counts four for the wrap: 35 + 7 > 40 although "b c" would fit.
        BoxCase{"CodedSpaceCountsFourForTheWrap", Rep(34, 'a') + " b&sp;c",
                Rep(34, 'a') + " " + kCrLf + "b c"},
        // ... and one for the column: the tab from column 3 prints 5 blanks.
        BoxCase{"CodedSpaceCountsOneForTheColumn", "a&sp;b<tab>c", "a b" + Rep(5, ' ') + "c"},
        BoxCase{"CommaTabAtColumn5", "Hello<ctab>x", "Hello" + Rep(11, ' ') + "x"},
        BoxCase{"CommaTabAtColumn16StartsANewLine", "abcdefghijklmnop<ctab>x",
                "abcdefghijklmnop" + kCrLf + "x"},
        BoxCase{"TabAtColumn8", "abcdefgh<tab>x", "abcdefgh" + Rep(8, ' ') + "x"},
        BoxCase{"TabAtColumn3", "abc<tab>x", "abc" + Rep(5, ' ') + "x"},
        BoxCase{"CentredTenCharacters", "<center>abcdefghij", Rep(15, ' ') + "abcdefghij"},
        BoxCase{"CentredElevenCharactersRoundsHalfToEven", "<center>abcdefghijk",
                Rep(14, ' ') + "abcdefghijk"},
        BoxCase{"CentringMeasuresWithoutTags", "<center><ink=2>abcde<ink>fghij",
                Rep(15, ' ') + "abcdefghij"},
        BoxCase{"CentredLineLongerThanTheWidthGetsNoSpaces",
                "<center>" + Rep(20, 'a') + " " + Rep(21, 'b'),
                Rep(20, 'a') + " " + kCrLf + Rep(21, 'b')},
        BoxCase{"AmpersandIsDecodedOnlyOnce", "&amp;lt;", "&lt;"},
        BoxCase{"EscapedAngleBrackets", "&lt;b&gt;", "<b>"},
        BoxCase{"CharacterTag", "<chr=65>BC", "ABC"},
        BoxCase{"UnknownTagVanishes", "<nosuchtag>word", "word"},
        BoxCase{"OpenTagSwallowsTheRestOfTheWord", "ab<cd ef", "ab ef"}),
    [](const auto& info) { return std::string(info.param.name); });

// A tag that cannot be applied is dropped like an unknown one: nothing is
// printed for it, no attribute changes, and the game goes on.
class MalformedTag : public testing::TestWithParam<const char*> {};

TEST_P(MalformedTag, IsDroppedWithoutEffect) {
    test::OutputHarness h;
    Output& o = h.out();
    // Letters on both sides show that the text before and after the tag still prints and joins up.
    ASSERT_NO_THROW(o.PrintText(QStringLiteral("a<%1>b").arg(GetParam()), false, false));
    EXPECT_EQ(h.Text(), "ab");
    // These five are the values a fresh harness starts with, so any part of a tag that took effect
    // would show here.
    EXPECT_EQ(o.lngInk, 0xE6E6E6);
    EXPECT_EQ(o.intInk, 7);
    EXPECT_EQ(o.lngPaper, 0);
    EXPECT_EQ(o.intFontCode, 0);
    EXPECT_EQ(o.intFontSize, 10);
}

// "chr" alone counts as malformed because it has no earlier value to return to, as ink, paper,
// font and size have.
INSTANTIATE_TEST_SUITE_P(Tags, MalformedTag,
                         testing::Values("ink=", "ink=abc", "chr=300", "chr=-1", "chr", "paper=x",
                                         "size=", "font=z", "ink=99999", "nosuchtag", "it's",
                                         "o'brien=2"));

TEST(Printer, PiecesCarryTheirInkAndBrightness) {
    test::OutputHarness h;
    h.out().PrintText("<ink=2>red <ink>back <ink=2>a<bright>b<nobright>c", false, false);
    ASSERT_EQ(h.Text(), "red back abc");
    // Nothing was restored, so ink 2 is still in force, back at its normal brightness after
    // nobright.
    EXPECT_EQ(h.rtb().SelColor(), 0x0000E6); // at the caret, right after printing

    EXPECT_EQ(LookAtText(h, "red").color, 0x0000E6);
    EXPECT_FALSE(LookAtText(h, "red").bold);
    // An ink tag without a value goes back to the ink the text began with.
    EXPECT_EQ(LookAtText(h, "back").color, 0xE6E6E6);

    // "red " takes positions 0 to 3 and "back " 4 to 8, which puts a, b and c at 9, 10 and 11.
    const Look a = LookAt(h, 9), b = LookAt(h, 10), c = LookAt(h, 11);
    EXPECT_FALSE(a.bold);
    EXPECT_EQ(a.color, 0x0000E6);
    EXPECT_TRUE(b.bold);
    EXPECT_EQ(b.color, 0x0000FF); // bright moves red to bright red
    EXPECT_FALSE(c.bold);
    EXPECT_EQ(c.color, 0x0000E6);
}

TEST(Printer, TagInsideAWordAppliesToTheSecondPiece) {
    test::OutputHarness h;
    h.out().PrintText("re<ink=2>d <ink>x", false, false);
    // The tag takes no position: r and e are 0 and 1, d is 2, the blank 3 and x 4.
    EXPECT_EQ(LookAt(h, 0).color, 0xE6E6E6);
    EXPECT_EQ(LookAt(h, 1).color, 0xE6E6E6);
    EXPECT_EQ(LookAt(h, 2).color, 0x0000E6);
    EXPECT_EQ(LookAt(h, 4).color, 0xE6E6E6);
}

TEST(Printer, SizeTagWithoutAValueGoesBackToTheStartingSize) {
    test::OutputHarness h;
    h.out().PrintText("<size=14>big <size>small", false, false);
    EXPECT_EQ(LookAtText(h, "big").size, 14);
    EXPECT_EQ(LookAtText(h, "small").size, 10);
}

TEST(Printer, PaperTagWithoutAValueGoesBackToTheStartingPaper) {
    test::OutputHarness h;
    h.out().PrintText("<ink=3><paper=4>a", false, false);
    EXPECT_EQ(h.out().lngPaper, 0x00E600);
    // This text begins with paper 4 in force, so going back to that would give 4. The expected 0
    // shows that paper returns to the box's own colour instead.
    h.out().PrintText("<ink=5><paper=6>b<paper>c", false, false);
    EXPECT_EQ(h.out().intPaper, 0); // the box's paper: black
    EXPECT_EQ(h.out().lngPaper, 0);
}

TEST(Printer, RestorePutsBackAllButThePaper) {
    test::OutputHarness h;
    Output& o = h.out();
    // The last argument asks for the attributes to be put back once the text is printed; x itself
    // must still show them all.
    o.PrintText("<ink=2><bright><size=14><font=2><paper=4>x", false, true);

    const Look x = LookAtText(h, "x");
    EXPECT_EQ(x.color, 0x0000FF);
    EXPECT_TRUE(x.bold);
    EXPECT_EQ(x.size, 14);
    EXPECT_EQ(x.font, "DejaVu Serif"); // code 2

    EXPECT_EQ(o.lngInk, 0xE6E6E6);
    EXPECT_EQ(o.intInk, 7);
    EXPECT_EQ(o.intBright, 0);
    EXPECT_EQ(o.intFontSize, 10);
    EXPECT_EQ(o.intFontCode, 0);
    EXPECT_EQ(o.intPaper, 4);
    EXPECT_EQ(o.lngPaper, 0x00E600);

    // Prints once more to show that the restored values reach the next text and not just the
    // fields.
    o.PrintText(" y", false, false);
    const Look y = LookAtText(h, "y");
    EXPECT_EQ(y.color, 0xE6E6E6);
    EXPECT_FALSE(y.bold);
    EXPECT_EQ(y.size, 10);
    EXPECT_EQ(y.font, "DejaVu Sans Mono"); // code 0
}

TEST(Printer, WithoutRestoreTheTagsStayInForce) {
    test::OutputHarness h;
    Output& o = h.out();
    o.PrintText("<ink=2><bright><size=14><font=2>x", false, false);
    // Bright came after the ink and recoloured it, from 0x0000E6 to 0x0000FF.
    EXPECT_EQ(o.lngInk, 0x0000FF);
    EXPECT_EQ(o.intBright, 1);
    EXPECT_EQ(o.intFontSize, 14);
    EXPECT_EQ(o.intFontCode, 2);
}

TEST(Printer, BrightMadeBeforeARestoredTextStays) {
    test::OutputHarness h;
    int16_t one = 1, zero = 0, done = 0;
    CondActArgs args{one, zero, done};
    h.ca().Handler(284)(h.ca(), args); // BRIGHT 1
    h.out().PrintText("Dark room", true, true);
    // Restoring returns to the state at the start of the text, where bright was already 1; neither
    // that nor clearing the box may reset it.
    EXPECT_EQ(h.out().intBright, 1);
    EXPECT_TRUE(LookAtText(h, "Dark").bold);
    EXPECT_TRUE(LookAtText(h, "room").bold);
}

TEST(Printer, WhiteTextOfAnAdventureStaysWhite) {
    fixtures::AdventureSpec story;
    // Differs from the 0xE6E6E6 of ink 7, so a restore that replaced the stored colour with that
    // ink's normal one would be noticed.
    story.textColor = 0xFFFFFF;
    test::OutputHarness h(story);
    h.out().PrintText("First", true, true);
    h.out().PrintText(" second", false, true);
    EXPECT_EQ(LookAtText(h, "First").color, 0xFFFFFF);
    EXPECT_EQ(LookAtText(h, "second").color, 0xFFFFFF);
    EXPECT_EQ(h.out().lngInk, 0xFFFFFF);
}

TEST(Printer, ClearFirstEmptiesTheBoxAndStartsAtColumnZero) {
    fixtures::AdventureSpec story;
    story.backColor = 0x102030;
    test::OutputHarness h(story);
    h.out().PrintText(Rep(30, 'a'), false, false);
    // Puts a different colour in the box, so the last check proves that clearing brings the
    // adventure's back.
    h.rtb().SetBackColor(0);
    // With the column left at 30 these 20 letters would end at 50 and wrap; from column 0 they
    // fit.
    h.out().PrintText(Rep(20, 'b'), true, false);
    EXPECT_EQ(h.Text(), Rep(20, 'b'));
    EXPECT_EQ(h.out().intColumn, 20);
    EXPECT_EQ(h.rtb().BackColor(), 0x102030);
}

TEST(Printer, TranscriptGetsWordsAndBlanksButNoBreaksOrTagOutput) {
    test::OutputHarness h;
    QStringList calls;
    bool alwaysNoNewline = true;
    h.out().writeTranscript = [&](const QString& text, bool noNewline) {
        calls << text;
        alwaysNoNewline = alwaysNoNewline && noNewline;
    };
    // The box shows "Dark " up to column 5, 3 blanks to column 8, and "room " up to 13; 13 + 36 =
    // 49 forces the wrap. After "endA" and its blank the column is 5, so the comma tab adds 11.
    h.out().PrintText("<ink=2> Dark<tab>room " + Rep(36, 'a') + "\r\nend<chr=65> <ctab>&amp;",
                      false, false);
    // The transcript gets the first blank before "Dark", though the box shows it behind, and gets
    // the entity still coded.
    EXPECT_EQ(calls, QStringList({" ", "Dark", "room", " ", Rep(36, 'a'), "end", " ", "&amp;"}));
    EXPECT_TRUE(alwaysNoNewline);
    // The box got the wrap, the tab blanks, the break and the character.
    EXPECT_EQ(h.Text(), "Dark " + Rep(3, ' ') + "room " + kCrLf + Rep(36, 'a') + kCrLf + "endA" +
                            Rep(1 + 11, ' ') + "&");
}

TEST(Printer, FontCodeWithoutARowFallsBackToTheAdventuresFont) {
    fixtures::AdventureSpec story;
    story.font = 1; // DejaVu Sans
    test::OutputHarness h(story);
    h.out().DoCharset(50);
    ASSERT_NO_THROW(h.out().PrintText("word", false, false));
    EXPECT_EQ(h.rtb().SelFontName(), "DejaVu Sans");
    EXPECT_EQ(LookAtText(h, "word").font, "DejaVu Sans");
}

TEST(Printer, FontCodeWithoutARowAndNoAdventureFontUsesTheDefault) {
    fixtures::AdventureSpec story;
    // The adventure's own font code has no row either, which leaves only the default.
    story.font = 99;
    // Renamed so that a wrong fallback to code 0 could not pass for the default.
    story.code(0).fontName = QStringLiteral("Lucida Console");
    test::OutputHarness h(story);
    ASSERT_NO_THROW(h.out().PrintText("word <font=77>more", false, false));
    EXPECT_EQ(LookAtText(h, "word").font, "Courier New");
    EXPECT_EQ(LookAtText(h, "more").font, "Courier New");
}

// The font name of a code is read once and kept; a write to the adventure
// (by statement or through a recordset), a rollback and another adventure
// each make the next piece read it again.
TEST(Printer, KeptFontNamesFollowEveryChangeOfTheCodes) {
    fixtures::AdventureSpec story;
    story.font = 0;
    story.code(0).fontName = QStringLiteral("Lucida Console");
    test::OutputHarness h(story);
    DatabaseLayer& db = h.db();
    // Each call needs a new word, because LookAtText would find an old one at its earlier place,
    // in its earlier font.
    auto printed = [&](const QString& word) {
        h.out().PrintText(word, false, false);
        return LookAtText(h, word).font;
    };
    EXPECT_EQ(printed("one"), "Lucida Console");

    db.cnAdv.Execute("UPDATE Codes SET FontName = 'Arial' WHERE CodeNum = 0");
    EXPECT_EQ(printed("two"), "Arial");

    db.OpenTable(tbl::Codes, "*", QStringLiteral("codenum=0"));
    db.rsCodes("FontName") = Variant("Times New Roman");
    db.rsCodes.Update();
    EXPECT_EQ(printed("three"), "Times New Roman");

    {
        // Nothing commits it, so leaving the block rolls the update back; a name kept from inside
        // would then be stale.
        db::WritingTransaction undone(db.cnAdv);
        db.cnAdv.Execute("UPDATE Codes SET FontName = 'Verdana' WHERE CodeNum = 0");
        EXPECT_EQ(printed("four"), "Verdana");
    }
    EXPECT_EQ(printed("five"), "Times New Roman");

    test::TempFolder other;
    fixtures::AdventureSpec second = story;
    second.code(0).fontName = QStringLiteral("Georgia");
    const QString path = other.file("second.zvd");
    fixtures::WriteAdventure(path, second);
    // The old file is closed before path and password change, and the password is derived from the
    // new path.
    db.CloseDatabase();
    db.strDBPath = path;
    db.strDBPassword = fixtures::DerivedPassword(path);
    db.OpenDatabase();
    // Code 0 is the same in both adventures, so a name kept by code alone would still give the old
    // font.
    EXPECT_EQ(printed("six"), "Georgia");
}

} // namespace
