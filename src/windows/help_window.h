// SPDX-License-Identifier: MIT
#pragma once

#include "platform/widgets/accessible_factory.h"

#include <QAccessible>
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTextBrowser>
#include <vector>

namespace vostry {

// The engine's help: a few HTML pages installed beside the program. The
// start-up searches for the contents page by this name; the other pages lie
// in the same folder and are reached by its links.
inline const QString kHelpFileName = QStringLiteral("vostry-help.html");

// The context number of the contents page, the help's default topic.
constexpr int kHelpDefaultTopic = 0;

// The page of the help that a context number opens: the windows that offer
// help have a page each; any other number opens the contents.
QString PageOfContext(int context);

// Where the help goes beside a window (`anchor`, its frame on the screen)
// within the room of the screen: the help's frame (null: where the window
// system puts it), and where the window's frame goes to make room for it
// (where it is, when it stays). Beside a dialog the two never overlap
// where the room allows it: the dialog moves aside, or up with the help
// under it.
struct HelpPlace {
    QRect help;
    QPoint anchor;
};
HelpPlace PlaceHelp(const QRect& room, const QRect& anchor, bool overDialog);

// The text of a help page as the player reads it: read-only, with a caret
// that the keys move (a screen reader reads by it, and reads the page
// whole), and links that Tab reaches and Enter follows. A screen reader
// meets each link as a link of its own, named by its text.
class HelpText : public QTextBrowser {
    Q_OBJECT
  public:
    explicit HelpText(QWidget* parent = nullptr);
    ~HelpText() override;

    // A link of the page: its place in the text, where it leads, its text.
    struct Link {
        int start = 0, end = 0;
        QString href;
        QString text;
    };
    const std::vector<Link>& Links() const { return links_; }
    // The link Tab has put the caret on (-1: none).
    int CurrentLink() const { return currentLink_; }
    // Follows a link of the page, as Enter on it does.
    void FollowLink(int index);
    // The screen reader's object of a link (made when first asked for).
    QAccessibleInterface* LinkInterface(int index);

  public slots:
    // The page before and after in the history: shown as a followed link's
    // page is, and told whole.
    void backward() override;
    void forward() override;

  protected:
    // Tab and Shift+Tab go from link to link.
    bool focusNextPrevChild(bool next) override;
    // Every page shown (a link followed, back, forward) comes through here.
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

  public:
    // While a page is being shown the text tells a screen reader nothing
    // (its object says it is not valid, and the platform drops its news).
    bool Showing() const { return showing_; }

  private:
    // Shows a page, with the platform's piecemeal news of the replaced
    // text kept from the screen reader, which is told of the page once,
    // whole (pageShown).
    template <class Show> void showPage(Show show);
    // A new page: its links, its name, the caret at its top, and a screen
    // reader told of it as of a newly focused text.
    void pageShown();
    void caretMoved();

    std::vector<Link> links_;
    PartInterfaces linkInterfaces_;
    int currentLink_ = -1;
    bool showing_ = false;
};

// A window that shows one topic of the help and follows its links. It is a
// main window of its own, with its title (a screen reader names it by it);
// Escape closes it; Alt+Left and Alt+Right go back and forward.
class HelpWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the topic with the context number from the help whose contents
    // page is helpFile, and brings the window to the front with its text
    // focused. Returns false and shows nothing when helpFile does not
    // exist. Shown for the first time, it opens beside the modal dialog that
    // is open (else beside its parent) rather than over its buttons; the
    // window that asks makes it its own window's child, so that it takes
    // input while that window is modal.
    bool ShowTopic(const QString& helpFile, int context);

    HelpText* browser() const { return browser_; }

  private:
    // Places the window beside `anchor` where the screen has room; beside a
    // dialog it also shrinks to stay off it, and moves the dialog aside.
    void placeBeside(QWidget* anchor, bool overDialog);

    HelpText* browser_;
};

} // namespace vostry
