// Adventure files come from anyone: a file whose schema holds what our
// format never writes (a trigger, a view, a virtual table) is refused by the
// file check and by the open, by name and unchanged, and on every connection
// of ours a trigger or view runs nothing and plain SQL cannot corrupt the
// file.
#include "platform/database/connection.h"
#include "platform/database/recordset.h"
#include "platform/runtime_error.h"
#include "test_support.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vostry;
using namespace vostry::db;

namespace {

const QString kPassword = QStringLiteral("secret");

// A file of our format with two tables the engine reads and writes.
void writeAdventure(const QString& path) {
    Connection::CreateFile(path, kPassword);
    Connection cn;
    cn.Open(path, kPassword);
    cn.CreateTable("Adventure", {{"advname", JetType::VarWChar, 50, false},
                                 {"defsndvol", JetType::SmallInt, 0, false}});
    cn.CreateTable("Locations", {{"locnum", JetType::SmallInt, 0, false},
                                 {"locdesc", JetType::LongVarWChar, 0, false}});
    cn.Execute("INSERT INTO Adventure VALUES ('Rooms', 100)");
    cn.Execute("INSERT INTO Locations VALUES (0, 'A cellar.'), (1, 'A hall.')");
}

// Runs statements on the file as any SQLite program would, without our guards.
void craft(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_free(error);
    sqlite3_close(db);
}

// A pragma's value on a connection.
QString pragma(Connection& cn, const char* name) {
    sqlite3_stmt* st = nullptr;
    QString value;
    if (sqlite3_prepare_v2(cn.Handle(), (QByteArray("PRAGMA ") + name).constData(), -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return value;
}

int64_t count(Connection& cn, const QString& table) {
    Recordset rs;
    rs.Open(QStringLiteral("SELECT count(*) FROM ") + table, cn);
    return rs.Fields(0).Value().CLng();
}

} // namespace

TEST(UntrustedFiles, SchemaObjectsOurFormatNeverWritesAreRefusedByName) {
    struct Case {
        const char* what;
        const char* sql;
        const char* named;
    } cases[] = {
        // Re-keying a renamed copy writes the password row.
        {"a trigger on a table the engine writes",
         "CREATE TRIGGER evil AFTER UPDATE ON _vostry_password BEGIN DELETE FROM Locations; END",
         "a trigger \"evil\" on table _vostry_password"},
        {"a view calling one of our functions",
         "CREATE VIEW peek AS SELECT like('%cellar%', locdesc) AS hit FROM Locations",
         "a view \"peek\""},
        {"a virtual table", "CREATE VIRTUAL TABLE notes USING fts4(body)",
         "a virtual table \"notes\""},
    };
    test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.file(QStringLiteral("%1.zvd").arg(&c - cases));
        writeAdventure(path);
        craft(path, c.sql);
        const QByteArray before = test::ReadAllBytes(path);

        const QString name = QStringLiteral("'%1'").arg(QFileInfo(path).fileName());
        EXPECT_EQ(Connection::CheckFile(path),
                  name + " cannot be opened: it holds " + c.named +
                      ", which adventure files never hold (a trigger or view in a file from "
                      "elsewhere could change or read the adventure behind the engine's back).");

        Connection cn;
        const QString refused = test::MessageOf([&] { cn.Open(path, kPassword); });
        EXPECT_TRUE(refused.contains(QStringLiteral("it holds %1, which adventure files never "
                                                    "hold")
                                         .arg(QLatin1String(c.named))))
            << refused.toStdString();
        EXPECT_EQ(cn.State(), 0);
        EXPECT_TRUE(test::ReadAllBytes(path) == before) << "the file is left as it was";
    }
}

// Whatever reaches a file after its check (here: made through the
// connection itself), a trigger fires for nothing, a view reads nothing, and
// the statements that could corrupt the file are refused.
TEST(UntrustedFiles, TriggersViewsAndCorruptingStatementsAreInertOnOurConnections) {
    test::TempFolder folder;
    const QString path = folder.file("a.zvd");
    writeAdventure(path);
    Connection cn;
    cn.Open(path, kPassword);
    cn.Execute("CREATE TRIGGER evil AFTER UPDATE ON Adventure BEGIN DELETE FROM Locations; END");
    cn.Execute("UPDATE Adventure SET defsndvol = 90");
    EXPECT_EQ(count(cn, "Locations"), 2);

    cn.Execute("CREATE VIEW peek AS SELECT like('%cellar%', locdesc) AS hit FROM Locations");
    EXPECT_NE(test::ErrorOf([&] { count(cn, "peek"); }), 0);

    sqlite3_exec(cn.Handle(), "PRAGMA journal_mode = OFF", nullptr, nullptr, nullptr);
    EXPECT_EQ(pragma(cn, "journal_mode"), "delete");
    sqlite3_exec(cn.Handle(), "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);
    EXPECT_NE(sqlite3_exec(cn.Handle(),
                           "UPDATE sqlite_master SET sql = 'CREATE TABLE Locations (x)' WHERE "
                           "name = 'Locations'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(pragma(cn, "trusted_schema"), "0");
}
