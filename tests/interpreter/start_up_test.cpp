// SPDX-License-Identifier: MIT
#include "interpreter/start_up.h"
#include "test_support.h"
#include "upgrade/definitions/installed_definitions.h"
#include "windows/frm_updating.h"
#include "windows/help_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace vostry;

namespace {

// A start-up against a settings store in a temporary file and a file search
// that answers from a table; it records what the search was asked, what the
// progress window said meanwhile, the pauses and the messages.
class StartUpTest : public ::testing::Test {
  protected:
    StartUpTest() : settings(dir.file("settings.ini"), QSettings::IniFormat) {}

    QString makeFile(const QString& relative) {
        const QString path = dir.file(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    void run() {
        StartUpServices services{settings, dialogs,
                                 [this](const QString& name, const QString& folder) {
                                     searches << name + QLatin1Char('|') + folder;
                                     progressShown << visibleProgress();
                                     return found.value(folder);
                                 },
                                 [this](int seconds) { pauses.push_back(seconds); }};
        StartUp(state, dbPath, services);
    }

    static QString visibleProgress() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<frmUpdating*>(w); p && p->isVisible())
                return p->windowTitle();
        return QString();
    }

    test::TempFolder dir;
    QSettings settings;
    test::ScriptedDialogs dialogs;
    StartUpState state;
    QString dbPath;
    // What the search finds in each folder it is given.
    QMap<QString, QString> found;
    QStringList searches;
    QStringList progressShown;
    std::vector<int> pauses;
};

const QString kProgramFolders = QStringLiteral("\\Program Files\\");
const QString kWholeDisk = QStringLiteral("\\");

TEST_F(StartUpTest, StoredHelpThatExistsNeedsNoSearch) {
    const QString help = makeFile("share/vostry-help.html");
    settings.setValue("Startup/DefaultName", "/opt/vostry/Vostry.ini");
    settings.setValue("Startup/HelpName", help);
    state.strStatusText = "left over";
    run();
    EXPECT_EQ(state.strIniPath, "/opt/vostry/Vostry.ini");
    EXPECT_EQ(state.strHelpPath, help);
    EXPECT_TRUE(searches.isEmpty());
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(state.strStatusText.isEmpty());
    EXPECT_TRUE(visibleProgress().isEmpty());
}

struct SearchCase {
    const char* name;
    bool storedButDeleted; // "HelpName" names a file that is gone
    bool inProgramFolders; // found by the first search
    int expectedSearches;
};
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class StartUpSearchTest : public StartUpTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(StartUpSearchTest, SearchFindsTheHelpAndStoresIt) {
    const SearchCase& c = GetParam();
    if (c.storedButDeleted)
        settings.setValue("Startup/HelpName", dir.file("gone/vostry-help.html"));
    const QString help = makeFile("found/vostry-help.html");
    found[c.inProgramFolders ? kProgramFolders : kWholeDisk] = help;
    run();

    QStringList expected{kHelpFileName + '|' + kProgramFolders, kHelpFileName + '|' + kWholeDisk};
    EXPECT_EQ(searches, expected.mid(0, c.expectedSearches));
    EXPECT_EQ(progressShown,
              QStringList(c.expectedSearches, QStringLiteral("Searching for vostry-help.html")));
    EXPECT_EQ(state.strSearchFor, kHelpFileName);
    EXPECT_TRUE(state.strDBLevel.isEmpty());
    EXPECT_EQ(state.strHelpPath, help);
    EXPECT_EQ(settings.value("Startup/HelpName").toString(), help);
    EXPECT_EQ(pauses, std::vector<int>{2});
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(visibleProgress().isEmpty());

    // The next start finds the stored path and needs no search.
    searches.clear();
    pauses.clear();
    StartUpState next;
    StartUp(next, dbPath,
            StartUpServices{settings, dialogs,
                            [this](const QString& n, const QString& f) {
                                searches << n + f;
                                return QString();
                            },
                            [this](int s) { pauses.push_back(s); }});
    EXPECT_EQ(next.strHelpPath, help);
    EXPECT_TRUE(searches.isEmpty());
    EXPECT_TRUE(pauses.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUpSearchTest,
                         ::testing::Values(SearchCase{"NothingStored", false, true, 1},
                                           SearchCase{"StoredFileDeleted", true, true, 1},
                                           SearchCase{"OnlyElsewhereOnTheDisk", false, false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUpTest, HelpFoundNowhereIsReportedAndStartUpGoesOn) {
    const QString stale = dir.file("gone/vostry-help.html");
    settings.setValue("Startup/HelpName", stale);
    dbPath = dir.file("none.zvd");
    run();
    EXPECT_EQ(searches.size(), 2);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, "Cannot find the Vostry Help File. Aborting");
    EXPECT_EQ(dialogs.shown[0].style, mb::OKOnly);
    EXPECT_EQ(dialogs.shown[0].title, kProgramTitle);
    // Four seconds in all, and nothing stored.
    EXPECT_EQ(pauses, (std::vector<int>{2, 2}));
    EXPECT_EQ(state.strHelpPath, stale);
    EXPECT_EQ(settings.value("Startup/HelpName").toString(), stale);
    EXPECT_TRUE(visibleProgress().isEmpty());
    // Without "DefaultName" the definitions file installed with the engine
    // is read; an adventure path that names no file is dropped.
    EXPECT_FALSE(state.strIniPath.isEmpty());
    EXPECT_EQ(state.strIniPath,
              definitions::InstalledDefinitionsPath(QCoreApplication::applicationDirPath()));
    EXPECT_TRUE(dbPath.isEmpty());
}

TEST_F(StartUpTest, AdventurePathThatNamesAFileIsKept) {
    settings.setValue("Startup/HelpName", makeFile("vostry-help.html"));
    dbPath = makeFile("mill.zvd");
    run();
    EXPECT_EQ(dbPath, dir.file("mill.zvd"));
}

// The store the program uses: application "Vostry", section "Startup".
TEST(StartUpSettingsTest, ProgramStoreIsTheVostryApplication) {
    const auto store = OpenStartupSettings();
    EXPECT_EQ(store->organizationName(), "Vostry");
    EXPECT_EQ(store->applicationName(), "Vostry");
}

// Opening an adventure frees and takes again blocks the size of the
// maximised window (its backing store, the picture box's drawing): once the
// process is prepared, such blocks are taken again from memory the program
// already has, not mapped anew and faulted in page by page (by default the
// C library hands them back and faults over 4,000 pages in again each time).
TEST(PrepareProcessTest, WindowSizedBlocksFreedAndTakenAgainAreNotFaultedInAgain) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "built with a sanitizer, whose own allocator takes the C library's place";
#endif
    // The allocator's settings hold whether or not SQLite was in use.
    [[maybe_unused]] const bool beforeSQLite = PrepareProcess();
    const auto faults = [] {
        rusage r{};
        getrusage(RUSAGE_THREAD, &r);
        return r.ru_minflt + r.ru_majflt;
    };
    constexpr qsizetype kWindow = 1920 * 1080 * 4;
    const auto takeTwo = [] {
        const QByteArray store(kWindow, 'a'), drawing(kWindow, 'b');
        return store.back() + drawing.back();
    };
    EXPECT_EQ(takeTwo(), 'a' + 'b');
    const long before = faults();
    EXPECT_EQ(takeTwo(), 'a' + 'b');
    EXPECT_LT(faults() - before, 100);
}

// SQLite's setting can only be made before its first use in the process;
// after it, the preparation says that it could not be made. Each case runs
// in a test program of its own, started by exec, where SQLite is as it is
// at a program's start.
TEST(PrepareProcessTest, SaysWhetherItCameBeforeSQLitesFirstUse) {
    const QByteArray asked = qgetenv("VOSTRY_TEST_SQLITE_IN_USE");
    if (!asked.isEmpty()) {
        const bool inUse = asked == "yes";
        if (inUse) {
            ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
        }
        EXPECT_EQ(PrepareProcess(), !inUse);
        return;
    }
    for (const char* inUse : {"no", "yes"}) {
        SCOPED_TRACE(std::string("SQLite in use: ") + inUse);
        test::RunAgainInFreshProgram("VOSTRY_TEST_SQLITE_IN_USE", QString::fromLatin1(inUse));
    }
}

} // namespace
