#pragma once

#include <QString>

namespace vostry {

class DatabaseLayer;

// Makes the database file carry the password derived from its name and
// leaves that password in strDBPassword. Always returns an empty text.
QString ChangeDBPassword(DatabaseLayer& db, const QString& DBPath);

// The first stage of the schema upgrade chain, run on every open before the
// load. The stages that bring older schema levels up to date are not built
// yet; what every stage does first, the re-keying, is.
void UpgradeDB1To10(DatabaseLayer& db);

} // namespace vostry
