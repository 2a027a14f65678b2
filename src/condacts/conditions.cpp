// SPDX-License-Identifier: MIT
#include "condacts/condacts.h"

#include "platform/runtime.h"

namespace vostry {

namespace {
// Conditions are answered by small handlers that RegisterConditions puts in the interpreter's
// table under numbers 101 to 127. A handler reads its operands from the argument struct, tests a
// flag, an object's place or a random draw, and passes the result through this helper, because the
// interpreter expects -1 for true and 0 for false. The four object tests are ordinary functions,
// so that the actions use the same definition of worn, carried and present.
int16_t truth(bool b) {
    return b ? -1 : 0;
}

// A word condition: the flag holds the word, or the word is 255 ("none")
// and the flag holds 0.
bool wordTest(const EngineState& st, int f, int w) {
    // With w 255 the test holds for a flag of 255 as well as for 0, while a flag of 7 fails it;
    // with w 7 only a flag of 7 passes.
    return st.Flag(f) == w || (w == 255 && st.Flag(f) == 0);
}
} // namespace

bool TestWorn(const EngineState& st, int obj) {
    return st.ObjectIsAt(obj, WORN);
}
bool TestCarried(const EngineState& st, int obj) {
    return st.ObjectIsAt(obj, CARRIED);
}
bool TestPresent(const EngineState& st, int obj) {
    return TestWorn(st, obj) || TestCarried(st, obj) || st.ObjectIsAt(obj, HERE);
}
// Defined as the exact opposite of TestPresent, so a change to what counts as present carries over
// to both.
bool TestAbsent(const EngineState& st, int obj) {
    return !TestPresent(st, obj);
}

void RegisterConditions(CondActs& ca) {
    using A = CondActArgs;
    using C = CondActs;
    ca.Register(101, [](C& c, A& a) { return truth(c.state().FlagEquals(flag::Location, a.p1)); });
    ca.Register(102, [](C& c, A& a) { return truth(!c.state().FlagEquals(flag::Location, a.p1)); });
    ca.Register(103, [](C& c, A& a) { return truth(c.state().FlagGreater(flag::Location, a.p1)); });
    ca.Register(104, [](C& c, A& a) { return truth(c.state().FlagLess(flag::Location, a.p1)); });
    ca.Register(105, [](C& c, A& a) { return truth(TestPresent(c.state(), a.p1)); });
    ca.Register(106, [](C& c, A& a) { return truth(TestAbsent(c.state(), a.p1)); });
    ca.Register(107, [](C& c, A& a) { return truth(TestWorn(c.state(), a.p1)); });
    ca.Register(108, [](C& c, A& a) { return truth(!TestWorn(c.state(), a.p1)); });
    ca.Register(109, [](C& c, A& a) { return truth(TestCarried(c.state(), a.p1)); });
    ca.Register(110, [](C& c, A& a) { return truth(!TestCarried(c.state(), a.p1)); });
    ca.Register(111, [](C& c, A& a) { return truth(c.state().ObjectIsAt(a.p1, a.p2)); });
    ca.Register(112, [](C& c, A& a) { return truth(c.state().ObjectIsNotAt(a.p1, a.p2)); });
    ca.Register(113, [](C& c, A& a) { return truth(c.state().FlagIsZero(a.p1)); });
    ca.Register(114, [](C& c, A& a) { return truth(c.state().FlagIsNotZero(a.p1)); });
    ca.Register(115, [](C& c, A& a) { return truth(c.state().FlagEquals(a.p1, a.p2)); });
    ca.Register(116, [](C& c, A& a) { return truth(c.state().FlagNotEquals(a.p1, a.p2)); });
    ca.Register(117, [](C& c, A& a) { return truth(c.state().FlagGreater(a.p1, a.p2)); });
    ca.Register(118, [](C& c, A& a) { return truth(c.state().FlagLess(a.p1, a.p2)); });
    // Here p2 is a second flag number, not a value: with 10 and 11, flag 10 is compared with flag
    // 11, whereas 115 would compare flag 10 with the number 11.
    ca.Register(119,
                [](C& c, A& a) { return truth(c.state().Flag(a.p1) == c.state().Flag(a.p2)); });
    ca.Register(120,
                [](C& c, A& a) { return truth(c.state().Flag(a.p1) != c.state().Flag(a.p2)); });
    ca.Register(121, [](C& c, A& a) { return truth(wordTest(c.state(), flag::Adjective, a.p1)); });
    ca.Register(122, [](C& c, A& a) { return truth(wordTest(c.state(), flag::Adverb, a.p1)); });
    ca.Register(123,
                [](C& c, A& a) { return truth(wordTest(c.state(), flag::Preposition, a.p1)); });
    ca.Register(124, [](C& c, A& a) { return truth(wordTest(c.state(), flag::Noun2, a.p1)); });
    ca.Register(125, [](C& c, A& a) { return truth(wordTest(c.state(), flag::Adjective2, a.p1)); });
    // The limit is inclusive: with p1 at 30, a draw of 30 still holds. Each evaluation draws anew,
    // so repeating the condition can give a different answer.
    ca.Register(126, [](C& c, A& a) { return truth(c.runtime().random().RandomInt(100) <= a.p1); });
    ca.Register(127,
                [](C& c, A&) { return truth(c.state().FlagBitIsSet(flag::TimeoutOptions, 7)); });
}

} // namespace vostry
