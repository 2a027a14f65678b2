#include "upgrade/framework/stage_frame.h"

#include "data/start_up_state.h"
#include "data/table_access.h"
#include "platform/checked_int.h"
#include "upgrade/framework/upgrade_chain.h"

namespace vostry::upgrade {
namespace {

// Runs a stage's changes as one transaction on the program's connection,
// with the progress window shown for their length. CloseDatabase inside
// closes the recordsets only. On an error everything the stage changed is
// rolled back, the window is unloaded and the error goes on.
template <typename Work> void inStageTransaction(UpgradeSession& s, bool showWindow, Work work) {
    DatabaseLayer& db = s.db;
    if (showWindow) s.windows.ShowUpdating(s.startUp.strDBLevel);
    try {
        if (db.cnAdv.State() != 1) db.OpenTable(0, QStringLiteral("def"));
        db.cnAdv.BeginTrans();
        db.blnKeepConnection = true;
        work();
        db.blnKeepConnection = false;
        db.cnAdv.CommitTrans();
    } catch (...) {
        db.blnKeepConnection = true;
        try {
            db.CloseDatabase();
            if (db.cnAdv.InTransaction()) db.cnAdv.RollbackTrans();
        } catch (...) {
            // Closing the connection below rolls back whatever is left.
        }
        db.blnKeepConnection = false;
        db.CloseDatabase();
        if (showWindow) s.windows.UnloadUpdating();
        throw;
    }
    if (showWindow) s.windows.UnloadUpdating();
}

bool openAndFindRow(UpgradeSession& s, int table, const QString& where) {
    s.db.OpenTable(table, QStringLiteral("*"), where);
    return !s.db.Recordset(table).Eof();
}

} // namespace

QString LevelLabel(int number) {
    return QStringLiteral("V") + QString::number(number);
}

QString CorrectionLabel(int number) {
    return QStringLiteral("V-") + QString::number(number);
}

Test MissingWhenNoRow(const QString& where, int table) {
    return [where, table](UpgradeSession& s) { return !openAndFindRow(s, table, where); };
}

Test MissingWhenRow(const QString& where, int table) {
    return [where, table](UpgradeSession& s) { return openAndFindRow(s, table, where); };
}

std::vector<int> DetectMissing(UpgradeSession& s, const std::vector<Level>& levels) {
    std::vector<int> missing;
    for (const Level& level : levels) {
        if (!level.missing(s)) continue;
        missing.push_back(level.number);
        s.startUp.strDBLevel = LevelLabel(level.number);
    }
    return missing;
}

void RunLevelStage(UpgradeSession& s, const std::vector<Level>& levels) {
    ChangeDBPassword(s.db, s.db.strDBPath);
    if (DetectMissing(s, levels).empty()) return;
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
    for (const Correction& c : corrections) {
        if (!c.pending(s)) continue;
        nothingPending = false;
        s.startUp.strDBLevel = CorrectionLabel(c.number);
    }
    if (nothingPending) return;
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
