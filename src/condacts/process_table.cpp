// SPDX-License-Identifier: MIT
#include "condacts/condacts.h"

#include "data/condact_catalog.h"
#include "data/string_routines.h"
#include "data/trace_file.h"
#include "platform/checked_int.h"
#include "platform/runtime.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace vostry {
namespace {

QString num(long long n) {
    return QString::number(n);
}

// The condacts that wait for the player, looked up by number.
constexpr auto kWaits = [] {
    std::array<bool, 300> waits{};
    for (int n : {ca::YESNO, ca::QUIT, ca::END, ca::ANYKEY})
        waits[static_cast<std::size_t>(n)] = true;
    return waits;
}();

bool isWaiting(int n) {
    return static_cast<unsigned>(n) < kWaits.size() && kWaits[static_cast<std::size_t>(n)];
}

const char* stackClearedBy(int n) {
    switch (n) {
    case ca::DESC:
        return "Desc";
    case ca::OK:
        return "OK";
    case ca::SAVE:
        return "Save";
    case ca::LOAD:
        return "Load";
    case ca::RESET:
        return "Reset";
    default:
        return nullptr;
    }
}

// Counts the nesting of runs; too deep a nesting is the runtime's error 28.
class NestingGuard {
  public:
    explicit NestingGuard(int& depth) : depth_(depth) {
        if (depth_ >= CondActs::kMaxNesting) Raise(err::OutOfStackSpace);
        ++depth_;
    }
    ~NestingGuard() { --depth_; }

  private:
    int& depth_;
};

// A run-time error that already names the condact it came from; the runs
// that called the failing one pass it on unchanged.
class PlacedError : public RuntimeError {
  public:
    using RuntimeError::RuntimeError;
};

// Puts back the caller's place when a run returns; a run that fails keeps
// its own, for the message.
template <typename Place> class PlaceGuard {
  public:
    explicit PlaceGuard(Place& place)
        : place_(place), saved_(place), exceptions_(std::uncaught_exceptions()) {}
    ~PlaceGuard() {
        if (std::uncaught_exceptions() == exceptions_) place_ = saved_;
    }

  private:
    Place& place_;
    const Place saved_;
    const int exceptions_;
};

// The entries of one process table, read straight from the array: an
// entry's slots are found with one compare, and a read outside the array
// goes the checked way and raises as it does. A condact may re-dimension
// the tables (a load does), so after any condact the walk asks the view to
// take the array again if its shape has changed, before it reads.
class TableView {
  public:
    // table is the run's own variable: a condact may change it (a run of
    // the state's current table number sees a PROCESS move it), and the
    // walk goes on in the table it then names.
    TableView(const BoundedArray<int16_t, 3>& tables, const int16_t& table)
        : tables_(tables), table_(table) {
        Take();
    }

    // Whether the view had to be taken again.
    bool Refresh() {
        if (tables_.Shape() == shape_ && table_ == taken_) return false;
        Take();
        return true;
    }

    void Take() {
        const auto& t = tables_;
        shape_ = t.Shape();
        taken_ = table_;
        first_ = nullptr;
        entries_ = width_ = 0;
        if (!t.IsDimensioned()) return;
        const auto tableIndex =
            static_cast<std::size_t>(table_) - static_cast<std::size_t>(t.LBound(1));
        if (tableIndex > static_cast<std::size_t>(t.UBound(1) - t.LBound(1))) return;
        lower2_ = t.LBound(2);
        lower3_ = t.LBound(3);
        const auto entries = static_cast<std::size_t>(t.UBound(2) - lower2_ + 1);
        const auto width = static_cast<std::size_t>(t.UBound(3) - lower3_ + 1);
        if (entries == 0 || width == 0) return;
        entries_ = entries;
        width_ = width;
        first_ = &t(table_, lower2_, lower3_);
    }

    // The slots of one entry: none where the entry is outside the array.
    struct Slots {
        const int16_t* first;
        std::size_t width;
    };
    Slots Entry(long long e) const {
        const auto i = static_cast<std::size_t>(e) - static_cast<std::size_t>(lower2_);
        return i < entries_ ? Slots{first_ + i * width_, width_} : Slots{nullptr, 0};
    }
    // Slot s of entry e, whose slots Entry gave.
    int16_t Read(Slots entry, long long e, long long s) const {
        const auto i = static_cast<std::size_t>(s) - static_cast<std::size_t>(lower3_);
        return i < entry.width ? entry.first[i] : tables_(table_, e, s);
    }
    // Whether every entry of the table is inside the array with both its
    // words: the walk can then step over entries without checked reads.
    bool HoldsWords() const {
        return first_ && lower3_ <= 1 && static_cast<long long>(width_) + lower3_ > 2;
    }
    long long LastEntry() const { return lower2_ + static_cast<long long>(entries_) - 1; }
    const int16_t* Words(const int16_t* entry) const { return entry + (1 - lower3_); }
    std::size_t Width() const { return width_; }

  private:
    const BoundedArray<int16_t, 3>& tables_;
    const int16_t& table_;
    int16_t taken_ = 0;
    unsigned long long shape_ = 0;
    const int16_t* first_ = nullptr;
    long long lower2_ = 0, lower3_ = 0;
    std::size_t entries_ = 0, width_ = 0;
};

// The parameter count of each condact number, read as the table above is.
class ParamCounts {
  public:
    explicit ParamCounts(const BoundedArray<int16_t, 1>& counts) : counts_(counts) { Take(); }

    void Refresh() {
        if (counts_.Shape() != shape_) Take();
    }
    void Take() {
        shape_ = counts_.Shape();
        first_ = nullptr;
        size_ = 0;
        if (!counts_.IsDimensioned()) return;
        lower_ = counts_.LBound(1);
        const auto size = static_cast<std::size_t>(counts_.UBound(1) - lower_ + 1);
        if (size == 0) return;
        size_ = size;
        first_ = &counts_(lower_);
    }
    int16_t operator()(int n) const {
        const auto i = static_cast<std::size_t>(n) - static_cast<std::size_t>(lower_);
        return i < size_ ? first_[i] : counts_(n);
    }

  private:
    const BoundedArray<int16_t, 1>& counts_;
    unsigned long long shape_ = 0;
    const int16_t* first_ = nullptr;
    long long lower_ = 0;
    std::size_t size_ = 0;
};

// The live column of the flags that the walk tests between condacts, read
// straight from the array. A condact may shift or re-dimension the flags
// (every parse shifts their history, a load re-dimensions them), so after
// every condact the walk takes the column again if the flags' shape has
// changed (the count of flags changes only with it). Where there are too few flags
// (or none yet), every read goes the checked way and raises as it does.
class LiveFlags {
  public:
    explicit LiveFlags(const EngineState& st) : st_(st) { Take(); }

    void Refresh() {
        if (st_.intFlags.Shape() != shape_) Take();
    }
    void Take() {
        const auto& f = st_.intFlags;
        shape_ = f.Shape();
        live_ = f.IsDimensioned() && f.LBound(2) == 0 && f.UBound(2) >= kHighest &&
                        st_.FlagCount() > kHighest
                    ? &f(0, 0)
                    : nullptr;
    }
    // For the flags named below only.
    int16_t operator()(int f) const { return live_ ? live_[f] : st_.Flag(f); }
    bool TraceOn(const CondActs& ca) const {
        return live_ ? live_[flag::Trace1] != 0 && live_[flag::Trace2] != 0 : ca.IsTraceOn();
    }

  private:
    static constexpr int kHighest =
        std::max({flag::MatchWordsInStages, flag::Trace1, flag::Trace2, flag::DescriptionRequested,
                  flag::GameEnded, flag::WaitingForInput, flag::Verb, flag::Noun});
    const EngineState& st_;
    unsigned long long shape_ = 0;
    const int16_t* live_ = nullptr;
};

// The first entry from words (the word slots of an entry) up to stop whose
// words may match, or stop; made once for each dialect, so that the step
// from entry to entry asks only what the dialect needs.
template <bool Older>
const int16_t* firstFitting(const int16_t* words, const int16_t* stop, std::ptrdiff_t stride,
                            int verb, int noun) {
    auto fits = [](int w, int wanted) { return w == wanted || w == 255 || (!Older && w == 1); };
    while (words != stop && !(fits(words[0], verb) && fits(words[1], noun)))
        words += stride;
    return words;
}

// Steps e over entries that cannot match. While the words decide (stage 0,
// or flag 58 bit 7) an entry whose words fit neither the verb nor the noun
// runs nothing and traces nothing, and the end-of-entry checks after it find
// what they found after the entry before: so the walk goes straight to the
// next entry that may match. It stops there, at L, or where the array's
// entries end (the walk then raises what it raises). e <= L on entry.
void skipUnmatched(const EngineState& st, const TableView& view, const LiveFlags& flags,
                   int16_t table, int16_t& e, int16_t L, bool older) {
    if (st.intParentProcNum > 0 && !EngineState::ValueBitIsSet(flags(flag::MatchWordsInStages), 7))
        return;
    const int verb = flags(flag::Verb), noun = flags(flag::Noun);
    auto fits = [older](int w, int wanted) {
        return w == wanted || w == 255 || (!older && w == 1);
    };
    const int16_t* entry = view.HoldsWords() ? view.Entry(e).first : nullptr;
    if (!entry) {
        // Outside the array or without the word slots: the checked reads
        // raise where they must.
        const auto& t = st.intProcTables;
        const long long last = std::min<long long>(L, t.UBound(2));
        if (e >= last) return;
        while (e < last && !(fits(t(table, e, 1), verb) && fits(t(table, e, 2), noun)))
            ++e;
        return;
    }
    const long long last = std::min<long long>(L, view.LastEntry());
    if (e >= last) return;
    const int16_t* words = view.Words(entry);
    const auto stride = static_cast<std::ptrdiff_t>(view.Width());
    const int16_t* const stop = words + (last - e) * stride;
    const int16_t* const from = words;
    words = older ? firstFitting<true>(words, stop, stride, verb, noun)
                  : firstFitting<false>(words, stop, stride, verb, noun);
    e = static_cast<int16_t>(e + (words - from) / stride);
}

} // namespace

CondActs::CondActs(EngineState& state, TraceFile& trace, Runtime& runtime)
    : state_(state), trace_(trace), runtime_(runtime) {}

void CondActs::Register(int number, CondActHandler handler) {
    if (number < 101 || number >= static_cast<int>(handlers_.size()))
        Raise(err::SubscriptOutOfRange);
    handlers_[number] = handler;
}

// The trace is on while flags 1004 and 1005 are both set: the flags the
// trace file's own reader sees. The walk of a table asks for every entry and
// condact, so the state is read here directly; a condact that sets or clears
// the flags is seen by the very next question.
bool CondActs::IsTraceOn() const {
    return state_.intFlags.IsDimensioned() && flag::Trace2 < state_.FlagCount() &&
           state_.Flag(flag::Trace1) != 0 && state_.Flag(flag::Trace2) != 0;
}
void CondActs::WriteTrace(const QString& text, int mode) {
    trace_.WriteTrace(text, mode);
}

void CondActs::AttachOutput(Output& output, DatabaseLayer& db) {
    output_ = &output;
    db_ = &db;
}

bool CondActs::MatchEntryWordsOld(int W1, int W2, int Verb, int Noun, QString* label) {
    bool matched = false;
    auto rule = [&](bool holds, const char* text) {
        if (!holds) return;
        matched = true;
        if (label) *label = QString::fromLatin1(text);
    };
    rule(W1 == 255 && W2 == 255, "Both words wild");
    rule(W2 == Noun && W1 == 255, "Word1 wild & word2=noun");
    rule(W1 == Verb && W2 == 255, "Word1=verb & word2 wild");
    rule(W2 == Noun && W1 == Verb, "word1=verb & word2=noun");
    return matched;
}

bool CondActs::MatchEntryWordsNative(int W1, int W2, int Verb, int Noun, QString* label) {
    auto wild = [](int w) { return w == 1 || w == 255; };
    bool matched = false;
    auto rule = [&](bool holds, const char* text) {
        if (!holds) return;
        matched = true;
        if (label) *label = QString::fromLatin1(text);
    };
    rule(wild(W1) && wild(W2), "Both words wild");
    rule(W2 == Noun && wild(W1), "word1 wild and word2=noun");
    rule(W1 == Verb && wild(W2), "word1=verb and word2 wild");
    rule(W2 == Noun && W1 == Verb, "word1=verb and word2=noun");
    return matched;
}

QString CondActs::tracePiece(int n, int16_t p1, int16_t p2) const {
    const CondActDef* def = FindCondAct(n);
    if (!def) return QString();
    const QString name = QString::fromLatin1(def->name).toLower();
    if (n < 200) {
        switch (n) {
        case 101:
            return QStringLiteral("at (") + num(p1) + QStringLiteral(") ");
        case 121:
            return name + "(" + num(p1) + ") 35:" + num(state_.Flag(35)) + " ";
        case 122:
            return name + "(" + num(p1) + ") 36:" + num(state_.Flag(36)) + " ";
        case 123:
            return name + "(" + num(p1) + ") 43" + num(state_.Flag(43)) + " ";
        case 124:
            return name + "(" + num(p1) + ") 44:" + num(state_.Flag(44)) + " ";
        case 125:
            return name + "(" + num(p1) + ") 45:" + num(state_.Flag(45)) + " ";
        case ca::YESNO:
            return QStringLiteral("Yesno(") + num(p1) + QStringLiteral(") ");
        default:
            break;
        }
        QString piece = name + "(";
        if (def->paramCount >= 1) piece += num(p1);
        if (def->paramCount >= 2) piece += "," + num(p2);
        return piece + ") ";
    }
    if (n == ca::SCRIPT || n == ca::EXTERN) return name + " ";
    QString piece = name + " ";
    if (def->paramCount == 1) piece += num(p1) + " ";
    if (def->paramCount == 2) piece += num(p1) + "," + num(p2) + " ";
    return piece;
}

void CondActs::RunProcessTable(int16_t& Table) {
    run(Table, nullptr, nullptr);
}

void CondActs::RunProcessTable(int16_t& Table, int16_t& StartEntry, int16_t& StartSlot) {
    run(Table, &StartEntry, &StartSlot);
}

// An error that ends the program keeps the runtime's message and adds the
// place of the condact that raised it (or of the PROCESS that nested too
// deep), so that the author can find the entry.
void CondActs::run(int16_t& Table, int16_t* StartEntry, int16_t* StartSlot) try {
    NestingGuard guard(nesting_);
    PlaceGuard<RunPlace> placeGuard(place_);
    place_ = {Table, -1, -1};
    EngineState& st = state_;

    // The table and where the run starts in it; -1 means "from the start".
    st.intCurProcNum = Table;
    int16_t ownSlot = 4;
    int16_t* slotVar = StartSlot ? StartSlot : &ownSlot;
    int16_t startEntry = 0;
    if (StartEntry) {
        if (*StartEntry == -1) *StartEntry = 0;
        startEntry = *StartEntry;
    }
    if (*slotVar == -1) *slotVar = 4;

    // A run starts with no description asked for and the game not ended; a
    // table past the last one has nothing to run.
    st.DoClear(flag::DescriptionRequested);
    st.DoClear(flag::GameEnded);
    if (Table > st.intProcTables.UBound(1)) return;

    // The number of the table's last entry is kept in its first slot.
    const int16_t L = st.intProcTables(Table, 0, 0);
    // The trace flags change only when a condact runs: asked again after
    // every condact, the answer is always the live one.
    bool tracing = IsTraceOn();
    if (tracing) {
        WriteTrace("Process " + num(Table) + " stack " + num(st.intStackPtr) + " - ", 1);
        WriteTrace("Flag(33):" + st.strWordTexts(33) + "(" + num(st.Flag(33)) + ") Flag(34):", 1);
        WriteTrace(st.strWordTexts(34) + "(" + num(st.Flag(34)) + ") StartX: " + num(startEntry),
                   1);
        WriteTrace(" StartY: " + num(*slotVar) + " End of Table: " + num(L), 0);
    }

    LiveFlags flags(st);
    TableView view(st.intProcTables, Table);
    ParamCounts counts(st.intCAParamCount);
    bool stale = false; // a condact has run since the views were taken
    int16_t e = startEntry;
    int16_t condition = 0; // the condition result, carried from entry to entry
    int16_t done = 0;
    int16_t P1 = 0, P2 = 0;
    const bool older = st.strAdvType == QLatin1String("Tivek");
    // A run that resumes inside an entry (after an answer) goes back into
    // that entry whatever the words now say: it matched when its condact
    // asked, and an answer may have changed the verb (YESNO sets it to 0).
    // Matching it again could skip the waiting condact and leave its
    // question open for ever.
    const bool resuming = StartEntry && *slotVar != 4;

    // After every condact the views are taken again where it changed the
    // arrays' shape, and the trace flags are read afresh.
    auto afterCondAct = [&] {
        stale = true;
        flags.Refresh();
        tracing = flags.TraceOn(*this);
    };
    // Runs the handler of a condition or of an action other than PROCESS
    // and returns its result. A condact that waits for the player records
    // where the run resumes once the answer comes; when it does not wait
    // after all, the entry's next run starts at its first condact.
    auto runHandler = [&](int16_t n, CondActHandler h, CondActArgs& args, int16_t s) {
        const bool waiting = isWaiting(n);
        if (tracing) WriteTrace(tracePiece(n, P1, P2), 1);
        if (waiting) {
            st.intSavedParentProcNum = st.intParentProcNum;
            st.intResumeProcNum = Table;
            st.intResumeEntryNo = e;
            st.intResumeCANo = s;
        }
        const int16_t result = h(*this, args);
        afterCondAct();
        if (waiting && flags(flag::WaitingForInput) == 0) *slotVar = 4;
        return result;
    };

    // The entries, from the start entry to the table's last.
    while (e <= L) {
        if (std::exchange(stale, false)) {
            view.Refresh();
            counts.Refresh();
        }
        if (e != startEntry) skipUnmatched(st, view, flags, Table, e, L, older);
        TableView::Slots entry = view.Entry(e);
        const int16_t w1 = view.Read(entry, e, 1);
        const int16_t w2 = view.Read(entry, e, 2);

        // Does the entry match? The resumed entry is entered whatever
        // the rule says, but its trace reads as the rule's.
        bool matched;
        if (st.intParentProcNum <= 0 ||
            EngineState::ValueBitIsSet(flags(flag::MatchWordsInStages), 7)) {
            const int verb = flags(flag::Verb), noun = flags(flag::Noun);
            auto match = [&](QString* label) {
                return older ? MatchEntryWordsOld(w1, w2, verb, noun, label)
                             : MatchEntryWordsNative(w1, w2, verb, noun, label);
            };
            // Most entries do not match; the rule's name is only wanted for
            // the trace.
            matched = match(nullptr);
            if (matched && tracing) {
                QString label;
                match(&label);
                WriteTrace("word1=" + num(w1) + ", word2=" + num(w2) + ",verb=" + num(verb) +
                               ", noun=" + num(noun),
                           1);
                WriteTrace(". Matched using " + label, 0);
            }
        } else {
            matched = true;
            if (tracing)
                WriteTrace(QStringLiteral(
                               "Matched using intParentProcNum > 0 (All words match in processes > "
                               "0 or called from Processes > 0)"),
                           0);
        }
        if (resuming && e == startEntry) matched = true;

        if (matched) {
            if (tracing)
                WriteTrace("Process " + num(Table) + " position " + num(e) + " " + num(w1) + " " +
                               num(w2) + " ",
                           1);
            // The condacts of the entry, from the start slot to its last.
            int16_t s = *slotVar;
            const int end = view.Read(entry, e, 3) + 3;
            while (s <= end) {
                if (std::exchange(stale, false)) {
                    if (view.Refresh()) entry = view.Entry(e);
                    counts.Refresh();
                }
                const int16_t n = view.Read(entry, e, s);
                place_ = {Table, e, n};
                const int16_t c = counts(n);
                if (c > 0) P1 = view.Read(entry, e, s + 1);
                if (c == 2) P2 = view.Read(entry, e, s + 2);
                CondActArgs args{P1, P2, done};
                const CondActHandler h = Handler(n);
                bool leave = false;
                bool parseEnded = false;
                // Leaves the entry, with the reason in the trace.
                const auto leaveEntry = [&](const char* why) {
                    if (tracing) WriteTrace(QString::fromLatin1(why), 0);
                    leave = true;
                };

                if (n < 200) {
                    if (h) condition = runHandler(n, h, args, s) ? -1 : 0;
                    // A condition leaves the entry when a question waits,
                    // when it failed, or when DONE has been done.
                    if (flags(flag::WaitingForInput) != 0)
                        leave = true;
                    else if (!condition)
                        leaveEntry("Exiting record because condition not satisfied");
                    else if (done)
                        leaveEntry("exiting record because Done");
                } else {
                    condition = -1;
                    if (h) {
                        if (n != ca::NOTDONE && n != ca::PROCESS) st.DoSet(flag::ActionDone);
                        if (n == ca::PROCESS) {
                            if (tracing) WriteTrace("process " + num(P1), 0);
                            const int16_t remembered = st.intCurProcNum;
                            IncInt(st.intStackPtr, 1);
                            st.intCallStack(st.intStackPtr, 0) = Table;
                            st.intCallStack(st.intStackPtr, 1) = e;
                            st.intCallStack(st.intStackPtr, 2) = Add16(s, 1);
                            RunProcessTable(P1);
                            afterCondAct();
                            st.intCurProcNum = remembered;
                            if (st.intStackPtr >= 0) DecInt(st.intStackPtr, 1);
                            if (tracing) {
                                WriteTrace("Returning to stack " + num(st.intStackPtr), 1);
                                if (st.intStackPtr >= 0)
                                    WriteTrace(
                                        "(" + num(st.intCallStack(st.intStackPtr + 1, 0)) + ")", 1);
                                WriteTrace(" and process " + num(Table), 0);
                            }
                        } else {
                            const int16_t result = runHandler(n, h, args, s);
                            if (n == ca::MOVE) condition = result ? -1 : 0;
                            const char* cleared = stackClearedBy(n);
                            if (n == ca::END && flags(flag::WaitingForInput) == 0) cleared = "End";
                            if (cleared) {
                                if (tracing)
                                    WriteTrace(QStringLiteral("stack cleared because of ") +
                                                   QLatin1String(cleared),
                                               0);
                                st.intStackPtr = -1;
                            }
                            if (n == ca::PARSE && st.blnParseResult) parseEnded = true;
                        }
                    }
                }

                if (parseEnded) break;
                // After an action, and after a condition that let the entry
                // go on: the entry ends when a question waits, a
                // description is due, DONE has been done, the game has
                // ended or the condition failed.
                if (!leave) {
                    if (flags(flag::WaitingForInput) != 0)
                        leave = true;
                    else if (flags(flag::DescriptionRequested) != 0)
                        leaveEntry("Exiting record because of Describe");
                    else if (done)
                        leaveEntry("Exiting record because of Done");
                    else if (flags(flag::GameEnded) != 0)
                        leaveEntry("Exiting record because of End");
                    else if (!condition)
                        leaveEntry("Exiting record because condition not satisfied");
                }
                if (leave) break;
                s = Add16(s, 1 + c);
            }
        }

        // The end of an entry: the whole run ends when a description is
        // due, DONE has been done, the game has ended or a question waits.
        if (matched && tracing) WriteTrace(QString(), 0);
        if (flags(flag::DescriptionRequested) != 0) {
            if (tracing) WriteTrace(QStringLiteral("Exiting process because of Describe"), 0);
            return;
        }
        if (done) {
            if (tracing) WriteTrace(QStringLiteral("Exiting process because of Done"), 0);
            return;
        }
        if (flags(flag::GameEnded) != 0) {
            if (tracing) WriteTrace(QStringLiteral("Exiting process because of End"), 0);
            return;
        }
        if (flags(flag::WaitingForInput) != 0) {
            if (tracing) WriteTrace(QStringLiteral("Exiting process because asking for input"), 0);
            return;
        }
        e = Add16(e, 1);
    }
    if (tracing) WriteTrace(QStringLiteral("Normal end of process table"), 0);
} catch (const PlacedError&) {
    throw;
} catch (const RuntimeError& e) {
    QString where = QStringLiteral("process table ") + num(place_.table);
    if (place_.entry >= 0)
        where += QStringLiteral(", entry ") + num(place_.entry) + QStringLiteral(" (words ") +
                 num(state_.intProcTables(place_.table, place_.entry, 1)) + " " +
                 num(state_.intProcTables(place_.table, place_.entry, 2)) + ")";
    if (place_.condact >= 0) {
        const CondActDef* def = FindCondAct(place_.condact);
        where += QStringLiteral(", condact ") +
                 (def ? QString::fromLatin1(def->name) : num(place_.condact));
    }
    throw PlacedError(e.Number(), e.Description() + QStringLiteral(" (in ") + where + ")");
}

void RegisterAllCondActs(CondActs& ca) {
    RegisterConditions(ca);
    RegisterFlagActions(ca);
    RegisterTurnControl(ca);
    RegisterMessages(ca);
    RegisterScreenActions(ca);
    RegisterObjectActions(ca);
    RegisterWaitingActions(ca);
    RegisterSaveFiles(ca);
    RegisterMemoryUndo(ca);
    RegisterScripts(ca);
    RegisterSoundActions(ca);
    RegisterQuotedSpeech(ca);
}

} // namespace vostry
