// SPDX-License-Identifier: MIT
#include "condacts/engine_harness.h"

#include <gtest/gtest.h>

namespace vostry {
namespace {

using test::EngineHarness;
using test::ErrorOf;

// Replaces the process tables with a single entry and runs it, so the condacts of a case act one
// after another on the same flags. The flags keep their values afterwards for the checks.
void RunEntry(EngineHarness& h, const QString& condacts) {
    h.SetEntries({{0, 255, 255, condacts}});
    h.Run(0);
}

TEST(FlagActions, ResultsStayWithinTheirRanges) {
    struct Case {
        const char* condacts;
        // Listing several flags lets a case show that the source flag was left alone as well.
        std::vector<std::pair<int, int>> flags; // flag, expected value
    };
    // LET stores its number as it is, while PLUS and MINUS limit the result even when the step is
    // 0: 2000 becomes 999 and -7 becomes 0. SUB takes the first flag from the second: 25 in flag 4
    // less 10 in flag 3 leaves 15.
    const Case cases[] = {
        {"SET 5", {{5, 255}}},
        {"LET 5 7 CLEAR 5", {{5, 0}}},
        {"LET 5 32767", {{5, 32767}}},
        {"LET 5 -32768", {{5, -32768}}},
        {"LET 5 999 PLUS 5 5", {{5, 999}}},
        {"LET 5 995 PLUS 5 10", {{5, 999}}},
        {"LET 5 4 MINUS 5 10", {{5, 0}}},
        {"LET 5 2000 PLUS 5 0", {{5, 999}}},
        {"LET 5 2000 MINUS 5 0", {{5, 999}}},
        {"LET 5 -7 MINUS 5 0", {{5, 0}}},
        {"LET 5 -7 PLUS 5 0", {{5, 0}}},
        {"LET 5 10 PLUS 5 -3", {{5, 7}}},
        {"LET 5 10 MINUS 5 -3", {{5, 13}}},
        {"LET 5 2 PLUS 5 -5", {{5, 0}}},
        {"LET 5 998 MINUS 5 -5", {{5, 999}}},
        // ADD and SUB change only their second flag.
        {"LET 3 10 LET 4 20 ADD 3 4", {{3, 10}, {4, 30}}},
        {"LET 3 10 LET 4 995 ADD 3 4", {{3, 10}, {4, 999}}},
        {"LET 3 10 LET 4 5 SUB 3 4", {{3, 10}, {4, 0}}},
        {"LET 3 10 LET 4 25 SUB 3 4", {{3, 10}, {4, 15}}},
        {"LET 3 -5 LET 4 7 ADD 3 4", {{3, -5}, {4, 2}}},
        // COPYFF copies the first flag into the second, unclamped.
        {"LET 3 42 COPYFF 3 4", {{3, 42}, {4, 42}}},
        {"LET 3 30000 COPYFF 3 4", {{3, 30000}, {4, 30000}}},
        {"LET 4 42 COPYFF 4 4", {{4, 42}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condacts);
        EngineHarness h;
        RunEntry(h, QLatin1String(c.condacts));
        for (const auto& [f, v] : c.flags)
            EXPECT_EQ(h.state().Flag(f), v) << "flag " << f;
    }
}

// Sums and differences are formed wide and then kept within 0 to 999, so
// no flag value, however far outside that range LET put it, ends the game.
TEST(FlagActions, ArithmeticAtTheEdgesOfAFlagSaturates) {
    struct Case {
        const char* condacts;
        int flag;
        int expected;
    };
    // In 16 bits 30000 + 30000 would wrap round to -5536 and be limited to 0; formed wide it is
    // 60000 and gives 999. In the same way 500 less -32768 is 33268, which also gives 999.
    const Case cases[] = {
        {"LET 5 30000 PLUS 5 30000", 5, 999},         {"LET 5 32767 PLUS 5 1", 5, 999},
        {"LET 5 32767 PLUS 5 32767", 5, 999},         {"LET 5 -32768 PLUS 5 -1", 5, 0},
        {"LET 5 -32768 PLUS 5 -32768", 5, 0},         {"LET 5 32767 PLUS 5 -32768", 5, 0},
        {"LET 5 -30000 MINUS 5 30000", 5, 0},         {"LET 5 -32768 MINUS 5 1", 5, 0},
        {"LET 5 -32768 MINUS 5 32767", 5, 0},         {"LET 5 32767 MINUS 5 -32768", 5, 999},
        {"LET 5 -32768 MINUS 5 -32768", 5, 0},        {"LET 3 30000 LET 4 30000 ADD 3 4", 4, 999},
        {"LET 3 -32768 LET 4 -32768 ADD 3 4", 4, 0},  {"LET 3 30000 LET 4 -30000 SUB 3 4", 4, 0},
        {"LET 3 -32768 LET 4 32767 SUB 3 4", 4, 999}, {"LET 3 -32768 LET 4 -32768 SUB 3 4", 4, 0},
        {"LET 3 -32768 LET 4 500 SUB 3 4", 4, 999},
    };
    for (const Case& c : cases) {
        EngineHarness h;
        // An error number of 0 means that the entry ran through without raising one.
        EXPECT_EQ(ErrorOf([&] { RunEntry(h, QLatin1String(c.condacts)); }), 0) << c.condacts;
        EXPECT_EQ(h.state().Flag(c.flag), c.expected) << c.condacts;
    }
}

TEST(FlagActions, FlagOutsideTheTableIsError9) {
    // The flag outside the table is the first parameter in all five cases. COPYFF takes its value
    // from there, so reading past the table has to fail just as writing does.
    for (const char* condacts :
         {"SET 1025", "LET 1025 1", "PLUS 1025 1", "COPYFF 1025 5", "AUTODEC 1025 1"}) {
        EngineHarness h;
        EXPECT_EQ(ErrorOf([&] { RunEntry(h, QLatin1String(condacts)); }), 9) << condacts;
    }
}

TEST(FlagActions, RandomGivesOneToHundred) {
    EngineHarness h;
    h.runtime().random().Seed(2024);
    h.SetEntries({{0, 255, 255, QStringLiteral("RANDOM 5")}});
    bool seen1 = false, seen100 = false;
    // With even draws the chance of missing one given value 3000 times is 0.99 to the power of
    // 3000, far below one in a billion, so both ends of the range can be expected to turn up.
    for (int i = 0; i < 3000; ++i) {
        h.Run(0);
        const int v = h.state().Flag(5);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 100);
        seen1 |= v == 1;
        seen100 |= v == 100;
    }
    EXPECT_TRUE(seen1);
    EXPECT_TRUE(seen100);
}

TEST(FlagActions, AutoDecAndAutoIncStoreTheStepCode) {
    struct Case {
        const char* condacts;
        int code;
    };
    // The code is the signed step: AUTOINC stores its number as given and AUTODEC stores it
    // negated, so AUTODEC 20 -2 stores 2.
    const Case cases[] = {
        {"AUTODEC 20 3", -3}, {"AUTOINC 20 3", 3}, {"AUTODEC 20 -2", 2}, {"AUTOINC 20 -2", -2},
        {"AUTOINC 20 9", 9},  {"AUTODEC 2 0", 0},  {"AUTOINC 5 0", 0},   {"AUTODEC 5 7", -7},
    };
    for (const Case& c : cases) {
        EngineHarness h;
        h.state().SetAutoFlags();
        RunEntry(h, QLatin1String(c.condacts));
        // The flag number is read back from the text of the case: "AUTODEC 20 3" gives 20.
        const int f = QString::fromLatin1(c.condacts).split(QLatin1Char(' ')).at(1).toInt();
        EXPECT_EQ(h.state().intAutoFlags(f), c.code) << c.condacts;
        EXPECT_EQ(h.state().Flag(f), 0) << c.condacts; // the flag's value is not touched
    }
}

// The trace switch is read afresh: with flag 1005 already set, PLUS 1004 1
// makes the very next trace write appear.
TEST(FlagActions, PlusOnTheTraceFlagSwitchesTheTraceOnAtOnce) {
    // Flag 1004 is still 0 when PLUS starts, and PLUS leaves no line of its own, so the first line
    // in the file belongs to SET.
    EngineHarness h;
    h.state().SetFlagValue(flag::Trace2, 1);
    RunEntry(h, QStringLiteral("PLUS 1004 1 SET 20"));
    const QStringList lines = h.TraceLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("set 20 "));

    // The same entry without flag 1005 writes nothing, which shows that flag 1004 alone does not
    // start the trace.
    EngineHarness off;
    RunEntry(off, QStringLiteral("PLUS 1004 1 SET 20"));
    EXPECT_TRUE(off.TraceLines().isEmpty());
}

} // namespace
} // namespace vostry
