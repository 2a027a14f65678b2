// SPDX-License-Identifier: MIT
// What the output box tells assistive technology as output comes, recorded
// in place of the accessibility bridge of this test program (which is on:
// see accessibility_main.cpp).

#include "platform/widgets/rich_text_box.h"
#include "test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace vostry {
namespace {

// What a screen reader was told about one view.
struct Told {
    QAccessible::Event type;
    int position; // the caret's offset, or where the change is
    QString text; // inserted or removed; for a selection "start-end"
    bool operator==(const Told&) const = default;
};
void PrintTo(const Told& t, std::ostream* os) {
    *os << "{" << t.type << ", " << t.position << ", \"" << t.text.toStdString() << "\"}";
}

std::vector<Told>* told = nullptr;
QObject* listenedTo = nullptr;

void Record(QAccessibleEvent* event) {
    if (!told || event->object() != listenedTo) return;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        told->push_back({e->type(), e->changePosition(), e->textInserted()});
        break;
    }
    case QAccessible::TextRemoved: {
        const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        told->push_back({e->type(), e->changePosition(), e->textRemoved()});
        break;
    }
    case QAccessible::TextCaretMoved:
        told->push_back(
            {event->type(), static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition(), {}});
        break;
    case QAccessible::TextSelectionChanged: {
        const auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
        told->push_back({e->type(), -1,
                         QStringLiteral("%1-%2").arg(e->selectionStart()).arg(e->selectionEnd())});
        break;
    }
    default:
        break;
    }
}

Told Inserted(int at, const QString& text) {
    return {QAccessible::TextInserted, at, text};
}
Told Removed(int at, const QString& text) {
    return {QAccessible::TextRemoved, at, text};
}
Told Caret(int at) {
    return {QAccessible::TextCaretMoved, at, {}};
}

class RichTextBoxAccessibleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QAccessible::isActive()) << "the accessibility bridge is off";
        previous_ = QAccessible::installUpdateHandler(&Record);
        told = &told_;
    }
    void TearDown() override {
        told = nullptr;
        listenedTo = nullptr;
        QAccessible::installUpdateHandler(previous_);
    }

    QAccessibleTextInterface* Text(RichTextBox& box) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box.view());
        EXPECT_NE(iface, nullptr);
        EXPECT_NE(iface->textInterface(), nullptr);
        return iface->textInterface();
    }

    // What was told since the last call, once the event loop has run.
    std::vector<Told> Heard() {
        QCoreApplication::processEvents();
        return std::exchange(told_, {});
    }

    std::vector<Told> told_;

  private:
    QAccessible::UpdateHandler previous_ = nullptr;
};

TEST_F(RichTextBoxAccessibleTest, EachTurnIsToldOnceTypingAsTypingAndBackspaceAsRemoval) {
    RichTextBox box;
    box.resize(400, 200);
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    box.view()->setFocus();
    ASSERT_TRUE(box.view()->hasFocus());
    listenedTo = box.view();
    const QAccessibleTextInterface* text = Text(box);
    Heard();

    // A turn prints piece by piece; the reader hears it when it is done.
    for (const char* piece :
         {"You ", "are ", "in ", "the ", "yard.", "\r\n", "What now?", "\r\n", ">>"})
        box.SetSelText(piece);
    EXPECT_EQ(Heard(),
              (std::vector<Told>{Inserted(0, "You are in the yard.\nWhat now?\n>>"), Caret(33)}));
    EXPECT_EQ(text->cursorPosition(), 33);

    // Each key's echo as it is typed, and a Backspace.
    box.SetSelText("L");
    EXPECT_EQ(Heard(), (std::vector<Told>{Inserted(33, "L"), Caret(34)}));
    box.SetSelText("O");
    EXPECT_EQ(Heard(), (std::vector<Told>{Inserted(34, "O"), Caret(35)}));
    box.RubOut();
    EXPECT_EQ(Heard(), (std::vector<Told>{Removed(34, "O"), Caret(34)}));
    // Nothing changed, nothing told.
    box.SetSelStart(box.SelStart());
    EXPECT_EQ(Heard(), std::vector<Told>{});

    // The player's selection.
    box.view()->setFocus();
    QTest::mouseDClick(box.view()->viewport(), Qt::LeftButton, {}, QPoint(8, 8));
    const std::vector<Told> selected = Heard();
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected.back(), (Told{QAccessible::TextSelectionChanged, -1, "0-3"}));

    // A clear takes everything, and the caret goes to the start.
    box.SetText("");
    EXPECT_EQ(Heard(),
              (std::vector<Told>{Removed(0, "You are in the yard.\nWhat now?\n>>L"), Caret(0)}));

    // Output that comes while the box shows without the focus (a dialog
    // over it) is told once the focus is back, after the focus itself.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    box.SetSelText("A crypt.\r\n>>");
    EXPECT_EQ(Heard(), std::vector<Told>{});
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    EXPECT_TRUE(box.view()->hasFocus());
    EXPECT_EQ(Heard(), (std::vector<Told>{Inserted(0, "A crypt.\n>>"), Caret(11)}));
}

// A reader keeps its own copy of the text from what it is told: after any
// sequence of output, edits, drops and clears that copy is the text.
TEST_F(RichTextBoxAccessibleTest, WhatIsToldKeepsAReadersCopyInStep) {
    RichTextBox box;
    box.SetKeptLength(60);
    listenedTo = box.view();
    const QAccessibleTextInterface* text = Text(box);
    QString copy;
    int caret = 0;
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const Told& t : Heard()) {
            if (t.type == QAccessible::TextInserted) {
                ASSERT_LE(t.position, copy.size());
                copy.insert(t.position, t.text);
            } else if (t.type == QAccessible::TextRemoved) {
                ASSERT_EQ(copy.mid(t.position, t.text.size()), t.text);
                copy.remove(t.position, t.text.size());
            } else if (t.type == QAccessible::TextCaretMoved) {
                caret = t.position;
            }
        }
        EXPECT_EQ(copy, text->text(0, -1));
        EXPECT_EQ(caret, text->cursorPosition());
    };
    box.SetText("first\r\nsecond\r\n");
    check("set");
    for (int turn = 0; turn < 8; ++turn) {
        box.SetSelText(QStringLiteral("turn %1 says something\r\n").arg(turn));
        if (turn % 3 == 0) check("turn"); // others pile up until the drop
    }
    check("turns with drops");
    box.SetSelStart(3);
    box.SetSelText("[mid]");
    box.SetSelStart(box.TextLength());
    box.SetSelText("end");
    check("an insertion before the end, then output");
    box.SetSelStart(2);
    box.SetSelLength(7);
    box.SetSelText("\r\nX");
    check("a selection replaced");
    box.SetSelStart(box.TextLength());
    box.SetSelText("ab");
    box.RubOut();
    box.RubOut();
    box.RubOut();
    check("typed and rubbed out before the loop ran");
    box.SetText("new\r\n");
    box.SetSelText("text");
    check("cleared and written");
}

} // namespace
} // namespace vostry
