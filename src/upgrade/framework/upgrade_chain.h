#pragma once

#include <QString>

namespace vostry {

class DatabaseLayer;
struct UpgradeSession;

// Makes the database file carry the password derived from its name and
// leaves that password in strDBPassword. Always returns an empty text. A
// file that already carries it is not written.
QString ChangeDBPassword(DatabaseLayer& db, const QString& DBPath);

// The whole schema upgrade chain, run on every open before the load: the
// level stages from UpgradeDB1To10 on and the correction stage. The user's
// input to the open windows is held off until it returns. A stage that fails
// has been rolled back when its error arrives here.
//
// A file whose whole chain found nothing to do, and whose whole-file check
// passed in this open (s.wholeFileChecked), is remembered in the stamp
// store (CheckedStamps) with what it, the definitions file and the engine
// were then; while all three are unchanged the chain is not run again and
// only the file's own password is set for the load. Where the open's
// whole-file check still runs when the chain ends (s.pendingCheck), the
// chain does not wait for it: it leaves the record to s.recordWhenSound.
// Returns true when the chain ran. An empty stampStore runs the chain and
// remembers nothing.
bool RunUpgradeChain(UpgradeSession& s);
bool RunUpgradeChain(UpgradeSession& s, const QString& stampStore);

} // namespace vostry
