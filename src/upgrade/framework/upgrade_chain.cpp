// SPDX-License-Identifier: MIT
#include "upgrade/framework/upgrade_chain.h"

#include "data/schema.h"
#include "data/start_up_state.h"
#include "data/table_access.h"
#include "platform/widgets/input_hold.h"
#include "upgrade/definitions/definitions_model.h"
#include "upgrade/framework/checked_stamp.h"
#include "upgrade/framework/stage_frame.h"
#include "upgrade/levels/level_stages.h"

namespace vostry {
namespace {

// Passes every window on, noting that one was asked for. A window waits
// for the verdict of the open's check: none shows before the file is known
// to be sound, and a file the check refuses is refused with its reason.
class NotingWindows final : public UpgradeWindows {
  public:
    NotingWindows(UpgradeWindows& inner, upgrade::OpenCheck* check, bool probing)
        : inner_(inner), check_(check), probing_(probing) {}
    void ShowUpdating(const QString& strDBLevel) override {
        shown();
        inner_.ShowUpdating(strDBLevel);
    }
    void UnloadUpdating() override { inner_.UnloadUpdating(); }
    ReportAnswer ShowStatus(DatabaseLayer& db, const QString& strStatusCaption,
                            const QString& strStatusText) override {
        shown();
        return inner_.ShowStatus(db, strStatusCaption, strStatusText);
    }
    void ShowSetup(DatabaseLayer& db) override {
        shown();
        inner_.ShowSetup(db);
    }
    void ShowMessage(const QString& title, const QString& text) override {
        shown();
        inner_.ShowMessage(title, text);
    }
    bool used = false;

  private:
    void shown() {
        // A window means a change to come: shown only where the change
        // will be made, on the working copy.
        if (probing_) throw db::ChangeWanted{};
        if (check_) {
            const QString refused = check_->AwaitVerdict();
            if (!refused.isEmpty()) Raise(err::ProviderFailure, refused);
        }
        used = true;
    }
    UpgradeWindows& inner_;
    upgrade::OpenCheck* check_;
    bool probing_;
};

void runStages(UpgradeSession& s) {
    // Reading the definitions file lets the message loop run; no menu, key
    // or close box may start anything in the middle of a stage.
    InputHold hold;
    {
        // A renamed copy is keyed to its own name only once the definitions
        // file has been found fit for whatever the open will change.
        struct Deferred {
            DatabaseLayer& db;
            explicit Deferred(DatabaseLayer& d) : db(d) { db.deferRekey = true; }
            ~Deferred() { db.deferRekey = false; }
        } deferred(s.db);
        upgrade::OpenForTests(s);
        const db::ReadingTransaction reading(s.db.cnAdv);
        upgrade::ReadDefinitionsBeforeTheStages(s);
    }
    s.db.RekeyRenamed();
    UpgradeDB1To10(s);
    // The lookup indexes of our format, for files written before they
    // existed (number 0 opens only the connection; a file that cannot be
    // opened is reported by the load that follows).
    s.db.OpenTable(0, QStringLiteral("def"));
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
    // Held back as the open's own connection is, and judged as it is.
    exclusive.HoldWrites(db.cnAdv.WritesHeldBy());
    exclusive.ShowJudgeProgress(db.cnAdv.JudgeProgressShownBy(), db.cnAdv.JudgeMoment());
    try {
        // The file the open works on: the adventure, or its working copy.
        exclusive.Open(db.OpenedPath(), oldPassword);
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
    try {
        exclusive.NewPassword(oldPassword, newPassword, db.PasswordName(DBPath));
    } catch (const RuntimeError& e) {
        // Another program re-keyed it between the open and the change,
        // which waited for that program.
        if (e.Number() != err::BadPassword) throw;
    }
    exclusive.Close();
    db.strDBPassword = newPassword;
    return QString();
}

bool RunUpgradeChain(UpgradeSession& s, upgrade::OpenCheck* check) {
    if (check && check->Vouched()) {
        // What a chain that finds nothing leaves: the file's own password
        // (the load opens the connection with it, as after any chain).
        s.db.strDBPassword = s.db.DerivedPassword(s.db.strDBPath);
        return false;
    }
    NotingWindows windows(s.windows, check, s.probing);
    UpgradeSession noted{s.db, s.startUp, windows};
    noted.probing = s.probing;
    noted.lastStatement = s.lastStatement;
    noted.definitions = s.definitions;
    noted.definitionsRefused = s.definitionsRefused;
    const struct Carried {
        UpgradeSession& from;
        UpgradeSession& to;
        // The definitions read by a run that stopped short are the next
        // run's: one reading an open.
        ~Carried() {
            to.definitions = from.definitions;
            to.definitionsRefused = from.definitionsRefused;
        }
    } carried{noted, s};
    runStages(noted);
    s.foundWork = s.foundWork || noted.foundWork;
    if (check && (noted.foundWork || windows.used)) check->ChainFoundWork();
    return true;
}

} // namespace vostry
