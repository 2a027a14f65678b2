#include "upgrade/framework/upgrade_session.h"

#include "windows/frm_updating.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace vostry {

FrmUpdatingWindows::FrmUpdatingWindows() = default;
FrmUpdatingWindows::~FrmUpdatingWindows() = default;

void FrmUpdatingWindows::ShowUpdating(const QString& strDBLevel) {
    form_ = std::make_unique<frmUpdating>(strDBLevel, QString());
    form_->show();
}

void FrmUpdatingWindows::UnloadUpdating() {
    form_.reset();
}

UpgradeWindows::ReportAnswer FrmUpdatingWindows::ShowStatus(DatabaseLayer&,
                                                            const QString& strStatusCaption,
                                                            const QString& strStatusText) {
    // Placeholder until the report window is built: the text is shown, never lost.
    QMessageBox::information(form_.get(), strStatusCaption, strStatusText);
    return ReportAnswer::OK;
}

void FrmUpdatingWindows::ShowSetup(DatabaseLayer&) {
    // Placeholder until the adventure type window is built.
}

void FrmUpdatingWindows::ShowMessage(const QString& title, const QString& text) {
    QMessageBox::information(form_.get(), title, text, QMessageBox::Ok);
}

void YieldToWindows() {
    QCoreApplication::processEvents();
}

} // namespace vostry
