#pragma once

#include "platform/rich_text_box.h"

#include <QAccessibleWidget>

namespace vostry {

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

    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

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

    enum class Side { Before, At, After };
    QString Segment(Side side, int offset, QAccessible::TextBoundaryType type, int* startOffset,
                    int* endOffset) const;
    QString Line(Side side, int offset, int* startOffset, int* endOffset) const;
    int LineStartOffset(int line) const; // the offset where a line begins
    RichTextBox::View* view() const;
    RichTextBox& box() const;
};

} // namespace vostry
