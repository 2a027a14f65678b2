// SPDX-License-Identifier: MIT
#pragma once

#include "data/engine_state.h"

namespace vostry {

// Applies the automatic step of every flag whose moment is now: at a
// location description (Desc true) or at the end of a turn (Desc false).
void DoAutoFlags(EngineState& state, bool Desc);

} // namespace vostry
