// SPDX-License-Identifier: MIT
// The windows on the smallest screen a player may have, 640 by 480, under a
// window manager that frames them (run with VOSTRY_TEST_SCREEN=640x480; see
// accessibility_main.cpp and tests/CMakeLists.txt): each window, frame and
// title bar included, lies within the screen's available area; where the
// window manager's own frames are read, the engine runs as a program of its
// own, each time a fresh one, as a player starts it.

#include "bus_reader.h"
#include "player.h"

#include "interpreter/window_harness.h"
#include "upgrade/tools/upgrade_tools.h"
#include "windows/frm_status.h"
#include "windows/frm_zun_adv_settings.h"
#include "windows/help_window.h"
#include "windows/screen_fit.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

using namespace vostry;

namespace {

QRect Room(const QWidget* w) {
    return w->screen()->availableGeometry();
}

// Framed by the window manager (its frame is known) and within the room,
// or what it is instead.
::testing::AssertionResult OnScreen(const QWidget* w) {
    const QRect room = Room(w), frame = w->frameGeometry();
    if (!w->isVisible()) return ::testing::AssertionFailure() << "not shown";
    if (frame == w->geometry()) return ::testing::AssertionFailure() << "not framed";
    if (!room.contains(frame))
        return ::testing::AssertionFailure()
               << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
               << frame.height() << " on " << room.width() << "x" << room.height();
    return ::testing::AssertionSuccess();
}

bool SettlesOnScreen(const QWidget* w) {
    return QTest::qWaitFor([w] { return OnScreen(w); }, 5000);
}

TEST(SmallScreen, TheScreenIsSmall) {
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(room.width(), 640);
    EXPECT_LE(room.height(), 480);
}

// The main window as it opens, and once an adventure has opened.
TEST(SmallScreen, TheMainWindowFitsBeforeAndAfterALoad) {
    auto dialogs = std::make_unique<test::ScriptedDialogs>();
    test::ScriptedDialogs& scripted = *dialogs;
    AppContext ctx(std::move(dialogs));
    test::ThrowOnEnd(ctx.programEnd);
    frmZunEngMain w(ctx);
    w.show();
    EXPECT_TRUE(SettlesOnScreen(&w)) << OnScreen(&w).message();
    test::TempFolder folder;
    const QString path = folder.file("mill.zvd");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd"), path));
    scripted.files.push_back(path);
    w.MnuFileLoad_Click();
    ASSERT_TRUE(w.windowTitle().startsWith("The Old Mill"));
    EXPECT_TRUE(SettlesOnScreen(&w)) << OnScreen(&w).message();
}

// Sound SetUp, then its help: both lie on the screen, the dialog's title
// bar too.
TEST(SmallScreen, TheSettingsDialogWithItsHelpOverItFits) {
    test::TempFolder folder;
    const QString path = folder.file("mill.zvd");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd"), path));
    test::WindowHarness h;
    h.Open(path);
    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* d = h.window().findChild<frmZunAdvSettings*>();
        ASSERT_NE(d, nullptr);
        ran = true;
        EXPECT_TRUE(SettlesOnScreen(d)) << OnScreen(d).message();
        d->cmdHelp[5]->click();
        HelpWindow* help = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (HelpWindow* candidate : h.window().findChildren<HelpWindow*>())
                    if (candidate->isVisible()) help = candidate;
                return help != nullptr;
            },
            5000));
        if (help) {
            EXPECT_TRUE(SettlesOnScreen(help)) << OnScreen(help).message();
            // The dialog, moved aside for it, is still whole on the screen.
            EXPECT_TRUE(SettlesOnScreen(d)) << OnScreen(d).message();
            help->close();
        }
        d->cmdExit_Click();
    });
    h.window().mnuToolsSound->trigger();
    EXPECT_TRUE(ran);
}

// A long report of the upgrade.
TEST(SmallScreen, TheReportWindowFits) {
    test::TempFolder folder;
    const QString path = folder.file("mill.zvd");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd"), path));
    test::WindowHarness h;
    h.Open(path);
    QString text;
    for (int n = 1; n <= 200; ++n)
        text += QStringLiteral("Message %1 field msgmsg\r\n").arg(n);
    QPrinter printer;
    frmStatus report(h.ctx().db, h.dialogs(), printer, upgrade::WrapText, "Description Errors",
                     text, &h.window());
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        EXPECT_TRUE(SettlesOnScreen(&report)) << OnScreen(&report).message();
        // Its buttons show.
        const QRect ok(report.cmdOK->mapToGlobal(QPoint()), report.cmdOK->size());
        EXPECT_TRUE(Room(&report).contains(ok));
        report.accept();
    });
    report.exec();
    EXPECT_TRUE(ran);
}

// ---- as the window manager frames them, in a fresh engine ----

// A window's inside on the screen, read from the X server (xwininfo).
std::optional<QRect> InsideOf(const QString& id) {
    const QString info = test::XProgramSays(QStringLiteral("xwininfo"), {"-id", id});
    const auto number = [&](const QString& label) {
        const QRegularExpressionMatch m =
            QRegularExpression(label + QStringLiteral(":\\s+(-?\\d+)")).match(info);
        return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::nullopt;
    };
    const auto x = number("Absolute upper-left X"), y = number("Absolute upper-left Y"),
               w = number("Width"), h = number("Height");
    if (!x || !y || !w || !h) return std::nullopt;
    return QRect(*x, *y, *w, *h);
}

// A window's frame as the window manager put it: its inside and the extents
// of the frame around it (_NET_FRAME_EXTENTS); nothing while not framed.
std::optional<QRect> FrameOf(const QString& id) {
    const std::optional<QRect> inside = InsideOf(id);
    const QString extents =
        test::XProgramSays(QStringLiteral("xprop"), {"-id", id, "-notype", "_NET_FRAME_EXTENTS"});
    const QStringList e = extents.section(u'=', 1).split(u',', Qt::SkipEmptyParts);
    if (!inside || e.size() != 4) return std::nullopt;
    // left, right, top, bottom
    const QMargins frame(e[0].trimmed().toInt(), e[2].trimmed().toInt(), e[1].trimmed().toInt(),
                         e[3].trimmed().toInt());
    if (frame.isNull()) return std::nullopt;
    return inside->marginsAdded(frame);
}

QString Describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Waits until the window with the keyboard's focus has this title (or, with
// `other`, any other title), and gives its X id.
QString WaitForActive(const QString& title, bool other = false) {
    QString id;
    (void)QTest::qWaitFor(
        [&] {
            const QString now = test::ActiveWindowTitle();
            if (now.isEmpty() || (now == title) == other) return false;
            id = test::XdotoolSays({QStringLiteral("getactivewindow")});
            return !id.isEmpty();
        },
        30000);
    return id;
}

// A fresh engine with the demo adventure opened through its file dialog by
// the keys, as a player opens it.
class FreshGame {
  public:
    FreshGame() : game_(home_.path()) {
        const QString path = home_.file(QStringLiteral("mill.zvd"));
        QFile::copy(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd"), path);
        if (!game_.Started() || WaitForActive(QStringLiteral("Vostry Engine")).isEmpty()) return;
        test::Xdotool({"key", "alt+f", "l"});
        if (WaitForActive(QStringLiteral("Open ZUN Database")).isEmpty()) return;
        test::Xdotool({"type", "--delay", "0", path});
        test::Xdotool({"key", "Return"});
        opened_ = QTest::qWaitFor(
            [] { return test::ActiveWindowTitle().startsWith(QStringLiteral("The Old Mill")); },
            30000);
    }
    bool opened() const { return opened_; }
    uint pid() const { return game_.Pid(); }

    // Tools > Sound SetUp by its keys; where the machine has no MIDI output
    // the player is told so first, and answers. The dialog's X id, or "".
    QString OpenSoundSetUp() {
        const QString settings = QStringLiteral("Adventure Settings Editor");
        if (!test::Xdotool({"key", "alt+t", "s"})) return QString();
        QString id;
        (void)QTest::qWaitFor(
            [&] {
                const QString now = test::ActiveWindowTitle();
                if (now == QStringLiteral("Error")) test::Xdotool({"key", "Return"});
                if (now != settings) return false;
                id = test::XdotoolSays({QStringLiteral("getactivewindow")});
                return !id.isEmpty();
            },
            30000);
        return id;
    }

  private:
    test::TempFolder home_;
    test::GameProcess game_;
    bool opened_ = false;
};

bool NeedsXTools() {
    for (const char* tool : {"xdotool", "xwininfo", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return true;
    return false;
}
#define REQUIRE_X_TOOLS()                                                                          \
    if (NeedsXTools())                                                                             \
    GTEST_SKIP() << "reading the window manager's frames needs xdotool (package xdotool), "        \
                    "xwininfo and xprop (package x11-utils)"

// Sound SetUp, then its help by F1, in a fresh engine each time (a session's
// first windows are the ones that went wrong): the dialog's frame, title bar
// included, and the help's lie within the screen, and the help leaves the
// dialog's buttons uncovered.
TEST(SmallScreen, TheSettingsDialogAndItsHelpAsTheWindowManagerFramesThem) {
    REQUIRE_X_TOOLS();
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    for (int session = 1; session <= 4; ++session) {
        SCOPED_TRACE(testing::Message() << "session " << session);
        FreshGame game;
        ASSERT_TRUE(game.opened()) << "the demo did not open";
        const QString dialog = game.OpenSoundSetUp();
        ASSERT_FALSE(dialog.isEmpty()) << "Sound SetUp did not open";
        ASSERT_TRUE(test::Xdotool({"key", "F1"}));
        const QString help = WaitForActive(QStringLiteral("Adventure Settings Editor"), true);
        ASSERT_FALSE(help.isEmpty()) << "the help did not open";
        // Longer than any placement of the windows takes.
        QTest::qWait(3000);
        const std::optional<QRect> dialogFrame = FrameOf(dialog), helpFrame = FrameOf(help);
        ASSERT_TRUE(dialogFrame && helpFrame) << "a window is not framed";
        EXPECT_TRUE(room.contains(*dialogFrame))
            << "the dialog's frame " << Describe(*dialogFrame).toStdString() << " on "
            << Describe(room).toStdString();
        EXPECT_TRUE(room.contains(*helpFrame))
            << "the help's frame " << Describe(*helpFrame).toStdString() << " on "
            << Describe(room).toStdString();
        // The dialog's buttons, where a reader finds them.
        QString error;
        std::optional<test::Reader> bus = test::ConnectReader(QStringLiteral("buttons"), &error);
        ASSERT_TRUE(bus) << error.toStdString();
        std::vector<test::Object> buttons;
        for (const test::Object& app : bus->Children(test::Reader::Root()))
            if (bus->ProcessOf(app) == game.pid())
                for (const test::Object& window : bus->Children(app))
                    if (bus->Name(window) == QStringLiteral("Adventure Settings Editor"))
                        bus->FindAll(
                            window,
                            [&](const test::Object& o) {
                                return bus->Role(o) == test::kRolePushButton &&
                                       bus->HasState(o, test::kStateShowing);
                            },
                            buttons);
        ASSERT_FALSE(buttons.empty()) << "the dialog shows no buttons";
        for (const test::Object& button : buttons) {
            const QRect at = bus->Extents(button);
            EXPECT_TRUE(room.contains(at) && !at.intersects(*helpFrame))
                << "\"" << bus->Name(button).toStdString() << "\" at " << Describe(at).toStdString()
                << ", the help's frame " << Describe(*helpFrame).toStdString();
        }
    }
}

// The player moves Sound SetUp as soon as it shows, half off the screen's
// right edge: it stays where he put it.
TEST(SmallScreen, AWindowThePlayerMovesStaysWhereHePutsIt) {
    REQUIRE_X_TOOLS();
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    for (int session = 1; session <= 3; ++session) {
        SCOPED_TRACE(testing::Message() << "session " << session);
        FreshGame game;
        ASSERT_TRUE(game.opened()) << "the demo did not open";
        const QString dialog = game.OpenSoundSetUp();
        ASSERT_FALSE(dialog.isEmpty()) << "Sound SetUp did not open";
        const QPoint put(room.right() - 200, room.top() + 60);
        ASSERT_TRUE(test::Xdotool(
            {"windowmove", dialog, QString::number(put.x()), QString::number(put.y())}));
        std::optional<QRect> frame;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (frame = FrameOf(dialog)) && frame->left() < put.x(); }, 10000))
            << "the move did not happen";
        const QPoint moved = frame->topLeft();
        QTest::qWait(3000);
        frame = FrameOf(dialog);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->topLeft(), moved) << "moved from " << moved.x() << "," << moved.y()
                                           << " to " << frame->x() << "," << frame->y();
    }
}

// The same where the window manager gives the window no frame (some frame
// none): it is the player's once it shows all the same.
TEST(SmallScreen, AWindowWithoutAFrameThePlayerMovesStaysWhereHePutsIt) {
    REQUIRE_X_TOOLS();
    KeepWindowsOnScreen();
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QDialog window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString id = QString::number(window.winId());
    const QPoint put(room.right() - 100, room.top() + 60);
    ASSERT_TRUE(
        test::Xdotool({"windowmove", id, QString::number(put.x()), QString::number(put.y())}));
    std::optional<QRect> inside;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (inside = InsideOf(id)) && inside->topLeft() == put; }, 10000))
        << "the move did not happen";
    QTest::qWait(3000);
    inside = InsideOf(id);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->topLeft(), put) << "moved from " << put.x() << "," << put.y() << " to "
                                      << inside->x() << "," << inside->y();
}

} // namespace
