#include <QApplication>
#include <gtest/gtest.h>

#include "test_support.h"

int main(int argc, char** argv) {
    // Widgets are real but never shown on a screen: tests run headless.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    vostry::test::ModalWatchdog watchdog(30000);
    return RUN_ALL_TESTS();
}
