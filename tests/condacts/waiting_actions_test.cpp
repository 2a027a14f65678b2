// SPDX-License-Identifier: MIT
#include "condacts/engine_harness.h"
#include "output/output_harness.h"

#include <gtest/gtest.h>

namespace vostry {
namespace {

using test::EngineHarness;
using test::OutputHarness;

// System messages 30 and 31 as the adventure holds them in memory: form 0
// as stored, form 1 without tags. Only form 1 starts with the letter.
void SetAnswerWords(EngineState& st, const QString& yes, const QString& no) {
    // Both bounds count, so this holds messages 0 to 31 in forms 0 and 1. Form 0 begins with a
    // tag, so a comparison that read it would see "<" as the first character and match neither
    // answer.
    st.strSysMsgs.ReDim({{{0, 31}, {0, 1}}});
    st.strSysMsgs(30, 0) = QStringLiteral("<bright>") + yes;
    st.strSysMsgs(30, 1) = yes;
    st.strSysMsgs(31, 0) = QStringLiteral("<bright>") + no;
    st.strSysMsgs(31, 1) = no;
}

// One run of the turn loop: table and position from the resume variables,
// which the interpreter and the waiting condacts write back.
void Resume(EngineHarness& h) {
    EngineState& st = h.state();
    h.ca().RunProcessTable(st.intResumeProcNum, st.intResumeEntryNo, st.intResumeCANo);
}

// Points the interpreter at the start of table 0: entry and condact -1 mean that there is no
// position to go back to. It leaves the flags alone, so flag 1017 set beforehand still counts.
void StartTurn(EngineHarness& h) {
    EngineState& st = h.state();
    st.intParentProcNum = 0;
    st.intResumeProcNum = 0;
    st.intResumeEntryNo = -1;
    st.intResumeCANo = -1;
    Resume(h);
}

// Each case takes two runs. The first one asks and stops with flag 1017 set; the second finds that
// flag, takes strAnswer as the reply and clears the flag again.
TEST(WaitingActions, AskThenAnswerThroughTheInterpreter) {
    struct Case {
        const char* condact;
        const char* answer;
        std::vector<int16_t> asked; // system messages printed by the first call
        bool anyKey;                // flag 1018 while waiting
        bool answerCleared;         // the first call empties strAnswer
        bool restOfEntry;           // flag 101 after the answer
        bool laterEntry;            // flag 102 after the answer
        int yesNo;                  // flag 1000 after the answer
        int verb;                   // flag 33 after the answer
        bool gameEnded;
        bool restart;
        bool commandsKept;
    };
    // A refusal reaches differently far: NO to YESNO skips the rest of the entry but entry 1 still
    // runs, N to QUIT stops the run and drops the typed commands, and END stops it whatever the
    // answer. END restarts unless the answer is no, so an empty line restarts too.
    const Case cases[] = {
        {"ANYKEY", "", {16}, true, false, true, true, 0, 20, false, false, true},
        {"YESNO 5", "Y", {}, false, true, true, true, 2, 0, false, false, true},
        {"YESNO 5", "NO", {}, false, true, false, true, 1, 0, false, false, true},
        {"QUIT", "YES", {12}, false, true, true, true, 0, 20, false, false, true},
        {"QUIT", "N", {12}, false, true, false, false, 0, 20, false, false, false},
        {"END", "N", {13}, false, true, false, false, 0, 20, true, false, true},
        {"END", "Y", {13}, false, true, false, false, 0, 20, true, true, true},
        {"END", "", {13}, false, true, false, false, 0, 20, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.condact << " answered \"" << c.answer << '"');
        const bool yesNo = QLatin1String(c.condact).startsWith(QLatin1String("YESNO"));
        EngineHarness h(QStringLiteral("ZUN"));
        EngineState& st = h.state();
        SetAnswerWords(st, QStringLiteral("Yes"), QStringLiteral("No"));
        // PLUS counts how often the part before the question runs. The first condact sits in slot
        // 4, so PLUS 100 1 fills slots 4 to 6 and the question is in slot 7.
        h.SetEntries({{0, 255, 255, QStringLiteral("PLUS 100 1 %1 SET 101").arg(c.condact)},
                      {0, 255, 255, QStringLiteral("SET 102")}});
        // These three values make changes visible: YESNO takes flag 1000 from 7 to 0 when it asks
        // and has cleared the verb 20 once it is answered, while the others leave both alone.
        // ANYKEY keeps the stale answer when it starts to wait.
        st.SetFlagValue(flag::Verb, 20);
        st.SetFlagValue(flag::YesNoAnswer, 7);
        st.strAnswer = QStringLiteral("stale");

        StartTurn(h);
        EXPECT_EQ(st.Flag(flag::WaitingForInput), 255);
        EXPECT_EQ(st.Flag(flag::WaitingForAnyKey), c.anyKey ? 255 : 0);
        EXPECT_EQ(st.intResumeProcNum, 0);
        EXPECT_EQ(st.intResumeEntryNo, 0);
        EXPECT_EQ(st.intResumeCANo, 7) << "the slot after PLUS 100 1";
        EXPECT_EQ(st.Flag(101) + st.Flag(102), 0) << "nothing after the question ran";
        EXPECT_EQ(h.sysMessages, c.asked);
        EXPECT_EQ(st.strAnswer.isEmpty(), c.answerCleared);
        EXPECT_EQ(st.Flag(flag::YesNoAnswer), yesNo ? 0 : 7);

        // The player's line; what else was typed waits in strCommands.
        st.strAnswer = QString::fromLatin1(c.answer);
        // A refused QUIT empties this queue; in the other cases it must survive the answer.
        st.strCommands = QStringLiteral("GET LAMP");
        st.blnStopDoAll = false;
        // Starts at the opposite of what END should leave, so the check below passes because END
        // wrote the value and not by luck. It is compared for END alone.
        st.blnRestart = !c.restart;
        Resume(h);
        EXPECT_EQ(st.Flag(flag::WaitingForInput), 0);
        EXPECT_EQ(st.Flag(flag::WaitingForAnyKey), 0);
        EXPECT_EQ(st.intResumeEntryNo, -1);
        EXPECT_EQ(st.intResumeCANo, 4) << "later entries start at their first condact";
        // Starting the entry over at slot 4 instead of slot 7 would make this 2.
        EXPECT_EQ(st.Flag(100), 1) << "the condacts before the question ran once";
        EXPECT_EQ(st.Flag(101), c.restOfEntry ? 255 : 0);
        EXPECT_EQ(st.Flag(102), c.laterEntry ? 255 : 0);
        EXPECT_EQ(h.sysMessages, c.asked) << "the answer asks nothing";
        EXPECT_EQ(st.Flag(flag::YesNoAnswer), yesNo ? c.yesNo : 7);
        EXPECT_EQ(st.Flag(flag::Verb), c.verb);
        EXPECT_EQ(st.Flag(flag::GameEnded), c.gameEnded ? 255 : 0);
        // END stops a DOALL as well. blnStopDoAll was put to false before the second run, so a
        // true value comes from there.
        EXPECT_EQ(st.blnStopDoAll, c.gameEnded);
        if (c.gameEnded) {
            EXPECT_EQ(st.blnRestart, c.restart);
        }
        EXPECT_EQ(st.strCommands.isEmpty(), !c.commandsKept);
    }
}

// The answer is compared by its first character with the first character
// of the tag-free word for yes (30) or no (31), exactly as written.
TEST(WaitingActions, AnswerWordsComparedByFirstCharacter) {
    struct Case {
        const char* yes;
        const char* no;
        const char* condact;
        const char* answer;
        bool holds;   // YESNO or QUIT: the entry goes on
        bool restart; // END
    };
    // END looks at the word for no, where YESNO and QUIT look at the word for yes. With "no" in
    // lower case a typed N does not match, and the game restarts. When the words and the answer
    // are all empty they count as equal, so YESNO holds and END does not restart.
    const Case cases[] = {
        {"Yes", "No", "YESNO 1", "YEAH", true, false},
        {"yes", "No", "YESNO 1", "Y", false, false}, // lower case can never be typed
        {"yes", "No", "QUIT", "Y", false, false},
        {"Yes", "no", "END", "N", false, true},
        {"Yes", "No", "END", "NEVER", false, false},
        {"Yes", "No", "YESNO 1", "", false, false},
        {"", "", "YESNO 1", "", true, false}, // empty words match only the empty answer
        {"", "", "END", "", false, false},
        {"", "", "END", "N", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.condact << " \"" << c.answer << "\" with \"" << c.yes
                                        << "\"/\"" << c.no << '"');
        EngineHarness h(QStringLiteral("ZUN"));
        EngineState& st = h.state();
        SetAnswerWords(st, QString::fromLatin1(c.yes), QString::fromLatin1(c.no));
        h.SetEntries({{0, 255, 255, QStringLiteral("%1 SET 101").arg(c.condact)}});
        StartTurn(h);
        // Set after the first run, because asking empties strAnswer.
        st.strAnswer = QString::fromLatin1(c.answer);
        Resume(h);
        EXPECT_EQ(st.Flag(101), c.holds ? 255 : 0);
        if (QLatin1String(c.condact) == QLatin1String("END")) {
            EXPECT_EQ(st.blnRestart, c.restart);
        }
    }
}

// A waiting condact that finds flag 1017 already set takes the answer at
// once, without asking. Here the adventure sets it in table 1 (whose run
// stops there) and the next run starts at the condact.
TEST(WaitingActions, FlagSetByTheAdventureMeansSecondCall) {
    struct Case {
        const char* condact;
        bool restOfEntry;
    };
    // All four get YES, which lets ANYKEY, YESNO and QUIT go on. END ends the game whatever is
    // typed, so the flag for the ended game is the reverse of restOfEntry.
    const Case cases[] = {{"ANYKEY", true}, {"YESNO 5", true}, {"QUIT", true}, {"END", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condact);
        EngineHarness h(QStringLiteral("ZUN"));
        EngineState& st = h.state();
        SetAnswerWords(st, QStringLiteral("Yes"), QStringLiteral("No"));
        h.SetEntries({{0, 255, 255, QStringLiteral("%1 SET 101").arg(c.condact)},
                      {1, 255, 255, QStringLiteral("SET 1017 SET 1018 SET 102")}});
        // SET 1017 ends the run of table 1 before SET 1018 and SET 102 are reached, but the flag
        // itself stays set for the next run.
        h.Run(1);
        ASSERT_EQ(st.Flag(flag::WaitingForInput), 255);
        EXPECT_EQ(st.Flag(102), 0) << "the run stopped after SET 1017";

        st.strAnswer = QStringLiteral("YES");
        StartTurn(h);
        EXPECT_TRUE(h.sysMessages.empty());
        EXPECT_EQ(st.Flag(flag::WaitingForInput), 0);
        EXPECT_EQ(st.intResumeEntryNo, -1);
        EXPECT_EQ(st.Flag(101), c.restOfEntry ? 255 : 0);
        EXPECT_EQ(st.Flag(flag::GameEnded), c.restOfEntry ? 0 : 255);
    }
}

// What the questions print: a new line, then the question.
TEST(WaitingActions, QuestionsPrintANewLineAndTheirMessage) {
    struct Case {
        int number;
        int16_t p1;
        const char* text;
    };
    const Case cases[] = {
        {ca::ANYKEY, 0, "\r\n[16]"},
        {ca::YESNO, 5, "\r\nShall we?"},
        {ca::QUIT, 0, "\r\n[12]"},
        {ca::END, 0, "\r\n[13]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        fixtures::AdventureSpec s;
        s.type = QStringLiteral("ZUN");
        s.printWidth = 200;
        for (int n = 0; n <= 31; ++n)
            s.sysmess(n, QStringLiteral("[%1]").arg(n));
        s.message(5, QStringLiteral("Shall we?"));
        OutputHarness h(s);
        int16_t p1 = c.p1, p2 = 0, done = 0;
        CondActArgs args{p1, p2, done};
        // Calling the handler directly leaves the interpreter out. This call sets flag 1017, which
        // is what makes the same call below count as the answer.
        h.ca().Handler(c.number)(h.ca(), args);
        EXPECT_EQ(h.Text(), c.text);
        EXPECT_EQ(done, 0);
        // The answer prints nothing.
        h.ca().Handler(c.number)(h.ca(), args);
        EXPECT_EQ(h.Text(), c.text);
    }
}

// The native dialect reads the words from the database, tags removed; a
// database without them compares with the empty text.
TEST(WaitingActions, NativeAdventureReadsTheWordsFromTheDatabase) {
    struct Case {
        bool hasWords;
        int number;
        const char* answer;
        int16_t result;
    };
    // A result of -1 means that the condition holds and 0 that it fails. Without message 30 the
    // word for yes is empty, so an empty answer counts as yes and Y does not.
    const Case cases[] = {
        {true, ca::YESNO, "Y", -1}, {true, ca::YESNO, "N", 0},  {true, ca::QUIT, "Y", -1},
        {false, ca::YESNO, "Y", 0}, {false, ca::YESNO, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << " \"" << c.answer << '"'
                                        << (c.hasWords ? "" : " without words"));
        fixtures::AdventureSpec s;
        s.type = QStringLiteral("Vostry");
        for (int n = 0; n <= 16; ++n)
            s.sysmess(n, QStringLiteral("[%1]").arg(n));
        if (c.hasWords) {
            s.sysmess(30, QStringLiteral("<bright>Yes<nobright>"));
            s.sysmess(31, QStringLiteral("<ink=2>No"));
        }
        OutputHarness h(s);
        // Skips the asking step, so one call is enough and strAnswer is not emptied.
        h.state().DoSet(flag::WaitingForInput);
        h.state().strAnswer = QString::fromLatin1(c.answer);
        int16_t p1 = 0, p2 = 0, done = 0;
        CondActArgs args{p1, p2, done};
        EXPECT_EQ(h.ca().Handler(c.number)(h.ca(), args), c.result);
        EXPECT_EQ(h.state().intResumeEntryNo, -1);
        EXPECT_EQ(h.state().intResumeCANo, -1);
    }

    // END needs the word for no alone, so message 30 is left out. The tag before No has to be gone
    // before the comparison, or N would meet "<" and the game would restart.
    fixtures::AdventureSpec s;
    s.sysmess(31, QStringLiteral("<ink=2>No"));
    for (const char* answer : {"N", "Y"}) {
        OutputHarness h(s);
        h.state().DoSet(flag::WaitingForInput);
        h.state().strAnswer = QString::fromLatin1(answer);
        int16_t p1 = 0, p2 = 0, done = 0;
        CondActArgs args{p1, p2, done};
        h.ca().Handler(ca::END)(h.ca(), args);
        EXPECT_EQ(h.state().blnRestart, *answer != 'N') << answer;
    }
}

// Takes the window's place and keeps what TIME asks of it: the intervals in order, and how often
// the countdown was started.
class TimeOutRecorder final : public WindowHooks {
  public:
    void SetTimeOutInterval(int ms) override { intervals.push_back(ms); }
    void EnableTimeOut() override { ++started; }
    std::vector<int> intervals;
    int started = 0;
};

TEST(WaitingActions, TimeSetsTheFlagsAndAnIntervalWithinRange) {
    struct Case {
        int duration;
        int interval;
    };
    // One unit is 1280 ms: 2 gives 2560 and 25 gives 32000. That is also the ceiling, so 40, which
    // would be 51200, stays at 32000, and a negative duration gives 0.
    const Case cases[] = {{0, 0}, {2, 2560}, {25, 32000}, {40, 32000}, {-3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        EngineHarness h;
        TimeOutRecorder window;
        h.ca().AttachWindow(window);
        h.SetEntries({{0, 255, 255, QStringLiteral("TIME %1 5 SET 101").arg(c.duration)}});
        h.Run(0);
        EXPECT_EQ(h.state().Flag(flag::TimeoutLength), c.duration);
        EXPECT_EQ(h.state().Flag(flag::TimeoutOptions), 5);
        // The braces make a list of one element, so this also checks that TIME sets the interval
        // exactly once.
        EXPECT_EQ(window.intervals, std::vector<int>{c.interval});
        EXPECT_EQ(window.started, 0) << "TIME only sets the interval";
        EXPECT_EQ(h.state().Flag(101), 255);
    }
}

} // namespace
} // namespace vostry
