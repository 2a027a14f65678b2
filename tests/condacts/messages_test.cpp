// SPDX-License-Identifier: MIT
#include "output/output_harness.h"

#include <gtest/gtest.h>

namespace vostry {
namespace {

using test::OutputHarness;

constexpr int16_t kRoom = 3;
// Stays without objects: the listing tests put theirs in room 3, in room 5 or nowhere.
constexpr int16_t kEmptyRoom = 4;

// An adventure whose system messages read as their numbers ("[46]"), wide
// enough that nothing wraps.
fixtures::AdventureSpec Spec(const QString& type = QStringLiteral("ZUN")) {
    fixtures::AdventureSpec s;
    s.type = type;
    s.printWidth = 200;
    // Messages 0 to 53 cover the numbers the tests below expect to see, the highest being the [53]
    // of an empty place.
    for (int n = 0; n <= 53; ++n)
        s.sysmess(n, QStringLiteral("[%1]").arg(n));
    return s;
}

// Runs a condact through the dispatch table, as a process table would.
void RunCondAct(OutputHarness& h, int number, int16_t p1 = 0) {
    int16_t p2 = 0, done = 0;
    CondActArgs args{p1, p2, done};
    // A fatal assertion returns from this helper only, which avoids calling through a null
    // handler; the test that called it carries on.
    ASSERT_NE(h.ca().Handler(number), nullptr) << number;
    h.ca().Handler(number)(h.ca(), args);
}

TEST(Listings, SeparatorsAndLinesFollowTheCountAndBitSix) {
    // The expected text depends on two things: the number of objects present, and whether bit 6
    // asks for one running sentence or for a line per object.
    struct Case {
        int objects;     // how many of the three lie in the room
        bool continuous; // flag 53 bit 6
        const char* text;
    };
    // In a running list the last name is followed by [48], the one before it by [47] and earlier
    // ones by [46], so a single object gets only [48]. Without bit 6 there are no separators: a
    // line break comes first and another follows each name.
    const Case cases[] = {
        {1, true, "the lamp[48]"},
        {2, true, "the lamp[47]a sword[48]"},
        {3, true, "the lamp[46]a sword[47]some coins[48]"},
        {1, false, "\r\nthe lamp\r\n"},
        {3, false, "\r\nthe lamp\r\na sword\r\nsome coins\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.objects << (c.continuous ? " continuous" : ""));
        fixtures::AdventureSpec s = Spec();
        s.object(QStringLiteral("The lamp."), {}, {}, kRoom);
        // The objects always exist and only their location varies, so the list has to select by
        // room. The key in room 5 must not appear in any case.
        s.object(QStringLiteral("A sword"), {}, {}, c.objects >= 2 ? kRoom : NOTCR);
        s.object(QStringLiteral("Some coins"), {}, {}, c.objects >= 3 ? kRoom : NOTCR);
        s.object(QStringLiteral("A key"), {}, {}, kEmptyRoom + 1);
        OutputHarness h(s);
        // 64 is bit 6 of the flag. Bit 7 starts clear, so finding it set afterwards is the work of
        // DoListAt.
        h.state().SetFlagValue(flag::ListingControl, c.continuous ? 64 : 0);
        h.ca().DoListAt(kRoom);
        EXPECT_EQ(h.Text(), c.text);
        // Bit 7 (128) reports that something was listed, and bit 6 has to survive: 64 becomes 192,
        // and 0 becomes 128.
        EXPECT_EQ(h.state().Flag(flag::ListingControl), (c.continuous ? 64 : 0) | 128);
    }
}

TEST(Listings, EmptyPlacesClearBitSeven) {
    fixtures::AdventureSpec s = Spec();
    s.object(QStringLiteral("The lamp"), {}, {}, kRoom);
    OutputHarness h(s);
    h.state().SetFlagValue(flag::Location, kEmptyRoom);

    // Bit 7 starts set so that its clearing can be seen: 192 becomes 64, with the list style in
    // bit 6 kept.
    h.state().SetFlagValue(flag::ListingControl, 128 | 64);
    h.ca().DoListAt(kEmptyRoom);
    EXPECT_EQ(h.Text(), "[53]");
    EXPECT_EQ(h.state().Flag(flag::ListingControl), 64);

    // Sets bit 7 again, since the call before has cleared it. The output accumulates in the
    // harness, so an unchanged text below means DoListObj printed nothing, not even its heading
    // [1].
    h.state().SetFlagValue(flag::ListingControl, 128);
    h.ca().DoListObj();
    EXPECT_EQ(h.Text(), "[53]"); // nothing more
    EXPECT_EQ(h.state().Flag(flag::ListingControl), 0);

    // LISTAT 255 is the current location.
    h.state().SetFlagValue(flag::Location, kRoom);
    // The player has been moved to room 3, so the lamp is found although no room number is passed,
    // and bit 7 comes back on.
    h.ca().DoListAt(HERE);
    EXPECT_EQ(h.Text(), "[53]\r\nthe lamp\r\n");
    EXPECT_EQ(h.state().Flag(flag::ListingControl), 128);
}

TEST(Listings, ListObjPutsItsHeadingBeforeTheNames) {
    struct Case {
        bool continuous;
        const char* text;
    };
    // The heading comes before the line break of the line-by-line style, and the running style
    // adds no break after it.
    const Case cases[] = {
        {false, "[1]\r\nthe lamp\r\na sword\r\n"},
        {true, "[1]the lamp[47]a sword[48]"},
    };
    for (const auto& c : cases) {
        fixtures::AdventureSpec s = Spec();
        s.object(QStringLiteral("The lamp"), {}, {}, kRoom);
        s.object(QStringLiteral("A sword"), {}, {}, kRoom);
        OutputHarness h(s);
        h.state().SetFlagValue(flag::Location, kRoom);
        h.state().SetFlagValue(flag::ListingControl, c.continuous ? 64 : 0);
        // Going through the dispatch table also checks that number 260 leads to the listing
        // condact, which a direct call would not.
        RunCondAct(h, 260); // LISTOBJ
        EXPECT_EQ(h.Text(), c.text);
        EXPECT_TRUE(h.state().FlagBitIsSet(flag::ListingControl, 7));
    }
}

TEST(Listings, InventoryNamesCarriedAndWornObjects) {
    {
        fixtures::AdventureSpec s = Spec();
        s.object(QStringLiteral("The lamp"), {}, {}, kRoom);
        OutputHarness h(s);
        // The only object lies in a room, so the inventory counts as empty: the heading [9] is
        // followed by [11] on the next line.
        h.ca().DoInven();
        EXPECT_EQ(h.Text(), "[9]\r\n[11]");
    }
    // Both a worn and a carried object are listed, and only the worn one is marked, with [10]
    // after its name. The lamp in the room is left out, and the text after the first full stop is
    // not part of a name.
    fixtures::AdventureSpec s = Spec();
    s.object(QStringLiteral("A cloak"), {}, {}, WORN);
    s.object(QStringLiteral("The lamp"), {}, {}, kRoom);
    s.object(QStringLiteral("The brass lamp. It is old."), {}, {}, CARRIED);
    OutputHarness h(s);
    RunCondAct(h, 262); // INVEN
    EXPECT_EQ(h.Text(), "[9]\r\na cloak[10]\r\nthe brass lamp\r\n");
}

TEST(Counters, ScoreAndTurns) {
    struct Case {
        int condact; // 245 TURNS, 246 SCORE
        int score, low, high;
        const char* text;
    };
    // The number of turns is high * 256 + low: 1 * 256 + 44 = 300 and 999 * 256 + 255 = 255999.
    // Message [19] appears from 2 turns on, but not for 0 or 1. TURNS puts a space before its
    // number and SCORE does not.
    const Case cases[] = {
        {246, 75, 0, 0, "[21]75[22][20]"},
        {245, 0, 0, 0, "[17] 0[18][20]"},
        {245, 0, 1, 0, "[17] 1[18][20]"},
        {245, 0, 2, 0, "[17] 2[18][19][20]"},
        {245, 0, 44, 1, "[17] 300[18][19][20]"},
        // Past 32767 turns the number is still the count of turns.
        {245, 0, 0, 128, "[17] 32768[18][19][20]"},
        {245, 0, 255, 999, "[17] 255999[18][19][20]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        OutputHarness h(Spec());
        h.state().SetFlagValue(flag::Score, c.score);
        h.state().SetFlagValue(flag::TurnsLow, c.low);
        h.state().SetFlagValue(flag::TurnsHigh, c.high);
        // The sum exceeds 16 bits in the last two cases, so the test also demands that no run-time
        // error is raised on the way.
        EXPECT_EQ(test::ErrorOf([&] { RunCondAct(h, c.condact); }), 0);
        EXPECT_EQ(h.Text(), c.text);
    }
}

TEST(Counters, PrintWritesTheValueWithoutWrapping) {
    fixtures::AdventureSpec s = Spec();
    // Narrow on purpose: after "abcd" two columns are left, yet the six characters of -12345 have
    // to stay on the same line.
    s.printWidth = 6;
    OutputHarness h(s);
    h.state().SetFlagValue(100, -12345);
    h.out().PrintText("abcd", false, false);
    RunCondAct(h, 244, 100); // PRINT 100
    EXPECT_EQ(h.Text(), "abcd-12345");
    // The column counts the digits: the next word wraps.
    h.out().PrintText("xy", false, false);
    EXPECT_EQ(h.Text(), "abcd-12345\r\nxy");
}

TEST(ObjectNames, ArticlesTagsAndMarkers) {
    // Each description is read in both modes: mode 1 keeps the article in lower case, and mode 0
    // drops it.
    struct Case {
        QString description;
        const char* listed; // mode 1
        const char* named;  // mode 0
    };
    // An article counts only as a whole word: "Theatre ticket" keeps its capital and loses
    // nothing, while "An" alone gives an empty name in mode 0. The name ends before the first full
    // stop, leading blanks go, and a run of blanks becomes one.
    const Case cases[] = {
        {"The brass lamp. It is old.", "the brass lamp", "brass lamp"},
        {"Water", "Water", "Water"},
        {"An", "an", ""},
        {"A", "a", ""},
        {"SOME gold coins", "some gold coins", "gold coins"},
        {"Theatre ticket", "Theatre ticket", "Theatre ticket"},
        {"", "", ""},
        {"   ", "", ""},
        {" The lamp", "the lamp", "lamp"},
        {"<b> <i> a key", "<b> <i> <b><i>a key", "<b> <i> <b><i> key"},
        // A tag standing alone before the article stays first, and comes
        // again in front of the article (or of the noun, without it).
        {"<ink=2> The lamp", "<ink=2> <ink=2>the lamp", "<ink=2> <ink=2> lamp"},
        // A tag joined to the article stays in its place.
        {"<ink=2>The lamp", "<ink=2>the lamp", "<ink=2> lamp"},
        // Line-break markers and control characters are blanks in a name.
        {QStringLiteral("The brass") + kCurChr + QStringLiteral("lamp"), "the brass lamp",
         "brass lamp"},
        {QStringLiteral("The \t brass  lamp"), "the brass lamp", "brass lamp"},
    };
    fixtures::AdventureSpec s = Spec();
    for (const auto& c : cases)
        s.object(c.description, {}, {}, NOTCR);
    OutputHarness h(s);
    // The descriptions were added in the order of the table, so the index of a case is also its
    // object number.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].description.toStdString());
        EXPECT_EQ(h.ca().GetObjectText(static_cast<int16_t>(i), 1), cases[i].listed);
        EXPECT_EQ(h.ca().GetObjectText(static_cast<int16_t>(i), 0), cases[i].named);
    }
}

TEST(ObjectNames, AListedNameWithAMarkerStaysOnOneLine) {
    fixtures::AdventureSpec s = Spec();
    s.object(QStringLiteral("The brass") + kCurChr + QStringLiteral("lamp"), {}, {}, kRoom);
    OutputHarness h(s);
    h.state().SetFlagValue(flag::ListingControl, 64);
    h.ca().DoListAt(kRoom);
    // The marker turns into a blank here, whereas in a message or system message the same marker
    // starts a new line.
    EXPECT_EQ(h.Text(), "the brass lamp[48]");
}

// The same adventure read from the database ("Vostry") and from memory.
class StoredTexts : public testing::TestWithParam<const char*> {
  protected:
    // The type comes from the test parameter, so this can be called only from within a TEST_P of
    // the fixture. Its own message 32 takes the place of the "[32]" set by Spec.
    fixtures::AdventureSpec story() {
        fixtures::AdventureSpec s = Spec(QString::fromLatin1(GetParam()));
        s.message(0, QStringLiteral("You take the _."));
        s.message(1, QStringLiteral("Line one") + kCurChr + QStringLiteral("Line two"));
        s.message(2, QStringLiteral("Me"));
        s.sysmess(32, QStringLiteral("Sys one") + kCurChr + QStringLiteral("sys two"));
        s.object(QStringLiteral("The brass lamp. It is old."), {}, {}, CARRIED);
        return s;
    }
};

TEST_P(StoredTexts, MarkersBreakLinesAndUnderscoreNamesTheObject) {
    OutputHarness h(story());
    // Object 0 replaces the underscore by its name without the article: the message already
    // supplies "the", and "You take the _." becomes "You take the brass lamp."
    h.state().SetFlagValue(flag::ReferencedObject, 0);
    h.ca().DoMes(0);
    // MESSAGE ends with a line break while MES and SYSMESS do not, which is why "Line one" follows
    // directly on the first text and "Sys one" begins a line.
    RunCondAct(h, 250, 1);  // MESSAGE 1
    RunCondAct(h, 251, 32); // SYSMESS 32
    EXPECT_EQ(h.Text(), "You take the brass lamp.Line one\r\nLine two\r\nSys one\r\nsys two");
}

TEST_P(StoredTexts, ByFlagFormsTakeTheNumberFromTheFlag) {
    OutputHarness h(story());
    h.state().SetFlagValue(100, 2);
    h.state().SetFlagValue(101, 9);
    // Flag 100 holds 2, so MESF prints message 2; flag 101 holds 9, so SYSMSGF prints "[9]".
    // MESSGF prints message 2 again and is the only one of the three to end the line.
    RunCondAct(h, 292, 100); // MESF
    RunCondAct(h, 294, 101); // SYSMSGF
    RunCondAct(h, 293, 100); // MESSGF
    EXPECT_EQ(h.Text(), "Me[9]Me\r\n");
}

TEST_P(StoredTexts, MissingTextsAndObjectsPrintNothing) {
    OutputHarness h(story());
    // Covers a message number above the stored ones, a negative one and a system message out of
    // range, then the underscore with no referenced object (255) and with an object number that
    // does not exist (7).
    int32_t error = test::ErrorOf([&] {
        h.ca().DoMes(99);
        h.ca().DoMes(-1);
        h.ca().DoSysMess(300);
        h.state().SetFlagValue(flag::ReferencedObject, 255);
        h.ca().DoMes(0);
        h.state().SetFlagValue(flag::ReferencedObject, 7);
        h.ca().DoMes(0);
    });
    EXPECT_EQ(error, 0);
    // Both texts come from the two calls of DoMes(0): the underscore disappears and the rest of
    // the message is still printed.
    EXPECT_EQ(h.Text(), "You take the .You take the .");
    EXPECT_EQ(h.ca().GetObjectText(7, 1), "");
}

// Runs each StoredTexts test once per type, so both ways of storing texts must give the same
// output.
INSTANTIATE_TEST_SUITE_P(Types, StoredTexts, testing::Values("ZUN", "Vostry"));

TEST(StoredTextsByType, SystemMessagesOfAnUnknownTypeAreEmpty) {
    struct Case {
        const char* type;
        const char* text;
    };
    // The type decides only about the system message: with an unknown one "[9]" is missing, but
    // the ordinary message still prints.
    const Case cases[] = {{"Tivek", "[9]Me"}, {"ZUN", "[9]Me"}, {"Unknwn", "Me"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        fixtures::AdventureSpec s = Spec(QString::fromLatin1(c.type));
        s.message(0, QStringLiteral("Me"));
        OutputHarness h(s);
        h.ca().DoSysMess(9);
        h.ca().DoMes(0);
        EXPECT_EQ(h.Text(), c.text);
    }
}

TEST(Newline, ReturnsToTheAdventuresColours) {
    fixtures::AdventureSpec s = Spec();
    // Colour values hold red in the lowest byte and blue in the highest, so yellow is 0x00E6E6 and
    // the red checked below is 0x0000E6.
    s.textColor = 0x00E6E6; // yellow, index 6
    s.backColor = 0xE60000; // blue, index 1
    OutputHarness h(s);
    h.out().DoInk(2);
    h.out().DoPaper(4);
    h.out().PrintText("red", false, false);
    // Confirms that the other ink was in force before NEWLINE, otherwise the checks after it would
    // show nothing.
    EXPECT_EQ(h.rtb().SelColor(), 0x0000E6);
    RunCondAct(h, 248); // NEWLINE
    // The colour value and its index are kept separately, and both have to return to the
    // adventure's own.
    EXPECT_EQ(h.out().lngInk, 0x00E6E6);
    EXPECT_EQ(h.out().intInk, 6);
    EXPECT_EQ(h.out().lngPaper, 0xE60000);
    h.out().PrintText("yellow", false, false);
    EXPECT_EQ(h.rtb().SelColor(), 0x00E6E6);
    EXPECT_EQ(h.Text(), "red\r\nyellow");
}

TEST(Newline, InCharacterSetModeBreaksTheGlyphLine) {
    fixtures::AdventureSpec s = Spec();
    s.charSets = true;
    s.fontSize = 8;
    s.character(0, 'A', QStringLiteral("128 0 0 0 0 0 0 0"));
    OutputHarness h(s);
    // Puts red into the low byte and blue into the high one, the order of the ink values, so that
    // a pixel can be compared with them directly.
    auto pixel = [&](int x, int y) {
        const QRgb p = h.pic().Image().pixel(x, y);
        return qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16);
    };
    h.out().DoInk(2);
    h.out().PrintText("A", false, false);
    h.ca().DoNewline();
    EXPECT_EQ(h.pic().CurrentX(), 0);
    EXPECT_EQ(h.pic().CurrentY(), 111);
    // The text column has to be reset together with the pen position, since the two are kept
    // apart.
    EXPECT_EQ(h.out().intColumn, 0);
    h.out().PrintText("A", false, false);
    // The first glyph keeps the red it was drawn in. The second, drawn after the line break, uses
    // the adventure's ink again.
    EXPECT_EQ(pixel(0, 0), 0x0000E6);
    EXPECT_EQ(pixel(0, 7), 0xE6E6E6); // 111 twips: pixel row 7
    // PRINT goes to the glyphs as well: two more cells.
    h.state().SetFlagValue(100, 42);
    h.ca().DoPrint(100);
    // One cell for the second A and two for the digits of 42, each 111 wide. The text window stays
    // empty because everything went to the picture.
    EXPECT_EQ(h.pic().CurrentX(), 3 * 111);
    EXPECT_EQ(h.Text(), "");
}

} // namespace
} // namespace vostry
