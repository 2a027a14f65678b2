// SPDX-License-Identifier: MIT
#include "interpreter/movement.h"

#include "condacts/condacts.h"

namespace vostry {

namespace {
QString num(long long n) {
    return QString::number(n);
}
} // namespace

// The live row of a location (history column 0) holds a count in cell 1 and then pairs of verb and
// destination from cell 2. The pairs are tried in stored order, so of two exits with the same verb
// the earlier one wins. PDone is only handed on to DoDesc.
int16_t SearchConnections(CondActs& ca, int16_t& LocNo, int16_t& PDone) {
    EngineState& st = ca.state();
    // Cleared before the search, so an earlier request for a description is gone even when no exit
    // matches.
    st.DoClear(flag::DescriptionRequested);
    if (ca.IsTraceOn()) ca.WriteTrace(QStringLiteral("Searching Connections..."), 0);
    const int count = st.intConnections(0, LocNo, 1);
    if (count == 0) {
        if (ca.IsTraceOn()) ca.WriteTrace(QStringLiteral("     No connections"), 0);
    } else {
        // The count is of cells, not of exits: a count of 4 means two exits, read at i = 2 and i =
        // 4, with the last destination in cell 5.
        for (int i = 2; i <= count + 1; i += 2) {
            const int16_t verb = st.intConnections(0, LocNo, i);
            const int16_t destination = st.intConnections(0, LocNo, i + 1);
            if (ca.IsTraceOn()) {
                ca.WriteTrace("     Position: " + num(i) + " ", 1);
                ca.WriteTrace("Location: " + num(LocNo) + " ", 1);
                ca.WriteTrace("Verb: " + num(st.Flag(flag::Verb)) + " " + "Connection: ", 1);
                ca.WriteTrace(num(verb) + " " + num(destination), 0);
            }
            if (st.FlagEquals(flag::Verb, verb)) {
                // An exit to a location the adventure does not have fails
                // at the description that follows; the message says which
                // exit it is.
                if (destination < 0 || destination > st.LastConnectionRow())
                    Raise(err::SubscriptOutOfRange,
                          StandardErrorMessage(err::SubscriptOutOfRange) +
                              QStringLiteral(" (in Locations, location %1: the exit with verb %2 "
                                             "leads to location %3, which is not a location of "
                                             "the adventure)")
                                  .arg(LocNo)
                                  .arg(verb)
                                  .arg(destination));
                // The destination has passed the range check by now, so a bad exit raises with the
                // player still in the old location. LocNo refers to the live location flag, so the
                // search must end here and not read on from another row.
                ca.DoGoto(destination);
                ca.DoDesc(PDone);
                return 0;
            }
        }
        if (ca.IsTraceOn()) ca.WriteTrace(QStringLiteral("     No valid connections"), 0);
    }
    // Verb 13 gives 1 and verb 14 gives 2; the parser's 255 for "no word" gives 2 as well.
    return st.FlagLess(flag::Verb, 14) ? 1 : 2;
}

} // namespace vostry
