// SPDX-License-Identifier: MIT
// Jet 4 adventure files opened through the real main window: the lighthouse
// adventure is converted on opening and played through its walkthrough;
// files that cannot be opened are refused with a message box and change
// nothing.

#include "interpreter/engine.h"
#include "interpreter/walkthrough.h"
#include "interpreter/window_harness.h"
#include "platform/database/connection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <map>

using namespace vostry;

namespace {

std::map<QString, QByteArray> snapshot(const QString& folder) {
    std::map<QString, QByteArray> out;
    for (const QFileInfo& fi :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        out[fi.fileName()] =
            QCryptographicHash::hash(test::ReadAllBytes(fi.filePath()), QCryptographicHash::Sha256);
    return out;
}

} // namespace

// The Jet 4 adventure opens through the load command: it is converted into
// our format (the original kept beside it), re-keyed to the password
// derived from its name, and plays through its walkthrough.
TEST(JetAdventure, TheLighthouseIsConvertedOnOpeningAndPlaysThroughItsWalkthrough) {
    REQUIRE_SAMPLE_FILES();
    test::TempFolder folder;
    const QString path = folder.file("lighthouse.zvd");
    const QByteArray original = test::ReadAllBytes(test::JetSample("adventures/lighthouse.zvd"));
    test::WriteAllBytes(path, original);
    const test::Walkthrough walk =
        test::ReadWalkthrough(test::JetSample("adventures/lighthouse.walk"));
    ASSERT_GT(walk.steps.size(), 20u);

    test::WindowHarness h;
    h.ctx().runtime.random().Seed(1);
    try {
        h.Open(path);
    } catch (const ProgramEnded&) {
        FAIL() << "the program ended on opening: "
               << (h.dialogs().shown.empty() ? std::string()
                                             : h.dialogs().shown.back().prompt.toStdString());
    }
    ASSERT_TRUE(h.dialogs().shown.empty()) << h.dialogs().shown[0].prompt.toStdString();
    ASSERT_TRUE(h.window().engine().Loaded());
    EXPECT_EQ(test::ReadAllBytes(path + ".jet4"), original);
    EXPECT_TRUE(db::Connection::IsOurFormat(path));

    test::PlayWalkthrough(h, walk);
    EXPECT_TRUE(h.dialogs().shown.empty());

    // The converted file now carries the password derived from its name.
    h.ctx().db.CloseDatabase();
    db::Connection check;
    check.Open(path, h.ctx().db.DerivedPassword(path));
    EXPECT_EQ(check.State(), 1);
}

// Files that are not adventures of ours, and Jet 4 files that cannot be
// converted, get a message box titled "Error" that says what they are; the
// engine goes on running without an adventure and the folder is unchanged.
TEST(JetAdventure, FilesThatCannotBeOpenedAreRefusedWithAMessage) {
    REQUIRE_SAMPLE_FILES();
    const struct {
        const char* sample; // or nullptr: the bytes below
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"jet3-v1997.mdb",
         {},
         "'castle.zvd' is a Jet 3 database (the 1997 format). Only Jet 4 databases (the 2000 "
         "format) can be converted to this engine's format: convert it to a Jet 4 database with "
         "a database program and open that, or choose an adventure file (*.zvd)."},
        {"ace-v2007.accdb",
         {},
         "'castle.zvd' is an ACE database (the 2007 format or later). Only Jet 4 databases (the "
         "2000 format) can be converted to this engine's format: convert it to a Jet 4 database "
         "with a database program and open that, or choose an adventure file (*.zvd)."},
        {nullptr, QByteArray("just some text\r\n"),
         "'castle.zvd' is not an adventure database: its contents are in no database format "
         "this engine knows. Choose an adventure file (*.zvd), or a Jet adventure."},
        {nullptr, test::ReadAllBytes(test::JetSample("adventures/lighthouse.zvd")).left(300000),
         "'castle.zvd' is a Jet 4 database that could not be converted to this engine's format: "
         "it is cut short (300000 bytes is not a whole number of pages). The file was left as "
         "it was. Open a copy of the adventure that is whole, as its author made it, or choose "
         "another adventure file (*.zvd)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        test::TempFolder folder;
        const QString path = folder.file("castle.zvd");
        test::WriteAllBytes(path,
                            c.sample ? test::ReadAllBytes(test::JetSample(c.sample)) : c.bytes);
        const auto before = snapshot(folder.path());
        test::WindowHarness h;
        EXPECT_NO_THROW(h.Open(path));
        ASSERT_EQ(h.dialogs().shown.size(), 1u);
        EXPECT_EQ(h.dialogs().shown[0].title, "Error");
        EXPECT_EQ(h.dialogs().shown[0].style, mb::Critical | mb::OKOnly);
        EXPECT_EQ(h.dialogs().shown[0].prompt, QString::fromUtf8(c.message));
        EXPECT_FALSE(h.window().engine().Loaded());
        EXPECT_TRUE(h.window().MnuFileLoad->isEnabled());
        EXPECT_EQ(h.Text(), "An Adventure needs loaded.");
        EXPECT_EQ(snapshot(folder.path()), before);
    }
}
