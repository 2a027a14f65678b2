// SPDX-License-Identifier: MIT
#pragma once

#include "windows/about_box.h"

class QLabel;

namespace vostry {

class DialogService;

// The About box of the program: what it is, its version and a notice.
class frmAboutVostry : public AboutBox {
    Q_OBJECT
  public:
    frmAboutVostry(const QString& runMode, DialogService& dialogs,
                   SystemInfoLauncher launcher = DefaultSystemInfoLauncher(),
                   QWidget* parent = nullptr);

    QLabel* lblCaveat = nullptr;

  private:
    void Form_Load(const QString& runMode);
};

} // namespace vostry
