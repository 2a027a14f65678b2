// SPDX-License-Identifier: MIT
#include "condacts/condacts.h"

#include "platform/checked_int.h"
#include "platform/runtime_error.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace vostry {

namespace {

QString num(long long n) {
    return QString::number(n);
}

// The older dialect as most actions test it: the type in any case. DROP,
// WEIGH, WEIGHT and the referenced object test the exact type instead
// (EngineState::IsOlderDialect).
bool olderDialect(const EngineState& st) {
    return st.strAdvTypeLCase == QLatin1String("tivek");
}

bool isHere(const EngineState& st, int obj) {
    return st.ObjectIsAt(obj, HERE);
}

bool isContainer(const EngineState& st, int obj) {
    return EngineState::ValueBitIsSet(st.intObjects(0, obj, 2), 0);
}

// A refused player action: its messages, then the rest of the typed line
// is dropped and the table run ends.
void refuse(CondActs& c, int16_t& done, std::initializer_list<int16_t> messages) {
    for (int16_t m : messages)
        c.DoSysMess(m);
    c.DoNewText();
    c.DoDone(done);
}

// A refusal that names the container between two messages.
void refuseNaming(CondActs& c, int16_t& done, int16_t first, int16_t cont) {
    c.DoSysMess(first);
    c.PrintObjectName(cont, 0);
    refuse(c, done, {51});
}

// A flag's value made wide enough for a sum of flags or weights.
long long wide(int16_t v) {
    return v;
}

long long clampToFlag(long long v) {
    return std::clamp<long long>(v, std::numeric_limits<int16_t>::min(),
                                 std::numeric_limits<int16_t>::max());
}

// WEIGH proper. Containment may form a cycle in bad data; without a bound
// the recursion would exhaust the machine's stack. An acyclic nesting can
// never be deeper than the number of objects, so a deeper one is stopped
// with the runtime's "Out of stack space".
void weigh(CondActs& c, int16_t obj, int16_t flagNumber, int depth) {
    EngineState& st = c.state();
    if (st.IsOlderDialect()) {
        st.SetFlagValue(flagNumber, 0);
        return;
    }
    if (depth > st.ObjectCount()) Raise(err::OutOfStackSpace);
    const bool container = isContainer(st, obj);
    const int16_t own = st.intObjects(0, obj, 1);
    // A container of weight 0 weighs nothing, whatever it holds.
    if (container && own == 0) {
        st.SetFlagValue(flagNumber, 0);
        return;
    }
    long long total = own;
    if (container) {
        for (int j = 0; j < st.ObjectCount(); ++j) {
            if (st.ObjectLocation(j) != obj) continue;
            if (isContainer(st, j)) {
                // Flag 1002 is the scratch at every level: read it at once.
                st.DoClear(flag::Scratch);
                weigh(c, static_cast<int16_t>(j), flag::Scratch, depth + 1);
                total += st.Flag(flag::Scratch);
            } else {
                total += st.intObjects(0, j, 1);
            }
        }
    }
    // Written last, so that the target may be the scratch flag itself. The
    // weights are the adventure's data: a total beyond what a flag holds is
    // kept at the flag's limit rather than ending the game.
    st.SetFlagValue(flagNumber, static_cast<int>(clampToFlag(total)));
}

} // namespace

void CondActs::DoPlace(int16_t obj, int16_t loc) {
    EngineState& st = state_;
    const bool tracing = IsTraceOn();
    // The description serves only the trace lines; fetching it otherwise
    // would let a missing object row of a native adventure end the game on
    // any placement, and costs a query per object in DROPALL.
    const QString desc = tracing ? ObjectDescription(obj) : QString();
    if (TestCarried(st, obj)) {
        st.DoMinus(flag::ObjectsCarried, 1);
        if (tracing)
            WriteTrace(desc + " removed from carried. Value now " +
                           num(st.Flag(flag::ObjectsCarried)) + " ",
                       1);
    }
    st.intObjects(0, obj, 0) = loc == HERE ? st.Flag(flag::Location) : loc;
    if (TestCarried(st, obj)) {
        st.DoPlus(flag::ObjectsCarried, 1);
        if (tracing)
            WriteTrace(desc + " added to carried. Value now " + num(st.Flag(flag::ObjectsCarried)) +
                           " ",
                       1);
    }
}

void CondActs::SetReferencedObject(int16_t obj) {
    EngineState& st = state_;
    st.SetFlagValue(flag::ReferencedObject, obj);
    st.DoClear(56);
    st.DoClear(57);
    if (obj > 254) {
        st.DoClear(54);
        st.DoClear(55);
        return;
    }
    st.SetFlagValue(54, st.ObjectLocation(obj));
    st.SetFlagValue(55, st.intObjects(0, obj, 1));
    const int16_t attributes = st.intObjects(0, obj, 2);
    st.SetFlagValue(56, EngineState::ValueBitIsSet(attributes, 0) ? 128 : 0);
    st.SetFlagValue(57, EngineState::ValueBitIsSet(attributes, 1) ? 128 : 0);
    // The older dialect has no wearable bit: its wearable objects are those
    // whose nouns are numbered from 200.
    if (st.IsOlderDialect()) st.SetFlagValue(57, st.intObjects(0, obj, 3) >= 200 ? 128 : 0);
}

void CondActs::DoGet(int16_t obj, int16_t& done) {
    EngineState& st = state_;
    const bool older = olderDialect(st);
    SetReferencedObject(obj);
    if (TestWorn(st, obj) || TestCarried(st, obj)) return refuse(*this, done, {25});
    if (TestAbsent(st, obj)) return refuse(*this, done, {26});
    DoWeight(flag::Scratch);
    // Sums of flags are formed wide: a flag at its limit is refused, never
    // an overflow.
    if (!older && wide(st.Flag(55)) + st.Flag(flag::Scratch) > st.Flag(flag::MaxWeight))
        return refuse(*this, done, {43});
    if (wide(st.Flag(flag::ObjectsCarried)) + 1 > st.Flag(flag::MaxCarried)) {
        refuse(*this, done, {27});
        // A running DOALL stops after this object.
        st.blnStopDoAll = true;
        return;
    }
    SetReferencedObject(obj);
    DoPlace(obj, CARRIED);
    if (!older) DoSysMess(36);
}

void CondActs::DoDrop(int16_t obj, int16_t& done) {
    EngineState& st = state_;
    const bool older = olderDialect(st);
    SetReferencedObject(obj);
    const bool wornRefused =
        st.IsOlderDialect()
            ? TestWorn(st, obj) && st.Flag(flag::ObjectsCarried) == st.Flag(flag::MaxCarried)
            : TestWorn(st, obj);
    if (wornRefused) return refuse(*this, done, {24});
    if (isHere(st, obj)) return refuse(*this, done, {static_cast<int16_t>(older ? 28 : 49)});
    if (TestAbsent(st, obj)) return refuse(*this, done, {28});
    SetReferencedObject(obj);
    DoPlace(obj, HERE);
    if (!older) DoSysMess(39);
}

void CondActs::DoWear(int16_t obj, int16_t& done) {
    EngineState& st = state_;
    const bool older = olderDialect(st);
    SetReferencedObject(obj);
    if (!older && isHere(st, obj)) return refuse(*this, done, {49});
    if (TestWorn(st, obj)) return refuse(*this, done, {29});
    if (!TestCarried(st, obj)) return refuse(*this, done, {28});
    if (!older && st.FlagNotEquals(57, 128)) return refuse(*this, done, {40});
    SetReferencedObject(obj);
    DoPlace(obj, WORN);
    if (!older) DoSysMess(37);
}

void CondActs::DoRemove(int16_t obj, int16_t& done) {
    EngineState& st = state_;
    const bool older = olderDialect(st);
    SetReferencedObject(obj);
    if (!older && (isHere(st, obj) || TestCarried(st, obj))) return refuse(*this, done, {50});
    if (TestAbsent(st, obj)) return refuse(*this, done, {23});
    if (!older && st.FlagNotEquals(57, 128)) return refuse(*this, done, {41});
    if (older || st.Flag(flag::ObjectsCarried) < st.Flag(flag::MaxCarried)) {
        SetReferencedObject(obj);
        DoPlace(obj, CARRIED);
        if (!older) DoSysMess(38);
        return;
    }
    refuse(*this, done, {42});
}

void CondActs::DoPutIn(int16_t obj, int16_t cont, int16_t& done) {
    EngineState& st = state_;
    SetReferencedObject(obj);
    if (TestWorn(st, obj)) return refuse(*this, done, {24});
    if (isHere(st, obj)) return refuse(*this, done, {49});
    if (!TestCarried(st, obj)) return refuse(*this, done, {28});
    SetReferencedObject(obj);
    DoPlace(obj, cont);
    DoSysMess(44);
    PrintObjectName(cont, 0);
    DoSysMess(51);
}

void CondActs::DoTakeOut(int16_t obj, int16_t cont, int16_t& done) {
    EngineState& st = state_;
    SetReferencedObject(obj);
    if (TestWorn(st, obj) || TestCarried(st, obj)) return refuse(*this, done, {25});
    if (isHere(st, obj)) return refuseNaming(*this, done, 45, cont);
    if (st.ObjectLocation(obj) != cont) return refuseNaming(*this, done, 52, cont);
    DoWeight(flag::Scratch);
    // What a carried or worn container holds is already in the carried weight.
    if (!TestCarried(st, cont) && !TestWorn(st, cont) &&
        wide(st.Flag(55)) + st.Flag(flag::Scratch) > st.Flag(flag::MaxWeight))
        return refuse(*this, done, {43});
    if (st.Flag(flag::ObjectsCarried) < st.Flag(flag::MaxCarried)) {
        SetReferencedObject(obj);
        DoPlace(obj, CARRIED);
        DoSysMess(36);
        return;
    }
    refuse(*this, done, {27});
    st.blnStopDoAll = true;
}

void CondActs::DoSwap(int16_t obj1, int16_t obj2) {
    EngineState& st = state_;
    // An exchange never changes how many objects are carried.
    const int16_t loc1 = st.ObjectLocation(obj1);
    const int16_t loc2 = st.ObjectLocation(obj2);
    st.intObjects(0, obj1, 0) = loc2;
    st.intObjects(0, obj2, 0) = loc1;
    SetReferencedObject(obj2);
}

void CondActs::DoPutO(int16_t loc) {
    DoPlace(state_.Flag(flag::ReferencedObject), loc);
}

void CondActs::DoDropAll() {
    for (int i = 0; i < state_.ObjectCount(); ++i)
        if (TestWorn(state_, i) || TestCarried(state_, i)) DoPlace(static_cast<int16_t>(i), HERE);
}

void CondActs::DoCopyOO(int16_t obj1, int16_t obj2) {
    DoPlace(obj2, state_.ObjectLocation(obj1));
    SetReferencedObject(obj2);
}

void CondActs::DoCopyOF(int16_t obj, int16_t flagNumber) {
    state_.SetFlagValue(flagNumber, state_.ObjectLocation(obj));
}

void CondActs::DoCopyFO(int16_t flagNumber, int16_t obj) {
    // Stored as it is, 255 included, and flag 1 is not recounted.
    state_.intObjects(0, obj, 0) = state_.Flag(flagNumber);
}

void CondActs::DoWhatO() {
    int16_t obj = 0;
    FindPhraseObject(obj, CARRIED, WORN, HERE, -1);
    SetReferencedObject(obj);
}

void CondActs::DoWeigh(int16_t obj, int16_t flagNumber) {
    weigh(*this, obj, flagNumber, 1);
}

void CondActs::DoWeight(int16_t flagNumber) {
    EngineState& st = state_;
    long long total = 0;
    for (int i = 0; i < st.ObjectCount(); ++i) {
        if (!TestCarried(st, i) && (st.IsOlderDialect() || !TestWorn(st, i))) continue;
        st.DoClear(flag::Scratch);
        DoWeigh(static_cast<int16_t>(i), flag::Scratch);
        total += st.Flag(flag::Scratch);
    }
    if (total > 255) total = 255;
    st.SetFlagValue(flagNumber, static_cast<int>(clampToFlag(total)));
}

void RegisterObjectActions(CondActs& ca) {
    using A = CondActArgs;
    using C = CondActs;
    ca.Register(201, [](C& c, A& a) -> int16_t { return c.DoGet(a.p1, a.done), 0; });
    ca.Register(202, [](C& c, A& a) -> int16_t { return c.DoDrop(a.p1, a.done), 0; });
    ca.Register(203, [](C& c, A& a) -> int16_t { return c.DoWear(a.p1, a.done), 0; });
    ca.Register(204, [](C& c, A& a) -> int16_t { return c.DoRemove(a.p1, a.done), 0; });
    ca.Register(205, [](C& c, A& a) -> int16_t { return c.DoCreate(a.p1), 0; });
    ca.Register(206, [](C& c, A& a) -> int16_t { return c.DoDestroy(a.p1), 0; });
    ca.Register(207, [](C& c, A& a) -> int16_t { return c.DoSwap(a.p1, a.p2), 0; });
    ca.Register(208, [](C& c, A& a) -> int16_t { return c.DoPlace(a.p1, a.p2), 0; });
    ca.Register(209, [](C& c, A& a) -> int16_t { return c.DoPutO(a.p1), 0; });
    ca.Register(210, [](C& c, A& a) -> int16_t { return c.DoPutIn(a.p1, a.p2, a.done), 0; });
    ca.Register(211, [](C& c, A& a) -> int16_t { return c.DoTakeOut(a.p1, a.p2, a.done), 0; });
    ca.Register(212, [](C& c, A&) -> int16_t { return c.DoDropAll(), 0; });
    ca.Register(213, [](C& c, A& a) -> int16_t { return c.DoAutoG(a.done), 0; });
    ca.Register(214, [](C& c, A& a) -> int16_t { return c.DoAutoD(a.done), 0; });
    ca.Register(215, [](C& c, A& a) -> int16_t { return c.DoAutoW(a.done), 0; });
    ca.Register(216, [](C& c, A& a) -> int16_t { return c.DoAutoR(a.done), 0; });
    ca.Register(217, [](C& c, A& a) -> int16_t { return c.DoAutoP(a.p1, a.done), 0; });
    ca.Register(218, [](C& c, A& a) -> int16_t { return c.DoAutoT(a.p1, a.done), 0; });
    ca.Register(219, [](C& c, A& a) -> int16_t { return c.DoCopyOO(a.p1, a.p2), 0; });
    ca.Register(220, [](C& c, A& a) -> int16_t { return c.DoCopyOF(a.p1, a.p2), 0; });
    ca.Register(221, [](C& c, A& a) -> int16_t { return c.DoCopyFO(a.p1, a.p2), 0; });
    ca.Register(222, [](C& c, A&) -> int16_t { return c.DoWhatO(), 0; });
    ca.Register(223, [](C& c, A& a) -> int16_t { return c.DoWeigh(a.p1, a.p2), 0; });
    ca.Register(235, [](C& c, A& a) -> int16_t { return c.DoWeight(a.p1), 0; });
}

} // namespace vostry
