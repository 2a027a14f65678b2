#pragma once

#include <QString>
#include <QTextCursor>
#include <QWidget>
#include <cstdint>
#include <vector>

class QKeyEvent;
class QTextCharFormat;
class QTextDocument;

namespace vostry {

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
    explicit RichTextBox(QWidget* parent = nullptr);
    ~RichTextBox() override;

    // For placing the box in a window layout.
    QWidget* widget() { return this; }
    // The inner view that takes the focus and receives the keys.
    QWidget* view() const;

    // The whole text, line breaks as CR LF. Cheap: the text is kept as it is
    // written, so callers may ask for it (or its length) after every piece.
    const QString& Text() const { return text_; }
    int TextLength() const { return static_cast<int>(text_.size()); }
    // Replaces the whole text; the new text takes the current attributes and
    // the caret goes to the start.
    void SetText(const QString& text);

    // The caret. Setting it past the end puts it at the end (below 0 at the
    // start), and empties the selection. A position between the CR and the LF of a line break is
    // taken as the end of that line.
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

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class View;

    // The attributes a piece of text is inserted with.
    struct Attributes {
        int32_t color = 0;
        QString fontName;
        double fontSize = 0;
        bool bold = false;
        bool operator==(const Attributes&) const = default;
    };
    // Text written at the end that the document has not taken in yet.
    struct Run {
        QString text;
        Attributes attributes;
    };

    // Conversions between the engine's positions (CR LF = 2) and the
    // document's (one separator per line break); both need Flush() first.
    int ToDocument(int position, bool roundUp) const;
    int FromDocument(int position) const;

    static QTextCharFormat FormatOf(const Attributes& attributes);
    void ApplyToSelection(const QTextCharFormat& format);
    void InsertIntoDocument(const QString& text, const QTextCharFormat& format);
    void Flush();
    void ScheduleFlush();
    void DropOldestLines();

    View* view_;
    QTextDocument* doc_;
    QTextCursor cursor_; // the engine's caret and selection, in document positions
    QString text_;       // the text in the engine's form, always complete
    std::vector<Run> pending_;
    int selStart_ = 0;
    int selLength_ = 0;
    Attributes sel_;
    int32_t backColor_ = 0xFFFFFF;
    int keptLength_ = 0;
    bool flushScheduled_ = false;
};

} // namespace vostry
