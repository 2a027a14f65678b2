// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QString>
#include <QTextCharFormat>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QKeyEvent;
class QTextLayout;

namespace vostry {

class RichTextBoxAccessible;

// The output box of text mode: a read-only text view that the engine writes
// into through a caret and a selection, piece by piece, with the attributes
// of each piece chosen just before it is inserted.
//
// Positions count as the engine expects them: every line break is the pair
// CR LF and counts two. The box never wraps or reflows, so the text read back
// is exactly the text written, with only the breaks the engine inserted.
//
// The caret is the engine's own: clicking into the view selects text for the
// player to copy but never moves the place where output goes. Keys typed into
// the view change nothing; they are passed on through keyPressed so the
// engine can decide what to show. The view catches up with the output (and
// scrolls to the caret) when the event loop next runs.
class RichTextBox : public QWidget {
    Q_OBJECT

  public:
    class View;

    explicit RichTextBox(QWidget* parent = nullptr);
    ~RichTextBox() override;

    // For placing the box in a window layout.
    QWidget* widget() { return this; }
    // The inner view that takes the focus and receives the keys.
    View* view() const { return view_; }

    // The whole text, line breaks as CR LF. Cheap: the text is kept as it is
    // written, so callers may ask for it (or its length) after every piece.
    const QString& Text() const { return text_; }
    int TextLength() const { return static_cast<int>(text_.size()); }
    // Replaces the whole text; the new text takes the current attributes and
    // the caret goes to the start.
    void SetText(const QString& text);

    // The caret. Setting it past the end puts it at the end (below 0 at the
    // start), and empties the selection. A position between the CR and the
    // LF of a line break is taken as the end of that line.
    int SelStart() const { return selStart_; }
    void SetSelStart(int position);
    // The selection from the caret on; it ends at the end of the text at
    // most. An end between CR and LF takes the whole line break.
    int SelLength() const { return selLength_; }
    void SetSelLength(int length);

    // The selected text; setting it replaces the selection (or inserts at the
    // caret) with the text in the current attributes and leaves the caret
    // after it. CR LF, a lone CR and a lone LF each become a line break.
    QString SelText() const;
    void SetSelText(const QString& text);

    // Takes back the character just before the caret, as a Backspace typed
    // into the box would; a line break (or the start of the text) stops it.
    void RubOut();

    // The most text the box keeps (0, the default: no limit). When output
    // written at the end takes the text beyond it, the oldest whole lines
    // are dropped, as few as leave at most half of the limit (in large
    // batches, not a line per turn). The line being written is never
    // dropped; what stays keeps its text and attributes exactly, and
    // positions count from the new start.
    int KeptLength() const { return keptLength_; }
    void SetKeptLength(int characters);

    // Attributes of the text inserted next, and what is read at the caret.
    // Moving the caret keeps them: the engine chooses them for a piece and
    // then places the caret for it. Setting one while text is selected also
    // gives it to the selected text.
    // Colours are Windows RGB values (red in the low byte).
    int32_t SelColor() const { return sel_.color; }
    void SetSelColor(int32_t colour);
    QString SelFontName() const { return sel_.fontName; }
    void SetSelFontName(const QString& name);
    double SelFontSize() const { return sel_.fontSize; }
    void SetSelFontSize(double points);
    bool SelBold() const { return sel_.bold; }
    void SetSelBold(bool bold);

    // The background of the whole box (Windows RGB).
    int32_t BackColor() const { return backColor_; }
    void SetBackColor(int32_t colour);

    bool Visible() const { return !isHidden(); }
    void SetVisible(bool visible) { setVisible(visible); }
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

  signals:
    // A key typed into the view; the text is not changed by it.
    void keyPressed(QKeyEvent* event);

  private:
    // The attributes a piece of text is inserted with.
    struct Attributes {
        int32_t color = 0;
        QString fontName;
        double fontSize = 0;
        bool bold = false;
        bool operator==(const Attributes&) const = default;
    };
    // One set of attributes in use, with what painting it needs (made the
    // first time a line in it is measured or painted).
    struct Style {
        Attributes attributes;
        mutable bool ready = false;
        mutable QTextCharFormat format;
        mutable QFont font;
        mutable double ascent = 0, descent = 0, leading = 0, widest = 0;
    };
    // From its start to the next run's start, the text has one style.
    struct Run {
        int start;
        int style;
    };

    int StyleOf(const Attributes& attributes);
    const Style& StyleData(int style) const;
    static QTextCharFormat FormatOf(const Attributes& attributes);
    int RunAt(int position) const; // the run holding the position (-1: none)
    int RunEnd(int run) const;
    std::pair<int, int> RunsOfLine(int line) const;
    int LineOf(int position) const;
    int LineStart(int line) const { return lineStarts_[static_cast<std::size_t>(line)]; }
    int LineEnd(int line) const; // before its line break
    int LineCount() const { return static_cast<int>(lineStarts_.size()); }
    double LineHeight(int line) const;
    double LineWidest(int line) const; // the widest character in the line

    void Append(const QString& text, int style);
    void Replace(int from, int to, const QString& text, int style);
    void Restyle(const std::function<void(Attributes&)>& change);
    void DropOldestLines();
    void ScheduleSync();

    // What assistive technology is told (rich_text_box_accessible.cpp),
    // counting every line break as one character. Output is held until the
    // event loop runs, so that a screen reader hears a turn's text once and
    // not word by word: Inserted after text went in, Editing before any
    // other change (what is held is told first), Announce when the view
    // catches up with the output.
    friend class RichTextBoxAccessible;
    void Inserted(int from, int length);
    void Editing(int from, int to);
    void SelectionChanged();
    void Announce();
    int OffsetOf(int position) const;
    int PositionOf(int offset) const;
    int untoldFrom_ = -1, untoldTo_ = -1; // output not yet announced
    int toldCaret_ = -1;

    View* view_;
    QString text_; // the text in the engine's form, always complete
    std::vector<Style> styles_;
    std::vector<Run> runs_;
    std::vector<int> lineStarts_{0}; // where each line starts
    int lastStyle_ = -1;
    int selStart_ = 0;
    int selLength_ = 0;
    Attributes sel_;
    int32_t backColor_ = 0xFFFFFF;
    int keptLength_ = 0;
    bool syncScheduled_ = false;
    // The heights of lines measured so far (0: not yet), kept until their
    // line changes: the view asks for those in view at every frame.
    mutable std::vector<float> heights_;
};

// The view of the box's text. It lays a line out only when it paints it (or
// the player points into it), and keeps the layouts of the lines in view
// only, so that writing costs the same however much text the box holds and
// lines that scroll past between two frames are never laid out at all.
//
// It paints only what changed: output invalidates the lines it wrote, a
// typed key the caret's line; scrolling moves the pixels already drawn and
// paints only the lines that come into view.
class RichTextBox::View : public QAbstractScrollArea {
  public:
    explicit View(RichTextBox* owner);
    ~View() override;

    // What the view shows: its lines (without their breaks), the format of
    // the character at an engine position, and whether a line has a layout.
    int LineCount() const { return owner_->LineCount(); }
    QString LineText(int line) const;
    QTextCharFormat FormatAt(int position) const;
    bool IsLaidOut(int line) const { return layouts_.count(line) != 0; }
    // The player's selection, in engine positions (equal: none).
    int SelectionStart() const { return std::min(anchor_, position_); }
    int SelectionEnd() const { return std::max(anchor_, position_); }
    QString SelectedText() const; // line breaks as "\n"

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    friend class RichTextBox;
    friend class RichTextBoxAccessible;

    QTextLayout* LayoutOf(int line);
    // The text changed from this position on, in this line: the layouts of
    // the lines from it on are out of date.
    void Forget(int fromLine, int fromPosition);
    void Reset();
    void Dropped(int characters, int lines);
    void Sync(); // scroll ranges, then the caret into view
    void UpdateRanges();
    void UpdateLines(int first, int last); // the lines' rectangle (last past the end: all below)
    // A change only at the end of the caret's line, the last one, as the
    // view last showed it (a typed key, its echo, a Backspace): invalidates
    // what changed there and the caret, and returns true; else false.
    bool UpdateTail(int line, int caret);
    double TailRight(int line); // the right edge (viewport x) of what the line paints
    void RepaintAll();
    double Top() const;
    QPointF LineOrigin(int line) const; // where a line is drawn, in the viewport
    // The engine position under a point of the view: the nearest place
    // between two characters (where a click puts a selection's end), or,
    // with `onCharacter`, the character the point lies on.
    int PositionAt(const QPoint& point, bool onCharacter = false);
    void SetSelection(int anchor, int position);
    void Copy();

    RichTextBox* owner_;
    std::map<int, std::unique_ptr<QTextLayout>> layouts_;
    double widest_ = 0; // of the lines laid out so far
    int anchor_ = 0, position_ = 0;
    bool selecting_ = false;
    bool caretShown_ = true;
    QRect caretRect_; // where the caret was last painted
    QBasicTimer blink_;
    // What changed since the view last caught up with the text: the lines
    // from dirtyFrom_ on (none: INT_MAX), or everything.
    int dirtyFrom_ = INT_MAX;
    bool repaintAll_ = false;
    int syncedLines_ = 1; // the lines and the caret the view showed then
    int syncedCaret_ = 0;
    // The first position changed since then (none: INT_MAX); the caret's
    // line then (none: -1) with its height, the right edge of what it
    // painted, and the view's scroll position.
    int dirtyAt_ = INT_MAX;
    int syncedLine_ = -1;
    double syncedHeight_ = 0, syncedRight_ = 0;
    QPoint syncedScroll_;
};

} // namespace vostry
