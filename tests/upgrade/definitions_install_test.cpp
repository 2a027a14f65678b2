// SPDX-License-Identifier: MIT
#include "test_support.h"
#include "upgrade/definitions/installed_definitions.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

TEST(InstalledDefinitionsTest, FoundBesideTheProgramElseInTheInstallationsDataFolder) {
    test::TempFolder tmp;
    const QString bin = tmp.file(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QDir().mkpath(tmp.file(QStringLiteral("share/vostry")));
    EXPECT_EQ(definitions::InstalledDefinitionsPath(bin), QString());

    const QString installed = tmp.file(QStringLiteral("share/vostry/Vostry.ini"));
    test::WriteAllBytes(installed, "PLAIN\r\n");
    EXPECT_EQ(definitions::InstalledDefinitionsPath(bin), QFileInfo(installed).canonicalFilePath());

    const QString beside = tmp.file(QStringLiteral("bin/Vostry.ini"));
    test::WriteAllBytes(beside, "PLAIN\r\n");
    EXPECT_EQ(definitions::InstalledDefinitionsPath(bin), QFileInfo(beside).canonicalFilePath());
}

} // namespace
