// SPDX-License-Identifier: MIT
#include "output/output_harness.h"

#include <gtest/gtest.h>

using namespace vostry;

TEST(PrinterSmokeTest, WordsWrapAtThePrintWidth) {
    test::OutputHarness h;
    h.out().lngPrintWidth = 8;
    // "Hello" and its two blanks fill 7 columns; "World" would end at 12.
    h.out().PrintText("Hello  World", false, false);
    EXPECT_EQ(h.Text(), "Hello  \r\nWorld");
}
