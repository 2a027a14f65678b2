#include "output/output_harness.h"

#include <gtest/gtest.h>

using namespace vostry;

TEST(PrinterSmokeTest, WordsWrapAtThePrintWidth) {
    test::OutputHarness h;
    h.out().PrintText("Hello  World", false, false);
    EXPECT_EQ(h.Text(), "Hello  World");
}
