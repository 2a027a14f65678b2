// SPDX-License-Identifier: MIT
// A change that a kill interrupted (its journal still beside the file) never
// locks the adventure out: the checks before the open undo it, and the
// upgrade then finishes as an undisturbed one does.
#include "fixtures/old_levels.h"
#include "interpreter/engine.h"
#include "interpreter/window_harness.h"
#include "platform/database/connection.h"
#include "upgrade_harness.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vostry;

namespace {

fixtures::AdventureSpec story() {
    fixtures::AdventureSpec s;
    s.type = QStringLiteral("Vostry");
    s.location(0, "A small room.").exit("north", 1);
    s.location(1, "A hall.").exit("south", 0);
    s.word("north", 2, fixtures::WordType::Verb).word("south", 3, fixtures::WordType::Verb);
    s.word("lamp", 50, fixtures::WordType::Noun);
    s.object("A brass lamp", "lamp", "", 0);
    s.entry(0, "lamp", "_", "PRESENT 0 MESSAGE 0 DONE");
    s.message("Bright.");
    return s;
}

// Copies the file, and the journal of a stage's transaction that is half
// written into it, to `copy`: what a kill in the middle of a stage leaves.
void copyMidTransaction(const QString& path, const QString& copy) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    auto exec = [&](const char* sql) {
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    };
    // A small cache spills the changed pages into the file before the end.
    exec("PRAGMA cache_size = 10");
    exec("BEGIN");
    exec("DROP TABLE Adventure");
    exec("UPDATE Locations SET locdesc = 'half changed'");
    exec("CREATE TABLE Filler (x)");
    exec("INSERT INTO Filler WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
         "WHERE i < 2000) SELECT randomblob(400) FROM n");
    ASSERT_TRUE(QFile::copy(path + "-journal", copy + "-journal"));
    ASSERT_TRUE(QFile::copy(path, copy));
    exec("ROLLBACK");
    sqlite3_close(db);
}

} // namespace

TEST(InterruptedUpgrade, TheChecksUndoTheChangeAndTheUpgradeFinishesAsAnUndisturbedOne) {
    test::TempFolder folder;
    const QString undisturbed = folder.file("calm.zvd");
    fixtures::WriteAdventureAtLevel(undisturbed, story(), 40);
    test::TempFolder killed;
    const QString path = killed.file("kill.zvd");
    copyMidTransaction(undisturbed, path);
    ASSERT_TRUE(QFileInfo::exists(path + "-journal"));

    // The check on its own undoes the change first.
    const QString other = killed.file("other.zvd");
    copyMidTransaction(undisturbed, other);
    EXPECT_EQ(db::Connection::CheckFile(other), QString());
    EXPECT_FALSE(QFileInfo::exists(other + "-journal"));
    EXPECT_EQ(test::TableChecksums(other), test::TableChecksums(undisturbed));

    {
        test::WindowHarness h;
        h.Open(undisturbed);
        ASSERT_TRUE(h.window().engine().Loaded());
        h.ctx().db.CloseDatabase();
    }
    test::WindowHarness h;
    h.Open(path);
    for (const auto& box : h.dialogs().shown)
        ADD_FAILURE() << box.prompt.toStdString();
    ASSERT_TRUE(h.window().engine().Loaded());
    h.ctx().db.CloseDatabase();
    EXPECT_FALSE(QFileInfo::exists(path + "-journal"));
    EXPECT_EQ(test::TableChecksums(path), test::TableChecksums(undisturbed));
}

// Where the folder cannot be written the change cannot be undone: the open
// says so and what to do; once it can, the next check undoes it.
TEST(InterruptedUpgrade, AReadOnlyFolderIsNamedAsWhatMustBeWritable) {
    // The superuser writes into read-only folders; a player does not.
    if (!test::AsOrdinaryUser()) return;
    test::TempFolder folder;
    const QString source = folder.file("calm.zvd");
    fixtures::WriteAdventureAtLevel(source, story(), 40);
    test::TempFolder killed;
    const QString path = killed.file("kill.zvd");
    copyMidTransaction(source, path);
    const QString dir = QFileInfo(path).absolutePath();
    ASSERT_EQ(chmod(dir.toUtf8().constData(), 0555), 0);
    test::WindowHarness h;
    const QString message = db::Connection::CheckFile(path);
    h.Open(path);
    chmod(dir.toUtf8().constData(), 0755);
    EXPECT_TRUE(message.contains("'kill.zvd'")) << message.toStdString();
    EXPECT_TRUE(message.contains("interrupted")) << message.toStdString();
    EXPECT_TRUE(message.contains(dir)) << message.toStdString();
    EXPECT_TRUE(message.contains("writable")) << message.toStdString();
    ASSERT_EQ(h.dialogs().shown.size(), 1u);
    EXPECT_EQ(h.dialogs().shown.front().prompt, message);
    EXPECT_FALSE(h.window().engine().Loaded());
    EXPECT_TRUE(QFileInfo::exists(path + "-journal"));

    EXPECT_EQ(db::Connection::CheckFile(path), QString());
    EXPECT_EQ(test::TableChecksums(path), test::TableChecksums(source));
}
