// SPDX-License-Identifier: MIT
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
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Runs a file tool as someone at the shell would.
void tool(const char* program, const QStringList& arguments) {
    QProcess p;
    p.start(QString::fromLatin1(program), arguments);
    ASSERT_TRUE(p.waitForFinished());
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

timespec modified(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mtim;
}

// Puts a file's modification time back, to the nanosecond.
void putTimeBack(const QString& path, const timespec& t) {
    const timespec times[2] = {{0, UTIME_OMIT}, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

class CheckedStampTest : public ::testing::Test {
  protected:
    void SetUp() override {
        oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", folder.file("cache").toUtf8());
        ini = folder.file("Vostry.ini");
        test::WriteAllBytes(ini, test::ReadAllBytes(test::kShippedDefinitions));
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
        // The record looked up and the whole file checked, as the open runs
        // them; here the load that would follow always succeeds.
        OpenCheck check(path, ini, CheckedStamps::DefaultStorePath());
        try {
            const auto refuse = [](const QString& why) {
                if (!why.isEmpty()) Raise(err::ProviderFailure, why);
            };
            refuse(check.Start());
            r.ran = RunUpgradeChain(h.session(), &check);
            refuse(check.AwaitVerdict());
            check.LoadSucceeded();
        } catch (const RuntimeError& e) {
            r.ran = true;
            r.error = e.Description();
        }
        r.windows = h.windows;
        h.ctx().db.CloseDatabase();
        return r;
    }
    // Opens until the file is remembered (the first open may still write
    // what a new file lacks); fails when it never is. Each open waits until
    // the file's last change lies behind the clock, as a player's open of a
    // file written a moment before would have to for it to be remembered.
    void stamp() {
        for (int i = 0; i < 3 && !stamped(); ++i) {
            settle();
            chain();
        }
        ASSERT_TRUE(stamped());
    }
    void settle() const { test::SettleChanges(path); }
    bool stamped() const {
        const auto identity = CheckedIdentity(path, ini);
        return identity && CheckedStamps(CheckedStamps::DefaultStorePath()).Holds(*identity);
    }
    // The identity of another adventure in the folder, once it can be had.
    QString otherIdentity() {
        const QString other = folder.file("other.zvd");
        if (!QFileInfo::exists(other))
            fixtures::WriteAdventure(other, story(QStringLiteral("Another room.")));
        std::optional<QString> identity;
        for (int i = 0; i < 1000 && !(identity = CheckedIdentity(other, ini)); ++i)
            QThread::msleep(2);
        EXPECT_TRUE(identity);
        return identity.value_or(QString());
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
    OpenCheck check(path, ini, CheckedStamps::DefaultStorePath());
    EXPECT_TRUE(check.Vouched());
    EXPECT_EQ(check.Start(), QString());
    EXPECT_FALSE(RunUpgradeChain(h.session(), &check));
    EXPECT_FALSE(h.ctx().db.cnAdv.State()) << "a vouched file is not read before the load";
    EXPECT_TRUE(h.windows.shown.empty());
    EXPECT_TRUE(h.windows.reports.empty());
    EXPECT_FALSE(h.session().foundWork);
    EXPECT_EQ(h.ctx().db.strDBPassword, fixtures::DerivedPassword(path));
    h.ctx().db.CloseDatabase();
    EXPECT_EQ(test::ReadAllBytes(path), bytes);
    // Without a store nothing is skipped or remembered.
    test::UpgradeHarness without(path);
    without.ctx().startUp.strIniPath = ini;
    OpenCheck unrecorded(path, ini, QString());
    EXPECT_FALSE(unrecorded.Vouched());
    EXPECT_TRUE(RunUpgradeChain(without.session(), &unrecorded));
    without.ctx().db.CloseDatabase();
}

// A chain that finds nothing remembers the file only when the whole-file
// check passed on it in the same open, and only once the load has
// succeeded.
TEST_F(CheckedStampTest, OnlyAFileWhoseWholeCheckPassedAndWhoseLoadSucceededIsRemembered) {
    for (int i = 0; i < 3; ++i) {
        settle();
        test::UpgradeHarness h(path);
        h.ctx().startUp.strIniPath = ini;
        OpenCheck check(path, ini, CheckedStamps::DefaultStorePath());
        EXPECT_TRUE(RunUpgradeChain(h.session()));
        check.LoadSucceeded();
        h.ctx().db.CloseDatabase();
    }
    EXPECT_FALSE(stamped()) << "never checked";
    for (int i = 0; i < 3; ++i) {
        settle();
        test::UpgradeHarness h(path);
        h.ctx().startUp.strIniPath = ini;
        OpenCheck check(path, ini, CheckedStamps::DefaultStorePath());
        EXPECT_EQ(check.Start(), QString());
        EXPECT_TRUE(RunUpgradeChain(h.session(), &check));
        EXPECT_EQ(check.AwaitVerdict(), QString());
        h.ctx().db.CloseDatabase();
    }
    EXPECT_FALSE(stamped()) << "no load succeeded";
    stamp();
}

// The whole-file check is paid once: it is skipped where the record vouches
// for the file as it is now, and a file the record does not know, or knows
// as it was before a change, is checked in full.
TEST_F(CheckedStampTest, TheWholeFileCheckIsSkippedOnlyWhereTheRecordVouches) {
    stamp();
    const QString store = CheckedStamps::DefaultStorePath();
    // Checks as the open does: whether the record vouched, and what the
    // check refused.
    struct Opened {
        bool vouched = false;
        QString refused;
    };
    const auto open = [&](const QString& record) {
        OpenCheck check(path, ini, record);
        Opened o;
        o.vouched = check.Vouched();
        o.refused = check.Start();
        if (o.refused.isEmpty()) o.refused = check.AwaitVerdict();
        return o;
    };
    const Opened unchanged = open(store);
    EXPECT_TRUE(unchanged.vouched);
    EXPECT_EQ(unchanged.refused, QString());

    // Garbage over the last page, written in place (the same inode) and the
    // size kept: only a full check sees it.
    QByteArray bytes = test::ReadAllBytes(path);
    bytes.replace(bytes.size() - 4096, 4096, QByteArray(4096, '\x5a'));
    test::WriteAllBytes(path, bytes);
    settle();
    const auto damaged = CheckedIdentity(path, ini);
    ASSERT_TRUE(damaged);
    struct Case {
        const char* name;
        QString store;
        bool vouched;
    } cases[] = {
        {"the record knows the file as it was", store, false},
        {"no record", QString(), false},
        {"a record that does not know the file", folder.file("other-record"), false},
        {"the record made to vouch for the file as it is", store, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.vouched) CheckedStamps(store).Store(*damaged);
        const Opened o = open(c.store);
        EXPECT_EQ(o.vouched, c.vouched);
        if (c.vouched) {
            // Not read at all: the record is trusted.
            EXPECT_EQ(o.refused, QString());
        } else {
            EXPECT_TRUE(o.refused.contains(QLatin1String("'adventure.zvd' is damaged")))
                << o.refused.toStdString();
        }
    }
}

// Another adventure put in the checked file's place with everything the
// identity once held kept (size, modification time to the nanosecond, the
// change counter): the next open checks it in full and finds its faults.
TEST_F(CheckedStampTest, AnotherFileInTheCheckedPlaceIsCheckedInFull) {
    const QString other = folder.file("other.zvd");
    const QString reference = folder.file("reference.zvd");
    struct Case {
        const char* name;
        std::function<void()> replace;
    };
    const Case cases[] = {
        {"cp -p",
         [&] {
             tool("cp", {"-p", other, path});
         }},
        {"written in place, then touch -r",
         [&] {
             test::WriteAllBytes(path, test::ReadAllBytes(other));
             tool("touch", {"-r", reference, path});
         }},
        {"a byte edit in place with the time put back",
         [&] {
             const timespec before = modified(path);
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             const qsizetype at = f.readAll().indexOf("A small room.");
             ASSERT_GE(at, 0);
             f.seek(at);
             f.write("A s<all room.");
             f.close();
             putTimeBack(path, before);
         }},
        {"unpacked or synchronised: a new file renamed in, its time put back",
         [&] {
             const QString part = path + QStringLiteral(".part");
             test::WriteAllBytes(part, test::ReadAllBytes(other));
             putTimeBack(part, modified(reference));
             ASSERT_EQ(
                 ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()),
                 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        QFile::remove(reference);
        fixtures::WriteAdventure(path, story(QStringLiteral("A small room.")));
        stamp();
        tool("cp", {"-p", path, reference});
        // Another adventure of the same size and change counter: a text of
        // the same length that the corrections report.
        QByteArray bytes = test::ReadAllBytes(path);
        ASSERT_EQ(bytes.count("A small room."), 1);
        bytes.replace("A small room.", "A s<all room.");
        test::WriteAllBytes(other, bytes);
        // Made at the same moment, as two files from one archive or build.
        putTimeBack(other, modified(reference));

        c.replace();
        settle();
        ASSERT_EQ(QFileInfo(path).size(), QFileInfo(reference).size());
        ASSERT_EQ(modified(path).tv_sec, modified(reference).tv_sec);
        ASSERT_EQ(modified(path).tv_nsec, modified(reference).tv_nsec);
        const Run next = chain();
        EXPECT_TRUE(next.ran);
        bool reported = false;
        for (const auto& [caption, text] : next.windows.reports)
            reported = reported || caption == QLatin1String("Description Errors");
        EXPECT_TRUE(reported);
    }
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

// The check's question for an Adventure table is paid once too: a file that
// lost the table after it was remembered is refused as any such file, and
// only where the record vouches for the file as it is is it not asked.
TEST_F(CheckedStampTest, TheAdventureTableIsAskedForOnlyWhereTheRecordDoesNotVouch) {
    const QString refusal = QStringLiteral(
        "'adventure.zvd' is a database but holds no adventure (it has no Adventure table), so it "
        "cannot be opened. Choose an adventure file (*.zvd), or a Jet adventure.");
    for (const bool vouched : {false, true}) {
        SCOPED_TRACE(vouched ? "the record made to vouch for the file as it is" : "a changed file");
        QFile::remove(path);
        fixtures::WriteAdventure(path, story(QStringLiteral("A small room.")));
        stamp();
        sqlite(path, "DROP TABLE Adventure");
        settle();
        ASSERT_FALSE(stamped());
        if (vouched)
            CheckedStamps(CheckedStamps::DefaultStorePath()).Store(*CheckedIdentity(path, ini));
        test::WindowHarness h;
        h.ctx().startUp.strIniPath = ini;
        try {
            h.Open(path);
        } catch (const ProgramEnded&) {
            // The load fails on the missing table and ends the program:
            // the record was trusted, as it is for the whole-file check.
        }
        h.ctx().db.CloseDatabase();
        ASSERT_FALSE(h.dialogs().shown.empty());
        EXPECT_EQ(h.dialogs().shown[0].prompt == refusal, !vouched)
            << h.dialogs().shown[0].prompt.toStdString();
        EXPECT_FALSE(h.window().engine().Loaded());
    }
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
        {"a store grown far past its size",
         [&] { test::WriteAllBytes(store, QByteArray(8 << 20, 'x')); },
         {},
         "",
         true},
        {"a store of too many lines",
         [&] {
             QByteArray lines;
             for (int i = 0; i < 100000; ++i)
                 lines += QByteArray("a\tb\n");
             test::WriteAllBytes(store, lines);
         },
         {},
         "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path + "-journal");
        QFile::remove(path);
        fixtures::WriteAdventure(path, story(QStringLiteral("A small room.")));
        stamp();
        c.change();
        settle();
        const Run next = chain();
        EXPECT_TRUE(next.ran);
        EXPECT_EQ(next.error, QString());
        EXPECT_EQ(QStringList(next.windows.shown.begin(), next.windows.shown.end()), c.shown);
        bool reported = false;
        for (const auto& [caption, text] : next.windows.reports)
            reported = reported || caption == c.report;
        EXPECT_EQ(reported, !c.report.isEmpty());
        EXPECT_EQ(stamped(), c.stampsAgain);
        // A record it could not use was replaced by a small one.
        EXPECT_LT(QFileInfo(store).size(), 4096);
        // What needed a report goes on needing it: never remembered.
        if (!c.report.isEmpty()) {
            EXPECT_TRUE(chain().ran);
        }
    }
}

// The record is not synced to the disk, so a crash can leave it short, with
// zeros over its end or with garbage after it. Whatever is left vouches only
// for a file whose whole line survived, never for one whose line was cut.
TEST_F(CheckedStampTest, ARecordACrashLeftTornVouchesOnlyForWholeLines) {
    const QString store = CheckedStamps::DefaultStorePath();
    const QString other = otherIdentity();
    CheckedStamps(store).Store(other);
    stamp();
    const QString mine = *CheckedIdentity(path, ini);
    const QByteArray whole = test::ReadAllBytes(store);
    // Another file's line, then this file's line, each ending the line.
    ASSERT_EQ(whole, other.toLatin1() + '\n' + mine.toLatin1() + '\n');
    const qsizetype otherEnd = other.size();
    const qsizetype mineEnd = whole.size() - 1;
    const auto holds = [&](const QString& identity) {
        return CheckedStamps(store).Holds(identity);
    };
    // Cut at and around every field's end, and every few bytes between.
    std::vector<qsizetype> cuts;
    for (qsizetype at = 0; at <= whole.size(); ++at) {
        bool nearEnd = false;
        for (qsizetype d = 0; d <= 2; ++d)
            nearEnd = nearEnd ||
                      (at + d < whole.size() && (whole[at + d] == '\t' || whole[at + d] == '\n'));
        if (nearEnd || at % 11 == 0 || at == whole.size()) cuts.push_back(at);
    }
    for (const qsizetype cut : cuts) {
        SCOPED_TRACE(cut);
        test::WriteAllBytes(store, whole.left(cut));
        EXPECT_EQ(holds(other), cut >= otherEnd);
        EXPECT_EQ(holds(mine), cut >= mineEnd);
        QByteArray zeroed = whole;
        zeroed.replace(cut, whole.size() - cut, QByteArray(whole.size() - cut, '\0'));
        test::WriteAllBytes(store, zeroed);
        EXPECT_EQ(holds(other), cut > otherEnd);
        EXPECT_EQ(holds(mine), cut > mineEnd);
    }
    // Bytes of another file's blocks after the record, or in its place.
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7919) % 251);
    test::WriteAllBytes(store, whole + garbage);
    EXPECT_TRUE(holds(other));
    EXPECT_TRUE(holds(mine));
    test::WriteAllBytes(store, garbage + whole);
    EXPECT_FALSE(holds(other));
    EXPECT_FALSE(holds(mine));
}

// Two engines storing at once: while another holds the record's lock, a
// store waits briefly and gives up, leaving the record as it was; once the
// holder has let go (as it does however it ends), stores are kept again.
TEST_F(CheckedStampTest, AStoreWhileAnotherEngineHoldsTheRecordGivesUp) {
    stamp();
    const QString store = CheckedStamps::DefaultStorePath();
    const QByteArray before = test::ReadAllBytes(store);
    const QString other = otherIdentity();
    const int held = ::open(QFile::encodeName(store + ".lock").constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    CheckedStamps(store).Store(other);
    EXPECT_EQ(test::ReadAllBytes(store), before);
    ::close(held);
    CheckedStamps(store).Store(other);
    EXPECT_TRUE(CheckedStamps(store).Holds(other));
    EXPECT_TRUE(stamped());
}

// A store that cannot be written: every open checks in full.
TEST_F(CheckedStampTest, AnUnwritableStoreChecksEveryTime) {
    test::WriteAllBytes(folder.file("cache"), QByteArray("a file, not a folder"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(chain().ran);
    EXPECT_FALSE(stamped());
}
