// SPDX-License-Identifier: MIT
#pragma once

#include "data/engine_state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vostry {

// The game state that is kept apart from the running game, in one shape for
// every copy of it: the shown mark (cell 0) of every location 0 to L+1, the
// location (field 0) of every object and the value of every flag. A save
// file holds it for each column of the history, the memory slot of RAMSAVE
// for the live column alone. Only this file knows which cells those are;
// the save file and the memory slot go through it.
struct SavedColumn {
    static constexpr int kParts = 3;
    enum Part { Marks = 0, Objects = 1, Flags = 2 };

    std::array<std::vector<int16_t>, kParts> parts;

    std::vector<int16_t>& part(int p) { return parts.at(p); }
    const std::vector<int16_t>& part(int p) const { return parts.at(p); }
};

// The number of history columns before the live one (the live column 0 and
// columns 1 to 10 make the eleven columns of a save file).
constexpr int kHistoryDepth = 10;

// A save file's worth: columns 0 to kHistoryDepth.
using SavedHistory = std::array<SavedColumn, kHistoryDepth + 1>;

// How many values each part has in the loaded adventure: L+2, O and F.
std::array<int, SavedColumn::kParts> SavedShape(const EngineState& st);

// Whether every value of the column is one the game can hold, so that a
// column read from a file cannot put the engine where its own actions never
// lead: a shown mark is 0 or 1; an object lies at a location 0 to L, inside
// an object that can be a container (numbers below 252), or at one of the
// codes 252 to 255; and the flags whose meaning bounds them hold values of
// that meaning (see the table in the source). Every other flag belongs to
// the adventure, which can store any 16-bit value in it. The parts must
// have the sizes of SavedShape.
bool IsPossibleColumn(const EngineState& st, const SavedColumn& values);

// The values of one column of the history.
SavedColumn TakeColumn(const EngineState& st, int column);
// Puts the values into one column; flags above lastFlag keep theirs (a
// negative lastFlag puts back no flag). The parts must have the sizes of
// SavedShape.
void PutColumn(EngineState& st, int column, const SavedColumn& values, int lastFlag);

// The memory slot (intRamVisited, intRamObjLocs, intRamFlags).
SavedColumn TakeMemorySlot(const EngineState& st);
void PutMemorySlot(EngineState& st, const SavedColumn& values);

// Flag 1001 says which files SCRIPT has open (the transcript, the input
// script). A restore brings back the game, not the files, so LOAD, OOPS and
// RAMLOAD take the live value before they restore and put it back after:
// otherwise the flag would claim a recording with no file open, or end one
// whose file stays open.
class OpenFileFlags {
  public:
    explicit OpenFileFlags(const EngineState& st);
    // Puts the kept value back into the live column.
    void PutBack(EngineState& st) const;

  private:
    std::optional<int16_t> script_;
};

// Copies a whole column of the history into another: every flag, every
// cell of every location (marks and exits) and every field of every object.
void CopyHistoryColumn(EngineState& st, int from, int to);

} // namespace vostry
