// SPDX-License-Identifier: MIT
// Correction 29: process-table entries that still use flags 256 to 275 (the
// engine's flags before they moved to 1000 on) as flags, listed for the
// author at every opening until the list is dismissed with "&Cancel".
#include "data/start_up_state.h"
#include "data/string_routines.h"
#include "data/table_access.h"
#include "platform/runtime.h"
#include "upgrade/corrections/flag_and_definitions_work.h"
#include "upgrade/corrections/text_scans.h"
#include "upgrade/tools/upgrade_tools.h"

#include <map>
#include <memory>

namespace vostry::upgrade {
namespace {

// The condacts whose parameters can be flags, as one text: a name is
// "listed" when it occurs anywhere in it.
const QString kFlagCondActs =
    QStringLiteral("zero,notzero,eq,noteq,gt,lt,same,notsame,set,clear,let,plus,minus,add,sub,"
                   "copyff,random,move,copyfo,copyof,print,ramload,weigh,weight");

const QString kCaption = QStringLiteral("Version 6 Flag Change");
const QString kExplanation = QStringLiteral(
    "In Version 6 flags 256-275 were moved to 1000+. If you have any references to flags 256-275 "
    "in your Process Table, they will be shown below. If the reference To flags 256-275 has been "
    "made since you upgraded to V6 or they are valid usage of these flags as they are used now, "
    "click the 'Cancel' button below.  You may print this list using the 'Print' button. This "
    "message will show when you startup unless you 'Cancel' it or correct the entries in the "
    "Process Table.");

QString candidateClauses() {
    QStringList clauses;
    for (const QString& name : kFlagCondActs.split(QLatin1Char(',')))
        clauses << QStringLiteral("condacts like '%") + name + QStringLiteral(" %'");
    return clauses.join(QStringLiteral(" or "));
}

void selectCandidates(DatabaseLayer& db) {
    db.OpenTable(tbl::ProcessTables, QStringLiteral("*"), candidateClauses());
}

// Whether an entry can refer to a moved flag at all: one of its words (the
// runs of printable characters the scan splits it into) reads as a number
// from 256 to 275. In decimal such a number's first two significant digits
// are "25" to "27", perhaps with the point between them ("2.56e2"), and
// the other forms start with "&"; only such words are read as numbers. A
// text too long for the text routines still goes through them, so that it
// fails there as before.
bool mayReferToMovedFlag(const QString& text) {
    if (text.size() > 32767) return true;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && (text[i].unicode() <= 32 || text[i].unicode() > 126))
            ++i;
        const qsizetype begin = i;
        bool numberLike = false;
        for (; i < n && text[i].unicode() > 32 && text[i].unicode() <= 126; ++i) {
            const char16_t c = text[i].unicode();
            if (c == u'&') numberLike = true;
            if (c == u'2' && i + 1 < n) {
                const char16_t next = text[i + 1].unicode();
                if ((next >= u'5' && next <= u'7') || next == u'.') numberLike = true;
            }
        }
        if (!numberLike) continue;
        // Most such words are plain digits, read here at once; the rest as
        // every number is read.
        double value = 0;
        qsizetype digit = begin;
        int plain = 0;
        while (digit < i && digit - begin < 9 && text[digit].unicode() >= u'0' &&
               text[digit].unicode() <= u'9')
            plain = plain * 10 + (text[digit++].unicode() - u'0');
        if (digit == i)
            value = plain;
        else if (!ParseNumber(text.mid(begin, i - begin), value))
            continue;
        if (value >= 256 && value <= 275) return true;
    }
    return false;
}

// The text holds the name followed by a blank, without regard to case: what
// "like '%name %'" selects, letter for letter.
bool holdsNameAndBlank(const QString& text, const QString& nameAndBlank) {
    const qsizetype m = nameAndBlank.size();
    for (qsizetype i = 0; i + m <= text.size(); ++i) {
        qsizetype j = 0;
        while (j < m && text[i + j].toCaseFolded() == nameAndBlank[j])
            ++j;
        if (j == m) return true;
    }
    return false;
}

// Whether the entry is one that selectCandidates selects.
bool isCandidate(const QString& text) {
    static const QStringList namesAndBlanks = [] {
        QStringList list;
        for (const QString& name : kFlagCondActs.split(QLatin1Char(',')))
            list << name + QLatin1Char(' ');
        return list;
    }();
    for (const QString& name : namesAndBlanks)
        if (holdsNameAndBlank(text, name)) return true;
    return false;
}

// Which parameters of a listed condact are flags: bit 0 the first, bit 1
// the second.
int flagParameters(int count, const QString& lowerName) {
    if (count == 1) return 1;
    if (count != 2) return 0;
    static const QStringList first = {"eq", "noteq", "gt", "lt", "let", "plus", "minus", "copyfo"};
    static const QStringList second = {"copyof", "weigh"};
    static const QStringList both = {"same", "notsame", "add", "sub", "copyff"};
    if (first.contains(lowerName)) return 1;
    if (second.contains(lowerName)) return 2;
    if (both.contains(lowerName)) return 3;
    return 0;
}

// A missing or non-numeric parameter refers to no flag: a malformed entry
// must not stop the adventure from opening.
bool isMovedFlag(const QStringList& tokens, qsizetype at) {
    if (at >= tokens.size()) return false;
    double value = 0;
    if (!ParseNumber(tokens[at], value)) return false;
    return value >= 256 && value <= 275;
}

// The parameter counts of condact names, looked up once per scan.
class ParameterCounts {
  public:
    explicit ParameterCounts(DatabaseLayer& db) : db_(db) {}
    // -1 for a name that the condact definitions lack.
    int of(const QString& name) {
        const auto it = counts_.find(name);
        if (it != counts_.end()) return it->second;
        // Bound, so a name with an apostrophe is only a name.
        db_.OpenTable(tbl::CondActs, QStringLiteral("*"), QStringLiteral("caname = ?"),
                      std::nullopt, {Variant(name)});
        int count = -1;
        if (!db_.rsCondActs.Eof()) {
            const Variant v = db_.rsCondActs(QStringLiteral("canumparam")).Value();
            count = v.IsNull() ? 0 : v.CInt();
        }
        counts_[name] = count;
        return count;
    }

  private:
    DatabaseLayer& db_;
    std::map<QString, int> counts_;
};

bool refersToMovedFlag(Runtime& runtime, ParameterCounts& counts, const Variant& condActs) {
    const QString text =
        ApplyStrOps(runtime, StoredText(condActs), QStringLiteral("COMPRESS,TRIM"));
    const QStringList tokens =
        text.isEmpty() ? QStringList() : text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    qsizetype at = 0;
    while (at < tokens.size()) {
        const int count = counts.of(tokens[at]);
        // A name the definitions lack gives no way to step over its
        // parameters: the rest of the entry is not scanned.
        if (count < 0) return false;
        const QString lower = tokens[at].toLower();
        if (kFlagCondActs.contains(lower)) {
            const int which = flagParameters(count, lower);
            if (((which & 1) && isMovedFlag(tokens, at + 1)) ||
                ((which & 2) && isMovedFlag(tokens, at + 2)))
                return true;
        }
        at += 1 + count;
    }
    return false;
}

QString reportLine(db::Recordset& rs) {
    std::vector<Variant> values;
    for (const char* column : {"canum", "estype", "w1", "w2", "CondActs"})
        values.push_back(rs(QString::fromLatin1(column)).Value());
    return FormatLine(QStringLiteral("%s4! !%s3! !%a10! !%a10! !%a"), values);
}

bool CkFlags256To275(UpgradeSession& s) {
    DatabaseLayer& db = s.db;
    db.OpenTable(tbl::System, QStringLiteral("def"));
    const Variant flagChange = db.rsSystem(QStringLiteral("FlagChange")).Value();
    if (!flagChange.IsNull() && flagChange.CBool()) return false;
    Runtime runtime;
    ParameterCounts counts(db);
    // The candidates, in their order, without asking the database to match
    // every pattern against every entry: an entry that names no moved flag
    // is passed by at once.
    if (db.cnAdv.State() != 1) db.OpenTable(0, QStringLiteral("def"));
    if (RegisterTextScans(db.cnAdv))
        db.OpenTable(tbl::ProcessTables, QStringLiteral("condacts"),
                     QStringLiteral("vostry_may_name_moved_flag(condacts)"), kEntryOrderSortingFew);
    else
        db.OpenTable(tbl::ProcessTables, QStringLiteral("condacts"));
    // The condact lookups use another recordset; the entries stay where
    // they are.
    for (db::Recordset& rs = db.rsProcessTables; !rs.Eof(); rs.MoveNext()) {
        const Variant condActs = rs(QStringLiteral("CondActs")).Value();
        if (condActs.IsNull()) continue;
        const QString text = condActs.CStr();
        if (!mayReferToMovedFlag(text) || !isCandidate(text)) continue;
        if (refersToMovedFlag(runtime, counts, condActs)) return true;
    }
    return false;
}

void ListFlags256To275(UpgradeSession& s) {
    DatabaseLayer& db = s.db;
    QString text = kExplanation + QStringLiteral("\r\n\r\n");
    Runtime runtime;
    ParameterCounts counts(db);
    selectCandidates(db);
    for (db::Recordset& rs = db.rsProcessTables; !rs.Eof(); rs.MoveNext())
        if (refersToMovedFlag(runtime, counts, rs(QStringLiteral("CondActs")).Value()))
            text += reportLine(rs) + QStringLiteral("\r\n");
    s.startUp.strStatusText = text;
    if (s.windows.ShowStatus(db, kCaption, text) != UpgradeWindows::ReportAnswer::Cancel) return;
    // "&Cancel" dismisses the list for good.
    db.OpenTable(tbl::System, QStringLiteral("def"));
    const Variant flagChange = db.rsSystem(QStringLiteral("FlagChange")).Value();
    if (!flagChange.IsNull() && flagChange.CBool()) return;
    db.rsSystem(QStringLiteral("FlagChange")) = Variant(true);
    db.rsSystem.Update();
}

} // namespace

CorrectionWork FlagReferenceWork() {
    // The test's answer, which the fix of the same run acts on.
    auto found = std::make_shared<bool>(false);
    auto pending = [found](UpgradeSession& s) { return *found = CkFlags256To275(s); };
    auto fix = [found](UpgradeSession& s) {
        if (*found) ListFlags256To275(s);
    };
    return {pending, fix};
}

} // namespace vostry::upgrade
