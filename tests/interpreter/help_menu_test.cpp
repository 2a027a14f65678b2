// SPDX-License-Identifier: MIT
#include "interpreter/window_harness.h"
#include "windows/help_window.h"

#include <QTextBrowser>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

// The test programs' settings store names the built help, so the window
// starts without a search and without a message.
TEST(HelpMenuTest, HelpOnVostryShowsTheContents) {
    test::WindowHarness h;
    frmZunEngMain& w = h.window();
    EXPECT_TRUE(h.dialogs().shown.empty());
    const QString help = h.ctx().startUp.strHelpPath;
    ASSERT_TRUE(help.endsWith("/help/vostry-help.html")) << help.toStdString();

    EXPECT_EQ(w.mnuHelpDoc->text(), "&Help On Vostry");
    ASSERT_TRUE(w.mnuHelpDoc->isEnabled());
    w.mnuHelpDoc->trigger();
    auto* window = w.findChild<HelpWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->browser()->source(), QUrl::fromLocalFile(help));
    EXPECT_EQ(window->windowTitle(), "Vostry Engine Help");

    // Asking again shows the same window at the contents.
    window->browser()->setSource(QUrl(QStringLiteral("scripts.html")));
    window->close();
    w.mnuHelpDoc->trigger();
    EXPECT_EQ(w.findChildren<HelpWindow*>().size(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->browser()->source(), QUrl::fromLocalFile(help));
}

} // namespace
