// SPDX-License-Identifier: MIT
#pragma once

#include "platform/clock.h"
#include "platform/random.h"

#include <memory>

namespace vostry {

// The run-time services that carry state for a whole run: the clock and the
// random generator. One per application context; tests make their own with
// a manual clock and a fixed seed.
class Runtime {
  public:
    Runtime() : Runtime(std::make_unique<SystemClock>()) {}
    explicit Runtime(std::unique_ptr<Clock> clock) : clock_(std::move(clock)), random_(*clock_) {}

    Clock& clock() { return *clock_; }
    const Clock& clock() const { return *clock_; }
    Random& random() { return random_; }

  private:
    std::unique_ptr<Clock> clock_;
    Random random_;
};

} // namespace vostry
