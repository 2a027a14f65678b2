#include "upgrade/framework/upgrade_chain.h"

#include "data/schema.h"
#include "data/table_access.h"
#include "platform/input_hold.h"
#include "upgrade/levels/level_stages.h"

namespace vostry {

QString ChangeDBPassword(DatabaseLayer& db, const QString& DBPath) {
    const QString oldPassword = db.strDBPassword;
    const QString newPassword = db.DerivedPassword(DBPath);
    // Already keyed with its own password (every stage after the first that
    // re-keyed it): nothing to change, and the connection stays open.
    if (oldPassword == newPassword) return QString();
    // Changing the password needs the file to ourselves.
    if (db.cnAdv.State() == 1) db.CloseDatabase();
    db::Connection exclusive;
    try {
        exclusive.Open(DBPath, oldPassword);
    } catch (const RuntimeError& e) {
        // A wrong old password means the file most likely carries the
        // derived one already; any other failure leaves things as they were
        // and the next open reports it.
        if (e.Number() != err::BadPassword) return QString();
        db.strDBPassword = newPassword;
        return QString();
    }
    // Nothing is written when nothing changes; a file that needs the new
    // password and cannot be written fails here with the reason.
    if (oldPassword != newPassword) exclusive.NewPassword(oldPassword, newPassword);
    exclusive.Close();
    db.strDBPassword = newPassword;
    return QString();
}

void RunUpgradeChain(UpgradeSession& s) {
    // Reading the definitions file lets the message loop run; no menu, key
    // or close box may start anything in the middle of a stage.
    InputHold hold;
    UpgradeDB1To10(s);
    // The lookup indexes of our format, for files written before they
    // existed (number 0 opens only the connection; a file that cannot be
    // opened is reported by the load that follows).
    s.db.OpenTable(0, QStringLiteral("def"));
    if (s.db.cnAdv.State() == 1) schema::EnsureLookupIndexes(s.db.cnAdv);
}

} // namespace vostry
