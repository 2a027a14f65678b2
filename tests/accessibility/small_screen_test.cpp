// SPDX-License-Identifier: MIT
// The windows on the smallest screen a player may have, 640 by 480, under a
// window manager that frames them (run with VOSTRY_TEST_SCREEN=640x480; see
// accessibility_main.cpp and tests/CMakeLists.txt): each window, frame and
// title bar included, lies within the screen's available area.

#include "interpreter/window_harness.h"
#include "upgrade/tools/upgrade_tools.h"
#include "windows/frm_status.h"
#include "windows/frm_zun_adv_settings.h"
#include "windows/help_window.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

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

} // namespace
