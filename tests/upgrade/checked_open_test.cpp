// SPDX-License-Identifier: MIT
// The load command checks every page of a file the record of checked files
// does not vouch for, on a thread of its own, while the open's tests read the
// file. Whichever ends first, a damaged file is refused as damaged with
// nothing written to it and no window shown; a sound one opens as before,
// nothing written and no window shown before the check's verdict; and a file
// is recorded only once its load has succeeded. Each case runs both ways:
// the check ending before the open reads anything, and the check starting
// only when the open asks for its verdict.
#include "fixtures/old_levels.h"
#include "interpreter/engine.h"
#include "interpreter/window_harness.h"
#include "platform/database/connection.h"
#include "platform/database/working_copy.h"
#include "upgrade/framework/checked_stamp.h"
#include "upgrade_harness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <vector>

using namespace vostry;

namespace {

using test::kPageSize;

fixtures::AdventureSpec story() {
    fixtures::AdventureSpec s = test::RoomsWithStoredValues();
    s.type = QStringLiteral("Vostry");
    return s;
}

// Rows in a table the engine never reads, so that its pages are many.
void pad(fixtures::AdventureSpec& s) {
    s.execute("CREATE TABLE \"Padding\" (\"x\" BLOB)");
    s.execute("INSERT INTO Padding WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM "
              "n WHERE i < 20000) SELECT randomblob(900) FROM n");
}

void zeroPage(const QString& path, const char* table) {
    const int page = test::RootPage(path, table);
    ASSERT_GT(page, 1) << table;
    QByteArray bytes = test::ReadAllBytes(path);
    bytes.replace((page - 1) * kPageSize, kPageSize, QByteArray(kPageSize, '\0'));
    test::WriteAllBytes(path, bytes);
}

bool recorded(const QString& path, const QString& ini) {
    const auto identity = upgrade::CheckedIdentity(path, ini);
    return identity &&
           upgrade::CheckedStamps(upgrade::CheckedStamps::DefaultStorePath()).Holds(*identity);
}

// What happens to the files SQLite opens while the log lives, in order,
// from every thread: each table a statement reads and each pragma it runs
// (as SQLite's authorizer is asked when the statement is prepared), the end
// of each statement that ran (marked as a change where SQLite says it
// writes), and every window other than the main window that is shown. Each
// SQLite event names its connection by number, 1 for the first. The open's
// working copy is left out: it is not the file.
class OpenLog : public QObject {
  public:
    explicit OpenLog(QWidget* main) : main_(main) {
        current() = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&watch));
        qApp->installEventFilter(this);
    }
    ~OpenLog() override {
        qApp->removeEventFilter(this);
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&watch));
        current() = nullptr;
    }

    struct Event {
        int connection; // 0: not SQLite's
        QString what;
    };
    std::vector<Event> Events() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // The connection the whole-file check ran on (0 when none did), and
    // where its integrity check ended (the end of the log when it did not).
    int Checker() const {
        for (const Event& e : Events())
            if (e.what == QLatin1String("pragma integrity_check = 1")) return e.connection;
        return 0;
    }
    std::size_t Verdict() const {
        const std::vector<Event> events = Events();
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].what == QLatin1String("end PRAGMA integrity_check(1)")) return i;
        return events.size();
    }
    static bool Changes(const Event& e) {
        return e.what.startsWith(QLatin1String("change ")) ||
               e.what.startsWith(QLatin1String("shown "));
    }
    static QString Text(const std::vector<Event>& events) {
        QStringList lines;
        for (const Event& e : events)
            lines << QStringLiteral("%1: %2").arg(e.connection).arg(e.what);
        return lines.join(QLatin1Char('\n'));
    }

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(object);
            if (widget->isWindow() && widget != main_)
                add(nullptr, QStringLiteral("shown ") +
                                 QString::fromLatin1(widget->metaObject()->className()));
        }
        return false;
    }

  private:
    static OpenLog*& current() {
        static OpenLog* log = nullptr;
        return log;
    }
    void add(sqlite3* db, const QString& what) {
        // The open's private working copy is not the file: what is done to
        // it is the open's own business.
        if (db) {
            const char* file = sqlite3_db_filename(db, "main");
            if (file && QString::fromUtf8(file).endsWith(QLatin1String(db::WorkingCopy::kSuffix)))
                return;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        int number = 0;
        if (db) {
            auto known = std::find(connections_.begin(), connections_.end(), db);
            if (known == connections_.end()) known = connections_.insert(known, db);
            number = static_cast<int>(known - connections_.begin()) + 1;
        }
        events_.push_back({number, what});
    }
    // Run by SQLite on every connection it opens.
    static int watch(sqlite3* db, const char**, const sqlite3_api_routines*) {
        sqlite3_set_authorizer(db, &authorize, db);
        sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &ended, db);
        return SQLITE_OK;
    }
    static int authorize(void* db, int action, const char* a, const char* b, const char*,
                         const char*) {
        OpenLog* log = current();
        if (!log) return SQLITE_OK;
        const auto text = [](const char* s) { return QString::fromUtf8(s ? s : ""); };
        auto* connection = static_cast<sqlite3*>(db);
        switch (action) {
        case SQLITE_READ:
            log->add(connection, QStringLiteral("read ") + text(a));
            break;
        case SQLITE_PRAGMA:
            log->add(connection, QStringLiteral("pragma ") + text(a) +
                                     (b ? QStringLiteral(" = ") + text(b) : QString()));
            break;
        default:
            break;
        }
        return SQLITE_OK;
    }
    static int ended(unsigned, void* db, void* statement, void*) {
        auto* st = static_cast<sqlite3_stmt*>(statement);
        if (OpenLog* log = current())
            log->add(static_cast<sqlite3*>(db),
                     (sqlite3_stmt_readonly(st) ? QStringLiteral("end ")
                                                : QStringLiteral("change by ")) +
                         QString::fromUtf8(sqlite3_sql(st)));
        return 0;
    }

    QWidget* main_;
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<sqlite3*> connections_;
};

// Opens the file through the load command with the check's order fixed,
// and holds the log to what each order promises before the verdict: nothing
// changed and no window shown, either way; the open read nothing before
// when the check ends first, and read the file before when it ends last.
// Returns the whole log.
std::vector<OpenLog::Event> openLogged(test::WindowHarness& h, const QString& path,
                                       upgrade::CheckOrder order) {
    h.ctx().checkOrder = order;
    OpenLog log(&h.window());
    h.Open(path);
    const std::vector<OpenLog::Event> events = log.Events();
    const int checker = log.Checker();
    EXPECT_NE(checker, 0) << "checked\n" << OpenLog::Text(events).toStdString();
    const std::vector<OpenLog::Event> before(
        events.begin(), events.begin() + static_cast<std::ptrdiff_t>(log.Verdict()));
    bool openRead = false;
    for (const OpenLog::Event& e : before) {
        EXPECT_FALSE(OpenLog::Changes(e)) << e.what.toStdString();
        openRead = openRead || (e.connection != 0 && e.connection != checker);
    }
    EXPECT_EQ(openRead, order == upgrade::CheckOrder::CheckEndsLast)
        << OpenLog::Text(before).toStdString();
    return events;
}

constexpr upgrade::CheckOrder kBothWays[] = {upgrade::CheckOrder::CheckEndsFirst,
                                             upgrade::CheckOrder::CheckEndsLast};
const char* nameOf(upgrade::CheckOrder order) {
    return order == upgrade::CheckOrder::CheckEndsFirst ? "the check ends first"
                                                        : "the check ends last";
}

} // namespace

TEST(CheckedOpen, ADamagedFileIsRefusedAsDamagedWithNothingWrittenOrShown) {
    struct Case {
        const char* what;
        int level; // 0: written at the current level
        bool padded;
        const char* damagedTable;
        const char* openedAs; // the name it was made with, or another
        // The file's password where it is not the one of its name: the open
        // re-keys it on a connection of its own.
        std::optional<QString> password = std::nullopt;
    } cases[] = {
        // The connection's first reads: the password, then the catalog of
        // columns. They fail at once, and give way to the check's verdict.
        {"a current file whose password row is damaged", 0, false, "_vostry_password", "rooms.zvd"},
        {"a current file whose catalog of columns is damaged", 0, true, "_vostry_columns",
         "rooms.zvd"},
        // The chain's first tests and the load read the adventure row.
        {"a current file whose adventure row is damaged", 0, false, "Adventure", "rooms.zvd"},
        // The chain's tests find levels missing and would show the progress
        // window and change the file.
        {"an old file, needing an upgrade, whose messages are damaged", 40, false, "Messages",
         "rooms.zvd"},
        {"an old file with many pages, whose messages are damaged", 40, true, "Messages",
         "rooms.zvd"},
        // The open's first read would re-key a renamed file to its new name.
        {"a renamed old file whose messages are damaged", 40, true, "Messages", "moved.zvd"},
        // Converted from the authoring tool's format, it has no password.
        {"a converted old file, keyed with no password, whose messages are damaged", 40, true,
         "Messages", "rooms.zvd", QString()},
        // Nothing but the check reads the damaged table: the chain's tests
        // pass, and the load waits for the verdict.
        {"a current file whose only damage is in a table the engine never reads", 0, true,
         "Padding", "rooms.zvd"},
    };
    for (const Case& c : cases) {
        for (const upgrade::CheckOrder order : kBothWays) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(nameOf(order));
            test::TempFolder folder;
            const QString made = folder.file("rooms.zvd");
            fixtures::AdventureSpec s = story();
            if (c.padded) pad(s);
            if (c.level)
                fixtures::WriteAdventureAtLevel(made, s, c.level, c.password);
            else
                fixtures::WriteAdventure(made, s, c.password);
            const QString path = folder.file(QString::fromLatin1(c.openedAs));
            if (path != made) {
                ASSERT_TRUE(QFile::rename(made, path));
            }
            zeroPage(path, c.damagedTable);
            const QByteArray before = test::ReadAllBytes(path);
            const QString checked = db::Connection::CheckFile(path);
            ASSERT_TRUE(checked.startsWith(QStringLiteral("'%1' is damaged and cannot be opened")
                                               .arg(QString::fromLatin1(c.openedAs))))
                << checked.toStdString();

            test::WindowHarness h;
            h.ctx().startUp.strIniPath = test::kShippedDefinitions;
            const QString folderBefore = QDir::currentPath();
            for (const OpenLog::Event& e : openLogged(h, path, order))
                EXPECT_FALSE(OpenLog::Changes(e)) << e.what.toStdString();
            ASSERT_EQ(h.dialogs().shown.size(), 1u);
            EXPECT_EQ(h.dialogs().shown[0].prompt, checked);
            EXPECT_EQ(h.dialogs().shown[0].title, "Error");
            EXPECT_FALSE(h.window().engine().Loaded());
            EXPECT_FALSE(h.ctx().db.cnAdv.State());
            EXPECT_TRUE(h.window().MnuFileLoad->isEnabled());
            EXPECT_EQ(QDir::currentPath(), folderBefore);
            EXPECT_TRUE(test::ReadAllBytes(path) == before) << "the file is left as it was";
            EXPECT_FALSE(QFileInfo::exists(path + "-journal"));
            EXPECT_FALSE(recorded(path, test::kShippedDefinitions))
                << "a damaged file is not remembered as checked";
        }
    }
}

// The same files undamaged open as before, either way: the old one is
// brought up to date with its windows, and both play. Only the current
// one, whose chain found nothing to do, is recorded.
TEST(CheckedOpen, ASoundFileOpensAsBeforeAndNothingIsWrittenOrShownBeforeTheVerdict) {
    for (const int level : {0, 40}) {
        for (const upgrade::CheckOrder order : kBothWays) {
            SCOPED_TRACE(level);
            SCOPED_TRACE(nameOf(order));
            test::TempFolder folder;
            const QString path = folder.file("rooms.zvd");
            fixtures::AdventureSpec s = story();
            pad(s);
            if (level)
                fixtures::WriteAdventureAtLevel(path, s, level);
            else
                fixtures::WriteAdventure(path, s);
            test::WindowHarness h;
            h.ctx().startUp.strIniPath = test::kShippedDefinitions;
            QStringList shown;
            bool readAdventure = false;
            for (const OpenLog::Event& e : openLogged(h, path, order)) {
                if (e.what.startsWith(QLatin1String("shown "))) shown << e.what;
                readAdventure = readAdventure || e.what == QLatin1String("read Adventure");
            }
            EXPECT_TRUE(readAdventure);
            EXPECT_EQ(shown.contains("shown vostry::frmUpdating"), level != 0)
                << shown.join(' ').toStdString();
            for (const auto& box : h.dialogs().shown)
                ADD_FAILURE() << box.prompt.toStdString();
            ASSERT_TRUE(h.window().engine().Loaded());
            EXPECT_EQ(recorded(path, test::kShippedDefinitions), level == 0);
            h.Type("north");
            EXPECT_EQ(h.ctx().state.Flag(flag::Location), 1);
            h.ctx().db.CloseDatabase();
            EXPECT_EQ(db::Connection::CheckFile(path), QString());
        }
    }
}

// A load that fails after a sound check and a chain with nothing to do ends
// the program as before, and leaves the file unrecorded: the next open
// checks it again (and ends the same way), rather than trusting the record.
TEST(CheckedOpen, AFileWhoseLoadFailsIsNotRecordedAndIsCheckedAgain) {
    test::TempFolder folder;
    const QString path = folder.file("mill.zvd");
    test::WriteAllBytes(path, test::ReadAllBytes(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd")));
    {
        db::Connection cn;
        cn.Open(path, fixtures::DerivedPassword(path));
        ASSERT_EQ(cn.Execute("UPDATE ProcessTables SET NumericCondActs = 'x y z' WHERE rowid = "
                             "(SELECT min(rowid) FROM ProcessTables)"),
                  1);
    }
    for (int open = 1; open <= 3; ++open) {
        SCOPED_TRACE(open);
        test::WindowHarness h;
        h.ctx().startUp.strIniPath = test::kShippedDefinitions;
        {
            OpenLog log(&h.window());
            h.Open(path);
            EXPECT_NE(log.Checker(), 0) << "checked at every open";
        }
        // Refused, with the engine at its start: the program goes on.
        ASSERT_EQ(h.dialogs().shown.size(), 1u);
        EXPECT_EQ(h.dialogs().shown[0].prompt, "Type mismatch");
        EXPECT_EQ(h.dialogs().shown[0].title, "Error");
        EXPECT_FALSE(h.window().engine().Loaded());
        EXPECT_TRUE(h.window().MnuFileLoad->isEnabled());
        h.ctx().db.CloseDatabase();
        EXPECT_FALSE(recorded(path, test::kShippedDefinitions));
    }
}

// A check that cannot read the file now (another program holds it to change
// it) refuses it with the reason and records nothing; the next open checks
// it again and, once it can be read, opens and records it.
TEST(CheckedOpen, AFileThatCannotBeCheckedNowIsRefusedAndCheckedAtTheNextOpen) {
    test::TempFolder folder;
    const QString path = folder.file("rooms.zvd");
    fixtures::WriteAdventure(path, story());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        test::WindowHarness h;
        h.ctx().startUp.strIniPath = test::kShippedDefinitions;
        h.Open(path);
        ASSERT_EQ(h.dialogs().shown.size(), 1u);
        EXPECT_TRUE(h.dialogs().shown[0].prompt.startsWith(
            "'rooms.zvd' is in use by another program, so it could not be checked"))
            << h.dialogs().shown[0].prompt.toStdString();
        EXPECT_FALSE(h.window().engine().Loaded());
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_FALSE(recorded(path, test::kShippedDefinitions));
    test::WindowHarness h;
    h.ctx().startUp.strIniPath = test::kShippedDefinitions;
    {
        OpenLog log(&h.window());
        h.Open(path);
        EXPECT_NE(log.Checker(), 0);
    }
    EXPECT_TRUE(h.dialogs().shown.empty());
    EXPECT_TRUE(h.window().engine().Loaded());
    EXPECT_TRUE(recorded(path, test::kShippedDefinitions));
}

// A file in write-ahead-log mode is never recorded, so every open checks it
// in full; whatever the timing, every open has the same outcome: it opens.
TEST(CheckedOpen, AWriteAheadLogFileOpensEveryTime) {
    test::TempFolder folder;
    const QString path = folder.file("mill.zvd");
    test::WriteAllBytes(path, test::ReadAllBytes(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd")));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    QStringList outcomes;
    for (int open = 0; open < 200; ++open) {
        test::WindowHarness h;
        h.ctx().startUp.strIniPath = test::kShippedDefinitions;
        h.Open(path);
        QString outcome =
            h.window().engine().Loaded() ? QStringLiteral("opened") : QStringLiteral("not opened");
        for (const auto& box : h.dialogs().shown)
            outcome += QStringLiteral("; ") + box.prompt;
        if (!outcomes.contains(outcome)) outcomes << outcome;
        h.ctx().db.CloseDatabase();
    }
    EXPECT_EQ(outcomes, QStringList{"opened"});
}

// A file that keeps a write-ahead log gives no counter that says whether
// another program changed it while it was brought up to date: one that
// needs a change (a renamed copy is keyed to its new name) is refused before
// anything is copied, and is left as it was.
TEST(CheckedOpen, AWriteAheadLogFileThatNeedsAChangeIsRefusedAndLeftAsItWas) {
    test::TempFolder folder;
    const QString path = folder.file("renamed.zvd");
    test::WriteAllBytes(path, test::ReadAllBytes(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd")));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const QByteArray before = test::ReadAllBytes(path);
    test::WindowHarness h;
    h.ctx().startUp.strIniPath = test::kShippedDefinitions;
    h.Open(path);
    EXPECT_FALSE(h.window().engine().Loaded());
    ASSERT_EQ(h.dialogs().shown.size(), 1u);
    EXPECT_TRUE(h.dialogs().shown[0].prompt.startsWith(
        "'renamed.zvd' was not changed: it keeps its changes in a write-ahead log"))
        << h.dialogs().shown[0].prompt.toStdString();
    h.ctx().db.CloseDatabase();
    EXPECT_TRUE(test::ReadAllBytes(path) == before) << "the file is left as it was";
    EXPECT_FALSE(QFileInfo(path + "-wal").size() > 0) << "nothing was written to its log";
    EXPECT_EQ(QDir(db::WorkingCopy::DefaultFolder())
                  .entryList({QStringLiteral("*") + QLatin1String(db::WorkingCopy::kSuffix) +
                              QStringLiteral("*")},
                             QDir::Files),
              QStringList());
}
