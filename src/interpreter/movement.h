// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace vostry {

class CondActs;

// Looks the sentence's verb up among the exits of LocNo (a reference to the
// live location flag) and moves along the first that matches, asking for a
// description. Returns 0 when the player moved, 1 when no exit matched and
// the verb is below 14, 2 otherwise.
int16_t SearchConnections(CondActs& ca, int16_t& LocNo, int16_t& PDone);

} // namespace vostry
