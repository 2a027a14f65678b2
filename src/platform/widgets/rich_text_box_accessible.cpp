// SPDX-License-Identifier: MIT
#include "platform/widgets/rich_text_box_accessible.h"

#include "platform/widgets/accessible_factory.h"

#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace vostry {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// How long output waits for a screen reader to meet the box once the box
// has the focus in the active window again: a reader that floods behind a
// dialog's news can take seconds to come to it, and output that waits for
// no reader (none listens, or one that never asks) is told all the same.
constexpr int kReaderWaitMs = 15000;

// The wait of a box for a screen reader (see RichTextBoxAccessible::
// HoldUntilMet): a child of the box, there while the box has waited once.
class ReaderWait final : public QObject {
  public:
    static constexpr const char* kName = "vostry-reader-wait";

    explicit ReaderWait(RichTextBox* box) : QObject(box) {
        setObjectName(QLatin1String(kName));
        limit.setSingleShot(true);
        limit.setInterval(kReaderWaitMs);
    }
    static ReaderWait* Of(const RichTextBox& box) {
        return static_cast<ReaderWait*>(
            box.findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly));
    }

    bool waiting = false;
    QTimer limit;
};

// The box has the focus where the player is: a screen reader that speaks
// its new text is there too, or soon will be.
bool HasFocusInActiveWindow(const QWidget* view) {
    return view->isVisible() && view->hasFocus() && view->isActiveWindow();
}

// A stretch of whole lines of the box, handed to Qt's own search for
// character, word and sentence boundaries. That search copies the whole
// text it is given on every question; a line break ends every character,
// word and sentence, so a few lines around the offset give the same answer
// at a cost that does not grow with the box.
class Stretch final : public QAccessibleTextInterface {
  public:
    explicit Stretch(QString text) : text_(std::move(text)) {}
    QString text(int startOffset, int endOffset) const override {
        return text_.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(text_.size()); }

    // Not asked by the search.
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = -1;
        return {};
    }

  private:
    QString text_;
};

// The box around the view: the view is its focus proxy, so the box would
// say it has the focus whenever the view has it. Only the view says so.
class OuterAccessible final : public QAccessibleWidget {
  public:
    explicit OuterAccessible(QWidget* box) : QAccessibleWidget(box) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.focused = false;
        return s;
    }
};

QAccessibleInterface* Factory(const QString& key, QObject* object) {
    if (key == QLatin1String("vostry::RichTextBox"))
        if (auto* box = qobject_cast<RichTextBox*>(object)) return new OuterAccessible(box);
    // The view has no meta-object of its own: it asks under its base's name.
    if (key != QLatin1String("QAbstractScrollArea")) return nullptr;
    if (auto* view = dynamic_cast<RichTextBox::View*>(object))
        return new RichTextBoxAccessible(view);
    return nullptr;
}

} // namespace

QString SearchTextBoundary(const QString& text, TextSide side, int offset,
                           QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) {
    // Qt's own search never returns when it looks for the start of the item
    // at offset 0 and none starts there (leading spaces): a line break
    // before the text ends its walk there instead, and breaks nothing after
    // it.
    const int lead = side == TextSide::At ? 1 : 0;
    const Stretch stretch(lead ? "\n" + text : text);
    QString found;
    switch (side) {
    case TextSide::Before:
        found = stretch.textBeforeOffset(offset, type, startOffset, endOffset);
        break;
    case TextSide::At:
        found = stretch.textAtOffset(offset + lead, type, startOffset, endOffset);
        if (*startOffset == 0) found.remove(0, 1);
        *startOffset = std::max(*startOffset - 1, 0);
        *endOffset -= 1;
        break;
    case TextSide::After:
        found = stretch.textAfterOffset(offset, type, startOffset, endOffset);
        break;
    }
    return found;
}

// ---- what the box tells ----

int RichTextBox::OffsetOf(int position) const {
    if (position > 0 && position < TextLength() && text_[position] == u'\n') --position;
    return position - LineOf(position);
}

// Line L starts at offset LineStart(L) - L: the L breaks before it count
// one each instead of two.
int RichTextBox::PositionOf(int offset) const {
    int low = 0, high = LineCount(); // the first line starting after the offset
    while (low < high) {
        const int mid = (low + high) / 2;
        if (LineStart(mid) - mid <= offset)
            low = mid + 1;
        else
            high = mid;
    }
    return std::clamp(offset + low - 1, 0, TextLength());
}

void RichTextBox::Inserted(int from, int length) {
    if (length <= 0) return;
    if (untoldFrom_ >= 0 && from == untoldTo_) {
        untoldTo_ += length;
        return;
    }
    RichTextBoxAccessible::TellUntold(*this);
    untoldFrom_ = from;
    untoldTo_ = from + length;
}

// Before any edit but an append: what is held is told while its text is
// still where it was written, unless the edit only carries it on.
void RichTextBox::Editing(int from, int to) {
    if (from != to || from != untoldTo_) RichTextBoxAccessible::TellUntold(*this);
    if (from >= to) return;
    if (!QAccessible::isActive()) return;
    QAccessibleTextRemoveEvent event(view_, OffsetOf(from),
                                     RichTextBoxAccessible::Plain(*this, from, to));
    QAccessible::updateAccessibility(&event);
}

void RichTextBox::SelectionChanged() {
    if (!QAccessible::isActive()) return;
    QAccessibleTextSelectionEvent event(view_, OffsetOf(view_->SelectionStart()),
                                        OffsetOf(view_->SelectionEnd()));
    QAccessible::updateAccessibility(&event);
}

// Runs when the event loop next runs after a change: at the end of a turn,
// of a typed key, or before a wait; and once the view has the focus again.
void RichTextBox::Announce() {
    // Nothing is built while no assistive technology listens.
    if (!QAccessible::isActive()) {
        RichTextBoxAccessible::TellUntold(*this);
        toldCaret_ = -1;
        return;
    }
    // A screen reader speaks new text only where the focus is, once it has
    // said where the focus went: output that comes while the box shows but
    // has not the focus (a dialog has just closed and the window is not yet
    // active again: the adventure's opening text after a load) is told when
    // the focus is back. Any other change tells it at once.
    if (view_->isVisible() && !view_->hasFocus()) return;
    // After a load's dialogs, until a screen reader has come to the box.
    if (const ReaderWait* wait = ReaderWait::Of(*this); wait && wait->waiting) return;
    RichTextBoxAccessible::TellUntold(*this);
    const int caret = OffsetOf(selStart_ + selLength_);
    if (caret == toldCaret_) return;
    toldCaret_ = caret;
    QAccessibleTextCursorEvent event(view_, caret);
    QAccessible::updateAccessibility(&event);
}

QString RichTextBoxAccessible::Plain(const RichTextBox& box, int from, int to) {
    QString text = box.text_.mid(from, to - from);
    if (text.contains(u'\r')) text.replace(kCrLf, QStringLiteral("\n"));
    return text;
}

void RichTextBoxAccessible::TellUntold(RichTextBox& box) {
    if (box.untoldFrom_ < 0) return;
    const int from = box.untoldFrom_, to = box.untoldTo_;
    box.untoldFrom_ = box.untoldTo_ = -1;
    if (!QAccessible::isActive()) return;
    QAccessibleTextInsertEvent event(box.view_, box.OffsetOf(from), Plain(box, from, to));
    QAccessible::updateAccessibility(&event);
}

void RichTextBoxAccessible::HoldUntilMet(RichTextBox& box) {
    if (!QAccessible::isActive()) return;
    ReaderWait* wait = ReaderWait::Of(box);
    if (!wait) {
        wait = new ReaderWait(&box);
        QObject::connect(&wait->limit, &QTimer::timeout, wait, [wait, &box] {
            // Not while the player is elsewhere (the upgrade's windows, a
            // report he reads): the time is counted again.
            if (!HasFocusInActiveWindow(box.view())) {
                wait->limit.start();
                return;
            }
            Met(box);
        });
    }
    wait->waiting = true;
    wait->limit.start();
}

void RichTextBoxAccessible::Met(RichTextBox& box) {
    ReaderWait* wait = ReaderWait::Of(box);
    if (!wait || !wait->waiting) return;
    wait->waiting = false;
    wait->limit.stop();
    // Told after the question has been answered, not in the middle of it.
    QMetaObject::invokeMethod(
        &box, [&box] { box.Announce(); }, Qt::QueuedConnection);
}

// A question about the text of the box while it has the focus in the
// active window: the screen reader has come to the box, as the focus it
// was told of last.
void RichTextBoxAccessible::Asked() const {
    if (HasFocusInActiveWindow(view())) Met(box());
}

// ---- the interface ----

RichTextBoxAccessible::RichTextBoxAccessible(RichTextBox::View* view)
    : QAccessibleWidget(view, QAccessible::Terminal) {}

void RichTextBoxAccessible::Install(RichTextBox::View* view) {
    // While the view and the box around it were being made they were plain
    // widgets, and the accessibility layer may have made (and kept) plain
    // interfaces for them then: those go.
    AnswerWith<RichTextBoxAccessible>(&Factory, view);
    AnswerWith<OuterAccessible>(&Factory, view->owner_);
}

RichTextBox::View* RichTextBoxAccessible::view() const {
    return static_cast<RichTextBox::View*>(widget());
}

RichTextBox& RichTextBoxAccessible::box() const {
    return *view()->owner_;
}

QAccessible::Role RichTextBoxAccessible::role() const {
    // The role of a terminal: output that grows at its end, which screen
    // readers speak as it comes.
    return QAccessible::Terminal;
}

QAccessible::State RichTextBoxAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

int RichTextBoxAccessible::ViewportIndex() const {
    const int count = QAccessibleWidget::childCount();
    for (int i = 0; i < count; ++i)
        if (QAccessibleInterface* c = QAccessibleWidget::child(i);
            c && c->object() == view()->viewport())
            return i;
    return -1;
}

int RichTextBoxAccessible::childCount() const {
    return QAccessibleWidget::childCount() - (ViewportIndex() >= 0 ? 1 : 0);
}

QAccessibleInterface* RichTextBoxAccessible::child(int index) const {
    const int viewport = ViewportIndex();
    return QAccessibleWidget::child(viewport >= 0 && index >= viewport ? index + 1 : index);
}

int RichTextBoxAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const int index = QAccessibleWidget::indexOfChild(child);
    const int viewport = ViewportIndex();
    if (index < 0 || index == viewport) return -1;
    return viewport >= 0 && index > viewport ? index - 1 : index;
}

QAccessibleInterface* RichTextBoxAccessible::childAt(int x, int y) const {
    QAccessibleInterface* found = QAccessibleWidget::childAt(x, y);
    return found && found->object() == view()->viewport() ? nullptr : found;
}

void* RichTextBoxAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

// The player's selection.
void RichTextBoxAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    const RichTextBox::View* v = view();
    if (selectionIndex != 0 || v->SelectionStart() == v->SelectionEnd()) return;
    *startOffset = box().OffsetOf(v->SelectionStart());
    *endOffset = box().OffsetOf(v->SelectionEnd());
}

int RichTextBoxAccessible::selectionCount() const {
    return view()->SelectionStart() < view()->SelectionEnd() ? 1 : 0;
}

void RichTextBoxAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void RichTextBoxAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex != 0) return;
    const int at = view()->position_;
    view()->SetSelection(at, at);
}

void RichTextBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    const int count = characterCount();
    const RichTextBox& b = box();
    view()->SetSelection(b.PositionOf(std::clamp(startOffset, 0, count)),
                         b.PositionOf(std::clamp(endOffset, 0, count)));
}

// The engine's caret, where output and echo go.
int RichTextBoxAccessible::cursorPosition() const {
    const RichTextBox& b = box();
    return b.OffsetOf(b.selStart_ + b.selLength_);
}

// Only the engine moves its caret; a click does not either.
void RichTextBoxAccessible::setCursorPosition(int) {}

QString RichTextBoxAccessible::text(int startOffset, int endOffset) const {
    Asked();
    const int count = characterCount();
    if (endOffset < 0 || endOffset > count) endOffset = count;
    startOffset = std::max(startOffset, 0);
    if (startOffset >= endOffset) return {};
    const RichTextBox& b = box();
    return Plain(b, b.PositionOf(startOffset), b.PositionOf(endOffset));
}

int RichTextBoxAccessible::characterCount() const {
    return box().TextLength() - (box().LineCount() - 1);
}

int RichTextBoxAccessible::LineStartOffset(int line) const {
    return box().LineStart(line) - line;
}

QString RichTextBoxAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                                int* startOffset, int* endOffset) const {
    return Segment(TextSide::Before, offset, type, startOffset, endOffset);
}

QString RichTextBoxAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                               int* startOffset, int* endOffset) const {
    return Segment(TextSide::After, offset, type, startOffset, endOffset);
}

QString RichTextBoxAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                            int* startOffset, int* endOffset) const {
    return Segment(TextSide::At, offset, type, startOffset, endOffset);
}

// A line is read with the break that ends it, as Qt's own text controls
// read it, and found through the box's own line starts.
QString RichTextBoxAccessible::Line(TextSide side, int offset, int* startOffset,
                                    int* endOffset) const {
    const RichTextBox& b = box();
    const int count = characterCount();
    if (offset == -1) offset = count;
    *startOffset = *endOffset = -1;
    if (count == 0 || offset < 0 || offset > count) return {};
    if ((side == TextSide::Before && offset == 0) || (side == TextSide::After && offset == count))
        return {};
    int line = b.LineOf(b.PositionOf(offset));
    if (side == TextSide::Before) {
        if (line == 0) return {};
        --line;
    } else if (side == TextSide::After) {
        if (line + 1 >= b.LineCount()) return {};
        ++line;
    }
    *startOffset = LineStartOffset(line);
    *endOffset = line + 1 < b.LineCount() ? LineStartOffset(line + 1) : count;
    return text(*startOffset, *endOffset);
}

QString RichTextBoxAccessible::Segment(TextSide side, int offset,
                                       QAccessible::TextBoundaryType type, int* startOffset,
                                       int* endOffset) const {
    Asked();
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary)
        return Line(side, offset, startOffset, endOffset);
    if (type == QAccessible::NoBoundary) {
        switch (side) {
        case TextSide::Before:
            return QAccessibleTextInterface::textBeforeOffset(offset, type, startOffset, endOffset);
        case TextSide::At:
            return QAccessibleTextInterface::textAtOffset(offset, type, startOffset, endOffset);
        case TextSide::After:
            return QAccessibleTextInterface::textAfterOffset(offset, type, startOffset, endOffset);
        }
    }
    const RichTextBox& b = box();
    const int count = characterCount();
    if (offset == -1) offset = count;
    *startOffset = *endOffset = -1;
    // Questions without an answer, asked before any stretch is cut.
    if (count == 0 || offset < 0 || offset > count) return {};
    if ((side == TextSide::Before && offset == 0) || (side == TextSide::After && offset == count) ||
        (side == TextSide::At && offset == count && type == QAccessible::CharBoundary))
        return {};
    // At the end of the text Qt's own search never returns: the word or
    // sentence there is the one that ends there.
    if (side == TextSide::At && offset == count) --offset;
    const int line = b.LineOf(b.PositionOf(offset));
    const int lastLine = b.LineCount() - 1;
    // Whole lines around the offset, twice as many each time the answer
    // reaches an edge of the stretch that is not an edge of the text.
    for (int reach = 1;; reach *= 2) {
        const int first = std::max(line - reach, 0);
        const int last = std::min(line + reach, lastLine);
        const int from = LineStartOffset(first);
        const int to = last < lastLine ? LineStartOffset(last + 1) : count;
        int start = -1, end = -1;
        const QString found =
            SearchTextBoundary(text(from, to), side, offset - from, type, &start, &end);
        const bool open = start < 0 ? (side == TextSide::After ? to < count : from > 0)
                                    : (from > 0 && start == 0) || (to < count && end == to - from);
        if (!open || (first == 0 && last == lastLine)) {
            *startOffset = start < 0 ? -1 : start + from;
            *endOffset = end < 0 ? -1 : end + from;
            return found;
        }
    }
}

QRect RichTextBoxAccessible::characterRect(int offset) const {
    if (offset < 0 || offset >= characterCount()) return {};
    RichTextBox::View* v = view();
    const RichTextBox& b = box();
    const int position = b.PositionOf(offset);
    const int line = b.LineOf(position);
    const int column = position - b.LineStart(line);
    QTextLayout* layout = v->LayoutOf(line);
    const QTextLine textLine = layout->lineAt(0);
    const double x = textLine.cursorToX(column);
    // A line's break is as wide as an average character of its font.
    const double width = position < b.LineEnd(line)
                             ? textLine.cursorToX(column + 1) - x
                             : QFontMetricsF(layout->font()).averageCharWidth();
    const QPointF origin = v->LineOrigin(line);
    const QRect r = QRectF(origin.x() + x, origin.y(), std::max(width, 1.0), b.LineHeight(line))
                        .toAlignedRect();
    return QRect(v->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int RichTextBoxAccessible::offsetAtPoint(const QPoint& point) const {
    RichTextBox::View* v = view();
    const QPoint p = v->viewport()->mapFromGlobal(point);
    if (!v->viewport()->rect().contains(p)) return -1;
    // The character under the point, in whichever half of it: a reader's
    // mouse review reads what the pointer is on.
    return box().OffsetOf(v->PositionAt(p, true));
}

void RichTextBoxAccessible::scrollToSubstring(int startIndex, int) {
    const RichTextBox& b = box();
    const int line = b.LineOf(b.PositionOf(std::clamp(startIndex, 0, characterCount())));
    QScrollBar* bar = view()->verticalScrollBar();
    if (line < bar->value())
        bar->setValue(line);
    else if (line >= bar->value() + bar->pageStep())
        bar->setValue(line - bar->pageStep() + 1);
}

// The text carries no attributes that are told.
QString RichTextBoxAccessible::attributes(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

} // namespace vostry
