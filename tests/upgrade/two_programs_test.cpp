// SPDX-License-Identifier: MIT
// Two programs on one adventure wait for each other. Every transaction that
// will write begins as a writer, so an engine that finds the file held by
// another program waits for it (for the busy time-out) rather than failing
// at its first change; where the wait runs out it says that another program
// has the file open and what to do. Two engines (two processes of this test
// program) opening one converted file that was never opened, at once, each
// open it or say so; an engine opening a file that another program holds in
// a write transaction for a second opens it once that program lets go.
// Either way the file is never left half-written.
#include "interpreter/window_harness.h"
#include "platform/database/connection.h"
#include "platform/jet/jet_import.h"
#include "upgrade_harness.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

using namespace vostry;

namespace {

const char* const kOpens = "VOSTRY_TEST_ENGINE_OPENS";

// Starts this test program as an engine of its own that opens the file
// (the test below named by the filter), with a record of checked files of
// its own.
std::unique_ptr<QProcess> startEngine(const QString& path) {
    auto engine = std::make_unique<QProcess>();
    engine->setProgram(QCoreApplication::applicationFilePath());
    engine->setArguments({"--gtest_filter=TwoPrograms.AnEngineOfItsOwnOpensTheFileItIsGiven"});
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(kOpens, path);
    engine->setProcessEnvironment(e);
    engine->setWorkingDirectory(QFileInfo(path).absolutePath());
    engine->start();
    return engine;
}

// The lines "said: ..." that the engine has written so far.
QStringList said(QProcess& engine, QByteArray& out) {
    out += engine.readAllStandardOutput();
    QStringList lines;
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith("said: ")) lines << QString::fromUtf8(line.mid(6));
    return lines;
}

// How the engine's open ended: "opened", or the message it showed.
QString outcomeOf(QProcess& engine) {
    EXPECT_TRUE(engine.waitForFinished(180000)) << engine.readAllStandardError().toStdString();
    QByteArray out;
    const QStringList lines = said(engine, out);
    return lines.isEmpty() ? QStringLiteral("no outcome: ") + QString::fromUtf8(out) : lines.last();
}

// An outcome the two programs may come to: the file opened, or the message
// that another program has it open, with what to do.
bool openedOrHeld(const QString& outcome) {
    return outcome == QLatin1String("opened") ||
           (outcome.contains(QLatin1String("'lighthouse.zvd' is open in another program that is "
                                           "changing it")) &&
            outcome.contains(
                QLatin1String("Close that program, then open the adventure again."))) ||
           outcome.startsWith(QLatin1String("'lighthouse.zvd' is being changed by another program, "
                                            "so it could not be checked"));
}

// What an open may change in a file: every table's rows, the indexes, and
// the password's name.
QString stateOf(const QString& path) {
    QStringList parts;
    for (const auto& [table, digest] : test::TableChecksums(path))
        parts << table + QLatin1Char(' ') + QString::fromLatin1(digest.toHex());
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name",
                           -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            parts << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    parts << QStringLiteral("keyed as ") + db::Connection::PasswordName(path);
    return parts.join(QLatin1Char('\n'));
}

// The converted Jet adventure, never opened, in the folder.
QString convertedAdventure(const test::TempFolder& folder) {
    qputenv("VOSTRY_JET_IMPORT", QByteArray(VOSTRY_JET_IMPORT_TOOL));
    const QString path = folder.file("lighthouse.zvd");
    test::WriteAllBytes(path, test::ReadAllBytes(test::JetSample("adventures/lighthouse.zvd")));
    QString why;
    EXPECT_TRUE(jet::ImportJetIfNeeded(path, &why)) << why.toStdString();
    QFile::remove(path + ".jet4");
    return path;
}

// What the file holds once one engine alone has opened it.
QString openedAlone(const QString& converted) {
    test::TempFolder folder;
    const QString path = folder.file("lighthouse.zvd");
    EXPECT_TRUE(QFile::copy(converted, path));
    {
        test::WindowHarness h;
        h.ctx().startUp.strIniPath = test::kShippedDefinitions;
        h.Open(path);
        EXPECT_TRUE(h.window().engine().Loaded());
        h.ctx().db.CloseDatabase();
    }
    return stateOf(path);
}

// Nothing is left half-written: the file is sound, holds what it held or
// what one engine alone makes of it (each program's change lands whole or
// not at all), and opens.
void expectWhole(const QString& path, const std::vector<QString>& states) {
    EXPECT_EQ(db::Connection::CheckFile(path), "");
    const QString state = stateOf(path);
    EXPECT_TRUE(std::find(states.begin(), states.end(), state) != states.end())
        << state.toStdString();
    test::WindowHarness h;
    h.ctx().startUp.strIniPath = test::kShippedDefinitions;
    h.Open(path);
    EXPECT_TRUE(h.window().engine().Loaded());
    h.ctx().db.CloseDatabase();
}

} // namespace

// Run by the tests below as an engine of its own: opens the file through
// File > Load, says so on its standard output ("said: about to open"), and
// then how the open ended ("said: opened", or the message it showed).
TEST(TwoPrograms, AnEngineOfItsOwnOpensTheFileItIsGiven) {
    const QString path = qEnvironmentVariable(kOpens);
    if (path.isEmpty()) GTEST_SKIP() << "an engine of its own, started by the tests below";
    test::WindowHarness h;
    h.ctx().startUp.strIniPath = test::kShippedDefinitions;
    std::printf("said: about to open\n");
    std::fflush(stdout);
    h.Open(path);
    QString outcome = h.window().engine().Loaded() ? QStringLiteral("opened") : QString();
    for (const auto& box : h.dialogs().shown)
        outcome = box.prompt;
    std::printf("said: %s\n", outcome.toUtf8().constData());
    std::fflush(stdout);
}

TEST(TwoPrograms, TwoEnginesOpeningANeverOpenedConvertedFileAtOnceEachOpenItOrSaySo) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder source;
    const QString converted = convertedAdventure(source);
    const std::vector<QString> states = {stateOf(converted), openedAlone(converted)};
    int opened = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::TempFolder folder;
        const QString path = folder.file("lighthouse.zvd");
        ASSERT_TRUE(QFile::copy(converted, path));
        std::unique_ptr<QProcess> engines[] = {startEngine(path), startEngine(path)};
        for (auto& engine : engines) {
            const QString outcome = outcomeOf(*engine);
            EXPECT_TRUE(openedOrHeld(outcome)) << outcome.toStdString();
            if (outcome == QLatin1String("opened")) ++opened;
        }
        expectWhole(path, states);
    }
    std::printf("%d of 40 opens opened the file\n", opened);
}

// The other program holds the file in a write transaction: for longer than
// the wait, the open says so and leaves the file as it was; for a second,
// an engine opening it waits and opens it.
TEST(TwoPrograms, AnEngineWaitsForAProgramThatHoldsTheFileInAWriteTransaction) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    const QString path = convertedAdventure(folder);
    // Keyed with its own name's password as an open before left it: the
    // engine's first change is the lookup indexes, after its reading.
    {
        db::Connection cn;
        cn.Open(path, QString());
        cn.NewPassword(QString(), fixtures::DerivedPassword(path), QStringLiteral("lighthouse"));
    }
    const std::vector<QString> states = {stateOf(path), openedAlone(path)};
    const QByteArray before = test::ReadAllBytes(path);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 10000);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE _vostry_password SET id = id", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    {
        // Held for longer than the wait: the open says so, and leaves the
        // file as it was.
        test::WindowHarness h;
        h.ctx().startUp.strIniPath = test::kShippedDefinitions;
        h.Open(path);
        EXPECT_FALSE(h.window().engine().Loaded());
        ASSERT_EQ(h.dialogs().shown.size(), 1u);
        EXPECT_EQ(h.dialogs().shown[0].prompt,
                  "'lighthouse.zvd' is open in another program that is changing it (database is "
                  "locked). Close that program, then open the adventure again.");
        h.ctx().db.CloseDatabase();
        EXPECT_TRUE(test::ReadAllBytes(path) == before) << "the file is left as it was";
    }
    std::unique_ptr<QProcess> engine = startEngine(path);
    QByteArray out;
    while (said(*engine, out).isEmpty() && engine->state() != QProcess::NotRunning)
        engine->waitForReadyRead(100);
    // The other program holds the file for a second after the open began.
    QThread::sleep(1);
    EXPECT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(outcomeOf(*engine), "opened");
    EXPECT_FALSE(test::ReadAllBytes(path) == before) << "the engine's change landed";
    expectWhole(path, states);
}
