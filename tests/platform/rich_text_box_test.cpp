// SPDX-License-Identifier: MIT
#include "platform/widgets/rich_text_box.h"
#include "test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace vostry {
namespace {

// What the player sees, in the engine's form: the view's lines, joined by
// line breaks. It must always be the text that Text() reports.
QString Shown(const RichTextBox& box) {
    QCoreApplication::processEvents();
    const RichTextBox::View* view = box.view();
    QStringList lines;
    for (int line = 0; line < view->LineCount(); ++line)
        lines << view->LineText(line);
    return lines.join("\r\n");
}

// The format the view paints a character with; the position counts each
// line break once.
QTextCharFormat FormatAt(const RichTextBox& box, int documentPosition) {
    const QString& text = box.Text();
    int position = 0;
    for (int i = 0; i < documentPosition; ++i)
        position += text[position] == u'\r' ? 2 : 1;
    return box.view()->FormatAt(position);
}

TEST(RichTextBoxTest, LineBreaksCountTwoPositions) {
    RichTextBox box;
    box.SetText("ab\r\ncd");
    EXPECT_EQ(box.Text(), "ab\r\ncd");
    EXPECT_EQ(box.TextLength(), 6);
    EXPECT_EQ(box.view()->LineCount(), 2);

    box.SetSelStart(99);
    EXPECT_EQ(box.SelStart(), 6);
    EXPECT_EQ(box.SelLength(), 0);

    // Between CR and LF: the caret stays at the end of the line...
    box.SetSelStart(3);
    EXPECT_EQ(box.SelStart(), 2);
    // ... and a selection ending there takes the whole break.
    box.SetSelLength(1);
    EXPECT_EQ(box.SelLength(), 2);
    EXPECT_EQ(box.SelText(), "\r\n");

    box.SetSelStart(1);
    box.SetSelLength(99);
    EXPECT_EQ(box.SelLength(), 5);
    EXPECT_EQ(box.SelText(), "b\r\ncd");
    box.SetSelStart(1); // moving the caret drops the selection
    EXPECT_EQ(box.SelLength(), 0);
    EXPECT_EQ(box.SelText(), "");
}

TEST(RichTextBoxTest, InsertingAtTheCaretReplacesTheSelection) {
    struct Case {
        const char* before;
        int start;
        int length;
        const char* insert;
        const char* after;
        int caret;
    };
    const Case cases[] = {
        {"ab\r\ncd", 4, 0, "x", "ab\r\nxcd", 5},
        {"ab\r\ncd", 6, 0, "\r\n", "ab\r\ncd\r\n", 8},
        {"ab\r\ncd", 1, 4, "Z", "aZd", 2},
        {"ab\r\ncd", 2, 2, "", "abcd", 2},
        {"ab\r\ncd", 3, 0, "x", "abx\r\ncd", 3},
        {"ab\r\n\r\ncd", 4, 0, "x", "ab\r\nx\r\ncd", 5},
        {"ab", 99, 0, "c", "abc", 3},
        {"", 0, 0, "one\ntwo\rthree\r\n", "one\r\ntwo\r\nthree\r\n", 17},
        {"ab", 1, 0, "x\r\n\r\ny", "ax\r\n\r\nyb", 7},
        {"ab\r\ncd\r\nef", 5, 4, "-", "ab\r\nc-f", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " @" << c.start << "+" << c.length);
        RichTextBox box;
        box.SetText(c.before);
        box.SetSelStart(c.start);
        box.SetSelLength(c.length);
        box.SetSelText(c.insert);
        EXPECT_EQ(box.Text(), c.after);
        EXPECT_EQ(Shown(box), c.after);
        EXPECT_EQ(box.SelStart(), c.caret);
        EXPECT_EQ(box.SelLength(), 0);
    }
}

// The printer's pattern: a line that a lone space opened gets its next word
// in front of that space, then output goes on at the end.
TEST(RichTextBoxTest, CaretMovedBackInsertsBeforeTheLeadingSpace) {
    RichTextBox box;
    box.SetText("Hall\r\n");
    box.SetSelStart(box.TextLength());
    box.SetSelText(" ");
    box.SetSelStart(box.SelStart() - 1);
    box.SetSelText("Dark");
    EXPECT_EQ(box.SelStart(), 10);
    box.SetSelStart(box.TextLength());
    box.SetSelText(" ");
    box.SetSelText("room");
    EXPECT_EQ(box.Text(), "Hall\r\nDark  room");
    EXPECT_EQ(Shown(box), box.Text());
    // The caret goes back to the end, where output goes on.
    box.SetSelStart(2);
    box.SetSelStart(99);
    EXPECT_EQ(box.SelStart(), 16);
}

TEST(RichTextBoxTest, EachPieceKeepsTheAttributesItWasInsertedWith) {
    RichTextBox box;
    box.SetSelColor(0x0000E6); // red, in the low byte
    box.SetSelBold(true);
    box.SetSelFontName("Courier New");
    box.SetSelFontSize(12);
    box.SetSelText("red");
    box.SetSelText("\r\n");
    box.SetSelColor(0xE60000); // blue
    box.SetSelBold(false);
    box.SetSelFontName("Times New Roman");
    box.SetSelFontSize(9.5);
    box.SetSelText("blue");

    // Read at the caret: what the next piece will get.
    EXPECT_EQ(box.SelColor(), 0xE60000);
    EXPECT_FALSE(box.SelBold());
    EXPECT_EQ(box.SelFontName(), "Times New Roman");
    EXPECT_DOUBLE_EQ(box.SelFontSize(), 9.5);

    const QTextCharFormat red = FormatAt(box, 0);
    EXPECT_EQ(red.foreground().color(), QColor(230, 0, 0));
    EXPECT_EQ(red.fontWeight(), QFont::Bold);
    EXPECT_EQ(red.fontFamilies().toStringList(), QStringList{"Courier New"});
    EXPECT_DOUBLE_EQ(red.fontPointSize(), 12);
    const QTextCharFormat blue = FormatAt(box, 4);
    EXPECT_EQ(blue.foreground().color(), QColor(0, 0, 230));
    EXPECT_EQ(blue.fontWeight(), QFont::Normal);
    EXPECT_EQ(blue.fontFamilies().toStringList(), QStringList{"Times New Roman"});
    EXPECT_DOUBLE_EQ(blue.fontPointSize(), 9.5);

    // Attributes chosen before the caret moves are the ones the insert gets.
    box.SetSelColor(0x00E600);
    box.SetSelStart(0);
    EXPECT_EQ(box.SelColor(), 0x00E600);
    box.SetSelText("g");
    EXPECT_EQ(FormatAt(box, 0).foreground().color(), QColor(0, 230, 0));
    EXPECT_EQ(FormatAt(box, 1).foreground().color(), QColor(230, 0, 0));

    // With a selection, an attribute also goes to the selected text.
    box.SetSelStart(1);
    box.SetSelLength(3);
    box.SetSelColor(0x808080);
    EXPECT_EQ(FormatAt(box, 2).foreground().color(), QColor(128, 128, 128));
    EXPECT_EQ(FormatAt(box, 5).foreground().color(), QColor(0, 0, 230));
    EXPECT_EQ(box.Text(), "gred\r\nblue");
}

TEST(RichTextBoxTest, EmptyingTheTextKeepsTheAttributesForTheNextPiece) {
    RichTextBox box;
    box.SetText("old");
    box.SetSelColor(0x0000E6);
    box.SetSelFontSize(14);
    box.SetText("");
    EXPECT_EQ(box.SelStart(), 0);
    EXPECT_EQ(box.SelColor(), 0x0000E6);
    box.SetSelText("new");
    EXPECT_EQ(box.Text(), "new");
    EXPECT_EQ(FormatAt(box, 0).foreground().color(), QColor(230, 0, 0));
    EXPECT_DOUBLE_EQ(FormatAt(box, 0).fontPointSize(), 14);
}

TEST(RichTextBoxTest, BackColorIsAWindowsRgbValue) {
    RichTextBox box;
    box.SetBackColor(0x0000FF);
    EXPECT_EQ(box.BackColor(), 0x0000FF);
    EXPECT_EQ(box.view()->palette().color(QPalette::Base), QColor(255, 0, 0));
    box.SetBackColor(0x804020);
    EXPECT_EQ(box.view()->palette().color(QPalette::Base), QColor(0x20, 0x40, 0x80));
}

TEST(RichTextBoxTest, LongLinesAreNeverWrapped) {
    RichTextBox box;
    box.resize(200, 100);
    box.show();
    const QString line = QString("word ").repeated(100);
    box.SetSelText(line);
    QCoreApplication::processEvents();
    EXPECT_EQ(box.Text(), line);
    EXPECT_FALSE(box.Text().contains('\r'));
    ASSERT_EQ(box.view()->LineCount(), 1);
    // The view follows the caret to the far right of the line.
    EXPECT_GT(box.view()->horizontalScrollBar()->value(), 0);
}

// A turn's cost must not grow with the text the box already holds: lines
// are laid out when they are painted, not when they are written, and only
// the lines in view keep their layouts.
TEST(RichTextBoxTest, OnlyLinesThatComeIntoViewAreLaidOut) {
    RichTextBox box;
    box.resize(400, 300);
    box.show();
    RichTextBox::View* view = box.view();
    auto paint = [&] {
        QCoreApplication::processEvents();
        view->viewport()->repaint();
    };
    for (int i = 0; i < 500; ++i)
        box.SetSelText(QStringLiteral("line %1\r\n").arg(i));
    paint();
    EXPECT_FALSE(view->IsLaidOut(250));
    EXPECT_FALSE(view->IsLaidOut(400));
    EXPECT_TRUE(view->IsLaidOut(499)); // in view with the caret's line below it
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    box.SetSelText(QStringLiteral("one more\r\n"));
    paint();
    EXPECT_FALSE(view->IsLaidOut(250));
    EXPECT_TRUE(view->IsLaidOut(500));
    // Scrolling back brings those lines into view, and the others go.
    view->verticalScrollBar()->setValue(250);
    view->viewport()->repaint();
    EXPECT_TRUE(view->IsLaidOut(250));
    EXPECT_FALSE(view->IsLaidOut(500));

    // A box that is not on the screen lays nothing out.
    RichTextBox hidden;
    for (int i = 0; i < 50; ++i)
        hidden.SetSelText(QStringLiteral("line %1\r\n").arg(i));
    QCoreApplication::processEvents();
    for (int line = 0; line <= 50; ++line)
        EXPECT_FALSE(hidden.view()->IsLaidOut(line)) << line;
}

// The player selects with the mouse and copies; neither the text nor the
// engine's caret moves.
TEST(RichTextBoxTest, ThePlayerSelectsAndCopiesWithoutMovingTheCaret) {
    RichTextBox box;
    box.resize(400, 300);
    box.show();
    box.SetText("first line\r\nsecond line");
    box.SetSelStart(box.TextLength());
    QCoreApplication::processEvents();
    RichTextBox::View* view = box.view();
    QWidget* viewport = view->viewport();
    const QFontMetricsF metrics(view->FormatAt(0).font().resolve(view->font()));
    const int secondLine = static_cast<int>(4 + metrics.height() * 1.5);
    const int afterSec = static_cast<int>(4 + metrics.horizontalAdvance("sec") + 0.5);

    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(0, 6));
    QTest::mouseMove(viewport, QPoint(afterSec, secondLine));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(afterSec, secondLine));
    EXPECT_EQ(view->SelectedText(), "first line\nsec");
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "first line\nsec");

    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(afterSec, secondLine));
    EXPECT_EQ(view->SelectedText(), "second");

    EXPECT_EQ(box.Text(), "first line\r\nsecond line");
    EXPECT_EQ(box.SelStart(), box.TextLength());
    EXPECT_EQ(box.SelLength(), 0);
}

TEST(RichTextBoxTest, KeysAreReportedAndChangeNothing) {
    RichTextBox box;
    box.SetText("ab");
    box.SetSelStart(1);
    QList<int> keys;
    QObject::connect(&box, &RichTextBox::keyPressed,
                     [&](QKeyEvent* e) { keys.push_back(e->key()); });
    for (int key : {int(Qt::Key_A), int(Qt::Key_Backspace), int(Qt::Key_Return)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier,
                        key == Qt::Key_A ? QStringLiteral("a") : QString());
        QApplication::sendEvent(box.view(), &press);
    }
    EXPECT_EQ(keys, (QList<int>{Qt::Key_A, Qt::Key_Backspace, Qt::Key_Return}));
    EXPECT_EQ(box.Text(), "ab");
    EXPECT_EQ(Shown(box), "ab");
    EXPECT_EQ(box.SelStart(), 1);
}

TEST(RichTextBoxTest, RubOutTakesBackOneCharacterButNeverALineBreak) {
    const struct {
        QString text, expected;
    } cases[] = {
        {"> GET", "> GE"},
        {"> \r\n", "> \r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        RichTextBox box;
        box.SetText(c.text);
        box.SetSelStart(box.TextLength());
        box.RubOut();
        EXPECT_EQ(box.Text(), c.expected);
        EXPECT_EQ(Shown(box), c.expected);
        EXPECT_EQ(box.SelStart(), c.expected.size());
        box.SetSelText("X");
        EXPECT_EQ(box.Text(), c.expected + "X");
    }
}

// A box with a limit drops its oldest whole lines once output at the end
// takes it beyond the limit, as few as leave half of it; all that
// stays keeps its text and attributes, and output goes on where it was.
TEST(RichTextBoxTest, BeyondItsLimitTheBoxDropsOnlyTheOldestLines) {
    struct Case {
        int limit;
        std::vector<const char*> pieces; // one colour each, in turn
        const char* kept;
    };
    const Case cases[] = {
        // 23 characters against 20: down to 10 at most, three lines go.
        {20, {"one\r\n", "two\r\n", "three\r\n", "four\r\n"}, "four\r\n"},
        // 32 against 30: exactly 15 stay, and no more lines go than that needs.
        {30,
         {"one\r\n", "two\r\n", "three\r\n", "four\r\n", "five\r\n", "six"},
         "four\r\nfive\r\nsix"},
        // Within the limit nothing goes, however close.
        {20, {"one\r\n", "two\r\n", "three\r\n", "fou"}, "one\r\ntwo\r\nthree\r\nfou"},
        // The line being written stays whole, even alone beyond the limit.
        {10, {"ab\r\n", "cd\r\n", "0123456789", "ABCDEF"}, "0123456789ABCDEF"},
        // A line break just written leaves an empty line being written.
        {8, {"abcdef", "ghij\r\n"}, ""},
        // No limit: everything stays.
        {0, {"one\r\n", "two\r\n", "three\r\n", "four\r\n"}, "one\r\ntwo\r\nthree\r\nfour\r\n"},
    };
    const int32_t colours[] = {0x0000E6, 0x00E600, 0xE60000, 0x808080};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << " -> " << c.kept);
        RichTextBox box;
        box.SetKeptLength(c.limit);
        box.SetSelFontName("Courier New");
        QString written;
        std::vector<int32_t> colourOf; // of every character written, line breaks as one
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            box.SetSelColor(colours[i % 4]);
            box.SetSelBold(i % 2 == 1);
            box.SetSelText(c.pieces[i]);
            box.SetSelStart(box.TextLength());
            written += c.pieces[i];
            for (QChar ch : QString(c.pieces[i]))
                if (ch != u'\n') colourOf.push_back(static_cast<int32_t>(i));
        }
        const QString kept = c.kept;
        EXPECT_EQ(box.Text(), kept);
        ASSERT_TRUE(written.endsWith(kept));
        EXPECT_EQ(Shown(box), kept);
        EXPECT_EQ(box.SelStart(), kept.size());
        // Each kept character has the attributes it was written with (a
        // line break is one position in the document).
        const QString keptDoc = QString(kept).replace("\r\n", "\r");
        const size_t dropped = colourOf.size() - static_cast<size_t>(keptDoc.size());
        for (int at = 0; at < keptDoc.size(); ++at) {
            if (keptDoc[at] == u'\r') continue;
            const int32_t piece = colourOf[dropped + static_cast<size_t>(at)];
            const int32_t rgb = colours[piece % 4];
            const QTextCharFormat f = FormatAt(box, at);
            EXPECT_EQ(f.foreground().color(),
                      QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF))
                << "at " << at;
            EXPECT_EQ(f.fontWeight(), piece % 2 == 1 ? QFont::Bold : QFont::Normal) << "at " << at;
        }

        // Output goes on at the caret as before (dropping more lines where it
        // must): the printer's step back over a leading space, and a typed
        // character taken back.
        box.SetSelText(" ");
        box.SetSelStart(box.SelStart() - 1);
        box.SetSelText("w");
        box.SetSelStart(box.TextLength());
        box.SetSelText("xy");
        box.RubOut();
        EXPECT_TRUE((kept + "w x").endsWith(box.Text())) << box.Text().toStdString();
        EXPECT_TRUE(box.Text().endsWith("w x"));
        EXPECT_EQ(Shown(box), box.Text());
    }
}

// A long game's output, word by word as the printer writes it: attributes,
// the word, the caret to the end (which reads the length of the whole text).
// Each step must not cost in proportion to what is already there.
TEST(RichTextBoxTest, BuildingUpALargeOutputStaysLinear) {
    RichTextBox box;
    box.resize(400, 300);
    box.show();
    QString expected;
    int column = 0;
    int n = 0;
    while (expected.size() < 200 * 1024) {
        const QString word = QStringLiteral("w%1").arg(n % 997);
        for (const QString& piece : {word, QStringLiteral(" ")}) {
            box.SetSelFontName("Courier New");
            box.SetSelFontSize(10);
            box.SetSelColor(n % 2 ? 0x0000E6 : 0xE6E6E6);
            box.SetSelBold(n % 3 == 0);
            box.SetSelText(piece);
            box.SetSelStart(box.TextLength());
            expected += piece;
            column += piece.size();
        }
        if (column > 60) {
            box.SetSelText("\r\n");
            box.SetSelStart(box.Text().size());
            expected += "\r\n";
            column = 0;
        }
        if (++n % 2000 == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(box.Text(), expected);
    EXPECT_EQ(box.SelStart(), expected.size());
    EXPECT_EQ(Shown(box), expected);
}

} // namespace
} // namespace vostry
