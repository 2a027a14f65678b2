// SPDX-License-Identifier: MIT
#include "platform/widgets/rich_text_box.h"
#include "test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace vostry {
namespace {

// Qt's own boundary search over a whole text: what every question of the
// view must answer, only faster.
class WholeText final : public QAccessibleTextInterface {
  public:
    explicit WholeText(QString text) : text_(std::move(text)) {}
    // Qt's default textBeforeOffset, textAtOffset and textAfterOffset work from text() and
    // characterCount(), so these two give real answers. The remaining overrides are stubs that the
    // abstract interface requires. The range is half-open: s is included, e is not.
    QString text(int s, int e) const override { return text_.mid(s, e - s); }
    int characterCount() const override { return static_cast<int>(text_.size()); }
    void selection(int, int* s, int* e) const override { *s = *e = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* s, int* e) const override {
        *s = *e = -1;
        return {};
    }

  private:
    QString text_;
};

// The interface as an assistive technology queries it. (What the box tells
// it as output comes is tested where an accessibility bus is up:
// tests/accessibility.)
class RichTextBoxAccessibleTest : public ::testing::Test {
  protected:
    // Asks for the interface of the inner view, since that is where the text is exposed. Qt's
    // accessibility cache owns the result, so the tests keep the pointer without deleting it and
    // use it while the box is alive.
    QAccessibleInterface* Interface(RichTextBox& box) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box.view());
        EXPECT_NE(iface, nullptr);
        EXPECT_NE(iface->textInterface(), nullptr);
        return iface;
    }
    QAccessibleTextInterface* Text(RichTextBox& box) { return Interface(box)->textInterface(); }
};

TEST_F(RichTextBoxAccessibleTest, TheViewIsAReadOnlyMultiLineTextInTheTree) {
    QWidget window;
    // Allocated with a parent, so the window deletes it. The parent also gives the box a place in
    // a widget tree.
    auto* box = new RichTextBox(&window);
    QAccessibleInterface* iface = Interface(*box);
    EXPECT_EQ(iface->role(), QAccessible::Terminal);
    const QAccessible::State state = iface->state();
    EXPECT_TRUE(state.readOnly);
    EXPECT_TRUE(state.multiLine);
    EXPECT_TRUE(state.focusable);
    EXPECT_TRUE(state.selectableText);
    EXPECT_FALSE(state.editable);

    // A screen reader walks down from the window: it must meet the same
    // interface there.
    QAccessibleInterface* outer = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->childCount(), 1);
    // The link is checked in both directions by pointer: going down from the box and querying the
    // view directly must yield one and the same object.
    EXPECT_EQ(outer->child(0), iface);
    EXPECT_EQ(iface->parent(), outer);
}

TEST_F(RichTextBoxAccessibleTest, TextCaretAndSelectionCountEachLineBreakOnce) {
    RichTextBox box;
    // The engine counts 12 characters here, two for each of the three breaks. The interface counts
    // 9: a=0, b=1, breaks at 2 and 3, c=4, d=5, break at 6, e=7, f=8.
    box.SetText("ab\r\n\r\ncd\r\nef");
    QAccessibleTextInterface* text = Text(box);
    // An end of -1 means the end of the text. An end past it, such as 99 below, is cut to the
    // length.
    EXPECT_EQ(text->text(0, -1), "ab\n\ncd\nef");
    EXPECT_EQ(text->characterCount(), 9);
    EXPECT_EQ(text->text(1, 5), "b\n\nc");
    EXPECT_EQ(text->text(3, 99), "\ncd\nef");

    // The engine's caret, at engine positions (each break counts two).
    const struct {
        // Position 3 lies between the \r and \n of the first break and maps to that break's own
        // offset, 2. Position 4 is past both characters and maps to 3. From there each further
        // break widens the gap by one, up to 12 against 9.
        int position;
        int offset;
    } carets[] = {{0, 0}, {2, 2}, {3, 2}, {4, 3}, {6, 4}, {8, 6}, {10, 7}, {12, 9}};
    for (const auto& c : carets) {
        SCOPED_TRACE(c.position);
        box.SetSelStart(c.position);
        EXPECT_EQ(text->cursorPosition(), c.offset);
    }
    box.SetSelStart(6);
    // The engine's selection covers positions 6 to 8, the letters "cd"; position 8 is offset 6.
    box.SetSelLength(2); // the caret is where the engine's selection ends
    EXPECT_EQ(text->cursorPosition(), 6);
    // ... and a screen reader cannot move it.
    text->setCursorPosition(0);
    EXPECT_EQ(box.SelStart(), 6);

    // The selection is the player's.
    EXPECT_EQ(text->selectionCount(), 0);
    // Offsets here are the interface's, with an exclusive end: 1 to 5 takes b, both breaks and c.
    // The result is read from the view, not from the engine's SelStart and SelLength.
    text->setSelection(0, 1, 5);
    EXPECT_EQ(box.view()->SelectedText(), "b\n\nc");
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(1, 5));
    EXPECT_EQ(text->selectionCount(), 1);
    text->removeSelection(0);
    EXPECT_EQ(text->selectionCount(), 0);
    EXPECT_EQ(box.view()->SelectedText(), "");
    // The end is cut from 99 to 9, which leaves offsets 7 and 8.
    text->addSelection(7, 99);
    EXPECT_EQ(box.view()->SelectedText(), "ef");
}

TEST_F(RichTextBoxAccessibleTest, BoundariesAgreeWithQtsOwnSearchAtEveryOffset) {
    // Empty lines, lines of spaces, punctuation and a run of breaks longer
    // than the stretch the search starts with.
    const QStringList texts = {
        "You are standing in the yard. A door! It is open.\r\n\r\n   \r\n"
        "What now?\r\n>>LOOK\r\n",
        "  one\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n   two,three.  \r\n\r\n\r\n\r\n   ",
        "word",
        "\r\n\r\n",
        "",
    };
    const QAccessible::TextBoundaryType types[] = {
        QAccessible::CharBoundary, QAccessible::WordBoundary,      QAccessible::SentenceBoundary,
        QAccessible::LineBoundary, QAccessible::ParagraphBoundary, QAccessible::NoBoundary};
    for (const QString& t : texts) {
        RichTextBox box;
        box.SetText(t);
        QAccessibleTextInterface* text = Text(box);
        // Breaks are reduced to one character as the interface presents them, so that an offset
        // means the same place on both sides. The assertion below stops the test if the texts
        // differ, as no later comparison would mean anything.
        const WholeText whole(QString(t).replace("\r\n", "\n"));
        ASSERT_EQ(text->text(0, -1), whole.text(0, whole.characterCount()));
        for (const auto type : types) {
            // -2 and count + 1 lie outside the text, and -1 stands for its end, so the answers to
            // bad offsets are compared too.
            for (int offset = -2; offset <= whole.characterCount() + 1; ++offset) {
                SCOPED_TRACE(::testing::Message() << "text \"" << t.toStdString() << "\" type "
                                                  << type << " offset " << offset);
                int s = 0, e = 0, ws = 0, we = 0;
                EXPECT_EQ(text->textBeforeOffset(offset, type, &s, &e),
                          whole.textBeforeOffset(offset, type, &ws, &we));
                // The ranges are compared besides the strings, because equal strings such as "\n"
                // occur at several places in these texts.
                EXPECT_EQ(std::make_pair(s, e), std::make_pair(ws, we)) << "before";
                // At the end, where Qt's own search never returns, the word
                // or sentence is the one that ends there.
                const int count = whole.characterCount();
                // For "word", offsets 4 and -1 are both compared with Qt's answer at 3, which is
                // the whole word. The count > 0 test keeps the empty text from being asked at
                // offset -1 through count - 1.
                const bool end =
                    (offset == count || offset == -1) && count > 0 &&
                    (type == QAccessible::WordBoundary || type == QAccessible::SentenceBoundary);
                // Nor does it at a start where no word or sentence starts.
                if (offset == 0 && !t.isEmpty() && !t[0].isLetterOrNumber() &&
                    type != QAccessible::CharBoundary && type != QAccessible::NoBoundary)
                    continue;
                // The skip above leaves out this comparison and the one after it, but the "before"
                // one has already run. A word at a start made of spaces is covered by fixed
                // expectations in the next test.
                EXPECT_EQ(text->textAtOffset(offset, type, &s, &e),
                          whole.textAtOffset(end ? count - 1 : offset, type, &ws, &we));
                EXPECT_EQ(std::make_pair(s, e), std::make_pair(ws, we)) << "at";
                EXPECT_EQ(text->textAfterOffset(offset, type, &s, &e),
                          whole.textAfterOffset(offset, type, &ws, &we));
                EXPECT_EQ(std::make_pair(s, e), std::make_pair(ws, we)) << "after";
            }
        }
    }
}

TEST_F(RichTextBoxAccessibleTest, LinesAreReadWithTheBreakThatEndsThem) {
    RichTextBox box;
    box.SetText("Yard.\r\n\r\nWhat now?\r\n>>LOOK");
    QAccessibleTextInterface* text = Text(box);
    int s = 0, e = 0;
    // Offsets: "Yard." is 0 to 4, its break 5, the empty line's break 6, "What now?" 7 to 15 with
    // its break at 16, and ">>LOOK" 17 to 22. The end of the range is thus 17, just past the
    // break. The last line has no break to include.
    EXPECT_EQ(text->textAtOffset(7, QAccessible::LineBoundary, &s, &e), "What now?\n");
    EXPECT_EQ(std::make_pair(s, e), std::make_pair(7, 17));
    EXPECT_EQ(text->textBeforeOffset(7, QAccessible::LineBoundary, &s, &e), "\n");
    EXPECT_EQ(text->textAfterOffset(7, QAccessible::LineBoundary, &s, &e), ">>LOOK");
    EXPECT_EQ(text->textAtOffset(-1, QAccessible::LineBoundary, &s, &e), ">>LOOK");
    EXPECT_EQ(text->textAtOffset(9, QAccessible::WordBoundary, &s, &e), "What");
    // The gap between two words counts as a piece of its own, so what follows "What" is the space
    // and not "now".
    EXPECT_EQ(text->textAfterOffset(9, QAccessible::WordBoundary, &s, &e), " ");
    EXPECT_EQ(text->textAtOffset(5, QAccessible::CharBoundary, &s, &e), "\n");
    // The word ending at the end of the text leaves out the ">>" before it, as punctuation
    // separates words.
    EXPECT_EQ(text->textAtOffset(-1, QAccessible::WordBoundary, &s, &e), "LOOK");

    // The same interface pointer is used after the text is replaced, so it must answer from the
    // current text.
    box.SetText("  one two\r\n");
    EXPECT_EQ(text->textAtOffset(0, QAccessible::WordBoundary, &s, &e), "  ");
    EXPECT_EQ(std::make_pair(s, e), std::make_pair(0, 2));
    EXPECT_EQ(text->textAtOffset(-1, QAccessible::WordBoundary, &s, &e), "\n");
}

TEST_F(RichTextBoxAccessibleTest, CharacterExtentsAreWhereTheCharactersArePainted) {
    RichTextBox box;
    box.resize(400, 200);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.SetText("Mill yard\r\nA door\r\n");
    // Lets posted events run before any position is read.
    QCoreApplication::processEvents();
    QAccessibleTextInterface* text = Text(box);
    // Offsets 0 to 8 are "Mill yard", 9 is its break, and 10 is the A that starts the second line.
    const QRect m = text->characterRect(0), i = text->characterRect(1);
    const QRect a = text->characterRect(10), end = text->characterRect(9);
    // Character rectangles are in screen coordinates, so the viewport is mapped to them before
    // comparing.
    const QRect viewport(box.view()->viewport()->mapToGlobal(QPoint(0, 0)),
                         box.view()->viewport()->size());
    EXPECT_TRUE(viewport.contains(m)) << "a painted character is inside the view";
    EXPECT_GT(m.width(), 0);
    EXPECT_GT(i.left(), m.left());
    EXPECT_EQ(i.top(), m.top());
    // QRect::bottom() is the last row inside the rectangle, so a line directly below would already
    // pass a strict comparison; the equal case allows rows that share an edge.
    EXPECT_GE(a.top(), m.bottom());
    EXPECT_GE(end.left(), text->characterRect(8).right()) << "the line break follows its line";
    // Here -1 is not short for the end, as it is in textAtOffset: it gives an empty rectangle,
    // like the offset just past the last character.
    EXPECT_EQ(text->characterRect(-1), QRect());
    EXPECT_EQ(text->characterRect(text->characterCount()), QRect());
    // A point in either half of a character is that character.
    for (int offset : {0, 1, 4, 10, 12}) {
        const QRect r = text->characterRect(offset);
        // One pixel inside each edge: rounding to the nearest caret position would give offset + 1
        // for the right-hand point. The offsets include a narrow letter, a space and the second
        // line.
        EXPECT_EQ(text->offsetAtPoint(QPoint(r.left() + 1, r.center().y())), offset);
        EXPECT_EQ(text->offsetAtPoint(QPoint(r.right() - 1, r.center().y())), offset);
    }
    EXPECT_EQ(text->offsetAtPoint(viewport.bottomRight() + QPoint(5, 5)), -1);
}

TEST_F(RichTextBoxAccessibleTest, ScrollingToTextBringsItsLineIntoView) {
    RichTextBox box;
    box.resize(300, 120);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QString lines;
    // Two-digit numbers make each line seven characters, eight with its break, so line n starts at
    // offset 8 * n.
    for (int i = 0; i < 50; ++i)
        lines += QStringLiteral("line %1\r\n").arg(i, 2, 10, QChar('0'));
    box.SetText(lines);
    box.SetSelStart(box.TextLength());
    QCoreApplication::processEvents();
    QScrollBar* bar = box.view()->verticalScrollBar();
    ASSERT_GT(bar->value(), 0);
    QAccessibleTextInterface* text = Text(box);
    text->scrollToSubstring(8 * 3, 8 * 3 + 2); // line 3
    EXPECT_EQ(bar->value(), 3);
    text->scrollToSubstring(8 * 49, 8 * 49 + 2);
    EXPECT_LE(bar->value(), 49);
    EXPECT_GT(bar->value() + bar->pageStep(), 49);
}

} // namespace
} // namespace vostry
