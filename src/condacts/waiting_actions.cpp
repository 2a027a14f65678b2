// SPDX-License-Identifier: MIT
#include "condacts/condacts.h"

#include "data/table_access.h"
#include "output/output.h"

#include <algorithm>

namespace vostry {

namespace {

// The question condacts work in two calls of the same condact: the first
// asks and sets flag 1017, so the interpreter stops with the condact's
// position saved; the keyboard puts the answer in strAnswer and the turn
// loop resumes at that position, so the condact runs again. Flag 1017 alone
// tells the two calls apart, so a SET 1017 by the adventure makes the next
// one answer at once.
bool IsSecondCall(const EngineState& st) {
    return st.FlagIsNotZero(flag::WaitingForInput);
}

// The second call finishes the wait: later entries start at their first
// condact again, and the turn loop resumes in the middle of none.
void EndWait(EngineState& st) {
    st.DoClear(flag::WaitingForInput);
    st.intResumeEntryNo = -1;
    st.intResumeCANo = -1;
}

// System message n without its tags, the text an answer is compared with.
// A message the adventure lacks compares as the empty text.
QString AnswerWord(CondActs& ca, int16_t n) {
    EngineState& st = ca.state();
    if (st.strAdvTypeLCase == QLatin1String("vostry")) {
        DatabaseLayer* db = ca.db();
        if (!db) return QString();
        db->OpenTable(tbl::SystemMessages, QStringLiteral("*"),
                      QStringLiteral("smsgnum=") + QString::number(n));
        if (db->rsSysMessages.Eof()) return QString();
        const Variant v = db->rsSysMessages.Fields(QStringLiteral("smsgmsg")).Value();
        return v.IsNull() ? QString() : StripTags(v.CStr());
    }
    if (!st.strSysMsgs.IsDimensioned() || n < 0 || n > st.strSysMsgs.UBound(1)) return QString();
    return st.strSysMsgs(n, 1);
}

// The answer starts like system message n: the first characters are equal,
// exactly (the first character of an empty text is the empty text).
bool AnswerStartsLike(CondActs& ca, int16_t n) {
    return ca.state().strAnswer.left(1) == AnswerWord(ca, n).left(1);
}

void DoAnyKey(CondActs& ca) {
    EngineState& st = ca.state();
    if (!IsSecondCall(st)) {
        ca.DoNewline();
        ca.PrintSysMess(16);
        st.DoSet(flag::WaitingForInput);
        st.DoSet(flag::WaitingForAnyKey);
        return;
    }
    EndWait(st);
    st.DoClear(flag::WaitingForAnyKey);
}

bool TestYesNo(CondActs& ca, int16_t Msg) {
    EngineState& st = ca.state();
    if (!IsSecondCall(st)) {
        ca.DoNewline();
        ca.DoMes(Msg);
        st.DoSet(flag::WaitingForInput);
        st.strAnswer.clear();
        st.SetFlagValue(flag::YesNoAnswer, 0);
        return false;
    }
    EndWait(st);
    const bool yes = AnswerStartsLike(ca, 30);
    st.SetFlagValue(flag::YesNoAnswer, yes ? 2 : 1);
    st.SetFlagValue(flag::Verb, 0);
    return yes;
}

bool TestQuit(CondActs& ca, int16_t& done) {
    EngineState& st = ca.state();
    if (!IsSecondCall(st)) {
        ca.DoNewline();
        ca.PrintSysMess(12);
        st.DoSet(flag::WaitingForInput);
        st.strAnswer.clear();
        return false;
    }
    EndWait(st);
    if (AnswerStartsLike(ca, 30)) return true;
    // Not quitting: the rest of the typed line goes, and the table ends.
    ca.DoNewText();
    ca.DoDone(done);
    return false;
}

void DoEnd(CondActs& ca) {
    EngineState& st = ca.state();
    if (!IsSecondCall(st)) {
        ca.DoNewline();
        ca.PrintSysMess(13);
        st.DoSet(flag::WaitingForInput);
        st.strAnswer.clear();
        return;
    }
    EndWait(st);
    st.blnStopDoAll = true;
    st.DoSet(flag::GameEnded);
    // Only an answer that starts like the word for no stops the game; any
    // other, an empty one included, plays it again.
    st.blnRestart = !AnswerStartsLike(ca, 31);
}

// The time-out is counted in units of 1280 ms; 25 units is the longest one.
// A duration outside 0 to 25 keeps its flag value but sets the nearest
// interval of that range, so adventure data can never overflow the product
// or ask for a negative interval.
void DoTime(CondActs& ca, int16_t Duration, int16_t Options) {
    EngineState& st = ca.state();
    st.SetFlagValue(flag::TimeoutLength, Duration);
    const int32_t units = std::clamp<int32_t>(st.Flag(flag::TimeoutLength), 0, 25);
    ca.window().SetTimeOutInterval(units * 1280);
    st.SetFlagValue(flag::TimeoutOptions, Options);
}

} // namespace

void RegisterWaitingActions(CondActs& ca) {
    using A = CondActArgs;
    using C = CondActs;
    ca.Register(ca::YESNO, [](C& c, A& a) -> int16_t { return TestYesNo(c, a.p1) ? -1 : 0; });
    ca.Register(ca::QUIT, [](C& c, A& a) -> int16_t { return TestQuit(c, a.done) ? -1 : 0; });
    ca.Register(242, [](C& c, A& a) -> int16_t { return DoTime(c, a.p1, a.p2), 0; });
    ca.Register(ca::END, [](C& c, A&) -> int16_t { return DoEnd(c), 0; });
    ca.Register(ca::ANYKEY, [](C& c, A&) -> int16_t { return DoAnyKey(c), 0; });
}

} // namespace vostry
