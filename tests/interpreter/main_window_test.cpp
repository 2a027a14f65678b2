// SPDX-License-Identifier: MIT
#include "fixtures/adventure_builder.h"
#include "interpreter/window_harness.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

// A small native adventure: a dark cellar, a lamp, a hall to the north.
fixtures::AdventureSpec smallAdventure(const QString& type) {
    fixtures::AdventureSpec story;
    story.type = type;
    story.name = "Cellar";
    story.version = "2.1";
    story.author = "A. Writer";
    story.word("n", 2, fixtures::WordType::Verb);
    story.word("north", 2, fixtures::WordType::Verb);
    story.word("s", 3, fixtures::WordType::Verb);
    story.word("get", 20, fixtures::WordType::Verb);
    story.word("drop", 21, fixtures::WordType::Verb);
    story.word("look", 22, fixtures::WordType::Verb);
    story.word("lamp", 60, fixtures::WordType::Noun);
    story.word("AND", 5,
               fixtures::WordType::Conjunction); // conjunctions match as typed (upper case)
    story.location(0, "A cellar.").exit("north", 1);
    story.location(1, "A hall.").exit("s", 0);
    story.object("A lamp", "lamp", "", 0);
    for (int n = 0; n <= 53; ++n)
        story.sysmess(n, QString("[%1]").arg(n));
    story.sysmess(2, "What now?");
    story.sysmess(33, "&gt;");
    story.sysmess(34, "_");
    story.sysmess(34, "");
    story.entry(0, "get", "lamp", "AUTOG DONE");
    story.entry(0, "drop", "lamp", "AUTOD DONE");
    story.entry(0, "look", "_", "DESC");
    return story;
}

} // namespace

TEST(MainWindowTest, StartsWithoutAnAdventure) {
    test::WindowHarness h;
    frmZunEngMain& w = h.window();
    EXPECT_EQ(w.windowTitle(), "Vostry Engine");
    EXPECT_EQ(h.Text(), "An Adventure needs loaded.");
    EXPECT_EQ(w.Status1->text(), "Script Off");
    EXPECT_FALSE(w.cmdExit->isVisible());
    QStringList menus;
    for (QAction* a : w.menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Tools", "&Help"}));
    EXPECT_EQ(w.mnuFileExit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));
    QStringList buttons;
    for (QAction* a : w.Toolbar1->actions())
        buttons << a->text();
    EXPECT_EQ(buttons, QStringList({"Load && Run Adventure", "Next Script Command", "Sound SetUp",
                                    "Exit Engine"}));
    // Keys before a load do nothing and end nothing.
    h.Type("get lamp");
    EXPECT_EQ(h.Text(), "An Adventure needs loaded.");
    // A wide window does not overflow the layout.
    w.resize(2560, 1400);
    w.Form_Resize();
    EXPECT_GT(w.fraStatus->width(), 0);
}

TEST(MainWindowTest, CancellingTheOpenDialogChangesNothing) {
    test::WindowHarness h;
    h.dialogs().files.push_back(std::nullopt);
    h.window().MnuFileLoad_Click();
    ASSERT_EQ(h.dialogs().fileDialogs.size(), 1u);
    EXPECT_EQ(h.dialogs().fileDialogs[0].title, "Open ZUN Database");
    EXPECT_EQ(h.dialogs().fileDialogs[0].filter, "ZUN Database|*.zvd");
    EXPECT_TRUE(h.ctx().db.strDBPath.isEmpty());
    EXPECT_TRUE(h.window().MnuFileLoad->isEnabled());
}

TEST(MainWindowTest, OpensAndPlaysASmallAdventure) {
    test::TempFolder folder;
    const QString path = folder.file("cellar.zvd");
    fixtures::WriteAdventure(path, smallAdventure("ZUN"),
                             QString()); // an old file without password
    test::WindowHarness h;
    h.ctx().runtime.random().Seed(1);
    h.Open(path);
    frmZunEngMain& w = h.window();
    EXPECT_EQ(w.windowTitle(), "Cellar (Version 2.1) by A. Writer");
    EXPECT_FALSE(w.MnuFileLoad->isEnabled());
    EXPECT_TRUE(h.Since().startsWith("A cellar."));

    h.Type("get lamp");
    const QString turn = h.Since();
    EXPECT_TRUE(turn.contains("GET LAMP\r\n")) << turn.toStdString();
    EXPECT_TRUE(turn.contains("[36]")) << turn.toStdString();
    // Two sentences, two turns; the move describes the hall on a cleared box.
    h.Type("drop lamp and north");
    EXPECT_EQ(h.ctx().state.Flag(flag::Location), 1);
    EXPECT_EQ(h.ctx().state.Flag(flag::TurnsLow), 3);
    EXPECT_EQ(h.ctx().state.ObjectLocation(0), 0);
    EXPECT_TRUE(h.Text().startsWith("A hall.")) << h.Text().toStdString();
    // The database was re-keyed to the password derived from its name.
    db::Connection check;
    h.ctx().db.CloseDatabase();
    check.Open(path, fixtures::DerivedPassword(path));
    EXPECT_EQ(check.State(), 1);
}

// A database without an adventure is refused with a message, and the folder
// is left byte for byte as it was: a Jet 4 file was converted first and
// refused afterwards, leaving a converted file in its place and the
// original renamed.
TEST(MainWindowTest, ADatabaseWithoutAnAdventureIsRefusedAndLeftAsItWas) {
    REQUIRE_SAMPLE_FILES();
    const struct {
        const char* name;
        const char* jetSample; // nullptr: one of our databases with a table of notes
    } cases[] = {
        {"notes.zvd", nullptr},
        {"pw.zvd", "v2000-with-password.mdb"},
        {"scalars.zvd", "all-scalar-types-v2000.mdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const QString path = folder.file(c.name);
        if (c.jetSample) {
            test::WriteAllBytes(path, test::ReadAllBytes(test::JetSample(c.jetSample)));
        } else {
            db::Connection::CreateFile(path, QString());
            db::Connection cn;
            cn.Open(path, QString());
            cn.CreateTable("Notes", {{"text", db::JetType::VarWChar, 50, true}});
        }
        const QByteArray before = test::ReadAllBytes(path);
        test::WindowHarness h;
        h.Open(path);
        ASSERT_EQ(h.dialogs().shown.size(), 1u);
        EXPECT_EQ(h.dialogs().shown[0].prompt,
                  QString("'%1' is a database but holds no adventure (it has no Adventure "
                          "table), so it cannot be opened. Choose an adventure file (*.zvd), or a "
                          "Jet adventure.")
                      .arg(c.name));
        EXPECT_EQ(h.dialogs().shown[0].title, "Error");
        EXPECT_TRUE(h.window().MnuFileLoad->isEnabled());
        EXPECT_EQ(h.Text(), "An Adventure needs loaded.");
        EXPECT_EQ(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{c.name});
        EXPECT_EQ(test::ReadAllBytes(path), before);
    }
}

// On a screen smaller than the window's usual 900 by 700 (the offscreen
// screen is 800 pixels wide), the window opens within the screen's available
// area: the box's bottom and the status row show.
TEST(MainWindowTest, OpensWithinTheScreensAvailableArea) {
    AppContext ctx(std::make_unique<test::ScriptedDialogs>());
    test::ThrowOnEnd(ctx.programEnd);
    frmZunEngMain w(ctx);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect available = w.screen()->availableGeometry();
    ASSERT_FALSE(available.contains(QRect(available.topLeft(), QSize(900, 700))))
        << "a screen smaller than the window's usual size";
    EXPECT_TRUE(available.contains(w.frameGeometry()))
        << w.frameGeometry().width() << "x" << w.frameGeometry().height() << " on "
        << available.width() << "x" << available.height();
    const QLabel* status = w.Status1;
    EXPECT_LE(status->mapTo(&w, QPoint(0, status->height())).y(), w.height());
}

// A title bar shows one line: the line breaks an author put into the
// adventure's name or his own become blanks.
TEST(MainWindowTest, ATitleWithLineBreaksShowsOnOneLine) {
    test::TempFolder folder;
    const QString path = folder.file("cellar.zvd");
    fixtures::AdventureSpec story = smallAdventure("ZUN");
    story.name = "The\r\nCellar";
    story.author = "A. Writer\r\nand B. Reader\n";
    fixtures::WriteAdventure(path, story);
    test::WindowHarness h;
    h.Open(path);
    EXPECT_EQ(h.window().windowTitle(), "The Cellar (Version 2.1) by A. Writer and B. Reader ");
}
