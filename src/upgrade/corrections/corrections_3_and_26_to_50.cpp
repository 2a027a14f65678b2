// SPDX-License-Identifier: MIT
// Corrections 3 and 26 to 50: the flag table, duplicate keys, references to
// the moved flags, the newer actions and the definitions refresh.
#include "data/start_up_state.h"
#include "data/table_access.h"
#include "platform/runtime_error.h"
#include "upgrade/corrections/author_reports.h"
#include "upgrade/corrections/flag_and_definitions_work.h"
#include "upgrade/tools/upgrade_tools.h"

#include <algorithm>
#include <set>

namespace vostry::upgrade {

using definitions::DefinitionsModel;
using definitions::FlagEntry;

QString StoredText(const Variant& v) {
    if (v.IsNull() || v.IsEmpty()) return QString();
    return v.CStr();
}

namespace {

const QString kStar = QStringLiteral("*");

bool rowFound(DatabaseLayer& db, int table, const QString& where,
              const std::vector<Variant>& params = {}) {
    db.OpenTable(table, kStar, where, std::nullopt, params);
    return !db.Recordset(table).Eof();
}

void makeUserFlag(db::Recordset& rs) {
    rs(QStringLiteral("flgdesc")) = Variant(QString());
    rs(QStringLiteral("flgmod")) = Variant(2);
    rs(QStringLiteral("flgtype")) = Variant(QStringLiteral("User"));
    rs(QStringLiteral("flguse")) = Variant(QStringLiteral("Unknown"));
}

// Every number from 0 to the highest flag gets a row; the missing ones
// become user flags.
void fillMissingFlags(DatabaseLayer& db) {
    db.OpenTable(tbl::Flags, kStar, QStringLiteral("flgnum>=0"), QStringLiteral("flgnum desc"));
    db::Recordset& rs = db.rsFlags;
    if (rs.Eof()) return;
    const int32_t highest = rs(QStringLiteral("flgnum")).Value().CLng();
    std::set<int32_t> present;
    for (; !rs.Eof(); rs.MoveNext())
        present.insert(rs(QStringLiteral("flgnum")).Value().CLng());
    for (int32_t n = 0; n <= highest; ++n) {
        if (present.count(n)) continue;
        rs.AddNew();
        rs(QStringLiteral("flgnum")) = Variant::FromLong(n);
        rs(QStringLiteral("flgtype")) = Variant(QStringLiteral("User"));
        rs(QStringLiteral("flguse")) = Variant(QStringLiteral("Unknown"));
        rs(QStringLiteral("flgmod")) = Variant(2);
        rs(QStringLiteral("flgdesc")) = Variant(QString());
        rs.Update();
    }
}

// ---- 3: the flags above 255 from the definitions file ----

bool pending3(UpgradeSession& s) {
    return !rowFound(s.db, tbl::Flags, QStringLiteral("flgnum=275"));
}

void fix3(UpgradeSession& s) {
    DatabaseLayer& db = s.db;
    if (rowFound(db, tbl::Flags, QStringLiteral("flgnum=275"))) return;
    const DefinitionsModel& file = Definitions(s);
    for (const FlagEntry& flag : file.flags) {
        const int16_t n = flag.number;
        if (!(n == 40 || n == 58 || n == 59 || n > 255)) continue;
        db::Recordset& rs = db.rsFlags;
        file.OnLine(flag.dataAt, [&] {
            if (!rowFound(db, tbl::Flags, QStringLiteral("flgnum=?"), {Variant(n)})) {
                rs.AddNew();
                rs(QStringLiteral("flgnum")) = Variant(n);
            }
            rs(QStringLiteral("flgtype")) = Variant(flag.kind);
            rs(QStringLiteral("flguse")) = Variant(flag.use);
            rs(QStringLiteral("flgmod")) = Variant::FromInteger(flag.mod);
            rs(QStringLiteral("flgdesc")) = Variant(flag.description);
            rs.Update();
        });
    }
    // A definitions file without flag 275 would leave this correction
    // pending at every opening, rewriting the same rows each time: the
    // numbers up to the highest flag are completed as user flags, as the
    // move of the engine's flags does.
    if (!rowFound(db, tbl::Flags, QStringLiteral("flgnum=275"))) fillMissingFlags(db);
}

// ---- 27: flags 256 to 275 become user flags; the engine's flags from 1000 ----

const QString kSystem260 = QStringLiteral("flgnum = 260 and flgtype = 'System'");

void fix27(UpgradeSession& s) {
    DatabaseLayer& db = s.db;
    if (!rowFound(db, tbl::Flags, kSystem260)) return;
    for (int n = 256; n <= 275; ++n)
        if (rowFound(db, tbl::Flags, QStringLiteral("flgnum = ?"), {Variant(n)})) {
            makeUserFlag(db.rsFlags);
            db.rsFlags.Update();
        }
    // The flags the file lists after flag 59 are added (the model holds a
    // flag 59).
    const DefinitionsModel& file = Definitions(s);
    const auto after = std::find_if(file.flags.begin(), file.flags.end(),
                                    [](const FlagEntry& f) { return f.number == 59; });
    for (auto it = after + 1; it < file.flags.end(); ++it) {
        const FlagEntry& flag = *it;
        // A number that already has a row keeps it: a second row of one
        // flag would make the table ambiguous (and correction 3 of the same
        // run may have added these flags already).
        if (rowFound(db, tbl::Flags, QStringLiteral("flgnum=?"), {Variant(flag.number)})) continue;
        db::Recordset& rs = db.rsFlags;
        file.OnLine(flag.dataAt, [&] {
            rs.AddNew();
            rs(QStringLiteral("flgnum")) = Variant(flag.number);
            rs(QStringLiteral("flgtype")) = Variant(flag.kind);
            rs(QStringLiteral("flguse")) = Variant(flag.use);
            rs(QStringLiteral("flgmod")) = Variant::FromInteger(flag.mod);
            rs(QStringLiteral("flgdesc")) = Variant(flag.MovedDescription());
            rs.Update();
        });
    }
    fillMissingFlags(db);
}

// ---- 28: flags 28 and 255 become user flags ----

void fix28(UpgradeSession& s) {
    DatabaseLayer& db = s.db;
    if (!rowFound(db, tbl::Flags,
                  QStringLiteral(
                      "(flgnum=28 and flgtype='System') Or (flgnum=255 And flgtype='System')")))
        return;
    for (int n : {28, 255})
        if (rowFound(db, tbl::Flags, QStringLiteral("flgnum=? and flgtype='System'"),
                     {Variant(n)})) {
            makeUserFlag(db.rsFlags);
            db.rsFlags.Update();
        }
}

// ---- 30 and 31: the newer actions ----

struct ActionRow {
    int16_t number;
    const char* name;
    const char* subName;
    int16_t params, kind1, max1, kind2, max2;
};

const ActionRow kActions30[] = {
    {288, "AGAIN", "Again", 0, 0, 0, 0, 0},
    {289, "OOPS", "Oops", 1, 10, 10, 0, 0},
    {290, "AUTODEC", "AutoDec", 2, 9, -1, 10, 10},
    {291, "AUTOINC", "AutoInc", 2, 9, -1, 10, 10},
};
const ActionRow kActions31[] = {
    {292, "MESF", "MesF", 1, 9, -1, 0, 0},
    {293, "MESSGF", "MessgF", 1, 9, -1, 0, 0},
    {294, "SYSMSGF", "SysMsgF", 1, 9, -1, 0, 0},
};

// Pending while the tested name is missing and one of the numbers is free;
// where the adventure's own condacts hold them all, the author is told once.
template <std::size_t N>
CorrectionWork actionsWork(int number, const char* testedName, const ActionRow (&rows)[N]) {
    const QString name = QString::fromLatin1(testedName);
    auto missing = [name](UpgradeSession& s) {
        return !rowFound(s.db, tbl::CondActs, QStringLiteral("caname = ?"), {Variant(name)});
    };
    std::vector<AddedAction> actions;
    for (const ActionRow& a : rows)
        actions.push_back({a.number, QString::fromLatin1(a.name)});
    auto pending = [=](UpgradeSession& s) {
        if (!missing(s)) return false;
        return AnyNumberFree(s, actions) || !AlreadyReported(s, number, HeldNumbers(s, actions));
    };
    auto fix = [=, &rows](UpgradeSession& s) {
        if (!missing(s)) return;
        DatabaseLayer& db = s.db;
        for (const ActionRow& a : rows) {
            // A number already in use keeps its definition: a second row of
            // one condact number would make the table ambiguous.
            if (rowFound(db, tbl::CondActs, QStringLiteral("canum=?"), {Variant(a.number)}))
                continue;
            db::Recordset& rs = db.rsCondActs;
            rs.AddNew();
            rs(QStringLiteral("canum")) = Variant(a.number);
            rs(QStringLiteral("catype")) = Variant(QStringLiteral("Action"));
            rs(QStringLiteral("caname")) = Variant(QString::fromLatin1(a.name));
            rs(QStringLiteral("casubname")) = Variant(QString::fromLatin1(a.subName));
            rs(QStringLiteral("canumparam")) = Variant(a.params);
            rs(QStringLiteral("caparam1")) = Variant(a.kind1);
            rs(QStringLiteral("camaxval1")) = Variant(a.max1);
            rs(QStringLiteral("caparam2")) = Variant(a.kind2);
            rs(QStringLiteral("camaxval2")) = Variant(a.max2);
            rs(QStringLiteral("PageNum")) = Variant(0);
            rs(QStringLiteral("htmlpage")) = Variant(QString());
            rs.Update();
        }
        if (missing(s) && !AlreadyReported(s, number, HeldNumbers(s, actions)))
            ReportHeldNumbers(s, number, name, actions);
    };
    return {pending, fix};
}

} // namespace

std::map<int, CorrectionWork> CorrectionWork3And26To50() {
    return {
        {3, {pending3, fix3}},
        {26, DuplicateKeyWork()},
        {27, {[](UpgradeSession& s) { return rowFound(s.db, tbl::Flags, kSystem260); }, fix27}},
        {28,
         {[](UpgradeSession& s) {
              return rowFound(s.db, tbl::Flags,
                              QStringLiteral("(flgnum=28 and flgtype='System') or "
                                             "(flgnum=255 And flgtype='System')"));
          },
          fix28}},
        {29, FlagReferenceWork()},
        {30, actionsWork(30, "AUTOINC", kActions30)},
        {31, actionsWork(31, "MESF", kActions31)},
        {50, DefinitionsRefreshWork()},
    };
}

} // namespace vostry::upgrade
