// SPDX-License-Identifier: MIT
// A connection whose changes are held back asks the hold before every
// statement that would change the file, as SQLite itself tells them apart
// (sqlite3_stmt_readonly), and a hold that says no, or cannot answer,
// refuses the statement with the file unchanged. Reading and transaction
// control never ask.
#include "platform/database/connection.h"
#include "platform/runtime_error.h"
#include "test_support.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>

using namespace vostry;
using namespace vostry::db;

namespace {

const QString kPassword = QStringLiteral("secret");

// A file of our format whose freed pages an incremental vacuum would give
// back to the disk, making it shorter.
void writeFile(const QString& path) {
    Connection::CreateFile(path, kPassword);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "PRAGMA auto_vacuum = INCREMENTAL; VACUUM", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    Connection cn;
    cn.Open(path, kPassword);
    cn.CreateTable("Notes", {{"note", JetType::LongVarWChar, 0, false}});
    cn.BeginTrans();
    for (int i = 0; i < 50; ++i)
        cn.Execute("INSERT INTO Notes VALUES (?)", {Variant(QString(2000, QLatin1Char('n')))});
    cn.CommitTrans();
    cn.Execute("DELETE FROM Notes WHERE rowid > 5");
}

} // namespace

TEST(WriteHold, EveryStatementThatWritesAsksTheHoldAndNothingElseDoes) {
    struct Case {
        const char* sql;
        bool writes;
    } cases[] = {
        // Pragmas that free or move pages, with no value given.
        {"PRAGMA incremental_vacuum", true},
        {"PRAGMA wal_checkpoint", true},
        {"INSERT INTO Notes VALUES ('x')", true},
        {"UPDATE Notes SET note = 'y'", true},
        {"DELETE FROM Notes", true},
        {"CREATE TABLE More (x)", true},
        {"DROP TABLE Notes", true},
        {"CREATE INDEX notes_note ON Notes (note)", true},
        {"PRAGMA user_version = 7", true},
        // Transaction control writes nothing itself; every statement in the
        // transaction that writes asks on its own.
        {"BEGIN", false},
        {"SAVEPOINT inside", false},
        {"COMMIT", false},
        {"PRAGMA table_info(Notes)", false},
        {"PRAGMA user_version", false},
        {"SELECT count(*) FROM Notes", false},
    };
    test::TempFolder folder;
    const QString path = folder.file("notes.zvd");
    writeFile(path);
    const QByteArray before = test::ReadAllBytes(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Connection cn;
        int asked = 0;
        cn.HoldWrites([&] {
            ++asked;
            return QStringLiteral("'notes.zvd' may not be changed yet.");
        });
        cn.Open(path, kPassword);
        const QString said = test::MessageOf([&] { cn.Execute(QString::fromLatin1(c.sql)); });
        EXPECT_EQ(asked, c.writes ? 1 : 0);
        if (c.writes) {
            EXPECT_EQ(said, "'notes.zvd' may not be changed yet.");
        }
        if (cn.InTransaction()) cn.RollbackTrans();
        cn.Close();
        EXPECT_TRUE(test::ReadAllBytes(path) == before) << "the file is left as it was";
    }
}

// A hold that lets a change go ahead lets it land; one that cannot answer
// holds it; an empty hold holds nothing.
TEST(WriteHold, AChangeGoesAheadOnlyWhereTheHoldSaysSo) {
    test::TempFolder folder;
    const QString path = folder.file("notes.zvd");
    writeFile(path);
    const qint64 size = QFileInfo(path).size();
    Connection cn;
    cn.HoldWrites([]() -> QString { throw std::runtime_error("no answer"); });
    cn.Open(path, kPassword);
    EXPECT_NE(test::ErrorOf([&] { cn.Execute("PRAGMA incremental_vacuum"); }), 0);
    EXPECT_EQ(QFileInfo(path).size(), size);
    cn.HoldWrites([] { return QString(); });
    cn.Execute("PRAGMA incremental_vacuum");
    EXPECT_LT(QFileInfo(path).size(), size) << "the freed pages went back to the disk";
    cn.HoldWrites({});
    EXPECT_EQ(cn.Execute("INSERT INTO Notes VALUES ('x')"), 1);
}
