// SPDX-License-Identifier: MIT
#include <QApplication>
#include <gtest/gtest.h>

#include "platform/jet/jet_import.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

namespace {

// Every test runs in a temporary folder of its own, removed when it ends:
// what it writes where it stands (a trace file, a transcript) never lands
// in the folder the tests were started in, nor in another test's. Where the
// tests are given a settings store of their own (XDG_CONFIG_HOME, as ctest
// gives it), each test has a copy of it in that folder, so what a test or
// Qt's file dialog stores there reaches no other test.
// Opening an adventure makes its folder the current one, so each test ends
// back in the start folder.
class AFolderOfItsOwn : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override {
        folder_.emplace(QDir::tempPath() + QStringLiteral("/vostry-test-folder-XXXXXX"));
        const QString config = folder_->filePath(QStringLiteral("config"));
        if (!folder_->isValid() || !QDir::setCurrent(folder_->path()) ||
            (!config_.isEmpty() && !CopyTree(config_, config)))
            ADD_FAILURE() << "cannot make the test's own folder in "
                          << qPrintable(QDir::tempPath());
        if (!config_.isEmpty()) qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        QDir::setCurrent(start_);
        if (!config_.isEmpty()) qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_));
        folder_.reset();
    }

  private:
    // Copies the files of a folder and its subfolders.
    static bool CopyTree(const QString& from, const QString& to) {
        if (!QDir().mkpath(to)) return false;
        QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString copy = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
            if (!QDir().mkpath(QFileInfo(copy).absolutePath()) || !QFile::copy(file, copy))
                return false;
        }
        return true;
    }

    const QString start_ = QDir::currentPath();
    const QString config_ = qEnvironmentVariable("XDG_CONFIG_HOME");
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
    // The converter the build made for the tests, which do not stand beside it.
    vostry::jet::UseImportTool(QStringLiteral(VOSTRY_JET_IMPORT_TOOL));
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
    // Started by a test as a program of its own (a second engine).
    if (const std::optional<int> played = vostry::test::PlayProgramRole()) return *played;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new AFolderOfItsOwn);
    vostry::test::ModalWatchdog watchdog(30000);
    return RUN_ALL_TESTS();
}
