// SPDX-License-Identifier: MIT
#include "adventure_open.h"
#include "fixtures/old_levels.h"
#include "test_support.h"
#include "upgrade/definitions/installed_definitions.h"
#include "upgrade_harness.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vostry;

namespace {

// Pins where the lookup finds the installed definitions file and what an open does when something
// other than a file bears its name. Both tests build a bin folder with share/vostry next to it and
// pass bin to InstalledDefinitionsPath; the second hands the result on to a headless open. The
// copy beside the program wins, so the first test must check the share copy before it adds that
// one.
TEST(InstalledDefinitionsTest, FoundBesideTheProgramElseInTheInstallationsDataFolder) {
    test::TempFolder tmp;
    const QString bin = tmp.file(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QDir().mkpath(tmp.file(QStringLiteral("share/vostry")));
    EXPECT_EQ(definitions::InstalledDefinitionsPath(bin), QString());

    const QString installed = tmp.file(QStringLiteral("share/vostry/Vostry.ini"));
    test::WriteAllBytes(installed, "PLAIN\r\n");
    // The expected path is canonical, since the lookup resolves it and the temporary folder may be
    // reached through a symbolic link.
    EXPECT_EQ(definitions::InstalledDefinitionsPath(bin), QFileInfo(installed).canonicalFilePath());

    const QString beside = tmp.file(QStringLiteral("bin/Vostry.ini"));
    test::WriteAllBytes(beside, "PLAIN\r\n");
    EXPECT_EQ(definitions::InstalledDefinitionsPath(bin), QFileInfo(beside).canonicalFilePath());
}

// A FIFO or a folder named as the definitions file beside the program was
// passed by as if there were none ("no path is set"): the open that needs
// the file refuses it by its path and what it is, and leaves the adventure
// as it was.
TEST(InstalledDefinitionsTest, AFifoOrAFolderBesideTheProgramIsRefusedByItsPathAndWhatItIs) {
    struct Case {
        // Serves as the trace label and as the wording expected in the refusal, so it must match
        // the engine's text exactly.
        const char* kind;
        std::function<bool(const QString&)> make;
    } cases[] = {
        {"a FIFO (named pipe)",
         [](const QString& path) { return ::mkfifo(QFile::encodeName(path), 0644) == 0; }},
        {"a folder", [](const QString& path) { return QDir().mkpath(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        test::TempFolder tmp;
        const QString bin = tmp.file(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_TRUE(QDir().mkpath(tmp.file(QStringLiteral("share/vostry"))));
        // A good copy stands in the data folder, so a lookup that passed by the FIFO or folder
        // would return this path and fail the comparison with beside below.
        test::WriteAllBytes(tmp.file(QStringLiteral("share/vostry/Vostry.ini")),
                            test::ReadAllBytes(test::kShippedDefinitions));
        const QString beside = QDir(bin).filePath(QStringLiteral("Vostry.ini"));
        ASSERT_TRUE(c.make(beside));
        const QString found = definitions::InstalledDefinitionsPath(bin);
        EXPECT_EQ(found, beside);

        const QString path = tmp.file(QStringLiteral("old.zvd"));
        fixtures::WriteAdventureAtLevel(path, test::TwoRoomsAndALamp(), 0);
        const QByteArray before = test::ReadAllBytes(path);
        const test::OpenOutcome open = test::OpenHeadless(path, found);
        EXPECT_TRUE(open.refused.contains(
            QStringLiteral("Definitions file \"%1\" cannot be opened: it is %2, not a file.")
                .arg(beside, QLatin1String(c.kind))))
            << open.refused.toStdString();
        EXPECT_FALSE(open.loaded);
        // Compared inside EXPECT_TRUE, a mismatch reports just the condition and does not print
        // two whole adventures.
        EXPECT_TRUE(test::ReadAllBytes(path) == before);
    }
}

} // namespace
