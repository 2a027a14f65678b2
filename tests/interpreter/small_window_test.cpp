// SPDX-License-Identifier: MIT
#include "interpreter/window_harness.h"
#include "platform/widgets/rich_text_box.h"

#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace vostry {
namespace {

// The demo played in windows from large to very small: the output box, its
// scroll bar and the prompt always show, and no unused band stays under
// the status row.
TEST(SmallWindows, TheBoxItsScrollBarAndThePromptAlwaysShow) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("mill.zvd"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd"), path));
    test::WindowHarness h;
    h.Open(path);
    frmZunEngMain& w = h.window();
    RichTextBox* box = w.RichTextBox1;
    ASSERT_TRUE(box->Text().endsWith(QStringLiteral(">")));
    for (const QSize size : {QSize(1024, 768), QSize(640, 480), QSize(320, 240), QSize(800, 600)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        w.resize(size);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const QWidget* client = w.centralWidget();
        // The window keeps a size at which everything shows, or the box
        // shrinks with it: either way, all of the box lies in the window.
        const QRect inClient(box->mapTo(client, QPoint()), box->size());
        EXPECT_TRUE(client->rect().contains(inClient))
            << inClient.x() << "," << inClient.y() << " " << inClient.width() << "x"
            << inClient.height() << " in " << client->width() << "x" << client->height();
        auto* view = static_cast<QAbstractScrollArea*>(box->view());
        QScrollBar* bar = view->verticalScrollBar();
        EXPECT_TRUE(bar->isVisible());
        EXPECT_TRUE(client->rect().contains(QRect(bar->mapTo(client, QPoint()), bar->size())));
        // The prompt, on the last line, is in view.
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_GT(view->viewport()->height(), 0);
        // The status row lies at the bottom, with no band under it.
        const QLabel* status = w.Status1;
        const int under = client->height() - (status->y() + status->height());
        EXPECT_GE(under, 0);
        EXPECT_LE(under, 15);
    }
    // Typing still plays in the smallest window.
    w.resize(320, 240);
    h.Type(QStringLiteral("look"));
    EXPECT_TRUE(box->Text().endsWith(QStringLiteral(">")));
}

} // namespace
} // namespace vostry
