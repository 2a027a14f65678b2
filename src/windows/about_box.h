// SPDX-License-Identifier: MIT
#pragma once

#include "windows/system_info.h"

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace vostry {

class DialogService;

// What the program's and the adventure's About boxes share: a modal box
// with a title, a version, a description and a picture, closed with "OK",
// and a "System Info..." button that starts the system-information tool.
class AboutBox : public QDialog {
    Q_OBJECT
  public:
    QLabel* lblTitle = nullptr;
    QLabel* LblVersion = nullptr;
    QLabel* lblDescription = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;

    void cmdSysInfo_Click();
    void cmdOK_Click() { accept(); }

  protected:
    AboutBox(DialogService& dialogs, SystemInfoLauncher launcher, QWidget* parent);
    // Makes the "OK" and "System Info..." buttons, connected to their
    // handlers, and returns them in a row of their own, at its right end.
    QHBoxLayout* MakeButtonRow();

  private:
    DialogService& dialogs_;
    SystemInfoLauncher launcher_;
};

} // namespace vostry
