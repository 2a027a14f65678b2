// SPDX-License-Identifier: MIT
#include "condacts/condacts.h"

#include "output/output.h"

namespace vostry {

namespace {
// The attribute actions act on the output when there is one.
template <typename F> int16_t withOutput(CondActs& c, F f) {
    if (c.output()) f(*c.output());
    return 0;
}
} // namespace

void RegisterScreenActions(CondActs& ca) {
    using A = CondActArgs;
    using C = CondActs;
    using O = Output;
    ca.Register(254, [](C& c, A& a) { return withOutput(c, [&](O& o) { o.DoInk(a.p1); }); });
    ca.Register(253, [](C& c, A& a) { return withOutput(c, [&](O& o) { o.DoPaper(a.p1); }); });
    ca.Register(284, [](C& c, A& a) { return withOutput(c, [&](O& o) { o.DoBright(a.p1); }); });
    ca.Register(285, [](C& c, A& a) { return withOutput(c, [&](O& o) { o.DoFlash(a.p1); }); });
    ca.Register(286, [](C& c, A& a) { return withOutput(c, [&](O& o) { o.DoInverse(a.p1); }); });
    ca.Register(287, [](C& c, A& a) { return withOutput(c, [&](O& o) { o.DoOver(a.p1); }); });
    ca.Register(256, [](C& c, A& a) { return withOutput(c, [&](O& o) { o.DoCharset(a.p1); }); });
    ca.Register(283, [](C& c, A& a) { return withOutput(c, [&](O& o) { o.DoFontSize(a.p1); }); });
    ca.Register(247, [](C& c, A&) { return withOutput(c, [&](O& o) { o.DoCls(); }); });
    // MODE: flag 40 asks every description to clear the screen first.
    ca.Register(237, [](C& c, A& a) -> int16_t {
        if (a.p1 == 1 || a.p1 == 4)
            c.state().SetFlagValue(flag::ClearBeforeDescription, 1);
        else if (a.p1 == 0 || a.p1 == 2 || a.p1 == 3)
            c.state().SetFlagValue(flag::ClearBeforeDescription, 0);
        return 0;
    });
    // GRAPHIC: picture bits, in flag 1013 for the oldest dialect.
    ca.Register(239, [](C& c, A& a) -> int16_t {
        const int target = c.state().IsOlderDialect() ? flag::OldPictureBits : flag::PictureControl;
        if (a.p1 >= 0 && a.p1 <= 3) c.state().SetFlagValue(target, a.p1 * 32);
        return 0;
    });
    // LINE, INPUT, BORDER, EXTERN, PROTECT, SAVEAT, BACKAT and PRINTAT do
    // nothing, but the interpreter counts each as an action done.
    const auto doNothing = [](C&, A&) -> int16_t { return 0; };
    for (int n : {238, 241, 243, 255, 257, 258, 259, 280})
        ca.Register(n, doNothing);
}

} // namespace vostry
