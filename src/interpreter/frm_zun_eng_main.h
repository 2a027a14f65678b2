// SPDX-License-Identifier: MIT
#pragma once

#include "condacts/window_hooks.h"
#include "interpreter/engine.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>

class QAction;
class QFrame;
class QLabel;
class QPushButton;
class QToolBar;
class QToolButton;
class QKeyEvent;

namespace vostry {

// The key of the toolbar's "Next Script Command".
inline const QKeySequence kNextScriptKey{Qt::CTRL | Qt::Key_N};

class AppContext;
class HelpWindow;
class PictureBox;
class RichTextBox;
class StatusNote;

// The engine's one window: menus, toolbar, location picture, the two output
// controls, the status row, the Exit button and the three timers. It starts
// without an adventure; the player opens one from the File menu or the
// toolbar. The playing itself is the Engine's; this class forwards events.
class frmZunEngMain : public QMainWindow, public WindowHooks {
    Q_OBJECT
  public:
    explicit frmZunEngMain(AppContext& context, QWidget* parent = nullptr);
    ~frmZunEngMain() override;

    Engine& engine() { return engine_; }

    // ---- controls (named as the authoring tool names them) ----
    QToolBar* Toolbar1 = nullptr;
    QAction* btnLoadAdv = nullptr;
    QAction* btnNext = nullptr;
    QAction* btnSound = nullptr;
    QAction* btnExit = nullptr;
    QLabel* Image1 = nullptr;
    QFrame* fraStatus = nullptr;
    PictureBox* txtStatus = nullptr;
    QLabel* Image2 = nullptr;
    QWidget* UpDown1 = nullptr;
    RichTextBox* RichTextBox1 = nullptr;
    QPushButton* cmdExit = nullptr;
    QLabel* Status1 = nullptr;
    QLabel* Status2 = nullptr;
    QLabel* lblLocation = nullptr;
    // Left without a caption by the game; the engine's notes to the player
    // (the key of "Next" while a script is loaded) appear there.
    StatusNote* lblCommand = nullptr;
    QTimer TimerTimeOut;
    QTimer TimerWait;
    QTimer TimerSound;
    QAction* MnuFileLoad = nullptr;
    QAction* mnuFileExit = nullptr;
    QAction* mnuToolsSound = nullptr;
    QAction* mnuHelpDoc = nullptr;
    QAction* mnuHelpAdventure = nullptr;
    QAction* mnuHelpAbout = nullptr;
    // The file name the one file dialog starts with: the last one chosen.
    QString CommonDialog1FileName;

    // ---- handlers ----
    void Form_Resize();
    void MnuFileLoad_Click();
    void mnuFileExit_Click();
    void mnuHelpDoc_Click();
    // Opens the adventure settings dialog on its Sound page.
    void mnuToolsSound_Click();
    void mnuHelpAbout_Click();
    void mnuHelpAdventure_Click();
    void Toolbar1_ButtonClick(const QString& key);
    void UpDown1_DownClick();
    void UpDown1_UpClick();

    // ---- WindowHooks ----
    void SetTimeOutInterval(int ms) override;
    void EnableTimeOut() override;
    void DisableTimeOut() override;
    bool TimeOutEnabled() const override { return TimerTimeOut.isActive(); }
    void SetCaption(const QString& caption) override;
    void SetLoadEnabled(bool enabled) override;
    void SetExitButtonVisible(bool visible) override;
    void ShowOutputControl(bool charSets) override;
    void MaximiseWindow() override;
    void Message(const QString& text) override;
    std::optional<QString> ShowFileDialog(const FileDialogRequest& request) override;
    void ErrorMessage(const QString& text) override;
    void SetScriptStatus(const QString& caption) override;
    void SetNextButtonVisible(bool visible) override;
    void SetWaitNote(const QString& text) override;
    void SetSoundStatus(const QString& caption) override;
    // Image1 shows the location's picture (or the default one).
    void ShowLocationPicture(int16_t& LocNo) override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Form_Load();
    // Reads the start-up settings and makes sure the help is found.
    void runStartUp();
    void buildMenus();
    void buildToolbar();
    void buildControls();
    // Runs an event's work; a run-time error ends the program with the
    // runtime's message, as it would have in the original.
    void guarded(const std::function<void()>& work);
    void onRichTextKey(QKeyEvent* event);
    // Opens the help at a context number.
    void showHelp(int context);
    // Once a dialog of the window has closed: the window is active again
    // and its output has the focus, so that a screen reader goes on with
    // the game.
    void settleAfterDialog();
    // The window system's focus is this window's but the program has not
    // taken it up: it does.
    void takeUpFocus();
    void focusOutput();
    void onPictureKey(QKeyEvent* event);
    int twipsToPixelsX(long long twips) const;
    int twipsToPixelsY(long long twips) const;
    void moveTwips(QWidget* w, long long left, long long top, long long width, long long height);

    AppContext& ctx_;
    Engine engine_;
    int timeOutInterval_ = 0;
    int scrollStep_ = 0;
    bool unloading_ = false;
    // The help, made when the player first asks for it (again when asked
    // from another window than before: it belongs to the one that asks).
    QPointer<HelpWindow> helpWindow_;
};

} // namespace vostry
