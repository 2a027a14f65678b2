// SPDX-License-Identifier: MIT
// Opening an adventure as a screen reader's user does, under a window
// manager (see accessibility_main.cpp), with the program's own file dialog
// answered through the X server at full speed: the reader is told the
// adventure's opening text once the game's window is active, its output has
// the focus (a reader speaks new text only there) and the reader has come
// to it (asked what it says: a reader flooded by the dialog's news drops
// text told before), from the menu, from the toolbar and after the
// upgrade's report; and the focus stays in the game, so that the next
// command is played.

#include "bus_events.h"
#include "bus_reader.h"
#include "data/engine_state.h"
#include "fixtures/adventure_builder.h"
#include "interpreter/app_context.h"
#include "interpreter/frm_zun_eng_main.h"
#include "platform/dialogs.h"
#include "platform/widgets/qt_dialogs.h"
#include "platform/widgets/rich_text_box.h"
#include "player.h"
#include "test_support.h"
#include "windows/frm_status.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace vostry;
using test::BusEvent;
using test::CopyOfTheDemo;
using test::Game;
using test::kYard;
using test::Player;
using test::Xdotool;

namespace {

// An adventure whose descriptions hold a mark-up error: it opens with the
// upgrade's report of them, then in its crypt.
const QString kCrypt = QStringLiteral("A cold crypt.");
QString WriteCryptWithReport(const test::TempFolder& folder) {
    fixtures::AdventureSpec s;
    s.type = QStringLiteral("ZUN");
    s.location(0, kCrypt);
    s.location(1, "A passage.", "also<bad");
    s.word("FEATHER", 60, fixtures::WordType::Noun);
    s.object("A feather", "FEATHER", "", 0);
    for (int n = 0; n <= 53; ++n)
        s.sysmess(n, n >= 2 && n <= 5 ? QStringLiteral("Now?") : QString());
    const QString path = folder.file("crypt.zvd");
    fixtures::WriteAdventure(path, s);
    return path;
}

// What a reader was told, one event a line, for a failure's message.
std::string Listed(const std::vector<BusEvent>& told) {
    std::string out;
    for (const BusEvent& e : told)
        out += QStringLiteral("%1 %2 %3 \"%4\"\n")
                   .arg(e.kind, e.path.section(u'/', -1))
                   .arg(e.detail1)
                   .arg(e.data.left(60))
                   .toStdString();
    return out;
}

bool NeedsXdotool() {
    return QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

TEST(OpeningOverTheBusTest, TheOpeningTextIsToldOnceAReaderHasComeToTheFocusedGame) {
    if (NeedsXdotool()) GTEST_SKIP() << "typing as a player does needs xdotool (package xdotool)";
    struct Case {
        const char* name;
        bool toolbar;
        bool report;
    };
    for (const Case& c :
         {Case{"File > Load Adventure", false, false}, Case{"the toolbar's Load", true, false},
          Case{"after the upgrade's report", false, true}}) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const QString path =
            c.report ? WriteCryptWithReport(folder) : CopyOfTheDemo(folder, "mill.zvd");
        const QString kOpening = c.report ? kCrypt : kYard;
        Game game;
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &game.w; }));
        test::BusEvents events(c.name, {"object:state-changed:focused",
                                        "object:text-changed:insert", "window:activate"});
        ASSERT_EQ(events.error(), "");
        Player player(path);
        (c.toolbar ? game.w.btnLoadAdv : game.w.MnuFileLoad)->trigger();
        ASSERT_TRUE(player.typedPath);
        EXPECT_EQ(player.answeredReport, c.report);
        const auto opening = [&](const BusEvent& e) {
            return e.kind == "object:text-changed:insert" && e.data.contains(kOpening);
        };
        // Held while no reader has come to the game's output.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::focusWidget() == game.w.RichTextBox1->view(); }));
        EXPECT_FALSE(events.waitFor(opening, 1000))
            << "told before a reader came to the output; told:\n"
            << Listed(events.events());
        // The reader comes to the output that has the focus: it reads its
        // line, as a reader does when it speaks a newly focused text.
        QString error;
        test::AskWhileAnswering([&] {
            std::optional<test::Reader> r = test::ConnectReader(c.name, &error);
            if (!r) return;
            for (const test::Object& window : r->ProgramWindows()) {
                const std::optional<test::Object> output =
                    r->Find(window, [&](const test::Object& o) {
                        return r->Role(o) == test::kRoleTerminal &&
                               r->HasState(o, test::kStateFocused);
                    });
                if (output) r->Text(*output);
            }
        });
        ASSERT_EQ(error, "");
        ASSERT_TRUE(events.waitFor(opening)) << "the opening text was never told; told:\n"
                                             << Listed(events.events());
        // Anything told late is in.
        events.waitFor([](const BusEvent&) { return false; }, 500);
        const std::vector<BusEvent>& told = events.events();
        int insert = -1, count = 0;
        for (size_t i = 0; i < told.size(); ++i)
            if (opening(told[i])) {
                insert = insert < 0 ? static_cast<int>(i) : insert;
                ++count;
            }
        EXPECT_EQ(count, 1) << "told once";
        // Before it, the reader was told that the window is active and that
        // the output has the focus, in that order, and nothing took either
        // away in between.
        int focus = -1, activate = -1;
        for (int i = insert - 1; i >= 0 && (focus < 0 || activate < 0); --i) {
            const BusEvent& e = told[static_cast<size_t>(i)];
            if (focus < 0 && e.kind == "object:state-changed:focused" && e.detail1 == 1) focus = i;
            if (focus >= 0 && activate < 0 && e.kind == "window:activate") activate = i;
        }
        ASSERT_GE(focus, 0) << "no focus was told before the opening text";
        EXPECT_EQ(told[static_cast<size_t>(focus)].path, told[static_cast<size_t>(insert)].path)
            << "the last focus told before the opening text is elsewhere";
        ASSERT_GE(activate, 0) << "no window was told active before the focus";
        // (Named as it was then: before or after the adventure named it.)
        const QString activated = told[static_cast<size_t>(activate)].data;
        EXPECT_TRUE(activated == game.w.windowTitle() || activated == "Vostry Engine")
            << "the last window told active before the focus is another: "
            << activated.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), game.w.RichTextBox1->view());
    }
}

// The path typed into the file dialog at full speed, and Enter: the game's
// window is active with its output focused, and the next command is played.
// Four loads, each in a window of its own (one adventure is played per run).
TEST(OpeningOverTheBusTest, TheLoadDialogAnsweredAtFullSpeedLeavesTheFocusInTheBox) {
    if (NeedsXdotool()) GTEST_SKIP() << "typing as a player does needs xdotool (package xdotool)";
    test::TempFolder folder;
    // A screen reader listens: the platform hands it each key first.
    test::BusEvents reader("full-speed", {"object:state-changed:focused"});
    ASSERT_EQ(reader.error(), "");
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(testing::Message() << "load " << round + 1);
        const QString copy = CopyOfTheDemo(folder, QStringLiteral("mill%1.zvd").arg(round));
        Game game;
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &game.w; }));
        Player player(copy);
        // The menu by its keys, as the player opens it.
        ASSERT_TRUE(Xdotool({"key", "alt+f"}));
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        QTimer::singleShot(0, [] { Xdotool({"key", "l"}); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.typedPath; }, 10000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return game.w.RichTextBox1->Text().contains(kYard); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return QApplication::activeWindow() == &game.w &&
                       QApplication::focusWidget() == game.w.RichTextBox1->view();
            },
            5000))
            << "the focus is not in the game";
        // The next command, typed as the player types it, is played: the
        // turn counter moves on.
        const int16_t turns = game.ctx.state.Flag(flag::TurnsLow);
        ASSERT_TRUE(Xdotool({"type", "--delay", "0", "look"}) && Xdotool({"key", "Return"}));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return game.ctx.state.Flag(flag::TurnsLow) != turns; }, 5000))
            << "LOOK was not played";
        QString error;
        bool active = false;
        uint focusedRole = 0;
        const QString title = game.w.windowTitle();
        test::AskWhileAnswering([&] {
            std::optional<test::Reader> r = test::ConnectReader("full-speed", &error);
            if (!r) return;
            for (const test::Object& window : r->ProgramWindows()) {
                if (r->Name(window) != title) continue;
                active = r->HasState(window, test::kStateActive);
                // What can take the focus and says it has it (a scroll
                // area's viewport says so with its area).
                std::vector<test::Object> focused;
                r->FindAll(
                    window,
                    [&](const test::Object& o) {
                        return r->HasState(o, test::kStateFocused) &&
                               r->HasState(o, test::kStateFocusable);
                    },
                    focused);
                if (focused.size() == 1) focusedRole = r->Role(focused.front());
            }
        });
        EXPECT_EQ(error, "");
        EXPECT_TRUE(active);
        EXPECT_EQ(focusedRole, test::kRoleTerminal);
    }
}

} // namespace
