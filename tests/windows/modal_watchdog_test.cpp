// SPDX-License-Identifier: MIT
// A modal window that nothing answers fails its test instead of stopping
// the whole run.
#include "test_support.h"

#include <QDialog>
#include <gtest/gtest-spi.h>

using namespace vostry;

namespace {

// Shortens the watchdog's patience for one test.
struct ShortLimit {
    explicit ShortLimit(int ms) { test::TheModalWatchdog().SetLimit(ms); }
    ~ShortLimit() { test::TheModalWatchdog().SetLimit(30000); }
};

} // namespace

TEST(ModalWatchdogTest, AModalWindowNobodyAnswersFailsTheTestAndIsClosed) {
    ShortLimit limit(300);
    EXPECT_NONFATAL_FAILURE(
        {
            QDialog window;
            window.setWindowTitle("Nobody Answers");
            window.exec();
        },
        "\"Nobody Answers\" was left open with nothing to answer it");
}
