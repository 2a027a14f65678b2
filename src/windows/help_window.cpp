#include "windows/help_window.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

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
    show();
    raise();
    activateWindow();
    return true;
}

} // namespace vostry
