#include "upgrade/framework/upgrade_chain.h"

#include "data/table_access.h"

namespace vostry {

QString ChangeDBPassword(DatabaseLayer& db, const QString& DBPath) {
    const QString oldPassword = db.strDBPassword;
    const QString newPassword = db.DerivedPassword(DBPath);
    // Changing the password needs the file to ourselves.
    if (db.cnAdv.State() == 1) db.CloseDatabase();
    try {
        db::Connection exclusive;
        exclusive.Open(DBPath, oldPassword);
        exclusive.NewPassword(oldPassword, newPassword);
        exclusive.Close();
    } catch (const RuntimeError& e) {
        // A wrong old password means the file most likely carries the
        // derived one already; any other failure leaves things as they were
        // and the next open reports it.
        if (e.Number() != err::BadPassword) return QString();
    }
    db.strDBPassword = newPassword;
    return QString();
}

void UpgradeDB1To10(DatabaseLayer& db) {
    ChangeDBPassword(db, db.strDBPath);
}

} // namespace vostry
