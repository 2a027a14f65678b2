#pragma once

#include "windows/system_info.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace vostry {

class DialogService;

// The About box of the program: what it is, its version and a notice.
class frmAboutVostry : public QDialog {
    Q_OBJECT
  public:
    frmAboutVostry(const QString& runMode, DialogService& dialogs,
                   SystemInfoLauncher launcher = DefaultSystemInfoLauncher(),
                   QWidget* parent = nullptr);

    QLabel* lblTitle = nullptr;
    QLabel* lblDescription = nullptr;
    QLabel* LblVersion = nullptr;
    QLabel* lblCaveat = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;

    void cmdSysInfo_Click();
    void cmdOK_Click() { accept(); }

  private:
    void Form_Load(const QString& runMode);

    DialogService& dialogs_;
    SystemInfoLauncher launcher_;
};

} // namespace vostry
