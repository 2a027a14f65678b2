// SPDX-License-Identifier: MIT
#include "condacts/engine_harness.h"

#include <gtest/gtest.h>

namespace vostry {
namespace {

using test::EngineHarness;

// Runs one entry "<condition> SET 200" in table 0 and reports whether the
// condition let the entry go on.
bool Holds(EngineHarness& h, const QString& condition) {
    // The harness is reused from call to call, so the 255 left by an earlier condition that held
    // must go first, or a failing condition would be reported as holding.
    h.state().DoClear(200);
    h.SetEntries({{0, 255, 255, condition + QStringLiteral(" SET 200")}});
    h.Run(0);
    // SET stores 255, so this is true when the entry got past the condition.
    return h.state().FlagEquals(200, 255);
}

// The player at location 3; object 0 lies here, 1 is carried, 2 worn and
// 3 not created.
class ConditionsTest : public ::testing::Test {
  protected:
    ConditionsTest() {
        st.SetFlagValue(flag::Location, 3);
        const int16_t places[] = {3, CARRIED, WORN, NOTCR};
        for (int o = 0; o < 4; ++o)
            st.intObjects(0, o, 0) = places[o];
    }
    // Must be declared before st, which refers to the state inside it. Both are initialised before
    // the constructor body runs, although they stand below it.
    EngineHarness h;
    EngineState& st = h.state();
};

TEST_F(ConditionsTest, LocationTestsCompareFlag38Literally) {
    struct Case {
        int location;
        const char* condition;
        bool holds;
    };
    // Here 255 is no code for the current location: AT 255 holds when flag 38 itself contains 255.
    // Values outside a byte are compared whole: -1 is below 0 and 300 is above 255, where a byte
    // would turn them into 255 and 44.
    const Case cases[] = {
        {3, "AT 3", true},      {3, "AT 4", false},        {3, "AT 255", false},
        {255, "AT 255", true},  {3, "NOTAT 3", false},     {3, "NOTAT 4", true},
        {3, "NOTAT 255", true}, {255, "NOTAT 255", false}, {3, "ATGT 2", true},
        {3, "ATGT 3", false},   {3, "ATLT 4", true},       {3, "ATLT 3", false},
        {-1, "ATLT 0", true},   {300, "ATGT 255", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at location %2")
                         .arg(QLatin1String(c.condition))
                         .arg(c.location)
                         .toStdString());
        st.SetFlagValue(flag::Location, c.location);
        EXPECT_EQ(Holds(h, QLatin1String(c.condition)), c.holds);
    }
}

// Each object test, for the four objects (here, carried, worn, not
// created); the negated twin must be the exact complement.
TEST_F(ConditionsTest, ObjectTestsAndTheirComplements) {
    struct Case {
        const char* positive;
        const char* negative;
        const char* suffix; // a second parameter after the object number
        bool holds[4];
    };
    // For ISAT the numbers 255, 300 and 32767 all mean the current location, so they give the same
    // row as the literal 3, while 254, 253 and 252 select carried, worn and not created. PRESENT
    // accepts the first three places and fails for the last.
    const Case cases[] = {
        {"PRESENT", "ABSENT", "", {true, true, true, false}},
        {"WORN", "NOTWORN", "", {false, false, true, false}},
        {"CARRIED", "NOTCARR", "", {false, true, false, false}},
        {"ISAT", "ISNOTAT", " 255", {true, false, false, false}},
        {"ISAT", "ISNOTAT", " 300", {true, false, false, false}},
        {"ISAT", "ISNOTAT", " 32767", {true, false, false, false}},
        {"ISAT", "ISNOTAT", " 3", {true, false, false, false}},
        {"ISAT", "ISNOTAT", " 254", {false, true, false, false}},
        {"ISAT", "ISNOTAT", " 253", {false, false, true, false}},
        {"ISAT", "ISNOTAT", " 252", {false, false, false, true}},
    };
    for (const Case& c : cases) {
        for (int o = 0; o < 4; ++o) {
            const QString args = QStringLiteral(" %1%2").arg(o).arg(QLatin1String(c.suffix));
            SCOPED_TRACE((QLatin1String(c.positive) + args).toStdString());
            EXPECT_EQ(Holds(h, QLatin1String(c.positive) + args), c.holds[o]);
            EXPECT_EQ(Holds(h, QLatin1String(c.negative) + args), !c.holds[o]);
        }
    }
}

// Moving the player alone must change the answers, and moving the object after him must restore
// them, so neither test may rely on a location remembered from earlier.
TEST_F(ConditionsTest, ObjectAtTheCurrentLocationFollowsFlag38) {
    st.SetFlagValue(flag::Location, 4);
    EXPECT_FALSE(Holds(h, QStringLiteral("PRESENT 0")));
    EXPECT_TRUE(Holds(h, QStringLiteral("ABSENT 0")));
    EXPECT_FALSE(Holds(h, QStringLiteral("ISAT 0 255")));
    st.intObjects(0, 0, 0) = 4;
    EXPECT_TRUE(Holds(h, QStringLiteral("PRESENT 0")));
    EXPECT_TRUE(Holds(h, QStringLiteral("ISAT 0 300")));
}

TEST_F(ConditionsTest, FlagTests) {
    struct Case {
        int value5;
        int value6;
        const char* condition;
        bool holds;
    };
    // Flags are compared as signed numbers and are not limited first: -1 is less than 0 but is not
    // ZERO, and 2000 is greater than 999, which would fail if the value were cut to 999
    // beforehand.
    const Case cases[] = {
        {0, 0, "ZERO 5", true},       {255, 0, "ZERO 5", false},     {-1, 0, "ZERO 5", false},
        {0, 0, "NOTZERO 5", false},   {-1, 0, "NOTZERO 5", true},    {255, 0, "EQ 5 255", true},
        {254, 0, "EQ 5 255", false},  {254, 0, "NOTEQ 5 255", true}, {255, 0, "NOTEQ 5 255", false},
        {10, 0, "GT 5 9", true},      {10, 0, "GT 5 10", false},     {-1, 0, "GT 5 -2", true},
        {10, 0, "LT 5 11", true},     {10, 0, "LT 5 10", false},     {-1, 0, "LT 5 0", true},
        {2000, 0, "GT 5 999", true},  {7, 7, "SAME 5 6", true},      {7, 8, "SAME 5 6", false},
        {7, 8, "SAME 5 5", true},     {7, 8, "NOTSAME 5 6", true},   {7, 7, "NOTSAME 5 6", false},
        {7, 8, "NOTSAME 5 5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 with flags %2, %3")
                         .arg(QLatin1String(c.condition))
                         .arg(c.value5)
                         .arg(c.value6)
                         .toStdString());
        st.SetFlagValue(5, c.value5);
        st.SetFlagValue(6, c.value6);
        EXPECT_EQ(Holds(h, QLatin1String(c.condition)), c.holds);
    }
}

TEST_F(ConditionsTest, EachWordTestReadsItsOwnFlag) {
    const std::pair<const char*, int> words[] = {
        {"ADJECT1", 35}, {"ADVERB", 36}, {"PREP", 43}, {"NOUN2", 44}, {"ADJECT2", 45}};
    for (const auto& [name, own] : words) {
        for (const auto& [other, holder] : words) {
            (void)other;
            SCOPED_TRACE(QStringLiteral("%1 7 with flag %2 at 7")
                             .arg(QLatin1String(name))
                             .arg(holder)
                             .toStdString());
            // The five word flags get 9 before one of them gets 7, so a condition can hold only by
            // reading the flag with the 7. With 7 in flag 43, PREP 7 holds and the other four
            // fail.
            for (const auto& w : words)
                st.SetFlagValue(w.second, 9);
            st.SetFlagValue(holder, 7);
            EXPECT_EQ(Holds(h, QLatin1String(name) + QStringLiteral(" 7")), holder == own);
        }
    }
}

// 255 ("no word") also accepts a flag holding 0; 0 accepts only 0.
TEST_F(ConditionsTest, NoWordAcceptsZero) {
    struct Case {
        int flagValue;
        int word;
        bool holds;
    };
    const Case cases[] = {
        {255, 255, true}, {0, 255, true}, {7, 255, false}, {0, 0, true}, {255, 0, false}};
    for (const char* name : {"ADJECT1", "ADVERB", "PREP", "NOUN2", "ADJECT2"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 %2 on %3")
                             .arg(QLatin1String(name))
                             .arg(c.word)
                             .arg(c.flagValue)
                             .toStdString());
            // All five flags get the same value, so the result here does not depend on which of
            // them a condition reads.
            for (int f : {35, 36, 43, 44, 45})
                st.SetFlagValue(f, c.flagValue);
            EXPECT_EQ(Holds(h, QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(c.word)),
                      c.holds);
        }
    }
}

TEST_F(ConditionsTest, ChanceZeroNeverAndHundredAlways) {
    h.runtime().random().Seed(12345);
    // A draw runs from 1 to 100, so none is at most 0 and each is at most 100. Repeating the pair
    // gives a wrong limit at either end many chances to show.
    for (int i = 0; i < 300; ++i) {
        ASSERT_FALSE(Holds(h, QStringLiteral("CHANCE 0"))) << "draw " << i;
        ASSERT_TRUE(Holds(h, QStringLiteral("CHANCE 100"))) << "draw " << i;
    }
}

// CHANCE p holds when the generator's next whole number from 1 to 100 is at
// most p: with a known seed, p equal to that draw holds and one below fails.
TEST_F(ConditionsTest, ChanceComparesTheNextDrawWithThePercentage) {
    for (uint32_t seed : {1u, 77u, 4242u, 999999u}) {
        // A second generator with the same seed tells the next draw in advance without using up a
        // number of the runtime's own generator.
        Random probe(h.runtime().clock());
        probe.Seed(seed);
        const int draw = probe.RandomInt(100);
        SCOPED_TRACE(QStringLiteral("seed %1, draw %2").arg(seed).arg(draw).toStdString());
        h.runtime().random().Seed(seed);
        EXPECT_TRUE(Holds(h, QStringLiteral("CHANCE %1").arg(draw)));
        // The first CHANCE used up a draw, so without seeding again this check would meet the next
        // number instead. A draw of 1 makes this CHANCE 0, which must fail as well.
        h.runtime().random().Seed(seed);
        EXPECT_FALSE(Holds(h, QStringLiteral("CHANCE %1").arg(draw - 1)));
    }
    h.runtime().random().Seed(31337);
    int held = 0;
    for (int i = 0; i < 1000; ++i)
        held += Holds(h, QStringLiteral("CHANCE 30"));
    // A thousand tries at 30 percent give 300 on average with a standard deviation of about 14.5,
    // so both limits lie about four deviations away.
    EXPECT_GT(held, 240);
    EXPECT_LT(held, 360);
}

TEST_F(ConditionsTest, TimeoutIsBit7OfFlag49) {
    // In two's complement -1 and -128 have bit 7 set, yet negative values do not count.
    for (int v : {0, 1, 127, -1, -128, -32768}) {
        st.SetFlagValue(flag::TimeoutOptions, v);
        EXPECT_FALSE(Holds(h, QStringLiteral("TIMEOUT"))) << v;
    }
    // In plain binary 256 has bit 7 clear and still counts: the test amounts to a value of 128 or
    // more.
    for (int v : {128, 129, 255, 256, 999, 32767}) {
        st.SetFlagValue(flag::TimeoutOptions, v);
        EXPECT_TRUE(Holds(h, QStringLiteral("TIMEOUT"))) << v;
    }
}

// A condition is a pure test: whatever it returns, flags and objects stay
// as they were.
TEST_F(ConditionsTest, ConditionsChangeNothing) {
    // The numbers 2 and 3 are also the parameters passed to the handlers below, so the flags a
    // handler might write to by mistake hold values that would show a change.
    st.SetFlagValue(2, 7);
    st.SetFlagValue(3, 300);
    h.runtime().random().Seed(5);
    const auto flagsBefore = st.intFlags;
    const auto objectsBefore = st.intObjects;
    // The handlers are called directly and not through an entry, so no SET follows that would
    // itself change a flag and spoil the comparison.
    for (int n = 101; n <= 127; ++n) {
        int16_t p1 = 2, p2 = 3, done = 0;
        CondActArgs args{p1, p2, done};
        const int16_t result = h.ca().Handler(n)(h.ca(), args);
        EXPECT_TRUE(result == -1 || result == 0) << n;
        EXPECT_EQ(p1, 2) << n;
        EXPECT_EQ(p2, 3) << n;
        EXPECT_EQ(done, 0) << n;
    }
    EXPECT_TRUE(st.intFlags.Elements() == flagsBefore.Elements());
    EXPECT_TRUE(st.intObjects.Elements() == objectsBefore.Elements());
}

TEST(ByteToBinary, EightDigitsMostSignificantFirst) {
    // Values are held within 0 to 255 before they are converted: 256 and 999 come out as eight
    // ones, not as their low eight bits, and negative numbers as eight zeros.
    const std::pair<int, const char*> cases[] = {
        {5, "00000101"},   {0, "00000000"},      {1, "00000001"},   {127, "01111111"},
        {128, "10000000"}, {255, "11111111"},    {256, "11111111"}, {999, "11111111"},
        {-3, "00000000"},  {-32768, "00000000"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(EngineState::ByteToBinary(value), QLatin1String(text)) << value;
}

TEST(ValueBitIsSet, ReadsTheBinaryTextFromTheLowestBit) {
    struct Case {
        int value;
        int bit;
        bool set;
    };
    // Bit n is the digit n places from the right end of the eight-digit text. 2 gives 00000010, so
    // bit 1 is set; 256 gives eight ones, so even its bit 0 is set; bit 8 has no digit and counts
    // as clear.
    const Case cases[] = {
        {1, 0, true},   {1, 1, false},   {1, 8, false},    {2, 1, true},    {2, 0, false},
        {128, 7, true}, {127, 7, false}, {127, 6, true},   {256, 0, true},  {256, 7, true},
        {-1, 0, false}, {-1, 7, false},  {-128, 7, false}, {255, 8, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EngineState::ValueBitIsSet(c.value, c.bit), c.set) << c.value << " bit " << c.bit;
}

TEST(FlagBitIsSet, Bit7OfFlag58IsSetFrom128Up) {
    EngineHarness h;
    // The same limits apply when the value comes from a flag: 256 acts as 255 and has bit 7 set,
    // while -128 acts as 0 and has it clear.
    for (int v : {128, 129, 200, 255, 256, 999, 32767}) {
        h.state().SetFlagValue(flag::MatchWordsInStages, v);
        EXPECT_TRUE(h.state().FlagBitIsSet(flag::MatchWordsInStages, 7)) << v;
    }
    for (int v : {0, 1, 64, 127, -1, -128, -129, -32768}) {
        h.state().SetFlagValue(flag::MatchWordsInStages, v);
        EXPECT_FALSE(h.state().FlagBitIsSet(flag::MatchWordsInStages, 7)) << v;
    }
}

} // namespace
} // namespace vostry
