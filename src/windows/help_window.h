#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QString>

class QTextBrowser;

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

// A window that shows one topic of the help and follows its links. It is a
// main window of its own, with its title (a screen reader names it by it);
// Escape closes it.
class HelpWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the topic with the context number from the help whose contents
    // page is helpFile, and brings the window to the front. Returns false and
    // shows nothing when helpFile does not exist. Asked from a modal dialog,
    // the window takes input while the dialog is open, and it opens beside
    // the dialog (else beside its parent) rather than over its buttons.
    bool ShowTopic(const QString& helpFile, int context);

    QTextBrowser* browser() const { return browser_; }

  private:
    // Places the window beside `anchor` where the screen has room; beside a
    // dialog it also shrinks to stay off it, and moves the dialog aside.
    void placeBeside(QWidget* anchor, bool overDialog);

    QTextBrowser* browser_;
};

} // namespace vostry
