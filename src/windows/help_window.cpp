#include "windows/help_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace vostry {

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Vostry Engine Help"));
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("browser"));
    // Every link of the help leads to another of its pages.
    browser_->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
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
    const QWidget* anchor = modal ? modal : parentWidget() ? parentWidget()->window() : nullptr;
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

void HelpWindow::placeBeside(const QWidget* anchor, bool overDialog) {
    const QRect beside = anchor->frameGeometry();
    const QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    // The frame is added to the client size the window is given.
    const QMargins frame(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const int rightRoom = room.right() - beside.right();
    const int leftRoom = beside.left() - room.left();
    const int belowRoom = room.bottom() - beside.bottom();
    constexpr int kWidth = 640, kHeight = 560, kNarrowest = 240, kLowest = 160;
    // Beside the main window only where there is room: else it opens
    // where the window system puts it.
    if (!overDialog && std::max(rightRoom, leftRoom) < kNarrowest && belowRoom < kLowest) return;
    QRect outer;
    if (std::max(rightRoom, leftRoom) >= kNarrowest || belowRoom < kLowest) {
        // Beside it, on the side with room; as high as the screen allows.
        const bool right = rightRoom >= kNarrowest || rightRoom >= leftRoom;
        const int width = std::min(kWidth, std::max(right ? rightRoom : leftRoom, kNarrowest));
        const int height = std::min(kHeight, room.height());
        const int x = std::clamp(right ? beside.right() + 1 : beside.left() - width, room.left(),
                                 std::max(room.left(), room.right() + 1 - width));
        const int y =
            std::clamp(beside.top(), room.top(), std::max(room.top(), room.bottom() + 1 - height));
        outer = QRect(x, y, width, height);
    } else {
        // Under it.
        const int width = std::min(kWidth, room.width());
        const int x =
            std::clamp(beside.left(), room.left(), std::max(room.left(), room.right() + 1 - width));
        outer = QRect(x, beside.bottom() + 1, width, std::min(kHeight, belowRoom));
    }
    setGeometry(outer.left() + frame.left(), outer.top() + frame.top(), outer.width() - frameWidth,
                outer.height() - frameHeight);
}

} // namespace vostry
