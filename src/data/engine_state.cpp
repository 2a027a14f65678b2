// SPDX-License-Identifier: MIT
#include "data/engine_state.h"

namespace vostry {

// Sizes the arrays that hold an adventure and its running game, gives flags their starting values
// and does the bounded flag arithmetic. The constructor dimensions the two arrays whose bounds do
// not depend on the adventure, and Create dimensions the others from the sizes a load supplies.
// SetLoadFlags and SetAutoFlags write into arrays that Create makes, so it has to run first, with
// enough flags.
EngineState::EngineState() {
    strWordTexts.ReDim({{{33, 47}}});
    intCallStack.ReDim({{{0, 199}, {0, 2}}});
}

void EngineState::Create(const EngineSizes& s) {
    // Widened before the bounds are formed, so L + 1 and X + 2 cannot overflow an int. With L = 20
    // and X = 6 the connections get rows 0 to 21 and columns 0 to 8.
    const long long F = s.flags, O = s.objects, L = s.lastLocation, X = s.maxExits;
    intFlags.ReDim({{{0, 10}, {0, F - 1}}});
    intAutoFlags.ReDim({{{0, F - 1}}});
    intRamFlags.ReDim({{{0, F - 1}}});
    intObjects.ReDim({{{0, 10}, {0, O - 1}, {0, 5}}});
    intRamObjLocs.ReDim({{{0, O - 1}}});
    intConnections.ReDim({{{0, 10}, {0, L + 1}, {0, X + 2}}});
    intRamVisited.ReDim({{{0, L + 1}}});
    strLocTexts.ReDim({{{0, L + 1}, {0, 2}}});
    if (s.textsInMemory) {
        strObjDescs.ReDim({{{0, O - 1}}});
        strSysMsgs.ReDim({{{0, s.sysMessages - 1}, {0, 1}}});
        strMessages.ReDim({{{0, s.messages - 1}}});
    } else {
        // Native adventures read these texts from the database when needed.
        strObjDescs.Erase();
        strSysMsgs.Erase();
        strMessages.Erase();
    }
    intProcTables.ReDim({{{0, s.lastTable}, {0, s.maxEntries}, {0, s.maxStream + 3}}});
    intCAParamCount.ReDim({{{101, s.lastCondAct}}});
    intCallStack.ReDim({{{0, 199}, {0, 2}}});
    flagCount_ = s.flags;
    objectCount_ = s.objects;
    lastLocation_ = s.lastLocation;
}

void EngineState::SetLoadFlags() {
    // Needs at least 1013 flags, or this index is out of bounds.
    SetFlagValue(flag::BeepPause, 12);
    for (int n = 33; n <= 47; ++n) {
        if (n >= 37 && n <= 42)
            DoClear(n);
        else
            DoSet(n);
        strWordTexts(n) = QStringLiteral("Null");
    }
}

QString EngineState::ByteToBinary(int value) {
    QString out;
    int r = value;
    // For 5, the weights 128 to 8 give zeros, 4 fits and leaves 1, 2 does not fit and 1 does:
    // 00000101.
    for (int weight = 128; weight >= 1; weight /= 2) {
        if (r < weight) {
            out += QLatin1Char('0');
        } else {
            r -= weight;
            out += QLatin1Char('1');
        }
    }
    return out;
}

void EngineState::DoPlus(int f, int value) {
    // Formed wide, then kept within 0 to 999: a value that LET put far
    // outside that range comes back into it instead of overflowing.
    long long v = static_cast<long long>(Flag(f)) + value;
    if (v > 999) v = 999;
    if (v < 0) v = 0;
    intFlags(0, f) = static_cast<int16_t>(v);
}

void EngineState::DoMinus(int f, int value) {
    long long v = static_cast<long long>(Flag(f)) - value;
    // Both limits are needed, because a negative value raises the flag.
    if (v < 0) v = 0;
    if (v > 999) v = 999;
    intFlags(0, f) = static_cast<int16_t>(v);
}

void EngineState::SetAutoFlags() {
    const int16_t defaults[][2] = {{2, -4}, {3, -5}, {4, -6}, {5, -1}, {6, -1},
                                   {7, -1}, {8, -1}, {9, -2}, {10, -3}};
    for (const auto& d : defaults)
        intAutoFlags(d[0]) = d[1];
}

} // namespace vostry
