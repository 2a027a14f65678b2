// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace vostry {

class Clock;

// The runtime's random-number generator: a 24-bit linear congruential
// sequence giving single-precision numbers 0 <= r < 1. It is seeded from the
// clock on first use unless a test seeded it first, so a run can be replayed.
class Random {
  public:
    explicit Random(const Clock& clock) : clock_(&clock) {}

    void Seed(uint32_t seed);
    bool IsSeeded() const noexcept { return seeded_; }

    float NextSingle();
    // An integer from 1 to n: Int(r * n) + 1, the product in single precision.
    int32_t RandomInt(int16_t n);

  private:
    const Clock* clock_;
    uint32_t state_ = 0x50000;
    bool seeded_ = false;
};

} // namespace vostry
