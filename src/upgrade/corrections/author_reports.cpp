// SPDX-License-Identifier: MIT
#include "upgrade/corrections/author_reports.h"

#include "data/start_up_state.h"
#include "data/table_access.h"
#include "platform/database/file_guard.h"
#include "platform/database/recordset.h"
#include "platform/runtime_error.h"

#include <QStringList>

namespace vostry::upgrade {
namespace {

// Tells the author of findings and remembers them in a table inside the adventure database.
// Callers ask AlreadyReported with a correction's number and finding text, then ReportOnce shows
// the window and stores that text. For added actions the text is the list of held numbers, built
// by looking up each number in the condact table. Those lookups share the session's rsCondActs, so
// each one replaces the rows of the one before.
const QString kReported = QLatin1String(db::kReportedTable);

void openConnection(UpgradeSession& s) {
    if (s.db.cnAdv.State() != 1) s.db.OpenTable(0, QStringLiteral("def"));
}

// The table exists only once a report has been stored, and selecting from a missing table would
// raise an error.
bool reportedTableExists(UpgradeSession& s) {
    db::Recordset rs;
    rs.Open(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
            s.db.cnAdv, db::CursorType::Static, db::LockType::ReadOnly, {Variant(kReported)});
    return !rs.Eof();
}

// The row of the number that the adventure's own condact holds; the old
// formatting actions, which correction 17 removes before any action is
// added, hold nothing.
std::optional<QString> holderOf(UpgradeSession& s, int16_t number) {
    s.db.OpenTable(tbl::CondActs, QStringLiteral("canum, caname"), QStringLiteral("canum=?"),
                   std::nullopt, {Variant(number)});
    db::Recordset& rs = s.db.rsCondActs;
    if (rs.Eof()) return std::nullopt;
    const Variant name = rs.Fields(QStringLiteral("caname")).Value();
    // Copied out before OldFormattingActionsGo reopens the same recordset. A null name becomes an
    // empty string, not nullopt: the number still counts as held.
    const QString text = name.IsNull() ? QString() : name.CStr();
    static const QStringList old = {QStringLiteral("BOLD"), QStringLiteral("ITALIC"),
                                    QStringLiteral("UNDLINE"), QStringLiteral("FONT")};
    // ITALIC at 285 counts as free only while a BOLD row still stands somewhere in 284 to 287;
    // without one, ITALIC is an ordinary holder.
    if (number >= 284 && number <= 287 && old.contains(text, Qt::CaseInsensitive) &&
        OldFormattingActionsGo(s))
        return std::nullopt;
    return text;
}

} // namespace

bool OldFormattingActionsGo(UpgradeSession& s) {
    s.db.OpenTable(tbl::CondActs, QStringLiteral("canum"),
                   QStringLiteral("canum>=284 and canum<=287 and caname='BOLD'"));
    return !s.db.rsCondActs.Eof();
}

// The finding must match as a whole: after "283 SPARKLE" was stored, "283 SPARKLE, 287 GLOW"
// counts as new.
bool AlreadyReported(UpgradeSession& s, int correction, const QString& finding) {
    openConnection(s);
    if (!reportedTableExists(s)) return false;
    db::Recordset rs;
    rs.Open(QStringLiteral("SELECT 1 FROM %1 WHERE correction = ? AND finding = ?").arg(kReported),
            s.db.cnAdv, db::CursorType::Static, db::LockType::ReadOnly,
            {Variant::FromInteger(correction), Variant(finding)});
    return !rs.Eof();
}

// Shows the window without looking at earlier reports; a caller that wants it once asks
// AlreadyReported first. Showing comes before storing, so a failed write cannot lose the message.
void ReportOnce(UpgradeSession& s, int correction, const QString& finding, const QString& caption,
                const QString& text) {
    s.startUp.strStatusText = text;
    s.windows.ShowStatus(s.db, caption, text);
    openConnection(s);
    try {
        if (!reportedTableExists(s)) s.db.cnAdv.Execute(db::OwnTableSql(kReported));
        // Only the latest finding of a correction is kept.
        s.db.cnAdv.Execute(QStringLiteral("DELETE FROM %1 WHERE correction = ?").arg(kReported),
                           {Variant::FromInteger(correction)});
        // No columns are named, so the values must follow the column order of the table's
        // definition.
        s.db.cnAdv.Execute(QStringLiteral("INSERT INTO %1 VALUES (?, ?)").arg(kReported),
                           {Variant::FromInteger(correction), Variant(finding)});
    } catch (const RuntimeError&) {
        // A file that cannot be written keeps nothing: the report shows
        // again at its next opening.
    }
}

// The name that holds the action's number in its place; nothing when the
// number is free or holds the action itself.
static std::optional<QString> otherHolderOf(UpgradeSession& s, const AddedAction& a) {
    const auto holder = holderOf(s, a.number);
    if (holder && holder->compare(a.name, Qt::CaseInsensitive) == 0) return std::nullopt;
    return holder;
}

// The result is also the stored finding, so a change in the order of the actions or in this format
// makes an old finding look new.
QString HeldNumbers(UpgradeSession& s, const std::vector<AddedAction>& actions) {
    QStringList held;
    for (const AddedAction& a : actions)
        if (const auto holder = otherHolderOf(s, a))
            held << QString::number(a.number) + QLatin1Char(' ') + *holder;
    return held.join(QStringLiteral(", "));
}

// Uses holderOf, so a number already held by the action itself is not free either. An empty list
// gives false.
bool AnyNumberFree(UpgradeSession& s, const std::vector<AddedAction>& actions) {
    for (const AddedAction& a : actions)
        if (!holderOf(s, a.number)) return true;
    return false;
}

void ReportHeldNumbers(UpgradeSession& s, int correction, const QString& missing,
                       const std::vector<AddedAction>& actions) {
    QStringList lines;
    lines << QStringLiteral("The action %1 could not be added to the condact definitions: the "
                            "numbers it needs are used by other condacts of this adventure.")
                 .arg(missing);
    lines << QString();
    // The three strings go into one arg call, which fills the markers in a single pass: a condact
    // name containing "%2" stays as it is.
    for (const AddedAction& a : actions)
        if (const auto holder = otherHolderOf(s, a))
            lines << QStringLiteral("     %1 needs number %2, which %3 uses.")
                         .arg(a.name, QString::number(a.number),
                              holder->isEmpty() ? QStringLiteral("a condact without a name")
                                                : *holder);
    lines << QString();
    lines << QStringLiteral("Give those condacts other numbers in the authoring tool; the next "
                            "opening then adds %1. This report is shown once.")
                 .arg(missing);
    // The finding stored is exactly what HeldNumbers gives, so an AlreadyReported check must use
    // the same list of actions.
    ReportOnce(s, correction, HeldNumbers(s, actions), QStringLiteral("Condact Numbers In Use"),
               lines.join(QStringLiteral("\r\n")));
}

} // namespace vostry::upgrade
