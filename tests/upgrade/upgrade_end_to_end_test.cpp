// SPDX-License-Identifier: MIT
// Old adventures opened through the main window: every level and correction
// they need, the windows those show, answered as a player would, then play
// exactly as the same adventure written at the current level; opened again
// they change nothing, and a new date of the definitions file refreshes only
// the System row.
#include "fixtures/old_levels.h"
#include "interpreter/walkthrough.h"
#include "interpreter/window_harness.h"
#include "platform/jet/jet_import.h"
#include "platform/widgets/picture_box.h"
#include "upgrade_harness.h"

#include "upgrade/framework/checked_stamp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace vostry;

namespace {

// Records the title of every window the program shows, in order, and the
// text of every report, and answers the modal ones: the adventure type as
// the "Vostry" dialect without pictures or character sets, every other
// window with its OK.
class PlayerAtTheWindows : public QObject {
  public:
    // takeDefaults: the adventure type window is answered with Enter, as it
    // comes up.
    explicit PlayerAtTheWindows(bool takeDefaults = false) : takeDefaults_(takeDefaults) {
        qApp->installEventFilter(this);
    }
    ~PlayerAtTheWindows() override { qApp->removeEventFilter(this); }

    QStringList shown;
    QStringList reports;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Show || !o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (!w->isWindow() || w->windowTitle().isEmpty() || w->inherits("frmZunEngMain"))
            return false;
        shown << w->windowTitle();
        if (const auto* text = w->findChild<QPlainTextEdit*>()) reports << text->toPlainText();
        if (w->isModal())
            QTimer::singleShot(0, w, [w, defaults = takeDefaults_] { answer(w, defaults); });
        return false;
    }

  private:
    static void click(QWidget* w, const QString& text) {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->text() == text && b->isVisible()) b->click();
    }
    static void answer(QWidget* w, bool takeDefaults) {
        if (w->windowTitle() == QLatin1String("Choose Type of Adventure")) {
            if (takeDefaults) {
                QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Return);
                return;
            }
            click(w, QStringLiteral("&Vostry"));
            click(w, QStringLiteral("&No")); // graphics and character sets
            click(w, QStringLiteral("&Execute"));
            return;
        }
        click(w, QStringLiteral("&OK"));
        click(w, QStringLiteral("OK"));
    }
    bool takeDefaults_;
};

// The tables whose content differs.
QStringList changedTables(const std::map<QString, QByteArray>& before,
                          const std::map<QString, QByteArray>& after) {
    QStringList names;
    for (const auto& [name, sum] : after)
        if (!before.count(name) || before.at(name) != sum) names << name;
    for (const auto& [name, sum] : before)
        if (!after.count(name)) names << name;
    return names;
}

class UpgradeEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ini = folder.file("Vostry.ini");
        test::WriteAllBytes(ini, test::ReadAllBytes(test::kShippedDefinitions));
    }

    // Opens the adventure through the load command; the windows shown, the
    // upgrade's information boxes (the dialog service's) among them.
    QStringList open(test::WindowHarness& h, const QString& path, QStringList* reports = nullptr) {
        PlayerAtTheWindows player;
        h.ctx().startUp.strIniPath = ini;
        h.dialogs().whileShown = [&player] { player.shown << QString(); };
        h.Open(path);
        h.dialogs().whileShown = nullptr;
        auto box = h.dialogs().shown.begin();
        for (QString& title : player.shown)
            if (title.isEmpty()) title = (box++)->title;
        // An information, never an error.
        for (const auto& b : h.dialogs().shown)
            EXPECT_EQ(b.style, mb::Information | mb::OKOnly) << b.prompt.toStdString();
        EXPECT_TRUE(h.window().engine().Loaded());
        if (reports) *reports = player.reports;
        return player.shown;
    }
    // An open of an adventure that has nothing left to do: no window, no
    // change in any table.
    void expectNothingToDo(const QString& path) {
        const auto before = test::TableChecksums(path);
        test::WindowHarness h;
        EXPECT_EQ(open(h, path), QStringList());
        EXPECT_TRUE(h.ctx().startUp.strDBLevel.isEmpty());
        h.ctx().db.CloseDatabase();
        EXPECT_EQ(changedTables(before, test::TableChecksums(path)), QStringList());
    }
    // The definitions file gets a date of its own, a day before the one it has.
    void redateDefinitions() {
        QFile f(ini);
        const QDateTime date = QFileInfo(ini).lastModified().addDays(-1);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(date, QFileDevice::FileModificationTime));
    }
    // An open after the definitions file changed its date: one correcting
    // window, only the System row changes, and the next open does nothing.
    void expectOnlySystemRefreshed(const QString& path) {
        const auto before = test::TableChecksums(path);
        {
            test::WindowHarness h;
            EXPECT_EQ(open(h, path), QStringList{"Correcting Database"});
            h.ctx().db.CloseDatabase();
        }
        EXPECT_EQ(changedTables(before, test::TableChecksums(path)), QStringList{"System"});
        expectNothingToDo(path);
    }

    test::TempFolder folder;
    QString ini;
};

// A small adventure whose texts fit every level (5-letter words, short
// texts), with a few turns to play.
fixtures::AdventureSpec story() {
    fixtures::AdventureSpec s;
    // A glyph of its character set: in character-set mode it is played so.
    s.character(0, 'A', "24 36 66 126 66 66 66 0");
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

// Everything the game prints for a few typed lines, in either output mode.
QString play(test::WindowHarness& h) {
    QString out;
    h.ctx().output.writeTranscript = [&out](const QString& text, bool noNewline) {
        out += text;
        if (!noNewline) out += QStringLiteral("\r\n");
    };
    for (const char* line : {"get lamp", "inven", "n", "drop lamp", "s", "n"}) {
        out += QStringLiteral("\r\n> ") + QString::fromLatin1(line) + QStringLiteral("\r\n");
        // The output control of the adventure's mode takes the keys.
        QWidget* keys = h.ctx().state.blnCharSets ? static_cast<QWidget*>(h.window().txtStatus)
                                                  : h.window().RichTextBox1->view();
        QTest::keyClicks(keys, QString::fromLatin1(line));
        QTest::keyClick(keys, Qt::Key_Return);
    }
    h.ctx().output.writeTranscript = nullptr;
    return out;
}

} // namespace

// The current-level twin first: its stored date of the definitions file
// makes its first open a refresh, which must find the file's own flags,
// fonts and definitions already in place.
TEST_F(UpgradeEndToEnd, OldLevelFixturesOpenPlayAsTheirTwinsAndSettle) {
    const auto twinTranscript = [&](bool charSets) {
        const QString twin = folder.file(QStringLiteral("twin%1.zvd").arg(charSets));
        fixtures::AdventureSpec s = story();
        s.charSets = charSets;
        fixtures::WriteAdventure(twin, s);
        expectOnlySystemRefreshed(twin);
        test::WindowHarness h;
        h.ctx().runtime.random().Seed(1);
        EXPECT_EQ(open(h, twin), QStringList());
        return play(h);
    };
    const std::map<bool, QString> expected = {{false, twinTranscript(false)},
                                              {true, twinTranscript(true)}};
    ASSERT_TRUE(expected.at(false).contains("a brass lamp")) << expected.at(false).toStdString();
    ASSERT_TRUE(expected.at(true).contains("a brass lamp")) << expected.at(true).toStdString();

    const QString v = QStringLiteral("Updating Database to Level V");
    const QString correcting = QStringLiteral("Correcting Database");
    const QString critical = QStringLiteral("Critical Changes");
    const QString type = QStringLiteral("Choose Type of Adventure");
    struct Case {
        int level;
        QStringList windows;
        // Without a type to ask for, an adventure from before character
        // sets is given them (and plays as its twin that has them).
        bool charSets;
    } cases[] = {
        {0, {v + "10", v + "20", critical, v + "31", v + "44", v + "50", correcting, type}, false},
        {4, {v + "10", v + "20", critical, v + "31", v + "44", v + "50", correcting, type}, false},
        {10, {v + "20", critical, v + "31", v + "44", v + "50", correcting, type}, false},
        {14, {v + "20", critical, v + "31", v + "44", v + "50", correcting, type}, false},
        {17, {v + "20", v + "31", v + "44", v + "50", correcting, type}, false},
        {20, {v + "31", v + "44", v + "50", correcting, type}, false},
        {25, {v + "31", v + "44", v + "50", correcting}, true},
        {31, {v + "44", v + "50", correcting}, false},
        {34, {v + "44", v + "50", correcting}, false},
        {40, {v + "44", v + "50", correcting}, false},
        {44, {v + "50", correcting}, false},
    };
    std::vector<int> levels;
    for (const auto& c : cases)
        levels.push_back(c.level);
    ASSERT_EQ(levels, fixtures::OldLevels());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const QString path = folder.file(QStringLiteral("old%1.zvd").arg(c.level));
        fixtures::WriteAdventureAtLevel(path, story(), c.level);
        {
            test::WindowHarness h;
            h.ctx().runtime.random().Seed(1);
            EXPECT_EQ(open(h, path), c.windows);
            ASSERT_TRUE(h.window().engine().Loaded());
            EXPECT_EQ(h.ctx().state.blnCharSets, c.charSets);
            EXPECT_EQ(play(h), expected.at(c.charSets));
        }
        expectNothingToDo(path);
        redateDefinitions();
        expectOnlySystemRefreshed(path);
    }
}

namespace {

// Adds a row of padding to the file, in a table of its own.
void addPadding(const QString& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(
                  db,
                  "PRAGMA synchronous = OFF; CREATE TABLE IF NOT EXISTS \"Padding\" (\"b\" BLOB); "
                  "INSERT INTO Padding VALUES (zeroblob(200))",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

quint32 changeCounter(const QString& path) {
    const QByteArray head = test::ReadAllBytes(path).left(28);
    return qFromBigEndian<quint32>(head.constData() + 24);
}

// Gives the file another change counter, as if it had been written that
// many times (the "valid for" field follows, so the header stays trusted).
void setChangeCounter(const QString& path, quint32 value) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    uchar bytes[4];
    qToBigEndian(value, bytes);
    for (const qint64 at : {24, 92}) {
        f.seek(at);
        f.write(reinterpret_cast<const char*>(bytes), 4);
    }
}

void tool(const char* program, const QStringList& arguments) {
    QProcess p;
    p.start(QString::fromLatin1(program), arguments);
    ASSERT_TRUE(p.waitForFinished());
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

} // namespace

// A level-0 copy of an adventure written, its time put back, over a checked
// current-level file of the same size and change counter: the next open
// through the load command runs every level and plays, as the old file does
// on its own.
TEST_F(UpgradeEndToEnd, AnOldCopyOverACheckedFileIsUpgradedNotSkipped) {
    const QString path = folder.file("current.zvd");
    // Of the same name, so of the same password.
    QDir(folder.path()).mkdir(QStringLiteral("old"));
    const QString old = folder.file("old/current.zvd");
    const QString reference = folder.file("reference.zvd");
    fixtures::WriteAdventure(path, story());
    expectOnlySystemRefreshed(path);
    fixtures::WriteAdventureAtLevel(old, story(), 0);
    for (int i = 0; i < 20000 && QFileInfo(path).size() != QFileInfo(old).size(); ++i)
        addPadding(QFileInfo(path).size() < QFileInfo(old).size() ? path : old);
    ASSERT_EQ(QFileInfo(path).size(), QFileInfo(old).size());
    setChangeCounter(old, changeCounter(path));
    // Checked again with its padding, and remembered.
    test::SettleChanges(path);
    expectNothingToDo(path);
    const auto identity = upgrade::CheckedIdentity(path, ini);
    ASSERT_TRUE(identity);
    ASSERT_TRUE(
        upgrade::CheckedStamps(upgrade::CheckedStamps::DefaultStorePath()).Holds(*identity));
    ASSERT_EQ(changeCounter(path), changeCounter(old));

    tool("cp", {"-p", path, reference});
    tool("cp", {old, path});
    tool("touch", {"-r", reference, path});
    test::SettleChanges(path);
    ASSERT_EQ(QFileInfo(path).size(), QFileInfo(reference).size());
    const QString v = QStringLiteral("Updating Database to Level V");
    test::WindowHarness h;
    EXPECT_EQ(open(h, path),
              QStringList({v + "10", v + "20", "Critical Changes", v + "31", v + "44", v + "50",
                           "Correcting Database", "Choose Type of Adventure"}));
    ASSERT_TRUE(h.window().engine().Loaded());
    EXPECT_TRUE(play(h).contains("a brass lamp"));
}

TEST_F(UpgradeEndToEnd, TheOldLighthousesShowTheirWindowsAndPlayTheirWalkthroughs) {
    REQUIRE_SAMPLE_FILES();
    const QString v = QStringLiteral("Updating Database to Level V");
    struct Case {
        const char* name;
        QStringList windows;
        // The entries of the description report, after its heading.
        QStringList reported;
    } cases[] = {
        {"lighthouse-L0",
         {v + "10", v + "20", "Critical Changes", v + "31", v + "44", v + "50",
          "Correcting Database", "Choose Type of Adventure"},
         {}},
        {"lighthouse-L20",
         {v + "31", v + "44", v + "50", "Correcting Database", "Description Errors",
          "Choose Type of Adventure"},
         {"Message 7 field msgmsg", "System Message 33 field smsgmsg"}},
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
            QStringList reports;
            EXPECT_EQ(open(h, path, &reports), c.windows);
            if (c.reported.isEmpty()) {
                EXPECT_TRUE(reports.isEmpty());
            } else {
                ASSERT_EQ(reports.size(), 1);
                const QString heading = "For further information on the above, see the Help in "
                                        "Vostry.\n\n";
                const qsizetype at = reports[0].indexOf(heading);
                ASSERT_GE(at, 0) << reports[0].toStdString();
                EXPECT_EQ(reports[0].mid(at + heading.size()).split('\n', Qt::SkipEmptyParts),
                          c.reported);
            }
            ASSERT_TRUE(h.window().engine().Loaded());
            test::PlayWalkthrough(
                h, test::ReadWalkthrough(test::JetSample("adventures/" + name + ".walk")));
        }
        expectNothingToDo(path);
        redateDefinitions();
        expectOnlySystemRefreshed(path);
    }
}

// The lighthouse of level 0 answered with Enter in the type window (Vostry,
// pictures and character sets) stored character sets on; its character set
// 0 holds no glyphs, so LOOK showed nothing, not even the prompt, at this
// and every later open. It plays in text mode and says so once an open.
TEST_F(UpgradeEndToEnd, AnAdventureWhoseCharacterSetHasNoGlyphsPlaysInTextMode) {
    REQUIRE_SAMPLE_FILES();
    const QString path = folder.file("lighthouse-L0.zvd");
    test::WriteAllBytes(path, test::ReadAllBytes(test::JetSample("adventures/lighthouse-L0.zvd")));
    for (int open = 1; open <= 2; ++open) {
        SCOPED_TRACE(open);
        test::WindowHarness h;
        h.ctx().runtime.random().Seed(1);
        {
            PlayerAtTheWindows player(true);
            h.ctx().startUp.strIniPath = ini;
            h.Open(path);
            if (open == 1) {
                EXPECT_EQ(player.shown.last(), "Choose Type of Adventure");
            }
        }
        ASSERT_TRUE(h.window().engine().Loaded());
        EXPECT_FALSE(h.ctx().state.blnCharSets);
        // The first open's upgrade shows its own information box too.
        const auto notices = [&h] {
            std::vector<test::ScriptedDialogs::Shown> found;
            for (const auto& b : h.dialogs().shown)
                if (b.title != "Critical Changes") found.push_back(b);
            return found;
        };
        ASSERT_EQ(notices().size(), 1u);
        EXPECT_EQ(notices()[0].prompt,
                  "This adventure is set to print with character sets, but its character set "
                  "(number 0) holds no letters, so nothing would show. It is played in text "
                  "mode.");
        h.Since();
        h.Type("LOOK");
        EXPECT_TRUE(h.Since().contains("lighthouse", Qt::CaseInsensitive));
        EXPECT_EQ(notices().size(), 1u) << "said once";
    }
    // The stored choice is the player's, left as it was.
    db::Connection cn;
    cn.Open(path, fixtures::DerivedPassword(path));
    db::Recordset rs;
    rs.Open("SELECT CharSets FROM Adventure", cn);
    EXPECT_TRUE(rs.Fields(0).Value().CBool());
}
