// SPDX-License-Identifier: MIT
#include "interpreter/auto_flags.h"

#include "condacts/engine_harness.h"

#include <gtest/gtest.h>

namespace vostry {
namespace {

using test::EngineHarness;

// Checks how DoAutoFlags steps flags by the codes in intAutoFlags, where a positive code counts a
// flag up and a negative one counts it down. The tests that step flags take a fresh EngineHarness,
// set codes and starting values, call DoAutoFlags for one moment and read the flags back. Its
// second argument picks that moment, false for the end of a turn and true for a description.
// Darkness and the place of object 0 then decide which codes apply.
constexpr bool kTurnEnd = false;
constexpr bool kDescription = true;

TEST(AutoFlags, DefaultsOfALoad) {
    EngineHarness h;
    EngineState& st = h.state();
    st.SetAutoFlags();
    // The index is the flag number, the sign the direction and the size the moment code: flag 2
    // with -4 counts down at descriptions, flags 5 to 8 with -1 at turn ends.
    const int16_t expected[] = {0, 0, -4, -5, -6, -1, -1, -1, -1, -2, -3};
    // Flags above 10 must hold no code; the comparison with 10 also keeps the lookup inside the
    // eleven entries.
    for (int f = 0; f < st.FlagCount(); ++f)
        EXPECT_EQ(st.intAutoFlags(f), f <= 10 ? expected[f] : 0) << f;
}

TEST(AutoFlags, Flag5CountsDownAtTurnEndsAndStopsAtZero) {
    EngineHarness h;
    EngineState& st = h.state();
    st.SetAutoFlags();
    st.SetFlagValue(5, 3);
    DoAutoFlags(st, kDescription);
    EXPECT_EQ(st.Flag(5), 3) << "a description leaves it";
    // From 3 the default code -1 gives 2, 1, 0; the two further calls show that the flag does not
    // go negative.
    for (int expected : {2, 1, 0, 0, 0}) {
        DoAutoFlags(st, kTurnEnd);
        EXPECT_EQ(st.Flag(5), expected);
    }
}

TEST(AutoFlags, Flag2CountsDownAtDescriptionsOnly) {
    EngineHarness h;
    EngineState& st = h.state();
    st.SetAutoFlags();
    st.SetFlagValue(2, 3);
    DoAutoFlags(st, kTurnEnd);
    EXPECT_EQ(st.Flag(2), 3);
    DoAutoFlags(st, kDescription);
    EXPECT_EQ(st.Flag(2), 2);
}

// Every moment code 1 to 8 on flags 21 to 28 (upward), in each situation
// of light, object 0 and moment: which of them step.
TEST(AutoFlags, MomentsOfTheCodes) {
    struct Case {
        const char* situation;
        bool dark;
        int16_t object0;
        bool desc;
        std::vector<int> stepping; // the codes that apply
    };
    // The player stands at location 3, so 3 puts object 0 here and 5 elsewhere. Code 7 applies at
    // turn ends wherever object 0 is, unless it is NOTCR, which code 3 counts as absent. Code 8 is
    // in no list, so its flag must stay put.
    const Case cases[] = {
        {"light, object 0 here, turn end", false, 3, kTurnEnd, {1, 7}},
        {"light, object 0 here, description", false, 3, kDescription, {4}},
        {"light, object 0 elsewhere, description", false, 5, kDescription, {4}},
        {"dark, object 0 here, turn end", true, 3, kTurnEnd, {1, 2, 7}},
        {"dark, object 0 here, description", true, 3, kDescription, {4, 5}},
        {"dark, object 0 elsewhere, turn end", true, 5, kTurnEnd, {1, 2, 3, 7}},
        {"dark, object 0 elsewhere, description", true, 5, kDescription, {4, 5, 6}},
        {"dark, object 0 carried, turn end", true, CARRIED, kTurnEnd, {1, 2, 7}},
        {"dark, object 0 worn, description", true, WORN, kDescription, {4, 5}},
        {"dark, object 0 not created, turn end", true, NOTCR, kTurnEnd, {1, 2, 3}},
        {"light, object 0 not created, turn end", false, NOTCR, kTurnEnd, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        EngineHarness h;
        EngineState& st = h.state();
        st.SetFlagValue(flag::Location, 3);
        st.SetFlagValue(flag::Darkness, c.dark ? 1 : 0);
        st.intObjects(0, 0, 0) = c.object0;
        // One flag for each code lets a single call test all eight; a flag that steps goes from 0
        // to 1.
        for (int code = 1; code <= 8; ++code)
            st.SetAutoInc(20 + code, code);
        DoAutoFlags(st, c.desc);
        for (int code = 1; code <= 8; ++code) {
            const bool steps =
                std::find(c.stepping.begin(), c.stepping.end(), code) != c.stepping.end();
            EXPECT_EQ(st.Flag(20 + code), steps ? 1 : 0) << "code " << code;
        }
    }
}

// The default darkness counters: flag 3 at every dark description, flag 4
// only when object 0 is absent as well.
TEST(AutoFlags, Flags3And4FollowDarknessAndObject0) {
    struct Case {
        bool dark;
        int16_t object0;
        int flag3;
        int flag4;
    };
    // In the dark with object 0 at 3 only flag 3 drops from 5 to 4; with object 0 at 5 both drop.
    // CARRIED counts as present.
    const Case cases[] = {
        {false, 5, 5, 5}, {true, 3, 4, 5}, {true, 5, 4, 4}, {true, CARRIED, 4, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dark " << c.dark << ", object 0 at " << c.object0);
        EngineHarness h;
        EngineState& st = h.state();
        st.SetAutoFlags();
        st.SetFlagValue(flag::Location, 3);
        st.SetFlagValue(flag::Darkness, c.dark ? 1 : 0);
        st.intObjects(0, 0, 0) = c.object0;
        st.SetFlagValue(3, 5);
        st.SetFlagValue(4, 5);
        // The default codes -5 and -6 belong to descriptions, so a turn end must leave both flags
        // alone even in the dark.
        DoAutoFlags(st, kTurnEnd);
        EXPECT_EQ(st.Flag(3), 5);
        EXPECT_EQ(st.Flag(4), 5);
        DoAutoFlags(st, kDescription);
        EXPECT_EQ(st.Flag(3), c.flag3);
        EXPECT_EQ(st.Flag(4), c.flag4);
    }
}

// Long runs of flags without a code are passed over; a code anywhere among
// them, at either end of the flags or alone among zeros, is still seen.
TEST(AutoFlags, ACodeAmongManyFlagsWithoutOneIsSeenWhereverItIs) {
    EngineHarness h;
    EngineState& st = h.state();
    const int last = st.FlagCount() - 1;
    ASSERT_GT(last, 120);
    // Without their codes these flags must stay at 0, which the loop over all flags checks.
    for (int f : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
        st.SetAutoInc(f, 0);
    const std::vector<int> coded = {11, 64, 103, 104, 118, last};
    for (int f : coded)
        st.SetAutoInc(f, 1);
    DoAutoFlags(st, kTurnEnd);
    for (int f = 0; f <= last; ++f) {
        const bool isCoded = std::find(coded.begin(), coded.end(), f) != coded.end();
        EXPECT_EQ(st.Flag(f), isCoded ? 1 : 0) << "flag " << f;
    }
}

TEST(AutoFlags, StepsStayWithin0To999) {
    struct Case {
        int code;
        int start;
        int after;
    };
    // A step also pulls a value from outside the range back into it: code -1 turns 1500 into 999,
    // not 1499. Codes 8 and 0 take no step.
    const Case cases[] = {
        {1, 998, 999}, {1, 999, 999}, {1, 1500, 999}, {1, -5, 0}, // PLUS clamps
        {-1, 1, 0},    {-1, 0, 0},    {-1, -5, 0},    {-1, 1500, 999},
        {8, 5, 5},     {-8, 5, 5},    {0, 5, 5},      {-7, 5, 4},
    };
    for (const Case& c : cases) {
        EngineHarness h;
        EngineState& st = h.state();
        st.SetAutoInc(20, c.code);
        st.SetFlagValue(20, c.start);
        DoAutoFlags(st, kTurnEnd);
        EXPECT_EQ(st.Flag(20), c.after) << "code " << c.code << " from " << c.start;
    }
}

// Flags are stepped in number order, and darkness is looked at anew for
// each flag: a step of flag 0 already counts for the flags after it.
TEST(AutoFlags, AStepOfFlag0CountsForHigherFlags) {
    EngineHarness h;
    EngineState& st = h.state();
    st.SetAutoInc(flag::Darkness, 1);
    st.SetAutoInc(21, 2); // at a turn end, when dark
    // Flag 0 goes from 0 to 1 first, so code 2 already finds darkness when flag 21 is reached in
    // the same call.
    DoAutoFlags(st, kTurnEnd);
    EXPECT_EQ(st.Flag(flag::Darkness), 1);
    EXPECT_EQ(st.Flag(21), 1);

    st.SetAutoDec(flag::Darkness, 1);
    // Flag 0 is back at 0 before flag 21 is reached, so code 2 does not apply and flag 21 keeps
    // its 1.
    DoAutoFlags(st, kTurnEnd);
    EXPECT_EQ(st.Flag(flag::Darkness), 0);
    EXPECT_EQ(st.Flag(21), 1);
}

} // namespace
} // namespace vostry
