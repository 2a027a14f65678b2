// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <map>

namespace vostry {

// The one way the program ends, from wherever it is: first every registered
// clean-up runs (the trace and transcript are flushed, the MIDI device is
// silenced and closed), then the process ends. Tests install a terminator
// that throws instead, so that "the program ended" is an observable result.
class ProgramEnd {
  public:
    using Cleanup = std::function<void()>;
    using Terminator = std::function<void(int exitCode)>;

    // Registers a clean-up; the returned key removes it again.
    int AddCleanup(Cleanup c);
    void RemoveCleanup(int key);

    void SetTerminator(Terminator t) { terminator_ = std::move(t); }

    [[noreturn]] void End(int exitCode = 0);
    // Runs the clean-ups now (once) without ending the process: the window's
    // normal close, which then leaves the event loop.
    void RunCleanups();

  private:
    std::map<int, Cleanup> cleanups_;
    int nextKey_ = 1;
    Terminator terminator_;
};

// What a test terminator throws.
struct ProgramEnded {
    int exitCode;
};

} // namespace vostry
