// SPDX-License-Identifier: MIT
#include "condacts/engine_harness.h"
#include "condacts/window_hooks.h"
#include "interpreter/descriptions.h"
#include "output/output_harness.h"

#include <gtest/gtest.h>

using namespace vostry;

namespace {

// Checks what Describe, DescribeLocation, ProvidePrompt and AskForInput put out for given flags
// and adventure types. RecordingWindow takes the place of the real window and only notes picture
// numbers and counts time-out requests. The description tests read the text of an OutputHarness
// built from the small adventure of cellar(), while the prompt tests use an EngineHarness and look
// at the message numbers collected in sysMessages.
struct RecordingWindow : WindowHooks {
    void EnableTimeOut() override { ++timeOuts; }
    void ShowLocationPicture(int16_t& LocNo) override { pictures.push_back(LocNo); }
    int timeOuts = 0;
    std::vector<int> pictures;
};

// Object 0, the lamp, starts at location 1 and is therefore absent from location 0, the one the
// tests describe. The kCurChr inside the first text is a line break and comes out as a carriage
// return and line feed.
fixtures::AdventureSpec cellar(const QString& type) {
    fixtures::AdventureSpec story;
    story.type = type;
    story.location(0, QString("A damp cellar.") + QChar(kCurChr) + "Steps lead up.", "Cellar.");
    story.location(1, "A bright hall.", "Hall.");
    story.sysmess(0, "It is dark.");
    story.word("lamp", 60, fixtures::WordType::Noun);
    story.object("A lamp", "lamp", "", 1);
    return story;
}

// Fills the location texts as a load of an adventure held in memory does.
void loadTexts(test::OutputHarness& h, const fixtures::AdventureSpec& story) {
    for (const auto& l : story.locations) {
        // Column 1 holds the full text and column 2 the short one, with line breaks stored as
        // kCurChr.
        h.state().strLocTexts(l.number, 1) =
            QString(l.description).replace("\r\n", QString(kCurChr));
        h.state().strLocTexts(l.number, 2) = l.shortDescription;
    }
}

} // namespace

TEST(DescriptionsTest, LitDarkAndNoRequest) {
    for (const char* type : {"ZUN", "Vostry"}) {
        const auto story = cellar(type);
        test::OutputHarness h(story);
        // The Vostry run goes without this table and must still print the same texts.
        if (QString(type) != "Vostry") loadTexts(h, story);
        EngineState& st = h.state();
        st.SetAutoFlags();
        // The default code of flag 2 is -4, so a fall from 5 to 4 shows that Describe ran the
        // automatic flags exactly once.
        st.SetFlagValue(2, 5);
        RecordingWindow window;

        Describe(h.ca(), window); // no description requested
        EXPECT_EQ(h.Text(), "") << type;
        EXPECT_EQ(st.Flag(2), 5) << "not even the automatic flags";

        // Set once for the rest of the round, because the flag is still 255 after each Describe.
        st.DoSet(flag::DescriptionRequested);
        Describe(h.ca(), window);
        EXPECT_EQ(h.Text(), "A damp cellar.\r\nSteps lead up.") << type;
        EXPECT_EQ(st.Flag(2), 4) << "description-time step of flag 2";
        EXPECT_EQ(window.pictures, std::vector<int>({0}));
        EXPECT_EQ(st.Flag(flag::DescriptionRequested), 255) << "Describe leaves the request";

        // Dark: flag 0 set and object 0 (the light) absent.
        st.SetFlagValue(flag::Darkness, 1);
        // Emptied by hand, so that the text checked next can only come from the call in the dark.
        h.rtb().SetText("");
        Describe(h.ca(), window);
        EXPECT_EQ(h.Text(), "It is dark.") << type;
        EXPECT_EQ(window.pictures.back(), st.LastConnectionRow()) << "the default picture";

        // Dark, but the light is carried: lit.
        st.intObjects(0, 0, 0) = CARRIED;
        // Nothing is emptied before this call: the lit description itself has to replace the dark
        // message.
        Describe(h.ca(), window);
        EXPECT_EQ(h.Text(), "A damp cellar.\r\nSteps lead up.") << type;
    }
}

TEST(DescriptionsTest, ShortTextsForVisitedLocations) {
    const auto story = cellar("ZUN");
    test::OutputHarness h(story);
    loadTexts(h, story);
    EngineState& st = h.state();
    // The short text needs flag1003 and the visited mark both set, and flag29 without 128; failing
    // one of these, the full text appears.
    struct Case {
        int flag1003, visited, flag29;
        const char* text;
    } cases[] = {
        {0, 1, 0, "A damp cellar.\r\nSteps lead up."},
        {1, 0, 0, "A damp cellar.\r\nSteps lead up."},
        {1, 1, 0, "Cellar."},
        {1, 1, 128, "A damp cellar.\r\nSteps lead up."},
    };
    // The cases share one engine state, so each round sets all three values again.
    for (const auto& c : cases) {
        st.SetFlagValue(flag::ShortDescriptions, c.flag1003);
        st.intConnections(0, 0, 0) = static_cast<int16_t>(c.visited);
        st.SetFlagValue(flag::PictureControl, c.flag29);
        int16_t loc = 0;
        DescribeLocation(h.ca(), loc);
        EXPECT_EQ(h.Text(), c.text) << c.flag1003 << c.visited << c.flag29;
    }
}

TEST(DescriptionsTest, PromptsByDialectModeAndFlag42) {
    struct Case {
        const char* type;
        bool charSets;
        std::vector<int16_t> prompt;
        std::vector<int16_t> ask;
    } cases[] = {
        {"Vostry", false, {7, 33, 34}, {33, 34}},
        {"ZUN", true, {7, 33}, {33, 34}},
        {"Tivek", false, {7}, {}},
    };
    for (const auto& c : cases) {
        test::EngineHarness h(c.type);
        h.state().blnCharSets = c.charSets;
        h.state().SetFlagValue(flag::Prompt, 7);
        // A new prompt must drop commands left from before, unlike the question further down.
        h.state().strCommands = "left over";
        RecordingWindow window;
        ProvidePrompt(h.ca(), window);
        EXPECT_EQ(h.sysMessages, c.prompt) << c.type;
        EXPECT_EQ(h.state().strCommands, "");
        EXPECT_TRUE(h.state().blnInputEnabled);
        // Without this the prompt's messages would still be in the list compared with c.ask.
        h.sysMessages.clear();
        h.state().strCommands = "kept";
        AskForInput(h.ca(), window);
        EXPECT_EQ(h.sysMessages, c.ask) << c.type;
        EXPECT_EQ(h.state().strCommands, "kept") << "sentences still to play survive a question";
    }
}

TEST(DescriptionsTest, RandomPromptsAndTheTimeOut) {
    test::EngineHarness h("Tivek");
    h.runtime().random().Seed(12345);
    RecordingWindow window;
    std::map<int, int> seen;
    // With flag::Prompt left at 0 the prompt is drawn from messages 2 to 5. Of 4000 draws, 30
    // percent each for 2, 3 and 4 gives 1200, and 10 percent for 5 gives 400.
    for (int i = 0; i < 4000; ++i) {
        h.sysMessages.clear();
        ProvidePrompt(h.ca(), window);
        ++seen[h.sysMessages.at(0)];
    }
    // Has to come before the lookups below, since seen[n] would add a missing number to the map.
    EXPECT_EQ(seen.size(), 4u);
    for (int n : {2, 3, 4})
        EXPECT_NEAR(seen[n], 1200, 150) << n;
    EXPECT_NEAR(seen[5], 400, 100);
    EXPECT_EQ(window.timeOuts, 0);

    // TIME options: bit 0 at the prompt, bit 2 at a question.
    struct Case {
        int options, length, atPrompt, atQuestion;
    } cases[] = {{1, 5, 1, 0}, {4, 5, 0, 1}, {5, 5, 1, 1}, {5, 0, 0, 0}};
    // Options 5 is 1 + 4, so both calls ask for a time-out and the count in w goes from 1 to 2; a
    // length of 0 turns both off.
    for (const auto& c : cases) {
        RecordingWindow w;
        h.state().SetFlagValue(flag::TimeoutOptions, c.options);
        h.state().SetFlagValue(flag::TimeoutLength, c.length);
        ProvidePrompt(h.ca(), w);
        EXPECT_EQ(w.timeOuts, c.atPrompt) << c.options;
        AskForInput(h.ca(), w);
        EXPECT_EQ(w.timeOuts, c.atPrompt + c.atQuestion) << c.options;
    }
}
