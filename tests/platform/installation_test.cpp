// SPDX-License-Identifier: MIT
// Where the demo adventure lies for a program: beside it in a build folder,
// in share/vostry/examples of an installation, and nowhere else.

#include "platform/installation.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <vector>

namespace vostry {
namespace {

TEST(Installation, FindsTheDemoBesideTheProgramOrInItsInstallation) {
    // The program runs in prefix/bin (an installation) or in build.
    struct Case {
        const char* name;
        const char* program;
        std::vector<const char*> files;   // made under the root
        std::vector<const char*> folders; // made under the root
        const char* expected;             // under the root; nullptr: none
    };
    const std::vector<Case> cases = {
        {"a build folder", "build", {"build/examples/mill.zvd"}, {}, "build/examples/mill.zvd"},
        {"an installation",
         "prefix/bin",
         {"prefix/share/vostry/examples/mill.zvd"},
         {"prefix/bin"},
         "prefix/share/vostry/examples/mill.zvd"},
        {"both: the one beside the program",
         "prefix/bin",
         {"prefix/bin/examples/mill.zvd", "prefix/share/vostry/examples/mill.zvd"},
         {},
         "prefix/bin/examples/mill.zvd"},
        {"no demo", "prefix/bin", {"prefix/share/vostry/Vostry.ini"}, {"prefix/bin"}, nullptr},
        {"a folder named as the demo",
         "prefix/bin",
         {},
         {"prefix/bin", "prefix/share/vostry/examples/mill.zvd"},
         nullptr},
    };
    for (const Case& c : cases) {
        test::TempFolder root;
        for (const char* folder : c.folders)
            ASSERT_TRUE(QDir().mkpath(root.file(folder)));
        for (const char* file : c.files) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(root.file(file)).path()));
            QFile f(root.file(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(installation::DemoAdventurePath(root.file(c.program)),
                  c.expected ? root.file(c.expected) : QString())
            << c.name;
    }
}

} // namespace
} // namespace vostry
