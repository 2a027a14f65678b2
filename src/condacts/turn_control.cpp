// SPDX-License-Identifier: MIT
#include "condacts/condacts.h"

#include "data/string_routines.h"

namespace vostry {

namespace {
// Carries out the condacts that steer a turn: moving between locations, looping over objects, and
// ending a table. Results travel through the engine state and the done argument; MOVE also returns
// whether it succeeded. The larger actions are built from smaller ones: DoReset goes through
// DoGoto and DoDesc, and DoDesc through DoDone. blnStopDoAll links them to DoDoAll, which looks at
// it after each table run.
QString num(long long n) {
    return QString::number(n);
}
} // namespace

void CondActs::DoNotDone(int16_t& done) {
    done = -1;
    state_.DoClear(flag::ActionDone);
}

void CondActs::DoOK(int16_t& done) {
    DoSysMess(15);
    DoDone(done);
}

void CondActs::DoDesc(int16_t& done) {
    state_.DoSet(flag::DescriptionRequested);
    // Makes a DoDoAll that is running this table leave its loop instead of going on to the next
    // object.
    state_.blnStopDoAll = true;
    DoDone(done);
}

void CondActs::DoGoto(int16_t loc) {
    state_.SetFlagValue(flag::Location, loc, 0);
}

bool CondActs::DoMove(int16_t flagNumber) {
    EngineState& st = state_;
    const int16_t l = st.Flag(flagNumber);
    if (IsTraceOn()) WriteTrace("Initial " + num(l) + " ", 1);
    bool moved = false;
    // A location outside the connections (above the highest row, or below 0)
    // has no exits: the move fails.
    if (l >= 0 && l <= st.LastConnectionRow()) {
        const int16_t verb = st.Flag(flag::Verb);
        // Cell 1 holds the number of cells used by the verb and destination pairs, not the number
        // of pairs. With a count of 4 the pairs sit in cells 2-3 and 4-5, so i takes 2 and 4. The
        // first match wins, and verb 0 matches none.
        const int16_t count = st.intConnections(0, l, 1);
        for (int i = 2; i <= count + 1 && verb != 0; i += 2) {
            if (st.intConnections(0, l, i) == verb) {
                st.SetFlagValue(flagNumber, st.intConnections(0, l, i + 1), 0);
                moved = true;
                break;
            }
        }
    }
    if (IsTraceOn())
        WriteTrace(QString(moved ? "True" : "False") + " final =" + num(st.Flag(flagNumber)), 1);
    return moved;
}

void CondActs::DoDoAll(int16_t loc) {
    EngineState& st = state_;
    st.blnStopDoAll = false;
    st.SetFlagValue(flag::DoAllLocation, loc, 0);
    for (int i = 0; i < st.ObjectCount(); ++i) {
        if (IsTraceOn())
            WriteTrace("DoAll trying object " + num(i) + " to see if it is " + "at location " +
                           num(st.Flag(flag::DoAllLocation)),
                       0);
        // The flag is read anew for each object, so a table that changes it redirects the rest of
        // the loop; objects already passed are not looked at again.
        if (!st.ObjectIsAt(i, st.Flag(flag::DoAllLocation))) continue;
        const int16_t noun = st.intObjects(0, i, 3);
        const int16_t adjective = st.intObjects(0, i, 4);
        if (IsTraceOn())
            WriteTrace("DoAll Object Here. Noun & Adjective now: " + num(noun) + " & " +
                           num(adjective),
                       0);
        st.SetFlagValue(flag::Noun, noun, 0);
        st.SetFlagValue(flag::Adjective, adjective, 0);
        RunProcessTable(st.intCurProcNum);
        if (st.blnStopDoAll) break;
    }
}

void CondActs::DoReset(int16_t loc, int16_t& done) {
    EngineState& st = state_;
    // The objects are moved first, while the location flag still holds the old place; DoGoto
    // changes it afterwards.
    for (int i = 0; i < st.ObjectCount(); ++i)
        if (TestPresent(st, i)) st.intObjects(0, i, 0) = loc;
    DoGoto(loc);
    DoDesc(done);
}

void CondActs::DoAbility(int16_t n, int16_t w) {
    state_.SetFlagValue(flag::MaxCarried, n, 0);
    state_.SetFlagValue(flag::MaxWeight, w, 0);
}

void RegisterTurnControl(CondActs& ca) {
    using A = CondActArgs;
    using C = CondActs;
    // Success is -1 and failure 0, as for a condition; the other entries here return 0 whatever
    // happens.
    ca.Register(233, [](C& c, A& a) -> int16_t { return c.DoMove(a.p1) ? -1 : 0; });
    ca.Register(234, [](C& c, A& a) -> int16_t { return c.DoGoto(a.p1), 0; });
    ca.Register(236, [](C& c, A& a) -> int16_t { return c.DoAbility(a.p1, a.p2), 0; });
    ca.Register(240, [](C& c, A& a) -> int16_t { return c.DoPrompt(a.p1), 0; });
    ca.Register(263, [](C& c, A& a) -> int16_t { return c.DoDesc(a.done), 0; });
    ca.Register(265, [](C& c, A& a) -> int16_t { return c.DoDone(a.done), 0; });
    ca.Register(266, [](C& c, A& a) -> int16_t { return c.DoNotDone(a.done), 0; });
    ca.Register(267, [](C& c, A& a) -> int16_t { return c.DoOK(a.done), 0; });
    ca.Register(275, [](C& c, A&) -> int16_t { return c.DoNewText(), 0; });
    ca.Register(278, [](C& c, A& a) -> int16_t { return c.DoDoAll(a.p1), 0; });
    ca.Register(279, [](C& c, A& a) -> int16_t { return c.DoReset(a.p1, a.done), 0; });
    // PROCESS runs inside the interpreter; its entry marks it as known.
    ca.Register(277, [](C&, A&) -> int16_t { return 0; });
}

} // namespace vostry
