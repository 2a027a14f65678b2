// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

namespace vostry {

// While one of these lives, the user's input to the windows that were open
// when it began (keys, clicks, the wheel, menus and their shortcuts, the
// close box) is dropped; painting and timers go on. Windows opened while it
// lives (a progress window, a report, a question) take input as usual.
// Work that lets the message loop run in the middle of a change (reading a
// file line by line) uses it so that no command starts inside that change.
class InputHold {
  public:
    InputHold();
    ~InputHold();
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

    class Filter;

  private:
    std::unique_ptr<Filter> filter_;
};

} // namespace vostry
