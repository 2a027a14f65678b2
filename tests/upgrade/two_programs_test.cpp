// SPDX-License-Identifier: MIT
// Two programs on one adventure wait for each other. An open that changes
// the file changes a working copy of it, and writes the copy into the file
// in one transaction at its end: where another program holds the file
// then, it waits for it (for the busy time-out) and goes on once that
// program lets go; where the wait runs out it says that another program
// uses the file and what to do, and the file is as it was. Two engines (two
// processes of this test program) opening one converted file that was
// never opened, at once, each open it or say so. A file that needs no
// change opens while another program holds it in a write transaction.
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
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

using namespace vostry;

namespace {

const char* const kOpens = "VOSTRY_TEST_ENGINE_OPENS";

// Starts this test program as an engine of its own that opens the file,
// with a record of checked files of its own.
std::unique_ptr<QProcess> startEngine(const QString& path) {
    auto engine = std::make_unique<QProcess>();
    engine->setProgram(QCoreApplication::applicationFilePath());
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(kOpens, path);
    engine->setProcessEnvironment(e);
    engine->setWorkingDirectory(QFileInfo(path).absolutePath());
    engine->start();
    return engine;
}

// The engine of its own: opens the file through File > Load, says so on
// its standard output ("said: about to open"), and then how the open ended
// ("said: opened", or the message it showed).
int openTheFileGiven() {
    const QString path = qEnvironmentVariable(kOpens);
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
    return 0;
}
const bool engineOfItsOwn = test::RegisterProgramRole(kOpens, &openTheFileGiven);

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
           (outcome.startsWith(QLatin1String("'lighthouse.zvd' is in use by another program")) &&
            outcome.contains(QLatin1String("once that program has let go of it"))) ||
           outcome.startsWith(QLatin1String("'lighthouse.zvd' is in use by another program, "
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

// The other program takes the file as the open is about to write its
// finished copy into it, and holds it: for a second, the open waits, and
// its change lands; for longer than the wait, the open says so, and the
// file is as it was. Either way the engine goes on.
TEST(TwoPrograms, AnOpenWaitsForAnotherProgramThatHoldsTheFileAcrossItsChange) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    const QString converted = convertedAdventure(folder);
    const std::vector<QString> states = {openedAlone(converted)};
    struct Case {
        const char* begin;
        std::chrono::milliseconds holdFor;
        bool opens;
    } cases[] = {
        {"BEGIN IMMEDIATE", std::chrono::milliseconds(1000), true},
        {"BEGIN", std::chrono::milliseconds(1000), true},
        {"BEGIN EXCLUSIVE", std::chrono::milliseconds(4000), false},
        {"BEGIN", std::chrono::milliseconds(4000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.begin) + " for " + std::to_string(c.holdFor.count()) + " ms");
        test::TempFolder open;
        const QString path = open.file("lighthouse.zvd");
        ASSERT_TRUE(QFile::copy(converted, path));
        const QByteArray before = test::ReadAllBytes(path);
        test::OtherProgram other(path);
        test::WindowHarness h;
        h.ctx().startUp.strIniPath = test::kShippedDefinitions;
        std::chrono::steady_clock::time_point held;
        h.ctx().lastStatementOf = [&](const QString& step) {
            if (step != QLatin1String("load")) return;
            other.Hold(c.begin, c.holdFor);
            held = std::chrono::steady_clock::now();
        };
        h.Open(path);
        const auto waited = std::chrono::steady_clock::now() - held;
        if (c.opens) {
            EXPECT_TRUE(h.window().engine().Loaded());
            EXPECT_TRUE(h.dialogs().shown.empty());
            EXPECT_GE(waited, c.holdFor - std::chrono::milliseconds(100))
                << "the change waited for the other program";
            h.ctx().db.CloseDatabase();
            other.LetGo();
            expectWhole(path, states);
        } else {
            EXPECT_FALSE(h.window().engine().Loaded());
            ASSERT_EQ(h.dialogs().shown.size(), 1u);
            EXPECT_EQ(h.dialogs().shown[0].prompt,
                      "'lighthouse.zvd' is in use by another program, so it was not brought up "
                      "to date and is left as it was. Open the adventure again once that "
                      "program has let go of it (close it, or let it finish what it is doing).");
            EXPECT_TRUE(h.window().MnuFileLoad->isEnabled()) << "the engine is at its start";
            other.LetGo();
            EXPECT_TRUE(test::ReadAllBytes(path) == before) << "the file is left as it was";
        }
    }
}

// A file that needs no change is only read by its open: another program
// that holds it in a write transaction does not keep it from opening and
// playing, and one that holds it whole (exclusively) for a moment is
// waited for.
TEST(TwoPrograms, AFileThatNeedsNoChangeOpensWhileAnotherProgramWritesIt) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    const QString converted = convertedAdventure(folder);
    const QString path = folder.file("opened.zvd");
    {
        // Opened once: keyed to its name, with its lookup indexes.
        ASSERT_TRUE(QFile::copy(converted, path));
        test::WindowHarness h;
        h.ctx().startUp.strIniPath = test::kShippedDefinitions;
        h.Open(path);
        ASSERT_TRUE(h.window().engine().Loaded());
        h.ctx().db.CloseDatabase();
    }
    for (const char* begin : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
        SCOPED_TRACE(begin);
        test::OtherProgram other(path);
        other.Hold(begin, std::chrono::milliseconds(
                              std::string(begin) == "BEGIN IMMEDIATE" ? 4000 : 1000));
        test::WindowHarness h;
        h.ctx().startUp.strIniPath = test::kShippedDefinitions;
        h.Open(path);
        EXPECT_TRUE(h.window().engine().Loaded());
        EXPECT_TRUE(h.dialogs().shown.empty());
        h.ctx().db.CloseDatabase();
    }
}
