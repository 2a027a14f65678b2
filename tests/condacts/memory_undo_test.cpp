// SPDX-License-Identifier: MIT
#include "condacts/scripted_window.h"
#include "output/output_harness.h"

#include <gtest/gtest.h>

namespace vostry {
namespace {

using test::OutputHarness;

// Nouns, verb, adverb, adjective and preposition carry distinct numbers, and no word has number 61
// or 255. The AGAIN test depends on that gap: it puts 61 and 255 into word flags and expects them
// to add nothing to the echo.
fixtures::AdventureSpec wordsSpec() {
    fixtures::AdventureSpec story;
    story.word("GET", 20, fixtures::WordType::Verb);
    story.word("LAMP", 60, fixtures::WordType::Noun);
    story.word("QUICKLY", 3, fixtures::WordType::Adverb);
    story.word("RED", 4, fixtures::WordType::Adjective);
    story.word("INTO", 7, fixtures::WordType::Preposition);
    story.word("BOX", 62, fixtures::WordType::Noun);
    story.object("A lamp", "", "", 0);
    story.object("A box", "", "", 1);
    return story;
}

// Every cell of every column a different value: column c holds c * 1000 plus
// the cell's own number.
void fillColumns(EngineState& st) {
    for (int c = 0; c <= 10; ++c) {
        // The remainder keeps the largest flag value at 10 * 1000 + 499 = 10499, well inside an
        // int16_t. Flags 500 apart share a value as a result: flag 1024 holds 24 in column 0 and
        // 2024 in column 2.
        for (int f = 0; f < st.FlagCount(); ++f)
            st.intFlags(c, f) = static_cast<int16_t>(c * 1000 + f % 500);
        for (int l = 0; l <= st.LastConnectionRow(); ++l)
            for (int k = 0; k <= st.intConnections.UBound(3); ++k)
                st.intConnections(c, l, k) = static_cast<int16_t>(c * 1000 + l * 10 + k);
        for (int o = 0; o < st.ObjectCount(); ++o)
            for (int k = 0; k <= 5; ++k)
                st.intObjects(c, o, k) = static_cast<int16_t>(c * 1000 + o * 10 + k);
    }
}

// One parameter for DoRamLoad and, for four sample flags, whether the saved value is expected
// back. 255 and 256 sit on both sides of the first case's limit.
struct RamLoadCase {
    int16_t lastFlag;
    bool flag0Back, flag255Back, flag256Back, lastFlagBack;
};

class RamLoad : public testing::TestWithParam<RamLoadCase> {};

TEST_P(RamLoad, PutsBackMarksObjectsAndTheFlagsUpToItsParameter) {
    OutputHarness h(wordsSpec());
    EngineState& st = h.state();
    fillColumns(st);
    // The save has to come between filling and overwriting: it captures f % 500 in the flags, 10
    // as the location of object 1 and 30 in cell 0 of location 3.
    h.ca().DoRamSave();
    // Play on: the live column changes everywhere.
    for (int f = 0; f < st.FlagCount(); ++f)
        st.SetFlagValue(f, -1);
    // Two fields of the object and two cells of the location change, so that the checks can tell
    // the restored one (10, 30) from the one left as played (55, -1).
    st.intObjects(0, 1, 0) = 252;
    st.intObjects(0, 1, 1) = 55;
    st.intConnections(0, 3, 0) = -1;
    st.intConnections(0, 3, 1) = -1;

    const RamLoadCase& c = GetParam();
    h.ca().DoRamLoad(c.lastFlag);
    // The live flags were all set to -1, which f % 500 cannot produce, so this is true only for a
    // flag that was really restored.
    auto back = [&](int f) { return st.Flag(f) == f % 500; };
    EXPECT_EQ(back(0), c.flag0Back);
    EXPECT_EQ(back(255), c.flag255Back);
    EXPECT_EQ(back(256), c.flag256Back);
    EXPECT_EQ(back(1024), c.lastFlagBack);
    // The locations of the objects and the shown marks come back, nothing
    // else of them.
    EXPECT_EQ(st.ObjectLocation(1), 10);
    EXPECT_EQ(st.intObjects(0, 1, 1), 55);
    EXPECT_EQ(st.intConnections(0, 3, 0), 30);
    EXPECT_EQ(st.intConnections(0, 3, 1), -1);
}

// The limit is inclusive: 255 restores flag 255 but not 256, and 0 restores flag 0 alone. 5000
// acts like the full range, while -1 restores no flag and still brings back the object and the
// mark.
INSTANTIATE_TEST_SUITE_P(Cases, RamLoad,
                         testing::Values(RamLoadCase{255, true, true, false, false},
                                         RamLoadCase{0, true, false, false, false},
                                         RamLoadCase{1024, true, true, true, true},
                                         RamLoadCase{5000, true, true, true, true},
                                         RamLoadCase{-1, false, false, false, false}));

TEST(MemoryUndo, RamLoadBeforeAnyRamSaveRestoresTheEmptySlot) {
    OutputHarness h(wordsSpec());
    EngineState& st = h.state();
    fillColumns(st);
    // The unsaved slot reads as zeros. Flags up to and including 300 are overwritten with 0, and
    // flag 301 keeps its filled value 301.
    h.ca().DoRamLoad(300);
    EXPECT_EQ(st.Flag(1), 0);
    EXPECT_EQ(st.Flag(300), 0);
    EXPECT_EQ(st.Flag(301), 301);
    EXPECT_EQ(st.ObjectLocation(0), 0);
    EXPECT_EQ(st.intConnections(0, 2, 0), 0);
    // The slot stays: it can be restored again.
    st.SetFlagValue(5, 9);
    h.ca().DoRamLoad(10);
    EXPECT_EQ(st.Flag(5), 0);
}

TEST(MemoryUndo, OopsRestoresAColumnButTheScoreAndTheLowTurnCount) {
    OutputHarness h(wordsSpec());
    EngineState& st = h.state();
    fillColumns(st);
    // Column 2 is copied over the live column 0, so a restored flag f reads 2000 + f % 500.
    h.ca().DoOops(2);
    for (int f : {0, 1, 32, 38, 1000, 1024})
        EXPECT_EQ(st.Flag(f), 2000 + f % 500) << "flag " << f;
    // 30 and 31 are what the live column already held; a plain copy of column 2 would have left
    // 2030 and 2031. Flag 32, right after them, does come back.
    EXPECT_EQ(st.Flag(flag::Score), 30);
    EXPECT_EQ(st.Flag(flag::TurnsLow), 31);
    // Every cell of the locations (exits too) and every field of the objects.
    EXPECT_EQ(st.intConnections(0, 4, 0), 2040);
    EXPECT_EQ(st.intConnections(0, 4, 3), 2043);
    EXPECT_EQ(st.intObjects(0, 1, 5), 2015);
    // The history itself is not touched.
    EXPECT_EQ(st.intFlags(1, 7), 1007);
    EXPECT_EQ(h.Text(), "OOPS restored from previous turn 2\r\n");
}

TEST(MemoryUndo, OopsZeroChangesNothingAndOopsOutsideTheHistoryNothingAtAll) {
    OutputHarness h(wordsSpec());
    EngineState& st = h.state();
    fillColumns(st);
    // A copy, not a reference, so that later writes to the state cannot change the expected
    // values.
    const std::vector<int16_t> flags = st.intFlags.Elements();
    h.ca().DoOops(0);
    EXPECT_EQ(h.Text(), "OOPS restored from previous turn 0\r\n");
    // The filled history ends at column 10. Going one past it, or below 0, must neither change
    // flags nor add a second line of text.
    h.ca().DoOops(11);
    h.ca().DoOops(-1);
    EXPECT_EQ(st.intFlags.Elements(), flags);
    EXPECT_EQ(h.Text(), "OOPS restored from previous turn 0\r\n");
}

TEST(MemoryUndo, AgainBringsBackThePreviousWordsAndEchoesThem) {
    OutputHarness h(wordsSpec());
    EngineState& st = h.state();
    fillColumns(st);
    const std::pair<int, int16_t> previous[] = {{33, 20}, {34, 60}, {35, 255}, {36, 3},   {43, 7},
                                                {44, 61}, {45, 4},  {46, 60},  {47, 255}, {51, 1},
                                                {54, 1},  {55, 12}, {56, 128}, {57, 0}};
    // The words go into column 1, the previous turn, where DoAgain reads them. The live column
    // still holds each flag's own number, so a flag that was not copied would show.
    for (auto [f, v] : previous)
        st.intFlags(1, f) = v;
    h.ca().DoAgain();
    for (auto [f, v] : previous)
        EXPECT_EQ(st.Flag(f), v) << "flag " << f;
    // Column 1 holds 1037 here, so 37 proves that the live value was left alone.
    EXPECT_EQ(st.Flag(37), 37); // not a word flag
    // Adverb, verb, adjective, noun, preposition, second adjective, second
    // noun; 255 and a number without a word add nothing.
    EXPECT_EQ(h.Text(), "Re-executing QUICKLY GET LAMP INTO RED \r\n");
}

} // namespace
} // namespace vostry
