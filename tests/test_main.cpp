#include <QApplication>
#include <gtest/gtest.h>

#include "platform/jet/jet_import.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

namespace {

// Opening an adventure makes its folder the current one; the folder of a test
// is gone when the test ends. Every test starts in the folder the program
// started in.
class BackToTheStartFolder : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override { QDir::setCurrent(start_); }

  private:
    const QString start_ = QDir::currentPath();
};

} // namespace

int main(int argc, char** argv) {
    // Widgets are real but never shown on a screen: tests run headless.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The record of checked files lives in the cache folder: each test
    // program has one of its own, so that programs running at once do not
    // vouch for each other's files.
    std::optional<QTemporaryDir> cache;
    if (qEnvironmentVariableIsEmpty("VOSTRY_TEST_ENGINE_CONVERTS")) {
        cache.emplace(QDir::tempPath() + QStringLiteral("/vostry-test-cache-XXXXXX"));
        if (cache->isValid()) qputenv("XDG_CACHE_HOME", QFile::encodeName(cache->path()));
    }
    QApplication app(argc, argv);
    // Run by the tests that end an engine in the middle of a conversion or
    // start two at once: the test program stands in for the engine,
    // converts the file, says why it could not, and ends.
    const QByteArray convert = qgetenv("VOSTRY_TEST_ENGINE_CONVERTS");
    if (!convert.isEmpty()) {
        QString error;
        if (vostry::jet::ImportJetIfNeeded(QFile::decodeName(convert), &error)) return 0;
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new BackToTheStartFolder);
    vostry::test::ModalWatchdog watchdog(30000);
    return RUN_ALL_TESTS();
}
