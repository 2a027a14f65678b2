#include "upgrade/framework/upgrade_chain.h"

#include "data/schema.h"
#include "data/start_up_state.h"
#include "data/table_access.h"
#include "platform/input_hold.h"
#include "upgrade/definitions/definitions_check.h"
#include "upgrade/framework/checked_stamp.h"
#include "upgrade/framework/stage_frame.h"
#include "upgrade/levels/level_stages.h"

namespace vostry {
namespace {

// Waits for the verdict of the whole-file check where it still runs; a file
// it finds damaged is refused with its message.
void requireSoundFile(upgrade::PendingCheck* check) {
    if (!check) return;
    const QString& damage = check->Verdict().damage;
    if (!damage.isEmpty()) Raise(err::ProviderFailure, damage);
}

// Passes every window on, noting that one was asked for. No window shows
// before the file is known to be sound.
class NotingWindows final : public UpgradeWindows {
  public:
    NotingWindows(UpgradeWindows& inner, upgrade::PendingCheck* check)
        : inner_(inner), check_(check) {}
    void ShowUpdating(const QString& strDBLevel) override {
        requireSoundFile(check_);
        used = true;
        inner_.ShowUpdating(strDBLevel);
    }
    void UnloadUpdating() override { inner_.UnloadUpdating(); }
    ReportAnswer ShowStatus(DatabaseLayer& db, const QString& strStatusCaption,
                            const QString& strStatusText) override {
        requireSoundFile(check_);
        used = true;
        return inner_.ShowStatus(db, strStatusCaption, strStatusText);
    }
    void ShowSetup(DatabaseLayer& db) override {
        requireSoundFile(check_);
        used = true;
        inner_.ShowSetup(db);
    }
    void ShowMessage(const QString& title, const QString& text) override {
        requireSoundFile(check_);
        used = true;
        inner_.ShowMessage(title, text);
    }
    bool used = false;

  private:
    UpgradeWindows& inner_;
    upgrade::PendingCheck* check_;
};

void runStages(UpgradeSession& s) {
    // Reading the definitions file lets the message loop run; no menu, key
    // or close box may start anything in the middle of a stage.
    InputHold hold;
    {
        const upgrade::OneReading reading(s);
        upgrade::CheckDefinitionsBeforeTheStages(s);
    }
    UpgradeDB1To10(s);
    // The tests are done; what follows may write, and each change waits
    // for the check's verdict (the open's write gate). A verdict that is in
    // already refuses a damaged file now.
    if (s.pendingCheck && s.pendingCheck->Decided()) requireSoundFile(s.pendingCheck.get());
    // The lookup indexes of our format, for files written before they
    // existed (number 0 opens only the connection; a file that cannot be
    // opened is reported by the load that follows).
    s.db.OpenTable(0, QStringLiteral("def"));
    if (s.holdQuietChanges) s.db.HoldChanges();
    if (s.db.cnAdv.State() == 1) schema::EnsureLookupIndexes(s.db.cnAdv);
}

} // namespace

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
    if (oldPassword != newPassword)
        exclusive.NewPassword(oldPassword, newPassword, db.PasswordName(DBPath));
    exclusive.Close();
    db.strDBPassword = newPassword;
    return QString();
}

bool RunUpgradeChain(UpgradeSession& s) {
    return RunUpgradeChain(s, upgrade::CheckedStamps::DefaultStorePath());
}

bool RunUpgradeChain(UpgradeSession& s, const QString& stampStore) {
    const upgrade::CheckedStamps stamps(stampStore);
    const auto before = stampStore.isEmpty()
                            ? std::nullopt
                            : upgrade::CheckedIdentity(s.db.strDBPath, s.startUp.strIniPath);
    if (before && stamps.Holds(*before)) {
        // What a chain that finds nothing leaves: the file's own password
        // (the load opens the connection with it, as after any chain).
        s.db.strDBPassword = s.db.DerivedPassword(s.db.strDBPath);
        return false;
    }
    NotingWindows windows(s.windows, s.pendingCheck.get());
    UpgradeSession noted{s.db, s.startUp, windows, false, s.wholeFileChecked};
    noted.holdQuietChanges = s.holdQuietChanges;
    noted.pendingCheck = s.pendingCheck;
    runStages(noted);
    s.foundWork = s.foundWork || noted.foundWork;
    if (before && !noted.foundWork && !windows.used && s.pendingCheck &&
        !s.pendingCheck->Decided()) {
        // The check still runs: the open goes on reading while it ends, and
        // records the file when it asks for the verdict.
        s.recordWhenSound = [check = s.pendingCheck, stampStore, identity = *before,
                             path = s.db.strDBPath, ini = s.startUp.strIniPath] {
            const upgrade::OpenCheck& verdict = check->Verdict();
            if (!verdict.damage.isEmpty() || verdict.checkedIdentity != identity) return;
            if (upgrade::CheckedIdentity(path, ini) == identity)
                upgrade::CheckedStamps(stampStore).Store(identity);
        };
        return true;
    }
    if (s.pendingCheck) s.wholeFileChecked = s.pendingCheck->Verdict().checkedIdentity;
    if (!before || noted.foundWork || windows.used || s.wholeFileChecked != before) return true;
    // Only a file this open has not written to (the lookup indexes are
    // created once) is remembered, as it is now.
    if (upgrade::CheckedIdentity(s.db.strDBPath, s.startUp.strIniPath) == before)
        stamps.Store(*before);
    return true;
}

} // namespace vostry
