#pragma once

#include <QString>
#include <cstdint>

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
};

} // namespace vostry
