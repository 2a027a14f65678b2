// SPDX-License-Identifier: MIT
#pragma once

#include "platform/widgets/rich_text_box.h"

#include <QAccessibleWidget>

namespace vostry {

// Where a text's segment lies from an offset: before it, at it, after it.
enum class TextSide { Before, At, After };

// Qt's own search for character, word and sentence boundaries in a text,
// kept from the place where it never returns. Offsets count in the text.
// At the end of the text it never returns either: the caller asks for the
// item that ends there.
QString SearchTextBoundary(const QString& text, TextSide side, int offset,
                           QAccessible::TextBoundaryType type, int* startOffset, int* endOffset);

// The output box as assistive technology sees it: a read-only, multi-line
// text of the terminal kind, whose new output a screen reader speaks as it
// comes. Its text is what the player sees, each line break one "\n"; the
// caret is the engine's (where output and echo go), the selection the
// player's.
class RichTextBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit RichTextBoxAccessible(RichTextBox::View* view);

    // Makes every view of a box answer with this interface; the view's
    // constructor calls it for itself.
    static void Install(RichTextBox::View* view);

    // What the box prints from now on is held until a screen reader has
    // come to it: it asks the box what its text says while the box has the
    // focus in the active window, which it does once it has taken in that
    // focus. A reader flooded by a dialog's news (a file dialog answered
    // at full speed) drops text told of an object before it has come to
    // it, and takes seconds to come to it. Output that no reader asks for
    // is told some seconds after the box has the focus back.
    static void HoldUntilMet(RichTextBox& box);

    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;
    // The view's viewport is no object of its own: it would say it has the
    // focus whenever the box has it.
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    using QAccessibleWidget::text;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

  private:
    friend class RichTextBox;
    // The text of engine positions [from, to) as it is read out.
    static QString Plain(const RichTextBox& box, int from, int to);
    // Announces the output held back, if any.
    static void TellUntold(RichTextBox& box);
    // A reader has come to the box: what is held is told.
    static void Met(RichTextBox& box);
    void Asked() const;

    QString Segment(TextSide side, int offset, QAccessible::TextBoundaryType type, int* startOffset,
                    int* endOffset) const;
    QString Line(TextSide side, int offset, int* startOffset, int* endOffset) const;
    int LineStartOffset(int line) const; // the offset where a line begins
    RichTextBox::View* view() const;
    RichTextBox& box() const;
    // Where the viewport stands among the widget's own children (-1: not).
    int ViewportIndex() const;
};

} // namespace vostry
