// SPDX-License-Identifier: MIT
#include "test_support.h"
#include "windows/frm_updating.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

// Checks the text a frmUpdating window puts in its label and its title. Case rows reach the test
// through GetParam, and a fresh window is built from the level and the search text. Both places
// must show the same string.
struct CaptionCase {
    const char* name;
    const char* level;
    const char* searchFor;
    const char* shown;
};
// googletest finds this overload through the argument's namespace and prints a failing case by its
// name instead of as raw bytes.
void PrintTo(const CaptionCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdatingTest : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(UpdatingTest, LabelAndCaptionSayWhatRuns) {
    const CaptionCase& c = GetParam();
    frmUpdating window(QString::fromUtf8(c.level), QString::fromUtf8(c.searchFor));
    EXPECT_EQ(window.Label1->text(), QString::fromUtf8(c.shown));
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8(c.shown));
}

INSTANTIATE_TEST_SUITE_P(
    Captions, UpdatingTest,
    ::testing::Values(
        // No level: the file search.
        CaptionCase{"Search", "", "vostry-help.html", "Searching for vostry-help.html"},
        // A level label with "-" is a correction, whatever else it says.
        CaptionCase{"Correction", "49-1", "ignored", "Correcting Database"},
        CaptionCase{"BareDash", "-", "", "Correcting Database"},
        CaptionCase{"Level", "21", "vostry-help.html", "Updating Database to Level 21"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
