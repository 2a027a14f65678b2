// SPDX-License-Identifier: MIT
// The frame that every stage of the upgrade shares: detection, the passes
// and their re-tests, the progress window, the one transaction per stage,
// and the loop of the correction stage.
#include "data/table_access.h"
#include "fixtures/adventure_builder.h"
#include "upgrade/framework/dictionary_rows.h"
#include "upgrade/framework/stage_frame.h"
#include "upgrade/levels/level_stages.h"
#include "upgrade_harness.h"

#include <gtest/gtest.h>
#include <set>

using namespace vostry;
using namespace vostry::upgrade;

namespace {

// Runs the stage functions on a small adventure file written afresh for each test, and checks what
// they call, in which order, and what they leave in the file. The levels are made up and the
// corrections have their functions replaced, so that lambdas can log each call; the harness
// supplies the session and records the progress windows. Table checksums or the file's bytes,
// taken before and after, show whether a stage wrote anything or was rolled back. The lambdas
// refer to locals of the test, so the levels must not outlive them.
class StageFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = folder.file("frame.zvd");
        fixtures::WriteAdventure(path, fixtures::AdventureSpec{});
        password = fixtures::DerivedPassword(path);
    }
    std::map<QString, QByteArray> checksums() { return test::TableChecksums(path); }

    test::TempFolder folder;
    QString path, password;
};

} // namespace

TEST_F(StageFrameTest, PassesVisitEveryLevelUpToTheHighestMissingOneAndReTestEach) {
    test::UpgradeHarness h(path);
    std::set<int> missing = {2, 9};
    std::map<int, int> tests;
    std::vector<QString> steps;
    std::vector<Level> levels;
    for (int n = 1; n <= 10; ++n) {
        auto log = [&steps, n](const char* pass) {
            return
                [&steps, n, pass](UpgradeSession&) { steps.push_back(pass + QString::number(n)); };
        };
        // The functions take n by value, since the loop variable has moved on by the time the
        // stage calls them, and reach the counters and the set by reference.
        Level l{n,
                {},
                [&, n](UpgradeSession&) {
                    ++tests[n];
                    return missing.count(n) > 0;
                },
                log("S"),
                log("A"),
                log("D")};
        // The dictionary pass marks a level present.
        l.dictionary = [&, n](UpgradeSession&) {
            steps.push_back("D" + QString::number(n));
            // Level 2 leaves the set only here, after the re-test that let this step run. Its
            // re-tests in the two earlier passes still found it missing, hence S2 and A2.
            missing.erase(n);
        };
        levels.push_back(l);
    }
    RunLevelStage(h.session(), levels);
    EXPECT_EQ(h.ctx().startUp.strDBLevel, "V9");
    // The steps are grouped by pass, not by level: level 9 gets its structure step before level 2
    // gets its data step.
    EXPECT_EQ(steps, (std::vector<QString>{"S2", "S9", "A2", "A9", "D2", "D9"}));
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(tests[n], 4) << n; // detection and one re-test in each pass
    // Level 10 lies above the highest missing level, 9, so only detection tests it.
    EXPECT_EQ(tests[10], 1);
    EXPECT_EQ(h.windows.shown, std::vector<QString>{"V9"});
    EXPECT_EQ(h.windows.unloaded, 1);

    // Nothing missing: no window, no step, and the label keeps its value.
    steps.clear();
    h.ctx().startUp.strDBLevel = "V-3";
    const QByteArray before = test::ReadAllBytes(path);
    RunLevelStage(h.session(), levels);
    EXPECT_TRUE(steps.empty());
    // The one window is still that of the first run.
    EXPECT_EQ(h.windows.shown.size(), 1u);
    EXPECT_EQ(h.ctx().startUp.strDBLevel, "V-3");
    EXPECT_EQ(h.ctx().db.strDBPassword, password);
    EXPECT_EQ(test::ReadAllBytes(path), before);
}

TEST_F(StageFrameTest, AStageIsOneTransactionThatAnErrorRollsBackWhole) {
    const auto before = checksums();
    bool failDictionary = true;
    // Level 1 counts as missing until its own dictionary function writes this row.
    auto marker = MissingWhenNoRow(QStringLiteral("tablenum=99 and fieldname='Extra'"));
    std::vector<Level> levels = {
        {1,
         {},
         marker,
         [](UpgradeSession& s) {
             s.db.cnAdv.AddColumn("Adventure", {"Extra", db::JetType::Integer, 0, false});
             s.db.cnAdv.CreateTable("Scratch", {{"n", db::JetType::SmallInt, 0, false}});
             s.db.cnAdv.AlterColumn("Messages", {"msgmsg", db::JetType::VarWChar, 200, true});
         },
         [](UpgradeSession& s) {
             // The structure pass ended with CloseDatabase: the same
             // connection and transaction serve the data pass.
             s.db.OpenTable(tbl::Adventure, "def");
             // The column exists only since the structure pass, in the transaction that is still
             // open.
             s.db.rsAdventure("Extra") = Variant(7);
             s.db.rsAdventure.Update();
         },
         [](UpgradeSession& s) {
             DictionaryRowWriter(s, RowGroups::UpTo50)
                 .WriteWithNextKey({"Adventure", 99, "Extra", "adinteger", 0});
         }},
        {2,
         {},
         [&](UpgradeSession&) { return failDictionary; },
         {},
         {},
         [](UpgradeSession&) { Raise(err::InvalidProcedureCall); }},
    };
    {
        test::UpgradeHarness h(path);
        // Level 2 fails in the dictionary pass, when level 1 has already added a column and a
        // table, altered a column, and written a value and a dictionary row. The rollback has to
        // take back all of these.
        EXPECT_EQ(test::ErrorOf([&] { RunLevelStage(h.session(), levels); }),
                  err::InvalidProcedureCall);
        EXPECT_EQ(h.windows.unloaded, 1);
        EXPECT_FALSE(h.windows.open);
        EXPECT_FALSE(h.ctx().db.blnKeepConnection);
    }
    EXPECT_EQ(checksums(), before);

    // Once the cause is gone the next run succeeds, and the one after it
    // finds nothing to do.
    failDictionary = false;
    test::UpgradeHarness h(path);
    // Level 2 now tests as present, so level 1 is the highest missing one and its changes are
    // committed.
    RunLevelStage(h.session(), levels);
    EXPECT_NE(checksums(), before);
    h.ctx().db.OpenTable(tbl::Adventure, "def");
    EXPECT_EQ(h.ctx().db.rsAdventure("Extra").Value().CLng(), 7);
    RunLevelStage(h.session(), levels);
    EXPECT_EQ(h.windows.shown.size(), 1u);
}

TEST_F(StageFrameTest, CorrectionStageRunsEveryTestThenEveryFixUpToTheHighestPending) {
    struct Case {
        std::set<int> pending;
        bool showProgress;
        QString label;
        // Fixes run up to this number, whether or not their own test was pending; -1 lets none
        // run.
        int highestFix;
    } cases[] = {
        {{12}, true, "V-12", 12},
        {{2, 27}, true, "V-27", 27},
        {{50}, false, "V-50", 50},
        {{}, true, "V7", -1},
    };
    for (const auto& c : cases) {
        test::UpgradeHarness h(path);
        h.ctx().startUp.strDBLevel = "V7";
        std::vector<QString> log;
        std::vector<Correction> reg = CorrectionRegister();
        for (auto& corr : reg) {
            const int n = corr.number;
            // The stubs replace the real tests and fixes, so the log shows the calls and the case
            // alone decides what is pending.
            corr.pending = [&, n](UpgradeSession&) {
                log.push_back("T" + QString::number(n));
                return c.pending.count(n) > 0;
            };
            // A correction without a fix stays without one, so the stage must cope with an empty
            // function: in the first case the pending correction, 12, is itself such a one.
            if (corr.fix)
                corr.fix = [&, n](UpgradeSession&) { log.push_back("F" + QString::number(n)); };
        }
        RunCorrectionStage(h.session(), reg, c.showProgress);

        std::vector<QString> expected;
        for (const auto& corr : reg)
            expected.push_back("T" + QString::number(corr.number));
        // 9 has nothing; 10, 12 and 13 keep only their tests.
        for (const auto& corr : reg)
            if (corr.number <= c.highestFix && corr.number != 10 && corr.number != 12 &&
                corr.number != 13)
                expected.push_back("F" + QString::number(corr.number));
        EXPECT_EQ(log, expected) << c.label.toStdString();
        EXPECT_EQ(h.ctx().startUp.strDBLevel, c.label);
        // Without progress the label is still set, as the case of 50 shows, but no window opens.
        const bool window = c.showProgress && !c.pending.empty();
        EXPECT_EQ(h.windows.shown, window ? std::vector<QString>{c.label} : std::vector<QString>{});
        EXPECT_EQ(h.windows.unloaded, window ? 1 : 0);
    }
}
