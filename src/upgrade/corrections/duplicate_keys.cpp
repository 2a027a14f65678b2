// SPDX-License-Identifier: MIT
// Correction 26: rows that share a key in the keyed tables, listed for the
// author (the key change tool repairs them; nothing is changed here).
#include "data/start_up_state.h"
#include "data/table_access.h"
#include "platform/database/recordset.h"
#include "platform/runtime_error.h"
#include "upgrade/corrections/flag_and_definitions_work.h"
#include "upgrade/tools/upgrade_tools.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace vostry::upgrade {
namespace {

struct KeyedTable {
    int number;
    const char* name; // the table's own name, when the dictionary has none
    const char* key;
};

// In the order the report lists them.
const KeyedTable kKeyedTables[] = {
    {tbl::Locations, "Locations", "locnum"},
    {tbl::Messages, "Messages", "msgnum"},
    {tbl::Objects, "Objects", "objnum"},
    {tbl::ProcessTables, "ProcessTables", "canum"},
    {tbl::SystemMessages, "SystemMessages", "smsgnum"},
    {tbl::Flags, "Flags", "flgnum"},
    {tbl::ProcDesc, "ProcDesc", "pmsgnum"},
    {tbl::Characters, "Characters", "charkey"},
    {tbl::Pictures, "Pictures", "locnum"},
};

const QString kCrLf = QStringLiteral("\r\n");

void openKeyed(DatabaseLayer& db, const KeyedTable& t, const QString& fields) {
    const QString key = QString::fromLatin1(t.key);
    db.OpenTable(t.number, fields, key + QStringLiteral(">=0"), key);
}

// Keys are held in 32 bits: a key above 32767 is listed like any other
// instead of making every opening fail.
int32_t keyOf(db::Recordset& rs, const KeyedTable& t) {
    return rs(QString::fromLatin1(t.key)).Value().CLng();
}

// What the walk below finds, from one read of the keys alone (through the
// key's index where there is one) and a sort in memory: for keys stored as
// whole numbers within 32 bits, two rows share a key exactly when two equal
// keys are read. Grouping in the database sorted the whole table again for
// every open. Nothing when some key is stored otherwise (the walk converts
// it, or fails on it, as it always did) or the statement fails.
std::optional<bool> duplicateByGroups(DatabaseLayer& db, const KeyedTable& t) {
    const QString key = QString::fromLatin1(t.key);
    // The table's own statement without its order, which a question of
    // sharing does not need.
    const QString sql = db.UnorderedStatementFor(t.number, key, key + QStringLiteral(">=0"));
    std::vector<int64_t> keys;
    try {
        db::Statement st(db.cnAdv, sql);
        while (st.Step()) {
            sqlite3_stmt* row = st.get();
            if (sqlite3_column_type(row, 0) != SQLITE_INTEGER) return std::nullopt;
            const int64_t k = sqlite3_column_int64(row, 0);
            if (k > 2147483647) return std::nullopt;
            keys.push_back(k);
        }
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

bool hasDuplicate(DatabaseLayer& db, const KeyedTable& t) {
    if (db.cnAdv.State() == 1)
        if (const auto found = duplicateByGroups(db, t)) return *found;
    openKeyed(db, t, QString::fromLatin1(t.key));
    db::Recordset& rs = db.Recordset(t.number);
    int32_t previous = -1;
    for (; !rs.Eof(); rs.MoveNext()) {
        const int32_t key = keyOf(rs, t);
        if (key == previous) return true;
        previous = key;
    }
    return false;
}

// The name the dictionary gives the table, else its own.
QString tableName(DatabaseLayer& db, const KeyedTable& t) {
    db.OpenTable(tbl::Tables, QStringLiteral("*"), QStringLiteral("tablenum=?"), std::nullopt,
                 {Variant(t.number)});
    if (db.rsTables.Eof()) return QString::fromLatin1(t.name);
    const Variant name = db.rsTables(QStringLiteral("TableName")).Value();
    return name.IsNull() ? QString::fromLatin1(t.name) : name.CStr();
}

QString processLine(db::Recordset& rs) {
    QString line = QStringLiteral("Process");
    for (const char* column : {"estype", "w1", "w2", "condacts"})
        line += QLatin1Char(' ') + StoredText(rs(QString::fromLatin1(column)).Value());
    return line;
}

QString duplicateKeyReport(DatabaseLayer& db) {
    QString text =
        QStringLiteral("Below is a listing of table(s) with Duplicate keys") + kCrLf + kCrLf +
        QStringLiteral("They may be corrected by using the Menu item Tools > Key Change") + kCrLf +
        kCrLf;
    bool notSupported = false;
    for (const KeyedTable& t : kKeyedTables) {
        const QString name = tableName(db, t);
        const bool process = t.number == tbl::ProcessTables;
        openKeyed(db, t,
                  process ? QStringLiteral("canum, estype, w1, w2, condacts")
                          : QString::fromLatin1(t.key));
        db::Recordset& rs = db.Recordset(t.number);
        int32_t previous = -1;
        QString previousProcess;
        for (; !rs.Eof(); rs.MoveNext()) {
            const int32_t key = keyOf(rs, t);
            const QString thisProcess = process ? processLine(rs) : QString();
            if (key == previous) {
                if (process)
                    text +=
                        QStringLiteral("Possibly ") + name + QStringLiteral(": Key - ") +
                        QString::number(key) + kCrLf + thisProcess + kCrLf + QStringLiteral("or") +
                        kCrLf + previousProcess + kCrLf +
                        QStringLiteral("YOU WILL HAVE TO CHANGE AT LEAST ONE OF THE ") + kCrLf +
                        QStringLiteral("DUPLICATE KEYS OR IT WILL KEEP COMING UP AS AN ERROR!!!") +
                        kCrLf + kCrLf;
                else
                    text += name + QStringLiteral(": Key ") + QString::number(key) + kCrLf + kCrLf;
                notSupported = KeyChangeBlocked(db, static_cast<int16_t>(t.number), notSupported);
            }
            previous = key;
            previousProcess = thisProcess;
        }
    }
    if (notSupported)
        text += kCrLf +
                QStringLiteral("At least one of the tables shown above is not currently "
                               "supported") +
                kCrLf + QStringLiteral("in Key Change.") + kCrLf +
                QStringLiteral("Please report this table to the maintainers of this program, "
                               "who will send you ") +
                kCrLf + QStringLiteral("an update with this table supported.");
    return text;
}

} // namespace

CorrectionWork DuplicateKeyWork() {
    // What the test found, for the report step of the same run.
    auto found = std::make_shared<bool>(false);
    auto pending = [found](UpgradeSession& s) {
        *found = false;
        for (const KeyedTable& t : kKeyedTables)
            if (hasDuplicate(s.db, t)) {
                *found = true;
                break;
            }
        return *found;
    };
    auto fix = [found](UpgradeSession& s) {
        if (!*found) return;
        s.windows.ShowStatus(s.db, QStringLiteral("Duplicate Key Errors"),
                             s.startUp.strStatusText = duplicateKeyReport(s.db));
    };
    return {pending, fix};
}

} // namespace vostry::upgrade
