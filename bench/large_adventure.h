// SPDX-License-Identifier: MIT
#pragma once

// The large adventure the benchmarks play and open: 1,000 locations on a
// grid, 5,000 vocabulary words, 250 objects, 1,000 messages and 3,000
// process-table entries in the shapes authors write, generated from a fixed
// seed (the same adventure every run). A short run (--smoke) plays a small
// one of the same shapes.

#include "fixtures/adventure_builder.h"

namespace vostry::bench {

constexpr int kGridWidth = 40; // locations on a grid 40 wide
constexpr int kLamp = 5;       // the object of "get lamp" / "drop lamp"
constexpr int kStart = 0;      // play begins here; "s" leads to kSouth and "n" back
constexpr int kSouth = kGridWidth;

// How much the adventure holds.
struct AdventureSize {
    int locations; // on the grid; play stays among the first 100
    int words;     // of the vocabulary
    int objects;   // the lamp and four more near the start among them
    int messages;
    int table0Entries; // responses; 3 per object come first
    int table1Entries; // after each description
    int table2Entries; // every turn
};
constexpr AdventureSize kLargeSize{1000, 5000, 250, 1000, 2600, 200, 200};
// The small one: enough locations for the places the entries name (100 to
// 251) and vocabulary for every object's noun and adjective.
constexpr AdventureSize kSmallSize{280, 1000, 60, 100, 300, 20, 20};

// The adventure in a dialect ("Vostry", "ZUN" or "Tivek"); entryScale
// multiplies its process-table entries (3,000 at 1 in the large one).
fixtures::AdventureSpec LargeAdventure(const QString& type, int entryScale = 1,
                                       const AdventureSize& size = kLargeSize);

} // namespace vostry::bench
