// An adventure file from elsewhere that holds a trigger or a view is refused
// at File > Load, by the object's name, before anything of it runs: the file
// is left as it was and the engine goes on waiting for an adventure.
#include "fixtures/adventure_builder.h"
#include "interpreter/window_harness.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vostry;

TEST(UntrustedAdventure, ATriggerOrViewIsRefusedAtLoadAndNothingOfItRuns) {
    struct Case {
        const char* what;
        const char* sql;
        const char* named;
    } cases[] = {
        // Opening a renamed copy re-keys it, which writes the password row.
        {"a trigger on a table the engine writes",
         "CREATE TRIGGER evil AFTER UPDATE ON _vostry_password BEGIN DELETE FROM Locations; "
         "DELETE FROM Adventure; END",
         "a trigger \"evil\" on table _vostry_password"},
        {"a view calling one of our functions",
         "CREATE VIEW peek AS SELECT like('%cellar%', locdesc) AS hit FROM Locations",
         "a view \"peek\""},
    };
    fixtures::AdventureSpec story;
    story.type = "ZUN";
    story.location(0, "A cellar.");
    story.sysmess(34, "");
    test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString made = folder.file("made.zvd");
        QFile::remove(made);
        fixtures::WriteAdventure(made, story);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(made.toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        const QString path = folder.file(QStringLiteral("copy %1.zvd").arg(&c - cases));
        ASSERT_TRUE(QFile::copy(made, path));
        const QByteArray before = test::ReadAllBytes(path);

        test::WindowHarness h;
        h.Open(path);
        ASSERT_EQ(h.dialogs().shown.size(), 1u);
        EXPECT_TRUE(h.dialogs().shown[0].prompt.contains(QLatin1String(c.named)))
            << h.dialogs().shown[0].prompt.toStdString();
        EXPECT_EQ(h.dialogs().shown[0].title, "Error");
        EXPECT_FALSE(h.window().engine().Loaded());
        EXPECT_TRUE(h.window().MnuFileLoad->isEnabled());
        EXPECT_TRUE(test::ReadAllBytes(path) == before) << "the file is left as it was";
    }
}
