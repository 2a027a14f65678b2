// SPDX-License-Identifier: MIT
#include "platform/widgets/rich_text_box.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

namespace vostry {
namespace {

// A box on the (offscreen) screen with the focus, so that its caret shows;
// the caret does not blink, so that two pictures of it agree.
class ShownBox : public testing::Test {
  protected:
    void SetUp() override {
        flash_ = QGuiApplication::styleHints()->cursorFlashTime();
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        box.resize(400, 300);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        box.activateWindow();
        box.view()->setFocus();
        (void)QTest::qWaitForWindowActive(&box);
        viewport()->installEventFilter(&painted);
        view()->verticalScrollBar()->installEventFilter(&painted);
        const QFontMetricsF metrics(view()->font(), viewport());
        lineHeight = static_cast<int>(
            std::ceil(metrics.ascent() + metrics.descent() + std::max(metrics.leading(), 0.0)));
    }
    void TearDown() override { QGuiApplication::styleHints()->setCursorFlashTime(flash_); }

    RichTextBox::View* view() { return box.view(); }
    QWidget* viewport() { return view()->viewport(); }

    // Waits until the view has caught up with the text and the window has
    // painted what was invalidated, at its own frames (a frame forced on
    // the window would also repaint what did not change); scroll bars that
    // come or go lay the view out again on the way. It waits on events, not
    // for a time: a marker posted below every other priority comes after
    // every event posted before it (the view's catching up, the layouts,
    // the window's frames, which Qt posts too), and what those post in turn
    // comes before the next marker. The window has settled when a marker
    // comes with no other event before it.
    void Settle() {
        struct Marker : QObject {
            bool delivered = false;
            bool event(QEvent* e) override {
                if (e->type() != kMarker) return QObject::event(e);
                delivered = true;
                return true;
            }
        };
        struct Counter : QObject {
            int events = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() != kMarker) ++events;
                return false;
            }
        } counter;
        qApp->installEventFilter(&counter);
        for (int round = 0; round < 100; ++round) {
            counter.events = 0;
            Marker marker;
            QCoreApplication::postEvent(&marker, new QEvent(kMarker), Qt::LowEventPriority - 1);
            if (!QTest::qWaitFor([&] { return marker.delivered; }, 10000)) break;
            if (counter.events == 0) return qApp->removeEventFilter(&counter);
        }
        qApp->removeEventFilter(&counter);
        ADD_FAILURE() << "the window did not settle";
    }
    static constexpr QEvent::Type kMarker = static_cast<QEvent::Type>(QEvent::User + 1);
    void Write(const QString& text) {
        box.SetSelStart(box.TextLength());
        box.SetSelText(text);
    }
    void WriteLines(int count) {
        for (int i = 0; i < count; ++i)
            Write(QStringLiteral("\r\nline %1 of the text").arg(i));
    }

    // What the view painted since the last call: the region of its paint
    // events, and how often the vertical scroll bar painted itself and where.
    struct Recorder : QObject {
        QRegion region, barRegion;
        int barPaints = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                if (qobject_cast<QScrollBar*>(watched)) {
                    ++barPaints;
                    barRegion += static_cast<QPaintEvent*>(event)->region();
                } else
                    region += static_cast<QPaintEvent*>(event)->region();
            }
            return false;
        }
    } painted;
    void Forget() {
        Settle();
        painted.region = painted.barRegion = QRegion();
        painted.barPaints = 0;
    }
    int PaintedHeight() const { return painted.region.boundingRect().height(); }

    RichTextBox box;
    int lineHeight = 0;
    int flash_ = 0;
};

// The margin above the first line belongs to its strip.
constexpr int kMargin = 4;

TEST_F(ShownBox, OutputPaintsOnlyTheLinesItChanged) {
    Write(QStringLiteral("The first line"));
    WriteLines(4); // the box is far from full
    Forget();

    // A word at the end of the last line, as a typed key or a piece.
    Write(QStringLiteral("x"));
    Settle();
    EXPECT_FALSE(painted.region.isEmpty());
    EXPECT_LE(PaintedHeight(), lineHeight);
    EXPECT_EQ(painted.barPaints, 0) << "neither the range nor the value changed";
    // Only the letter and the caret, not the whole width of its line: each
    // typed key's frame is that small.
    const QFontMetrics metrics(view()->font());
    EXPECT_LE(painted.region.boundingRect().width(), 4 * metrics.maxWidth() + 8);
    // A Backspace: where the letter was.
    Forget();
    box.RubOut();
    Settle();
    EXPECT_FALSE(painted.region.isEmpty());
    EXPECT_LE(painted.region.boundingRect().width(), 4 * metrics.maxWidth() + 8);

    // A new line: the one it ends (the caret left it) and the new one.
    Forget();
    Write(QStringLiteral("\r\nand a new one"));
    Settle();
    EXPECT_LE(PaintedHeight(), 2 * lineHeight);

    // The caret moved without output: its old place and its new line.
    Forget();
    box.SetSelStart(3);
    Settle();
    const int width = viewport()->width();
    const QRegion caretLines = QRegion(0, 0, width, kMargin + lineHeight) +
                               QRegion(0, kMargin + 5 * lineHeight, width, lineHeight);
    EXPECT_FALSE(painted.region.isEmpty());
    EXPECT_TRUE((painted.region - caretLines).isEmpty());
}

TEST_F(ShownBox, ScrollingMovesWhatIsDrawnAndPaintsOnlyTheNewLines) {
    WriteLines(60);
    Settle();
    QScrollBar* bar = view()->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    ASSERT_GT(bar->maximum(), 20);

    // Output that scrolls the full view by one line: the line the caret
    // left and the new one.
    Forget();
    WriteLines(1);
    Settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    // With the strip below the last line that no whole line fills.
    EXPECT_LE(PaintedHeight(), 3 * lineHeight);
    EXPECT_GE(painted.barPaints, 1) << "its range and value changed";

    // The player scrolls back by one line, then by one page and back.
    struct Step {
        QAbstractSlider::SliderAction action;
        int lines; // at most painted
    } steps[] = {
        {QAbstractSlider::SliderSingleStepSub, 1},
        {QAbstractSlider::SliderSingleStepAdd, 1},
        {QAbstractSlider::SliderPageStepSub, bar->pageStep() + 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.action);
        Forget();
        bar->triggerAction(s.action);
        Settle();
        EXPECT_FALSE(painted.region.isEmpty());
        EXPECT_LE(PaintedHeight(), s.lines * lineHeight + 1);
    }
}

// Output at the end of a long text changes the bar's range and value every
// turn but leaves its handle at the bottom, as short as it gets: the bar is
// painted again only when its handle moves, and only where the handle was
// and is when nothing else changed.
TEST_F(ShownBox, TheScrollBarPaintsOnlyWhereItsHandleMoves) {
    QScrollBar* bar = view()->verticalScrollBar();
    QStyleOptionSlider option;
    auto handle = [&] {
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                            QStyle::SC_ScrollBarSlider, bar);
    };
    enum Paint { None, Strip, Whole };
    const struct {
        const char* what;
        std::function<void()> step;
        Paint paint;
    } steps[] = {
        {"enough text to scroll", [&] { WriteLines(30); }, Whole},
        {"a line more", [&] { WriteLines(1); }, Strip},
        {"a long text", [&] { WriteLines(3000); }, Strip},
        {"a line more at its end", [&] { WriteLines(1); }, None},
        {"a few lines more", [&] { WriteLines(3); }, None},
        {"a page up", [&] { QTest::keyClick(view(), Qt::Key_PageUp); }, Whole},
        {"output brings the view back down", [&] { WriteLines(1); }, Whole},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const int range = bar->maximum();
        const QRect before = handle();
        Forget();
        s.step();
        Settle();
        EXPECT_EQ(handle() != before, s.paint != None);
        const QRect painted = this->painted.barRegion.boundingRect();
        switch (s.paint) {
        case None:
            ASSERT_NE(bar->maximum(), range) << "the range changed";
            EXPECT_EQ(this->painted.barPaints, 0);
            break;
        case Strip:
            EXPECT_TRUE(painted.contains(before | handle()));
            EXPECT_LT(painted.height(), bar->height());
            break;
        case Whole:
            EXPECT_EQ(painted, bar->rect());
            break;
        }
    }
}

// A line far wider than the view takes the view across with the caret;
// the next line takes it back to the left edge, or the first letters of
// every later line would stay out of view.
TEST_F(ShownBox, AfterALongLineTheViewReturnsToTheLeftEdge) {
    QScrollBar* across = view()->horizontalScrollBar();
    Write(QStringLiteral(">"));
    for (int i = 0; i < 5000; ++i) {
        Write(QStringLiteral("x"));
        if (i % 1000 == 0) Settle();
    }
    Settle();
    EXPECT_GT(across->value(), 0);
    Write(QStringLiteral("\r\nYou are in the yard.\r\n>"));
    Settle();
    EXPECT_EQ(across->value(), 0);

    // A window made smaller keeps the prompt in view.
    QScrollBar* bar = view()->verticalScrollBar();
    WriteLines(40);
    Settle();
    ASSERT_EQ(bar->value(), bar->maximum());
    box.resize(400, 150);
    Settle();
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Each paint is compared with a picture of the same view painted whole.
TEST_F(ShownBox, WhatIsPaintedPieceByPieceIsWhatAWholePaintShows) {
    auto stepByKey = [&](const QString& keys) {
        return [this, keys] {
            for (QChar c : keys) {
                if (c == u'\b')
                    box.RubOut();
                else
                    Write(QString(c));
                Settle();
            }
        };
    };
    QScrollBar* bar = view()->verticalScrollBar();
    QScrollBar* across = view()->horizontalScrollBar();
    auto drag = [this](QPoint from, QPoint to) {
        QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport(), to);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, to);
    };
    const struct {
        const char* what;
        std::function<void()> step;
    } steps[] = {
        {"a few lines", [&] { WriteLines(3); }},
        {"a word in another colour and size",
         [&] {
             box.SetSelColor(0x0000E6);
             box.SetSelFontSize(14);
             box.SetSelBold(true);
             Write(QStringLiteral(" big"));
             box.SetSelColor(0);
             box.SetSelFontSize(9);
             box.SetSelBold(false);
         }},
        {"a prompt and typed keys", stepByKey(QStringLiteral("\r\n>look arund\b\b\b\bound"))},
        {"lines enough to scroll", [&] { WriteLines(40); }},
        {"one line more", [&] { WriteLines(1); }},
        {"a line up", [&] { bar->triggerAction(QAbstractSlider::SliderSingleStepSub); }},
        {"three lines up",
         [&] {
             for (int i = 0; i < 3; ++i) {
                 bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
                 Settle();
             }
         }},
        {"a page up", [&] { QTest::keyClick(view(), Qt::Key_PageUp); }},
        {"a page down", [&] { QTest::keyClick(view(), Qt::Key_PageDown); }},
        {"output while scrolled back", [&] { WriteLines(2); }},
        {"a selection dragged", [&] { drag(QPoint(30, 20), QPoint(120, 90)); }},
        {"the selection made shorter", [&] { drag(QPoint(30, 20), QPoint(60, 50)); }},
        {"a word double-clicked",
         [&] { QTest::mouseDClick(viewport(), Qt::LeftButton, {}, QPoint(20, 120)); }},
        {"the top", [&] { QTest::keyClick(view(), Qt::Key_Home, Qt::ControlModifier); }},
        {"the end", [&] { QTest::keyClick(view(), Qt::Key_End, Qt::ControlModifier); }},
        {"a line longer than the view", [&] { Write(QStringLiteral(" long").repeated(200)); }},
        {"back to the left edge", [&] { WriteLines(2); }},
        {"scrolled across by hand", [&] { across->setValue(across->maximum() / 2); }},
        {"output again", [&] { WriteLines(1); }},
        {"narrower and lower", [&] { box.resize(300, 200); }},
        {"wider and higher", [&] { box.resize(420, 320); }},
        {"the caret moved back", [&] { box.SetSelStart(box.TextLength() - 5); }},
        {"a word in the middle of the last line", [&] { box.SetSelText(QStringLiteral("ins")); }},
        {"the focus lost", [&] { view()->clearFocus(); }},
        {"the focus back", [&] { view()->setFocus(); }},
        {"a long text", [&] { WriteLines(3000); }},
        {"a line more, the bar's handle in place", [&] { WriteLines(1); }},
        {"cleared and written",
         [&] {
             box.SetText(QString());
             Write(QStringLiteral("A new place.\r\n>"));
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.step();
        Settle();
        // The whole box: its scroll bars too.
        QWidget* port = &box;
        const QPoint at = port->mapTo(port->window(), QPoint(0, 0));
        const QImage shown =
            box.screen()
                ->grabWindow(port->window()->winId(), at.x(), at.y(), port->width(), port->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage whole = port->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), whole.size());
        if (shown != whole) {
            int stale = 0, firstY = -1;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    if (shown.pixel(x, y) != whole.pixel(x, y)) {
                        ++stale;
                        if (firstY < 0) firstY = y;
                    }
            ADD_FAILURE() << stale << " pixels differ, the first in row " << firstY;
        }
    }
}

} // namespace
} // namespace vostry
