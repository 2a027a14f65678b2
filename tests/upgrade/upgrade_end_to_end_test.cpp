// Old adventures opened through the main window: every level and correction
// they need, the windows those show, answered as a player would, then play
// exactly as the same adventure written at the current level; opened again
// they change nothing, and a new date of the definitions file refreshes only
// the System row.
#include "fixtures/old_levels.h"
#include "interpreter/walkthrough.h"
#include "interpreter/window_harness.h"
#include "platform/jet/jet_import.h"
#include "upgrade_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

// Records the title of every window the program shows, in order, and
// answers the modal ones: the adventure type as the "Vostry" dialect without
// pictures or character sets, every other window with its OK.
class PlayerAtTheWindows : public QObject {
  public:
    PlayerAtTheWindows() { qApp->installEventFilter(this); }
    ~PlayerAtTheWindows() override { qApp->removeEventFilter(this); }

    QStringList shown;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Show || !o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (!w->isWindow() || w->windowTitle().isEmpty() || w->inherits("frmZunEngMain"))
            return false;
        shown << w->windowTitle();
        if (w->isModal()) QTimer::singleShot(0, w, [w] { answer(w); });
        return false;
    }

  private:
    static void click(QWidget* w, const QString& text) {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->text() == text && b->isVisible()) b->click();
    }
    static void answer(QWidget* w) {
        if (w->windowTitle() == QLatin1String("Choose Type of Adventure")) {
            click(w, QStringLiteral("&Vostry"));
            click(w, QStringLiteral("&No")); // graphics and character sets
            click(w, QStringLiteral("&Execute"));
            return;
        }
        click(w, QStringLiteral("&OK"));
        click(w, QStringLiteral("OK"));
    }
};

class UpgradeEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("VOSTRY_JET_IMPORT", QByteArray(VOSTRY_JET_IMPORT_TOOL));
        ini = folder.file("Vostry.ini");
        test::WriteAllBytes(
            ini, test::ReadAllBytes(QStringLiteral(VOSTRY_SOURCE_DIR "/data/Vostry.ini")));
    }

    // Opens the adventure through the load command; the windows shown.
    QStringList open(test::WindowHarness& h, const QString& path) {
        PlayerAtTheWindows player;
        h.ctx().startUp.strIniPath = ini;
        h.Open(path);
        EXPECT_TRUE(h.dialogs().shown.empty()) << h.dialogs().shown.front().prompt.toStdString();
        EXPECT_TRUE(h.window().engine().Loaded());
        return player.shown;
    }
    // An open of an adventure that has nothing left to do: no window, no
    // change in any table.
    void expectNothingToDo(const QString& path) {
        const auto before = test::TableChecksums(path);
        test::WindowHarness h;
        EXPECT_EQ(open(h, path), QStringList());
        h.ctx().db.CloseDatabase();
        EXPECT_EQ(test::TableChecksums(path), before);
    }
    // A new date of the definitions file: one correcting window, and only the
    // System row changes.
    void expectOnlySystemRefreshed(const QString& path) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-3),
                                  QFileDevice::FileModificationTime));
        f.close();
        auto before = test::TableChecksums(path);
        {
            test::WindowHarness h;
            EXPECT_EQ(open(h, path), QStringList{"Correcting Database"});
            h.ctx().db.CloseDatabase();
        }
        auto after = test::TableChecksums(path);
        EXPECT_NE(after["System"], before["System"]);
        before.erase("System");
        after.erase("System");
        EXPECT_EQ(after, before);
        expectNothingToDo(path);
    }

    test::TempFolder folder;
    QString ini;
};

// A small adventure whose texts fit every level (5-letter words, short
// texts), with a few turns to play.
fixtures::AdventureSpec story() {
    fixtures::AdventureSpec s;
    s.location(0, "A small room. A door leads north.").exit("north", 1);
    s.location(1, "A hall.").exit("south", 0);
    s.word("north", 2, fixtures::WordType::Verb).word("south", 3, fixtures::WordType::Verb);
    s.word("n", 2, fixtures::WordType::Verb).word("s", 3, fixtures::WordType::Verb);
    s.word("get", 20, fixtures::WordType::Verb).word("drop", 21, fixtures::WordType::Verb);
    s.word("lamp", 50, fixtures::WordType::Noun).word("inven", 22, fixtures::WordType::Verb);
    s.object("A brass lamp", "lamp", "", 0);
    s.entry(0, "get", "lamp", "PRESENT 0 GET 0 MESSAGE 0 DONE");
    s.entry(0, "drop", "lamp", "CARRIED 0 DROP 0 OK");
    s.entry(0, "inven", "_", "INVEN");
    s.message("Taken.");
    // A stored date of the definitions file, so that its refresh runs.
    s.sysIniDate = QStringLiteral("2001-01-01 00:00:00");
    return s;
}

QString play(test::WindowHarness& h) {
    QString out = h.Text();
    for (const char* line : {"get lamp", "inven", "n", "drop lamp", "s", "n"}) {
        h.Type(QString::fromLatin1(line));
        out += h.Since();
    }
    return out;
}

} // namespace

TEST_F(UpgradeEndToEnd, OldLevelFixturesOpenPlayAsTheirTwinsAndSettle) {
    const QString twin = folder.file("twin.zvd");
    fixtures::WriteAdventure(twin, story());
    QString expected;
    {
        test::WindowHarness h;
        h.ctx().runtime.random().Seed(1);
        open(h, twin);
        expected = play(h);
    }
    for (int level : fixtures::OldLevels()) {
        SCOPED_TRACE(level);
        const QString path = folder.file(QStringLiteral("old%1.zvd").arg(level));
        fixtures::WriteAdventureAtLevel(path, story(), level);
        {
            test::WindowHarness h;
            h.ctx().runtime.random().Seed(1);
            const QStringList shown = open(h, path);
            ASSERT_FALSE(shown.isEmpty());
            EXPECT_TRUE(shown.contains("Correcting Database")) << shown.join(", ").toStdString();
            if (h.window().engine().Loaded()) {
                EXPECT_EQ(play(h), expected);
            }
        }
        expectNothingToDo(path);
        expectOnlySystemRefreshed(path);
    }
}

TEST_F(UpgradeEndToEnd, TheOldLighthousesShowTheirWindowsAndPlayTheirWalkthroughs) {
    REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* name;
        QStringList windows;
    } cases[] = {
        {"lighthouse-L0",
         {"Updating Database to Level V10", "Updating Database to Level V20", "Critical Changes",
          "Updating Database to Level V31", "Updating Database to Level V44",
          "Updating Database to Level V50", "Correcting Database", "Choose Type of Adventure"}},
        {"lighthouse-L20",
         {"Updating Database to Level V31", "Updating Database to Level V44",
          "Updating Database to Level V50", "Correcting Database", "Description Errors",
          "Choose Type of Adventure"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QString path = folder.file(name + ".zvd");
        test::WriteAllBytes(path,
                            test::ReadAllBytes(test::JetSample("adventures/" + name + ".zvd")));
        {
            test::WindowHarness h;
            h.ctx().runtime.random().Seed(1);
            EXPECT_EQ(open(h, path), c.windows);
            ASSERT_TRUE(h.window().engine().Loaded());
            test::PlayWalkthrough(
                h, test::ReadWalkthrough(test::JetSample("adventures/" + name + ".walk")));
        }
        expectNothingToDo(path);
    }
}
