// SPDX-License-Identifier: MIT
#include "platform/random.h"

#include "platform/clock.h"

#include <cmath>
#include <cstring>

namespace vostry {

void Random::Seed(uint32_t seed) {
    state_ = seed & 0xFFFFFFu;
    seeded_ = true;
}

float Random::NextSingle() {
    state_ = (state_ * 1140671485u + 12820163u) & 0xFFFFFFu;
    return static_cast<float>(state_) / 16777216.0f;
}

int32_t Random::RandomInt(int16_t n) {
    if (!seeded_) {
        // Mix the bits of the time of day into the state, once per run.
        float t = static_cast<float>(clock_->Timer());
        uint32_t bits = 0;
        std::memcpy(&bits, &t, sizeof bits);
        Seed(((bits >> 8) ^ bits) & 0xFFFFFFu);
    }
    float r = NextSingle();
    float product = r * static_cast<float>(n);
    return static_cast<int32_t>(std::floor(product)) + 1;
}

} // namespace vostry
