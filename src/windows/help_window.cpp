#include "windows/help_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QWindow>
#include <algorithm>

namespace vostry {

HelpWindow::HelpWindow(QWidget* parent) : QMainWindow(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Vostry Engine Help"));
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("browser"));
    // Every link of the help leads to another of its pages.
    browser_->setOpenExternalLinks(false);
    setCentralWidget(browser_);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Vostry Engine Help") : title);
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
    // A modal dialog blocks every window but its own: the help belongs to
    // the dialog that asked for it while that is open.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == this) modal = nullptr;
    QWidget* anchor = modal ? modal : parentWidget() ? parentWidget()->window() : nullptr;
    const bool wasShown = isVisible();
    if (!windowHandle()) create();
    QWindow* owner = modal            ? modal->windowHandle()
                     : parentWidget() ? parentWidget()->window()->windowHandle()
                                      : nullptr;
    if (windowHandle() && windowHandle()->transientParent() != owner)
        windowHandle()->setTransientParent(owner);
    // Where the player left it stays, unless that hides the dialog.
    if (anchor && (!wasShown || (modal && frameGeometry().intersects(anchor->frameGeometry()))))
        placeBeside(anchor, modal != nullptr);
    show();
    raise();
    activateWindow();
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
    const HelpPlace place =
        PlaceHelp(screen->availableGeometry(), anchor->frameGeometry(), overDialog);
    if (place.anchor != anchor->frameGeometry().topLeft()) anchor->move(place.anchor);
    if (place.help.isNull()) return;
    // The frame is added to the client size the window is given.
    const QMargins frame(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    setGeometry(place.help.left() + frame.left(), place.help.top() + frame.top(),
                place.help.width() - frame.left() - frame.right(),
                place.help.height() - frame.top() - frame.bottom());
}

} // namespace vostry
