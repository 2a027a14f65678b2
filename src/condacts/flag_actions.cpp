// SPDX-License-Identifier: MIT
#include "condacts/condacts.h"

#include "platform/runtime.h"

namespace vostry {

void CondActs::DoRandom(int16_t flagNumber) {
    state_.SetFlagValue(flagNumber, runtime_.random().RandomInt(100), 0);
}

void RegisterFlagActions(CondActs& ca) {
    using A = CondActArgs;
    using C = CondActs;
    ca.Register(224, [](C& c, A& a) -> int16_t { return c.state().DoSet(a.p1), 0; });
    ca.Register(225, [](C& c, A& a) -> int16_t { return c.state().DoClear(a.p1), 0; });
    // PLUS and MINUS may change flags 1004/1005; the trace switch is read
    // afresh before every trace write, so it follows them at once.
    ca.Register(226, [](C& c, A& a) -> int16_t { return c.state().DoPlus(a.p1, a.p2), 0; });
    ca.Register(227, [](C& c, A& a) -> int16_t { return c.state().DoMinus(a.p1, a.p2), 0; });
    ca.Register(228,
                [](C& c, A& a) -> int16_t { return c.state().SetFlagValue(a.p1, a.p2, 0), 0; });
    ca.Register(
        229, [](C& c, A& a) -> int16_t { return c.state().DoPlus(a.p2, c.state().Flag(a.p1)), 0; });
    ca.Register(230, [](C& c, A& a) -> int16_t {
        return c.state().DoMinus(a.p2, c.state().Flag(a.p1)), 0;
    });
    ca.Register(231, [](C& c, A& a) -> int16_t { return c.state().CopyFlag(a.p1, a.p2, 0, 0), 0; });
    ca.Register(232, [](C& c, A& a) -> int16_t { return c.DoRandom(a.p1), 0; });
    // AUTODEC and AUTOINC give a flag its automatic step.
    ca.Register(290, [](C& c, A& a) -> int16_t { return c.state().SetAutoDec(a.p1, a.p2), 0; });
    ca.Register(291, [](C& c, A& a) -> int16_t { return c.state().SetAutoInc(a.p1, a.p2), 0; });
}

} // namespace vostry
