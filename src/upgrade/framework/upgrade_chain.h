// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace vostry {

class DatabaseLayer;
struct UpgradeSession;

// Makes the database file carry the password derived from its name and
// leaves that password in strDBPassword. Always returns an empty text. A
// file that already carries it is not written.
QString ChangeDBPassword(DatabaseLayer& db, const QString& DBPath);

namespace upgrade {
class OpenCheck;
}

// The whole schema upgrade chain, run on every open before the load: the
// level stages from UpgradeDB1To10 on and the correction stage. The user's
// input to the open windows is held off until it returns. A stage that fails
// has been rolled back when its error arrives here.
//
// Where the open's check says that the record of checked files vouches for
// the file (an earlier open checked it whole, this chain found nothing to
// do for it, and it loaded; nothing it depends on has changed since), the
// chain is not run again and only the file's own password is set for the
// load. A chain that finds work or shows a window tells the check, so that
// this open does not record the file; every window waits for the check's
// verdict (and a file it refuses is refused with its reason). Returns true
// when the chain ran. Without a check the chain always runs and nothing is
// recorded.
bool RunUpgradeChain(UpgradeSession& s, upgrade::OpenCheck* check = nullptr);

} // namespace vostry
