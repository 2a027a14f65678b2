// SPDX-License-Identifier: MIT
// An open whose load fails leaves the file as it was, and the engine at its
// start: what the open would change (a correction it does not report) is
// made on a working copy, which the file takes only once the adventure has
// loaded from it.
#include "interpreter/window_harness.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vostry;

namespace {

void run(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

QString fontSize(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QString value;
    if (sqlite3_prepare_v2(db, "SELECT FontSize FROM Adventure", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return value;
}

} // namespace

TEST(FailedLoad, AFileWhoseLoadFailsIsLeftAsItWas) {
    test::TempFolder folder;
    const QString path = folder.file("mill.zvd");
    // A size code the codes table lacks: the open corrects it to 8 without
    // a report.
    struct Case {
        const char* what;
        const char* damage;
        bool loads;
        const char* storedSize;
    } cases[] = {
        {"a load that fails", "UPDATE Adventure SET maxweight = NULL, FontSize = 99", false, "99"},
        {"a load that succeeds", "UPDATE Adventure SET FontSize = 99", true, "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(QStringLiteral(VOSTRY_EXAMPLES_DIR "/mill.zvd"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        run(path, c.damage);
        const QByteArray before = test::ReadAllBytes(path);
        {
            test::WindowHarness h;
            if (c.loads) {
                h.Open(path);
                EXPECT_TRUE(h.window().engine().Loaded());
                EXPECT_TRUE(h.dialogs().shown.empty());
            } else {
                h.Open(path);
                EXPECT_FALSE(h.window().engine().Loaded());
                ASSERT_EQ(h.dialogs().shown.size(), 1u);
                EXPECT_EQ(h.dialogs().shown[0].prompt, "Invalid use of Null");
                EXPECT_EQ(h.dialogs().shown[0].title, "Error");
                EXPECT_TRUE(h.window().MnuFileLoad->isEnabled()) << "the engine is at its start";
            }
        }
        EXPECT_EQ(fontSize(path), c.storedSize);
        if (!c.loads) {
            EXPECT_TRUE(test::ReadAllBytes(path) == before) << "the file changed";
        }
        EXPECT_FALSE(QFile::exists(path + "-journal"));
    }
}
