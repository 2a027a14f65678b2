// An adventure whose whole check at open found nothing is remembered outside
// the file; the next open skips the check only while nothing it depends on
// can have changed, and otherwise checks in full and finds what it must.
#include "fixtures/adventure_builder.h"
#include "interpreter/engine.h"
#include "interpreter/window_harness.h"
#include "upgrade/framework/checked_stamp.h"
#include "upgrade/framework/upgrade_chain.h"
#include "upgrade_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vostry;
using namespace vostry::upgrade;

namespace {

// Runs a statement on the file as another program would (its text columns
// compare without case; only plain letters are compared here).
void sqlite(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_create_collation(db, "JETTEXT", SQLITE_UTF8, nullptr,
                             [](void*, int n1, const void* a, int n2, const void* b) {
                                 const int r = sqlite3_strnicmp(static_cast<const char*>(a),
                                                                static_cast<const char*>(b),
                                                                std::min(n1, n2));
                                 return r != 0 ? r : n1 - n2;
                             });
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << message;
    sqlite3_free(message);
    sqlite3_close(db);
}

class CheckedStampTest : public ::testing::Test {
  protected:
    void SetUp() override {
        oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", folder.file("cache").toUtf8());
        ini = folder.file("Vostry.ini");
        test::WriteAllBytes(
            ini, test::ReadAllBytes(QStringLiteral(VOSTRY_SOURCE_DIR "/data/Vostry.ini")));
        path = folder.file("adventure.zvd");
        fixtures::WriteAdventure(path, story(QStringLiteral("A small room.")));
    }
    void TearDown() override { qputenv("XDG_CACHE_HOME", oldCache); }

    static fixtures::AdventureSpec story(const QString& room) {
        fixtures::AdventureSpec s;
        s.location(0, room);
        s.message("Taken.");
        // A stored date of the definitions file, so that its refresh runs
        // when the file's date changes.
        s.sysIniDate = QStringLiteral("2001-01-01 00:00:00");
        return s;
    }

    // One chain as an open runs it: whether it ran, and what it showed.
    struct Run {
        bool ran = false;
        test::RecordingWindows windows;
        QString error;
    };
    Run chain() {
        Run r;
        test::UpgradeHarness h(path);
        h.ctx().startUp.strIniPath = ini;
        try {
            r.ran = RunUpgradeChain(h.session());
        } catch (const RuntimeError& e) {
            r.ran = true;
            r.error = e.Description();
        }
        r.windows = h.windows;
        h.ctx().db.CloseDatabase();
        return r;
    }
    // Opens until the file is remembered (the first open may still write
    // what a new file lacks); fails when it never is.
    void stamp() {
        for (int i = 0; i < 3 && !stamped(); ++i)
            chain();
        ASSERT_TRUE(stamped());
    }
    bool stamped() const {
        const auto identity = CheckedIdentity(path, ini);
        return identity && CheckedStamps(CheckedStamps::DefaultStorePath()).Holds(*identity);
    }

    test::TempFolder folder;
    QByteArray oldCache;
    QString ini, path;
};

} // namespace

// A file whose check found nothing is stored only then, and is skipped
// afterwards: nothing shown, the password its name gives, the file unchanged.
TEST_F(CheckedStampTest, AStampedFileSkipsTheChainAndIsLeftAsTheChainLeavesIt) {
    stamp();
    const QByteArray bytes = test::ReadAllBytes(path);
    test::UpgradeHarness h(path);
    h.ctx().startUp.strIniPath = ini;
    EXPECT_FALSE(RunUpgradeChain(h.session()));
    EXPECT_TRUE(h.windows.shown.empty());
    EXPECT_TRUE(h.windows.reports.empty());
    EXPECT_FALSE(h.session().foundWork);
    EXPECT_EQ(h.ctx().db.strDBPassword, fixtures::DerivedPassword(path));
    h.ctx().db.CloseDatabase();
    EXPECT_EQ(test::ReadAllBytes(path), bytes);
    // Without a store nothing is skipped or remembered.
    test::UpgradeHarness without(path);
    without.ctx().startUp.strIniPath = ini;
    EXPECT_TRUE(RunUpgradeChain(without.session(), QString()));
    without.ctx().db.CloseDatabase();
}

// The program's open of a stamped file plays exactly as the open that
// checked it.
TEST_F(CheckedStampTest, TheOpenOfAStampedFilePlaysAsACheckedOne) {
    const QString mill = folder.file("mill.zvd");
    test::WriteAllBytes(mill, test::ReadAllBytes(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd")));
    path = mill;
    auto play = [&] {
        test::WindowHarness h;
        h.ctx().startUp.strIniPath = ini;
        h.Open(mill);
        EXPECT_TRUE(h.window().engine().Loaded());
        EXPECT_TRUE(h.dialogs().shown.empty());
        for (const char* line : {"look", "inventory", "north", "look"})
            h.Type(QString::fromLatin1(line));
        // The prompt is drawn at random from the adventure's own (some
        // of them empty): the lines before each ">>" and blank lines go.
        const QStringList all = h.Text().split(QLatin1Char('\n'));
        QStringList lines;
        for (qsizetype i = 0; i < all.size(); ++i)
            if (!all[i].trimmed().isEmpty() &&
                !(i + 1 < all.size() && all[i + 1].startsWith(QLatin1String(">>"))))
                lines << all[i];
        const QString text = lines.join(QLatin1Char('\n'));
        h.ctx().db.CloseDatabase();
        return text;
    };
    QString checked;
    for (int i = 0; i < 3 && !stamped(); ++i)
        checked = play();
    ASSERT_TRUE(stamped());
    const QByteArray bytes = test::ReadAllBytes(mill);
    EXPECT_EQ(play(), checked);
    EXPECT_EQ(test::ReadAllBytes(mill), bytes);
}

// Each change makes the next open check in full and find what it must.
TEST_F(CheckedStampTest, AnyChangeTheStampCannotVouchForRunsTheWholeChain) {
    const QString store = CheckedStamps::DefaultStorePath();
    struct Case {
        const char* name;
        std::function<void()> change;
        QStringList shown; // the windows of the next open
        QString report;    // a report caption it shows, if any
        bool stampsAgain;  // whether that open is remembered
    };
    const Case cases[] = {
        {"a description set by another program",
         [&] { sqlite(path, "UPDATE Messages SET MsgMsg = 'a<b'"); },
         {"V-21"},
         "Description Errors",
         false},
        {"a level made missing by another program",
         [&] {
             sqlite(path, "DELETE FROM Tables WHERE TableNum = 12 AND FieldName = 'AllowChgSort'");
         },
         {"V50"},
         "",
         false},
        {"the definitions file redated",
         [&] {
             QFile f(ini);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.setFileTime(QFileInfo(ini).lastModified().addDays(-1),
                                       QFileDevice::FileModificationTime));
         },
         {"V-50"},
         "",
         false},
        {"the file replaced by a copy of another adventure",
         [&] {
             QDir(folder.path()).mkdir("other");
             const QString other = folder.file("other/adventure.zvd");
             fixtures::WriteAdventure(other, story(QStringLiteral("Another room.")));
             sqlite(other, "UPDATE Messages SET MsgMsg = 'a<b'");
             QFile::remove(path);
             ASSERT_TRUE(QFile::copy(other, path));
         },
         {"V-50"},
         "Description Errors",
         false},
        {"the file switched to the write-ahead log",
         [&] { sqlite(path, "PRAGMA journal_mode = WAL"); },
         {},
         "",
         false},
        {"a journal beside the file",
         [&] { test::WriteAllBytes(path + "-journal", QByteArray()); },
         {},
         "",
         false},
        {"a damaged store",
         [&] { test::WriteAllBytes(store, QByteArray("\x01\tx\n\xff\xfe", 6)); },
         {},
         "",
         true},
        {"a missing store", [&] { QFile::remove(store); }, {}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path + "-journal");
        QFile::remove(path);
        fixtures::WriteAdventure(path, story(QStringLiteral("A small room.")));
        stamp();
        c.change();
        const Run next = chain();
        EXPECT_TRUE(next.ran);
        EXPECT_EQ(next.error, QString());
        EXPECT_EQ(QStringList(next.windows.shown.begin(), next.windows.shown.end()), c.shown);
        bool reported = false;
        for (const auto& [caption, text] : next.windows.reports)
            reported = reported || caption == c.report;
        EXPECT_EQ(reported, !c.report.isEmpty());
        EXPECT_EQ(stamped(), c.stampsAgain);
        // What needed a report goes on needing it: never remembered.
        if (!c.report.isEmpty()) {
            EXPECT_TRUE(chain().ran);
        }
    }
}

// A store that cannot be written: every open checks in full.
TEST_F(CheckedStampTest, AnUnwritableStoreChecksEveryTime) {
    test::WriteAllBytes(folder.file("cache"), QByteArray("a file, not a folder"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(chain().ran);
    EXPECT_FALSE(stamped());
}
