// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace vostry {

class DatabaseLayer;
class DialogService;
class EngineState;

// The diagnostics window: looks at and changes one flag or one object's
// location of the running adventure between turns, through one-letter
// commands typed into its input box. While the box has the focus the main
// window's input time-out is held, so inspecting the game never makes the
// player's turn time out.
class frmDebug : public QDialog {
    Q_OBJECT
  public:
    frmDebug(EngineState& state, DatabaseLayer& db, DialogService& dialogs, QTimer* timerTimeOut,
             std::function<void(int context)> showHelp, QWidget* parent = nullptr);

    static constexpr int kHelpContext = 4867;

    QLineEdit* txtInput = nullptr;
    QLabel* lblResult = nullptr;
    QCheckBox* Check1 = nullptr;
    QPushButton* Command1 = nullptr;

    void DisplayVariable();
    // Runs the command in the input box; true when it showed an error.
    bool DoIt();

    const QString& VarKind() const { return strVarKind; }
    int16_t VarNum() const { return intVarNum; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Check1_Click();
    void CloseDebug();
    void Form_Load();
    void txtInput_GotFocus();
    void txtInput_LostFocus();
    bool error(const QString& message);
    bool isOlderDialect() const;
    int16_t startFlag() const;
    bool selectNumber(const QString& text);
    bool assign(const QString& text);

    EngineState& state_;
    DatabaseLayer& db_;
    DialogService& dialogs_;
    QTimer* timerTimeOut_;
    std::function<void(int)> showHelp_;
    QString strVarKind;
    int16_t intVarNum = 0;
    bool blnTimerPaused = false;
};

} // namespace vostry
