// SPDX-License-Identifier: MIT
#include "interpreter/frm_zun_eng_main.h"
#include "test_support.h"
#include "windows/help_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

QString helpDir() {
    return QStringLiteral(VOSTRY_SOURCE_DIR "/help");
}

// The targets of the links on the page the browser shows.
QStringList linksOf(const QTextBrowser& browser) {
    QStringList links;
    for (QTextBlock b = browser.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (!href.isEmpty() && !links.contains(href)) links << href;
        }
    return links;
}

TEST(HelpWindowTest, DefaultTopicShowsTheContents) {
    HelpWindow help;
    const QString contents = helpDir() + QLatin1Char('/') + kHelpFileName;
    ASSERT_TRUE(help.ShowTopic(contents, kHelpDefaultTopic));
    EXPECT_TRUE(help.isVisible());
    EXPECT_EQ(help.browser()->source(), QUrl::fromLocalFile(contents));
    EXPECT_EQ(help.windowTitle(), "Vostry Engine Help");
    const QString text = help.browser()->toPlainText();
    for (const char* topic :
         {"Opening an adventure", "Playing: typing commands", "Saving and loading a game", "OOPS",
          "AGAIN", "Scripts", "The trace file"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(topic))) << topic;
}

TEST(HelpWindowTest, MissingHelpShowsNothing) {
    test::TempFolder dir;
    HelpWindow help;
    EXPECT_FALSE(help.ShowTopic(dir.file(kHelpFileName), kHelpDefaultTopic));
    EXPECT_FALSE(help.ShowTopic(QString(), kHelpDefaultTopic));
    EXPECT_FALSE(help.isVisible());
}

// Every page is reachable from the contents, every link opens a page of the
// help, and every page leads back to the contents.
TEST(HelpWindowTest, EveryLinkOpensAPageOfTheHelp) {
    HelpWindow help;
    const QDir dir(helpDir());
    const QStringList pages = dir.entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_TRUE(pages.contains(kHelpFileName));
    QSet<QString> reached{kHelpFileName};
    for (const QString& page : pages) {
        ASSERT_TRUE(help.ShowTopic(dir.filePath(page), kHelpDefaultTopic));
        EXPECT_FALSE(help.browser()->documentTitle().isEmpty()) << page.toStdString();
        const QStringList links = linksOf(*help.browser());
        if (page != kHelpFileName) {
            EXPECT_TRUE(links.contains(kHelpFileName)) << page.toStdString();
        }
        for (const QString& link : links) {
            EXPECT_TRUE(QFileInfo(dir.filePath(link)).isFile())
                << page.toStdString() << " -> " << link.toStdString();
            reached.insert(link);
        }
    }
    for (const QString& page : pages)
        EXPECT_TRUE(reached.contains(page)) << page.toStdString() << " is linked from nowhere";

    // Following a link shows its page.
    ASSERT_TRUE(help.ShowTopic(dir.filePath(kHelpFileName), kHelpDefaultTopic));
    help.browser()->setSource(QUrl(QStringLiteral("playing.html")));
    EXPECT_EQ(help.windowTitle(), "Playing: typing commands");
    EXPECT_TRUE(help.browser()->toPlainText().contains("AND"));
}

} // namespace

namespace {

// Each window's help button opens its own page; an unknown number opens the
// contents.
TEST(HelpWindowTest, ContextNumbersOpenTheirPage) {
    const QString contents = helpDir() + QLatin1Char('/') + kHelpFileName;
    auto page = [](const char* name) { return helpDir() + QLatin1Char('/') + name; };
    const QString settings = page("adventure-settings.html");
    const std::vector<std::pair<int, QString>> cases = {{4849, page("sound-setup.html")},
                                                        {4878, settings},
                                                        {4882, settings},
                                                        {4870, page("colour-picker.html")},
                                                        {4867, page("diagnostics.html")},
                                                        {4877, contents},
                                                        {0, contents}};
    for (const auto& [context, page] : cases) {
        HelpWindow help;
        ASSERT_TRUE(help.ShowTopic(contents, context));
        EXPECT_EQ(help.browser()->source(), QUrl::fromLocalFile(page)) << context;
    }
}

} // namespace

namespace {

// Beside a dialog on a small screen both stay readable: the dialog moves
// aside (or up) to make room, and the help never lies over it.
TEST(HelpWindowTest, BesideADialogOnASmallScreenNeitherCoversTheOther) {
    const QSize dialog(570, 295); // the Sound page, as the settings dialog shows it
    const struct {
        QSize screen;
        bool moves;
    } cases[] = {{QSize(1024, 768), false}, {QSize(800, 600), true}, {QSize(640, 480), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height());
        const QRect room(QPoint(0, 0), c.screen);
        // Opened over the middle of a main window that fills the screen.
        const QRect anchor(QPoint((c.screen.width() - dialog.width()) / 2,
                                  (c.screen.height() - dialog.height()) / 2 + 40),
                           dialog);
        const HelpPlace place = PlaceHelp(room, anchor, true);
        const QRect moved(place.anchor, dialog);
        EXPECT_EQ(place.anchor != anchor.topLeft(), c.moves);
        EXPECT_TRUE(room.contains(moved));
        ASSERT_FALSE(place.help.isNull());
        EXPECT_TRUE(room.contains(place.help));
        EXPECT_FALSE(place.help.intersects(moved));
        EXPECT_TRUE(place.help.width() >= 200 && place.help.height() >= 160)
            << place.help.width() << "x" << place.help.height();
    }
    // Beside the main window only where there is room.
    EXPECT_TRUE(PlaceHelp(QRect(0, 0, 800, 600), QRect(0, 0, 800, 600), false).help.isNull());
    const HelpPlace beside = PlaceHelp(QRect(0, 0, 1600, 900), QRect(0, 0, 900, 700), false);
    EXPECT_EQ(beside.help, QRect(900, 0, 640, 560));
    EXPECT_EQ(beside.anchor, QPoint(0, 0));
}

} // namespace

namespace {

// The key that plays a script's next command is found in the help: on the
// Scripts page and on the page of every key.
TEST(HelpWindowTest, TheScriptsAndKeysPagesNameTheKeyOfNext) {
    const QString key = kNextScriptKey.toString(QKeySequence::NativeText);
    for (const char* page : {"scripts.html", "keys.html"}) {
        QFile f(helpDir() + QLatin1Char('/') + QLatin1String(page));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << page;
        EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(key)) << page;
    }
}

} // namespace
