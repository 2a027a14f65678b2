#include <QApplication>
#include <gtest/gtest.h>

#include "platform/jet/jet_import.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

namespace {

// Every test runs in a temporary folder of its own, removed when it ends:
// what it writes where it stands (a trace file, a transcript) never lands
// in the folder the tests were started in, nor in another test's. Opening
// an adventure makes its folder the current one, so each test ends back in
// the start folder.
class AFolderOfItsOwn : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override {
        folder_.emplace(QDir::tempPath() + QStringLiteral("/vostry-test-folder-XXXXXX"));
        if (!folder_->isValid() || !QDir::setCurrent(folder_->path()))
            ADD_FAILURE() << "cannot make the test's own folder in "
                          << qPrintable(QDir::tempPath());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        QDir::setCurrent(start_);
        folder_.reset();
    }

  private:
    const QString start_ = QDir::currentPath();
    std::optional<QTemporaryDir> folder_;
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
    // Run by the tests that end an engine in the middle of a conversion: the
    // test program stands in for the engine, converts the file and ends.
    const QByteArray convert = qgetenv("VOSTRY_TEST_ENGINE_CONVERTS");
    if (!convert.isEmpty()) {
        QString error;
        return vostry::jet::ImportJetIfNeeded(QFile::decodeName(convert), &error) ? 0 : 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new AFolderOfItsOwn);
    vostry::test::ModalWatchdog watchdog(30000);
    return RUN_ALL_TESTS();
}
