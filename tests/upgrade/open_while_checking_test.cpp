// The load command reads every page of a file it does not know on a thread of
// its own while the upgrade chain's first tests read the file. Whatever
// finishes first, a damaged file is refused as damaged, with nothing written
// to it and no window of the upgrade shown; a sound one opens as before.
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
#include <functional>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

using test::kPageSize;

fixtures::AdventureSpec story() {
    fixtures::AdventureSpec s = test::RoomsWithStoredValues();
    s.type = QStringLiteral("Vostry");
    return s;
}

// Rows enough that reading every page takes far longer than the chain's
// first statement: the chain meets the damage before the check's verdict.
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

// Counts the windows other than the main window that are shown.
class ShownWindows : public QObject {
  public:
    explicit ShownWindows(QWidget* main) : main_(main) { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    QStringList shown;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(object);
            if (widget->isWindow() && widget != main_)
                shown << QString::fromLatin1(widget->metaObject()->className());
        }
        return false;
    }

  private:
    QWidget* main_;
};

} // namespace

TEST(OpenWhileChecking, ADamagedFileIsRefusedAsDamagedBeforeAnythingIsWrittenOrShown) {
    struct Case {
        const char* what;
        int level; // 0: written at the current level
        bool padded;
        const char* damagedTable;
        const char* openedAs; // the name it was made with, or another
    } cases[] = {
        // The connection's first reads fail at once, long before the check
        // has read every page: the chain's error gives way to the check's.
        {"a current file whose catalog of columns is damaged", 0, true, "_vostry_columns",
         "rooms.zvd"},
        // The chain's tests find levels missing and would show the progress
        // window and change the file.
        {"an old file, needing an upgrade, whose messages are damaged", 40, false, "Messages",
         "rooms.zvd"},
        {"an old file with many pages, whose messages are damaged", 40, true, "Messages",
         "rooms.zvd"},
        // The open's first read would re-key a renamed file to its new name.
        {"a renamed old file whose messages are damaged", 40, true, "Messages", "moved.zvd"},
        // Nothing but the check reads the damaged table: the chain's tests
        // and the load's reading of the tables, which go on meanwhile, pass,
        // and what they read is dropped.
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
            ShownWindows windows(&h.window());
            h.Open(path);
            EXPECT_EQ(windows.shown, QStringList());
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
        const auto identity = upgrade::CheckedIdentity(path, test::kShippedDefinitions);
        EXPECT_FALSE(
            identity &&
            upgrade::CheckedStamps(upgrade::CheckedStamps::DefaultStorePath()).Holds(*identity))
            << "a damaged file is not remembered as checked";
    }
}

// The same files undamaged open as before: the old one is brought up to date
// with its windows, and both play.
TEST(OpenWhileChecking, ASoundFileOpensAsBefore) {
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
            ShownWindows windows(&h.window());
            h.Open(path);
            EXPECT_EQ(windows.shown.contains("vostry::frmUpdating"), level != 0)
                << windows.shown.join(' ').toStdString();
        }
        for (const auto& box : h.dialogs().shown)
            ADD_FAILURE() << box.prompt.toStdString();
        ASSERT_TRUE(h.window().engine().Loaded());
        // A file the chain had nothing to do for is remembered once the
        // check has passed it, so the next open neither checks nor tests it.
        const auto identity = upgrade::CheckedIdentity(path, test::kShippedDefinitions);
        ASSERT_TRUE(identity);
        EXPECT_EQ(
            upgrade::CheckedStamps(upgrade::CheckedStamps::DefaultStorePath()).Holds(*identity),
            level == 0);
        h.Type("north");
        EXPECT_EQ(h.ctx().state.Flag(flag::Location), 1);
        h.ctx().db.CloseDatabase();
        EXPECT_EQ(db::Connection::CheckFile(path), QString());
    }
}
