// SPDX-License-Identifier: MIT
// A connection whose changes are held back asks the hold before every
// statement that would change the file, as SQLite itself tells them apart
// (sqlite3_stmt_readonly), and a hold that says no, or cannot answer,
// refuses the statement with the file unchanged. Reading and transaction
// control never ask.
#include "platform/database/connection.h"
#include "platform/database/recordset.h"
#include "platform/runtime_error.h"
#include "test_support.h"

#include <QFileInfo>
#include <chrono>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>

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
    WritingTransaction change(cn);
    for (int i = 0; i < 50; ++i)
        cn.Execute("INSERT INTO Notes VALUES (?)", {Variant(QString(2000, QLatin1Char('n')))});
    change.Commit();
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
        // A transaction begun as a writer takes the file's write lock: it
        // asks first.
        {"BEGIN IMMEDIATE", true},
        // Other transaction control writes nothing itself; every statement in
        // the transaction that writes asks on its own.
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

// A transaction that only reads refuses every change, its first statement
// included (which would otherwise make it a writer without waiting for
// another program), and a change asked for in one that has read is refused
// too; a writing transaction begun inside a reading one writes, and the
// reading goes on after it.
TEST(Transactions, AReadingTransactionRefusesEveryChangeAndAWritingOneWrites) {
    test::TempFolder folder;
    const QString path = folder.file("notes.zvd");
    writeFile(path);
    const QByteArray before = test::ReadAllBytes(path);
    Connection cn;
    cn.Open(path, kPassword);
    const QString refused = "'notes.zvd' is not changed: the change was asked for inside a "
                            "transaction that only reads (in: INSERT INTO Notes VALUES ('x'))";
    for (const bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "after a read" : "as the first statement");
        const ReadingTransaction reading(cn);
        if (readFirst) cn.Execute("SELECT count(*) FROM Notes");
        EXPECT_EQ(test::MessageOf([&] { cn.Execute("INSERT INTO Notes VALUES ('x')"); }), refused);
        EXPECT_TRUE(cn.InTransaction());
    }
    EXPECT_FALSE(cn.InTransaction());
    EXPECT_TRUE(test::ReadAllBytes(path) == before) << "the file is left as it was";

    {
        const ReadingTransaction reading(cn);
        {
            WritingTransaction change(cn);
            EXPECT_EQ(cn.Execute("INSERT INTO Notes VALUES ('x')"), 1);
            change.Commit();
        }
        EXPECT_TRUE(cn.ReadsOnly()) << "the reading goes on";
        EXPECT_EQ(test::MessageOf([&] { cn.Execute("INSERT INTO Notes VALUES ('x')"); }), refused);
    }
    Recordset rs;
    rs.Open(QStringLiteral("SELECT count(*) FROM Notes"), cn);
    EXPECT_EQ(rs.Fields(0).Value().CLng(), 6);
}

// A transaction that will write begins as a writer: it waits for another
// program that holds the file across its start and goes on once that
// program lets go, telling the wait once it lasts; where the hold lasts
// longer than the wait, it says that another program uses the file and
// what to do, and nothing is begun.
TEST(Transactions, AWritingTransactionWaitsForAnotherProgramOrSaysSo) {
    test::TempFolder folder;
    const QString path = folder.file("notes.zvd");
    writeFile(path);
    Connection cn;
    std::vector<bool> told;
    cn.ShowBusyWait([&told](bool waiting) { told.push_back(waiting); });
    cn.Open(path, kPassword);
    {
        test::OtherProgram other(path);
        other.Hold("BEGIN IMMEDIATE", std::chrono::seconds(4));
        try {
            WritingTransaction change(cn);
            ADD_FAILURE() << "begun while another program held the file";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Description(),
                      "'notes.zvd' is in use by another program (database is locked). Try again "
                      "once that program has let go of it (close it, or let it finish what it is "
                      "doing).");
            EXPECT_TRUE(IsHeldByAnotherProgram(e));
        }
        EXPECT_FALSE(cn.InTransaction());
    }
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    told.clear();

    test::OtherProgram other(path);
    other.Hold("BEGIN EXCLUSIVE", std::chrono::milliseconds(700));
    const auto start = std::chrono::steady_clock::now();
    {
        WritingTransaction change(cn);
        EXPECT_EQ(cn.Execute("INSERT INTO Notes VALUES ('x')"), 1);
        change.Commit();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600))
        << "the change waited for the other program";
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    Recordset rs;
    rs.Open(QStringLiteral("SELECT count(*) FROM Notes"), cn);
    EXPECT_EQ(rs.Fields(0).Value().CLng(), 6);
}
