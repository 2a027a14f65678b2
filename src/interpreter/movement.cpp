#include "interpreter/movement.h"

#include "condacts/condacts.h"

namespace vostry {

namespace {
QString num(long long n) {
    return QString::number(n);
}
} // namespace

int16_t SearchConnections(CondActs& ca, int16_t& LocNo, int16_t& PDone) {
    EngineState& st = ca.state();
    st.DoClear(flag::DescriptionRequested);
    if (ca.IsTraceOn()) ca.WriteTrace(QStringLiteral("Searching Connections..."), 0);
    const int count = st.intConnections(0, LocNo, 1);
    if (count == 0) {
        if (ca.IsTraceOn()) ca.WriteTrace(QStringLiteral("     No connections"), 0);
    } else {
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
                ca.DoGoto(destination);
                ca.DoDesc(PDone);
                return 0;
            }
        }
        if (ca.IsTraceOn()) ca.WriteTrace(QStringLiteral("     No valid connections"), 0);
    }
    return st.FlagLess(flag::Verb, 14) ? 1 : 2;
}

} // namespace vostry
