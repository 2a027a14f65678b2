// SPDX-License-Identifier: MIT
#include "data/table_access.h"

#include "data/string_routines.h"

#include <QFileInfo>
#include <array>

namespace vostry {

namespace {
// Opens an adventure database and runs queries on its tables, which callers pick by number. A row
// of kSlots turns the number into SQL text and into the member recordset that the query is opened
// on. OpenTable connects on demand through OpenDatabase, which tries passwords made from the
// file's name and then, through openRenamed, from the name the file records. A failed opening is
// kept in openFailure_ until OpenTable throws it. The password, the recorded name and the owed
// re-keying are state that these steps share, so their order matters.
enum class Order {
    None,
    Fixed,
    SortObjects,
    SortVocabulary,
    SortCondActs,
    SortTables,
    SortCommands
};
}

// Ties a table number to its SQL and its recordset. The recordset is a pointer to member, so one
// static list serves every DatabaseLayer. Two numbers can share a table but not a recordset:
// Locations and Locations2 can both be open, each at its own row.
struct DatabaseLayer::Slot {
    int number;
    const char* table; // as the statement spells it; nullptr for a free query
    // Used only when the caller gives no order of its own.
    Order order;
    const char* fixedOrder; // the whole order part, for Order::Fixed
    db::Recordset DatabaseLayer::*recordset;
};

namespace {
using D = DatabaseLayer;
} // namespace

// Searched by number, so the order of the rows is free but each number may stand here only once:
// slot() stops at the first match. A new table number needs a row here before OpenTable opens
// anything for it.
static const DatabaseLayer::Slot kSlots[] = {
    {tbl::Locations, "locations", Order::Fixed, " order by locnum", &D::rsLocations},
    {tbl::Messages, "messages", Order::Fixed, " order by msgnum", &D::rsMessages},
    {tbl::Sounds, "sounds", Order::Fixed, " order by sndnum", &D::rsSounds},
    {tbl::Objects, "Objects", Order::SortObjects, nullptr, &D::rsObjects},
    {tbl::Adventure, "adventure", Order::None, nullptr, &D::rsAdventure},
    {tbl::ProcessTables, "ProcessTables", Order::Fixed, " order by estype, w1num, w2num, canum",
     &D::rsProcessTables},
    {tbl::SystemMessages, "systemmessages", Order::Fixed, " order by smsgnum", &D::rsSysMessages},
    {tbl::Vocabulary, "vocabulary", Order::SortVocabulary, nullptr, &D::rsVocabulary},
    {tbl::Flags, "flags", Order::Fixed, " order by flgnum", &D::rsFlags},
    {tbl::CondActs, "condacts", Order::SortCondActs, nullptr, &D::rsCondActs},
    {tbl::Databases, "databases", Order::Fixed, " order by dbtreesort", &D::rsDatabases},
    {tbl::Tables, "tables", Order::SortTables, nullptr, &D::rsTables},
    {tbl::Package, "Package", Order::Fixed, " order by PkgType, PkgName", &D::rsPackage},
    {tbl::ProcDesc, "ProcDesc", Order::Fixed, " order by PMsgNum", &D::rsProcDesc},
    {tbl::ProcessTables2, "ProcessTables", Order::Fixed, " order by w1num, w2num, canum",
     &D::rsProcessTables2},
    {tbl::Header, "header", Order::Fixed, "order by hdrkey", &D::rsHeader},
    {tbl::Vocabulary2, "vocabulary", Order::Fixed, " order by vocnum, word", &D::rsVocabulary2},
    {tbl::Tables2, "tables", Order::None, nullptr, &D::rsTables2},
    {tbl::Locations2, "locations", Order::Fixed, " order by locnum", &D::rsLocations2},
    {tbl::Query1, nullptr, Order::None, nullptr, &D::rsQuery1},
    {tbl::Query2, nullptr, Order::None, nullptr, &D::rsQuery2},
    {tbl::Query3, nullptr, Order::None, nullptr, &D::rsQuery3},
    {tbl::Query4, nullptr, Order::None, nullptr, &D::rsQuery4},
    {tbl::System, "system", Order::None, nullptr, &D::rsSystem},
    {tbl::Codes, "codes", Order::Fixed, " order by codenum", &D::rsCodes},
    {tbl::Commands, "commands", Order::SortCommands, nullptr, &D::rsCommands},
    {tbl::Characters, "characters", Order::Fixed, " order by charkey", &D::rsCharacters},
    {tbl::Pictures, "pictures", Order::Fixed, " order by locnum", &D::rsPictures},
    {tbl::Templates, "templates", Order::Fixed, " order by tempname", &D::rsTemplates},
};

DatabaseLayer::DatabaseLayer(Runtime& runtime, DialogService& dialogs, ProgramEnd& programEnd)
    : runtime_(runtime), dialogs_(dialogs), programEnd_(programEnd) {}

DatabaseLayer::~DatabaseLayer() = default;

// Returns nullptr for a number without a row, and the callers differ on that: Recordset and
// StatementFor raise an error, while OpenTable returns quietly.
const DatabaseLayer::Slot* DatabaseLayer::slot(int TableNum) const {
    for (const auto& s : kSlots)
        if (s.number == TableNum) return &s;
    return nullptr;
}

// Gives the member itself, open or not; a later OpenTable with the same number reopens it under
// whoever holds the reference.
db::Recordset& DatabaseLayer::Recordset(int TableNum) {
    const Slot* s = slot(TableNum);
    if (!s) Raise(err::SubscriptOutOfRange);
    return this->*(s->recordset);
}

// The name the password is made from: the recorded one while a renamed file is still played under
// it, otherwise the file name without its last extension ("a.b.c" gives "a.b").
QString DatabaseLayer::PasswordName(const QString& dbPath) const {
    if (!keyedPath_.isEmpty() && dbPath == keyedPath_) return keyedName_;
    return QFileInfo(dbPath).completeBaseName();
}

// A fixed one-to-one substitution, so the same name gives the same password on every run. Case
// counts: "Quest" and "quest" give different passwords.
QString DatabaseLayer::PasswordFromName(const QString& name) const {
    return ApplyStrOps(runtime_, name, QStringLiteral("scramblec"));
}

QString DatabaseLayer::DerivedPassword(const QString& dbPath) const {
    return PasswordFromName(PasswordName(dbPath));
}

void DatabaseLayer::UseWorkingCopy(const QString& path) {
    workingCopy_ = path;
    keyedPath_.clear();
    keyedName_.clear();
    rekeyOwed_ = false;
}

void DatabaseLayer::OpenDatabase() {
    openFailure_.reset();
    // The recorded name belongs to one path. If the path is unchanged it stays, so a reopening
    // derives the right password at once.
    if (strDBPath != keyedPath_) {
        keyedPath_.clear();
        keyedName_.clear();
        rekeyOwed_ = false;
    }
    // Three tries: the password held, then the one derived from the file's
    // name and no password in turn. They are tried on one opening of the
    // file, which reads its schema once.
    const QString derived = DerivedPassword(strDBPath);
    std::vector<QString> tries{strDBPassword};
    // A held password X gives X, derived, none. If the derived one is held, the tries are derived,
    // none, derived; if none is held, they are none, derived, none.
    while (tries.size() < 3) {
        const QString& last = tries.back();
        tries.push_back(last.isEmpty() || last != derived ? derived : QString());
    }
    try {
        // Open returns the index of the password that worked, which is then held for the next
        // opening.
        strDBPassword = tries[cnAdv.Open(OpenedPath(), tries)];
        opened();
        return;
    } catch (const RuntimeError& e) {
        if (e.Number() != err::BadPassword) {
            // Keep the cause: the query that needs the connection reports it.
            openFailure_ = e;
            return;
        }
        strDBPassword = tries.back();
    }
    // This can fail for a reason other than the password and set openFailure_; the check after it
    // keeps that cause from being replaced by the message below.
    if (openRenamed()) return;
    if (openFailure_) return;
    const QString recorded = db::Connection::PasswordName(OpenedPath());
    const QString own = QFileInfo(strDBPath).completeBaseName();
    const QString why =
        recorded.isEmpty() || recorded == own
            ? QStringLiteral("and it records no other name (it was made before files kept one)")
            : QStringLiteral("nor with that of the name it records ('%1')").arg(recorded);
    // Both texts go into one arg call, so a "%2" inside a file name is not taken for a
    // placeholder.
    openFailure_ = RuntimeError(
        err::BadPassword,
        QStringLiteral("Tried opening DB three times with no results: '%1' does not open with "
                       "the password of its name, %2. If it was renamed or copied, give it back "
                       "the name it was made with and load it again.")
            .arg(QFileInfo(strDBPath).fileName(), why));
}

// True means the connection is open. On false the held password and recorded name are unchanged,
// and openFailure_ is set only if something other than the password failed.
bool DatabaseLayer::openRenamed() {
    // A renamed or copied file still carries the password of the name it
    // was keyed under, and records that name.
    const QString recorded = db::Connection::PasswordName(OpenedPath());
    const QString own = QFileInfo(strDBPath).completeBaseName();
    if (recorded.isEmpty() || recorded == own) return false;
    const QString recordedPassword = PasswordFromName(recorded);
    try {
        cnAdv.Open(OpenedPath(), recordedPassword);
    } catch (const RuntimeError& e) {
        if (e.Number() != err::BadPassword) openFailure_ = e;
        return false;
    }
    opened();
    // Until it is re-keyed it is played under the name it records, and
    // nothing else asks to re-key it while it is open.
    keyedPath_ = strDBPath;
    // Set before rekey runs, because a successful rekey clears the recorded name and replaces the
    // password; set afterwards, they would bring the old name back.
    keyedName_ = recorded;
    strDBPassword = recordedPassword;
    if (deferRekey)
        rekeyOwed_ = true;
    else
        rekey(recordedPassword);
    return true;
}

// Needs the connection open with recordedPassword. On failure nothing held here changes, so the
// file goes on under its recorded name.
bool DatabaseLayer::rekey(const QString& recordedPassword) {
    const QString own = QFileInfo(strDBPath).completeBaseName();
    try {
        // Keyed to its new name, it opens as any other file from now on.
        cnAdv.NewPassword(recordedPassword, PasswordFromName(own), own);
    } catch (const RuntimeError&) {
        // It cannot be written: it is played as it is.
        return false;
    }
    strDBPassword = PasswordFromName(own);
    keyedPath_.clear();
    keyedName_.clear();
    return true;
}

// Does the re-keying that openRenamed put off under deferRekey. The debt is cleared first, so it
// is tried once even if it fails, and it is skipped when the path has changed or the connection is
// closed.
void DatabaseLayer::RekeyRenamed() {
    if (!rekeyOwed_) return;
    rekeyOwed_ = false;
    if (keyedPath_ == strDBPath && cnAdv.State() == 1) rekey(strDBPassword);
}

void DatabaseLayer::opened() {
    int cut = strDBPath.lastIndexOf(QLatin1Char('/'));
    // "/games/quest" gives "/games", "/quest" keeps its slash and gives "/", and a bare "quest"
    // gives an empty folder.
    strDBFolder = cut < 0 ? QString() : strDBPath.left(cut == 0 ? 1 : cut);
}

// An order given, even an empty one, replaces the slot's own; only nullopt selects the default.
// Flags with "def" and nothing else gives "Select * from flags  order by flgnum".
QString DatabaseLayer::StatementFor(int TableNum, const QString& Fields,
                                    const std::optional<QString>& Where,
                                    const std::optional<QString>& OrderBy) const {
    const Slot* s = slot(TableNum);
    if (!s) Raise(err::SubscriptOutOfRange);
    // Built by appending into one buffer: a turn opens tables many times.
    QString sql;
    sql.reserve(64 + Fields.size() + (Where ? Where->size() : 0) + (OrderBy ? OrderBy->size() : 0));
    sql += QLatin1String("Select ");
    if (Fields == QLatin1String("def") || Fields == QLatin1String("default"))
        sql += QLatin1Char('*');
    else
        sql += Fields;
    // A free query has no table, so Fields must carry everything that follows "Select".
    if (s->table) {
        sql += QLatin1String(" from ");
        sql += QLatin1String(s->table);
    }
    sql += QLatin1Char(' ');
    if (Where) {
        sql += QLatin1String(" where ");
        sql += *Where;
    }
    // UnorderedStatementFor cuts off exactly this text, so the two must change together.
    auto orderBy = [&sql](const QString& order) {
        sql += QLatin1String(" order by ");
        sql += order;
    };
    if (OrderBy) {
        orderBy(*OrderBy);
    } else {
        switch (s->order) {
        case Order::None:
            break;
        case Order::Fixed:
            sql += QLatin1String(s->fixedOrder);
            break;
        case Order::SortObjects:
            orderBy(strSortObjects);
            break;
        case Order::SortVocabulary:
            orderBy(strSortVocabulary);
            break;
        case Order::SortCondActs:
            orderBy(strSortCondActs);
            break;
        case Order::SortTables:
            orderBy(strSortTables);
            break;
        case Order::SortCommands:
            orderBy(strSortCommands);
            break;
        }
    }
    return sql;
}

// Passing an empty order rather than nullopt also keeps out a slot's fixed order.
QString DatabaseLayer::UnorderedStatementFor(int TableNum, const QString& Fields,
                                             const std::optional<QString>& Where) const {
    // An empty order given ends the text in " order by ", which goes.
    QString sql = StatementFor(TableNum, Fields, Where, QString());
    sql.chop(QLatin1String(" order by ").size());
    return sql;
}

// Orders for the slots sorted by a member. While such a member is empty, its statement ends in a
// bare "order by". A change affects the next OpenTable, not a recordset already open.
void DatabaseLayer::SetDefaultOrders() {
    strSortCondActs = QStringLiteral("CANum");
    strSortCommands = QStringLiteral("CONum");
    strSortObjects = QStringLiteral("ObjNum");
    strSortTables = QStringLiteral("TableNum, FieldName");
    strSortVocabulary = QStringLiteral("VocTypeN, VocNum, Word");
}

void DatabaseLayer::OpenTable(int TableNum, const QString& Fields,
                              const std::optional<QString>& Where,
                              const std::optional<QString>& OrderBy,
                              const std::vector<Variant>& params) {
    if (cnAdv.State() == 0) OpenDatabase();
    // Outside the range is an error, whereas a number inside it without a slot is accepted.
    if (TableNum < 0 || TableNum > tbl::Highest) Raise(err::SubscriptOutOfRange);
    const Slot* s = slot(TableNum);
    if (!s) return; // numbers without a recordset only open the connection

    db::Recordset& rs = this->*(s->recordset);
    if (rs.State() == 1) rs.Close();
    const QString statement = StatementFor(TableNum, Fields, Where, OrderBy);
    // OpenDatabase does not throw when the file fails to open, so the failure surfaces here with
    // its kept cause.
    if (cnAdv.State() == 0) {
        if (openFailure_) throw *openFailure_;
        Raise(err::ConnectionClosed);
    }
    // Relies on Query2 to Query4 having consecutive numbers; Query1 gets a dynamic cursor like the
    // tables.
    const bool isStatic = TableNum >= tbl::Query2 && TableNum <= tbl::Query4;
    rs.Open(statement, cnAdv, isStatic ? db::CursorType::Static : db::CursorType::Dynamic,
            db::LockType::Optimistic, params);
}

// Does nothing without a path. With blnKeepConnection the connection stays open, but the
// recordsets are closed all the same.
void DatabaseLayer::CloseDatabase() {
    if (strDBPath.isEmpty()) return;
    if (cnAdv.State() == 1 && !blnKeepConnection) {
        // Closing rolls back whatever it still holds.
        cnAdv.Close();
    }
    for (const auto& s : kSlots) {
        db::Recordset& rs = this->*(s.recordset);
        if (rs.State() != 1) continue;
        // Query1 past its last row is closed without asking its edit mode; elsewhere a pending
        // edit is cancelled before the close, so it is dropped and not saved.
        const bool check = s.number != tbl::Query1 || !rs.Eof();
        if (check && rs.EditMode() != db::adEditNone) rs.CancelUpdate();
        rs.Close();
    }
}

} // namespace vostry
