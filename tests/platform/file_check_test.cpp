// SPDX-License-Identifier: MIT
// The whole-file check says a file is sound only when it read every page and
// found nothing wrong. A check that could not read the file to its end (a
// lock held by another program, a read that fails, a file SQLite cannot
// open, a format it does not read) refuses the file with the reason.
#include "platform/database/connection.h"
#include "platform/runtime_error.h"
#include "test_support.h"

#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vostry;
using namespace vostry::db;

namespace {

const QString kPassword = QStringLiteral("secret");

// A file of our format with an adventure and enough rows for many pages.
void writeAdventure(const QString& path) {
    Connection::CreateFile(path, kPassword);
    Connection cn;
    cn.Open(path, kPassword);
    cn.CreateTable("Adventure", {{"advname", JetType::VarWChar, 50, false}});
    cn.CreateTable("Messages", {{"msgnum", JetType::SmallInt, 0, false},
                                {"msgmsg", JetType::LongVarWChar, 0, false}});
    WritingTransaction change(cn);
    cn.Execute("INSERT INTO Adventure VALUES ('Rooms')");
    for (int i = 0; i < 60; ++i)
        cn.Execute("INSERT INTO Messages VALUES (?, ?)",
                   {Variant(i), Variant(QString(900, QLatin1Char('a' + i % 26)))});
    change.Commit();
}

// SQLite's own file system, except that the file named here fails as a
// broken disk or a refused open would: every read past its first two pages,
// or its opening.
class FailingFiles {
  public:
    enum class Fails { Reads, Opening };
    FailingFiles(const QString& path, Fails fails)
        : path_(QFileInfo(path).absoluteFilePath().toUtf8()), fails_(fails),
          real_(sqlite3_vfs_find(nullptr)), vfs_(*real_) {
        self() = this;
        vfs_.zName = "vostry-failing-files";
        vfs_.pNext = nullptr;
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.xOpen = &open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FailingFiles() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
        self() = nullptr;
    }
    FailingFiles(const FailingFiles&) = delete;
    FailingFiles& operator=(const FailingFiles&) = delete;

  private:
    // Our file in front of SQLite's, which lies right behind it.
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        bool failing;
    };
    static FailingFiles*& self() {
        static FailingFiles* current = nullptr;
        return current;
    }
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
    static const sqlite3_io_methods& on(sqlite3_file* f) { return *real(f)->pMethods; }

    static int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
        const FailingFiles& me = *self();
        auto* file = reinterpret_cast<File*>(f);
        file->base.pMethods = nullptr;
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        file->failing = (flags & SQLITE_OPEN_MAIN_DB) && name && me.path_ == name;
        if (file->failing && me.fails_ == Fails::Opening) return SQLITE_CANTOPEN;
        const int rc = me.real_->xOpen(me.real_, name, file->real, flags, outFlags);
        if (rc == SQLITE_OK && file->real->pMethods) file->base.pMethods = &methods;
        return rc;
    }

    // Every call is passed on; only reads of the failing file fail. (No
    // shared memory and no mapping: files are read through xRead.)
    static constexpr sqlite3_io_methods methods = {
        1,
        [](sqlite3_file* f) { return on(f).xClose(real(f)); },
        [](sqlite3_file* f, void* buffer, int amount, sqlite3_int64 at) {
            if (reinterpret_cast<File*>(f)->failing && at >= 2 * 4096) return SQLITE_IOERR_READ;
            return on(f).xRead(real(f), buffer, amount, at);
        },
        [](sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 at) {
            return on(f).xWrite(real(f), buffer, amount, at);
        },
        [](sqlite3_file* f, sqlite3_int64 size) { return on(f).xTruncate(real(f), size); },
        [](sqlite3_file* f, int flags) { return on(f).xSync(real(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* size) { return on(f).xFileSize(real(f), size); },
        [](sqlite3_file* f, int lock) { return on(f).xLock(real(f), lock); },
        [](sqlite3_file* f, int lock) { return on(f).xUnlock(real(f), lock); },
        [](sqlite3_file* f, int* out) { return on(f).xCheckReservedLock(real(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return on(f).xFileControl(real(f), op, arg); },
        [](sqlite3_file* f) { return on(f).xSectorSize(real(f)); },
        [](sqlite3_file* f) { return on(f).xDeviceCharacteristics(real(f)); },
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };

    QByteArray path_;
    Fails fails_;
    sqlite3_vfs* real_;
    sqlite3_vfs vfs_;
};

// Runs statements on the file as another program would.
sqlite3* anotherProgram(const QString& path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    return db;
}

} // namespace

TEST(FileCheck, AFileTheCheckCouldNotReadToItsEndIsRefusedWithTheReason) {
    struct Case {
        const char* what;
        const char* says;
        // Sets the trouble up on the file; what it returns ends it.
        std::function<std::function<void()>(const QString&)> trouble;
    } cases[] = {
        {"another program holds the file to change it",
         "is in use by another program, so it could not be checked",
         [](const QString& path) -> std::function<void()> {
             sqlite3* db = anotherProgram(path);
             EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
             return [db] {
                 sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                 sqlite3_close(db);
             };
         }},
        {"a page past the first two cannot be read", "could not be read to be checked",
         [](const QString& path) -> std::function<void()> {
             auto files = std::make_shared<FailingFiles>(path, FailingFiles::Fails::Reads);
             return [files]() mutable { files.reset(); };
         }},
        {"SQLite cannot open the file", "could not be read to be checked",
         [](const QString& path) -> std::function<void()> {
             auto files = std::make_shared<FailingFiles>(path, FailingFiles::Fails::Opening);
             return [files]() mutable { files.reset(); };
         }},
        {"a schema format this SQLite does not read", "unsupported file format",
         [](const QString& path) -> std::function<void()> {
             QByteArray bytes = test::ReadAllBytes(path);
             bytes[47] = 9;
             test::WriteAllBytes(path, bytes);
             return [] {};
         }},
    };
    test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.file(QStringLiteral("%1.zvd").arg(&c - cases));
        writeAdventure(path);
        ASSERT_EQ(Connection::CheckFile(path), QString());
        const std::function<void()> end = c.trouble(path);
        const QByteArray before = test::ReadAllBytes(path);
        const QString name = QStringLiteral("'%1'").arg(QFileInfo(path).fileName());
        const QString alone = Connection::CheckFile(path);
        EXPECT_TRUE(alone.startsWith(name)) << alone.toStdString();
        EXPECT_TRUE(alone.contains(QLatin1String(c.says))) << alone.toStdString();
        EXPECT_TRUE(alone.contains(QLatin1String("not opened"))) << alone.toStdString();
        end();
        EXPECT_TRUE(test::ReadAllBytes(path) == before) << "the file is left as it was";
    }
}

// A file the check reads to its end is sound only when it holds an
// adventure.
TEST(FileCheck, OnlyAFileWithAnAdventureIsSound) {
    test::TempFolder folder;
    const QString sound = folder.file("sound.zvd");
    writeAdventure(sound);
    EXPECT_EQ(Connection::CheckFile(sound), QString());
    const QString empty = folder.file("notes.zvd");
    Connection::CreateFile(empty, kPassword);
    EXPECT_EQ(Connection::CheckFile(empty),
              "'notes.zvd' is a database but holds no adventure (it has no Adventure table), so "
              "it cannot be opened. Choose an adventure file (*.zvd), or a Jet adventure.");
}
