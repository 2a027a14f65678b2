// SPDX-License-Identifier: MIT
#pragma once

#include "windows/about_box.h"

class QLabel;

namespace vostry {

class DatabaseLayer;
class DialogService;

// The About box of the loaded adventure: its name, version, author,
// description, picture and contact information from its settings row.
class frmAboutAdventure : public AboutBox {
    Q_OBJECT
  public:
    frmAboutAdventure(DatabaseLayer& db, DialogService& dialogs,
                      SystemInfoLauncher launcher = DefaultSystemInfoLauncher(),
                      QWidget* parent = nullptr);

    QLabel* lblAuthor = nullptr;
    QLabel* lblContactInfo = nullptr;

  private:
    void Form_Load();

    DatabaseLayer& db_;
};

} // namespace vostry
