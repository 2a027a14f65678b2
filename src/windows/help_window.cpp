// SPDX-License-Identifier: MIT
#include "windows/help_window.h"

#include "windows/screen_fit.h"

#include "platform/installation.h"
#include "platform/widgets/accessible_factory.h"
#include "platform/widgets/rich_text_box_accessible.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <utility>

namespace vostry {

namespace {

const QString kHelpTitle = QStringLiteral("Vostry Engine Help");

// The contents page names the demo adventure by a text in a typewriter
// font that says where an installation and a build folder keep it, marked
// at its start by an anchor named demo-path (the mark holds the first
// character). Where the engine finds the demo beside itself, the demo's own
// path takes that text's place.
void ShowDemoPath(QTextDocument& page) {
    const QString demo = installation::DemoAdventurePath(QCoreApplication::applicationDirPath());
    if (demo.isEmpty()) return;
    for (QTextBlock b = page.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment mark = it.fragment();
            if (!mark.charFormat().anchorNames().contains(QLatin1String("demo-path"))) continue;
            int end = mark.position() + mark.length();
            if (++it; !it.atEnd() && !it.fragment().charFormat().isAnchor() &&
                      it.fragment().charFormat().fontFamilies() == mark.charFormat().fontFamilies())
                end = it.fragment().position() + it.fragment().length();
            QTextCursor text(&page);
            text.setPosition(mark.position());
            text.setPosition(end, QTextCursor::KeepAnchor);
            text.insertText(QDir::toNativeSeparators(demo));
            return;
        }
}

// A link of a help page as a screen reader meets it: an object of its own,
// named by its text, that takes the focus when Tab reaches it and follows
// the link when pressed.
class LinkAccessible final : public PartAccessible<HelpText> {
  public:
    using PartAccessible::PartAccessible;

    bool isValid() const override {
        return owner_ && index_ < static_cast<int>(owner_->Links().size());
    }
    QString text(QAccessible::Text t) const override {
        return isValid() && t == QAccessible::Name ? link().text : QString();
    }
    QRect rect() const override {
        if (!isValid()) return {};
        QTextCursor from(owner_->document()), to(owner_->document());
        from.setPosition(link().start);
        to.setPosition(link().end);
        const QRect r = owner_->cursorRect(from).united(owner_->cursorRect(to));
        return QRect(owner_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.linked = true;
        s.focused = owner_->hasFocus() && owner_->CurrentLink() == index_;
        if (!owner_->isVisible()) s.invisible = true;
        return s;
    }
    void doAction(const QString& name) override {
        if (isValid() && name == pressAction()) owner_->FollowLink(index_);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return name == pressAction() ? QStringList{QStringLiteral("Return")} : QStringList{};
    }

  private:
    const HelpText::Link& link() const { return owner_->Links()[static_cast<size_t>(index_)]; }
};

// The text of the page: read-only, multi-line, with the caret that the
// keys move; its children are the page's links.
class HelpTextAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit HelpTextAccessible(HelpText* text)
        : QAccessibleWidget(text, QAccessible::EditableText) {}

    // Not while a page is being shown: the platform then drops the
    // text's own news of it.
    bool isValid() const override { return QAccessibleWidget::isValid() && !browser()->Showing(); }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.multiLine = true;
        s.selectableText = true;
        s.focusable = true;
        // While Tab holds a link, the link has the focus.
        s.focused = browser()->hasFocus() && browser()->CurrentLink() < 0;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && browser()->accessibleName().isEmpty())
            return browser()->documentTitle();
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return static_cast<int>(browser()->Links().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        return browser()->LinkInterface(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (browser()->LinkInterface(i) == child) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* link = browser()->LinkInterface(i);
                link->rect().contains(x, y))
                return link;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const int current = browser()->CurrentLink();
        if (current >= 0 && browser()->hasFocus()) return browser()->LinkInterface(current);
        return QAccessibleWidget::focusChild();
    }

    // ---- the text ----
    QString text(int startOffset, int endOffset) const override {
        const QString all = plain();
        startOffset = std::clamp(startOffset, 0, static_cast<int>(all.size()));
        if (endOffset < 0 || endOffset > all.size()) endOffset = static_cast<int>(all.size());
        return startOffset < endOffset ? all.mid(startOffset, endOffset - startOffset) : QString();
    }
    int characterCount() const override { return browser()->document()->characterCount() - 1; }
    int cursorPosition() const override { return browser()->textCursor().position(); }
    void setCursorPosition(int position) override {
        QTextCursor c = browser()->textCursor();
        c.setPosition(std::clamp(position, 0, characterCount()));
        browser()->setTextCursor(c);
        browser()->ensureCursorVisible();
    }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        const QTextCursor c = browser()->textCursor();
        if (selectionIndex != 0 || !c.hasSelection()) return;
        *startOffset = c.selectionStart();
        *endOffset = c.selectionEnd();
    }
    int selectionCount() const override { return browser()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex != 0) return;
        QTextCursor c = browser()->textCursor();
        c.clearSelection();
        browser()->setTextCursor(c);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0) return;
        const int count = characterCount();
        QTextCursor c = browser()->textCursor();
        c.setPosition(std::clamp(startOffset, 0, count));
        c.setPosition(std::clamp(endOffset, 0, count), QTextCursor::KeepAnchor);
        browser()->setTextCursor(c);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override {
        return segment(TextSide::Before, offset, type, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override {
        return segment(TextSide::At, offset, type, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override {
        return segment(TextSide::After, offset, type, startOffset, endOffset);
    }
    QRect characterRect(int offset) const override {
        if (offset < 0 || offset >= characterCount()) return {};
        QTextCursor c(browser()->document());
        c.setPosition(offset);
        const QRect at = browser()->cursorRect(c);
        c.setPosition(offset + 1, QTextCursor::KeepAnchor);
        const QString character = c.selectedText();
        const QFontMetrics metrics(c.charFormat().font());
        const int width = std::max(
            1, metrics.horizontalAdvance(character.isEmpty() ? QStringLiteral(" ") : character));
        return QRect(browser()->viewport()->mapToGlobal(at.topLeft()), QSize(width, at.height()));
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint p = browser()->viewport()->mapFromGlobal(point);
        if (!browser()->viewport()->rect().contains(p)) return -1;
        return browser()->cursorForPosition(p).position();
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        setSelection(0, startIndex, endIndex);
        browser()->ensureCursorVisible();
    }
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

  private:
    HelpText* browser() const { return static_cast<HelpText*>(widget()); }
    // One character per position of the document: a paragraph's end is a
    // line break.
    QString plain() const { return browser()->document()->toPlainText(); }

    // The line at a position as the page shows it (a paragraph wraps into
    // several): its start, and its end, with the paragraph's break after
    // its last line.
    std::pair<int, int> lineAround(int position) const {
        const QTextBlock block = browser()->document()->findBlock(position);
        if (!block.isValid()) return {position, position};
        const int blockEnd = std::min(block.position() + block.length(), characterCount());
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0) return {block.position(), blockEnd};
        const QTextLine line = layout->lineForTextPosition(position - block.position());
        if (!line.isValid()) return {block.position(), blockEnd};
        const int start = block.position() + line.textStart();
        const bool last = line.lineNumber() == layout->lineCount() - 1;
        return {start, last ? blockEnd : start + line.textLength()};
    }

    QString segment(TextSide side, int offset, QAccessible::TextBoundaryType type, int* startOffset,
                    int* endOffset) const {
        const int count = characterCount();
        if (offset == -1) offset = count;
        *startOffset = *endOffset = -1;
        if (count == 0 || offset < 0 || offset > count) return {};
        if ((side == TextSide::Before && offset == 0) ||
            (side == TextSide::After && offset == count))
            return {};
        if (type == QAccessible::LineBoundary) {
            std::pair<int, int> line = lineAround(std::min(offset, count - 1));
            if (side == TextSide::Before) {
                if (line.first == 0) return {};
                line = lineAround(line.first - 1);
            } else if (side == TextSide::After) {
                if (line.second >= count) return {};
                line = lineAround(line.second);
            }
            *startOffset = line.first;
            *endOffset = line.second;
            return text(line.first, line.second);
        }
        if (type == QAccessible::NoBoundary) {
            *startOffset = side == TextSide::After ? offset : 0;
            *endOffset = side == TextSide::Before ? offset : count;
            return text(*startOffset, *endOffset);
        }
        if (side == TextSide::At && offset == count) {
            if (type == QAccessible::CharBoundary) return {};
            --offset;
        }
        return SearchTextBoundary(plain(), side, offset, type, startOffset, endOffset);
    }
};

QAccessibleInterface* Factory(const QString& key, QObject* object) {
    if (key != QLatin1String("vostry::HelpText")) return nullptr;
    auto* text = qobject_cast<HelpText*>(object);
    return text ? new HelpTextAccessible(text) : nullptr;
}

} // namespace

// ---- the text ----

HelpText::HelpText(QWidget* parent) : QTextBrowser(parent) {
    AnswerWith<HelpTextAccessible>(&Factory, this);
    setObjectName(QStringLiteral("browser"));
    // Every link of the help leads to another of its pages.
    setOpenExternalLinks(false);
    // The caret moves with the keys, as in any text a screen reader reads.
    setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { caretMoved(); });
    connect(this, &QTextEdit::selectionChanged, this, [this] { caretMoved(); });
}

HelpText::~HelpText() = default;

QAccessibleInterface* HelpText::LinkInterface(int index) {
    return linkInterfaces_.Get(index, static_cast<int>(links_.size()),
                               [this](int i) { return new LinkAccessible(this, i); });
}

void HelpText::FollowLink(int index) {
    if (index < 0 || index >= static_cast<int>(links_.size())) return;
    setSource(QUrl(links_[static_cast<size_t>(index)].href));
}

// The platform tells a replaced page piecemeal (the old text gone, the new
// one come, the caret at its start) before the page is whole, and a screen
// reader then moves to the text without a word and takes the page's own
// announcement for one it has made. Only this text's news is kept back,
// and only while the page is shown: whatever happens meanwhile (an
// exception too), the text tells again afterwards.
template <class Show> void HelpText::showPage(Show show) {
    struct Quiet {
        bool& showing;
        explicit Quiet(bool& flag) : showing(flag) { showing = true; }
        ~Quiet() { showing = false; }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;
    };
    {
        const Quiet quiet(showing_);
        show();
        ShowDemoPath(*document());
        linkInterfaces_.Forget();
        setAccessibleName(documentTitle());
        // The new page is read from its top, as a browser shows it.
        moveCursor(QTextCursor::Start);
    }
    pageShown();
}

void HelpText::doSetSource(const QUrl& name, QTextDocument::ResourceType type) {
    showPage([&] { QTextBrowser::doSetSource(name, type); });
}

// The history's pages are shown past doSetSource: they are taken as a
// followed link's page is.
void HelpText::backward() {
    if (isBackwardAvailable()) showPage([this] { QTextBrowser::backward(); });
}

void HelpText::forward() {
    if (isForwardAvailable()) showPage([this] { QTextBrowser::forward(); });
}

void HelpText::pageShown() {
    linkInterfaces_.Forget();
    links_.clear();
    currentLink_ = -1;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QString href = f.charFormat().anchorHref();
            if (href.isEmpty()) continue;
            // A link whose text changes format is one link.
            if (!links_.empty() && links_.back().href == href &&
                links_.back().end == f.position()) {
                links_.back().end = f.position() + f.length();
                links_.back().text += f.text();
            } else {
                links_.push_back({f.position(), f.position() + f.length(), href, f.text()});
            }
        }
    if (!QAccessible::isActive()) return;
    // Each page is an object of its own to a screen reader: one that has
    // the focus already is not spoken again when told of it (back and
    // forward come from the text itself), and a new one is, by its name
    // and its first line, as any newly focused text.
    if (QAccessibleInterface* page = QAccessible::queryAccessibleInterface(this))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(page));
    if (hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

bool HelpText::focusNextPrevChild(bool next) {
    const bool moved = QTextBrowser::focusNextPrevChild(next);
    // The link reached is selected without a word of it to the caret's
    // listeners.
    caretMoved();
    return moved;
}

void HelpText::caretMoved() {
    int now = -1;
    const QTextCursor c = textCursor();
    if (c.hasSelection())
        for (size_t i = 0; i < links_.size(); ++i)
            if (links_[i].start <= c.selectionStart() && c.selectionEnd() <= links_[i].end)
                now = static_cast<int>(i);
    if (now == currentLink_) return;
    currentLink_ = now;
    if (!QAccessible::isActive() || !hasFocus()) return;
    if (now >= 0) {
        QAccessibleEvent focus(LinkInterface(now), QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    } else {
        QAccessibleEvent focus(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

// ---- the window ----

HelpWindow::HelpWindow(QWidget* parent) : QMainWindow(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(kHelpTitle);
    browser_ = new HelpText(this);
    setCentralWidget(browser_);
    const auto key = [this](const QKeySequence& sequence, const std::function<void()>& action) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    key(QKeySequence(Qt::Key_Escape), [this] { close(); });
    key(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { browser_->backward(); });
    key(QKeySequence(Qt::ALT | Qt::Key_Right), [this] { browser_->forward(); });
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? kHelpTitle : title);
    });
    resize(640, 560);
}

QString PageOfContext(int context) {
    if (context == 4849) return QStringLiteral("sound-setup.html");
    if (context >= 4878 && context <= 4882) return QStringLiteral("adventure-settings.html");
    if (context == 4870) return QStringLiteral("colour-picker.html");
    if (context == 4867) return QStringLiteral("diagnostics.html");
    return kHelpFileName;
}

// A number without a page of its own opens the contents, as a help viewer
// opens a file at its start.
bool HelpWindow::ShowTopic(const QString& helpFile, int context) {
    const QFileInfo contents(helpFile);
    if (helpFile.isEmpty() || !contents.isFile()) return false;
    const QString name = PageOfContext(context);
    const QFileInfo page(contents.dir(), name);
    browser_->setSource(QUrl::fromLocalFile(name != kHelpFileName && page.isFile()
                                                ? page.absoluteFilePath()
                                                : contents.absoluteFilePath()));
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == this) modal = nullptr;
    QWidget* anchor = modal ? modal : parentWidget() ? parentWidget()->window() : nullptr;
    // Placed before it is shown (made first, so that its frame is known);
    // where the player left it, it stays, unless that hides the dialog.
    if (!windowHandle()) create();
    if (anchor &&
        (isHidden() || (modal && FrameGeometryOf(this).intersects(FrameGeometryOf(anchor)))))
        placeBeside(anchor, modal != nullptr);
    show();
    raise();
    activateWindow();
    browser_->setFocus(Qt::OtherFocusReason);
    return true;
}

HelpPlace PlaceHelp(const QRect& room, const QRect& anchor, bool overDialog) {
    constexpr int kWidth = 640, kHeight = 560, kNarrowest = 240, kLowest = 160;
    // Narrower than that still reads, where a dialog would else be covered.
    constexpr int kNarrowestBesideDialog = 200;
    const int rightRoom = room.right() - anchor.right();
    const int leftRoom = anchor.left() - room.left();
    const int belowRoom = room.bottom() - anchor.bottom();
    const auto clampX = [&](int x, int width) {
        return std::clamp(x, room.left(), std::max(room.left(), room.right() + 1 - width));
    };
    const auto clampY = [&](int y, int height) {
        return std::clamp(y, room.top(), std::max(room.top(), room.bottom() + 1 - height));
    };
    // Beside it, on the side with room; as high as the screen allows.
    const auto beside = [&](const QRect& at, int rightFree, int leftFree, int narrowest) {
        const bool right = rightFree >= narrowest || rightFree >= leftFree;
        const int width = std::min(kWidth, std::max(right ? rightFree : leftFree, narrowest));
        const int height = std::min(kHeight, room.height());
        return QRect(clampX(right ? at.right() + 1 : at.left() - width, width),
                     clampY(at.top(), height), width, height);
    };
    // Under it.
    const auto under = [&](const QRect& at, int belowFree) {
        const int width = std::min(kWidth, room.width());
        return QRect(clampX(at.left(), width), at.bottom() + 1, width,
                     std::min(kHeight, belowFree));
    };
    if (std::max(rightRoom, leftRoom) >= kNarrowest)
        return {beside(anchor, rightRoom, leftRoom, kNarrowest), anchor.topLeft()};
    if (!overDialog) {
        // Beside the main window only where there is room: else it opens
        // where the window system puts it.
        if (belowRoom >= kLowest) return {under(anchor, belowRoom), anchor.topLeft()};
        return {QRect(), anchor.topLeft()};
    }
    if (belowRoom >= kLowest) return {under(anchor, belowRoom), anchor.topLeft()};
    // The dialog moves to the edge of the screen on the side with less
    // room, the help takes the rest of the width ...
    const int freeWidth = room.width() - anchor.width();
    if (freeWidth >= kNarrowestBesideDialog) {
        const bool helpRight = rightRoom >= leftRoom;
        QRect moved = anchor;
        moved.moveLeft(helpRight ? room.left() : room.right() + 1 - anchor.width());
        moved.moveTop(clampY(anchor.top(), anchor.height()));
        return {beside(moved, helpRight ? freeWidth : -1, helpRight ? -1 : freeWidth,
                       kNarrowestBesideDialog),
                moved.topLeft()};
    }
    // ... or, on a screen narrower than that, up to the top, with the help
    // under it.
    const int freeHeight = room.height() - anchor.height();
    if (freeHeight >= kLowest) {
        QRect moved = anchor;
        moved.moveTop(room.top());
        moved.moveLeft(clampX(anchor.left(), anchor.width()));
        return {under(moved, freeHeight), moved.topLeft()};
    }
    // A screen too small for both: beside it, as little over it as can be.
    return {beside(anchor, rightRoom, leftRoom, kNarrowest), anchor.topLeft()};
}

void HelpWindow::placeBeside(QWidget* anchor, bool overDialog) {
    const QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // The frames as the window system reports them (see screen_fit.h).
    const QRect anchorFrame = FrameGeometryOf(anchor);
    const HelpPlace place = PlaceHelp(screen->availableGeometry(), anchorFrame, overDialog);
    if (place.anchor != anchorFrame.topLeft()) MoveFrameTo(anchor, place.anchor);
    if (place.help.isNull()) return;
    // The frame is added to the client size the window is given. Before
    // the window is first shown the window manager has not framed it yet:
    // it will be framed as the window beside it is.
    const QMargins frame = FrameMarginsOf(this);
    setGeometry(place.help.left() + frame.left(), place.help.top() + frame.top(),
                place.help.width() - frame.left() - frame.right(),
                place.help.height() - frame.top() - frame.bottom());
}

} // namespace vostry
