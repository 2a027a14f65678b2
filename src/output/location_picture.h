// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <cstdint>

namespace vostry {

class DatabaseLayer;
class EngineState;

// Chooses the picture shown beside a location's description: its own
// picture while it is wanted (a first visit, or flag 29's bits asking for
// it; flag 1013 in the oldest dialect), else the adventure's default
// picture (the row after the last location). Consumes the one-shot request
// of flag 29 and marks a location whose picture was wanted as seen.
// Nothing at all while the adventure has pictures off.
//
// Image1 receives the picture when it differs from the one on screen;
// returns true when it took a new one. A picture that cannot be loaded
// leaves Image1 as it was.
bool ShowLocationPicture(EngineState& st, DatabaseLayer& db, QImage& Image1, int16_t& LocNo);

} // namespace vostry
