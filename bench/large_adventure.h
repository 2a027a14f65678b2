// SPDX-License-Identifier: MIT
#pragma once

// The large adventure the benchmarks play and open: 1,000 locations on a
// grid, 5,000 vocabulary words, 250 objects, 1,000 messages and 3,000
// process-table entries in the shapes authors write, generated from a fixed
// seed (the same adventure every run).

#include "fixtures/adventure_builder.h"

namespace vostry::bench {

constexpr int kLocations = 1000;
constexpr int kGridWidth = 40; // locations on a 40 x 25 grid
constexpr int kLamp = 5;       // the object of "get lamp" / "drop lamp"
constexpr int kStart = 0;      // play begins here; "s" leads to kSouth and "n" back
constexpr int kSouth = kGridWidth;

// The adventure in a dialect ("Vostry", "ZUN" or "Tivek"); entryScale
// multiplies its process-table entries (3,000 at 1).
fixtures::AdventureSpec LargeAdventure(const QString& type, int entryScale = 1);

} // namespace vostry::bench
