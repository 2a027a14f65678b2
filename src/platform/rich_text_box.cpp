#include "platform/rich_text_box.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace vostry {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QColor ColorFromRgb(int32_t colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// The text as the box will hold it: every kind of line break becomes CR LF,
// so that each break in the document stands for exactly two positions, and
// the document's own frame markers cannot be smuggled in.
QString Normalized(const QString& text) {
    // Nearly every piece is a word or a space: it is kept as it is, shared.
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator ||
               c == QChar::LineSeparator || c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1;
    });
    if (plain) return text;
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            out += kCrLf;
        } else if (c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            out += kCrLf;
        } else if (c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1) {
            out += u'?';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// The text view itself: read-only for the player, keys go to the owner. A
// plain-text view still shows each piece's colour, font, size and weight,
// and it lays a line out only when the line comes into view, so that a turn
// costs the same however much text the box already holds.
class RichTextBox::View : public QPlainTextEdit {
  public:
    explicit View(RichTextBox* owner) : QPlainTextEdit(owner), owner_(owner) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The paging keys scroll the view as the wheel does; the caret,
        // where output and echo go, stays where it is.
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        QScrollBar* bar = verticalScrollBar();
        switch (event->key()) {
        case Qt::Key_PageUp:
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            event->accept();
            return;
        case Qt::Key_PageDown:
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            event->accept();
            return;
        case Qt::Key_Home:
        case Qt::Key_End:
            if (ctrl) {
                owner_->Flush();
                bar->triggerAction(event->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                                : QAbstractSlider::SliderToMaximum);
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
        emit owner_->keyPressed(event);
        // Copying a selection changes nothing, so the player keeps it.
        if (event->matches(QKeySequence::Copy)) QPlainTextEdit::keyPressEvent(event);
        event->accept();
    }
    bool canInsertFromMimeData(const QMimeData*) const override { return false; }
    void insertFromMimeData(const QMimeData*) override {}

  private:
    RichTextBox* owner_;
};

RichTextBox::RichTextBox(QWidget* parent) : QWidget(parent), view_(new View(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFocusProxy(view_);

    view_->setReadOnly(true);
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A scroll bar that came and went with the amount of text would change
    // the width of the view after each clear of the box and the text that
    // follows it.
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->setAcceptDrops(false);
    view_->setUndoRedoEnabled(false);
    // Whatever reaches the view (painting, mouse, scrolling) sees all the text.
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);

    doc_ = view_->document();
    doc_->setUndoRedoEnabled(false);
    cursor_ = QTextCursor(doc_);

    const QFont font = view_->font();
    sel_.fontName = font.family();
    sel_.fontSize = font.pointSizeF();
    SetBackColor(backColor_);
}

RichTextBox::~RichTextBox() = default;

QWidget* RichTextBox::view() const {
    return view_;
}

bool RichTextBox::eventFilter(QObject* watched, QEvent* event) {
    if (!pending_.empty()) Flush();
    return QWidget::eventFilter(watched, event);
}

int RichTextBox::FromDocument(int position) const {
    return position + doc_->findBlock(position).blockNumber();
}

// Finds the line holding the position: line k starts at document position
// P(k) and at engine position P(k) + k, which grows with k, so a binary
// search over the lines finds it. The last line is tried first, since the
// caret is nearly always there.
int RichTextBox::ToDocument(int position, bool roundUp) const {
    const int lines = doc_->blockCount();
    auto start = [this](int k) { return doc_->findBlockByNumber(k).position() + k; };
    int line = lines - 1;
    if (start(line) > position) {
        int lo = 0, hi = lines - 1; // start(lo) <= position < start(hi)
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            (start(mid) <= position ? lo : hi) = mid;
        }
        line = lo;
    }
    const QTextBlock block = doc_->findBlockByNumber(line);
    const int offset = position - (block.position() + line);
    const int textLength = block.length() - 1;
    if (offset <= textLength) return block.position() + offset;
    // Between the CR and the LF of this line's break.
    return block.position() + textLength + (roundUp ? 1 : 0);
}

QTextCharFormat RichTextBox::FormatOf(const Attributes& attributes) {
    QTextCharFormat format;
    format.setForeground(ColorFromRgb(attributes.color));
    format.setFontFamilies(QStringList{attributes.fontName});
    if (attributes.fontSize > 0) format.setFontPointSize(attributes.fontSize);
    format.setFontWeight(attributes.bold ? QFont::Bold : QFont::Normal);
    // Each character keeps its own advance, with no kerning or ligatures:
    // for scripts that need no shaping, laying out a line then costs a
    // fraction of what it would.
    format.setFontStyleStrategy(QFont::PreferNoShaping);
    return format;
}

// Inserting into the document lays the changed line out again, which costs
// far more than the few characters of a word. Text written at the end (where
// output goes) therefore waits in pending_ and enters the document in one
// edit, laid out once, when the event loop runs or when anything needs the
// document itself.
void RichTextBox::Flush() {
    if (pending_.empty()) return;
    // Taken out first: the view may react to the edit with events of its own.
    const std::vector<Run> runs = std::exchange(pending_, {});
    cursor_.movePosition(QTextCursor::End);
    cursor_.beginEditBlock();
    for (const Run& run : runs)
        InsertIntoDocument(run.text, FormatOf(run.attributes));
    cursor_.endEditBlock();
}

void RichTextBox::ScheduleFlush() {
    if (flushScheduled_) return;
    flushScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            flushScheduled_ = false;
            Flush();
            // The view follows the caret. Output written at the end has
            // carried the view's cursor along already; only a caret the
            // engine placed elsewhere needs handing over.
            const QTextCursor shown = view_->textCursor();
            if (shown.position() != cursor_.position() || shown.anchor() != cursor_.anchor())
                view_->setTextCursor(cursor_);
            view_->ensureCursorVisible();
        },
        Qt::QueuedConnection);
}

// The cursor makes each CR LF a new line itself, with the same formats,
// looking them up once for the whole text.
void RichTextBox::InsertIntoDocument(const QString& text, const QTextCharFormat& format) {
    if (!text.isEmpty()) cursor_.insertText(text, format);
}

void RichTextBox::SetText(const QString& text) {
    pending_.clear();
    // Emptied whole, not selected and removed: every cursor goes back to
    // the start, and nothing is laid out on the way.
    doc_->clear();
    text_.clear();
    selStart_ = 0;
    selLength_ = 0;
    SetSelText(text);
    SetSelStart(0);
}

void RichTextBox::SetSelStart(int position) {
    position = std::clamp(position, 0, TextLength());
    selLength_ = 0;
    if (position == TextLength()) {
        selStart_ = position;
        if (pending_.empty()) cursor_.movePosition(QTextCursor::End);
    } else {
        Flush();
        const int at = ToDocument(position, false);
        cursor_.setPosition(at);
        selStart_ = FromDocument(at);
    }
    ScheduleFlush();
}

void RichTextBox::SetSelLength(int length) {
    const int end = std::clamp(selStart_ + std::max(length, 0), selStart_, TextLength());
    if (end == selStart_ && selLength_ == 0) return;
    Flush();
    const int at = ToDocument(end, true);
    cursor_.setPosition(cursor_.selectionStart());
    cursor_.setPosition(at, QTextCursor::KeepAnchor);
    selLength_ = FromDocument(at) - selStart_;
    ScheduleFlush();
}

QString RichTextBox::SelText() const {
    return text_.mid(selStart_, selLength_);
}

void RichTextBox::SetSelText(const QString& text) {
    const QString norm = Normalized(text);
    if (selLength_ == 0 && selStart_ == TextLength()) {
        if (!pending_.empty() && pending_.back().attributes == sel_)
            pending_.back().text += norm;
        else
            pending_.push_back({norm, sel_});
    } else {
        Flush();
        if (cursor_.hasSelection()) cursor_.removeSelectedText();
        InsertIntoDocument(norm, FormatOf(sel_));
    }
    // Appending grows the text geometrically; a replace would copy it all.
    if (selLength_ == 0 && selStart_ == TextLength())
        text_ += norm;
    else
        text_.replace(selStart_, selLength_, norm);
    selStart_ += static_cast<int>(norm.size());
    selLength_ = 0;
    if (keptLength_ > 0 && TextLength() > keptLength_ && selStart_ == TextLength())
        DropOldestLines();
    ScheduleFlush();
}

void RichTextBox::SetKeptLength(int characters) {
    keptLength_ = std::max(characters, 0);
}

// Only output written at the end comes here, with the caret at the end, so
// the lines dropped are all before it and nothing the engine placed moves
// relative to the text it follows.
void RichTextBox::DropOldestLines() {
    // The first line start that leaves at most half of the limit; when even
    // the last line alone is longer, every line before it goes.
    const qsizetype excess = text_.size() - keptLength_ / 2;
    qsizetype cut = text_.indexOf(kCrLf, std::max<qsizetype>(excess - 2, 0));
    if (cut < 0 || cut + 2 > selStart_) cut = text_.lastIndexOf(kCrLf, selStart_ - 2);
    if (cut < 0) return;
    cut += 2;
    Flush();
    const int lines = static_cast<int>(QStringView(text_).left(cut).count(kCrLf));
    QTextCursor front(doc_);
    front.setPosition(static_cast<int>(cut) - lines, QTextCursor::KeepAnchor);
    front.removeSelectedText();
    text_.remove(0, cut);
    selStart_ -= static_cast<int>(cut);
}

void RichTextBox::RubOut() {
    if (selStart_ == 0 || QStringView(text_).left(selStart_).endsWith(kCrLf)) return;
    SetSelStart(selStart_ - 1);
    SetSelLength(1);
    SetSelText(QString());
}

void RichTextBox::ApplyToSelection(const QTextCharFormat& format) {
    Flush();
    cursor_.mergeCharFormat(format);
}

// The engine sets every attribute before every piece it prints, nearly
// always with nothing selected: then only the attributes of the next piece
// change, and no format is built.
void RichTextBox::SetSelColor(int32_t colour) {
    sel_.color = colour;
    if (selLength_ == 0) return;
    QTextCharFormat format;
    format.setForeground(ColorFromRgb(colour));
    ApplyToSelection(format);
}

void RichTextBox::SetSelFontName(const QString& name) {
    sel_.fontName = name;
    if (selLength_ == 0) return;
    QTextCharFormat format;
    format.setFontFamilies(QStringList{name});
    ApplyToSelection(format);
}

void RichTextBox::SetSelFontSize(double points) {
    sel_.fontSize = points;
    if (points <= 0 || selLength_ == 0) return;
    QTextCharFormat format;
    format.setFontPointSize(points);
    ApplyToSelection(format);
}

void RichTextBox::SetSelBold(bool bold) {
    sel_.bold = bold;
    if (selLength_ == 0) return;
    QTextCharFormat format;
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    ApplyToSelection(format);
}

void RichTextBox::SetBackColor(int32_t colour) {
    backColor_ = colour;
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Base, ColorFromRgb(colour));
    view_->setPalette(palette);
}

} // namespace vostry
