// SPDX-License-Identifier: MIT
// Adventure files come from anyone: a file whose schema holds what our
// format never writes (a trigger, a view, a virtual table, a CHECK, a
// generated column, an expression default, an index on an expression or
// with a condition) is refused by the file check and by the open, by name,
// unchanged and at once; on every connection of ours a trigger or view runs
// nothing, plain SQL cannot corrupt the file, and SQLite's limits bound
// what a file can make it do.
#include "platform/crafted_schemas.h"
#include "platform/database/connection.h"
#include "platform/database/file_guard.h"
#include "platform/database/recordset.h"
#include "platform/runtime_error.h"
#include "test_support.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>

using namespace vostry;
using namespace vostry::db;

namespace {

const QString kPassword = QStringLiteral("secret");

// A file of our format in the folder, with two tables the engine reads and
// writes, and the name its password was derived from; returns its path.
QString writeAdventure(const test::TempFolder& folder, const QString& name) {
    const QString path = folder.file(name);
    Connection::CreateFile(path, kPassword, Connection::Durability::Synced, "story");
    Connection cn;
    cn.Open(path, kPassword);
    cn.CreateTable("Adventure", {{"advname", JetType::VarWChar, 50, false},
                                 {"FontSize", JetType::SmallInt, 0, false},
                                 {"defsndvol", JetType::SmallInt, 0, false}});
    cn.CreateTable("Locations", {{"locnum", JetType::SmallInt, 0, false},
                                 {"locdesc", JetType::LongVarWChar, 0, false}});
    cn.Execute("INSERT INTO Adventure VALUES ('Rooms', 12, 100)");
    cn.Execute("INSERT INTO Locations VALUES (0, 'A cellar.'), (1, 'A hall.')");
    return path;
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
    std::vector<test::CraftedSchema> cases = {
        // Re-keying a renamed copy writes the password row.
        {"a trigger on a table the engine writes",
         "CREATE TRIGGER evil AFTER UPDATE ON _vostry_password BEGIN DELETE FROM Locations; END",
         "a trigger \"evil\" on table \"_vostry_password\""},
        {"a view calling one of our functions",
         "CREATE VIEW peek AS SELECT like('%cellar%', locdesc) AS hit FROM Locations",
         "a view \"peek\""},
        {"a virtual table", "CREATE VIRTUAL TABLE notes USING fts4(body)",
         "a virtual table \"notes\""},
        {"a table of SQLite's statistics", "ANALYZE",
         "a column \"tbl\" of table \"sqlite_stat1\" without a declared type"},
        {"a table kept without row ids",
         "CREATE TABLE \"Keyed\" (\"k\" INTEGER PRIMARY KEY, \"v\" BLOB) WITHOUT ROWID",
         "a definition of table \"Keyed\" that parts from ours at \"PRIMARY KEY, \"v\" BLOB) "
         "WITHOUT ROWID\""},
        {"a table declared otherwise", "CREATE TABLE Padding (b BLOB)",
         "a definition of table \"Padding\" that parts from ours at \"Padding (b BLOB)\""},
        {"a text column without its collation", "CREATE TABLE \"Plain\" (\"t\" TEXT)",
         "a definition of table \"Plain\" without COLLATE JETTEXT"},
        {"a column declared with a type our format never writes",
         "ALTER TABLE Locations ADD COLUMN \"when\" DATETIME",
         "a column \"when\" of table \"Locations\" declared as \"DATETIME\""},
        {"a unique index", "CREATE UNIQUE INDEX once ON Locations (locnum)",
         "a unique index \"once\" on table \"Locations\""},
        {"an index in its own collation",
         "CREATE INDEX byname ON Locations (locdesc COLLATE BINARY)",
         "an index \"byname\" on table \"Locations\" with the collation BINARY"},
    };
    cases.insert(cases.end(), std::begin(test::kCraftedSchemas), std::end(test::kCraftedSchemas));
    test::TempFolder folder;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const test::CraftedSchema& c = cases[i];
        SCOPED_TRACE(c.what);
        const QString path = writeAdventure(folder, QStringLiteral("%1.zvd").arg(i));
        test::Craft(path, c.sql);
        const QByteArray before = test::Sha1Of(test::ReadAllBytes(path));

        const test::HangGuard guard(c.what);
        const QString name = QStringLiteral("'%1'").arg(QFileInfo(path).fileName());
        const QString checked = Connection::CheckFile(path);
        EXPECT_TRUE(checked.startsWith(name + " cannot be opened: it holds "))
            << checked.toStdString();
        EXPECT_TRUE(checked.contains(QLatin1String(c.named) +
                                     QStringLiteral(", which adventure files never hold (what a "
                                                    "file from elsewhere adds to this engine's "
                                                    "format could change or read the adventure "
                                                    "behind the engine's back, or keep the "
                                                    "engine busy for minutes). Open the "
                                                    "adventure as its author made it instead.")))
            << checked.toStdString();

        Connection cn;
        const QString refused = test::MessageOf([&] { cn.Open(path, kPassword); });
        EXPECT_TRUE(refused.contains(QLatin1String(c.named) +
                                     QStringLiteral(", which adventure files never hold")))
            << refused.toStdString();
        EXPECT_EQ(cn.State(), 0);
        EXPECT_TRUE(Connection::PasswordName(path).isEmpty()) << "nothing of it is read";
        EXPECT_EQ(test::Sha1Of(test::ReadAllBytes(path)), before) << "the file is left as it was";
    }
}

// Every file the engine writes is admitted, whatever the catalog has done
// to its tables since they were made: a column added, retyped or dropped,
// a table dropped, indexes made and remade, the password re-keyed.
TEST(UntrustedFiles, WhatTheCatalogWritesIsAdmitted) {
    test::TempFolder folder;
    const QString path = writeAdventure(folder, "story.zvd");
    {
        Connection cn;
        cn.Open(path, kPassword);
        cn.CreateTable("Odd \"name\" [x]; --", {{"a\"b", JetType::Guid, 0, false},
                                                {"c", JetType::Decimal, 0, false},
                                                {"d", JetType::Date, 0, false},
                                                {"e", JetType::VarBinary, 0, false}});
        cn.CreateTable("Gone", {{"x", JetType::Integer, 0, false}});
        cn.AddColumn("Locations", {"PicGraphic", JetType::LongVarBinary, 0, true});
        cn.AddColumn("Locations", {"numexits", JetType::SmallInt, 0, false});
        cn.Execute("CREATE INDEX IF NOT EXISTS _vostry_locations_locnum ON Locations (locnum)");
        cn.Execute("CREATE INDEX two ON \"Locations\" (\"locnum\", \"locdesc\")");
        cn.AlterColumn("Locations", {"locnum", JetType::Integer, 0, false});
        cn.AlterColumn("Adventure", {"advname", JetType::VarWChar, 200, true});
        cn.DropColumn("Locations", "PicGraphic");
        cn.DropColumn("Adventure", "defsndvol");
        cn.DropTable("Gone");
        cn.NewPassword(kPassword, "other", "renamed");
        cn.Execute(OwnTableSql(QLatin1String(kReportedTable)));
    }
    EXPECT_EQ(Connection::CheckFile(path), "");
    Connection cn;
    cn.Open(path, "other");
    EXPECT_EQ(count(cn, "Locations"), 2);
    EXPECT_EQ(Connection::PasswordName(path), "renamed");
}

// Whatever reaches a file after its check (here: made through the
// connection itself), a trigger fires for nothing, a view reads nothing, and
// the statements that could corrupt the file are refused.
TEST(UntrustedFiles, TriggersViewsAndCorruptingStatementsAreInertOnOurConnections) {
    test::TempFolder folder;
    const QString path = writeAdventure(folder, "a.zvd");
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

// On every handle of ours SQLite refuses at once a value, a statement or an
// expression beyond what any adventure holds, whoever asks for it.
TEST(UntrustedFiles, SqliteLimitsAreInForceOnAnOpenedFile) {
    test::TempFolder folder;
    const QString path = writeAdventure(folder, "story.zvd");
    Connection cn;
    cn.Open(path, kPassword);
    EXPECT_EQ(sqlite3_limit(cn.Handle(), SQLITE_LIMIT_LENGTH, -1), kMaxValueBytes);
    EXPECT_EQ(sqlite3_limit(cn.Handle(), SQLITE_LIMIT_SQL_LENGTH, -1), kMaxStatementBytes);
    EXPECT_EQ(sqlite3_limit(cn.Handle(), SQLITE_LIMIT_EXPR_DEPTH, -1), kMaxExpressionDepth);

    const test::HangGuard guard("what the limits refuse");
    const QString tooLong = QStringLiteral("SELECT length(zeroblob(%1))").arg(kMaxValueBytes + 1);
    EXPECT_EQ(sqlite3_exec(cn.Handle(), tooLong.toUtf8().constData(), nullptr, nullptr, nullptr),
              SQLITE_TOOBIG);
    EXPECT_EQ(sqlite3_exec(cn.Handle(), "SELECT length(randomblob(999999999))", nullptr, nullptr,
                           nullptr),
              SQLITE_TOOBIG);
    QString deep = QStringLiteral("1");
    for (int i = 0; i < kMaxExpressionDepth; ++i)
        deep += QStringLiteral(" + 1");
    EXPECT_EQ(sqlite3_exec(cn.Handle(), ("SELECT " + deep).toUtf8().constData(), nullptr, nullptr,
                           nullptr),
              SQLITE_ERROR);
    EXPECT_TRUE(QString::fromUtf8(sqlite3_errmsg(cn.Handle())).contains("too large"))
        << sqlite3_errmsg(cn.Handle());
    const QByteArray longStatement = "SELECT '" + QByteArray(kMaxStatementBytes, 'x') + "'";
    EXPECT_EQ(sqlite3_exec(cn.Handle(), longStatement.constData(), nullptr, nullptr, nullptr),
              SQLITE_TOOBIG);
}

// A picture and a text far larger than any adventure keeps are within the
// limits: the file is checked, opened and read whole.
TEST(UntrustedFiles, LongValuesWithinTheLimitsOpen) {
    test::TempFolder folder;
    const QString path = writeAdventure(folder, "story.zvd");
    const QByteArray picture(kMaxValueBytes / 2, '\x7f');
    const QString text(1000000, QChar(0x00e9));
    {
        Connection cn;
        cn.Open(path, kPassword);
        cn.CreateTable("Pictures", {{"picnum", JetType::SmallInt, 0, false},
                                    {"PicGraphic", JetType::LongVarBinary, 0, false},
                                    {"caption", JetType::LongVarWChar, 0, true}});
        cn.Execute("INSERT INTO Pictures VALUES (1, ?, ?)",
                   {Variant::FromBytes(picture), Variant(text)});
    }
    EXPECT_EQ(Connection::CheckFile(path), "");
    Connection cn;
    cn.Open(path, kPassword);
    Recordset rs;
    rs.Open(QStringLiteral("SELECT PicGraphic, caption FROM Pictures"), cn);
    ASSERT_FALSE(rs.Eof());
    EXPECT_TRUE(rs.Fields(0).Value().Bytes() == picture);
    EXPECT_TRUE(rs.Fields(1).Value().CStr() == text);
}

// ---- schemas of any size ----

namespace {

// The statements that add n plain indexes on one column of Locations, or n
// tables of one column, as any SQLite program would make them.
QByteArray manyIndexes(int n) {
    QByteArray sql = "BEGIN;";
    for (int i = 0; i < n; ++i)
        sql += "CREATE INDEX \"i" + QByteArray::number(i) + "\" ON \"Locations\" (\"locnum\");";
    return sql + "COMMIT;";
}
QByteArray manyTables(int n) {
    QByteArray sql = "BEGIN;";
    for (int i = 0; i < n; ++i)
        sql += "CREATE TABLE \"t" + QByteArray::number(i) + "\" (\"a\" INTEGER);";
    return sql + "COMMIT;";
}

} // namespace

// A schema is judged in one pass: each table and index costs SQLite the
// same steps whatever else the schema holds (counted, not timed), and a
// schema larger than any our format writes is refused by its size before
// any of its objects is looked at. Either way the file is left as it was.
TEST(UntrustedFiles, EachObjectOfASchemaCostsTheSameAndAnOversizedOneIsRefusedAtOnce) {
    struct Case {
        const char* what;
        int indexes;
        int tables;
        bool admitted;
    } cases[] = {
        {"no more than the engine writes", 0, 0, true},
        {"100 indexes on one table", 100, 0, true},
        {"900 indexes on one table", 900, 0, true},
        {"100 tables", 0, 100, true},
        {"900 tables", 0, 900, true},
        {"1,000 indexes on one table", 1000, 0, false},
        {"5,000 indexes on one table", 5000, 0, false},
        {"5,000 tables", 0, 5000, false},
    };
    test::TempFolder folder;
    const QString base = writeAdventure(folder, "base.zvd");
    const SchemaJudgement plain = JudgeSchemaOf(base);
    ASSERT_EQ(plain.refused, "");
    // The steps each added index or table costs, by the number added.
    std::map<int, double> perIndex, perTable;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.file(QStringLiteral("%1 %2.zvd").arg(c.indexes).arg(c.tables));
        ASSERT_TRUE(QFile::copy(base, path));
        if (c.indexes) test::Craft(path, manyIndexes(c.indexes).constData());
        if (c.tables) test::Craft(path, manyTables(c.tables).constData());
        const QByteArray before = test::Sha1Of(test::ReadAllBytes(path));
        const QString name = QStringLiteral("'%1'").arg(QFileInfo(path).fileName());

        const SchemaJudgement judged = JudgeSchemaOf(path);
        EXPECT_EQ(judged.objects, plain.objects + c.indexes + c.tables);
        const QString checked = Connection::CheckFile(path);
        Connection cn;
        const QString opened = test::MessageOf([&] { cn.Open(path, kPassword); });
        if (c.admitted) {
            EXPECT_EQ(judged.refused, "");
            EXPECT_EQ(checked, "");
            EXPECT_EQ(opened, "");
            EXPECT_EQ(cn.State(), 1);
            cn.Close();
            const double added = judged.steps - static_cast<double>(plain.steps);
            if (c.indexes) perIndex[c.indexes] = added / c.indexes;
            if (c.tables) perTable[c.tables] = added / c.tables;
        } else {
            const QString size = QStringLiteral("it holds %1 tables and indexes, where an "
                                                "adventure file holds at most 1000")
                                     .arg(judged.objects);
            EXPECT_EQ(judged.refused, size);
            EXPECT_EQ(checked, name + " cannot be opened: " + size +
                                   ". Open the adventure as its author made it instead.");
            EXPECT_EQ(opened, "Could not open '" + path + "': " + size +
                                  ". Open the adventure as its author made it instead.");
            EXPECT_EQ(cn.State(), 0);
            EXPECT_LT(judged.steps, static_cast<uint64_t>(judged.objects))
                << "refused before each object is looked at";
        }
        EXPECT_EQ(test::Sha1Of(test::ReadAllBytes(path)), before) << "the file is left as it was";
    }
    // Nine times the objects, the same steps for each.
    ASSERT_GT(perIndex[100], 0);
    ASSERT_GT(perTable[100], 0);
    EXPECT_NEAR(perIndex[900] / perIndex[100], 1.0, 0.2)
        << perIndex[100] << " steps per index among 100, " << perIndex[900] << " among 900";
    EXPECT_NEAR(perTable[900] / perTable[100], 1.0, 0.2)
        << perTable[100] << " steps per table among 100, " << perTable[900] << " among 900";
}

// A judge that goes on for longer than its moment says so now and then, and
// once when it ends; one that ends within its moment says nothing.
TEST(UntrustedFiles, AJudgeThatGoesOnForLongerThanAMomentSaysSoUntilItEnds) {
    test::TempFolder folder;
    const QString path = writeAdventure(folder, "story.zvd");
    test::Craft(path, manyTables(900).constData());
    std::vector<bool> told;
    Connection cn;
    cn.ShowJudgeProgress([&](bool going) { told.push_back(going); }, std::chrono::milliseconds(0));
    cn.Open(path, kPassword);
    ASSERT_GE(told.size(), 2u);
    EXPECT_TRUE(told.front());
    EXPECT_EQ(std::count(told.begin(), told.end(), false), 1);
    EXPECT_FALSE(told.back());
    told.clear();
    cn.ShowJudgeProgress([&](bool going) { told.push_back(going); }, std::chrono::hours(1));
    cn.Open(path, kPassword);
    EXPECT_TRUE(told.empty());
}

// The text of a schema is bounded: one character past the bound is refused
// by its size before anything of it is judged; at the bound, it is judged,
// and what the refusal quotes of a value, however long and on however many
// lines, is one short line.
TEST(UntrustedFiles, ASchemaPastItsTextBoundIsRefusedByItsSizeAndALongValueIsQuotedShort) {
    test::TempFolder folder;
    const QString base = writeAdventure(folder, "base.zvd");
    int64_t baseLength = 0;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(base.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT total(length(sql)) FROM sqlite_schema", -1, &st,
                                     nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        baseLength = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    const QString head = QStringLiteral("CREATE TABLE Extra (c TEXT DEFAULT '");
    const QString tail = QStringLiteral("')");
    const QString line = QStringLiteral("a default\nover many lines\t");
    for (const int past : {0, 1}) {
        SCOPED_TRACE(past ? "one past the bound" : "at the bound");
        const QString path = folder.file(QStringLiteral("extra%1.zvd").arg(past));
        ASSERT_TRUE(QFile::copy(base, path));
        const int64_t fill = kMaxSchemaCharacters + past - baseLength - head.size() - tail.size();
        QString value;
        while (value.size() < fill)
            value += line;
        value.truncate(fill);
        test::Craft(path, (head + value + tail).toUtf8().constData());
        const QByteArray before = test::ReadAllBytes(path);
        const SchemaJudgement judged = JudgeSchemaOf(path);
        Connection cn;
        const QString opened = test::MessageOf([&] { cn.Open(path, kPassword); });
        if (past) {
            EXPECT_EQ(judged.refused,
                      QStringLiteral("it holds definitions of %1 characters, where an adventure "
                                     "file's take at most %2")
                          .arg(kMaxSchemaCharacters + 1)
                          .arg(kMaxSchemaCharacters));
        } else {
            EXPECT_TRUE(judged.refused.startsWith(
                "it holds a default value ('a default over many lines a default over many"))
                << judged.refused.toStdString();
            EXPECT_TRUE(judged.refused.endsWith(
                "...) for column \"c\" of table \"Extra\", which adventure files never hold"))
                << judged.refused.toStdString();
        }
        for (const QString& said : {judged.refused, opened, Connection::CheckFile(path)}) {
            EXPECT_LT(said.size(), 600) << said.toStdString();
            EXPECT_FALSE(said.contains(QLatin1Char('\n')) || said.contains(QLatin1Char('\t')));
        }
        EXPECT_TRUE(test::ReadAllBytes(path) == before) << "the file is left as it was";
    }
}
