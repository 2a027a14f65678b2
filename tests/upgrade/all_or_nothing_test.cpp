// SPDX-License-Identifier: MIT
// An upgrade is all or nothing: the open works on a private copy of the
// adventure and changes the file once, at its end. Whatever stops it (an
// error at the very end of any stage or of the load, a kill in the middle),
// the file is byte for byte as it was, no copy is left behind, and the
// next open brings it up to date as if nothing had happened.
#include "adventure_open.h"
#include "platform/database/working_copy.h"
#include "test_support.h"
#include "upgrade_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>

using namespace vostry;

namespace {

const char* const kKillsItself = "VOSTRY_TEST_ENGINE_KILLED_AT";

// The working copies and their journals in the folder the open uses.
QStringList copiesLeft() {
    return QDir(db::WorkingCopy::DefaultFolder())
        .entryList(
            {QStringLiteral("*") + QLatin1String(db::WorkingCopy::kSuffix) + QStringLiteral("*")},
            QDir::Files);
}

// An engine of its own that opens the file and is killed at the end of the
// step named (its stage's label, or "load"), with the working copy written.
int openAndDieAt() {
    const QStringList given = qEnvironmentVariable(kKillsItself).split(QLatin1Char('\t'));
    const QString step = given.value(0);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(given.value(2)));
    test::OpenHeadless(given.value(1), test::kShippedDefinitions, [step](const QString& at) {
        if (at == step) std::raise(SIGKILL);
    });
    return 3; // not killed: the step never came
}
const bool killedEngine = test::RegisterProgramRole(kKillsItself, &openAndDieAt);

class AllOrNothing : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        REQUIRE_SAMPLE_FILES();
        ASSERT_TRUE(QDir(folder_.path()).mkpath("converted"));
        const QString converted = folder_.file(QStringLiteral("converted/%1.zvd").arg(GetParam()));
        ASSERT_EQ(test::ImportJetAdventure(GetParam(), converted), "");
        adventure_ = test::ReadAllBytes(converted);
        path_ = folder_.file(QStringLiteral("%1.zvd").arg(GetParam()));
        // The steps of an open with nothing in its way, and what it leaves.
        test::WriteAllBytes(path_, adventure_);
        const test::OpenOutcome shipped = test::OpenHeadless(
            path_, test::kShippedDefinitions, [this](const QString& step) { steps_ << step; });
        ASSERT_TRUE(shipped.loaded) << shipped.refused.toStdString();
        upgraded_ = test::TableChecksums(path_);
        ASSERT_GT(steps_.size(), 2) << "stages and the load";
    }

    // The adventure as it was before any open, again.
    void Restore() { test::WriteAllBytes(path_, adventure_); }
    // Opens it with nothing in the way: it must be brought up to date.
    void ExpectTheNextOpenUpgrades() {
        const test::OpenOutcome again = test::OpenHeadless(path_, test::kShippedDefinitions);
        EXPECT_TRUE(again.loaded) << again.refused.toStdString();
        EXPECT_TRUE(test::TableChecksums(path_) == upgraded_) << "upgraded as by the first open";
    }

    test::TempFolder folder_;
    QByteArray adventure_;
    QString path_;
    QStringList steps_;
    std::map<QString, QByteArray> upgraded_;
};

TEST_P(AllOrNothing, AFaultAtTheEndOfAnyStageOrOfTheLoadLeavesTheFileAsItWas) {
    for (const QString& step : steps_) {
        SCOPED_TRACE(step.toStdString());
        Restore();
        const test::OpenOutcome failed =
            test::OpenHeadless(path_, test::kShippedDefinitions, [&](const QString& at) {
                if (at == step) Raise(err::ProviderFailure, QStringLiteral("a fault at its end"));
            });
        EXPECT_FALSE(failed.loaded);
        EXPECT_EQ(failed.ended, "") << "the program goes on";
        EXPECT_TRUE(failed.refused.contains(QLatin1String("a fault at its end")))
            << failed.refused.toStdString();
        EXPECT_TRUE(test::ReadAllBytes(path_) == adventure_) << "the file is left as it was";
        EXPECT_FALSE(QFile::exists(path_ + "-journal"));
        EXPECT_EQ(copiesLeft(), QStringList()) << "the copy went with the open";
        ExpectTheNextOpenUpgrades();
    }
}

TEST_P(AllOrNothing, AnEngineKilledInTheMiddleLeavesTheFileAsItWasAndTheNextOpenTidiesUp) {
    // The middle stage, and the end of the load, just before the file
    // would take the copy.
    for (const QString& step : {steps_.at(steps_.size() / 2), steps_.last()}) {
        SCOPED_TRACE(step.toStdString());
        Restore();
        QProcess engine;
        engine.setProgram(QCoreApplication::applicationFilePath());
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(kKillsItself,
                 QStringList{step, path_, qEnvironmentVariable("XDG_CACHE_HOME")}.join('\t'));
        engine.setProcessEnvironment(e);
        engine.start();
        ASSERT_TRUE(engine.waitForFinished(120000));
        ASSERT_EQ(engine.exitStatus(), QProcess::CrashExit)
            << engine.readAllStandardError().toStdString();
        EXPECT_TRUE(test::ReadAllBytes(path_) == adventure_) << "the file is left as it was";
        EXPECT_FALSE(copiesLeft().isEmpty()) << "the killed engine's copy is left";
        ExpectTheNextOpenUpgrades();
        EXPECT_EQ(copiesLeft(), QStringList()) << "removed by the next open";
    }
}

INSTANTIATE_TEST_SUITE_P(OldLevels, AllOrNothing,
                         ::testing::Values("lighthouse-L0", "lighthouse-L20"),
                         [](const auto& info) {
                             QString name = QString::fromLatin1(info.param);
                             return name.remove(QLatin1Char('-')).toStdString();
                         });

} // namespace
