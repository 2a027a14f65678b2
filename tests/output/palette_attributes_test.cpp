// SPDX-License-Identifier: MIT
#include "output/output_harness.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vostry;

namespace {

// ---- palette ----

TEST(Palette, ValuesNamesAndReverseLookup) {
    // Colours are 0xBBGGRR, so 0xE60000 is blue. In an index, bit 0 adds blue, bit 1 red and bit 2
    // green: 5 is blue plus green, cyan. Adding 8 gives the bright partner, as 1 (0xE60000)
    // becomes 9 (0xFF0000).
    struct Entry {
        int32_t value;
        const char* name;
    };
    const Entry palette[16] = {
        {0x000000, "Black"},        {0xE60000, "Blue"},        {0x0000E6, "Red"},
        {0xE600E6, "Magenta"},      {0x00E600, "Green"},       {0xE6E600, "Cyan"},
        {0x00E6E6, "Yellow"},       {0xE6E6E6, "White"},       {0x666666, "Bright Black"},
        {0xFF0000, "Bright Blue"},  {0x0000FF, "Bright Red"},  {0xFF00FF, "Bright Magenta"},
        {0x00FF00, "Bright Green"}, {0xFFFF00, "Bright Cyan"}, {0x00FFFF, "Bright Yellow"},
        {0xFFFFFF, "Bright White"},
    };
    test::OutputHarness h; // text mode, colours measured as a load does
    // Each colour is looked up with both fallback arguments, showing that the argument has no
    // effect on a colour the palette holds.
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(PaletteColor(i), palette[i].value);
        EXPECT_EQ(h.out().ColorIndex(palette[i].value, 1), i);
        EXPECT_EQ(h.out().ColorIndex(palette[i].value, 0), i);
        EXPECT_EQ(h.out().ColorName(palette[i].value, 1), palette[i].name);
    }
}

// An index outside 0 to 15 gives black. For an unknown colour the second argument decides: 1 falls
// back to entry 0, while 0 and 2 fall back to entry 7. ColorName follows the same choice.
TEST(Palette, OutsideThePalette) {
    test::OutputHarness h;
    EXPECT_EQ(PaletteColor(16), 0);
    EXPECT_EQ(PaletteColor(-1), 0);
    EXPECT_EQ(h.out().ColorIndex(0x123456, 1), 0);
    EXPECT_EQ(h.out().ColorIndex(0x123456, 0), 7);
    EXPECT_EQ(h.out().ColorIndex(0x123456, 2), 7);
    EXPECT_EQ(h.out().ColorName(0x123456, 1), "Black");
    EXPECT_EQ(h.out().ColorName(0x123456, 0), "White");
}

// The harness has already measured once and then set black paper, so this second call shows that
// measuring itself replaces the paper. Code that loads an adventure must therefore set its paper
// afterwards.
TEST(Palette, MeasuringLeavesWhitePaper) {
    test::OutputHarness h;
    h.out().MeasureScreenColors();
    EXPECT_EQ(h.out().intPaper, 7);
    EXPECT_EQ(h.out().lngPaper, 0xE6E6E6);
    // White stays white in text mode, where nothing is drawn to measure.
    EXPECT_EQ(h.out().ColorIndex(0xFFFFFF, 1), 15);
}

// ---- attribute actions ----

constexpr int INK = 254, PAPER = 253, BRIGHT = 284, MODE = 237, GRAPHIC = 239, CLS = 247;

struct Step {
    int condact;
    int16_t p1;
    int16_t p2 = 0;
};

// Calls the handlers directly, without a process table, so nothing that RunProcessTable does
// around an action happens here. A condact without a handler ends only this helper; the calling
// test goes on to its own checks.
void RunActions(test::OutputHarness& h, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        int16_t p1 = s.p1, p2 = s.p2, done = 0;
        CondActArgs args{p1, p2, done};
        const CondActHandler handler = h.ca().Handler(s.condact);
        ASSERT_NE(handler, nullptr) << s.condact;
        handler(h.ca(), args);
    }
}

// Expected state after the last step. intInk and intPaper are numbers, lngInk and lngPaper are
// colours, and the two can disagree: INK 8 stores 8 but leaves the former colour, and BRIGHT
// changes lngInk while intInk stays.
struct AttrCase {
    const char* name;
    std::vector<Step> steps;
    int16_t intInk;
    int32_t lngInk;
    int16_t intPaper;
    int32_t lngPaper;
    int16_t intBright;
    std::optional<int32_t> startInk = std::nullopt; // set directly before the steps
};

// GoogleTest finds this overload through the namespace of AttrCase, so it has to stay beside the
// type. Failures then show the case name.
void PrintTo(const AttrCase& c, std::ostream* os) {
    *os << c.name;
}

class AttributeActions : public testing::TestWithParam<AttrCase> {};

TEST_P(AttributeActions, SetInkPaperAndBright) {
    const AttrCase& c = GetParam();
    test::OutputHarness h; // white ink, black paper
    // Assigned after construction, since the harness sets the ink itself. Only the colour changes
    // here; intInk keeps 7, which is why the foreign ink case still expects 7.
    if (c.startInk) h.out().lngInk = *c.startInk;
    RunActions(h, c.steps);
    EXPECT_EQ(h.out().intInk, c.intInk);
    EXPECT_EQ(h.out().lngInk, c.lngInk);
    EXPECT_EQ(h.out().intPaper, c.intPaper);
    EXPECT_EQ(h.out().lngPaper, c.lngPaper);
    EXPECT_EQ(h.out().intBright, c.intBright);
}

// Paper numbers above 8 drop by 8 in these cases: 12 becomes 4, and 16 becomes 8. Ink is not
// folded: 20 is stored as it is, with colour 0. BRIGHT 1 moves a normal colour to its partner
// eight entries up, and a second BRIGHT 1 goes no further. The foreign ink 0x123456 is expected to
// end at 0x666666, entry 8, the partner of fallback entry 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeActions,
    testing::Values(
        AttrCase{"Ink2", {{INK, 2}}, 2, 0x0000E6, 0, 0, 0},
        AttrCase{"Ink8KeepsTheColour", {{INK, 2}, {INK, 8}}, 8, 0x0000E6, 0, 0, 0},
        AttrCase{"InkOutsideThePaletteIsBlack", {{INK, 20}}, 20, 0, 0, 0, 0},
        AttrCase{"Paper12FoldsToGreen", {{PAPER, 12}}, 7, 0xE6E6E6, 4, 0x00E600, 0},
        AttrCase{"Paper8IsGrey", {{PAPER, 8}}, 7, 0xE6E6E6, 8, 0x666666, 0},
        AttrCase{"Paper16FoldsToGrey", {{PAPER, 16}}, 7, 0xE6E6E6, 8, 0x666666, 0},
        AttrCase{"BrightBlue", {{INK, 1}, {BRIGHT, 1}}, 1, 0xFF0000, 0, 0, 1},
        AttrCase{"BrightTwiceStaysBrightBlue",
                 {{INK, 1}, {BRIGHT, 1}, {BRIGHT, 1}},
                 1,
                 0xFF0000,
                 0,
                 0,
                 1},
        AttrCase{
            "BrightOffGivesNormalBlue", {{INK, 1}, {BRIGHT, 1}, {BRIGHT, 0}}, 1, 0xE60000, 0, 0, 0},
        AttrCase{"BrightOnAForeignInkGivesGrey", {{BRIGHT, 1}}, 7, 0x666666, 0, 0, 1, 0x123456},
        AttrCase{"BrightOffOnANormalInkKeepsIt", {{INK, 4}, {BRIGHT, 0}}, 4, 0x00E600, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AttributeActions, StatesCharsetAndFontSize) {
    test::OutputHarness h;
    Output& o = h.out();
    RunActions(h, {{285, 1}, {286, 2}, {287, 3}, {256, 3}, {283, 14}});
    // Flash, inverse and over get the different values 1, 2 and 3, so a handler that wrote to its
    // neighbour's field would be noticed.
    EXPECT_EQ(o.intFlash, 1);
    EXPECT_EQ(o.intInverse, 2);
    EXPECT_EQ(o.intOver, 3);
    EXPECT_EQ(o.intFontCode, 3);
    EXPECT_EQ(o.intFontSize, 14);
    EXPECT_EQ(o.intCharSize, 168);
    EXPECT_EQ(o.lngPrintWidth, 40);
    // A size code stands for the size its row gives.
    RunActions(h, {{283, 130}});
    EXPECT_EQ(o.intFontSize, 5);
    // A size code without a row: the adventure's own size.
    RunActions(h, {{283, 50}});
    // The size was 5 just before, so 10 shows that an unknown code goes back to the adventure's
    // size and does not keep the current one.
    EXPECT_EQ(o.intFontSize, 10);
}

TEST(AttributeActions, InkAfterInk8PrintsInTheKeptColour) {
    test::OutputHarness h;
    RunActions(h, {{INK, 2}, {INK, 8}});
    h.out().PrintText("red", false, false);
    // intInk is 8 by now, yet the text comes out red: printing follows the colour in lngInk, not
    // the ink number.
    EXPECT_EQ(h.rtb().SelColor(), 0x0000E6);
}

TEST(AttributeActions, BrightPrintsBold) {
    test::OutputHarness h;
    RunActions(h, {{BRIGHT, 1}});
    h.out().PrintText("bold", false, false);
    // Read after a print, so the check covers the whole way from the bright state to the
    // formatting of the box.
    EXPECT_TRUE(h.rtb().SelBold());
    RunActions(h, {{BRIGHT, 2}}); // bold exactly when the state is 1
    h.out().PrintText(" plain", false, false);
    EXPECT_FALSE(h.rtb().SelBold());
}

// The story's background is blue and PAPER asks for green, so the two can be told apart: the
// cleared box must be blue, while ink 6 (0x00E6E6) does take effect.
TEST(ScreenActions, ClsInTextModeUsesTheAdventuresBackground) {
    fixtures::AdventureSpec story;
    story.backColor = 0xE60000; // blue
    test::OutputHarness h(story);
    h.out().PrintText("some text", false, false);
    RunActions(h, {{PAPER, 4}, {INK, 6}, {CLS, 0}});
    EXPECT_EQ(h.Text(), "");
    EXPECT_EQ(h.rtb().BackColor(), 0xE60000);
    EXPECT_EQ(h.rtb().SelColor(), 0x00E6E6);
    EXPECT_EQ(h.out().lngPaper, 0x00E600); // the paper itself is kept
}

// Values expected in the three flags after the steps. A 7 means the flag was left alone, because
// the test presets all three to 7.
struct FlagCase {
    const char* name;
    QString type;
    std::vector<Step> steps;
    int16_t flag40, flag29, flag1013;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.name;
}

class ModeAndGraphic : public testing::TestWithParam<FlagCase> {};

TEST_P(ModeAndGraphic, SetTheirFlags) {
    const FlagCase& c = GetParam();
    fixtures::AdventureSpec story;
    story.type = c.type;
    test::OutputHarness h(story);
    EngineState& st = h.state();
    // Preset after construction, which sets the load flags. No case expects an action to write 7,
    // so an untouched flag cannot be mistaken for a written one.
    st.SetFlagValue(flag::ClearBeforeDescription, 7);
    st.SetFlagValue(flag::PictureControl, 7);
    st.SetFlagValue(flag::OldPictureBits, 7);
    RunActions(h, c.steps);
    EXPECT_EQ(st.Flag(flag::ClearBeforeDescription), c.flag40);
    EXPECT_EQ(st.Flag(flag::PictureControl), c.flag29);
    EXPECT_EQ(st.Flag(flag::OldPictureBits), c.flag1013);
}

// GRAPHIC n stores n times 32, so 1 gives 32 and 3 gives 64 + 32 = 96. Vostry and ZUN receive it
// in PictureControl, Tivek in OldPictureBits. 4 is out of range and writes nothing. MODE 1 and 4
// set the clear flag to 1, MODE 2 sets it to 0, and 5 and -1 leave it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeAndGraphic,
    testing::Values(FlagCase{"Mode4", "Vostry", {{MODE, 4, 0}}, 1, 7, 7},
                    FlagCase{"Mode1", "Vostry", {{MODE, 1, 9}}, 1, 7, 7},
                    FlagCase{"Mode2", "Vostry", {{MODE, 2, 1}}, 0, 7, 7},
                    FlagCase{"Mode5ChangesNothing", "Vostry", {{MODE, 5, 1}}, 7, 7, 7},
                    FlagCase{"ModeNegativeChangesNothing", "Vostry", {{MODE, -1, 1}}, 7, 7, 7},
                    FlagCase{"Graphic3", "Vostry", {{GRAPHIC, 3}}, 7, 96, 7},
                    FlagCase{"Graphic0", "ZUN", {{GRAPHIC, 0}}, 7, 0, 7},
                    FlagCase{"Graphic3OlderDialect", "Tivek", {{GRAPHIC, 3}}, 7, 7, 96},
                    FlagCase{"Graphic1OlderDialect", "Tivek", {{GRAPHIC, 1}}, 7, 7, 32},
                    FlagCase{"Graphic4ChangesNothing", "Vostry", {{GRAPHIC, 4}}, 7, 7, 7},
                    FlagCase{
                        "Graphic4ChangesNothingOlderDialect", "Tivek", {{GRAPHIC, 4}}, 7, 7, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// The actions that do nothing still count as actions done in a turn.
TEST(ScreenActions, DoNothingActionsChangeNothingButCountAsDone) {
    for (const char* name :
         {"PRINTAT", "LINE", "INPUT", "BORDER", "EXTERN", "PROTECT", "SAVEAT", "BACKAT"}) {
        SCOPED_TRACE(name);
        // A new harness for each name keeps one action's effects out of the next one's checks.
        test::OutputHarness h;
        h.out().PrintText("before", false, false);
        EngineState& st = h.state();
        const CondActDef* def = FindCondAct(QStringView(QString::fromLatin1(name)));
        ASSERT_NE(def, nullptr);
        // One entry of table 0 for any words: the action with parameters 5, 10.
        std::vector<int16_t> stream{def->number};
        for (int p = 0; p < def->paramCount; ++p)
            stream.push_back(p == 0 ? 5 : 10);
        // Four header values precede the stream: 0, the two word values and the stream length. An
        // action with two parameters has a stream of 3, which fills columns 4 to 6, so the
        // inclusive upper bound is 3 + 3 = 6.
        st.intProcTables.ReDim({{{0, 0}, {0, 0}, {0, static_cast<long long>(stream.size()) + 3}}});
        st.intProcTables(0, 0, 0) = 0;
        st.intProcTables(0, 0, 1) = 255;
        st.intProcTables(0, 0, 2) = 255;
        st.intProcTables(0, 0, 3) = static_cast<int16_t>(stream.size());
        for (size_t s = 0; s < stream.size(); ++s)
            st.intProcTables(0, 0, 4 + s) = stream[s];
        st.SetFlagValue(flag::ActionDone, 0);
        // Taken after the table is built and ActionDone cleared, so only the run itself can cause
        // a difference. Flags from DescriptionRequested upwards are not compared; ActionDone has
        // its own check.
        const std::vector<int16_t> flagsBefore = [&] {
            std::vector<int16_t> f;
            for (int i = 0; i < flag::DescriptionRequested; ++i)
                f.push_back(st.Flag(i));
            return f;
        }();

        int16_t table = 0;
        // Run through the process table and not through RunActions, because the mark for a done
        // action is part of what is tested.
        h.ca().RunProcessTable(table);

        EXPECT_NE(st.Flag(flag::ActionDone), 0);
        for (int i = 0; i < flag::DescriptionRequested; ++i)
            EXPECT_EQ(st.Flag(i), flagsBefore[i]) << "flag " << i;
        EXPECT_EQ(h.Text(), "before");
        // "before" has six letters, so column 6 means the print position has not moved.
        EXPECT_EQ(h.out().intColumn, 6);
        EXPECT_EQ(h.out().lngInk, 0xE6E6E6);
        EXPECT_EQ(h.out().lngPaper, 0);
    }
}

} // namespace
