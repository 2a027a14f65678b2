// SPDX-License-Identifier: MIT
#include "condacts/saved_state.h"

#include "platform/runtime_error.h"

#include <algorithm>

namespace vostry {

namespace {

// The cell that holds value n of a part in a column (S: the state, const or
// not).
template <typename S> auto& cellOf(S& st, int column, int part, int n) {
    switch (part) {
    case SavedColumn::Marks:
        return st.intConnections(column, n, 0);
    case SavedColumn::Objects:
        return st.intObjects(column, n, 0);
    default:
        return st.intFlags(column, n);
    }
}

template <typename S> auto& memoryCellOf(S& st, int part, int n) {
    switch (part) {
    case SavedColumn::Marks:
        return st.intRamVisited(n);
    case SavedColumn::Objects:
        return st.intRamObjLocs(n);
    default:
        return st.intRamFlags(n);
    }
}

// A column with every part sized and filled from get(part, n).
template <typename Get> SavedColumn collect(const EngineState& st, Get get) {
    const auto shape = SavedShape(st);
    SavedColumn c;
    for (int p = 0; p < SavedColumn::kParts; ++p) {
        c.part(p).resize(static_cast<size_t>(shape[p]));
        for (int n = 0; n < shape[p]; ++n)
            c.part(p)[n] = get(p, n);
    }
    return c;
}

// How many values of part p are put back when flags stop at lastFlag.
int countToPut(const std::array<int, SavedColumn::kParts>& shape, int p, int lastFlag) {
    if (p != SavedColumn::Flags) return shape[p];
    return std::clamp(lastFlag + 1, 0, shape[p]);
}

void checkShape(const EngineState& st, const SavedColumn& values) {
    const auto shape = SavedShape(st);
    for (int p = 0; p < SavedColumn::kParts; ++p)
        if (static_cast<int>(values.part(p).size()) != shape[p]) Raise(err::SubscriptOutOfRange);
}

// The flags the engine keeps itself, with the values its own actions give
// them. The counters are counted with PLUS and MINUS, which keep a value
// within 0 to 999 (a turn counter of 32767 would overflow at the next
// turn); the location must be one of the adventure's, as it is described
// next; SCRIPT sets only the two bits of the script state.
struct FlagRange {
    int flag;
    int low;
    int high; // kLastLocation: the adventure's highest location
};
constexpr int kLastLocation = -1;
// clang-format off
constexpr FlagRange kFlagRanges[] = {
    {flag::ObjectsCarried, 0, 999},
    {flag::TurnsLow, 0, 999},
    {flag::TurnsHigh, 0, 999},
    {flag::Location, 0, kLastLocation},
    {flag::ScriptState, 0, 3},
};
// clang-format on

} // namespace

bool IsPossibleColumn(const EngineState& st, const SavedColumn& values) {
    checkShape(st, values);
    const int lastLocation = st.LastConnectionRow() - 1;
    for (int16_t mark : values.part(SavedColumn::Marks))
        if (mark != 0 && mark != 1) return false;
    // Location numbers and container numbers share one space.
    const int lastPlace = std::max(lastLocation, std::min(st.ObjectCount() - 1, 251));
    for (int16_t at : values.part(SavedColumn::Objects)) {
        const bool place = at >= 0 && at <= lastPlace;
        const bool code = at >= NOTCR && at <= HERE;
        if (!place && !code) return false;
    }
    const std::vector<int16_t>& flags = values.part(SavedColumn::Flags);
    for (const FlagRange& r : kFlagRanges) {
        if (r.flag >= static_cast<int>(flags.size())) continue;
        const int high = r.high == kLastLocation ? lastLocation : r.high;
        if (flags[r.flag] < r.low || flags[r.flag] > high) return false;
    }
    return true;
}

std::array<int, SavedColumn::kParts> SavedShape(const EngineState& st) {
    return {st.LastConnectionRow() + 1, st.ObjectCount(), st.FlagCount()};
}

SavedColumn TakeColumn(const EngineState& st, int column) {
    return collect(st, [&](int p, int n) { return cellOf(st, column, p, n); });
}

void PutColumn(EngineState& st, int column, const SavedColumn& values, int lastFlag) {
    checkShape(st, values);
    const auto shape = SavedShape(st);
    for (int p = 0; p < SavedColumn::kParts; ++p)
        for (int n = 0, count = countToPut(shape, p, lastFlag); n < count; ++n)
            cellOf(st, column, p, n) = values.part(p)[n];
}

SavedColumn TakeMemorySlot(const EngineState& st) {
    return collect(st, [&](int p, int n) { return memoryCellOf(st, p, n); });
}

void PutMemorySlot(EngineState& st, const SavedColumn& values) {
    checkShape(st, values);
    const auto shape = SavedShape(st);
    for (int p = 0; p < SavedColumn::kParts; ++p)
        for (int n = 0; n < shape[p]; ++n)
            memoryCellOf(st, p, n) = values.part(p)[n];
}

OpenFileFlags::OpenFileFlags(const EngineState& st) {
    // Adventures of older levels may have fewer flags.
    if (st.FlagCount() > flag::ScriptState) script_ = st.Flag(flag::ScriptState);
}

void OpenFileFlags::PutBack(EngineState& st) const {
    if (script_) st.SetFlagValue(flag::ScriptState, *script_);
}

void CopyHistoryColumn(EngineState& st, int from, int to) {
    for (int f = 0; f < st.FlagCount(); ++f)
        st.intFlags(to, f) = st.intFlags(from, f);
    const long long lastCell = st.intConnections.UBound(3);
    for (int l = 0; l <= st.LastConnectionRow(); ++l)
        for (long long c = 0; c <= lastCell; ++c)
            st.intConnections(to, l, c) = st.intConnections(from, l, c);
    for (int o = 0; o < st.ObjectCount(); ++o)
        for (int f = 0; f <= 5; ++f)
            st.intObjects(to, o, f) = st.intObjects(from, o, f);
}

} // namespace vostry
