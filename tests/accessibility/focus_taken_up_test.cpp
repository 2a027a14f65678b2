// SPDX-License-Identifier: MIT
// The game takes up an activation that the toolkit left alone: the window
// system gives the game's window its focus while a list of the file dialog
// is still open (Enter answers the dialog while its completions are up),
// and the toolkit, which leaves its windows' activation alone while a list
// is open, never takes it up afterwards. After the load dialog the game's
// window is active all the same, with its output focused.

#include "player.h"

#include "interpreter/app_context.h"
#include "interpreter/frm_zun_eng_main.h"
#include "platform/dialogs.h"
#include "platform/widgets/picture_box.h"
#include "platform/widgets/rich_text_box.h"
#include "test_support.h"

#include <QApplication>
#include <QMenu>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

using namespace vostry;

namespace {

class LeavesTheActivationBehind final : public DialogService {
  public:
    int MsgBox(const QString&, int, const QString&) override { return mb::OK; }
    std::optional<QString> ShowFileDialog(const FileDialogRequest&) override {
        QMenu completions(&other);
        completions.addAction(QStringLiteral("mill.zvd"));
        completions.popup(other.mapToGlobal(QPoint(10, 10)));
        listOpen = QTest::qWaitForWindowExposed(&completions, 30000);
        // The window manager activates the game's window meanwhile.
        test::Xdotool({QStringLiteral("windowactivate"), QString::number(game->winId())});
        focusMoved = QTest::qWaitFor(
            [&] { return QGuiApplication::focusWindow() == game->windowHandle(); }, 30000);
        completions.close();
        QTest::qWait(0);
        leftBehind = QApplication::activeWindow() != game;
        return std::nullopt;
    }
    QWidget* game = nullptr;
    QWidget other;
    bool listOpen = false, focusMoved = false, leftBehind = false;
};

TEST(FocusTakenUpTest, AnActivationTheToolkitLeftIsTakenUpAfterTheLoadDialog) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "activating a window as a window manager does needs xdotool (package "
                        "xdotool)";
    auto dialogs = std::make_unique<LeavesTheActivationBehind>();
    LeavesTheActivationBehind& dialog = *dialogs;
    AppContext ctx(std::move(dialogs));
    test::ThrowOnEnd(ctx.programEnd);
    frmZunEngMain w(ctx);
    dialog.game = &w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 30000));
    // Another window of the program is active as the dialog opens.
    dialog.other.setWindowTitle(QStringLiteral("Another window"));
    dialog.other.resize(200, 100);
    dialog.other.show();
    dialog.other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog.other, 30000));

    w.MnuFileLoad_Click();
    ASSERT_TRUE(dialog.listOpen);
    ASSERT_TRUE(dialog.focusMoved) << "the window manager did not activate the game's window";
    ASSERT_TRUE(dialog.leftBehind) << "the toolkit took the activation up itself: nothing is "
                                      "left for the game to take up";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &w; }, 10000));
    QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(focused == w.RichTextBox1->view() || focused == w.txtStatus)
        << (focused ? focused->metaObject()->className() : "nothing");
}

} // namespace
