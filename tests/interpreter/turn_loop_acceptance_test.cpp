// SPDX-License-Identifier: MIT
// Acceptance tests of both turn loops and of the keyboard input, played
// through the real main window offscreen: every step compares what the
// output box gained with the exact text the player must see.

#include "fixtures/adventure_builder.h"
#include "interpreter/window_harness.h"

#include <QDir>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

using fixtures::WordType;

// Messages print as "{n}"; system messages as "[n]", except the prompt, the
// answer words and the cursor. Table 2 (and in the older dialect table 1)
// prints the turn counter and flag 5, which counts down by one at the end
// of each turn: "(turn T f5 F)".
void commonTexts(fixtures::AdventureSpec& story) {
    story.printWidth = 80; // no line of these tests wraps
    for (int n = 0; n <= 40; ++n)
        story.message(n, QString("{%1}").arg(n));
    story.message(6, "(turn ");
    story.message(7, " f5 ");
    story.message(8, ")");
    for (int n = 0; n <= 53; ++n)
        story.sysmess(n, QString("[%1]").arg(n));
    for (int n = 2; n <= 5; ++n)
        story.sysmess(n, "What now?");
    story.sysmess(30, "Y");
    story.sysmess(31, "N");
    story.sysmess(33, "&gt;");
    story.sysmess(34, "");
}

const QString kTurnState = "MES 6 PRINT 31 MES 7 PRINT 5 MES 8";

// The native dialect: a cellar with a lamp, a hall to the north.
fixtures::AdventureSpec zunAdventure() {
    fixtures::AdventureSpec story;
    story.type = "ZUN";
    story.word("N", 2, WordType::Verb);
    story.word("NORTH", 2, WordType::Verb);
    story.word("S", 3, WordType::Verb);
    story.word("UP", 6, WordType::Verb);
    story.word("GET", 20, WordType::Verb);
    story.word("ASK", 30, WordType::Verb);
    story.word("WAIT", 31, WordType::Verb);
    story.word("CALL", 32, WordType::Verb);
    story.word("STOP", 33, WordType::Verb);
    story.word("SLOW", 34, WordType::Verb);
    story.word("BUSY", 35, WordType::Verb);
    story.word("HURRY", 36, WordType::Verb);
    story.word("JUMP", 40, WordType::Verb);
    story.word("RING", 41, WordType::Verb);
    story.word("LOOK", 42, WordType::Verb);
    story.word("LAMP", 60, WordType::Noun);
    story.word("AND", 5, WordType::Conjunction);
    story.location(0, "A cellar.").exit("NORTH", 1);
    story.location(1, "A hall.").exit("S", 0);
    story.object("A lamp", "LAMP", "", 0);
    commonTexts(story);
    story.entry(0, "GET", "LAMP", "MES 1 DONE");
    story.entry(0, "ASK", "_", "MES 10 YESNO 11 MES 12");
    story.entry(0, "WAIT", "_", "MES 20 ANYKEY MES 21");
    story.entry(0, "CALL", "_", "MES 2 PROCESS 5 MES 3");
    story.entry(0, "STOP", "_", "END");
    story.entry(0, "SLOW", "_", "TIME 1 5");
    story.entry(0, "BUSY", "_", "MES 22 PAUSE 1 MES 23");
    story.entry(0, "HURRY", "_", "TIME 1 4");
    // RING and LOOK make tables 2 and 1 ask a question in a called table.
    story.entry(0, "RING", "_", "SET 110");
    story.entry(0, "LOOK", "_", "SET 111 DESC");
    story.entry(1, "_", "_", "MES 5");
    story.entry(1, "_", "_", "NOTZERO 111 CLEAR 111 PROCESS 7");
    story.entry(2, "_", "_", kTurnState);
    story.entry(2, "_", "_", "NOTZERO 110 CLEAR 110 PROCESS 6");
    story.entry(5, "_", "_", "MES 30 ANYKEY MES 31");
    story.entry(6, "_", "_", "MES 32 ANYKEY MES 33");
    story.entry(7, "_", "_", "MES 34 ANYKEY MES 35 NOTDONE");
    return story;
}

// The older dialect: the same map, words of at most four letters.
fixtures::AdventureSpec tivekAdventure() {
    fixtures::AdventureSpec story;
    story.type = "Tivek";
    story.word("N", 2, WordType::Verb);
    story.word("S", 3, WordType::Verb);
    story.word("U", 6, WordType::Verb);
    story.word("GET", 20, WordType::Verb);
    story.word("CALL", 32, WordType::Verb);
    story.word("JUMP", 40, WordType::Verb);
    story.word("LAMP", 60, WordType::Noun);
    story.word("AND", 5, WordType::Conjunction);
    story.location(0, "A cellar.").exit("N", 1);
    story.location(1, "A hall.").exit("S", 0);
    story.object("A lamp", "LAMP", "", 252);
    commonTexts(story);
    story.entry(0, "GET", "LAMP", "MES 1 DONE");
    story.entry(0, "N", "_", "MES 9");
    story.entry(0, "CALL", "_", "PROCESS 5");
    story.entry(0, "JUMP", "_", "MES 3 NOTDONE");
    // S is no exit of the cellar, but it is one of the hall.
    story.entry(0, "S", "_", "AT 0 GOTO 1 MES 32 ANYKEY MES 33");
    story.entry(1, "_", "_", kTurnState);
    story.entry(2, "_", "_", "MES 4");
    story.entry(5, "_", "_", "MES 30 ANYKEY MES 31");
    return story;
}

// A window with the adventure loaded and its first turn played; flag 5
// starts at 9 so that the end-of-turn countdown shows.
struct Game {
    explicit Game(const fixtures::AdventureSpec& story) {
        const QString path = folder.file("adventure.zvd");
        fixtures::WriteAdventure(path, story);
        h.Open(path);
        EXPECT_TRUE(h.window().engine().Loaded());
        h.ctx().state.SetFlagValue(5, 9);
        h.Since();
    }
    // Types the line and returns what the output gained.
    QString play(const QString& line) {
        h.Type(line);
        return h.Since();
    }
    int flag(int f) { return h.ctx().state.Flag(f); }
    Engine& engine() { return h.window().engine(); }

    test::TempFolder folder; // outlives the window that holds its file open
    test::WindowHarness h;
};

const QString kPrompt = "What now?\r\n>";
const QString kTivekPrompt = "What now?\r\n";

// ---- the native turn loop ----

TEST(TurnLoopZun, ALineOfTwoSentencesPlaysTwoTurnsAfterAnEndOfTurn) {
    Game g(zunAdventure());
    // Stage 2 and the countdown run once before the first sentence, and
    // once after each sentence.
    EXPECT_EQ(g.play("get lamp and jump"),
              "GET LAMP AND JUMP\r\n(turn 0 f5 9){1}(turn 1 f5 8)[7](turn 2 f5 7)" + kPrompt);
    EXPECT_EQ(g.flag(flag::TurnsLow), 2);
    // A move describes the new location (on a cleared box) and runs table 1
    // before the end of the turn.
    EXPECT_EQ(g.play("get lamp and go north"), "A hall.{5}(turn 4 f5 4)" + kPrompt);
    EXPECT_EQ(g.flag(flag::TurnsLow), 4);
    EXPECT_EQ(g.flag(flag::Location), 1);
}

TEST(TurnLoopZun, SentencesThatDoNothing) {
    const struct {
        const char* line;
        QString output;
    } cases[] = {
        // No known word: the rest of the line is dropped, no turn passes.
        {"xyzzy and get lamp", "XYZZY AND GET LAMP\r\n(turn 0 f5 9)[6]" + kPrompt},
        // No action, no exit: the verb's number chooses the message.
        {"up", "UP\r\n(turn 0 f5 9)[6](turn 1 f5 8)" + kPrompt},
        {"jump", "JUMP\r\n(turn 0 f5 9)[7](turn 1 f5 8)" + kPrompt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Game g(zunAdventure());
        EXPECT_EQ(g.play(c.line), c.output);
        EXPECT_EQ(g.flag(flag::Location), 0);
    }
}

TEST(TurnLoopZun, YesNoResumesItsEntryAtTheQuestion) {
    const struct {
        const char* answer;
        QString rest;
        int answerFlag;
    } cases[] = {
        {"y", "Y\r\n{12}(turn 1 f5 8)" + kPrompt, 2},
        // The resumed run did no action and the answer left verb 0: the
        // movement search finds no exit for it.
        {"n", "N\r\n[6](turn 1 f5 8)" + kPrompt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Game g(zunAdventure());
        // The condacts before the question run once, before it.
        EXPECT_EQ(g.play("ask"), "ASK\r\n(turn 0 f5 9){10}\r\n{11}>");
        EXPECT_EQ(g.play(c.answer), c.rest);
        EXPECT_EQ(g.flag(flag::YesNoAnswer), c.answerFlag);
        EXPECT_EQ(g.flag(flag::TurnsLow), 1);
        EXPECT_EQ(g.play("jump"), "JUMP\r\n(turn 1 f5 7)[7](turn 2 f5 6)" + kPrompt);
    }
}

TEST(TurnLoopZun, AnyKeyAndAWaitInACalledTableGoOn) {
    Game g(zunAdventure());
    EXPECT_EQ(g.play("wait"), "WAIT\r\n(turn 0 f5 9){20}\r\n[16]>");
    g.h.Key(Qt::Key_X);
    // The key answers and is kept nowhere.
    EXPECT_EQ(g.h.Since(), "{21}(turn 1 f5 8)" + kPrompt);
    EXPECT_EQ(g.h.ctx().state.strCommands, "");
    EXPECT_EQ(g.h.ctx().state.strAnswer, "");
    // A wait in a table called through PROCESS finishes that table; the rest
    // of the calling entry is not run, and the game goes on.
    EXPECT_EQ(g.play("call"), "CALL\r\n(turn 1 f5 7){2}{30}\r\n[16]>");
    g.h.Key(Qt::Key_Space);
    EXPECT_EQ(g.h.Since(), "{31}(turn 2 f5 6)" + kPrompt);
    EXPECT_EQ(g.play("jump"), "JUMP\r\n(turn 2 f5 5)[7](turn 3 f5 4)" + kPrompt);
}

TEST(TurnLoopZun, AQuestionInATableCalledByTable1Or2EndsThatStage) {
    const struct {
        const char* line;
        QString asked;
        QString answered;
    } cases[] = {
        // Table 2 calls the asking table: after the answer, the stage ends
        // (its first entry does not print again) and the next sentence plays.
        {"ring and jump", "RING AND JUMP\r\n(turn 0 f5 9)(turn 1 f5 8){32}\r\n[16]>",
         "{33}[7](turn 2 f5 7)" + kPrompt},
        // Table 1 calls it, after a description: stage 2 follows; the called
        // table's NOTDONE makes no movement search.
        {"look", "A cellar.{5}{34}\r\n[16]>", "{35}(turn 1 f5 8)" + kPrompt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Game g(zunAdventure());
        EXPECT_EQ(g.play(c.line), c.asked);
        g.h.Key(Qt::Key_X);
        EXPECT_EQ(g.h.Since(), c.answered);
        EXPECT_EQ(g.flag(flag::WaitingForInput), 0);
        EXPECT_EQ(g.play("jump").right(kPrompt.size()), kPrompt);
    }
}

TEST(TurnLoopZun, EndRestartsOrOffersOnlyExit) {
    {
        SCOPED_TRACE("Y: played again");
        Game g(zunAdventure());
        g.play("jump");
        EXPECT_EQ(g.play("stop"), "STOP\r\n(turn 1 f5 7)\r\n[13]>");
        EXPECT_EQ(g.play("y"), "A cellar.{5}(turn 0 f5 0)" + kPrompt);
        EXPECT_EQ(g.flag(flag::TurnsLow), 0);
        EXPECT_EQ(g.flag(flag::GameEnded), 0);
        EXPECT_FALSE(g.h.window().cmdExit->isVisible());
        EXPECT_EQ(g.play("jump"), "JUMP\r\n(turn 0 f5 0)[7](turn 1 f5 0)" + kPrompt);
    }
    {
        SCOPED_TRACE("N: stopped");
        Game g(zunAdventure());
        EXPECT_EQ(g.play("stop"), "STOP\r\n(turn 0 f5 9)\r\n[13]>");
        EXPECT_EQ(g.play("n"), "N\r\n");
        EXPECT_TRUE(g.h.window().cmdExit->isVisible());
        EXPECT_TRUE(g.h.window().cmdExit->isEnabled());
        EXPECT_FALSE(g.h.window().MnuFileLoad->isEnabled());
        EXPECT_FALSE(g.h.window().btnLoadAdv->isEnabled());
        // Keys after the end do nothing.
        EXPECT_EQ(g.play("jump"), "");
        g.engine().TimerTimeOut_Timer();
        EXPECT_EQ(g.h.Since(), "");
        EXPECT_EQ(g.flag(flag::TurnsLow), 1);
    }
}

// ---- the older-dialect turn loop ----

TEST(TurnLoopTivek, OneSentenceALineMovementFirstNoTable2) {
    Game g(tivekAdventure());
    // Only the first sentence plays; table 1 follows table 0, and the
    // countdown runs once, after the sentence.
    EXPECT_EQ(g.play("get lamp and n"), "GET LAMP AND N\r\n{1}(turn 1 f5 9)" + kTivekPrompt);
    EXPECT_EQ(g.flag(flag::Location), 0);
    // An exit moves before table 0 is looked at (its N entry never runs).
    EXPECT_EQ(g.play("n"), "A hall.(turn 2 f5 8)" + kTivekPrompt);
    EXPECT_EQ(g.flag(flag::Location), 1);
    // No action (NOTDONE undoes the MES): the message comes after table 0,
    // then table 1.
    EXPECT_EQ(g.play("u"), "U\r\n[6](turn 3 f5 7)" + kTivekPrompt);
    EXPECT_EQ(g.play("jump"), "JUMP\r\n{3}[7](turn 4 f5 6)" + kTivekPrompt);
    // No known word: no turn, no countdown, no table 1.
    EXPECT_EQ(g.play("xyzzy"), "XYZZY\r\n[6]" + kTivekPrompt);
    EXPECT_EQ(g.play("jump"), "JUMP\r\n{3}[7](turn 5 f5 5)" + kTivekPrompt);
    EXPECT_FALSE(g.h.Text().contains("{4}")) << "table 2 ran";
}

TEST(TurnLoopTivek, AWaitInACalledTableIsRefusedAndTheGameGoesOn) {
    Game g(tivekAdventure());
    EXPECT_EQ(g.play("call"), "CALL\r\n{30}\r\n[16]");
    g.h.Key(Qt::Key_X);
    ASSERT_EQ(g.h.dialogs().shown.size(), 1u);
    EXPECT_EQ(g.h.dialogs().shown[0].prompt, "Trying to skip to 5 in a Tivek game");
    // The waiting table is abandoned and the key starts an empty line.
    EXPECT_EQ(g.h.Since(), "[6]" + kTivekPrompt);
    EXPECT_EQ(g.flag(flag::WaitingForInput), 0);
    EXPECT_EQ(g.flag(flag::WaitingForAnyKey), 0);
    EXPECT_EQ(g.play("jump"), "JUMP\r\n{3}[7](turn 2 f5 9)" + kTivekPrompt);
}

TEST(TurnLoopTivek, AQuestionAfterAMoveInTable0IsFinished) {
    Game g(tivekAdventure());
    EXPECT_EQ(g.play("s"), "S\r\n{32}\r\n[16]");
    EXPECT_EQ(g.flag(flag::Location), 1);
    // S is an exit of the hall now; the answer still finishes the question
    // and the player stays.
    g.h.Key(Qt::Key_X);
    EXPECT_EQ(g.h.Since(), "{33}(turn 1 f5 9)" + kTivekPrompt);
    EXPECT_EQ(g.flag(flag::Location), 1);
    EXPECT_EQ(g.flag(flag::WaitingForInput), 0);
    EXPECT_EQ(g.flag(flag::WaitingForAnyKey), 0);
    EXPECT_EQ(g.play("s"), "A cellar.(turn 2 f5 8)" + kTivekPrompt);
}

// ---- the traces of both loops, byte for byte ----

QByteArray traceOf(const test::TempFolder& folder) {
    const QStringList files = QDir(folder.path()).entryList({QStringLiteral("TRC*.trc")});
    if (files.size() != 1)
        return "one trace file expected, found " + QByteArray::number(files.size());
    return test::ReadAllBytes(folder.file(files.first()));
}

QByteArray golden(const QString& name) {
    return test::ReadAllBytes(QStringLiteral(VOSTRY_SOURCE_DIR "/tests/interpreter/golden/") +
                              name);
}

void traceOn(Game& g) {
    g.h.ctx().state.SetFlagValue(flag::Trace1, 1);
    g.h.ctx().state.SetFlagValue(flag::Trace2, 1);
}

TEST(TurnLoopTrace, NativeLoop) {
    // Two sentences with a move, an answered question, and a question in a
    // table that table 2 called.
    Game g(zunAdventure());
    traceOn(g);
    g.play("get lamp and north");
    g.play("ask");
    g.play("y");
    g.play("ring");
    g.h.Key(Qt::Key_X);
    EXPECT_EQ(traceOf(g.folder), golden("native_turns.trc"));
}

TEST(TurnLoopTrace, OlderLoop) {
    // A question in table 0 after a move of its own, a move before table 0,
    // a sentence without an action, and a question in a called table.
    Game g(tivekAdventure());
    traceOn(g);
    g.play("s");
    g.h.Key(Qt::Key_X);
    g.play("jump");
    g.play("s");
    g.play("call");
    g.h.Key(Qt::Key_X);
    EXPECT_EQ(traceOf(g.folder), golden("older_turns.trc"));
}

// ---- the input rulings ----

TEST(TurnLoopInput, EnterOnAnEmptyLineAddsOnlyItsLineBreak) {
    Game g(zunAdventure());
    EXPECT_EQ(g.play(""), "\r\n");
    EXPECT_EQ(g.flag(flag::TurnsLow), 0);
    EXPECT_EQ(g.flag(5), 9);
    EXPECT_EQ(g.play("jump"), "JUMP\r\n(turn 0 f5 9)[7](turn 1 f5 8)" + kPrompt);
}

TEST(TurnLoopInput, ATimeOutAtThePromptPlaysATurnWithoutACommand) {
    Game g(zunAdventure());
    EXPECT_EQ(g.play("slow"), "SLOW\r\n(turn 0 f5 9)(turn 1 f5 8)" + kPrompt);
    EXPECT_TRUE(g.h.window().TimerTimeOut.isActive());
    // Half a command is typed, then the time runs out: it is dropped.
    QTest::keyClicks(g.h.window().RichTextBox1->view(), "ju");
    g.engine().TimerTimeOut_Timer();
    EXPECT_EQ(g.h.Since(), "JU(turn 1 f5 7)[35]" + kPrompt);
    EXPECT_EQ(g.flag(flag::TurnsLow), 1);
    EXPECT_FALSE(g.h.ctx().state.FlagBitIsSet(flag::TimeoutOptions, 7));
    EXPECT_TRUE(g.h.window().TimerTimeOut.isActive());
    EXPECT_EQ(g.play("jump"), "JUMP\r\n(turn 1 f5 6)[7](turn 2 f5 5)" + kPrompt);
}

TEST(TurnLoopInput, ATimeOutDuringAQuestionIsAnEmptyAnswer) {
    Game g(zunAdventure());
    g.play("slow");
    EXPECT_EQ(g.play("ask"), "ASK\r\n(turn 1 f5 7){10}\r\n{11}>");
    EXPECT_TRUE(g.h.window().TimerTimeOut.isActive());
    g.engine().TimerTimeOut_Timer();
    // As an empty line would: the answer is no, verb 0 finds no exit.
    EXPECT_EQ(g.h.Since(), "[6](turn 2 f5 6)" + kPrompt);
    EXPECT_EQ(g.flag(flag::YesNoAnswer), 1);
    EXPECT_EQ(g.flag(flag::WaitingForInput), 0);
    EXPECT_EQ(g.play("jump"), "JUMP\r\n(turn 2 f5 5)[7](turn 3 f5 4)" + kPrompt);
}

TEST(TurnLoopInput, AQuestionThatTimesOutEndsAsAnEmptyAnswer) {
    // TIME 1 4: questions time out, the command prompt does not.
    const struct {
        const char* how;
        bool timeOut;
    } cases[] = {{"empty answer", false}, {"time-out", true}};
    QString transcripts[2];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Game g(zunAdventure());
        QString& transcript = transcripts[c.timeOut];
        g.h.ctx().output.writeTranscript = [&transcript](const QString& text, bool noNewline) {
            transcript += text + (noNewline ? "" : "\n");
        };
        EXPECT_EQ(g.play("hurry"), "HURRY\r\n(turn 0 f5 9)(turn 1 f5 8)" + kPrompt);
        EXPECT_FALSE(g.h.window().TimerTimeOut.isActive());
        EXPECT_EQ(g.play("ask and jump"), "ASK AND JUMP\r\n(turn 1 f5 7){10}\r\n{11}>");
        EXPECT_TRUE(g.h.window().TimerTimeOut.isActive());
        if (c.timeOut)
            g.engine().TimerTimeOut_Timer();
        else
            g.h.Type("");
        // The answer is no; the queued sentence still plays.
        EXPECT_EQ(g.h.Since(),
                  QString(c.timeOut ? "" : "\r\n") + "[6](turn 2 f5 6)[7](turn 3 f5 5)" + kPrompt);
        EXPECT_FALSE(g.h.window().TimerTimeOut.isActive());
        EXPECT_EQ(g.flag(flag::TurnsLow), 3);
        g.play("ask");
        EXPECT_TRUE(g.h.window().TimerTimeOut.isActive());
    }
    // The transcript too reads as if the answer had been an empty line.
    EXPECT_EQ(transcripts[1], transcripts[0]);
    // The marker ">>" in place of the prompt ">", then the (empty) answer
    // ends its line.
    EXPECT_TRUE(transcripts[0].contains("{11}>>\n[6]")) << transcripts[0].toStdString();
}

// What the keyboard met while a turn was running (PAUSE lets events in).
struct DuringTurn {
    test::WindowHarness* harness = nullptr;
    bool acceptedInput = true;
    bool busy = false;
};
DuringTurn* duringTurn = nullptr;

TEST(TurnLoopInput, KeysWhileATurnRunsStartNoOtherTurn) {
    Game g(zunAdventure());
    DuringTurn seen{&g.h};
    duringTurn = &seen;
    // PAUSE stands for a wait that yields to the window: the player types a
    // line and the time-out fires meanwhile.
    constexpr int kPause = 273;
    g.h.ctx().condActs.Register(kPause, [](CondActs&, CondActArgs&) -> int16_t {
        duringTurn->acceptedInput = duringTurn->harness->window().engine().AcceptsInput();
        duringTurn->busy = duringTurn->harness->window().engine().Busy();
        duringTurn->harness->Type("jump");
        duringTurn->harness->window().engine().TimerTimeOut_Timer();
        return 0;
    });
    EXPECT_EQ(g.play("busy"), "BUSY\r\n(turn 0 f5 9){22}{23}(turn 1 f5 8)" + kPrompt);
    duringTurn = nullptr;
    EXPECT_FALSE(seen.acceptedInput);
    EXPECT_TRUE(seen.busy);
    EXPECT_EQ(g.flag(flag::TurnsLow), 1);
    EXPECT_TRUE(g.engine().AcceptsInput());
}

} // namespace
