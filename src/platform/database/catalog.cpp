// SPDX-License-Identifier: MIT
// The catalog: which tables and columns a file holds, with each column's
// declared Jet type, size and zero-length setting (kept in a table of
// ours), and the changes of tables and columns that SQLite makes in place.
#include "platform/database/connection_internal.h"
#include "platform/database/recordset.h"

#include <QStringList>

namespace vostry::db {

using namespace detail;

namespace {

// The fallback for a column that has no row in the columns table. The tests match substrings and
// their order decides: INT is looked for first, so BIGINT gives Integer, and a column declared
// with no type at all counts as binary. What matches nothing stays text of kDefaultTextSize; a
// length in the declaration is not read, so VARCHAR(20) gets the default size too.
ColumnDef columnFromDeclaredType(const QString& name, const QString& declared) {
    QString d = declared.toUpper();
    ColumnDef c{name, JetType::VarWChar, kDefaultTextSize, true};
    if (d.contains(QLatin1String("INT")))
        c.type = JetType::Integer, c.size = 0, c.allowZeroLength = false;
    else if (d.contains(QLatin1String("BLOB")) || d.isEmpty())
        c.type = JetType::LongVarBinary, c.size = 0, c.allowZeroLength = false;
    else if (d.contains(QLatin1String("REAL")) || d.contains(QLatin1String("FLOA")) ||
             d.contains(QLatin1String("DOUB")) || d.contains(QLatin1String("NUM")))
        c.type = JetType::Double, c.size = 0, c.allowZeroLength = false;
    return c;
}

// An existing column serves for a requested one when it has the same
// declared type and, for sized text, room for at least as many characters.
bool compatibleColumn(const ColumnDef& existing, const ColumnDef& wanted) {
    // An existing text column of 50 serves a request for 30 but not one for 80. The zero-length
    // setting is not compared.
    if (existing.type != wanted.type) return false;
    return existing.type != JetType::VarWChar ||
           TextSize(existing) >= TextSize(wanted);
}

} // namespace

namespace detail {

// The six placeholders stand in the order in which ColumnMeta lists its values, so the two must
// change together.
QString ColumnMetaSql() {
    return QStringLiteral("INSERT INTO %1 (table_name, column_name, ordinal, jet_type, size, "
                          "allow_zero_length) VALUES (?, ?, ?, ?, ?, ?)")
        .arg(QLatin1String(kColumnsTable));
}

// The type is stored as the number of its JetType enumerator, and loadCatalog casts it straight
// back. Renumbering the enumerators would change the meaning of files already written.
std::vector<Variant> ColumnMeta(const QString& table, const ColumnDef& col, int ordinal) {
    return {Variant(table),
            Variant(col.name),
            Variant::FromLong(ordinal),
            Variant::FromLong(static_cast<int32_t>(col.type)),
            Variant::FromLong(col.size),
            Variant::FromLong(col.allowZeroLength ? 1 : 0)};
}

// An INSERT does not make Execute reload the catalog, so callers run loadCatalog once they have
// finished writing.
void WriteColumnMeta(Connection& c, const QString& table, const ColumnDef& col, int ordinal) {
    c.Execute(ColumnMetaSql(), ColumnMeta(table, col, ordinal));
}

} // namespace detail

// Builds the catalog afresh from two sources: the tables themselves decide which columns exist,
// their order and spelling, and the columns table adds the Jet type, size and zero-length setting.
// Execute also calls this after each CREATE, ALTER or DROP, so it can run in the middle of a
// change whose column rows are not written yet.
void Connection::loadCatalog() {
    // What was prepared and learnt against the old catalog goes with it.
    dropQueries();
    catalog_.clear();
    tableOrder_.clear();
    const ReadingTransaction together(*this);
    std::map<QString, std::map<QString, ColumnDef>> declared; // lower table -> lower column
    {
        Statement st(*this,
                     QStringLiteral("SELECT table_name, column_name, ordinal, jet_type, size, "
                                    "allow_zero_length FROM %1")
                         .arg(QLatin1String(kColumnsTable)));
        while (st.Step()) {
            auto s = st.get();
            ColumnDef c;
            const QString table = fromUtf8(sqlite3_column_text(s, 0));
            c.name = fromUtf8(sqlite3_column_text(s, 1));
            c.type = static_cast<JetType>(sqlite3_column_int(s, 3));
            c.size = sqlite3_column_int(s, 4);
            c.allowZeroLength = sqlite3_column_int(s, 5) != 0;
            // Lower-case keys let the two sources meet whatever their spelling. Should two rows
            // name the same column, the one read last wins.
            declared[table.toLower()][c.name.toLower()] = c;
        }
    }
    std::vector<QString> names;
    {
        // Prefixes are compared with substr because an underscore is a wildcard in LIKE. Leaving
        // out our own prefix also hides the table that AlterColumn builds when the catalog is
        // reloaded halfway through.
        Statement st(*this,
                     QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                    "substr(name, 1, 7) <> 'sqlite_' AND substr(name, 1, 8) <> "
                                    "'_vostry_' ORDER BY rowid"));
        while (st.Step())
            names.push_back(fromUtf8(sqlite3_column_text(st.get(), 0)));
    }
    for (const QString& name : names) {
        TableInfo info;
        info.name = name;
        Statement st(*this, QStringLiteral("PRAGMA table_info(%1)").arg(SqlName(name)));
        // For a table without any column rows this makes an empty map, and every column then takes
        // the fallback below.
        auto& decl = declared[name.toLower()];
        while (st.Step()) {
            QString col = fromUtf8(sqlite3_column_text(st.get(), 1));
            QString type = fromUtf8(sqlite3_column_text(st.get(), 2));
            auto it = decl.find(col.toLower());
            if (it != decl.end()) {
                ColumnDef c = it->second;
                c.name = col; // the physical spelling
                info.columns.push_back(c);
            } else {
                info.columns.push_back(columnFromDeclaredType(col, type));
            }
        }
        // Both containers get the same key here; TableNames and OpenSchemaColumns look up each key
        // of tableOrder_ with at(), which throws if the catalog lacks it.
        tableOrder_.push_back(name.toLower());
        catalog_[name.toLower()] = std::move(info);
    }
}

std::vector<QString> Connection::TableNames() const {
    requireOpen();
    std::vector<QString> out;
    for (const auto& key : tableOrder_)
        out.push_back(catalog_.at(key).name);
    return out;
}

bool Connection::TableExists(const QString& table) const {
    requireOpen();
    return catalog_.count(table.toLower()) > 0;
}

// Finds a table whatever the case of the name asked for and gives the spelling in the file, which
// the changes below use in their SQL and messages.
std::optional<QString> Connection::StoredTableName(const QString& table) const {
    requireOpen();
    auto it = catalog_.find(table.toLower());
    if (it == catalog_.end()) return std::nullopt;
    return it->second.name;
}

// An unknown table gives an empty list, not an error.
std::vector<ColumnDef> Connection::Columns(const QString& table) const {
    requireOpen();
    auto it = catalog_.find(table.toLower());
    return it == catalog_.end() ? std::vector<ColumnDef>{} : it->second.columns;
}

std::optional<ColumnDef> Connection::Column(const QString& table, const QString& column) const {
    requireOpen();
    auto it = catalog_.find(table.toLower());
    if (it == catalog_.end()) return std::nullopt;
    for (const auto& c : it->second.columns)
        if (c.name.compare(column, Qt::CaseInsensitive) == 0) return c;
    return std::nullopt;
}

void Connection::CreateTable(const QString& table, const std::vector<ColumnDef>& columns) {
    CreateTables({{table, columns}});
}

// Every table is checked before anything is written, then all are made in one transaction and the
// catalog is read back once, however many there are.
void Connection::CreateTables(
    const std::vector<std::pair<QString, std::vector<ColumnDef>>>& tables) {
    requireOpen();
    for (size_t i = 0; i < tables.size(); ++i) {
        const auto& [table, columns] = tables[i];
        bool earlier = false;
        // The catalog cannot show a clash within the request itself: for Rooms and rooms, the
        // second is refused here because it matches the first.
        for (size_t j = 0; j < i; ++j)
            earlier = earlier || tables[j].first.compare(table, Qt::CaseInsensitive) == 0;
        if (earlier || TableExists(table))
            Raise(err::ProviderFailure, QStringLiteral("Table '%1' already exists.").arg(table));
        if (columns.empty())
            Raise(err::ProviderFailure, QStringLiteral("Table '%1' has no columns.").arg(table));
    }
    {
        WritingTransaction change(*this);
        // The columns of every table through one statement, prepared once.
        Statement meta(*this, TranslateSql(ColumnMetaSql()));
        for (const auto& [table, columns] : tables) {
            QStringList decls;
            for (const auto& c : columns)
                decls << SqlDeclaration(c);
            // Not through Execute, which reads the catalog back each time.
            Statement create(*this, QStringLiteral("CREATE TABLE %1 (%2)")
                                        .arg(SqlName(table), decls.join(QLatin1String(", "))));
            CountStatement();
            while (create.Step()) {
            }
            // Ordinals start at 1 again for each table. The Reset after each row readies the
            // shared statement for the next Bind.
            int ordinal = 1;
            for (const auto& c : columns) {
                meta.Bind(ColumnMeta(table, c, ordinal++));
                CountStatement();
                while (meta.Step()) {
                }
                meta.Reset();
            }
        }
        change.Commit();
    }
    loadCatalog();
}

void Connection::DropTable(const QString& table) {
    requireOpen();
    auto stored = StoredTableName(table);
    if (!stored)
        Raise(err::ProviderFailure, QStringLiteral("Table '%1' does not exist.").arg(table));
    {
        // The column rows go in the same transaction as the table. Left behind, they would lend
        // their types to a later table of the same name.
        WritingTransaction change(*this);
        Execute(QStringLiteral("DROP TABLE %1").arg(SqlName(*stored)));
        Execute(QStringLiteral("DELETE FROM %1 WHERE table_name = ? COLLATE NOCASE")
                    .arg(QLatin1String(kColumnsTable)),
                {Variant(*stored)});
        change.Commit();
    }
    loadCatalog();
}

// Asking again for a column that is already there and compatible changes nothing, so the call can
// be repeated. The existing column keeps its own size and settings.
void Connection::AddColumn(const QString& table, const ColumnDef& column) {
    requireOpen();
    auto stored = StoredTableName(table);
    if (!stored)
        Raise(err::ProviderFailure, QStringLiteral("Table '%1' does not exist.").arg(table));
    if (auto existing = Column(*stored, column.name)) {
        if (compatibleColumn(*existing, column)) return;
        Raise(err::ProviderFailure,
              QStringLiteral("Field '%1' already exists in table '%2'.").arg(column.name, *stored));
    }
    // Counted before the ALTER, because Execute reloads the catalog after it and the new column
    // would then be counted too: with three columns the new one is 4, but counted afterwards it
    // would be 5.
    int ordinal = static_cast<int>(Columns(*stored).size()) + 1;
    {
        WritingTransaction change(*this);
        Execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                    .arg(SqlName(*stored), SqlDeclaration(column)));
        WriteColumnMeta(*this, *stored, column, ordinal);
        change.Commit();
    }
    // The reload inside Execute came before the new column had its row and so guessed its type;
    // this one picks up the declared one.
    loadCatalog();
}

void Connection::DropColumn(const QString& table, const QString& column) {
    requireOpen();
    auto stored = StoredTableName(table);
    auto col = stored ? Column(*stored, column) : std::nullopt;
    // A missing table and a missing column raise the same error.
    if (!col) Raise(err::ItemNotFound);
    {
        WritingTransaction change(*this);
        Execute(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                    .arg(SqlName(*stored), SqlName(col->name)));
        // Rows of later columns keep their old ordinals. loadCatalog takes the order from the
        // table itself, so they do not affect it.
        Execute(
            QStringLiteral("DELETE FROM %1 WHERE table_name = ? COLLATE NOCASE AND column_name = ? "
                           "COLLATE NOCASE")
                .arg(QLatin1String(kColumnsTable)),
            {Variant(*stored), Variant(col->name)});
        change.Commit();
    }
    loadCatalog();
}

void Connection::SetAllowZeroLength(const QString& table, const QString& column, bool allow) {
    requireOpen();
    auto stored = StoredTableName(table);
    auto col = stored ? Column(*stored, column) : std::nullopt;
    if (!col) Raise(err::ItemNotFound);
    // The setting lives only in the columns table, so the table itself is not touched. An UPDATE
    // counts the rows it matches even when the value stays the same, so zero means that the column
    // has no row.
    int64_t n =
        Execute(QStringLiteral("UPDATE %1 SET allow_zero_length = ? WHERE table_name = ? COLLATE "
                               "NOCASE AND column_name = ? COLLATE NOCASE")
                    .arg(QLatin1String(kColumnsTable)),
                {Variant::FromLong(allow ? 1 : 0), Variant(*stored), Variant(col->name)});
    if (n == 0) {
        // Such a column has been living on the fallback, so its guessed type and size are written
        // down along with the new setting.
        ColumnDef c = *col;
        c.allowZeroLength = allow;
        // Finds the position counted from 1: for the third column the loop steps past two others
        // and stops at 3.
        int ordinal = 1;
        for (const auto& x : Columns(*stored)) {
            if (x.name.compare(c.name, Qt::CaseInsensitive) == 0) break;
            ++ordinal;
        }
        WriteColumnMeta(*this, *stored, c, ordinal);
    }
    loadCatalog();
}

// Answers from the catalog in memory. An empty table or column name means no filter, and a name
// that matches nothing gives a recordset without rows.
void Connection::OpenSchemaColumns(Recordset& target, const QString& table, const QString& column) {
    requireOpen();
    std::vector<ColumnDef> cols = {
        {QStringLiteral("TABLE_NAME"), JetType::VarWChar, 255, true},
        {QStringLiteral("COLUMN_NAME"), JetType::VarWChar, 255, true},
        {QStringLiteral("ORDINAL_POSITION"), JetType::Integer, 0, false},
        {QStringLiteral("DATA_TYPE"), JetType::SmallInt, 0, false},
        {QStringLiteral("CHARACTER_MAXIMUM_LENGTH"), JetType::Integer, 0, false},
    };
    std::vector<std::vector<Variant>> rows;
    for (const auto& key : tableOrder_) {
        const TableInfo& t = catalog_.at(key);
        if (!table.isEmpty() && t.name.compare(table, Qt::CaseInsensitive) != 0) continue;
        int ordinal = 1;
        for (const auto& c : t.columns) {
            if (column.isEmpty() || c.name.compare(column, Qt::CaseInsensitive) == 0) {
                // Only sized text reports a length; for every other type it is Null.
                Variant len = Variant::Null();
                if (c.type == JetType::VarWChar)
                    len = Variant::FromLong(TextSize(c));
                rows.push_back({Variant(t.name), Variant(c.name), Variant::FromLong(ordinal),
                                Variant::FromInteger(static_cast<int16_t>(c.type)), len});
            }
            // Counted for columns the filter leaves out as well, so asking for the third column
            // alone still reports position 3.
            ++ordinal;
        }
    }
    // No SQL runs here, yet the request counts as one statement.
    CountStatement();
    target.OpenRows(QStringLiteral("columns schema"), cols, std::move(rows));
}

} // namespace vostry::db
