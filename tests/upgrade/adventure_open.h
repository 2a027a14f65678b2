// SPDX-License-Identifier: MIT
#pragma once

// An adventure opened as the load command opens it, without the window:
// the whole upgrade chain with a given definitions file, its windows
// answered as a player would, then the load.

#include "data/table_access.h"
#include "interpreter/app_context.h"
#include "interpreter/engine.h"
#include "platform/widgets/rich_text_box.h"
#include "test_support.h"
#include "upgrade/framework/upgrade_chain.h"
#include "upgrade/framework/upgrade_session.h"

#include <QString>
#include <map>
#include <sqlite3.h>

namespace vostry::test {

// OK to every report and message; the adventure type "Vostry" without
// pictures or character sets, stored as the type window stores it.
class PlayerWindows final : public UpgradeWindows {
  public:
    void ShowUpdating(const QString&) override {}
    void UnloadUpdating() override {}
    ReportAnswer ShowStatus(DatabaseLayer&, const QString&, const QString&) override {
        ++reports;
        return ReportAnswer::OK;
    }
    void ShowSetup(DatabaseLayer& db) override {
        db.OpenTable(tbl::Adventure, QStringLiteral("def"));
        db::Recordset& rs = db.rsAdventure;
        rs.Fields(QStringLiteral("AdvenType")) = Variant(QStringLiteral("Vostry"));
        rs.Fields(QStringLiteral("Graphics")) = Variant(false);
        rs.Fields(QStringLiteral("CharSets")) = Variant(false);
        rs.Update();
    }
    void ShowMessage(const QString&, const QString&) override {}
    int reports = 0; // the reports shown
};

struct OpenOutcome {
    QString refused; // what the open said when it refused the file
    QString ended;   // the error with which the load would end the program
    bool loaded = false;
    int reports = 0; // the reports the upgrade showed
};

inline OpenOutcome OpenHeadless(const QString& path, const QString& ini) {
    OpenOutcome out;
    AppContext ctx(std::make_unique<ScriptedDialogs>());
    ThrowOnEnd(ctx.programEnd);
    ctx.db.strDBPath = path;
    ctx.startUp.strIniPath = ini;
    PlayerWindows windows;
    UpgradeSession session{ctx.db, ctx.startUp, windows};
    session.holdQuietChanges = true;
    try {
        RunUpgradeChain(session);
    } catch (const RuntimeError& e) {
        out.refused = e.Description();
        out.reports = windows.reports;
        ctx.db.CloseDatabase();
        return out;
    }
    out.reports = windows.reports;
    ctx.db.strDBPassword = ctx.db.DerivedPassword(path);
    WindowHooks hooks;
    Engine engine(ctx, hooks);
    RichTextBox box;
    ctx.output.rtbOutput = &box;
    try {
        engine.Initialize();
        out.loaded = engine.Loaded();
    } catch (const RuntimeError& e) {
        out.ended = e.Description();
    } catch (const ProgramEnded&) {
        out.ended = QStringLiteral("(the program ended)");
    }
    ctx.db.CloseDatabase();
    return out;
}

// The values of one column of a table by a numeric key ("rowid" for the
// row's own number), read straight from
// the file (no password, nothing changed): key -> value as text, "<Null>"
// for Null. A column or table that is missing gives nothing.
inline std::map<qint64, QString> ColumnValues(const QString& path, const QString& table,
                                              const QString& key, const QString& column) {
    std::map<qint64, QString> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        // Brackets, not double quotes: a name without its column is an
        // error, not a text.
        const QByteArray sql =
            QStringLiteral("SELECT [%1], [%2] FROM [%3]").arg(key, column, table).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out[sqlite3_column_int64(st, 0)] =
                    sqlite3_column_type(st, 1) == SQLITE_NULL
                        ? QStringLiteral("<Null>")
                        : QString::fromUtf8(
                              reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

} // namespace vostry::test
