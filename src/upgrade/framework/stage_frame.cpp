// SPDX-License-Identifier: MIT
#include "upgrade/framework/stage_frame.h"

#include "data/start_up_state.h"
#include "data/table_access.h"
#include "platform/checked_int.h"
#include "platform/database/recordset.h"
#include "platform/runtime_error.h"
#include "upgrade/framework/upgrade_chain.h"

#include <QDir>
#include <QStringList>
#include <exception>
#include <functional>
#include <map>

namespace vostry::upgrade {
namespace {

// What the "Error" box says when a stage fails: the file, the stage by the
// caption of its progress window, the error, the value at fault where the
// database layer names one, and that the stage's changes were undone.
QString stageFailure(const UpgradeSession& s, const RuntimeError& e) {
    const QString stage =
        s.startUp.strDBLevel.contains(QLatin1Char('-'))
            ? QStringLiteral("Correcting Database")
            : QStringLiteral("Updating Database to Level ") + s.startUp.strDBLevel;
    QString text =
        QStringLiteral("The adventure file '%1' could not be brought up to date. The "
                       "step \"%2\" stopped: %3")
            .arg(QDir::toNativeSeparators(s.db.strDBPath), stage, e.Description().trimmed());
    if (!e.Where().isEmpty())
        text += QStringLiteral(" (at %1). Mend that value, or ask the adventure's author to, and "
                               "open the file again.")
                    .arg(e.Where());
    else if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text + QStringLiteral(" The file is left as it was.");
}

// Runs a stage's changes as one transaction on the program's connection,
// with the progress window shown for their length. CloseDatabase inside
// closes the recordsets only. On an error everything the stage changed is
// rolled back, the window is unloaded and the error goes on, naming the
// stage.
template <typename Work> void inStageTransaction(UpgradeSession& s, bool showWindow, Work work) {
    DatabaseLayer& db = s.db;
    if (showWindow) s.windows.ShowUpdating(s.startUp.strDBLevel);
    try {
        if (db.cnAdv.State() != 1) db.OpenTable(0, QStringLiteral("def"));
        // Begun as a writer: another program changing the file is waited
        // for before the stage reads anything.
        db::WritingTransaction change(db.cnAdv);
        db.blnKeepConnection = true;
        const struct Kept {
            DatabaseLayer& db;
            ~Kept() {
                if (std::uncaught_exceptions() == 0) return;
                // The recordsets go before the change is undone; the
                // connection stays for the undoing.
                try {
                    db.CloseDatabase();
                } catch (...) {
                    // Closing the connection below ends whatever is left.
                }
            }
        } kept{db};
        work();
        if (s.lastStatement) s.lastStatement(s.startUp.strDBLevel);
        db.blnKeepConnection = false;
        change.Commit();
    } catch (...) {
        db.blnKeepConnection = false;
        db.CloseDatabase();
        if (showWindow) s.windows.UnloadUpdating();
        try {
            throw;
        } catch (const RuntimeError& e) {
            RuntimeError failed(e.Number(), stageFailure(s, e));
            failed.SetKind(e.Kind());
            throw failed;
        }
    }
    if (showWindow) s.windows.UnloadUpdating();
}

bool openAndFindRow(UpgradeSession& s, int table, const QString& where) {
    s.db.OpenTable(table, QStringLiteral("*"), where);
    return !s.db.Recordset(table).Eof();
}

// Whether the table has a row for each row test among the levels, asked in
// one statement whose columns are the tests' own queries. Nothing when a
// level has no row test or the statement fails: each test then asks for
// itself, and fails as it would alone.
std::map<const Level*, bool> findRows(UpgradeSession& s, const std::vector<const Level*>& levels) {
    std::map<const Level*, bool> found;
    std::vector<const Level*> asked;
    QStringList columns;
    for (const Level* level : levels)
        if (const RowTest* t = level->missing.target<RowTest>()) {
            asked.push_back(level);
            columns << QStringLiteral("exists(%1) as f%2")
                           .arg(s.db.UnorderedStatementFor(t->table, QStringLiteral("1"), t->where),
                                QString::number(columns.size()));
        }
    if (asked.empty()) return found;
    try {
        db::Recordset rs;
        rs.Open(QStringLiteral("select ") + columns.join(QStringLiteral(", ")), s.db.cnAdv,
                db::CursorType::Static, db::LockType::ReadOnly);
        for (std::size_t i = 0; i < asked.size(); ++i)
            found[asked[i]] = rs.Fields(static_cast<int>(i)).Value().CLng() != 0;
    } catch (const RuntimeError&) {
        found.clear();
    }
    return found;
}

} // namespace

bool RowTest::operator()(UpgradeSession& s) const {
    return openAndFindRow(s, table, where) == missingWhenFound;
}

QString LevelLabel(int number) {
    return QStringLiteral("V") + QString::number(number);
}

QString CorrectionLabel(int number) {
    return QStringLiteral("V-") + QString::number(number);
}

Test MissingWhenNoRow(const QString& where, int table) {
    return RowTest{where, table, false};
}

Test MissingWhenRow(const QString& where, int table) {
    return RowTest{where, table, true};
}

void OpenForTests(UpgradeSession& s) {
    // A file that does not open is reported by the first test that reads.
    if (s.db.cnAdv.State() != 1) s.db.OpenTable(0, QStringLiteral("def"));
}

std::vector<bool> LevelsMissing(UpgradeSession& s, const std::vector<const Level*>& levels) {
    std::vector<bool> missing;
    // Detection only reads, so the answers asked together at the first row
    // test hold for every later one.
    std::map<const Level*, bool> found;
    bool asked = false;
    for (const Level* level : levels) {
        const RowTest* rowTest = level->missing.target<RowTest>();
        // A connection that is not open yet opens at the first test.
        if (rowTest && !asked && s.db.cnAdv.State() == 1) {
            found = findRows(s, levels);
            asked = true;
        }
        const auto answer = found.find(level);
        missing.push_back(rowTest && answer != found.end()
                              ? answer->second == rowTest->missingWhenFound
                              : level->missing(s));
    }
    return missing;
}

std::vector<int> DetectMissing(UpgradeSession& s, const std::vector<Level>& levels) {
    OpenForTests(s);
    const db::ReadingTransaction reading(s.db.cnAdv);
    std::vector<const Level*> all;
    for (const Level& level : levels)
        all.push_back(&level);
    const std::vector<bool> isMissing = LevelsMissing(s, all);
    std::vector<int> missing;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (!isMissing[i]) continue;
        missing.push_back(levels[i].number);
        s.startUp.strDBLevel = LevelLabel(levels[i].number);
    }
    return missing;
}

void RunLevelStage(UpgradeSession& s, const std::vector<Level>& levels) {
    ChangeDBPassword(s.db, s.db.strDBPath);
    s.addedColumns.clear();
    if (DetectMissing(s, levels).empty()) return;
    s.foundWork = true;
    const int16_t highest = ToInt16(s.startUp.strDBLevel.mid(1).toInt());
    inStageTransaction(s, true, [&] {
        // Each step tests its level again: a level below the highest missing
        // one that the database already has is left alone in every pass.
        auto pass = [&](Step Level::*step) {
            for (const Level& level : levels) {
                if (level.number > highest) break;
                if (level.*step && level.missing(s)) (level.*step)(s);
            }
        };
        pass(&Level::structure);
        s.db.CloseDatabase();
        pass(&Level::data);
        pass(&Level::dictionary);
    });
}

void RunCorrectionStage(UpgradeSession& s, const std::vector<Correction>& corrections,
                        bool ShowProgress) {
    bool nothingPending = true;
    {
        OpenForTests(s);
        const db::ReadingTransaction reading(s.db.cnAdv);
        for (const Correction& c : corrections) {
            if (!c.pending(s)) continue;
            nothingPending = false;
            s.startUp.strDBLevel = CorrectionLabel(c.number);
        }
    }
    if (nothingPending) return;
    s.foundWork = true;
    // "V-31" names correction 31.
    const int16_t highest = ToInt16(-s.startUp.strDBLevel.mid(1).toInt());
    inStageTransaction(s, ShowProgress, [&] {
        // Every fix up to the highest pending number runs, whether its own
        // test found anything or not; each checks again before it changes.
        for (int16_t k = 0; k <= highest; ++k)
            for (const Correction& c : corrections)
                if (c.number == k && c.fix) c.fix(s);
    });
}

void RunMendingStep(UpgradeSession& s, const Correction& step, bool ShowProgress) {
    {
        OpenForTests(s);
        const db::ReadingTransaction reading(s.db.cnAdv);
        if (!step.pending(s)) return;
    }
    s.foundWork = true;
    s.startUp.strDBLevel = CorrectionLabel(step.number);
    inStageTransaction(s, ShowProgress, [&] { step.fix(s); });
}

Step NotYetUpgraded(const QString& label, const QString& title) {
    return [label, title](UpgradeSession&) {
        QString what = label;
        if (!title.isEmpty()) what += QStringLiteral(", \"%1\"").arg(title.trimmed());
        Raise(err::ProviderFailure,
              QStringLiteral("This adventure database was written at an older schema level that "
                             "this engine cannot bring up to date yet (%1). It has not been "
                             "changed.")
                  .arg(what));
    };
}

Level LevelToBuild(int number, const QString& title, Test missing) {
    return {number, title, std::move(missing), NotYetUpgraded(LevelLabel(number), title), {}, {}};
}

} // namespace vostry::upgrade
