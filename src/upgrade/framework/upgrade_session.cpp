#include "upgrade/framework/upgrade_session.h"

#include "windows/frm_updating.h"

#include <QCoreApplication>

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

void YieldToWindows() {
    QCoreApplication::processEvents();
}

} // namespace vostry
