// SPDX-License-Identifier: MIT
#include "platform/widgets/rich_text_box.h"
#include "platform/widgets/rich_text_box_accessible.h"
#include "platform/widgets/steady_scroll_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vostry {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// The gap between the text and the edges of the view.
constexpr double kMargin = 4;
// Wide enough for any line: the box never wraps.
constexpr double kNoWrapWidth = 1.0e6;

QColor ColorFromRgb(int32_t colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// The text as the box will hold it: every kind of line break becomes CR LF,
// so that each break stands for exactly two positions, and a CR is always
// followed by its LF.
QString Normalized(const QString& text) {
    // Nearly every piece is a word or a space: it is kept as it is, shared.
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator ||
               c == QChar::LineSeparator;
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
        } else {
            out += c;
        }
    }
    return out;
}

// A position just after the CR of a line break.
bool BetweenCrAndLf(const QString& text, int position) {
    return position > 0 && position < text.size() && text[position] == u'\n';
}

} // namespace

// ---- the text and its attributes ----

RichTextBox::RichTextBox(QWidget* parent) : QWidget(parent), view_(new View(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFocusProxy(view_);
    const QFont font = view_->font();
    sel_.fontName = font.family();
    sel_.fontSize = font.pointSizeF();
    SetBackColor(backColor_);
}

RichTextBox::~RichTextBox() = default;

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

// The engine sets every attribute before every piece, nearly always the
// ones of the piece before.
int RichTextBox::StyleOf(const Attributes& attributes) {
    if (lastStyle_ >= 0 && styles_[static_cast<std::size_t>(lastStyle_)].attributes == attributes)
        return lastStyle_;
    const auto found = std::find_if(styles_.begin(), styles_.end(),
                                    [&](const Style& s) { return s.attributes == attributes; });
    if (found != styles_.end()) {
        lastStyle_ = static_cast<int>(found - styles_.begin());
    } else {
        Style style;
        style.attributes = attributes;
        styles_.push_back(std::move(style));
        lastStyle_ = static_cast<int>(styles_.size()) - 1;
    }
    return lastStyle_;
}

const RichTextBox::Style& RichTextBox::StyleData(int style) const {
    const Style& s = styles_[static_cast<std::size_t>(style)];
    if (!s.ready) {
        s.format = FormatOf(s.attributes);
        s.font = s.format.font().resolve(view_->font());
        const QFontMetricsF metrics(s.font, view_->viewport());
        s.ascent = metrics.ascent();
        s.descent = metrics.descent();
        s.leading = std::max(metrics.leading(), 0.0);
        s.widest = metrics.maxWidth();
        s.ready = true;
    }
    return s;
}

int RichTextBox::RunAt(int position) const {
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), position,
                                        [](int p, const Run& r) { return p < r.start; });
    return static_cast<int>(after - runs_.begin()) - 1;
}

int RichTextBox::LineOf(int position) const {
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), position);
    return static_cast<int>(after - lineStarts_.begin()) - 1;
}

int RichTextBox::LineEnd(int line) const {
    return line + 1 < LineCount() ? LineStart(line + 1) - 2 : TextLength();
}

int RichTextBox::RunEnd(int run) const {
    const auto next = static_cast<std::size_t>(run) + 1;
    return next < runs_.size() ? runs_[next].start : TextLength();
}

// The runs [first, last) that style a line: those that overlap it, or for
// an empty line the run of its line break. None while the box is empty.
std::pair<int, int> RichTextBox::RunsOfLine(int line) const {
    const int first = RunAt(std::min(LineStart(line), TextLength() - 1));
    if (first < 0) return {0, 0};
    const int end = LineEnd(line);
    int last = first + 1;
    while (last < static_cast<int>(runs_.size()) &&
           runs_[static_cast<std::size_t>(last)].start < end)
        ++last;
    return {first, last};
}

// As a laid-out line of several fonts is high: the highest ascent over the
// lowest descent, with the leading.
double RichTextBox::LineHeight(int line) const {
    const auto at = static_cast<std::size_t>(line);
    if (at < heights_.size() && heights_[at] > 0) return heights_[at];
    const auto [first, last] = RunsOfLine(line);
    double height;
    if (first == last) {
        const QFontMetricsF metrics(view_->font(), view_->viewport());
        height = std::ceil(metrics.ascent() + metrics.descent() + std::max(metrics.leading(), 0.0));
    } else {
        double ascent = 0, descent = 0, leading = 0;
        for (int r = first; r < last; ++r) {
            const Style& s = StyleData(runs_[static_cast<std::size_t>(r)].style);
            ascent = std::max(ascent, s.ascent);
            descent = std::max(descent, s.descent);
            leading = std::max(leading, s.leading);
        }
        height = std::ceil(ascent + descent + leading);
    }
    if (at >= heights_.size()) heights_.resize(at + 1, 0);
    heights_[at] = static_cast<float>(height);
    return height;
}

double RichTextBox::LineWidest(int line) const {
    const auto [first, last] = RunsOfLine(line);
    if (first == last) return QFontMetricsF(view_->font()).maxWidth();
    double widest = 0;
    for (int r = first; r < last; ++r)
        widest = std::max(widest, StyleData(runs_[static_cast<std::size_t>(r)].style).widest);
    return widest;
}

// Output written at the end: the one edit of nearly every call.
void RichTextBox::Append(const QString& text, int style) {
    if (text.isEmpty()) return;
    const int at = TextLength();
    view_->Forget(LineCount() - 1, at);
    if (runs_.empty() || runs_.back().style != style) runs_.push_back({at, style});
    text_ += text;
    for (qsizetype i = text.indexOf(u'\r'); i >= 0; i = text.indexOf(u'\r', i + 2))
        lineStarts_.push_back(at + static_cast<int>(i) + 2);
    Inserted(at, static_cast<int>(text.size()));
}

// Replaces [from, to) with the text in the style. Neither end is ever
// between the CR and the LF of a line break.
void RichTextBox::Replace(int from, int to, const QString& text, int style) {
    Editing(from, to);
    const int length = static_cast<int>(text.size());
    const int shift = length - (to - from);
    const int oldLength = TextLength();

    std::vector<Run> runs;
    runs.reserve(runs_.size() + 2);
    // A run that would begin where the next one begins holds nothing.
    auto add = [&runs](Run r) {
        while (!runs.empty() && runs.back().start >= r.start)
            runs.pop_back();
        if (runs.empty() || runs.back().style != r.style) runs.push_back(r);
    };
    const int styleAfter = to < oldLength ? runs_[static_cast<std::size_t>(RunAt(to))].style : -1;
    for (const Run& r : runs_)
        if (r.start < from) add(r);
    if (length > 0) add({from, style});
    if (styleAfter >= 0) add({from + length, styleAfter});
    for (const Run& r : runs_)
        if (r.start > to) add({r.start + shift, r.style});
    runs_ = std::move(runs);

    std::vector<int> starts;
    starts.reserve(lineStarts_.size() + 4);
    for (int s : lineStarts_)
        if (s <= from) starts.push_back(s);
    for (qsizetype i = text.indexOf(u'\r'); i >= 0; i = text.indexOf(u'\r', i + 2))
        starts.push_back(from + static_cast<int>(i) + 2);
    for (int s : lineStarts_)
        if (s > to) starts.push_back(s + shift);
    lineStarts_ = std::move(starts);

    text_.replace(from, to - from, text);
    Inserted(from, length);
    view_->Forget(LineOf(from), from);
    // The player's selection follows its text; one the edit touched goes.
    View& v = *view_;
    if (v.SelectionEnd() > from && v.SelectionStart() < std::max(to, from + 1))
        v.SetSelection(0, 0);
    else if (v.SelectionStart() >= to && v.SelectionEnd() > v.SelectionStart())
        v.SetSelection(v.anchor_ + shift, v.position_ + shift);
}

// Gives the selected text a changed attribute, keeping its others.
void RichTextBox::Restyle(const std::function<void(Attributes&)>& change) {
    const int from = selStart_, to = selStart_ + selLength_;
    std::vector<Run> runs;
    runs.reserve(runs_.size() + 2);
    auto add = [&runs](Run r) {
        if (runs.empty() || runs.back().style != r.style) runs.push_back(r);
    };
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        const int start = runs_[i].start;
        const int end = RunEnd(static_cast<int>(i));
        if (end <= from || start >= to) {
            add(runs_[i]);
            continue;
        }
        if (start < from) add({start, runs_[i].style});
        Attributes changed = styles_[static_cast<std::size_t>(runs_[i].style)].attributes;
        change(changed);
        add({std::max(start, from), StyleOf(changed)});
        if (end > to) add({to, runs_[i].style});
    }
    runs_ = std::move(runs);
    view_->Forget(LineOf(from), from);
    ScheduleSync();
}

void RichTextBox::ScheduleSync() {
    if (syncScheduled_) return;
    syncScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            syncScheduled_ = false;
            view_->Sync();
            Announce();
        },
        Qt::QueuedConnection);
}

void RichTextBox::SetText(const QString& text) {
    Editing(0, TextLength());
    text_.clear();
    runs_.clear();
    lineStarts_.assign(1, 0);
    styles_.clear();
    lastStyle_ = -1;
    selStart_ = 0;
    selLength_ = 0;
    view_->Reset();
    SetSelText(text);
    SetSelStart(0);
}

void RichTextBox::SetSelStart(int position) {
    position = std::clamp(position, 0, TextLength());
    if (BetweenCrAndLf(text_, position)) --position;
    selStart_ = position;
    selLength_ = 0;
    ScheduleSync();
}

void RichTextBox::SetSelLength(int length) {
    int end = std::clamp(selStart_ + std::max(length, 0), selStart_, TextLength());
    if (BetweenCrAndLf(text_, end)) ++end;
    selLength_ = end - selStart_;
    ScheduleSync();
}

QString RichTextBox::SelText() const {
    return text_.mid(selStart_, selLength_);
}

void RichTextBox::SetSelText(const QString& text) {
    const QString norm = Normalized(text);
    const int style = StyleOf(sel_);
    if (selLength_ == 0 && selStart_ == TextLength())
        Append(norm, style);
    else
        Replace(selStart_, selStart_ + selLength_, norm, style);
    selStart_ += static_cast<int>(norm.size());
    selLength_ = 0;
    if (keptLength_ > 0 && TextLength() > keptLength_ && selStart_ == TextLength())
        DropOldestLines();
    ScheduleSync();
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
    const int at = static_cast<int>(cut) + 2;
    Editing(0, at);

    std::vector<Run> runs;
    if (at < TextLength()) {
        const int first = RunAt(at);
        runs.push_back({0, runs_[static_cast<std::size_t>(first)].style});
        for (std::size_t i = static_cast<std::size_t>(first) + 1; i < runs_.size(); ++i)
            runs.push_back({runs_[i].start - at, runs_[i].style});
    }
    runs_ = std::move(runs);
    const int lines = LineOf(at);
    lineStarts_.erase(lineStarts_.begin(), lineStarts_.begin() + lines);
    for (int& s : lineStarts_)
        s -= at;
    text_.remove(0, at);
    selStart_ -= at;
    view_->Dropped(at, lines);
}

void RichTextBox::RubOut() {
    if (selStart_ == 0 || QStringView(text_).left(selStart_).endsWith(kCrLf)) return;
    SetSelStart(selStart_ - 1);
    SetSelLength(1);
    SetSelText(QString());
}

// The engine sets every attribute before every piece it prints, nearly
// always with nothing selected: then only the attributes of the next piece
// change.
void RichTextBox::SetSelColor(int32_t colour) {
    sel_.color = colour;
    if (selLength_ > 0) Restyle([colour](Attributes& a) { a.color = colour; });
}

void RichTextBox::SetSelFontName(const QString& name) {
    sel_.fontName = name;
    if (selLength_ > 0) Restyle([&name](Attributes& a) { a.fontName = name; });
}

void RichTextBox::SetSelFontSize(double points) {
    sel_.fontSize = points;
    if (points > 0 && selLength_ > 0) Restyle([points](Attributes& a) { a.fontSize = points; });
}

void RichTextBox::SetSelBold(bool bold) {
    sel_.bold = bold;
    if (selLength_ > 0) Restyle([bold](Attributes& a) { a.bold = bold; });
}

void RichTextBox::SetBackColor(int32_t colour) {
    backColor_ = colour;
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Base, ColorFromRgb(colour));
    view_->setPalette(palette);
}

// ---- the view ----

RichTextBox::View::View(RichTextBox* owner) : QAbstractScrollArea(owner), owner_(owner) {
    // A scroll bar that came and went with the amount of text would change
    // the width of the view after each clear of the box and the text that
    // follows it.
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new SteadyScrollBar(Qt::Horizontal));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(false);
    viewport()->setCursor(Qt::IBeamCursor);
    RichTextBoxAccessible::Install(this);
    verticalScrollBar()->setSingleStep(1);
    // The bar paints all of its rectangle: a change of its range or value
    // repaints the bar alone, not the window behind it.
    verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The view paints its own background, line by line and below the last
    // line, instead of Qt filling the whole strip to be painted first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

RichTextBox::View::~View() = default;

QString RichTextBox::View::LineText(int line) const {
    const int from = owner_->LineStart(line);
    return owner_->text_.mid(from, owner_->LineEnd(line) - from);
}

QTextCharFormat RichTextBox::View::FormatAt(int position) const {
    const int r = owner_->RunAt(position);
    if (r < 0) return {};
    return owner_->StyleData(owner_->runs_[static_cast<std::size_t>(r)].style).format;
}

QString RichTextBox::View::SelectedText() const {
    return owner_->text_.mid(SelectionStart(), SelectionEnd() - SelectionStart())
        .replace(kCrLf, QStringLiteral("\n"));
}

QTextLayout* RichTextBox::View::LayoutOf(int line) {
    auto& slot = layouts_[line];
    if (slot) return slot.get();
    const RichTextBox& box = *owner_;
    const int from = box.LineStart(line), to = box.LineEnd(line);
    auto layout = std::make_unique<QTextLayout>(box.text_.mid(from, to - from), font(), viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> ranges;
    const auto [first, last] = box.RunsOfLine(line);
    // An empty line takes its line break's font.
    if (first < last)
        layout->setFont(box.StyleData(box.runs_[static_cast<std::size_t>(first)].style).font);
    for (int r = first; r < last; ++r) {
        const Run& run = box.runs_[static_cast<std::size_t>(r)];
        const int start = std::max(run.start, from);
        const int end = std::min(box.RunEnd(r), to);
        if (end > start)
            ranges.push_back({start - from, end - start, box.StyleData(run.style).format});
    }
    layout->setFormats(ranges);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine l = layout->createLine();
    l.setLeadingIncluded(true);
    l.setLineWidth(kNoWrapWidth);
    l.setPosition(QPointF(0, 0));
    layout->endLayout();
    widest_ = std::max(widest_, l.naturalTextWidth());
    slot = std::move(layout);
    return slot.get();
}

// The lines from this one on changed: they are laid out and painted again.
void RichTextBox::View::Forget(int fromLine, int fromPosition) {
    dirtyAt_ = std::min(dirtyAt_, fromPosition);
    if (!layouts_.empty()) layouts_.erase(layouts_.lower_bound(fromLine), layouts_.end());
    auto& heights = owner_->heights_;
    if (heights.size() > static_cast<std::size_t>(std::max(fromLine, 0)))
        heights.resize(static_cast<std::size_t>(std::max(fromLine, 0)));
    dirtyFrom_ = std::min(dirtyFrom_, fromLine);
}

void RichTextBox::View::RepaintAll() {
    repaintAll_ = true;
    viewport()->update();
}

void RichTextBox::View::Reset() {
    layouts_.clear();
    owner_->heights_.clear();
    widest_ = 0;
    anchor_ = position_ = 0;
    RepaintAll();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

// The oldest lines went: what stays keeps its place on the screen.
void RichTextBox::View::Dropped(int characters, int lines) {
    layouts_.clear();
    owner_->heights_.clear();
    // Every line has a new number: nothing painted can be reused.
    RepaintAll();
    anchor_ = std::max(anchor_ - characters, 0);
    position_ = std::max(position_ - characters, 0);
    QScrollBar* bar = verticalScrollBar();
    const int top = std::max(bar->value() - lines, 0);
    const BarsHeld held(this);
    UpdateRanges();
    bar->setValue(top);
}

// Where the top line is drawn: the first line keeps a margin above it.
double RichTextBox::View::Top() const {
    return verticalScrollBar()->value() == 0 ? kMargin : 0;
}

QPointF RichTextBox::View::LineOrigin(int line) const {
    const int top = verticalScrollBar()->value();
    double y = Top();
    for (int l = top; l < line; ++l)
        y += owner_->LineHeight(l);
    for (int l = line; l < top; ++l)
        y -= owner_->LineHeight(l);
    return {kMargin - horizontalScrollBar()->value(), y};
}

// The vertical scroll bar counts lines: its last value shows the last
// line at the bottom of the view. The horizontal one counts pixels, as far
// as the widest line laid out so far.
void RichTextBox::View::UpdateRanges() {
    const double room = std::max(viewport()->height() - kMargin, 1.0);
    const int lines = owner_->LineCount();
    int fit = 0;
    for (double used = 0; fit < lines; ++fit) {
        used += owner_->LineHeight(lines - 1 - fit);
        if (used > room) break;
    }
    fit = std::max(fit, 1);
    // A scroll bar repaints itself at every setting, changed or not.
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, lines - fit);
    if (v->pageStep() != fit) v->setPageStep(fit);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(
        0, std::max(0, static_cast<int>(std::ceil(widest_ + 2 * kMargin)) - viewport()->width()));
    if (h->pageStep() != viewport()->width()) h->setPageStep(viewport()->width());
    if (h->singleStep() != 20) h->setSingleStep(20);
}

// Invalidates the strip of the view that the lines [first, last] take; a
// last line past the end takes everything below the first line too.
void RichTextBox::View::UpdateLines(int first, int last) {
    const RichTextBox& box = *owner_;
    const int top = verticalScrollBar()->value();
    const double bottom = viewport()->height();
    double y = Top();
    int line = top;
    for (; line < first && y < bottom; ++line)
        y += box.LineHeight(line);
    if (y >= bottom || last < line) return;
    // The top line's margin above it is part of its strip.
    const int from = line == top ? 0 : static_cast<int>(std::floor(y));
    double end = bottom;
    if (last < box.LineCount()) {
        end = y;
        for (; line <= last && end < bottom; ++line)
            end += box.LineHeight(line);
    }
    viewport()->update(
        QRect(0, from, viewport()->width(), static_cast<int>(std::ceil(end)) - from));
}

// The pixels already drawn move with the text: only the lines that come
// into view are painted. The vertical bar counts lines; lines changed since
// the last frame between the old and the new top, or a jump of more than a
// view, leave nothing worth moving.
void RichTextBox::View::scrollContentsBy(int dx, int dy) {
    // Nothing is drawn while the view is not on the screen.
    if (!isVisible()) return;
    if (repaintAll_) return viewport()->update();
    int pixels = 0;
    if (dy != 0) {
        const RichTextBox& box = *owner_;
        const int now = verticalScrollBar()->value(), was = now + dy;
        const int from = std::min(was, now), to = std::max(was, now);
        if (to - from > verticalScrollBar()->pageStep() + 1 || dirtyFrom_ < to)
            return viewport()->update();
        // Line 0 keeps a margin above it; any other top line is drawn at 0.
        double moved = from == 0 ? kMargin : 0;
        for (int line = from; line < to; ++line)
            moved += box.LineHeight(line);
        pixels = static_cast<int>(std::lround(moved)) * (now > was ? -1 : 1);
    }
    caretRect_.translate(dx, pixels);
    viewport()->scroll(dx, pixels);
}

// After the engine wrote or moved the caret: the caret comes into view.
void RichTextBox::View::Sync() {
    const BarsHeld held(this);
    UpdateRanges();
    const RichTextBox& box = *owner_;
    const int caret = box.selStart_ + box.selLength_;
    const int line = box.LineOf(caret);
    QScrollBar* v = verticalScrollBar();
    if (line < v->value()) {
        v->setValue(line);
    } else {
        // The first top line that still shows the caret's line whole.
        const double room = std::max(viewport()->height() - kMargin, 1.0);
        int first = line;
        for (double used = box.LineHeight(line); first > 0; --first) {
            used += box.LineHeight(first - 1);
            if (used > room) break;
        }
        if (v->value() < first) v->setValue(first);
    }
    // A view that is not on the screen follows the caret across when it is
    // shown; one that is needs no layout for a caret that cannot be beyond
    // its right edge.
    if (isVisible()) {
        QScrollBar* h = horizontalScrollBar();
        const int column = caret - box.LineStart(line);
        const double width = viewport()->width() - 2 * kMargin;
        if (h->value() > 0 || column * box.LineWidest(line) > width) {
            const double x = LayoutOf(line)->lineAt(0).cursorToX(column);
            UpdateRanges();
            // Where the caret shows with the view at its left edge, the
            // view goes back there: every line starts at that edge.
            if (x <= width)
                h->setValue(0);
            else if (x < h->value())
                h->setValue(static_cast<int>(x));
            else if (x > h->value() + width)
                h->setValue(static_cast<int>(std::ceil(x - width)));
        }
    }
    // Invalidated only now, after any scrolling, which moves no pixels
    // over a region that waits to be painted. Lines that went leave their
    // place blank.
    if (!isVisible()) {
        // Shown, it is painted whole.
    } else if (repaintAll_) {
        viewport()->update();
    } else if (!UpdateTail(line, caret)) {
        if (dirtyFrom_ != INT_MAX)
            UpdateLines(dirtyFrom_, box.LineCount() < syncedLines_ ? INT_MAX : box.LineCount() - 1);
        // The caret shows again at once wherever it is.
        if (caret != syncedCaret_ || !caretShown_) {
            viewport()->update(caretRect_);
            UpdateLines(line, line);
        }
    }
    repaintAll_ = false;
    dirtyFrom_ = dirtyAt_ = INT_MAX;
    syncedLines_ = box.LineCount();
    syncedCaret_ = caret;
    caretShown_ = true;
    syncedLine_ = -1;
    if (isVisible()) {
        syncedLine_ = line;
        syncedHeight_ = box.LineHeight(line);
        syncedRight_ = TailRight(line);
        syncedScroll_ = QPoint(horizontalScrollBar()->value(), v->value());
    }
}

// A glyph may reach a little beyond its advance on either side.
double RichTextBox::View::TailRight(int line) {
    return LineOrigin(line).x() + LayoutOf(line)->lineAt(0).naturalTextWidth() +
           std::ceil(owner_->LineHeight(line) / 4);
}

bool RichTextBox::View::UpdateTail(int line, int caret) {
    const RichTextBox& box = *owner_;
    const int start = box.LineStart(line);
    if (line != syncedLine_ || dirtyFrom_ != line || line != box.LineCount() - 1 ||
        box.LineCount() != syncedLines_ || dirtyAt_ < start || dirtyAt_ == INT_MAX ||
        box.LineHeight(line) != syncedHeight_ ||
        QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()) != syncedScroll_)
        return false;
    // From the first character that changed (and what of the one before it
    // reaches into it) to the farther of the old and the new end of the line.
    const QTextLine text = LayoutOf(line)->lineAt(0);
    const QPointF origin = LineOrigin(line);
    const double margin = std::ceil(syncedHeight_ / 4);
    const double from = origin.x() + text.cursorToX(dirtyAt_ - start) - margin;
    const double right = std::max(syncedRight_, TailRight(line));
    viewport()->update(QRectF(from, origin.y(), right - from, syncedHeight_).toAlignedRect());
    // The caret where it was painted and where it goes.
    viewport()->update(caretRect_);
    const double x = origin.x() + text.cursorToX(caret - start);
    viewport()->update(QRectF(x - 1, origin.y(), 3, syncedHeight_).toAlignedRect());
    return true;
}

void RichTextBox::View::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const RichTextBox& box = *owner_;
    const int top = verticalScrollBar()->value();
    const double left = kMargin - horizontalScrollBar()->value();
    const double bottom = viewport()->height();
    const QRect exposed = event->rect();
    const int caret = box.selStart_ + box.selLength_;
    const int caretLine = box.LineOf(caret);
    const int from = SelectionStart(), to = SelectionEnd();
    const double widest = widest_;
    // The view's background, painted here (the viewport is opaque): strips
    // of a line or less, and what lies below the last line.
    const QBrush paper = viewport()->palette().brush(viewport()->backgroundRole());
    const auto fill = [&](double from, double to) {
        const QRect strip = QRect(0, static_cast<int>(std::floor(from)), viewport()->width(),
                                  static_cast<int>(std::ceil(to) - std::floor(from)))
                                .intersected(exposed);
        if (!strip.isEmpty()) painter.fillRect(strip, paper);
    };
    caretRect_ = QRect();
    double y = Top();
    fill(0, y);
    int line = top;
    for (; line < box.LineCount() && y < bottom; ++line) {
        const double height = box.LineHeight(line);
        // The caret's place is known even when its line is not painted, for
        // the blink to repaint it alone.
        if (line == caretLine) {
            const double x =
                left + LayoutOf(line)->lineAt(0).cursorToX(caret - box.LineStart(line));
            caretRect_ = QRectF(x - 1, y, 3, height).toAlignedRect();
        }
        // Lines that only touch the exposed strip keep their pixels.
        if (y + height > exposed.top() && y < exposed.top() + exposed.height()) {
            fill(y, y + height);
            QTextLayout* layout = LayoutOf(line);
            const int start = box.LineStart(line), end = box.LineEnd(line);
            QList<QTextLayout::FormatRange> selection;
            if (from < to && from <= end && to > start) {
                QTextCharFormat marked;
                marked.setBackground(palette().highlight());
                marked.setForeground(palette().highlightedText());
                const int a = std::max(from, start) - start;
                selection.push_back({a, std::min(to, end) - start - a, marked});
            }
            layout->draw(&painter, QPointF(left, y), selection);
            if (line == caretLine && caretShown_ && hasFocus()) {
                painter.setPen(FormatAt(std::max(caret - 1, 0)).foreground().color());
                layout->drawCursor(&painter, QPointF(left, y), caret - start, 1);
            }
        }
        y += height;
    }
    fill(y, std::max(y, bottom));
    // Only the lines in view keep their layouts.
    layouts_.erase(layouts_.begin(), layouts_.lower_bound(top));
    layouts_.erase(layouts_.lower_bound(line), layouts_.end());
    if (widest_ > widest) UpdateRanges();
}

void RichTextBox::View::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // Once the view has its size.
    owner_->ScheduleSync();
}

void RichTextBox::View::resizeEvent(QResizeEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    QAbstractScrollArea::resizeEvent(event);
    UpdateRanges();
    // A view that showed the last lines (the prompt) goes on showing them.
    if (atEnd) bar->setValue(bar->maximum());
}

void RichTextBox::View::keyPressEvent(QKeyEvent* event) {
    // The paging keys scroll the view as the wheel does; the caret, where
    // output and echo go, stays where it is.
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
    if (event->matches(QKeySequence::Copy)) Copy();
    event->accept();
}

int RichTextBox::View::PositionAt(const QPoint& point, bool onCharacter) {
    const RichTextBox& box = *owner_;
    double y = Top();
    int line = verticalScrollBar()->value();
    if (point.y() < y) return box.LineStart(line);
    for (; line < box.LineCount(); ++line) {
        const double height = box.LineHeight(line);
        if (point.y() < y + height) break;
        y += height;
    }
    if (line >= box.LineCount()) return box.TextLength();
    const double x = point.x() - kMargin + horizontalScrollBar()->value();
    return box.LineStart(line) +
           LayoutOf(line)->lineAt(0).xToCursor(x, onCharacter ? QTextLine::CursorOnCharacter
                                                              : QTextLine::CursorBetweenCharacters);
}

void RichTextBox::View::SetSelection(int anchor, int position) {
    if (anchor == anchor_ && position == position_) return;
    const int from = SelectionStart(), to = SelectionEnd();
    anchor_ = anchor;
    position_ = position;
    // Only the lines whose marking changed: where one end moved, or both
    // selections whole when they do not overlap.
    const RichTextBox& box = *owner_;
    auto update = [&](int a, int b) {
        if (a != b) UpdateLines(box.LineOf(std::min(a, b)), box.LineOf(std::max(a, b)));
    };
    const int newFrom = SelectionStart(), newTo = SelectionEnd();
    if (from == to || newFrom == newTo || newFrom >= to || from >= newTo) {
        update(from, to);
        update(newFrom, newTo);
    } else {
        update(from, newFrom);
        update(to, newTo);
    }
    owner_->SelectionChanged();
}

void RichTextBox::View::Copy() {
    if (SelectionStart() < SelectionEnd()) QGuiApplication::clipboard()->setText(SelectedText());
}

void RichTextBox::View::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const int at = PositionAt(event->position().toPoint());
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    SetSelection(extend ? anchor_ : at, at);
    selecting_ = true;
}

void RichTextBox::View::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) return;
    const QPoint p = event->position().toPoint();
    // Dragging beyond the view scrolls it along.
    QScrollBar* bar = verticalScrollBar();
    if (p.y() < 0) bar->setValue(bar->value() - 1);
    if (p.y() > viewport()->height()) bar->setValue(bar->value() + 1);
    SetSelection(anchor_, PositionAt(p));
}

void RichTextBox::View::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_) return;
    selecting_ = false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && SelectionStart() < SelectionEnd())
        clipboard->setText(SelectedText(), QClipboard::Selection);
}

// A double click selects the word under the pointer.
void RichTextBox::View::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QString& text = owner_->text_;
    const int at = PositionAt(event->position().toPoint());
    auto inWord = [&text](int i) { return text[i].isLetterOrNumber() || text[i] == u'_'; };
    int from = at, to = at;
    while (from > 0 && inWord(from - 1))
        --from;
    while (to < text.size() && inWord(to))
        ++to;
    SetSelection(from, to);
}

void RichTextBox::View::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("&Copy"), this, [this] { Copy(); });
    copy->setEnabled(SelectionStart() < SelectionEnd());
    menu.addAction(QStringLiteral("Select All"), this,
                   [this] { SetSelection(0, owner_->TextLength()); });
    menu.exec(event->globalPos());
}

// The caret blinks while the view has the focus.
void RichTextBox::View::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    const int interval = QGuiApplication::styleHints()->cursorFlashTime() / 2;
    if (interval > 0) blink_.start(interval, this);
    caretShown_ = true;
    // Only the caret shows the focus.
    viewport()->update(caretRect_);
    // What came while the focus was away is told after the focus itself.
    QMetaObject::invokeMethod(
        owner_, [this] { owner_->Announce(); }, Qt::QueuedConnection);
}

void RichTextBox::View::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    viewport()->update(caretRect_);
}

void RichTextBox::View::timerEvent(QTimerEvent* event) {
    if (event->timerId() != blink_.timerId()) return QAbstractScrollArea::timerEvent(event);
    caretShown_ = !caretShown_;
    // Only the caret changes; when its line is out of view, nothing does.
    if (!caretRect_.isNull()) viewport()->update(caretRect_);
}

} // namespace vostry
