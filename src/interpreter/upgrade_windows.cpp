// SPDX-License-Identifier: MIT
#include "interpreter/upgrade_windows.h"

#include "platform/dialogs.h"
#include "platform/widgets/input_hold.h"
#include "upgrade/tools/upgrade_tools.h"
#include "windows/frm_setup.h"
#include "windows/frm_status.h"
#include "windows/frm_updating.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPrinter>

namespace vostry {

FrmUpdatingWindows::FrmUpdatingWindows(EngineState& state, DialogService& dialogs)
    : state_(state), dialogs_(dialogs) {}
// Defined here because the header only declares frmUpdating and QPrinter, and unique_ptr needs the
// complete types to delete them.
FrmUpdatingWindows::~FrmUpdatingWindows() = default;

// The window is kept in form_ and becomes the owner of the report and type windows until
// UnloadUpdating; a second call replaces it.
void FrmUpdatingWindows::ShowUpdating(const QString& strDBLevel) {
    form_ = std::make_unique<frmUpdating>(strDBLevel, QString());
    form_->show();
}

void FrmUpdatingWindows::UnloadUpdating() {
    form_.reset();
}

// Blocks until the player closes the report, then turns the window's cancelled state into the
// answer.
UpgradeWindows::ReportAnswer FrmUpdatingWindows::ShowStatus(DatabaseLayer& db,
                                                            const QString& strStatusCaption,
                                                            const QString& strStatusText) {
    // Created at the first report and kept, so that later reports get the same printer object and
    // its settings.
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    frmStatus window(db, dialogs_, *printer_, upgrade::WrapText, strStatusCaption, strStatusText,
                     form_.get());
    window.exec();
    return window.Cancelled() ? ReportAnswer::Cancel : ReportAnswer::OK;
}

// Also modal; without a progress window form_ is null and the type window has no owner.
void FrmUpdatingWindows::ShowSetup(DatabaseLayer& db) {
    frmSetup window(db, state_, form_.get());
    window.exec();
}

void FrmUpdatingWindows::ShowMessage(const QString& title, const QString& text) {
    dialogs_.MsgBox(text, mb::Information | mb::OKOnly, title);
}

JudgingWindow::JudgingWindow() = default;
JudgingWindow::~JudgingWindow() = default;

// May be called with true any number of times: the first call builds the window, the later ones
// only let it paint. False closes it, and does no harm when none was shown.
void JudgingWindow::Judging(bool going) {
    if (!going) {
        // The window goes before the hold on input is released, the reverse of the order in which
        // they were made.
        form_.reset();
        hold_.reset();
        return;
    }
    if (!form_) {
        hold_ = std::make_unique<InputHold>();
        form_ = std::make_unique<frmUpdating>(QString(), QString());
        const QString text = QStringLiteral("Checking Database");
        form_->Label1->setText(text);
        form_->setWindowTitle(text);
        form_->show();
    }
    // The judge holds the thread: what waits to be painted is painted now.
    QCoreApplication::processEvents();
}

} // namespace vostry
