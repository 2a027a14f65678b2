#pragma once

#include <cstdint>

namespace vostry {

// What the interpreter asks of the main window: the input time-out and the
// location picture. The window implements it; headless runs and tests use
// the do-nothing default.
class WindowHooks {
  public:
    virtual ~WindowHooks() = default;
    // Starts the input time-out (its interval was set by TIME).
    virtual void EnableTimeOut() {}
    // Shows the picture of a location (or of the default-picture row).
    virtual void ShowLocationPicture(int16_t& LocNo) { (void)LocNo; }
};

} // namespace vostry
