// SPDX-License-Identifier: MIT
#include "interpreter/auto_flags.h"

#include "condacts/condacts.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vostry {

void DoAutoFlags(EngineState& st, bool Desc) {
    // Every flag is looked at and few have a code: where the array holds one
    // code per flag from 0 (as the load makes it), the codes are read
    // straight from it.
    const auto& autoFlags = st.intAutoFlags;
    const bool plain = autoFlags.IsDimensioned() && autoFlags.LBound() == 0 &&
                       autoFlags.UBound() >= st.FlagCount() - 1;
    const std::vector<int16_t>& codes = autoFlags.Elements();
    const int count = st.FlagCount(); // stepping flags does not change it
    for (int f = 0; f < count; ++f) {
        if (plain) {
            // Four codes at a time while they are all 0.
            while (f + 4 <= count) {
                std::uint64_t four;
                std::memcpy(&four, codes.data() + f, sizeof four);
                if (four != 0) break;
                f += 4;
            }
            while (f < count && codes[static_cast<std::size_t>(f)] == 0)
                ++f;
            if (f == count) break;
        }
        const int code = plain ? codes[static_cast<std::size_t>(f)] : autoFlags(f);
        if (code == 0) continue;
        const int step = code < 0 ? -1 : 1;
        // Darkness and object 0 are looked at anew for every flag: a step of
        // flag 0 already counts for the flags after it.
        bool applies = false;
        switch (std::abs(code)) {
        case 1:
            applies = !Desc;
            break;
        case 2:
            applies = !Desc && st.FlagIsNotZero(flag::Darkness);
            break;
        case 3:
            applies = !Desc && st.FlagIsNotZero(flag::Darkness) && TestAbsent(st, 0);
            break;
        case 4:
            applies = Desc;
            break;
        case 5:
            applies = Desc && st.FlagIsNotZero(flag::Darkness);
            break;
        case 6:
            applies = Desc && st.FlagIsNotZero(flag::Darkness) && TestAbsent(st, 0);
            break;
        case 7:
            applies = !Desc && st.ObjectIsNotAt(0, NOTCR);
            break;
        default:
            break;
        }
        if (step < 0 && st.FlagIsZero(f)) continue;
        if (applies) st.DoPlus(f, step);
    }
}

} // namespace vostry
