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
#include <functional>
#include <map>
#include <memory>
#include <sqlite3.h>

namespace vostry::test {

// OK to every report and message; the adventure type "Vostry" without
// pictures or character sets, stored as the type window stores it.
class PlayerWindows final : public UpgradeWindows {
  public:
    void ShowUpdating(const QString&) override {}
    void UnloadUpdating() override {}
    explicit PlayerWindows(std::shared_ptr<int> reports = std::make_shared<int>(0))
        : reports_(std::move(reports)) {}
    ReportAnswer ShowStatus(DatabaseLayer&, const QString&, const QString&) override {
        ++*reports_;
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
    int Reports() const { return *reports_; }

  private:
    std::shared_ptr<int> reports_; // the reports shown
};

struct OpenOutcome {
    QString refused; // what the open said when it refused the file
    QString ended;   // the error with which the load would end the program
    bool loaded = false;
    int reports = 0; // the reports the upgrade showed
};

inline OpenOutcome OpenHeadless(const QString& path, const QString& ini,
                                std::function<void(const QString&)> lastStatementOf = nullptr) {
    OpenOutcome out;
    auto dialogs = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs& shown = *dialogs;
    AppContext ctx(std::move(dialogs));
    ThrowOnEnd(ctx.programEnd);
    ctx.startUp.strIniPath = ini;
    // The reports of every window set an open makes (a run that stops short
    // of a change makes one, the run on the working copy another).
    auto reports = std::make_shared<int>(0);
    ctx.upgradeWindows = [reports] { return std::make_unique<PlayerWindows>(reports); };
    ctx.lastStatementOf = std::move(lastStatementOf);
    WindowHooks hooks;
    Engine engine(ctx, hooks);
    RichTextBox box;
    ctx.output.rtbOutput = &box;
    try {
        engine.OpenAdventure(path);
        out.loaded = engine.Loaded();
    } catch (const RuntimeError& e) {
        out.ended = e.Description();
    } catch (const ProgramEnded&) {
        out.ended = QStringLiteral("(the program ended)");
    }
    for (const ScriptedDialogs::Shown& box : shown.shown)
        if (box.title == QLatin1String("Error")) out.refused = box.prompt;
    out.reports = *reports;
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
