#include <QApplication>
#include <gtest/gtest.h>

#include "platform/jet/jet_import.h"
#include "test_support.h"

#include <QFile>

int main(int argc, char** argv) {
    // Widgets are real but never shown on a screen: tests run headless.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Run by the tests that end an engine in the middle of a conversion: the
    // test program stands in for the engine, converts the file and ends.
    const QByteArray convert = qgetenv("VOSTRY_TEST_ENGINE_CONVERTS");
    if (!convert.isEmpty()) {
        QString error;
        return vostry::jet::ImportJetIfNeeded(QFile::decodeName(convert), &error) ? 0 : 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    vostry::test::ModalWatchdog watchdog(30000);
    return RUN_ALL_TESTS();
}
