// SPDX-License-Identifier: MIT
#pragma once

#include "upgrade/framework/upgrade_session.h"

#include <QString>
#include <functional>
#include <vector>

namespace vostry::upgrade {

// A detection test: true when its level (or correction) is missing. It only
// reads the database.
using Test = std::function<bool(UpgradeSession&)>;
// The work of one level in one pass, or a correction's fix.
using Step = std::function<void(UpgradeSession&)>;

// A table that a level makes or rebuilds in the layout of its column
// section of the definitions file, and the column whose values the level
// replaces rather than carries over ("": none). The reading of the file
// fits the values such a table keeps, and those written into it, to the
// section's declarations wherever the level is missing.
struct SectionRemake {
    int table = 0;
    const char* replaced = "";
};

// A schema level: its number, its title (which names it; never shown), the
// test that finds it missing, its work in each of the three passes (an
// empty step: the level has nothing to do in that pass), and the tables its
// work makes or rebuilds from their column sections.
struct Level {
    int number = 0;
    QString title;
    Test missing;
    Step structure;
    Step data;
    Step dictionary;
    std::vector<SectionRemake> remakes = {};
};

// A numbered data correction: its title, its test (pending when true) and its
// fix (empty for the numbers that keep only their test).
struct Correction {
    int number = 0;
    QString title;
    Test pending;
    Step fix;
};

// "V12"; "V-12" for a correction.
QString LevelLabel(int number);
QString CorrectionLabel(int number);

// The common detection test: OpenTable(table, "*", where) finds no row, or
// (missingWhenFound) finds one. The stage frame asks the database once for
// every such test of a stage.
struct RowTest {
    QString where;
    int table = 12;
    bool missingWhenFound = false;
    bool operator()(UpgradeSession& s) const;
};
Test MissingWhenNoRow(const QString& where, int table = 12);
Test MissingWhenRow(const QString& where, int table = 12);

// Opens the program's connection for detection tests where it is not open
// yet; they then read in one db::ReadingTransaction. A file that does not
// open is reported by the first test that reads.
void OpenForTests(UpgradeSession& s);

// Whether each of the levels is missing: their row tests are asked together
// in one statement once the connection is open, the other tests each alone.
// Only reads.
std::vector<bool> LevelsMissing(UpgradeSession& s, const std::vector<const Level*>& levels);

// The levels of a stage that its tests find missing, in ascending order,
// setting strDBLevel to the label of each (so it ends on the highest).
std::vector<int> DetectMissing(UpgradeSession& s, const std::vector<Level>& levels);

// The frame of a level stage: re-keys the database, detects its missing
// levels, and when one is missing shows the progress window and runs the
// structure, data and dictionary passes over the levels up to the highest
// missing one, each step only while its level is still missing. The passes
// are one transaction: an error rolls the whole stage back, unloads the
// window and goes on to the caller. A stage that finds nothing missing
// writes nothing. The caller then runs the next stage.
void RunLevelStage(UpgradeSession& s, const std::vector<Level>& levels);

// The frame of the correction stage: every test first, in the order of the
// register; when one is pending, the fixes of every number from 0 up to the
// highest pending one, in ascending order, in one transaction (each fix
// checks again whether it has anything to do). No re-keying.
void RunCorrectionStage(UpgradeSession& s, const std::vector<Correction>& corrections,
                        bool ShowProgress);

// The frame of a step that mends the adventure's layout before the
// corrections are tested (their tests read what it mends): its test only
// reads; when it is pending, its fix runs in a transaction of its own, under
// the correction stage's progress window.
void RunMendingStep(UpgradeSession& s, const Correction& step, bool ShowProgress);

// The step of a level or correction that this engine does not perform yet:
// it refuses the database with a clear error (and the stage's transaction
// leaves the file as it was), so an older database is never half brought up
// to date.
Step NotYetUpgraded(const QString& label, const QString& title);
// A level whose detection is in place and whose work is not built yet: its
// structure step is NotYetUpgraded.
Level LevelToBuild(int number, const QString& title, Test missing);

} // namespace vostry::upgrade
