// SPDX-License-Identifier: MIT
#include "fixtures/adventure_builder.h"
#include "interpreter/window_harness.h"
#include "platform/database/connection.h"

#include <QFile>
#include <QMenuBar>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <linux/fs.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace vostry;

namespace {

// Two rooms joined by "north" and "south", and a lamp.
fixtures::AdventureSpec twoRooms() {
    fixtures::AdventureSpec story;
    story.type = "ZUN";
    story.name = "Rooms";
    story.word("north", 2, fixtures::WordType::Verb);
    story.word("south", 3, fixtures::WordType::Verb);
    story.location(0, "A cellar.").exit("north", 1);
    story.location(1, "A hall.").exit("south", 0);
    story.object("A lamp.", "", "", 1);
    for (int n = 0; n <= 53; ++n)
        story.sysmess(n, QString("[%1]").arg(n));
    story.sysmess(34, "");
    story.entry(5, "_", "_", "PLACE 0 1"); // a table that nothing runs
    return story;
}

using test::kPageSize;

void overwritePage(QByteArray& bytes, int page, char fill) {
    bytes.replace((page - 1) * kPageSize, kPageSize, QByteArray(kPageSize, fill));
}

// Sets or clears the immutable attribute; false where the file system or
// the process cannot.
bool setImmutable(const QString& path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

void makeReadOnly(const QString& path) {
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther |
                                    QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}
void makeWritable(const QString& path) {
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther |
                                    QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

// The window after an adventure was refused: no adventure, the load command
// ready for another file, the file left as it was.
void expectRefused(test::WindowHarness& h, const QString& path, const QByteArray& before,
                   const QString& expected) {
    ASSERT_EQ(h.dialogs().shown.size(), 1u) << expected.toStdString();
    EXPECT_TRUE(h.dialogs().shown[0].prompt.contains(expected))
        << h.dialogs().shown[0].prompt.toStdString();
    EXPECT_EQ(h.dialogs().shown[0].title, "Error");
    EXPECT_TRUE(h.window().MnuFileLoad->isEnabled());
    EXPECT_FALSE(h.ctx().db.cnAdv.State());
    EXPECT_EQ(h.Text(), "An Adventure needs loaded.");
    EXPECT_EQ(test::ReadAllBytes(path), before) << "the file is left as it was";
}

} // namespace

// A damaged or cut-short file was opened and played, and ended the program
// at the first query that met the damage ("database disk image is
// malformed"), or was called a database without an adventure. It is
// refused at open with what is wrong with it, and the engine goes on: the
// same window then plays a sound copy.
TEST(OpeningTest, DamagedOrIncompleteAdventuresAreRefusedAndTheEngineGoesOn) {
    test::TempFolder folder;
    const QString sound = folder.file("rooms.zvd");
    fixtures::WriteAdventure(sound, twoRooms());
    const QByteArray intact = test::ReadAllBytes(sound);
    ASSERT_EQ(intact.size() % kPageSize, 0);
    const int vocabulary = test::RootPage(sound, "Vocabulary");
    const int processTables = test::RootPage(sound, "ProcessTables");
    const int wordIndex = test::RootPage(sound, "_vostry_vocabulary_word");

    struct Case {
        const char* what;
        std::function<void(QByteArray&)> damage;
        const char* expected;
    } cases[] = {
        {"cut short to half its size", [](QByteArray& b) { b.truncate(b.size() / 2); },
         "is incomplete and cannot be opened"},
        {"cut short in its first page", [](QByteArray& b) { b.truncate(1000); },
         "is incomplete and cannot be opened"},
        // The vocabulary is read only in play, at the first typed word.
        {"the vocabulary's page zeroed", [&](QByteArray& b) { overwritePage(b, vocabulary, '\0'); },
         "is damaged"},
        {"the process tables' page overwritten",
         [&](QByteArray& b) { overwritePage(b, processTables, 'Z'); }, "is damaged"},
        // The index entry of "south" names a row that is not there: the
        // structure is sound, and only matching the index against its table
        // finds it (the game ended at the first "south").
        {"an index entry of a row that is not there",
         [&](QByteArray& b) {
             const qsizetype page = (wordIndex - 1) * kPageSize;
             const qsizetype at = b.indexOf(QByteArray("south\x02"), page);
             ASSERT_TRUE(at > page && at < page + kPageSize);
             b[at + 5] = 99;
         },
         "is damaged"},
        {"an index cell pointing past its page",
         [&](QByteArray& b) {
             const qsizetype at = (wordIndex - 1) * kPageSize + 8;
             b[at] = '\x7f';
             b[at + 1] = '\xff';
         },
         "is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.file(QString("%1.zvd").arg(&c - cases));
        QByteArray bytes = intact;
        c.damage(bytes);
        test::WriteAllBytes(path, bytes);
        test::WindowHarness h;
        h.Open(path);
        expectRefused(h, path, bytes, c.expected);
        h.Open(sound);
        EXPECT_EQ(h.window().windowTitle(), "Rooms (Version 1.0)");
        h.Type("north");
        EXPECT_EQ(h.ctx().state.Flag(flag::Location), 1);
    }
}

// Plays a turn of the adventure where it lies, and finds the file as it was.
void expectPlaysAndChangesNothing(const QString& path) {
    const QByteArray before = test::ReadAllBytes(path);
    {
        test::WindowHarness h;
        h.Open(path);
        EXPECT_TRUE(h.dialogs().shown.empty());
        EXPECT_EQ(h.window().windowTitle(), "Rooms (Version 1.0)");
        h.Type("north");
        EXPECT_EQ(h.ctx().state.Flag(flag::Location), 1);
        h.ctx().db.CloseDatabase();
    }
    EXPECT_EQ(test::ReadAllBytes(path), before);
}

// Opening writes nothing when nothing needs writing, so an adventure on
// read-only media or in a read-only folder plays (it ended the program with
// "Could not open ... for writing").
TEST(OpeningTest, AnAdventureThatNeedsNoChangePlaysFromReadOnlyPlaces) {
    // Permissions do not bind the superuser.
    if (!test::AsOrdinaryUser()) return;
    for (const bool readOnlyFile : {false, true}) {
        SCOPED_TRACE(readOnlyFile ? "read-only file" : "read-only folder");
        test::TempFolder folder;
        const QString path = folder.file("rooms.zvd");
        fixtures::WriteAdventure(path, twoRooms());
        if (readOnlyFile)
            makeReadOnly(path);
        else
            makeWritable(path);
        makeReadOnly(folder.path());
        expectPlaysAndChangesNothing(path);
        makeWritable(folder.path());
    }
}

// An immutable file is read-only to everyone, the superuser included, as a
// file on read-only media is.
TEST(OpeningTest, AnImmutableAdventurePlays) {
    test::TempFolder folder;
    const QString path = folder.file("rooms.zvd");
    fixtures::WriteAdventure(path, twoRooms());
    if (!setImmutable(path, true))
        GTEST_SKIP() << "the immutable attribute cannot be set here (it needs the superuser and "
                        "a file system that keeps it)";
    // Cleared again however the test ends, so that the folder can go.
    const std::unique_ptr<const QString, void (*)(const QString*)> mutableAgain(
        &path, [](const QString* p) { setImmutable(*p, false); });
    expectPlaysAndChangesNothing(path);
}

// How SQLite runs a statement on the file.
QString queryPlan(const QString& path, const QString& statement) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = ("EXPLAIN QUERY PLAN " + statement).toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    QString plan;
    while (st && sqlite3_step(st) == SQLITE_ROW)
        plan += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return plan;
}

// How SQLite reads rows of a table by one key column: "SEARCH" through an
// index, "SCAN" the whole table.
QString keyLookupPlan(const QString& path, const QString& table, const QString& column) {
    return queryPlan(path, QString("SELECT * FROM %1 WHERE %2 = 3").arg(table, column));
}

// Whether the load's reading of the process entries, in their order, sorts
// them afresh.
bool entriesSorted(const QString& path) {
    return queryPlan(path, "SELECT estype, w1num, w2num, numcas FROM ProcessTables ORDER BY "
                           "estype, w1num, w2num, canum")
        .contains("TEMP B-TREE");
}

// Every lookup of a room, text, object or code by its number (and of the
// dictionary of tables by table number) read the whole table, and every load
// sorted the process entries. A file written without the key indexes gets
// them at its first open and keeps them, so that a second open changes
// nothing; one that cannot be written plays without them.
TEST(OpeningTest, KeyIndexesAreMadeOnceAndAFileThatCannotTakeThemStillPlays) {
    // Permissions do not bind the superuser.
    if (!test::AsOrdinaryUser()) return;
    const std::pair<QString, QString> keys[] = {
        {"Locations", "locnum"},       {"Messages", "msgnum"}, {"Objects", "objnum"},
        {"SystemMessages", "smsgnum"}, {"Codes", "CodeNum"},   {"Tables", "tablenum"}};
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only folder" : "writable");
        test::TempFolder folder;
        const QString path = folder.file("rooms.zvd");
        fixtures::AdventureSpec story = twoRooms();
        for (const auto& [table, column] : keys)
            story.execute(QString("DROP INDEX IF EXISTS _vostry_%1_%2")
                              .arg(table.toLower(), column.toLower()));
        story.execute("DROP INDEX IF EXISTS _vostry_processtables_order");
        fixtures::WriteAdventure(path, story);
        for (const auto& [table, column] : keys)
            ASSERT_TRUE(keyLookupPlan(path, table, column).startsWith("SCAN"))
                << table.toStdString();
        ASSERT_TRUE(entriesSorted(path));
        const QByteArray before = test::ReadAllBytes(path);
        if (readOnly) makeReadOnly(folder.path());
        QByteArray afterFirst;
        for (int open = 1; open <= 2; ++open) {
            test::WindowHarness h;
            h.Open(path);
            EXPECT_TRUE(h.dialogs().shown.empty());
            h.Type("north");
            EXPECT_EQ(h.ctx().state.Flag(flag::Location), 1);
            h.ctx().db.CloseDatabase();
            if (open == 2) {
                EXPECT_EQ(test::ReadAllBytes(path), afterFirst)
                    << "the second open changes nothing";
                break;
            }
            afterFirst = test::ReadAllBytes(path);
            EXPECT_EQ(afterFirst == before, readOnly);
            for (const auto& [table, column] : keys)
                EXPECT_TRUE(
                    keyLookupPlan(path, table, column).startsWith(readOnly ? "SCAN" : "SEARCH"))
                    << table.toStdString();
            EXPECT_EQ(entriesSorted(path), readOnly);
        }
        makeWritable(folder.path());
    }
}

// A file is refused before anything is loaded, with the reason, when it
// needs a change that it cannot take (a new password, the lookup indexes)
// or when its condacts table is damaged; the engine goes on without it.
TEST(OpeningTest, AnAdventureThatCannotBeMadeReadyIsRefusedAndTheEngineGoesOn) {
    // Permissions do not bind the superuser.
    if (!test::AsOrdinaryUser()) return;
    struct Case {
        const char* what;
        bool readOnly;
        std::optional<QString> password; // nullopt: the derived one
        const char* sql;
        const char* expected;
    } cases[] = {
        {"a new password in a read-only folder", true, QString(), nullptr, "cannot be written"},
        {"its lookup indexes in a read-only folder", true, std::nullopt,
         "DROP INDEX _vostry_vocabulary_word", "cannot be written"},
        {"a condact with three parameters", false, std::nullopt,
         "UPDATE condacts SET canumparam = 3 WHERE canum = 208",
         "The condact PLACE (number 208) has 3 parameters in the condacts table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const QString path = folder.file("rooms.zvd");
        fixtures::AdventureSpec story = twoRooms();
        if (c.sql) story.execute(c.sql);
        fixtures::WriteAdventure(path, story, c.password);
        const QByteArray before = test::ReadAllBytes(path);
        test::WindowHarness h;
        if (c.readOnly) {
            makeWritable(path);
            makeReadOnly(folder.path());
        }
        h.Open(path);
        makeWritable(folder.path());
        expectRefused(h, path, before, c.expected);
    }
}

// A copy or a renamed file ("rooms copy.zvd", "Rooms.zvd") did not open:
// its password follows the file's name, and the third try ended the
// program. The file records the name its password was derived from: a
// renamed copy opens with that name's password and is re-keyed to its own
// name, or plays as it is where it cannot be written. A file from before
// names were recorded is refused with the reason, and the engine goes on.
TEST(OpeningTest, RenamedAndCopiedAdventuresOpenAndARefusalEndsNothing) {
    // Permissions do not bind the superuser.
    if (!test::AsOrdinaryUser()) return;
    struct Case {
        const char* what;
        const char* name;
        bool readOnly;
        bool recordsItsName;
    } cases[] = {
        {"a copy beside the original", "rooms copy.zvd", false, true},
        {"renamed by case only", "Rooms.zvd", false, true},
        {"renamed with spaces and non-ASCII letters", "Räume (1) – Kopie.zvd", false, true},
        {"a renamed copy that cannot be written", "rooms (1).zvd", true, true},
        {"a renamed file from before names were recorded", "rooms copy.zvd", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const QString original = folder.file("rooms.zvd");
        fixtures::WriteAdventure(original, twoRooms(),
                                 c.recordsItsName
                                     ? std::nullopt
                                     : std::optional<QString>(fixtures::DerivedPassword(original)));
        const QByteArray originalBytes = test::ReadAllBytes(original);
        const QString path = folder.file(QString::fromUtf8(c.name));
        ASSERT_TRUE(QFile::copy(original, path));
        const QByteArray before = test::ReadAllBytes(path);
        test::WindowHarness h;
        if (c.readOnly) {
            makeReadOnly(path);
            makeReadOnly(folder.path());
        }
        h.Open(path);
        if (!c.recordsItsName) {
            expectRefused(h, path, before, "Tried opening DB three times with no results");
            EXPECT_TRUE(h.dialogs().shown[0].prompt.contains("'rooms copy.zvd'"));
            // The engine goes on: the original opens in the same window.
            h.Open(original);
            EXPECT_EQ(h.window().windowTitle(), "Rooms (Version 1.0)");
            continue;
        }
        EXPECT_TRUE(h.dialogs().shown.empty());
        EXPECT_EQ(h.window().windowTitle(), "Rooms (Version 1.0)");
        h.Type("north");
        EXPECT_EQ(h.ctx().state.Flag(flag::Location), 1);
        h.ctx().db.CloseDatabase();
        makeWritable(folder.path());
        EXPECT_EQ(test::ReadAllBytes(original), originalBytes);
        if (c.readOnly) {
            EXPECT_EQ(test::ReadAllBytes(path), before);
            continue;
        }
        // Re-keyed to its own name, which it now records.
        EXPECT_EQ(db::Connection::PasswordName(path), QFileInfo(path).completeBaseName());
        db::Connection check;
        check.Open(path, fixtures::DerivedPassword(path));
        EXPECT_EQ(check.State(), 1);
    }
}
