// SPDX-License-Identifier: MIT
#include "platform/clock.h"

namespace vostry {

double Clock::Timer() const {
    return Now().time().msecsSinceStartOfDay() / 1000.0;
}

} // namespace vostry
