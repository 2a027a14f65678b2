#pragma once

#include "windows/system_info.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace vostry {

class DatabaseLayer;
class DialogService;

// The About box of the loaded adventure: its name, version, author,
// description, picture and contact information from its settings row.
class frmAboutAdventure : public QDialog {
    Q_OBJECT
  public:
    frmAboutAdventure(DatabaseLayer& db, DialogService& dialogs,
                      SystemInfoLauncher launcher = DefaultSystemInfoLauncher(),
                      QWidget* parent = nullptr);

    QLabel* lblTitle = nullptr;
    QLabel* LblVersion = nullptr;
    QLabel* lblAuthor = nullptr;
    QLabel* lblDescription = nullptr;
    QLabel* lblContactInfo = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;

    void cmdSysInfo_Click();
    void cmdOK_Click() { accept(); }

  private:
    void Form_Load();

    DatabaseLayer& db_;
    DialogService& dialogs_;
    SystemInfoLauncher launcher_;
};

} // namespace vostry
