// SPDX-License-Identifier: MIT
#include "condacts/engine_harness.h"

#include <gtest/gtest.h>

namespace vostry {
namespace {

using test::EngineHarness;

// The words (flags 34, 35) each time the probe ran. The probe takes the
// place of NEWLINE, which needs no parameter and prints nothing here.
std::vector<std::pair<int, int>> probeSeen;
void InstallProbe(EngineHarness& h) {
    probeSeen.clear();
    h.ca().Register(248, [](CondActs& c, CondActArgs&) -> int16_t {
        probeSeen.emplace_back(c.state().Flag(flag::Noun), c.state().Flag(flag::Adjective));
        return 0;
    });
}

// Location 4 has the exits (10, 7) and (12, 9); location 2 an exit stored
// with verb 0; location 3 one exit (10, 1) followed by stale cells past its
// count.
void SetExits(EngineState& st) {
    auto exits = [&](int loc, std::initializer_list<int16_t> cells) {
        int i = 1;
        for (int16_t v : cells)
            st.intConnections(0, loc, i++) = v;
    };
    exits(4, {4, 10, 7, 12, 9});
    exits(2, {2, 0, 5});
    exits(3, {2, 10, 1, 12, 2});
}

TEST(TurnControl, EndingActions) {
    struct Case {
        const char* action;
        int actionDone;  // flag 1015 afterwards
        int description; // flag 1014 afterwards
        int stackPtr;    // the call stack after the run (2 before it)
        std::vector<int16_t> sysMessages;
    };
    const Case cases[] = {
        {"DONE", 255, 0, 2, {}},
        {"NOTDONE", 0, 0, 2, {}},
        {"OK", 255, 0, -1, {15}},
        {"DESC", 255, 255, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EngineHarness h;
        h.state().intStackPtr = 2;
        h.SetEntries(
            {{0, 255, 255, QStringLiteral("SET 100 %1 SET 101").arg(QLatin1String(c.action))},
             {0, 255, 255, QStringLiteral("SET 102")}});
        h.Run(0);
        EXPECT_EQ(h.state().Flag(100), 255);
        EXPECT_EQ(h.state().Flag(101), 0) << "the entry went on";
        EXPECT_EQ(h.state().Flag(102), 0) << "the run went on";
        EXPECT_EQ(h.state().Flag(flag::ActionDone), c.actionDone);
        EXPECT_EQ(h.state().Flag(flag::DescriptionRequested), c.description);
        EXPECT_EQ(h.state().intStackPtr, c.stackPtr);
        EXPECT_EQ(h.sysMessages, c.sysMessages);
    }
}

TEST(TurnControl, GotoRequestsNoDescription) {
    EngineHarness h;
    h.SetEntries({{0, 255, 255, QStringLiteral("GOTO 4 SET 101")}});
    h.Run(0);
    EXPECT_EQ(h.state().Flag(flag::Location), 4);
    EXPECT_EQ(h.state().Flag(flag::DescriptionRequested), 0);
    EXPECT_EQ(h.state().Flag(101), 255);

    h.SetEntries({{0, 255, 255, QStringLiteral("GOTO 3 DESC")}});
    h.Run(0);
    EXPECT_EQ(h.state().Flag(flag::Location), 3);
    EXPECT_EQ(h.state().Flag(flag::DescriptionRequested), 255);
}

TEST(TurnControl, MoveFollowsTheFirstExitOfTheVerb) {
    struct Case {
        int flag;  // MOVE's flag
        int start; // the location it holds
        int verb;
        int after; // what it holds afterwards
        bool moved;
    };
    const Case cases[] = {
        {20, 4, 12, 9, true},    {20, 4, 10, 7, true},
        {20, 4, 11, 4, false},   {20, 4, 7, 4, false}, // a destination is no verb
        {20, 2, 0, 2, false},  // verb 0 never moves, even along an exit stored with verb 0
        {20, 3, 12, 3, false}, // cells past the exit count are not exits
        {20, 3, 10, 1, true},    {20, 11, 10, 11, false}, // row L+1 has no exits
        {20, 12, 10, 12, false}, {20, 300, 10, 300, false},
        {20, -1, 10, -1, false}, {38, 4, 12, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("MOVE %1 from %2 by verb %3")
                         .arg(c.flag)
                         .arg(c.start)
                         .arg(c.verb)
                         .toStdString());
        EngineHarness h(QStringLiteral("Vostry"), 4, 10);
        SetExits(h.state());
        h.state().SetFlagValue(c.flag, c.start);
        h.state().SetFlagValue(flag::Verb, c.verb);
        h.SetEntries({{0, 255, 255, QStringLiteral("MOVE %1 SET 101").arg(c.flag)}});
        h.Run(0);
        EXPECT_EQ(h.state().Flag(c.flag), c.after);
        EXPECT_EQ(h.state().Flag(101), c.moved ? 255 : 0);
        EXPECT_EQ(h.state().Flag(flag::DescriptionRequested), 0);
        if (c.flag != flag::Location) {
            EXPECT_EQ(h.state().Flag(flag::Location), 0) << "MOVE changes only its flag";
        }
    }
}

// Objects: 0 lies at location 3 (where the player is), 1 and 3 are
// carried, 2 is worn. Entry 0 runs only inside the DOALL (flag 100 set)
// and calls the probe; entry 1 starts the DOALL once.
TEST(TurnControl, DoAllRunsTheTableOncePerObjectAtTheLocation) {
    struct Case {
        int location;
        const char* nested; // more condacts of entry 0
        std::vector<int> visited;
    };
    const Case cases[] = {
        {254, "", {1, 3}},
        {253, "", {2}},
        {255, "", {0}},
        {4, "", {}},
        {254, " DESC", {1}},          // DESC stops the loop after that object
        {254, " LET 50 253", {1, 2}}, // the location is read again for every object
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("DOALL %1%2")
                         .arg(c.location)
                         .arg(QLatin1String(c.nested))
                         .toStdString());
        EngineHarness h;
        InstallProbe(h);
        EngineState& st = h.state();
        st.SetFlagValue(flag::Location, 3);
        const int16_t places[] = {3, CARRIED, WORN, CARRIED};
        for (int o = 0; o < 4; ++o) {
            st.intObjects(0, o, 0) = places[o];
            st.intObjects(0, o, 3) = static_cast<int16_t>(10 + o);
            st.intObjects(0, o, 4) = static_cast<int16_t>(20 + o);
        }
        st.blnStopDoAll = true;
        h.SetEntries(
            {{0, 255, 255, QStringLiteral("NOTZERO 100 NEWLINE") + QLatin1String(c.nested)},
             {0, 255, 255, QStringLiteral("ZERO 100 SET 100 DOALL %1 SET 101").arg(c.location)}});
        h.Run(0);

        std::vector<std::pair<int, int>> expected;
        for (int o : c.visited)
            expected.emplace_back(10 + o, 20 + o);
        EXPECT_EQ(probeSeen, expected);
        if (QLatin1String(c.nested).isEmpty()) {
            EXPECT_EQ(st.Flag(flag::DoAllLocation), c.location);
            EXPECT_FALSE(st.blnStopDoAll);
            EXPECT_EQ(st.Flag(101), 255) << "the run goes on after the DOALL";
        }
        // Flags 34 and 35 keep the words of the last object visited.
        if (!expected.empty()) {
            EXPECT_EQ(st.Flag(flag::Noun), expected.back().first);
            EXPECT_EQ(st.Flag(flag::Adjective), expected.back().second);
        }
    }
}

TEST(TurnControl, DescInsideADoAllEndsTheOuterRunToo) {
    EngineHarness h;
    InstallProbe(h);
    h.state().intObjects(0, 1, 0) = CARRIED;
    h.state().intObjects(0, 3, 0) = CARRIED;
    h.SetEntries({{0, 255, 255, QStringLiteral("NOTZERO 100 NEWLINE DESC")},
                  {0, 255, 255, QStringLiteral("ZERO 100 SET 100 DOALL 254 SET 101")}});
    h.Run(0);
    EXPECT_EQ(probeSeen.size(), 1u);
    EXPECT_TRUE(h.state().blnStopDoAll);
    EXPECT_EQ(h.state().Flag(flag::DescriptionRequested), 255);
    EXPECT_EQ(h.state().Flag(101), 0);
}

TEST(TurnControl, ResetGathersWhatIsPresent) {
    EngineHarness h(QStringLiteral("Vostry"), 6);
    EngineState& st = h.state();
    st.SetFlagValue(flag::Location, 3);
    // 0 elsewhere, 1 and 3 carried, 2 worn, 4 here, 5 not created.
    const int16_t before[] = {1, CARRIED, WORN, CARRIED, 3, NOTCR};
    for (int o = 0; o < 6; ++o)
        st.intObjects(0, o, 0) = before[o];
    st.SetFlagValue(flag::ObjectsCarried, 2);
    st.intStackPtr = 4;
    h.SetEntries({{0, 255, 255, QStringLiteral("RESET 5 SET 101")},
                  {0, 255, 255, QStringLiteral("SET 102")}});
    h.Run(0);

    const int16_t after[] = {1, 5, 5, 5, 5, NOTCR};
    for (int o = 0; o < 6; ++o)
        EXPECT_EQ(st.ObjectLocation(o), after[o]) << "object " << o;
    EXPECT_EQ(st.Flag(flag::ObjectsCarried), 2);
    EXPECT_EQ(st.Flag(flag::Location), 5);
    EXPECT_EQ(st.Flag(flag::DescriptionRequested), 255);
    EXPECT_EQ(st.Flag(101), 0);
    EXPECT_EQ(st.Flag(102), 0);
    EXPECT_EQ(st.intStackPtr, -1);
}

TEST(TurnControl, PromptAbilityAndNewText) {
    EngineHarness h;
    h.state().strCommands = QStringLiteral("north\reast");
    h.SetEntries({{0, 255, 255, QStringLiteral("PROMPT 7 ABILITY 10 500 NEWTEXT SET 101")}});
    h.Run(0);
    EXPECT_EQ(h.state().Flag(flag::Prompt), 7);
    EXPECT_EQ(h.state().Flag(flag::MaxCarried), 10);
    EXPECT_EQ(h.state().Flag(flag::MaxWeight), 500);
    EXPECT_TRUE(h.state().strCommands.isEmpty());
    EXPECT_EQ(h.state().Flag(101), 255);
}

} // namespace
} // namespace vostry
