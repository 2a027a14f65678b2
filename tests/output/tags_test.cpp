// SPDX-License-Identifier: MIT
#include "output/output_harness.h"

#include <gtest/gtest.h>

using namespace vostry;

namespace {

// Checks the tag and entity helpers apart from the wrapping. StripTags and DecodeEntities are
// plain functions run over tables of cases, while ProcessTags works on a harness's Output and
// changes its attributes. Its tests pass the same string as first and last argument, so afterwards
// that string holds what the tags left over. The TextAttr passed along supplies the values that
// tags without a value go back to.
struct StripCase {
    const char* name;
    QString text;
    QString plain;
    QString tags;
};

void PrintTo(const StripCase& c, std::ostream* os) {
    *os << c.name;
}

class StripTagsCases : public testing::TestWithParam<StripCase> {};

TEST_P(StripTagsCases, RemovesTagsAndCollectsThem) {
    // Starts filled to prove that the collected tags replace the old content, even when the text
    // has none.
    QString tags = QStringLiteral("left over");
    EXPECT_EQ(StripTags(GetParam().text, &tags), GetParam().plain);
    EXPECT_EQ(tags, GetParam().tags);
    EXPECT_EQ(StripTags(GetParam().text), GetParam().plain);
}

// An open bracket without a close takes everything to the end, blanks included: "ab<cd ef" leaves
// "ab". PrintText goes word by word and prints "ab ef" for the same text.
INSTANTIATE_TEST_SUITE_P(
    Cases, StripTagsCases,
    testing::Values(StripCase{"NoTagComesBackUnchanged", "plain words", "plain words", ""},
                    StripCase{"CloseBeforeAnyOpenStays", "a>b<i>c", "a>bc", "<i>"},
                    StripCase{"OpenWithoutCloseTakesTheRest", "ab<cd ef", "ab", "<cd ef"},
                    StripCase{"TwoTagsInOneWord", "<b>word<i> x", "word x", "<b><i>"},
                    StripCase{"TagsAcrossWords", "<ink=2>Hello <b>world", "Hello world",
                              "<ink=2><b>"},
                    StripCase{"EntitiesAreLeftAlone", "&lt;<x>&amp;", "&lt;&amp;", "<x>"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EntityCase {
    const char* name;
    QString coded;
    QString decoded;
};

void PrintTo(const EntityCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeEntitiesCases : public testing::TestWithParam<EntityCase> {};

// Decoded output is not scanned again: "&amp;lt;" gives "&lt;". Replacing one entity after
// another, ampersand first, would turn it into "<".
TEST_P(DecodeEntitiesCases, DecodesEachEntityOnce) {
    EXPECT_EQ(DecodeEntities(GetParam().coded), GetParam().decoded);
}

// Unknown entities and those without a semicolon stay as they are, as does a lone ampersand.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeEntitiesCases,
    testing::Values(EntityCase{"EscapedEntityStaysAnEntity", "&amp;lt;", "&lt;"},
                    EntityCase{"EscapedAmpersandTwice", "&amp;amp;", "&amp;"},
                    EntityCase{"AngleBrackets", "&lt;b&gt;", "<b>"},
                    EntityCase{"CodedSpace", "a&sp;b", "a b"},
                    EntityCase{"LoneAmpersand", "a & b&", "a & b&"},
                    EntityCase{"UnknownOrUnfinishedEntity", "&nbsp;&lt", "&nbsp;&lt"},
                    EntityCase{"AdjacentEntities", "&gt;&gt;&amp;&sp;", ">>& "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessTags, LeavesWhatFollowsTheLeadingTags) {
    test::OutputHarness h;
    TextAttr saved;
    // Processing stops at the first character outside a tag, so the paper tag behind "rest" stays
    // in the word and paper stays 0.
    QString word = QStringLiteral("<ink=2><BRIGHT>rest<paper=4>");
    h.out().ProcessTags(word, saved, word);
    EXPECT_EQ(word, "rest<paper=4>");
    EXPECT_EQ(h.out().intBright, 1); // names are looked up without regard to case
    EXPECT_EQ(h.out().lngInk, 0x0000FF);
    EXPECT_EQ(h.out().intPaper, 0);
}

TEST(ProcessTags, ValueIsTheTextBetweenTheFirstAndSecondEquals) {
    test::OutputHarness h;
    TextAttr saved;
    // Taking all that follows the first equals sign would give "2=5", which is no number.
    QString word = QStringLiteral("<ink=2=5>");
    h.out().ProcessTags(word, saved, word);
    EXPECT_EQ(h.out().intInk, 2);
}

TEST(ProcessTags, TagsWithoutAValueGoBackToTheSnapshot) {
    test::OutputHarness h;
    Output& o = h.out();
    // Sets every attribute to something other than the snapshot, so that each return is visible.
    o.DoInk(3);
    o.DoPaper(5);
    o.DoCharset(2);
    o.DoFontSize(14);
    TextAttr saved;
    // The snapshot holds colours, not codes; the checks below expect them turned back into codes,
    // green into 4 and blue into 1.
    saved.Ink = 0x00E600;   // green
    saved.Paper = 0xE60000; // blue
    saved.FontCode = 4;
    saved.FontSize = 12;
    QString word = QStringLiteral("<ink><paper><font><size>");
    o.ProcessTags(word, saved, word);
    EXPECT_TRUE(word.isEmpty());
    EXPECT_EQ(o.intInk, 4);
    EXPECT_EQ(o.intPaper, 1);
    EXPECT_EQ(o.intFontCode, 4);
    EXPECT_EQ(o.intFontSize, 12);
}

TEST(ProcessTags, ValueOfTagsThatTakeNoneIsIgnored) {
    test::OutputHarness h;
    TextAttr saved;
    // A value of 0 does not switch the state off; only the separate "no" tags do that.
    QString word = QStringLiteral("<bright=0><inverse=0>");
    h.out().ProcessTags(word, saved, word);
    EXPECT_EQ(h.out().intBright, 1);
    EXPECT_EQ(h.out().intInverse, 1);
}

// The on and off tags of the stored states.
TEST(ProcessTags, StateTagsSwitchTheirStates) {
    test::OutputHarness h;
    Output& o = h.out();
    TextAttr saved;
    QString on = QStringLiteral("<over><flash><inverse>");
    o.ProcessTags(on, saved, on);
    EXPECT_EQ(o.intOver, 1);
    EXPECT_EQ(o.intFlash, 1);
    EXPECT_EQ(o.intInverse, 1);
    // Runs on the same Output, so each state really goes from 1 to 0.
    QString off = QStringLiteral("<noover><noflash><noinverse>");
    o.ProcessTags(off, saved, off);
    EXPECT_EQ(o.intOver, 0);
    EXPECT_EQ(o.intFlash, 0);
    EXPECT_EQ(o.intInverse, 0);
}

TEST(ProcessTags, CommaTabAtANegativeColumnDoesNothing) {
    test::OutputHarness h;
    h.out().intColumn = -3;
    TextAttr saved;
    QString word = QStringLiteral("<ctab>");
    h.out().ProcessTags(word, saved, word);
    // Neither blanks nor a line break may appear.
    EXPECT_EQ(h.Text(), "");
}

TEST(ProcessTags, SizeCodeWithoutARowFallsBackToTheAdventuresSize) {
    test::OutputHarness h;
    // Moves the size away from 10 first; otherwise a fallback to the adventure's size would look
    // the same as no change.
    h.out().PrintText("<size=14>a", false, false);
    ASSERT_EQ(h.out().intFontSize, 14);
    ASSERT_NO_THROW(h.out().PrintText("<size=50>b", false, false));
    EXPECT_EQ(h.out().intFontSize, 10);
    // The character size must follow the fallback too, not keep the value that belonged to size
    // 14.
    EXPECT_EQ(h.out().intCharSize, 120);
}

} // namespace
