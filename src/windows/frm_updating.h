// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class QLabel;

namespace vostry {

// The progress window of the help search at start-up and of the schema
// upgrade. Its caller shows it without waiting and closes it when done; what
// it says is fixed when it loads.
class frmUpdating : public QDialog {
    Q_OBJECT
  public:
    // strDBLevel: the label of the level being applied, empty while a file is
    // searched for; strSearchFor: the name of the file being searched for.
    frmUpdating(const QString& strDBLevel, const QString& strSearchFor, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;

  private:
    void Form_Load(const QString& strDBLevel, const QString& strSearchFor);
};

} // namespace vostry
