// The load command reads and checks every page of a file the record of
// checked files does not vouch for before anything else of the open reads
// the file, shows a window or writes: a damaged file is refused as damaged
// with nothing else read, written or shown; a sound one opens as before, and
// is recorded only once its load has succeeded.
#include "fixtures/old_levels.h"
#include "interpreter/engine.h"
#include "interpreter/window_harness.h"
#include "platform/database/connection.h"
#include "upgrade/framework/checked_stamp.h"
#include "upgrade_harness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>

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
    s.execute("CREATE TABLE Padding (x)");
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

// What happens to the files SQLite opens while the log lives, in order:
// each table a statement reads and each change it makes (as SQLite's
// authorizer is asked when the statement is prepared), the end of each
// statement, and every window other than the main window that is shown.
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
    QStringList events;

    // The events up to the end of the whole-file check (all of them where
    // there was none), and those after it.
    QStringList BeforeVerdict() const { return events.mid(0, verdict()); }
    QStringList AfterVerdict() const { return events.mid(verdict()); }
    bool Checked() const { return events.contains(kCheckEnds); }

    // What may happen before the check's verdict: the check itself and its
    // reading of the schema, and the ends of its statements.
    static bool TheChecksOwn(const QString& event) {
        static const QStringList schema = {"read sqlite_master", "read sqlite_schema",
                                           "pragma integrity_check = 1", "pragma table_list"};
        static const QStringList describing = {
            "pragma table_info = ", "pragma table_xinfo = ", "pragma index_list = ",
            "pragma index_info = ", "pragma index_xinfo = "};
        if (schema.contains(event) || event.startsWith(QLatin1String("end "))) return true;
        for (const QString& d : describing)
            if (event.startsWith(d)) return true;
        return false;
    }

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(object);
            if (widget->isWindow() && widget != main_)
                events << QStringLiteral("shown ") +
                              QString::fromLatin1(widget->metaObject()->className());
        }
        return false;
    }

  private:
    static inline const QString kCheckEnds = QStringLiteral("end PRAGMA integrity_check(1)");
    qsizetype verdict() const {
        const qsizetype at = events.indexOf(kCheckEnds);
        return at < 0 ? events.size() : at + 1;
    }
    static OpenLog*& current() {
        static OpenLog* log = nullptr;
        return log;
    }
    // Run by SQLite on every connection it opens.
    static int watch(sqlite3* db, const char**, const sqlite3_api_routines*) {
        sqlite3_set_authorizer(db, &authorize, nullptr);
        sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &ended, nullptr);
        return SQLITE_OK;
    }
    static int authorize(void*, int action, const char* a, const char* b, const char*,
                         const char*) {
        if (!current()) return SQLITE_OK;
        const auto text = [](const char* s) { return QString::fromUtf8(s ? s : ""); };
        switch (action) {
        case SQLITE_READ:
            current()->events << QStringLiteral("read ") + text(a);
            break;
        case SQLITE_SELECT:
        case SQLITE_FUNCTION:
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
        case SQLITE_RECURSIVE:
            break;
        case SQLITE_PRAGMA:
            current()->events << QStringLiteral("pragma ") + text(a) +
                                     (b ? QStringLiteral(" = ") + text(b) : QString());
            break;
        default:
            current()->events << QStringLiteral("change %1 %2").arg(action).arg(text(a));
            break;
        }
        return SQLITE_OK;
    }
    static int ended(unsigned, void*, void* statement, void*) {
        if (current())
            current()->events << QStringLiteral("end ") +
                                     QString::fromUtf8(
                                         sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
    }

    QWidget* main_;
};

} // namespace

TEST(CheckFirst, ADamagedFileIsRefusedAsDamagedWithNothingElseReadWrittenOrShown) {
    struct Case {
        const char* what;
        int level; // 0: written at the current level
        bool padded;
        const char* damagedTable;
        const char* openedAs; // the name it was made with, or another
    } cases[] = {
        // The connection's first reads: the password, then the catalog of
        // columns.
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
        // Nothing but the check reads the damaged table.
        {"a current file whose only damage is in a table the engine never reads", 0, true,
         "Padding", "rooms.zvd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const QString made = folder.file("rooms.zvd");
        fixtures::AdventureSpec s = story();
        if (c.padded) pad(s);
        if (c.level)
            fixtures::WriteAdventureAtLevel(made, s, c.level);
        else
            fixtures::WriteAdventure(made, s);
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
        {
            OpenLog log(&h.window());
            h.Open(path);
            EXPECT_TRUE(log.Checked());
            // The log sees what the open's connection is asked.
            EXPECT_TRUE(log.events.contains("pragma integrity_check = 1"));
            for (const QString& event : log.events)
                EXPECT_TRUE(OpenLog::TheChecksOwn(event)) << event.toStdString();
        }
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

// The same files undamaged open as before, the check first: the old one is
// brought up to date with its windows, and both play. Only the current one,
// whose chain found nothing to do, is recorded.
TEST(CheckFirst, ASoundFileIsCheckedBeforeAnythingElseAndOpensAsBefore) {
    for (const int level : {0, 40}) {
        SCOPED_TRACE(level);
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
        {
            OpenLog log(&h.window());
            h.Open(path);
            ASSERT_TRUE(log.Checked());
            for (const QString& event : log.BeforeVerdict())
                EXPECT_TRUE(OpenLog::TheChecksOwn(event)) << event.toStdString();
            const QStringList after = log.AfterVerdict();
            EXPECT_TRUE(after.contains("read Adventure")) << after.join('\n').toStdString();
            EXPECT_EQ(after.contains("shown vostry::frmUpdating"), level != 0)
                << after.join('\n').toStdString();
        }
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

// A load that fails after a sound check and a chain with nothing to do ends
// the program as before, and leaves the file unrecorded: the next open
// checks it again (and ends the same way), rather than trusting the record.
TEST(CheckFirst, AFileWhoseLoadFailsIsNotRecordedAndIsCheckedAgain) {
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
        bool ended = false;
        {
            OpenLog log(&h.window());
            try {
                h.Open(path);
            } catch (const ProgramEnded&) {
                ended = true;
            }
            EXPECT_TRUE(log.Checked()) << "checked at every open";
        }
        EXPECT_TRUE(ended);
        ASSERT_EQ(h.dialogs().shown.size(), 1u);
        EXPECT_EQ(h.dialogs().shown[0].prompt, "Type mismatch");
        h.ctx().db.CloseDatabase();
        EXPECT_FALSE(recorded(path, test::kShippedDefinitions));
    }
}

// A check that cannot read the file now (another program holds it to change
// it) refuses it with the reason and records nothing; the next open checks
// it again and, once it can be read, opens and records it.
TEST(CheckFirst, AFileThatCannotBeCheckedNowIsRefusedAndCheckedAtTheNextOpen) {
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
            "'rooms.zvd' is being changed by another program, so it could not be checked"))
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
        EXPECT_TRUE(log.Checked());
    }
    EXPECT_TRUE(h.dialogs().shown.empty());
    EXPECT_TRUE(h.window().engine().Loaded());
    EXPECT_TRUE(recorded(path, test::kShippedDefinitions));
}

// A file in write-ahead-log mode is never recorded, so every open checks it
// in full; whatever the timing, every open has the same outcome: it opens.
TEST(CheckFirst, AWriteAheadLogFileOpensEveryTime) {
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
