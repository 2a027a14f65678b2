// SPDX-License-Identifier: MIT
#pragma once

#include "platform/dialogs.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace vostry {

// What the engine asks of its main window. The window implements it;
// headless runs and tests use these do-nothing defaults.
class WindowHooks {
  public:
    virtual ~WindowHooks() = default;

    // ---- the input time-out ----
    // Sets the time-out's interval in milliseconds (0: it never fires).
    virtual void SetTimeOutInterval(int ms) { (void)ms; }
    // Starts the input time-out (its interval was set by TIME).
    virtual void EnableTimeOut() {}
    virtual void DisableTimeOut() {}
    virtual bool TimeOutEnabled() const { return false; }

    // ---- the location picture ----
    virtual void ShowLocationPicture(int16_t& LocNo) { (void)LocNo; }

    // ---- the window around a game ----
    virtual void SetCaption(const QString& caption) { (void)caption; }
    // The load menu item and the toolbar's load button.
    virtual void SetLoadEnabled(bool enabled) { (void)enabled; }
    // The Exit button offered at the end of a game.
    virtual void SetExitButtonVisible(bool visible) { (void)visible; }
    // Shows the output control of the mode (picture box for character sets,
    // rich text box otherwise) and hides the other.
    virtual void ShowOutputControl(bool charSets) { (void)charSets; }
    // Normal, then maximised, as a load leaves the window.
    virtual void MaximiseWindow() {}
    // A message box with an OK button only and the program's title.
    virtual void Message(const QString& text) { (void)text; }

    // ---- save files and scripts ----
    // The window's one file dialog: it starts with the file name last chosen
    // in any of the window's file dialogs and remembers the one chosen now.
    // Nothing when the player cancels; a failure of the dialog itself is
    // raised as a run-time error.
    virtual std::optional<QString> ShowFileDialog(const FileDialogRequest& request) {
        (void)request;
        return std::nullopt;
    }
    // A message box with an OK button only and the title "Error".
    virtual void ErrorMessage(const QString& text) { (void)text; }
    // The script state shown in the status row ("Script Off", ...).
    virtual void SetScriptStatus(const QString& caption) { (void)caption; }
    // The toolbar button "Next" that plays the input script: shown and
    // enabled, or hidden and disabled.
    virtual void SetNextButtonVisible(bool visible) { (void)visible; }

    // A note of the status row that says why nothing happens for a moment
    // (another program holds the adventure file); an empty text takes it
    // away again.
    virtual void SetWaitNote(const QString& text) { (void)text; }

    // ---- sound ----
    // The sound state shown in the status row ("Sound ON", "Sound OFF").
    virtual void SetSoundStatus(const QString& caption) { (void)caption; }
};

} // namespace vostry
