// SPDX-License-Identifier: MIT
#pragma once

#include "upgrade/framework/upgrade_session.h"

#include <QString>
#include <memory>

class QPrinter;

namespace vostry {

class DatabaseLayer;
class DialogService;
class EngineState;
class frmUpdating;
class InputHold;

// The program's windows of the upgrade: frmUpdating, modeless and without
// an owner, and over it the modal report and type windows. The type window
// sets the engine's settings in state; messages go through the dialog
// service.
class FrmUpdatingWindows final : public UpgradeWindows {
  public:
    FrmUpdatingWindows(EngineState& state, DialogService& dialogs);
    ~FrmUpdatingWindows() override;
    void ShowUpdating(const QString& strDBLevel) override;
    void UnloadUpdating() override;
    ReportAnswer ShowStatus(DatabaseLayer& db, const QString& strStatusCaption,
                            const QString& strStatusText) override;
    void ShowSetup(DatabaseLayer& db) override;
    void ShowMessage(const QString& title, const QString& text) override;

    // The progress window while one is shown (the owner of the others).
    frmUpdating* updating() const { return form_.get(); }

  private:
    EngineState& state_;
    DialogService& dialogs_;
    std::unique_ptr<frmUpdating> form_;
    // The printer the reports print on; the player's choice holds for the
    // whole upgrade.
    std::unique_ptr<QPrinter> printer_;
};

// The open's progress window while the connection judges the file's
// schema for longer than a moment (db::Connection::ShowJudgeProgress): shown
// with the first word that the judge goes on, painted at every next, and
// closed when it ends. The player's input to the windows is held off
// while it shows.
class JudgingWindow {
  public:
    JudgingWindow();
    ~JudgingWindow();
    JudgingWindow(const JudgingWindow&) = delete;
    JudgingWindow& operator=(const JudgingWindow&) = delete;
    void Judging(bool going);

  private:
    std::unique_ptr<InputHold> hold_;
    std::unique_ptr<frmUpdating> form_;
};

} // namespace vostry
