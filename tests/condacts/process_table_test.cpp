// SPDX-License-Identifier: MIT
#include "condacts/engine_harness.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace vostry;
using test::EngineHarness;

// Entries below record what ran by adding to flags 100 and up.

TEST(ProcessTableTest, EntryWordMatchingByDialect) {
    struct Case {
        int w1, w2, verb, noun;
        bool native, older;
        const char* nativeLabel;
    } cases[] = {
        {1, 1, 20, 50, true, false, "Both words wild"},
        {1, 255, 20, 50, true, false, "Both words wild"},
        {255, 1, 20, 50, true, false, "Both words wild"},
        {255, 255, 20, 50, true, true, "Both words wild"},
        {255, 50, 20, 50, true, true, "word1 wild and word2=noun"},
        {1, 50, 20, 50, true, false, "word1 wild and word2=noun"},
        {20, 255, 20, 50, true, true, "word1=verb and word2 wild"},
        {20, 50, 20, 50, true, true, "word1=verb and word2=noun"},
        {20, 51, 20, 50, false, false, ""},
        {21, 255, 20, 50, false, false, ""},
        {1, 50, 1, 50, true, true,
         "word1=verb and word2=noun"}, // 1 is an ordinary word in the older dialect
    };
    for (const auto& c : cases) {
        QString label;
        EXPECT_EQ(CondActs::MatchEntryWordsNative(c.w1, c.w2, c.verb, c.noun, &label), c.native)
            << c.w1 << "," << c.w2;
        EXPECT_EQ(label, QString::fromLatin1(c.nativeLabel)) << c.w1 << "," << c.w2;
        EXPECT_EQ(CondActs::MatchEntryWordsOld(c.w1, c.w2, c.verb, c.noun), c.older)
            << c.w1 << "," << c.w2;
    }
    QString label;
    CondActs::MatchEntryWordsOld(255, 50, 20, 50, &label);
    EXPECT_EQ(label, "Word1 wild & word2=noun");
    CondActs::MatchEntryWordsOld(20, 50, 20, 50, &label);
    EXPECT_EQ(label, "word1=verb & word2=noun");
}

TEST(ProcessTableTest, DialectDecidesWhichEntriesRun) {
    for (const char* type : {"Vostry", "ZUN", "Tivek"}) {
        EngineHarness h(type);
        h.SetEntries(
            {{0, 1, 1, "PLUS 100 1"}, {0, 255, 255, "PLUS 101 1"}, {0, 20, 255, "PLUS 102 1"}});
        h.state().SetFlagValue(flag::Verb, 20);
        h.state().SetFlagValue(flag::Noun, 50);
        h.Run(0);
        const bool older = QString(type) == "Tivek";
        EXPECT_EQ(h.state().Flag(100), older ? 0 : 1) << type;
        EXPECT_EQ(h.state().Flag(101), 1) << type;
        EXPECT_EQ(h.state().Flag(102), 1) << type;
    }
}

TEST(ProcessTableTest, StagesOneAndTwoRunEveryEntryUnlessFlag58Bit7) {
    EngineHarness h;
    h.SetEntries({{1, 30, 40, "PLUS 100 1"}, {1, 31, 41, "PLUS 101 1"}});
    h.state().SetFlagValue(flag::Verb, 30);
    h.state().SetFlagValue(flag::Noun, 40);
    h.state().intParentProcNum = 1;
    h.Run(1);
    EXPECT_EQ(h.state().Flag(100), 1);
    EXPECT_EQ(h.state().Flag(101), 1);
    h.state().SetFlagValue(flag::MatchWordsInStages, 128);
    h.Run(1);
    EXPECT_EQ(h.state().Flag(100), 2);
    EXPECT_EQ(h.state().Flag(101), 1);
    h.state().SetFlagValue(flag::MatchWordsInStages, -1); // negative: bit 7 reads 0
    h.Run(1);
    EXPECT_EQ(h.state().Flag(101), 2);
}

// The words decide entry by entry with the words and flags as the entries
// before left them, wherever the deciding entry stands in the table.
TEST(ProcessTableTest, EntriesFurtherDownMatchOnTheWordsAsTheyNowAre) {
    struct Case {
        const char* name;
        const char* type;
        int parent;
        std::vector<test::EntryText> entries;
        std::vector<int> ran, notRan;
    } cases[] = {
        {"1 is wild but in the older dialect",
         "Vostry",
         0,
         {{0, 255, 255, "PLUS 99 1"}, {0, 21, 51, "PLUS 98 1"}, {0, 1, 1, "PLUS 100 1"}},
         {100},
         {98}},
        {"1 is an ordinary word in the older dialect",
         "Tivek",
         0,
         {{0, 255, 255, "PLUS 99 1"}, {0, 21, 51, "PLUS 98 1"}, {0, 1, 1, "PLUS 100 1"}},
         {99},
         {98, 100}},
        {"an entry that changes the verb changes what matches after it",
         "Vostry",
         0,
         {{0, 255, 255, "LET 33 21"},
          {0, 20, 255, "PLUS 98 1"},
          {0, 22, 50, "PLUS 97 1"},
          {0, 21, 50, "PLUS 100 1"}},
         {100},
         {97, 98}},
        {"flag 58 bit 7 set by an entry makes the words count in a later stage",
         "Vostry",
         1,
         {{1, 7, 7, "PLUS 99 1 LET 58 128"},
          {1, 7, 7, "PLUS 98 1"},
          {1, 255, 50, "PLUS 100 1"},
          {1, 1, 1, "LET 58 0"},
          {1, 7, 7, "PLUS 101 1"}},
         {99, 100, 101},
         {98}},
        {"the last entry",
         "Vostry",
         0,
         {{0, 21, 51, "PLUS 98 1"}, {0, 21, 51, "PLUS 97 1"}, {0, 20, 50, "PLUS 100 1"}},
         {100},
         {97, 98}},
    };
    for (const auto& c : cases) {
        EngineHarness h(c.type);
        h.SetEntries(c.entries);
        h.state().SetFlagValue(flag::Verb, 20);
        h.state().SetFlagValue(flag::Noun, 50);
        h.state().intParentProcNum = static_cast<int16_t>(c.parent);
        h.Run(c.entries.front().table);
        for (int f : c.ran)
            EXPECT_EQ(h.state().Flag(f), 1) << c.name << " flag " << f;
        for (int f : c.notRan)
            EXPECT_EQ(h.state().Flag(f), 0) << c.name << " flag " << f;
    }
}

// Which condacts ran, for each way an entry or a run can end.
TEST(ProcessTableTest, ExitsOfEntriesAndRuns) {
    struct Case {
        const char* name;
        std::vector<test::EntryText> entries;
        std::vector<int> ran; // flags that must be 1
        std::vector<int> notRan;
    } cases[] = {
        {"false condition ends only the entry",
         {{0, 255, 255, "AT 3 PLUS 100 1"}, {0, 255, 255, "PLUS 101 1"}},
         {101},
         {100}},
        {"done ends the run",
         {{0, 255, 255, "PLUS 100 1 DONE PLUS 101 1"}, {0, 255, 255, "PLUS 102 1"}},
         {100},
         {101, 102}},
        {"describe ends the run",
         {{0, 255, 255, "DESC PLUS 101 1"}, {0, 255, 255, "PLUS 102 1"}},
         {},
         {101, 102}},
        {"a failed MOVE ends the entry",
         {{0, 255, 255, "MOVE 38 PLUS 100 1"}, {0, 255, 255, "PLUS 101 1"}},
         {101},
         {100}},
        {"an empty stream still matches",
         {{0, 255, 255, ""}, {0, 255, 255, "PLUS 101 1"}},
         {101},
         {}},
        {"unknown condition keeps a false result",
         {{0, 255, 255, "AT 3"}, {0, 255, 255, "130 PLUS 100 1"}, {0, 255, 255, "PLUS 101 1"}},
         {101},
         {100}},
        {"unknown condition keeps a true result",
         {{0, 255, 255, "AT 0 130 PLUS 100 1"}},
         {100},
         {}},
        {"unknown actions are skipped", {{0, 255, 255, "200 129 PLUS 100 1"}}, {100}, {}},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        h.SetEntries(c.entries);
        h.Run(0);
        for (int f : c.ran)
            EXPECT_EQ(h.state().Flag(f), 1) << c.name << " flag " << f;
        for (int f : c.notRan)
            EXPECT_EQ(h.state().Flag(f), 0) << c.name << " flag " << f;
    }
}

TEST(ProcessTableTest, ActionDoneFlagAndTheRunStart) {
    EngineHarness h;
    h.SetEntries({{0, 255, 255, "AT 0 130 200"},
                  {5, 255, 255, "NOTDONE"},
                  {6, 255, 255, "PROCESS 7"},
                  {7, 255, 255, "AT 0"}});
    h.Run(0);
    EXPECT_EQ(h.state().Flag(flag::ActionDone), 0) << "conditions and unknown actions do not count";
    h.Run(5);
    EXPECT_EQ(h.state().Flag(flag::ActionDone), 0) << "NOTDONE clears it";
    h.Run(6);
    EXPECT_EQ(h.state().Flag(flag::ActionDone), 0) << "PROCESS does not count";
    // A run clears 1014 and 1016, also for a table number above the highest.
    h.state().DoSet(flag::DescriptionRequested);
    h.state().DoSet(flag::GameEnded);
    h.state().DoSet(flag::WaitingForInput);
    h.Run(99);
    EXPECT_EQ(h.state().Flag(flag::DescriptionRequested), 0);
    EXPECT_EQ(h.state().Flag(flag::GameEnded), 0);
    EXPECT_EQ(h.state().Flag(flag::WaitingForInput), 255);
    EXPECT_EQ(h.state().intCurProcNum, 99);
}

TEST(ProcessTableTest, ProcessNestsOnTheCallStack) {
    EngineHarness h;
    h.SetEntries({
        {0, 255, 255, "PROCESS 3 PLUS 100 1 PROCESS 4 PLUS 101 1"},
        {3, 255, 255, "PLUS 102 1 DONE PLUS 103 1"}, // DONE ends only the called run
        {4, 255, 255, "PLUS 104 1 DESC PLUS 105 1"}, // DESC ends every run
        {5, 255, 255, "PLUS 106 1"},
    });
    h.Run(0);
    const int expect[][2] = {{100, 1}, {101, 0}, {102, 1}, {103, 0}, {104, 1}, {105, 0}};
    for (auto [f, v] : expect)
        EXPECT_EQ(h.state().Flag(f), v) << f;
    EXPECT_EQ(h.state().intStackPtr, -1);
    EXPECT_EQ(h.state().intCurProcNum, 0);
}

TEST(ProcessTableTest, OkInACalledTableEmptiesTheStackAndTheCallerGoesOn) {
    EngineHarness h;
    // Watch the stack pointer inside table 4 by copying it to a flag.
    h.ca().Register(292, [](CondActs& c, CondActArgs&) -> int16_t {
        c.state().SetFlagValue(102, c.state().intStackPtr);
        return 0;
    });
    h.SetEntries({{0, 255, 255, "PROCESS 1"},
                  {1, 255, 255, "PROCESS 3 PLUS 100 1 PROCESS 4"},
                  {3, 255, 255, "OK"},
                  {4, 255, 255, "PLUS 101 1 MESF 0"}});
    h.Run(0);
    EXPECT_EQ(h.sysMessages, std::vector<int16_t>({15}));
    EXPECT_EQ(h.state().Flag(100), 1);
    EXPECT_EQ(h.state().Flag(101), 1);
    EXPECT_EQ(h.state().Flag(102), 0) << "after OK the next PROCESS uses level 0 again";
    EXPECT_EQ(h.state().intStackPtr, -1);
}

TEST(ProcessTableTest, RecursionThatDataDrivesEndsWithARuntimeError) {
    EngineHarness h;
    h.SetEntries({{0, 255, 255, "PROCESS 0"}});
    EXPECT_EQ(test::ErrorOf([&] { h.Run(0); }), err::SubscriptOutOfRange)
        << "200 levels of PROCESS";

    EngineHarness d;
    d.state().intObjects(0, 0, 0) = 3;
    d.state().SetFlagValue(flag::Location, 3);
    d.SetEntries({{0, 255, 255, "DOALL 255"}});
    EXPECT_EQ(test::ErrorOf([&] { d.Run(0); }), err::OutOfStackSpace)
        << "DOALL re-entering its table";
}

TEST(ProcessTableTest, NumbersOutsideTheArraysRaiseSubscriptErrors) {
    // The runtime's message names the table, the entry (with its words) and
    // the condact that raised it, so that the author can find it.
    struct Case {
        const char* entry;
        const char* place;
    } cases[] = {
        {"0", "(in process table 3, entry 1 (words 20 255), condact 0)"},
        {"999", "(in process table 3, entry 1 (words 20 255), condact 999)"},
        {"99", "(in process table 3, entry 1 (words 20 255), condact 99)"},
        {"PLUS 100", "(in process table 3, entry 1 (words 20 255), condact PLUS)"},
        // Flag 51 holds 255 after a WHATO that found nothing: no object.
        {"WHATO PUTO 2", "(in process table 3, entry 1 (words 20 255), condact PUTO)"},
        // A table called through PROCESS: the place is where it failed.
        {"PROCESS 4", "(in process table 4, entry 0 (words 1 1), condact 300)"},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        h.SetEntries({{3, 255, 255, "SET 100"}, {3, 20, 255, c.entry}, {4, 1, 1, "300"}});
        h.state().SetFlagValue(flag::Verb, 20);
        h.state().SetFlagValue(flag::Noun, 255);
        // A parameter count that runs past the stream's cells.
        if (QString(c.entry) == "PLUS 100") h.state().intProcTables(3, 1, 3) = 5;
        const QString message = test::MessageOf([&] { h.Run(3); });
        EXPECT_EQ(message, QString("Subscript out of range ") + c.place) << c.entry;
        EXPECT_EQ(test::ErrorOf([&] { h.Run(3); }), err::SubscriptOutOfRange) << c.entry;
    }
}

namespace {
// A stand-in for ANYKEY: the first call asks for input, the second answers.
int16_t fakeAnyKey(CondActs& c, CondActArgs&) {
    EngineState& st = c.state();
    if (st.FlagIsZero(flag::WaitingForInput)) {
        st.DoSet(flag::WaitingForInput);
        st.DoSet(flag::WaitingForAnyKey);
    } else {
        st.DoClear(flag::WaitingForInput);
        st.DoClear(flag::WaitingForAnyKey);
        st.intResumeEntryNo = -1;
        st.intResumeCANo = -1;
    }
    return 0;
}
} // namespace

TEST(ProcessTableTest, AWaitingCondactResumesWhereItStopped) {
    EngineHarness h;
    h.ca().Register(ca::ANYKEY, fakeAnyKey);
    h.SetEntries({
        {0, 255, 255, "PLUS 100 1 PROCESS 2 PLUS 101 1"},
        {2, 255, 255, "PLUS 102 1 ANYKEY PLUS 103 1"},
        {2, 255, 255, "PLUS 104 1"},
    });
    h.TraceOn();
    EngineState& st = h.state();
    st.intParentProcNum = 0;
    st.intResumeProcNum = 0;
    st.intResumeEntryNo = -1;
    st.intResumeCANo = -1;
    h.ca().RunProcessTable(st.intResumeProcNum, st.intResumeEntryNo, st.intResumeCANo);
    // Stopped inside table 2, entry 0, at ANYKEY's slot (4 + 2 for PLUS).
    EXPECT_EQ(st.Flag(flag::WaitingForInput), 255);
    EXPECT_EQ(st.intResumeProcNum, 2);
    EXPECT_EQ(st.intResumeEntryNo, 0);
    EXPECT_EQ(st.intResumeCANo, 7);
    EXPECT_EQ(st.intSavedParentProcNum, 0);
    EXPECT_EQ(st.intStackPtr, -1) << "PROCESS popped its level when the called run stopped";
    EXPECT_EQ(st.Flag(101), 0);
    EXPECT_TRUE(h.TraceLines().contains("Exiting process because asking for input"));

    // The answer: the same condact runs again, then the rest of the table,
    // later entries from their first condact; the caller is not continued.
    st.intParentProcNum = st.intSavedParentProcNum;
    h.ca().RunProcessTable(st.intResumeProcNum, st.intResumeEntryNo, st.intResumeCANo);
    EXPECT_EQ(st.Flag(flag::WaitingForInput), 0);
    const int expect[][2] = {{100, 1}, {101, 0}, {102, 1}, {103, 1}, {104, 1}};
    for (auto [f, v] : expect)
        EXPECT_EQ(st.Flag(f), v) << f;
    EXPECT_EQ(st.intResumeCANo, 4);
    EXPECT_EQ(st.intResumeEntryNo, -1);
}

TEST(ProcessTableTest, DoAllVisitsEachObjectWithItsWords) {
    EngineHarness h;
    EngineState& st = h.state();
    for (int i = 0; i < 4; ++i) {
        st.intObjects(0, i, 0) = (i == 1 || i == 3) ? CARRIED : 2;
        st.intObjects(0, i, 3) = 60 + i;
        st.intObjects(0, i, 4) = 70 + i;
    }
    // Table 0 runs DOALL only for the verb 20; inside, the nested runs see
    // verb 21 and add up the nouns they were given. Afterwards the outer run
    // goes on to its next entry, which now matches too (once more 63).
    h.SetEntries({{0, 20, 255, "LET 33 21 DOALL 254 PLUS 101 1"}, {0, 21, 255, "ADD 34 100"}});
    st.SetFlagValue(flag::Verb, 20);
    h.Run(0);
    EXPECT_EQ(st.Flag(100), 61 + 63 + 63);
    EXPECT_EQ(st.Flag(101), 1);
    EXPECT_EQ(st.Flag(flag::DoAllLocation), 254);
    EXPECT_EQ(st.Flag(flag::Noun), 63);
    EXPECT_EQ(st.Flag(flag::Adjective), 73);
}

TEST(ProcessTableTest, TraceOfARunLineForLine) {
    EngineHarness h;
    h.TraceOn();
    EngineState& st = h.state();
    st.SetFlagValue(flag::Verb, 20);
    st.SetFlagValue(flag::Noun, 50);
    h.SetEntries({
        {0, 20, 50, "AT 5 PLUS 100 1"},
        {0, 20, 255, "PLUS 100 1 PROCESS 3 ZERO 100"},
        {0, 20, 255, "OK"},
        {3, 1, 1, "ISAT 2 255 SET 101"},
    });
    st.strWordTexts(33) = "GET";
    st.strWordTexts(34) = "LAMP";
    st.intObjects(0, 2, 0) = 0;
    h.Run(0);
    const QStringList expected = {
        "Process 0 stack -1 - Flag(33):GET(20) Flag(34):LAMP(50) StartX: 0 StartY: 4 End of Table: "
        "2",
        "word1=20, word2=50,verb=20, noun=50. Matched using word1=verb and word2=noun",
        "Process 0 position 0 20 50 at (5) Exiting record because condition not satisfied",
        "",
        "word1=20, word2=255,verb=20, noun=50. Matched using word1=verb and word2 wild",
        "Process 0 position 1 20 255 plus 100,1 process 3",
        "Process 3 stack 0 - Flag(33):GET(20) Flag(34):LAMP(50) StartX: 0 StartY: 4 End of Table: "
        "0",
        "word1=1, word2=1,verb=20, noun=50. Matched using Both words wild",
        "Process 3 position 0 1 1 isat(2,255) set 101 ",
        "Normal end of process table",
        "Returning to stack -1 and process 0",
        "zero(100) Exiting record because condition not satisfied",
        "",
        "word1=20, word2=255,verb=20, noun=50. Matched using word1=verb and word2 wild",
        "Process 0 position 2 20 255 ok stack cleared because of OK",
        "Exiting record because of Done",
        "",
        "Exiting process because of Done",
    };
    EXPECT_EQ(h.TraceLines(), expected);
}

// A condact that sets or clears the trace flags is heeded from the next
// line of the trace on, in the middle of an entry and of a table.
TEST(ProcessTableTest, TraceFlagsSetMidTableTakeEffectAtOnce) {
    EngineHarness h;
    h.SetEntries({
        {0, 255, 255, "LET 1004 1 LET 1005 1 PLUS 100 1"},
        {0, 255, 255, "PLUS 100 1 CLEAR 1005 PLUS 100 1"},
        {0, 255, 255, "PLUS 100 1"},
    });
    h.Run(0);
    EXPECT_EQ(h.state().Flag(100), 4);
    // The line the second entry opens is never ended: with the trace off,
    // nothing more is written.
    const QStringList expected = {
        "plus 100,1 ",
        "word1=255, word2=255,verb=0, noun=0. Matched using Both words wild",
    };
    EXPECT_EQ(h.TraceLines(), expected);
}

// A condact may move the flags' live column (each parse shifts the
// history); the tests between condacts read the column as it then is.
TEST(ProcessTableTest, FlagsShiftedByACondactAreReadWhereTheyNowAre) {
    EngineHarness h;
    h.SetEntries({{0, 255, 255, "NEWTEXT PLUS 100 1"}, {0, 255, 255, "PLUS 101 1"}});
    // Stands in for a condact that parses: the history moves on a step, and
    // then a description is asked for.
    h.ca().Register(FindCondAct(QStringView(u"NEWTEXT"))->number, [](CondActs& c, CondActArgs&) {
        c.state().intFlags.ShiftFirst();
        c.state().DoSet(flag::DescriptionRequested);
        return int16_t{0};
    });
    h.Run(0);
    EXPECT_EQ(h.state().Flag(100), 0);
    EXPECT_EQ(h.state().Flag(101), 0);
    EXPECT_EQ(h.state().Flag(flag::DescriptionRequested), 255);
}

namespace {
// Lays the process tables out anew, as a load does: entries of table 0
// with their words 255 255, each a stream of condact names and numbers, in
// an array wider than the one before, with entries up to lastEntry.
void layOutAgain(EngineState& st, const std::vector<QStringList>& entries, int lastEntry = 7) {
    st.intProcTables.ReDim({{{0, 1}, {0, lastEntry}, {0, 15}}});
    for (size_t e = 0; e < entries.size(); ++e) {
        st.intProcTables(0, e, 0) = static_cast<int16_t>(entries.size() - 1);
        st.intProcTables(0, e, 1) = 255;
        st.intProcTables(0, e, 2) = 255;
        st.intProcTables(0, e, 3) = static_cast<int16_t>(entries[e].size());
        for (int s = 0; s < entries[e].size(); ++s) {
            const CondActDef* def = FindCondAct(QStringView(entries[e][s]));
            st.intProcTables(0, e, 4 + s) =
                static_cast<int16_t>(def ? def->number : entries[e][s].toInt());
        }
    }
}
} // namespace

// A condact may re-dimension the tables in the middle of a walk (a load
// does); the rest of the entry and the entries after it are read from the
// tables as they now are, and an entry the new tables lack raises.
TEST(ProcessTableTest, TablesReDimensionedByACondactAreReadAsTheyNowAre) {
    const int newText = FindCondAct(QStringView(u"NEWTEXT"))->number;
    {
        EngineHarness h;
        h.SetEntries({{0, 255, 255, "NEWTEXT PLUS 100 1"}, {0, 255, 255, "PLUS 101 1"}});
        h.ca().Register(newText, [](CondActs& c, CondActArgs&) {
            layOutAgain(c.state(), {{"NEWTEXT", "PLUS", "102", "1"}, {"PLUS", "103", "1"}});
            return int16_t{0};
        });
        h.Run(0);
        EXPECT_EQ(h.state().Flag(100), 0);
        EXPECT_EQ(h.state().Flag(101), 0);
        EXPECT_EQ(h.state().Flag(102), 1);
        EXPECT_EQ(h.state().Flag(103), 1);
    }
    {
        EngineHarness h;
        h.SetEntries({{0, 255, 255, "NEWTEXT PLUS 100 1"},
                      {0, 255, 255, "PLUS 101 1"},
                      {0, 255, 255, "PLUS 101 1"}});
        // The new tables hold the first entry only; its end is still 2.
        h.ca().Register(newText, [](CondActs& c, CondActArgs&) {
            layOutAgain(c.state(), {{"NEWTEXT", "PLUS", "102", "1"}}, 0);
            c.state().intProcTables(0, 0, 0) = 2;
            return int16_t{0};
        });
        EXPECT_EQ(test::MessageOf([&] { h.Run(0); }),
                  "Subscript out of range (in process table 0, entry 0 (words 255 255), "
                  "condact PLUS)");
        EXPECT_EQ(h.state().Flag(102), 1);
        EXPECT_EQ(h.state().Flag(100), 0);
        EXPECT_EQ(h.state().Flag(101), 0);
    }
}

// A run may be given the state's own table number (as a return from a
// waiting condact does); a condact that changes that number moves the rest
// of the walk to the table it now names.
TEST(ProcessTableTest, ARunGoesOnInTheTableItsNumberNowNames) {
    EngineHarness h;
    h.SetEntries({{0, 255, 255, "NEWTEXT PLUS 100 1"},
                  {0, 255, 255, "PLUS 101 1"},
                  {1, 255, 255, "NEWTEXT PLUS 103 1"},
                  {1, 255, 255, "PLUS 102 1"}});
    h.ca().Register(FindCondAct(QStringView(u"NEWTEXT"))->number, [](CondActs& c, CondActArgs&) {
        c.state().intCurProcNum = 1;
        return int16_t{0};
    });
    h.state().intCurProcNum = 0;
    h.ca().RunProcessTable(h.state().intCurProcNum);
    EXPECT_EQ(h.state().Flag(100), 0);
    EXPECT_EQ(h.state().Flag(101), 0);
    EXPECT_EQ(h.state().Flag(102), 1);
    EXPECT_EQ(h.state().Flag(103), 1);
}

TEST(ProcessTableTest, StartArgumentsAndAStartPastTheEnd) {
    EngineHarness h;
    h.TraceOn();
    h.SetEntries({{0, 255, 255, "PLUS 100 1"}});
    int16_t t = 0, e = 5, s = -1;
    h.ca().RunProcessTable(t, e, s);
    EXPECT_EQ(s, 4);
    EXPECT_EQ(h.state().Flag(100), 0);
    EXPECT_EQ(h.TraceLines().last(), "Normal end of process table");
    e = -1;
    h.ca().RunProcessTable(t, e, s);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(h.state().Flag(100), 1);
}

TEST(EngineStateTest, BoundsAndTheFlagsALoadStartsFrom) {
    EngineState st;
    EngineSizes sizes;
    sizes.objects = 3;
    sizes.lastLocation = 4;
    sizes.maxExits = 2;
    sizes.textsInMemory = false;
    st.Create(sizes);
    st.SetLoadFlags();
    for (int n = 33; n <= 47; ++n) {
        EXPECT_EQ(st.Flag(n), (n >= 37 && n <= 42) ? 0 : 255) << n;
        EXPECT_EQ(st.strWordTexts(n), "Null");
    }
    EXPECT_EQ(st.Flag(flag::BeepPause), 12);
    EXPECT_EQ(st.intFlags(10, 1024), 0);
    // Bounds: every array fails outside them with error 9.
    EXPECT_EQ(test::ErrorOf([&] { st.Flag(1025); }), err::SubscriptOutOfRange);
    EXPECT_EQ(test::ErrorOf([&] { st.intFlags(11, 0); }), err::SubscriptOutOfRange);
    EXPECT_EQ(test::ErrorOf([&] { st.intObjects(0, 3, 0); }), err::SubscriptOutOfRange);
    EXPECT_EQ(st.intConnections(0, 5, 4), 0) << "row L+1 and cell X+2 exist";
    EXPECT_EQ(test::ErrorOf([&] { st.intConnections(0, 6, 0); }), err::SubscriptOutOfRange);
    EXPECT_EQ(test::ErrorOf([&] { st.intCAParamCount(100); }), err::SubscriptOutOfRange);
    EXPECT_EQ(test::ErrorOf([&] { st.intCallStack(200, 0); }), err::SubscriptOutOfRange);
    EXPECT_EQ(test::ErrorOf([&] { st.strWordTexts(48); }), err::SubscriptOutOfRange);
    // A native adventure keeps no texts in memory.
    EXPECT_EQ(test::ErrorOf([&] { st.strMessages(0); }), err::SubscriptOutOfRange);
    EXPECT_EQ(test::ErrorOf([&] { st.SetFlagValue(5, 40000); }), err::Overflow);
}

TEST(ProcessTableTest, ASecondQuestionAfterYesNoInTheSameEntryIsAnswered) {
    // YESNO's answer sets the verb to 0; the entry keyed on the verb must
    // still resume at the next question, or that question stays open.
    test::EngineHarness h;
    auto& st = h.state();
    h.ca().Register(ca::ANYKEY, fakeAnyKey);
    h.SetEntries({{0, 40, 255, "PLUS 100 1 ANYKEY LET 33 0 ANYKEY PLUS 101 1"},
                  {0, 255, 255, "PLUS 102 1"}});
    st.SetFlagValue(flag::Verb, 40);
    st.intParentProcNum = 0;
    st.intResumeProcNum = 0;
    st.intResumeEntryNo = -1;
    st.intResumeCANo = -1;
    for (int answer = 0; answer < 3; ++answer) {
        st.intParentProcNum = 0;
        h.ca().RunProcessTable(st.intResumeProcNum, st.intResumeEntryNo, st.intResumeCANo);
    }
    EXPECT_EQ(st.Flag(flag::WaitingForInput), 0);
    EXPECT_EQ(st.Flag(100), 1);
    EXPECT_EQ(st.Flag(101), 1);
    EXPECT_EQ(st.Flag(102), 1);
}

TEST(ProcessTableTest, AResumedEntryIsTracedAsItsRuleWouldTraceIt) {
    const QString byStage = "Matched using intParentProcNum > 0 (All words match in processes > "
                            "0 or called from Processes > 0)";
    const struct {
        const char* what;
        int stage;
        const char* before; // the condacts before the question
        QStringList rows;
    } cases[] = {
        {"words",
         0,
         "PLUS 101 1",
         {"word1=20, word2=255,verb=20, noun=0. Matched using word1=verb and word2 wild"}},
        {"stage", 2, "PLUS 101 1", {byStage}},
        // The entry changed the verb before it asked: the rule does not
        // hold then and writes nothing, but the entry is still finished.
        {"changed verb", 0, "LET 33 7", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::EngineHarness h;
        EngineState& st = h.state();
        h.ca().Register(ca::ANYKEY, fakeAnyKey);
        h.SetEntries({{0, 20, 255, QString(c.before) + " ANYKEY PLUS 100 1"}});
        st.SetFlagValue(flag::Verb, 20);
        st.intParentProcNum = static_cast<int16_t>(c.stage);
        st.intResumeProcNum = 0;
        st.intResumeEntryNo = -1;
        st.intResumeCANo = -1;
        h.ca().RunProcessTable(st.intResumeProcNum, st.intResumeEntryNo, st.intResumeCANo);
        ASSERT_EQ(st.Flag(flag::WaitingForInput), 255);
        h.TraceOn();
        h.ca().RunProcessTable(st.intResumeProcNum, st.intResumeEntryNo, st.intResumeCANo);
        const QStringList lines = h.TraceLines();
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines.mid(1, c.rows.size()), c.rows);
        EXPECT_EQ(lines.value(1 + c.rows.size()), "Process 0 position 0 20 255 anykey plus 100,1 ");
        EXPECT_EQ(st.Flag(100), 1);
    }
}

// Each condact of the catalog is registered by exactly one group, the
// handlers RegisterAllCondActs leaves are the groups' own (the waiting
// YESNO and QUIT included), and no number outside the catalog has one, so
// no condact left out can hide behind a do-nothing placeholder.
TEST(ProcessTableTest, EveryCondactHasItsOwnHandlerAndNoOtherNumberHasOne) {
    using Group = void (*)(CondActs&);
    const Group groups[] = {RegisterConditions,     RegisterFlagActions,   RegisterTurnControl,
                            RegisterMessages,       RegisterScreenActions, RegisterObjectActions,
                            RegisterWaitingActions, RegisterSaveFiles,     RegisterMemoryUndo,
                            RegisterScripts,        RegisterSoundActions,  RegisterQuotedSpeech};
    EngineHarness h;
    constexpr int kScanned = 1000;
    std::map<int, CondActHandler> own; // number -> the handler its group registers
    for (std::size_t g = 0; g < std::size(groups); ++g) {
        CondActs fresh(h.state(), h.ca().trace(), h.runtime());
        groups[g](fresh);
        for (int n = 0; n <= kScanned; ++n) {
            if (!fresh.Handler(n)) continue;
            EXPECT_FALSE(own.count(n)) << "condact " << n << " is registered by two groups";
            own[n] = fresh.Handler(n);
        }
    }
    std::set<int> catalog, grouped, all;
    for (const CondActDef& def : AllCondActs())
        catalog.insert(def.number);
    for (const auto& [n, handler] : own)
        grouped.insert(n);
    for (int n = 0; n <= kScanned; ++n)
        if (h.ca().Handler(n)) all.insert(n);
    EXPECT_EQ(grouped, catalog);
    EXPECT_EQ(all, catalog);
    for (const auto& [n, handler] : own)
        EXPECT_EQ(h.ca().Handler(n), handler) << "condact " << n;
}
