// SPDX-License-Identifier: MIT
// The demo adventure (examples/mill.adv, built into the build's examples
// folder) played through the real main window, as a new player would.

#include "interpreter/window_harness.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

constexpr int16_t kCarried = 254;

// The four prompts, one of them at random after every turn.
const QStringList kPrompts = {"What now?", "What next?", "What will you do now?",
                              "Tell me what to do."};
// What a prompted step ends with once the prompt has been checked.
const QString kPrompt = "\r\n[prompt]";
// The question of END, which waits with the input marker instead of a prompt.
const QString kPlayAgain = "\r\nWould you like to play again?\r\n>>";
const QString kQuitQuestion = "\r\nDo you really want to quit?\r\n>>";

const QString kYard = "You are standing in the weedy yard of the old mill. Its great \r\n"
                      "wheel hangs still above a dry mill race. The mill door stands \r\n"
                      "open to the north, and a path runs east down to the river. A \r\n"
                      "notice is nailed beside the door.\r\n";
const QString kRiverbank = "Reeds whisper along the muddy bank of the river. The path climbs \r\n"
                           "back west to the mill yard.\r\n";
const QString kGrindingRoom =
    "Dust hangs in the still air of the grinding room, where the \r\n"
    "millstones have not turned for years. A ladder climbs to the \r\n"
    "loft, the yard lies to the south, and a heavy trapdoor is set in \r\n";
const QString kShut = kGrindingRoom + "the floor. It is shut.\r\n";
const QString kOpen = kGrindingRoom + "the floor. It stands open.\r\n";
const QString kLoft = "Sunlight falls through gaps in the roof of the grain loft. Mice \r\n"
                      "have long since eaten the last of the grain. A ladder leads \r\n"
                      "down.\r\n";
const QString kOpening = "OPEN TRAPDOOR\r\nYou heave the heavy trapdoor open. Stone steps lead "
                         "down into \r\nthe dark.\r\n";
const QString kCellar = "Water drips from the vaulted roof of the cellar below the \r\n"
                        "millstones. Stone steps lead up to the trapdoor.\r\n";

struct Step {
    const char* line;
    QString expected;
};

class DemoWalkthroughTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A copy, so that the engine never touches the built demo.
        path_ = folder_.file("mill.zvd");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd"), path_))
            << "build the examples first";
        h_.Open(path_);
    }

    // What the output box gained, a trailing prompt replaced by kPrompt
    // after checking that it is one of the adventure's four.
    QString gained() {
        QString t = h_.Since();
        for (const QString& p : kPrompts) {
            const QString prompt = "\r\n" + p + "\r\n>>";
            if (t.endsWith(prompt)) return t.chopped(prompt.size()) + kPrompt;
        }
        return t;
    }

    void play(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.line);
            h_.Type(QString::fromLatin1(s.line));
            EXPECT_EQ(gained(), s.expected);
        }
    }

    int16_t flag(int n) { return h_.ctx().state.Flag(n); }
    int16_t where(int object) { return h_.ctx().state.ObjectLocation(object); }
    // The answer of the next file dialog: a file in the test's folder.
    void choose(const QString& name) { h_.dialogs().files.push_back(folder_.file(name)); }

    test::TempFolder folder_;
    QString path_;
    test::WindowHarness h_;
};

TEST_F(DemoWalkthroughTest, WinsAndPlaysAgain) {
    EXPECT_EQ(h_.window().windowTitle(), "The Old Mill (Version 1.0) by the Vostry Engine project");
    EXPECT_EQ(gained(), kYard + kPrompt);
    play({
        {"read notice",
         "READ NOTICE\r\nThe notice reads: \"Gone to my sister's in the valley. My silver \r\n"
         "is safe beneath the millstones. - Hanna, miller\"\r\n" +
             kPrompt},
        {"e", kRiverbank + "You can see a flour sack.\r\n" + kPrompt},
        {"get sack", "GET SACK\r\nYou take the flour sack.\r\n" + kPrompt},
        {"w", kYard + kPrompt},
        {"n", kShut + kPrompt},
        {"d", "D\r\nThe trapdoor is shut.\r\n" + kPrompt},
        {"open trapdoor", kOpening + kPrompt},
        // Dark without the lamp: no description, and the box is not cleared.
        {"d", "D\r\nIt is pitch dark. You can't see a thing.\r\n" + kPrompt},
        {"u", kOpen + kPrompt},
        {"u", kLoft + "You can see an old oil lamp.\r\n" + kPrompt},
        {"get lamp", "GET LAMP\r\nYou take the old oil lamp.\r\n" + kPrompt},
        {"d", kOpen + kPrompt},
        {"d", kCellar + "You can see some silver coins.\r\nSilver glints in the lamplight!\r\n" +
                  kPrompt},
        // Two objects at most: the sack and the lamp.
        {"get coins", "GET COINS\r\nYou can't carry any more: your hands are full.\r\n" + kPrompt},
        {"put coins in sack",
         "PUT COINS IN SACK\r\nYou aren't holding the silver coins.\r\n" + kPrompt},
        // The lamp lights the cellar from the floor as well.
        {"drop lamp and get coins", "DROP LAMP AND GET COINS\r\nYou put down the old oil lamp.\r\n"
                                    "You take the silver coins.\r\n" +
                                        kPrompt},
        {"put coins in sack",
         "PUT COINS IN SACK\r\nYou put the silver coins into the flour sack.\r\n" + kPrompt},
        {"examine sack",
         "EXAMINE SACK\r\nA patched flour sack. In it you see some silver coins.\r\n" + kPrompt},
        {"get lamp", "GET LAMP\r\nYou take the old oil lamp.\r\n" + kPrompt},
        {"score",
         "SCORE\r\nYou have taken 21 turns.\r\nYour score is 50 out of 100.\r\n" + kPrompt},
        {"u", kOpen + kPrompt},
        {"s", kYard +
                  "You carry the miller's silver out into the daylight. Hanna will \r\n"
                  "be glad to have it back. Well done!\r\n"
                  "You have taken 23 turns.\r\nYour score is 100 out of 100.\r\n" +
                  kPlayAgain},
    });
    EXPECT_EQ(flag(30), 100);

    // Yes: the adventure starts again from the first location, as stored.
    h_.Type("y");
    EXPECT_EQ(gained(), kYard + kPrompt);
    EXPECT_EQ(flag(38), 0);
    EXPECT_EQ(flag(30), 0);
    EXPECT_EQ(h_.ctx().state.ObjectLocation(0), 4);
    EXPECT_EQ(h_.ctx().state.ObjectLocation(1), 2);
    EXPECT_EQ(h_.ctx().state.ObjectLocation(2), 5);
    EXPECT_FALSE(h_.window().cmdExit->isVisible());
    play({{"e", kRiverbank + "You can see a flour sack.\r\n" + kPrompt}});
}

TEST_F(DemoWalkthroughTest, QuitsAndStopsOnNo) {
    EXPECT_EQ(gained(), kYard + kPrompt);
    play({
        {"i", "I\r\nYou are carrying:\r\nNothing at all.\r\n" + kPrompt},
        {"w", "W\r\nYou can't go that way.\r\n" + kPrompt},
        {"xyzzy", "XYZZY\r\nI don't understand that.\r\n" + kPrompt},
        {"open sack", "OPEN SACK\r\nYou can't do that.\r\n" + kPrompt},
        {"e", kRiverbank + "You can see a flour sack.\r\n" + kPrompt},
        {"get sack", "GET SACK\r\nYou take the flour sack.\r\n" + kPrompt},
        {"get coins from sack",
         "GET COINS FROM SACK\r\nThere is no such thing in the flour sack.\r\n" + kPrompt},
        // BAG is SACK again, so there is no second noun.
        {"put sack in bag", "PUT SACK IN BAG\r\nYou can't put things into that.\r\n" + kPrompt},
        {"w", kYard + kPrompt},
        {"n", kShut + kPrompt},
        {"u", kLoft + "You can see an old oil lamp.\r\n" + kPrompt},
        {"get lamp", "GET LAMP\r\nYou take the old oil lamp.\r\n" + kPrompt},
        {"put lamp in sack",
         "PUT LAMP IN SACK\r\nYou put the old oil lamp into the flour sack.\r\n" + kPrompt},
        {"i", "I\r\nYou are carrying:\r\na flour sack\r\n" + kPrompt},
        {"take lamp out of sack",
         "TAKE LAMP OUT OF SACK\r\nYou take the old oil lamp.\r\n" + kPrompt},
        {"quit", "QUIT\r\n" + kQuitQuestion},
        {"n", "N\r\nThen let's carry on.\r\n" + kPrompt},
        {"quit", "QUIT\r\n" + kQuitQuestion},
        {"y", "Y\r\nYou have taken 16 turns.\r\nYour score is 0 out of 100.\r\n" + kPlayAgain},
        {"n", "N\r\n"},
    });
    // No: the game stops; only the Exit button is left.
    EXPECT_TRUE(h_.window().cmdExit->isVisible());
    EXPECT_FALSE(h_.window().MnuFileLoad->isEnabled());
    const QString before = h_.Text();
    h_.Type("look");
    h_.Key(Qt::Key_Return);
    EXPECT_EQ(h_.Text(), before);
    EXPECT_EQ(flag(38), 4);
}

TEST_F(DemoWalkthroughTest, SavesAGameAndLoadsItBack) {
    EXPECT_EQ(gained(), kYard + kPrompt);
    play({
        {"e", kRiverbank + "You can see a flour sack.\r\n" + kPrompt},
        {"get sack", "GET SACK\r\nYou take the flour sack.\r\n" + kPrompt},
        {"w", kYard + kPrompt},
        {"n", kShut + kPrompt},
        {"open trapdoor", kOpening + kPrompt},
    });
    choose("mill.sav");
    play({{"save", kOpen + kPrompt}});
    EXPECT_EQ(h_.dialogs().fileDialogs.back().title, "Save as a Vostry Save File");
    EXPECT_TRUE(h_.dialogs().shown.empty());

    // Further on: the lamp taken and the cellar seen.
    play({
        {"u", kLoft + "You can see an old oil lamp.\r\n" + kPrompt},
        {"get lamp", "GET LAMP\r\nYou take the old oil lamp.\r\n" + kPrompt},
        {"d", kOpen + kPrompt},
        {"d", kCellar + "You can see some silver coins.\r\nSilver glints in the lamplight!\r\n" +
                  kPrompt},
    });
    EXPECT_EQ(flag(30), 50);

    // LOAD brings back the game as it was saved: in the grinding room with
    // the sack, the lamp still in the loft, 20 points after six turns.
    choose("mill.sav");
    play({{"load", kOpen + kPrompt}});
    EXPECT_EQ(h_.dialogs().fileDialogs.back().title, "Open Existing Vostry Save File");
    EXPECT_TRUE(h_.dialogs().shown.empty());
    EXPECT_EQ(flag(38), 3);
    EXPECT_EQ(where(0), 4);
    EXPECT_EQ(where(1), kCarried);
    play({
        {"score", "SCORE\r\nYou have taken 7 turns.\r\nYour score is 20 out of 100.\r\n" + kPrompt},
        {"d", "D\r\nIt is pitch dark. You can't see a thing.\r\n" + kPrompt},
    });
}

TEST_F(DemoWalkthroughTest, KeepsAMomentInMemoryUndoesAndRepeats) {
    EXPECT_EQ(gained(), kYard + kPrompt);
    // Nothing to go back to or repeat at the start of a game.
    play({
        {"undo", "UNDO\r\nThere is nothing to undo yet.\r\n" + kPrompt},
        {"g", "G\r\nThere is nothing to repeat yet.\r\n" + kPrompt},
        {"ramload", "RAMLOAD\r\nNothing is kept in memory yet: type RAMSAVE first.\r\n" + kPrompt},
        {"e", kRiverbank + "You can see a flour sack.\r\n" + kPrompt},
        {"get sack", "GET SACK\r\nYou take the flour sack.\r\n" + kPrompt},
        // AGAIN alone on a line: the noun comes back from the sentence
        // before, and the verb from the adventure's own memory.
        {"examine sack",
         "EXAMINE SACK\r\nA patched flour sack. In it you see nothing.\r\n" + kPrompt},
        {"again", "AGAIN\r\nRe-executing BAG \r\nA patched flour sack. In it you see nothing.\r\n" +
                      kPrompt},
        {"ramsave",
         "RAMSAVE\r\nYou fix this moment in your memory. RAMLOAD brings it back.\r\n" + kPrompt},
        {"w", kYard + kPrompt},
        {"n", kShut + kPrompt},
        {"open trapdoor", kOpening + kPrompt},
        // Back at the riverbank with the sack, the trapdoor shut again.
        {"ramload", kRiverbank + kPrompt},
    });
    EXPECT_EQ(flag(11), 0);
    EXPECT_EQ(flag(30), 0);
    EXPECT_EQ(where(1), kCarried);
    play({
        {"w", kYard + kPrompt},
        {"n", kShut + kPrompt},
        {"open trapdoor", kOpening + kPrompt},
        {"undo", kShut + kPrompt},
    });
    EXPECT_EQ(flag(30), 0);
    // A second UNDO takes back the first; the points come back once.
    play({{"oops", kOpen + kPrompt}});
    EXPECT_EQ(flag(30), 20);
    play({
        {"u", kLoft + "You can see an old oil lamp.\r\n" + kPrompt},
        {"g", "G\r\nRe-executing \r\nYou can't go that way.\r\n" + kPrompt},
        {"get lamp", "GET LAMP\r\nYou take the old oil lamp.\r\n" + kPrompt},
        {"undo", kLoft + "You can see an old oil lamp.\r\n" + kPrompt},
        {"score",
         "SCORE\r\nYou have taken 18 turns.\r\nYour score is 20 out of 100.\r\n" + kPrompt},
    });
    EXPECT_EQ(where(0), 4);
}

TEST_F(DemoWalkthroughTest, RecordsAGameAndReplaysItInANewGame) {
    EXPECT_EQ(gained(), kYard + kPrompt);
    QLabel* status = h_.window().Status1;
    choose("walk.scr");
    play({{"script", "SCRIPT\r\n" + kPrompt}});
    EXPECT_EQ(status->text(), "Script Writing");
    play({
        {"e", kRiverbank + "You can see a flour sack.\r\n" + kPrompt},
        {"get sack", "GET SACK\r\nYou take the flour sack.\r\n" + kPrompt},
        {"w", kYard + kPrompt},
        {"n", kShut + kPrompt},
        {"open trapdoor", kOpening + kPrompt},
        {"script off", "SCRIPT OFF\r\n" + kPrompt},
    });
    EXPECT_EQ(status->text(), "Script Off");
    // Every command stands on a line of its own after the prompt ">>".
    const QByteArray transcript = test::ReadAllBytes(folder_.file("walk.scr"));
    for (const char* line :
         {"\r\n>>E\r\n", "\r\n>>GET SACK\r\n", "\r\n>>OPEN TRAPDOOR\r\n", "\r\n>>SCRIPT OFF\r\n"})
        EXPECT_TRUE(transcript.contains(line)) << line << " in " << transcript.toStdString();

    // A new game, and the recording played back one command at a time.
    play({
        {"quit", "QUIT\r\n" + kQuitQuestion},
        {"y", "Y\r\nYou have taken 8 turns.\r\nYour score is 20 out of 100.\r\n" + kPlayAgain},
        {"y", kYard + kPrompt},
    });
    EXPECT_EQ(flag(30), 0);
    choose("walk.scr");
    play({{"replay", "REPLAY\r\n" + kPrompt}});
    EXPECT_EQ(status->text(), "Script Loaded");
    QAction* next = h_.window().btnNext;
    ASSERT_TRUE(next->isVisible());
    // A played command's reply wraps as a typed one's does.
    const std::vector<Step> replayed = {
        {"E", kRiverbank + "You can see a flour sack.\r\n" + kPrompt},
        {"GET SACK", "\r\n>>Read:>>GET SACK\r\nYou take the flour sack.\r\n" + kPrompt},
        {"W", kYard + kPrompt},
        {"N", kShut + kPrompt},
        {"OPEN TRAPDOOR", "\r\n>>Read:>>" + kOpening + kPrompt},
        // The recorded SCRIPT OFF ends the playback, and says so.
        {"SCRIPT OFF", "\r\n>>Read:>>SCRIPT OFF\r\n" + kPrompt},
    };
    for (const Step& s : replayed) {
        SCOPED_TRACE(s.line);
        ASSERT_TRUE(next->isEnabled());
        next->trigger();
        EXPECT_EQ(gained(), s.expected);
    }
    EXPECT_FALSE(next->isVisible());
    EXPECT_EQ(status->text(), "Script Off");
    EXPECT_EQ(flag(38), 3);
    EXPECT_EQ(flag(11), 255);
    EXPECT_EQ(flag(30), 20);
    EXPECT_EQ(where(1), kCarried);
    ASSERT_EQ(h_.dialogs().shown.size(), 1u);
    EXPECT_EQ(h_.dialogs().shown[0].prompt, "End-of-file reached.");
}

TEST_F(DemoWalkthroughTest, AnswersQuotedSpeech) {
    const QString hello = "\"Hello!\" you call. \"Hello... hello...\" answers the empty mill.\r\n";
    const QString nobody = "Nobody is here to hear you.\r\n";
    EXPECT_EQ(gained(), kYard + kPrompt);
    play({
        {"say \"hello\"", "SAY \"HELLO\"\r\n" + hello + kPrompt},
        {"g", "G\r\nRe-executing \r\n" + hello + kPrompt},
        {"n", kShut + kPrompt},
        {"u", kLoft + "You can see an old oil lamp.\r\n" + kPrompt},
        // Words that are understood but not answered are only spoken: the
        // lamp stays where it is, and AGAIN repeats the speech.
        {"say \"get lamp\"", "SAY \"GET LAMP\"\r\n" + nobody + kPrompt},
        {"g", "G\r\nRe-executing \r\n" + nobody + kPrompt},
        {"say \"xyzzy\"", "SAY \"XYZZY\"\r\n" + nobody + kPrompt},
        {"say hello", "SAY HELLO\r\n" + nobody + kPrompt},
    });
    EXPECT_EQ(where(0), 4);
}

} // namespace
