// SPDX-License-Identifier: MIT
#include "data/waits.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace vostry {
namespace {

using test::TempFolder;

// Counts the events of a fast timer: proof that the event loop ran.
struct Ticker {
    Ticker() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            ++ticks;
            if (onTick) onTick();
        });
        timer.start();
    }
    QTimer timer;
    int ticks = 0;
    std::function<void()> onTick;
};

// A wait that does not end by itself is ended, and noted, after this long:
// a fault shows as a failure instead of a hung test program.
struct HangGuard {
    explicit HangGuard(Waits& waits) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this, &waits] {
            hung = true;
            waits.Abandon();
        });
        timer.start(30000);
    }
    QTimer timer;
    bool hung = false;
};

QDateTime noon() {
    return QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 400));
}

TEST(Waits, PauseWaitsWholeSecondsByTheClockWhileEventsRun) {
    struct Case {
        int16_t seconds;
        qint64 atLeastMs, atMostMs;
    };
    // The clock is read in whole seconds: 2 seconds from 12:00:00.400 end
    // once it shows 12:00:02, after 1.6 seconds of its time; 0 or less do
    // not wait for the clock, they only let pending events run once (at most
    // one step of the clock).
    for (const Case& c : {Case{2, 1600, 2000}, Case{0, 0, 100}, Case{-3, 0, 100}}) {
        SCOPED_TRACE(c.seconds);
        ManualClock clock(noon());
        Waits waits(clock);
        HangGuard guard(waits);
        // Each event of the ticker moves the clock on by 100 ms.
        Ticker ticker;
        ticker.onTick = [&clock] { clock.AdvanceMs(100); };
        waits.Pause(c.seconds);
        EXPECT_FALSE(guard.hung);
        const qint64 waited = noon().msecsTo(clock.Now());
        EXPECT_GE(waited, c.atLeastMs);
        EXPECT_LE(waited, c.atMostMs);
    }
}

TEST(Waits, WaitTimerEndsWithTheTimersEventWhileEventsRun) {
    SystemClock clock;
    Waits waits(clock);
    HangGuard guard(waits);
    QTimer timer;
    int fired = 0;
    Ticker ticker;
    int ticksWhenFired = -1;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++fired;
        ticksWhenFired = ticker.ticks;
        waits.TimerWait_Timer(timer);
    });
    waits.WaitTimer(timer, 300);
    EXPECT_FALSE(guard.hung);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timer.interval(), 300);
    // The ticker's 20 ms events came in while the wait lasted.
    EXPECT_GT(ticksWhenFired, 0);
    EXPECT_FALSE(waits.blnWaiting);
    EXPECT_FALSE(timer.isActive());

    // A timer with no interval never fires: nothing is waited for.
    waits.WaitTimer(timer, 0);
    EXPECT_FALSE(guard.hung);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());
}

// A wait started by an event during another one shares the flag: the first
// timer event ends both.
TEST(Waits, NestedWaitsEndTogether) {
    SystemClock clock;
    Waits waits(clock);
    HangGuard guard(waits);
    QTimer outer, inner;
    QObject::connect(&outer, &QTimer::timeout, [&] { waits.TimerWait_Timer(outer); });
    QObject::connect(&inner, &QTimer::timeout, [&] { waits.TimerWait_Timer(inner); });
    bool innerReturned = false;
    QTimer::singleShot(50, [&] {
        waits.WaitTimer(inner, 100);
        innerReturned = true;
    });
    waits.WaitTimer(outer, 3000);
    EXPECT_FALSE(guard.hung);
    EXPECT_TRUE(innerReturned);
    EXPECT_TRUE(outer.isActive()); // its own event has not come yet
}

TEST(Waits, TheProgramsEndInterruptsARunningWaitOnce) {
    // The clock stands still: a pause that waited for it would never end.
    ManualClock clock(noon());
    Waits waits(clock);
    int ended = 0;
    waits.whenAbandoned = [&] { ++ended; };
    QTimer timer;
    int fired = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++fired;
        waits.TimerWait_Timer(timer);
    });
    QTimer::singleShot(50, [&] { waits.Abandon(); });
    waits.WaitTimer(timer, 60000);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(timer.isActive());
    // Later waits return at once, without ending anything again.
    waits.WaitTimer(timer, 60000);
    EXPECT_FALSE(timer.isActive());
    waits.Pause(3);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(ended, 1);
}

// ---- the sorted listing ----

void MakeFile(const QString& path, int size = 0, int ageSeconds = 0) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
    f.flush(); // a later write would change the time again
    const QDateTime when = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0)).addSecs(-ageSeconds);
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

QStringList HandOut(FileSearch& fs, const QString& pattern, int32_t mode) {
    QStringList names;
    for (QString n = fs.DirSorted(pattern, mode, 0); !n.isEmpty();
         n = fs.DirSorted(QStringLiteral("NoDir"), mode, 0))
        names << n;
    return names;
}

struct SearchFixture {
    SystemClock clock;
    Waits waits{clock};
    QString searchFor;
    FileSearch fs{waits, searchFor};
    TempFolder dir;
};

TEST(DirSorted, PatternsMatchWithoutRegardToCaseAndListOrdinaryFilesOnly) {
    SearchFixture f;
    for (const char* n : {"b.tpl", "A.TPL", "c.tpl", "d.txt", ".e.tpl"})
        MakeFile(f.dir.file(QString::fromLatin1(n)));
    QDir(f.dir.path()).mkdir(QStringLiteral("f.tpl"));
    EXPECT_EQ(HandOut(f.fs, f.dir.file(QStringLiteral("*.tpl")), 2),
              (QStringList{"A.TPL", "b.tpl", "c.tpl"}));
    EXPECT_EQ(HandOut(f.fs, f.dir.file(QStringLiteral("*.TPL")), 2),
              (QStringList{"A.TPL", "b.tpl", "c.tpl"}));
    // Past the end, and after a pattern that matches nothing, "NoDir" keeps
    // giving the empty text.
    EXPECT_EQ(f.fs.DirSorted(QStringLiteral("NoDir"), 2, 0), QString());
    EXPECT_EQ(f.fs.DirSorted(f.dir.file(QStringLiteral("*.xyz")), 2, 0), QString());
    EXPECT_EQ(f.fs.DirSorted(QStringLiteral("NoDir"), 2, 0), QString());
    // Hidden files and folders are listed when asked for.
    EXPECT_EQ(f.fs.DirSorted(f.dir.file(QStringLiteral("?e.tpl")), 2, 2), QStringLiteral(".e.tpl"));
    EXPECT_EQ(f.fs.DirSorted(f.dir.file(QStringLiteral("f.*")), 2, 16), QStringLiteral("f.tpl"));
}

TEST(DirSorted, SortModes) {
    struct File {
        const char* name;
        int size;
        int ageSeconds;
    };
    const std::vector<File> mixed = {{"x.c", 100, 0}, {"y.a", 99, 20}, {"z.b", 5, 10}};
    const std::vector<File> sameKeys = {{"a.txt", 1, 0}, {"b.txt", 1, 0}, {"c.txt", 1, 0}};
    struct Case {
        const std::vector<File>* files;
        int32_t mode;
        QStringList expected;
    };
    const Case cases[] = {
        {&mixed, 0, {"y.a", "z.b", "x.c"}}, // date, oldest first
        {&mixed, 1, {"y.a", "z.b", "x.c"}}, // extension
        {&mixed, 2, {"x.c", "y.a", "z.b"}}, // base name
        {&mixed, 3, {"x.c", "z.b", "y.a"}}, // size, as text: "100" < "5" < "99"
        {&mixed, 4, {"x.c", "z.b", "y.a"}},
        {&mixed, 5, {"x.c", "z.b", "y.a"}},
        {&mixed, 6, {"z.b", "y.a", "x.c"}},
        {&mixed, 7, {"y.a", "z.b", "x.c"}},
        {&mixed, 8, {"x.c", "y.a", "z.b"}}, // unsorted: the folder's order
        {&mixed, -1, {"x.c", "y.a", "z.b"}},
        {&sameKeys, 1, {"a.txt", "b.txt", "c.txt"}},
        // Descending, an entry moves past equal keys too.
        {&sameKeys, 5, {"c.txt", "b.txt", "a.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SearchFixture f;
        for (const File& file : *c.files)
            MakeFile(f.dir.file(QString::fromLatin1(file.name)), file.size, file.ageSeconds);
        EXPECT_EQ(HandOut(f.fs, f.dir.file(QStringLiteral("*.*")), c.mode), c.expected);
    }
}

// ---- the search ----

// Runs f with the current folder moved to folder, and back.
template <typename F> void InFolder(const QString& folder, F f) {
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder);
    f();
    QDir::setCurrent(before);
}

TEST(FindFile, TheCurrentFolderComesFirst) {
    SearchFixture f;
    MakeFile(f.dir.file(QStringLiteral("Help.CHM")));
    int drivesAsked = 0;
    f.fs.fixedDrives = [&] {
        ++drivesAsked;
        return QStringList{};
    };
    InFolder(f.dir.path(), [&] {
        EXPECT_EQ(f.fs.FindFile(QStringLiteral("help.chm"), QStringLiteral("\\")),
                  QDir(f.dir.path()).absoluteFilePath(QStringLiteral("Help.CHM")));
    });
    EXPECT_EQ(drivesAsked, 0);
    EXPECT_EQ(f.searchFor, QStringLiteral("help.chm"));
}

// The search goes depth first through real folders only: a link to a
// folder is not followed (a loop back to the root cannot trap it, a link
// to a folder elsewhere is not searched), and a folder that cannot be read
// is passed over.
TEST(FindFile, SearchesRealFoldersBelowEachDrive) {
    // Permissions do not bind the superuser: the folder stays readable.
    if (!test::AsOrdinaryUser()) return;
    SearchFixture f;
    TempFolder elsewhere;
    QDir root(f.dir.path());
    for (const char* d : {"drive/a_locked", "drive/d/deep", "drive/e", "empty", "linked"})
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(d)));
    MakeFile(elsewhere.file(QStringLiteral("target.dat")));
    MakeFile(f.dir.file(QStringLiteral("drive/d/deep/TARGET.DAT")));
    MakeFile(f.dir.file(QStringLiteral("drive/e/target.dat")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), f.dir.file(QStringLiteral("drive/b_link"))));
    ASSERT_TRUE(QFile::link(elsewhere.path(), f.dir.file(QStringLiteral("linked/to"))));
    ASSERT_TRUE(QFile::link(f.dir.file(QStringLiteral("drive")),
                            f.dir.file(QStringLiteral("drive/c_loop"))));
    ASSERT_TRUE(QFile::setPermissions(f.dir.file(QStringLiteral("drive/a_locked")), {}));
    f.fs.fixedDrives = [&] {
        return QStringList{f.dir.file(QStringLiteral("empty")),
                           f.dir.file(QStringLiteral("drive"))};
    };
    InFolder(f.dir.file(QStringLiteral("empty")), [&] {
        EXPECT_EQ(f.fs.FindFile(QStringLiteral("target.dat"), QStringLiteral("\\")),
                  f.dir.file(QStringLiteral("drive/d/deep/TARGET.DAT")));
        EXPECT_EQ(f.fs.FindFile(QStringLiteral("other.dat"), QStringLiteral("\\")), QString());
        // Reachable only through a link: not found.
        EXPECT_EQ(
            f.fs.SearchFolder(QStringLiteral("target.dat"), f.dir.file(QStringLiteral("linked"))),
            QString());
    });
    QFile::setPermissions(f.dir.file(QStringLiteral("drive/a_locked")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(FindFile, ProgramFilesIsWhereTheEngineIsInstalled) {
    SearchFixture f;
    QDir(f.dir.path()).mkpath(QStringLiteral("engine/help"));
    QDir(f.dir.path()).mkpath(QStringLiteral("System Volume Information"));
    MakeFile(f.dir.file(QStringLiteral("engine/help/Vostry.chm")));
    MakeFile(f.dir.file(QStringLiteral("System Volume Information/Vostry.chm")));
    // An installed engine: the program's folder first, then the data folder
    // of its installation.
    QDir(f.dir.path()).mkpath(QStringLiteral("share/vostry/help"));
    MakeFile(f.dir.file(QStringLiteral("share/vostry/help/vostry-help.html")));
    f.fs.installFolders = {f.dir.file(QStringLiteral("engine")),
                           f.dir.file(QStringLiteral("share/vostry"))};
    f.fs.fixedDrives = [] { return QStringList{QStringLiteral("/nonexistent")}; };
    InFolder(f.dir.path(), [&] {
        EXPECT_EQ(f.fs.FindFile(QStringLiteral("Vostry.chm"), QStringLiteral("\\Program Files\\")),
                  f.dir.file(QStringLiteral("engine/help/Vostry.chm")));
        EXPECT_EQ(
            f.fs.FindFile(QStringLiteral("vostry-help.html"), QStringLiteral("\\Program Files\\")),
            f.dir.file(QStringLiteral("share/vostry/help/vostry-help.html")));
        EXPECT_EQ(f.fs.SearchFolder(QStringLiteral("Vostry.chm"),
                                    f.dir.file(QStringLiteral("System Volume Information"))),
                  QString());
    });
}

} // namespace
} // namespace vostry
