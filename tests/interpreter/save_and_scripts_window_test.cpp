// SPDX-License-Identifier: MIT
#include "fixtures/adventure_builder.h"
#include "interpreter/app_context.h"
#include "interpreter/engine.h"
#include "interpreter/frm_zun_eng_main.h"
#include "interpreter/window_harness.h"
#include "platform/widgets/rich_text_box.h"
#include "test_support.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace vostry {
namespace {

// The real main window, offscreen, played as a player would.
class Player : public test::WindowHarness {
  public:
    // The next file dialog's answer (nothing: Cancel).
    void answer(std::optional<QString> file) { dialogs().files.push_back(std::move(file)); }
    void Next() { window().Toolbar1_ButtonClick(QStringLiteral("Next")); }
    int16_t Flag(int f) { return ctx().state.Flag(f); }
    int16_t Where(int obj) { return ctx().state.ObjectLocation(obj); }
    std::vector<test::ScriptedDialogs::Shown>& shown() { return dialogs().shown; }
};

// A cellar with a lamp and a hall to the north, and words for everything
// this file plays. The prompt ends in ">>", so that a recorded transcript
// holds its commands as ">>" lines and can be played back.
fixtures::AdventureSpec cellar() {
    fixtures::AdventureSpec story;
    story.type = QStringLiteral("Vostry");
    story.saveName = QStringLiteral("CELLAR");
    const struct {
        const char* word;
        int number;
    } verbs[] = {{"N", 2},     {"S", 3},        {"AGAIN", 10},  {"GET", 20},  {"DROP", 21},
                 {"SAVE", 30}, {"LOAD", 31},    {"UNDO", 32},   {"BACK", 33}, {"WAVE", 34},
                 {"MARK", 35}, {"RESTORE", 36}, {"RECORD", 37}, {"STOP", 38}, {"PLAY", 39},
                 {"ASK", 40},  {"PRESS", 41},   {"TALK", 42}};
    for (const auto& v : verbs)
        story.word(v.word, v.number, fixtures::WordType::Verb);
    story.word("LAMP", 60, fixtures::WordType::Noun);
    story.location(0, "A cellar.").exit("N", 1);
    story.location(1, "A hall.").exit("S", 0);
    story.object("A lamp", "LAMP", "", 0);
    for (int n = 0; n <= 53; ++n)
        story.sysmess(n, QString("[%1]").arg(n));
    for (int n = 2; n <= 5; ++n)
        story.sysmess(n, "What now?");
    story.sysmess(12, "Are you sure?");
    story.sysmess(30, "Yes");
    story.sysmess(31, "No");
    story.sysmess(33, "&gt;&gt;");
    story.sysmess(34, "");
    // AGAIN comes first: the entries after it see the words it restores.
    story.entry(0, "AGAIN", "_", "AGAIN");
    story.entry(0, "GET", "LAMP", "AUTOG DONE");
    story.entry(0, "DROP", "LAMP", "AUTOD DONE");
    story.entry(0, "SAVE", "_", "SAVE");
    story.entry(0, "LOAD", "_", "LOAD");
    story.entry(0, "UNDO", "_", "OOPS 2 DONE");
    story.entry(0, "BACK", "_", "OOPS 3 DESC");
    story.entry(0, "WAVE", "_", "PLUS 100 1 DONE");
    story.entry(0, "MARK", "_", "RAMSAVE DONE");
    story.entry(0, "RESTORE", "_", "RAMLOAD 255 DESC");
    story.entry(0, "RECORD", "_", "SCRIPT 1");
    story.entry(0, "STOP", "_", "SCRIPT 0");
    story.entry(0, "PLAY", "_", "SCRIPT 2");
    story.entry(0, "ASK", "_", "QUIT PLUS 101 1 DONE");
    story.entry(0, "PRESS", "_", "ANYKEY PLUS 102 1 DONE");
    // 38 characters: one line of the print width of 40.
    story.message(1, "The old miller speaks of silver below.");
    story.entry(0, "TALK", "_", "MES 1 DONE");
    return story;
}

// Where the folder the game is saved into lies.
enum class SaveFolder { Writable, ReadOnly, Gone };

class SaveAndScriptsWindow : public testing::Test {
  protected:
    void SetUp() override {
        adventure_ = folder_.file("cellar.zvd");
        fixtures::WriteAdventure(adventure_, cellar());
    }
    void expectSaveProposal(SaveFolder folder);
    test::TempFolder folder_;
    QString adventure_;
};

TEST_F(SaveAndScriptsWindow, ASavedGameComesBackInANewSessionWithItsHistory) {
    const QString save = folder_.file("game.sav");
    int16_t turns = 0;
    {
        Player p;
        p.Open(adventure_);
        p.Type("get lamp");
        p.Type("n");
        p.answer(save);
        p.Type("save");
        EXPECT_TRUE(p.shown().empty());
        turns = p.Flag(flag::TurnsLow);
        EXPECT_EQ(p.window().CommonDialog1FileName, save);
    }
    Player p;
    p.Open(adventure_);
    p.Since();
    p.answer(save);
    p.Type("load");
    EXPECT_TRUE(p.shown().empty());
    EXPECT_EQ(p.Flag(flag::Location), 1);
    EXPECT_EQ(p.Where(0), CARRIED);
    EXPECT_EQ(p.Flag(flag::TurnsLow), turns);
    EXPECT_TRUE(p.Since().contains("A hall.")); // described again
    // The history came back too: three sentences back is the cellar before
    // the move, with the lamp already taken.
    p.Type("back");
    EXPECT_EQ(p.Flag(flag::Location), 0);
    EXPECT_EQ(p.Where(0), CARRIED);
}

TEST_F(SaveAndScriptsWindow, TheOpenAdventureIsNeverWrittenOver) {
    const QByteArray adventure = test::ReadAllBytes(adventure_);
    Player p;
    p.Open(adventure_);
    // After File > Load the dialogs propose the adventure's save name with
    // their own extension, beside the adventure.
    p.answer(adventure_); // accepted all the same
    p.Type("save");
    EXPECT_EQ(p.dialogs().fileDialogs.back().fileName, folder_.file("CELLAR.sav"));
    p.answer(adventure_);
    p.Type("record");
    EXPECT_EQ(p.dialogs().fileDialogs.back().fileName, folder_.file("CELLAR.scr"));
    ASSERT_EQ(p.shown().size(), 2u);
    for (const auto& box : p.shown()) {
        EXPECT_TRUE(box.prompt.startsWith("\"cellar.zvd\" is the adventure being played"))
            << box.prompt.toStdString();
        EXPECT_EQ(box.title, "Error");
    }
    EXPECT_EQ(test::ReadAllBytes(adventure_), adventure);
    EXPECT_EQ(p.window().Status1->text(), "Script Off");
    // The game goes on; a file of the dialog's kind is proposed again, one
    // of another kind is not.
    p.Type("n");
    EXPECT_EQ(p.Flag(flag::Location), 1);
    const QString save = folder_.file("game.sav");
    p.answer(save);
    p.Type("save");
    p.answer(std::nullopt);
    p.Type("save");
    EXPECT_EQ(p.dialogs().fileDialogs.back().fileName, save);
    p.answer(std::nullopt);
    p.Type("record");
    EXPECT_EQ(p.dialogs().fileDialogs.back().fileName, folder_.file("CELLAR.scr"));
}

// SAVE proposes a folder where the game can be written: the adventure's own
// where it takes new files, else the player's documents folder (an
// installed demo lies in a read-only folder; a folder last saved to may be
// gone). A write that fails brings the dialog back, and the game is saved
// where the player then chooses.
void SaveAndScriptsWindow::expectSaveProposal(SaveFolder folder) {
    test::TempFolder home;
    const QString documents = home.file("Documents");
    ASSERT_TRUE(QDir().mkpath(documents));
    const QByteArray homeBefore = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto putBack = qScopeGuard([&] { qputenv("HOME", homeBefore); });
    const QString inDocuments = QDir(documents).filePath("CELLAR.sav");
    const QString proposed =
        folder == SaveFolder::Writable ? folder_.file("CELLAR.sav") : inDocuments;

    Player p;
    p.Open(adventure_);
    test::TempFolder gone;
    if (folder == SaveFolder::Gone) {
        // The last save went to a folder since removed.
        const QString last = gone.file("old/CELLAR.sav");
        p.window().CommonDialog1FileName = last;
        ASSERT_FALSE(QFileInfo(last).absoluteDir().exists());
    }
    if (folder == SaveFolder::ReadOnly) {
        ASSERT_TRUE(QFile::setPermissions(folder_.path(), QFileDevice::Permissions(0x5555)));
    }
    const auto writable = qScopeGuard(
        [&] { QFile::setPermissions(folder_.path(), QFileDevice::Permissions(0x7777)); });
    // The player keeps the adventure's folder first: where that fails, the
    // dialog comes back and he takes its proposal.
    p.answer(folder_.file("CELLAR.sav"));
    p.answer(proposed);
    const auto& asked = p.dialogs().fileDialogs;
    const size_t before = asked.size();
    p.Type("save");
    ASSERT_GE(asked.size(), before + 1);
    EXPECT_EQ(asked[before].fileName, proposed);
    if (folder == SaveFolder::ReadOnly) {
        ASSERT_EQ(asked.size(), before + 2);
        EXPECT_EQ(asked[before + 1].fileName, proposed);
        ASSERT_EQ(p.shown().size(), 1u);
        EXPECT_TRUE(p.shown()[0].prompt.contains("cannot create"))
            << p.shown()[0].prompt.toStdString();
    } else {
        EXPECT_TRUE(p.shown().empty());
    }
    EXPECT_TRUE(QFileInfo::exists(folder == SaveFolder::ReadOnly ? inDocuments
                                                                 : folder_.file("CELLAR.sav")));
}

TEST_F(SaveAndScriptsWindow, SaveProposesAFolderThatCanBeWrittenAndAsksAgainAfterAFailure) {
    for (const SaveFolder folder : {SaveFolder::Writable, SaveFolder::Gone}) {
        SCOPED_TRACE(static_cast<int>(folder));
        expectSaveProposal(folder);
    }
}

TEST_F(SaveAndScriptsWindow, SaveIntoAReadOnlyFolderAsksAgainAndProposesTheDocumentsFolder) {
    // The superuser writes into read-only folders; a player does not.
    if (!test::AsOrdinaryUser()) return;
    expectSaveProposal(SaveFolder::ReadOnly);
}

TEST_F(SaveAndScriptsWindow, AHandDamagedSaveIsRefusedAndTheGameGoesOn) {
    const QString save = folder_.file("game.sav");
    Player p;
    p.Open(adventure_);
    p.answer(save);
    p.Type("save");
    const QByteArray good = test::ReadAllBytes(save);
    const QByteArray damaged[] = {
        good.left(good.size() / 2),
        QByteArray(good).replace("CELLAR", "OTHER"),
        QByteArray(good).replace("\r\n10\r\n", "\r\n1x\r\n"),
        good + "1,2,3\r\n",
        QByteArray(),
    };
    p.Type("get lamp");
    for (const QByteArray& bytes : damaged) {
        test::WriteAllBytes(save, bytes);
        p.shown().clear();
        p.answer(save);
        p.Type("load");
        ASSERT_EQ(p.shown().size(), 1u);
        EXPECT_EQ(p.shown()[0].prompt,
                  "Invalid Save File for this Adventure: \"" + save +
                      "\" holds no game saved in this adventure. Choose a game saved in this "
                      "adventure (*.sav).");
        EXPECT_EQ(p.shown()[0].title, "Error");
        EXPECT_EQ(p.Where(0), CARRIED);
    }
    p.Type("n");
    EXPECT_EQ(p.Flag(flag::Location), 1);
}

TEST_F(SaveAndScriptsWindow, UndoTwiceAgainAndTheMemorySlot) {
    Player p;
    p.Open(adventure_);
    p.Type("get lamp");
    p.Since();
    // OOPS 2 counts the sentence that runs it: back to before GET LAMP.
    p.Type("undo");
    EXPECT_EQ(p.Where(0), 0);
    EXPECT_TRUE(p.Since().contains("OOPS restored from previous turn 2"));
    // Twice: back to before the first undo, the lamp taken again.
    p.Type("undo");
    EXPECT_EQ(p.Where(0), CARRIED);

    p.Type("wave. again");
    EXPECT_EQ(p.Flag(100), 2);
    EXPECT_TRUE(p.Since().contains("Re-executing WAVE "));

    p.Type("mark");
    p.Type("n");
    p.Type("drop lamp");
    p.Type("restore");
    EXPECT_EQ(p.Flag(flag::Location), 0);
    EXPECT_EQ(p.Where(0), CARRIED);
}

TEST_F(SaveAndScriptsWindow, ARecordedTranscriptPlayedThroughNextReplaysTheGame) {
    const QString transcript = folder_.file("walk.scr");
    const QStringList walk = {"get lamp", "n", "wave", "s", "drop lamp", "n", "stop"};
    std::vector<int16_t> first;
    {
        Player p;
        p.Open(adventure_);
        p.answer(transcript);
        p.Type("record");
        EXPECT_EQ(p.window().Status1->text(), "Script Writing");
        for (const QString& line : walk)
            p.Type(line);
        EXPECT_EQ(p.window().Status1->text(), "Script Off");
        first = {p.Flag(flag::Location), p.Where(0), p.Flag(100), p.Flag(flag::TurnsLow)};
    }
    const QByteArray recorded = test::ReadAllBytes(transcript);
    EXPECT_TRUE(recorded.contains("What now?\r\n>>GET LAMP\r\n")) << recorded.toStdString();

    Player p;
    p.Open(adventure_);
    p.answer(transcript);
    p.Type("play");
    EXPECT_EQ(p.window().Status1->text(), "Script Loaded");
    EXPECT_TRUE(p.window().btnNext->isVisible());
    p.Since();
    p.Next();
    EXPECT_TRUE(p.Since().startsWith("\r\n>>Read:>>GET LAMP\r\n"));
    // The recorded STOP ends the playback too.
    for (int click = 0; click < 20 && p.window().btnNext->isVisible(); ++click)
        p.Next();
    EXPECT_FALSE(p.window().btnNext->isVisible());
    EXPECT_EQ(std::vector<int16_t>(
                  {p.Flag(flag::Location), p.Where(0), p.Flag(100), p.Flag(flag::TurnsLow)}),
              first);
}

TEST_F(SaveAndScriptsWindow, NextPlaysCommandLinesToTheLastAndThenSaysTheEnd) {
    const QString script = folder_.file("hand.scr");
    const QString out = folder_.file("out.scr");
    test::WriteAllBytes(script, "prose\r\n>>GET LAMP\r\nYou take the lamp.\r\n>>\r\n>>n");
    Player p;
    p.Open(adventure_);
    p.answer(out);
    p.Type("record");
    p.answer(script);
    p.Type("play");
    EXPECT_EQ(p.window().Status1->text(), "Script Loaded & Writing");
    p.Since();

    p.Next();
    EXPECT_TRUE(p.Since().startsWith("\r\n>>Read:>>GET LAMP\r\n"));
    EXPECT_EQ(p.Where(0), CARRIED);
    // The empty command is skipped; the last line counts without a line end.
    p.Next();
    EXPECT_EQ(p.Flag(flag::Location), 1);
    EXPECT_TRUE(p.shown().empty());
    p.Next();
    ASSERT_EQ(p.shown().size(), 1u);
    EXPECT_EQ(p.shown()[0].prompt, "End-of-file reached.");
    EXPECT_EQ(p.shown()[0].title, kProgramTitle);
    EXPECT_FALSE(p.window().btnNext->isVisible());
    EXPECT_FALSE(p.window().btnNext->isEnabled());
    // The script stays "loaded" until SCRIPT 0.
    EXPECT_EQ(p.Flag(flag::ScriptState), 3);

    const QByteArray recorded = test::ReadAllBytes(out);
    EXPECT_TRUE(recorded.contains(">>Read:>>GET LAMP\r\nGET LAMP\r\n")) << recorded.toStdString();
    EXPECT_TRUE(recorded.contains(">>Read:>>n\r\nn\r\n"));
}

// A player without a mouse plays the script with the key of "Next": from
// the output box, where the keys go, and only while the button shows.
TEST_F(SaveAndScriptsWindow, TheKeyOfNextPlaysTheScriptOnlyWhileTheButtonShows) {
    const QString script = folder_.file("keys.scr");
    test::WriteAllBytes(script, ">>GET LAMP\r\n>>N\r\n");
    Player p;
    p.Open(adventure_);
    frmZunEngMain& w = p.window();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QWidget* box = w.RichTextBox1->view();
    EXPECT_EQ(w.btnNext->shortcut(), kNextScriptKey);
    const QString key = kNextScriptKey.toString(QKeySequence::NativeText);
    EXPECT_TRUE(w.btnNext->toolTip().contains(key)) << w.btnNext->toolTip().toStdString();
    EXPECT_TRUE(w.Toolbar1->widgetForAction(w.btnNext)->accessibleDescription().contains(key));
    // Every other button has its item in a menu, reached with Alt and its
    // letters.
    for (QAction* item : {w.MnuFileLoad, w.mnuToolsSound, w.mnuFileExit}) {
        const QObjectList in = item->associatedObjects();
        EXPECT_TRUE(std::any_of(in.begin(), in.end(), [](QObject* o) {
            return qobject_cast<QMenu*>(o) != nullptr;
        })) << item->text().toStdString();
    }
    auto pressKey = [&] {
        QTest::keySequence(box, kNextScriptKey);
        QCoreApplication::processEvents();
    };
    p.Since();
    pressKey();
    EXPECT_EQ(p.Since(), "") << "no script, nothing played";
    p.answer(script);
    p.Type("play");
    p.Since();
    pressKey();
    EXPECT_TRUE(p.Since().startsWith("\r\n>>Read:>>GET LAMP\r\n"));
    EXPECT_EQ(p.Where(0), CARRIED);
    pressKey();
    EXPECT_EQ(p.Flag(flag::Location), 1);
    EXPECT_TRUE(p.shown().empty());
    pressKey();
    ASSERT_EQ(p.shown().size(), 1u);
    EXPECT_EQ(p.shown()[0].prompt, "End-of-file reached.");
    EXPECT_FALSE(w.btnNext->isVisible());
    p.Since();
    pressKey();
    EXPECT_EQ(p.Since(), "");
    EXPECT_EQ(p.shown().size(), 1u) << "the ended script is not read again";
}

TEST_F(SaveAndScriptsWindow, APlayedLineAnswersAQuestionThatWaits) {
    const QString script = folder_.file("answer.scr");
    test::WriteAllBytes(script, ">>Yes\r\n");
    Player p;
    p.Open(adventure_);
    p.answer(script);
    p.Type("play");
    p.Type("ask");
    ASSERT_TRUE(p.ctx().state.FlagIsNotZero(flag::WaitingForInput));
    p.Next();
    EXPECT_TRUE(p.ctx().state.FlagIsZero(flag::WaitingForInput));
    EXPECT_EQ(p.Flag(101), 1);
}

TEST_F(SaveAndScriptsWindow, RecordedAnswersArePlayedBackAsAnswers) {
    const QString transcript = folder_.file("answers.scr");
    {
        Player p;
        p.Open(adventure_);
        p.answer(transcript);
        p.Type("record");
        p.Type("ask");
        p.Type("yes");
        p.Type("press");
        p.Key(Qt::Key_Space);
        for (const char* line : {"n", "stop"})
            p.Type(line);
        ASSERT_EQ(p.Flag(flag::Location), 1);
    }
    // The question's text ends its line; the answer stands on a line of its
    // own after the marker, in place of the prompt.
    const QByteArray recorded = test::ReadAllBytes(transcript);
    EXPECT_TRUE(recorded.contains("Are you sure?\r\n>>YES\r\n")) << recorded.toStdString();
    EXPECT_TRUE(recorded.contains("[16]\r\n>>\r\n")) << recorded.toStdString();

    Player p;
    p.Open(adventure_);
    p.answer(transcript);
    p.Type("play");
    for (int click = 0; click < 20 && p.window().btnNext->isVisible(); ++click)
        p.Next();
    EXPECT_EQ(p.Flag(101), 1);
    EXPECT_EQ(p.Flag(102), 1);
    EXPECT_EQ(p.Flag(flag::Location), 1);
}

TEST_F(SaveAndScriptsWindow, TheLineAfterAPlayedCommandWrapsAtTheFullWidth) {
    const QString script = folder_.file("talk.scr");
    test::WriteAllBytes(script, ">>TALK\r\n");
    Player p;
    p.Open(adventure_);
    p.answer(script);
    p.Type("play");
    p.Since();
    p.Next();
    EXPECT_TRUE(
        p.Since().startsWith("\r\n>>Read:>>TALK\r\nThe old miller speaks of silver below."));
}

TEST_F(SaveAndScriptsWindow, NextStartsNothingWhileATurnRuns) {
    const QString script = folder_.file("guard.scr");
    test::WriteAllBytes(script, ">>n\r\n");
    Player p;
    p.Open(adventure_);
    p.answer(folder_.file("out.scr"));
    p.Type("record");
    p.answer(script);
    p.Type("play");
    // A second RECORD shows a message box in the middle of its turn; a click
    // on "Next" meanwhile plays nothing.
    p.dialogs().whileShown = [&] { p.Next(); };
    p.Type("record");
    p.dialogs().whileShown = nullptr;
    ASSERT_EQ(p.shown().size(), 1u);
    EXPECT_EQ(p.shown()[0].prompt, "Script is already on!");
    EXPECT_EQ(p.Flag(flag::Location), 0);
    // The line is still there for the next click.
    p.Next();
    EXPECT_EQ(p.Flag(flag::Location), 1);
}

} // namespace
} // namespace vostry

namespace vostry {
namespace {

// Another program that holds the adventure file past the wait never ends
// the game: a command that meets it (a typed line, SAVE) is not carried out,
// the player is told what to do, and the game is exactly as it was; once the
// file is free, Enter carries the line out, and SAVE saves.
TEST_F(SaveAndScriptsWindow, ACommandThatMeetsAnotherProgramsHoldIsRefusedAndTheGameGoesOn) {
    Player p;
    p.Open(adventure_);
    ASSERT_TRUE(p.window().engine().Loaded());
    const QString save = folder_.file("game.sav");
    const QString refused = Engine::InUseMessage(adventure_, "%1", true);
    for (const char* line : {"get lamp", "save"}) {
        SCOPED_TRACE(line);
        const int16_t turns = p.Flag(flag::TurnsLow);
        const int16_t lamp = p.Where(0);
        const std::size_t fileDialogs = p.dialogs().fileDialogs.size();
        p.Since();
        test::OtherProgram other(adventure_);
        other.Hold("BEGIN EXCLUSIVE", std::chrono::milliseconds(3000));
        p.Type(line);
        ASSERT_EQ(p.shown().size(), 1u);
        EXPECT_EQ(p.shown()[0].prompt,
                  refused.arg(QStringLiteral("\"%1\"").arg(QString::fromLatin1(line).toUpper())));
        p.shown().clear();
        EXPECT_TRUE(p.window().engine().Loaded() && !p.window().engine().GameOver());
        EXPECT_EQ(p.dialogs().fileDialogs.size(), fileDialogs)
            << "no save dialog before the file is free";
        EXPECT_EQ(p.Flag(flag::TurnsLow), turns);
        EXPECT_EQ(p.Where(0), lamp);
        EXPECT_EQ(p.Since(), QString::fromLatin1(line).toUpper()) << "only the typed line shows";
        other.LetGo();
        // The line is still typed: Enter carries it out now.
        if (QString::fromLatin1(line) == "save") p.answer(save);
        p.Key(Qt::Key_Return);
        EXPECT_TRUE(p.shown().empty());
        EXPECT_GT(p.Flag(flag::TurnsLow), turns);
    }
    EXPECT_EQ(p.Where(0), CARRIED);
    EXPECT_TRUE(QFileInfo::exists(save)) << "the game was saved once the file was free";
}

} // namespace
} // namespace vostry
