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

} // namespace vostry
