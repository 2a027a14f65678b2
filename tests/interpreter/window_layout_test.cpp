// SPDX-License-Identifier: MIT
#include "fixtures/adventure_builder.h"
#include "interpreter/window_harness.h"
#include "platform/widgets/picture_box.h"

#include <QFrame>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vostry {
namespace {

fixtures::AdventureSpec story(int16_t printWidth, bool charSets, int16_t fontSize = 0) {
    fixtures::AdventureSpec s;
    s.type = QStringLiteral("ZUN");
    s.printWidth = printWidth;
    s.charSets = charSets;
    if (fontSize > 0) s.fontSize = fontSize;
    s.location(0, "Just hangs in the air.");
    s.word("FEATHER", 60, fixtures::WordType::Noun);
    s.object("A feather", "FEATHER", "", 0);
    for (int n = 0; n <= 53; ++n)
        s.sysmess(n, QString());
    return s;
}

// Lets the window take the size its layout asks for.
void settle(frmZunEngMain& w, int width, int height) {
    QCoreApplication::processEvents();
    w.resize(width, height);
    QCoreApplication::processEvents();
    w.Form_Resize();
}

struct LayoutCase {
    int width, height;
    int16_t printWidth;
    bool charSets;
};

// Opens each case's adventure in a window of its size, with the Exit button
// shown when a game's end would show it, and hands the settled window over.
template <typename Check>
void ForEachSettledWindow(std::initializer_list<LayoutCase> cases, bool exitShown, Check check) {
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " width " << c.printWidth
                                        << (c.charSets ? " glyphs" : " text"));
        test::TempFolder folder;
        const QString path = folder.file(QStringLiteral("air.zvd"));
        fixtures::WriteAdventure(path, story(c.printWidth, c.charSets));
        test::WindowHarness h;
        h.Open(path);
        frmZunEngMain& w = h.window();
        if (exitShown) w.SetExitButtonVisible(true);
        settle(w, c.width, c.height);
        check(c, h, w);
    }
}

TEST(WindowLayout, TheOutputShowsThePrintWidthInWideAndNarrowWindows) {
    const auto cases = {
        LayoutCase{1024, 768, 40, false}, {1024, 768, 80, false}, {1024, 768, 81, false},
        {1024, 768, 120, false},          {640, 480, 40, false},  {640, 480, 80, false},
        {640, 480, 120, false},           {640, 480, 80, true},   {640, 480, 60, false},
    };
    ForEachSettledWindow(
        cases, false, [](const LayoutCase& c, test::WindowHarness& h, frmZunEngMain& w) {
            const Output& out = h.ctx().output;
            const double tx = out.intTwipsX;
            // The frame's width: the print width in twips and its margins.
            const double D = c.charSets ? out.lngPrintWidth + 500
                                        : w.RichTextBox1->SelFontSize() * tx * c.printWidth + 500;
            const QWidget* client = w.centralWidget();
            // As far as the screen has room for it (the offscreen screen is
            // 800 pixels wide; a wider print width is the next test's).
            const int room = w.screen()->availableGeometry().width() -
                             (w.frameGeometry().width() - client->width());
            if (D / tx > room) return;
            EXPECT_GE(client->width(), D / tx) << "the window keeps room for the print width";
            QRect shown = c.charSets
                              ? QRect(w.txtStatus->mapTo(client, QPoint()), w.txtStatus->size())
                              : w.RichTextBox1->geometry();
            EXPECT_GE(shown.left(), 0);
            EXPECT_LE(shown.right(), client->width());
            EXPECT_GE(shown.width(), (D - 500) / tx) << "the text box fits the print width";
            EXPECT_GE(w.fraStatus->x(), 0);
        });
}

TEST(WindowLayout, EveryPartOfTheExitButtonTakesItsClick) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("air.zvd"));
    fixtures::WriteAdventure(path, story(40, false));
    test::WindowHarness h;
    h.Open(path);
    frmZunEngMain& w = h.window();
    w.SetExitButtonVisible(true); // as the end of a game shows it
    w.Form_Resize();
    QCoreApplication::processEvents();
    // Counted, not acted on: a click would end the program.
    QObject::disconnect(w.cmdExit, &QPushButton::clicked, &w, nullptr);
    QSignalSpy clicks(w.cmdExit, &QPushButton::clicked);
    const QRect r(w.cmdExit->mapTo(&w, QPoint()), w.cmdExit->size());
    const QPoint points[] = {r.center(),
                             r.topLeft() + QPoint(3, 3),
                             r.topRight() + QPoint(-3, 3),
                             r.bottomLeft() + QPoint(3, -3),
                             r.bottomRight() + QPoint(-3, -3),
                             QPoint(r.center().x(), r.bottom() - 2)};
    int expected = 0;
    for (const QPoint& p : points) {
        SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, p);
        EXPECT_EQ(clicks.count(), ++expected);
    }
}

// At the end of a game the Exit button shows below the output, clear of the
// box and its border, and the box takes the whole width of its frame: no
// strip of the frame stands beside its scroll bar. In every window size.
TEST(WindowLayout, TheExitButtonLiesBelowTheOutputAndNothingStandsBesideTheBox) {
    const auto cases = {
        LayoutCase{1024, 768, 0, false}, {800, 600, 0, false},  {640, 480, 0, false},
        {1024, 768, 40, false},          {640, 480, 40, false}, {800, 600, 80, true},
    };
    ForEachSettledWindow(
        cases, true, [](const LayoutCase& c, test::WindowHarness&, frmZunEngMain& w) {
            const QRect exit = w.cmdExit->geometry();
            const QRect output = c.charSets ? w.fraStatus->geometry() : w.RichTextBox1->geometry();
            // A gap shows between the box's border and the button's.
            EXPECT_GE(exit.top() - output.bottom(), 3)
                << "the button's top " << exit.top() << ", the output's bottom " << output.bottom();
            EXPECT_TRUE(w.centralWidget()->rect().contains(exit));
            if (!c.charSets) {
                EXPECT_EQ(w.RichTextBox1->geometry(), w.fraStatus->geometry());
            }
        });
}

// A print width wider than the screen keeps the window within the screen
// (the offscreen screen is 800 pixels wide): the box and its scroll bar
// show whole, narrower than the print width asks.
TEST(WindowLayout, APrintWidthWiderThanTheScreenKeepsTheWindowOnIt) {
    test::TempFolder folder;
    const QString path = folder.file(QStringLiteral("air.zvd"));
    fixtures::WriteAdventure(path, story(80, false, 12));
    test::WindowHarness h;
    frmZunEngMain& w = h.window();
    const QRect available = w.screen()->availableGeometry();
    w.resize(available.size() - (w.frameGeometry().size() - w.size()));
    h.Open(path);
    settle(w, w.width(), w.height());
    const double D = w.RichTextBox1->SelFontSize() * h.ctx().output.intTwipsX * 80 + 500;
    ASSERT_GT(D / h.ctx().output.intTwipsX, available.width()) << "a print width wider than it";
    EXPECT_TRUE(available.contains(w.frameGeometry()))
        << w.frameGeometry().width() << " wide on " << available.width();
    const QRect box(w.RichTextBox1->mapTo(&w, QPoint()), w.RichTextBox1->size());
    EXPECT_TRUE(w.rect().contains(box));
}

} // namespace
} // namespace vostry
