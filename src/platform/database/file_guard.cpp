// SPDX-License-Identifier: MIT
// What a file from anyone may hold and make SQLite do. SQLite runs what a
// schema says (a trigger, a CHECK or an expression default at a write, a
// generated column at a read, an expression index at both and at the
// file's check), so a schema is admitted only as our format writes it.
// Each object is asked of SQLite itself; a table is admitted only where its
// stored definition is the very one our own writer makes of the columns
// SQLite reports, which no added clause survives.
#include "platform/database/file_guard.h"

#include "platform/database/connection_internal.h"
#include "platform/quoted_extract.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <optional>

namespace vostry::db {

using namespace detail;

namespace {

// Our bookkeeping tables with their columns, as the engine makes them. A
// file may hold one that stops after `fewest` columns: the password table
// of a file made before names were recorded (re-keying adds the name).
struct OwnTable {
    const char* name;
    std::vector<const char*> columns;
    std::size_t fewest;
};

const std::vector<OwnTable>& ownTables() {
    static const std::vector<OwnTable> tables = {
        {kColumnsTable,
         {"table_name TEXT NOT NULL", "column_name TEXT NOT NULL", "ordinal INTEGER NOT NULL",
          "jet_type INTEGER NOT NULL", "size INTEGER NOT NULL",
          "allow_zero_length INTEGER NOT NULL"},
         6},
        {kPasswordTable,
         {"id INTEGER PRIMARY KEY CHECK (id = 0)", "salt BLOB NOT NULL", "hash BLOB NOT NULL",
          "name TEXT"},
         3},
        {kReportedTable, {"correction INTEGER NOT NULL", "finding TEXT NOT NULL"}, 2},
    };
    return tables;
}

QString ownTableSql(const OwnTable& table, std::size_t columns) {
    QStringList list;
    for (std::size_t i = 0; i < columns; ++i)
        list << QLatin1String(table.columns[i]);
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(QLatin1String(table.name), list.join(QLatin1String(", ")));
}

QString quoted(const QString& name) {
    return QLatin1Char('"') + QuotedExtract(name) + QLatin1Char('"');
}

// Keeps the first failure of the guard's queries with SQLite's message.
void fail(SchemaVerdict& verdict, sqlite3* db, int rc) {
    if (verdict.failure != SQLITE_OK) return;
    verdict.failure = rc;
    verdict.why = QString::fromUtf8(sqlite3_errmsg(db));
}

// One query of the guard; after a failure every later one does nothing.
// SQLite's steps of each query are added to the verdict's count.
class Query {
  public:
    Query(sqlite3* db, const char* sql, const std::vector<QString>& args, SchemaVerdict& verdict)
        : db_(db), verdict_(verdict) {
        if (verdict_.failure != SQLITE_OK) return;
        int rc = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
        for (int i = 0; rc == SQLITE_OK && i < static_cast<int>(args.size()); ++i) {
            const QByteArray arg = args[i].toUtf8();
            rc = sqlite3_bind_text(st_, i + 1, arg.constData(), static_cast<int>(arg.size()),
                                   SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) fail(verdict_, db_, rc);
    }
    ~Query() {
        if (st_) verdict_.steps += sqlite3_stmt_status(st_, SQLITE_STMTSTATUS_VM_STEP, 0);
        sqlite3_finalize(st_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool Next() {
        if (verdict_.failure != SQLITE_OK) return false;
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail(verdict_, db_, rc);
        return false;
    }
    QString Text(int column) const { return fromUtf8(sqlite3_column_text(st_, column)); }
    QByteArray Bytes(int column) const {
        return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st_, column)),
                          sqlite3_column_bytes(st_, column));
    }
    int Int(int column) const { return sqlite3_column_int(st_, column); }
    int64_t Int64(int column) const { return sqlite3_column_int64(st_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(st_, column) == SQLITE_NULL; }

  private:
    sqlite3* db_;
    SchemaVerdict& verdict_;
    sqlite3_stmt* st_ = nullptr;
};

// Names where a stored definition differs from the one our writer makes:
// the clause it adds, the one it lacks, or where it parts from ours.
QString difference(const QByteArray& stored, const QString& table, const QString& expected) {
    const QString have = QString::fromUtf8(stored);
    const qsizetype shorter = std::min(have.size(), expected.size());
    qsizetype head = 0;
    while (head < shorter && have[head] == expected[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head &&
           have[have.size() - 1 - tail] == expected[expected.size() - 1 - tail])
        ++tail;
    auto shown = [](QString part) {
        part = QuotedExtract(part, kExtractLength * 4);
        while (!part.isEmpty() && (part.front() == u',' || part.front() == u' '))
            part.remove(0, 1);
        while (!part.isEmpty() && (part.back() == u',' || part.back() == u' '))
            part.chop(1);
        return QuotedExtract(part);
    };
    const QString added = shown(have.mid(head, have.size() - head - tail));
    const QString lacking = shown(expected.mid(head, expected.size() - head - tail));
    if (lacking.isEmpty())
        return QStringLiteral("%1 in the definition of table %2").arg(added, quoted(table));
    if (added.isEmpty())
        return QStringLiteral("a definition of table %1 without %2").arg(quoted(table), lacking);
    return QStringLiteral("a definition of table %1 that parts from ours at \"%2\"")
        .arg(quoted(table), shown(have.mid(head)));
}

// Which of our declared types each declared type that SQLite reports is:
// the one whose declaration our writer spells so, found once per text.
class DeclaredTypes {
  public:
    std::optional<JetType> Of(const QString& reported) {
        const auto [known, fresh] = known_.try_emplace(reported);
        if (fresh) {
            const QString probe = QStringLiteral("c");
            const QString spelt = SqlName(probe) + QLatin1Char(' ') + reported;
            for (JetType type : JetTypes()) {
                const QString ours = SqlDeclaration({probe, type});
                if (ours == spelt || ours.startsWith(spelt + QLatin1Char(' '))) {
                    known->second = type;
                    break;
                }
            }
        }
        return known->second;
    }

  private:
    std::map<QString, std::optional<JetType>> known_;
};

// A column of a table, as SQLite reports it.
struct Column {
    int cid = 0;
    QString name;
    QString type;
    bool generated = false;
    std::optional<QString> defaultValue;
};

// The first thing of a table that our format never writes; empty when
// there is none.
QString judgeTable(const QString& table, const QByteArray& stored, std::vector<Column> columns,
                   DeclaredTypes& types) {
    std::stable_sort(columns.begin(), columns.end(),
                     [](const Column& a, const Column& b) { return a.cid < b.cid; });
    for (const Column& c : columns) {
        // A generated column computes its value whenever a row is read,
        // and a default its expression whenever one is written.
        if (c.generated)
            return QStringLiteral("a generated column %1 in table %2")
                .arg(quoted(c.name), quoted(table));
        if (c.defaultValue)
            return QStringLiteral("a default value (%1) for column %2 of table %3")
                .arg(QuotedExtract(*c.defaultValue), quoted(c.name), quoted(table));
    }
    QString expected;
    for (const OwnTable& own : ownTables()) {
        if (table.compare(QLatin1String(own.name), Qt::CaseInsensitive) != 0) continue;
        for (std::size_t n = own.fewest; n <= own.columns.size(); ++n)
            if (stored == ownTableSql(own, n).toUtf8()) return QString();
        expected = ownTableSql(own, std::clamp(columns.size(), own.fewest, own.columns.size()));
    }
    if (expected.isNull()) {
        // An adventure table: each column as our writer declares one of
        // the declared types, the one SQLite reports for it.
        QStringList declarations;
        for (const Column& c : columns) {
            const std::optional<JetType> type = types.Of(c.type);
            if (!type && c.type.isEmpty())
                return QStringLiteral("a column %1 of table %2 without a declared type")
                    .arg(quoted(c.name), quoted(table));
            if (!type)
                return QStringLiteral("a column %1 of table %2 declared as \"%3\"")
                    .arg(quoted(c.name), quoted(table), c.type);
            declarations << SqlDeclaration({c.name, *type});
        }
        expected = QStringLiteral("CREATE TABLE %1 (%2)")
                       .arg(SqlName(table), declarations.join(QLatin1String(", ")));
    }
    if (stored == expected.toUtf8()) return QString();
    return difference(stored, table, expected);
}

// An index as SQLite lists it among its table's.
struct ListedIndex {
    QString table;
    bool unique = false;
    QString origin;
    bool partial = false;
};

// A key column of an index, as SQLite reports it.
struct IndexKey {
    int cid = 0;
    QByteArray column;
    bool descending = false;
    QString collation;
};

// The collation each table column is declared with, asked of SQLite once
// per column.
class ColumnCollations {
  public:
    explicit ColumnCollations(sqlite3* db) : db_(db) {}
    // Null, with the failure in the verdict, when SQLite cannot say.
    QString Of(const QString& table, const QByteArray& column, SchemaVerdict& verdict) {
        const auto [known, fresh] = known_.try_emplace({table, column});
        if (fresh) {
            const char* collation = nullptr;
            const int rc = sqlite3_table_column_metadata(db_, "main", table.toUtf8().constData(),
                                                         column.constData(), nullptr, &collation,
                                                         nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) {
                fail(verdict, db_, rc);
                return QString();
            }
            known->second = QString::fromUtf8(collation);
        }
        return known->second;
    }

  private:
    sqlite3* db_;
    std::map<std::pair<QString, QByteArray>, QString> known_;
};

// The first thing of an index that our format never writes (it indexes
// plain columns, in their own order and collation); empty when there is
// none.
QString judgeIndex(const QString& index, const QString& table, const ListedIndex* listed,
                   const std::vector<IndexKey>& keys, ColumnCollations& collations,
                   SchemaVerdict& verdict) {
    const QString named =
        QStringLiteral("an index %1 on table %2").arg(quoted(index), quoted(table));
    if (!listed || listed->table.compare(table, Qt::CaseInsensitive) != 0)
        return named + QStringLiteral(" that SQLite does not list");
    if (listed->unique)
        return QStringLiteral("a unique index %1 on table %2").arg(quoted(index), quoted(table));
    if (listed->origin != QLatin1String("c"))
        return named + QStringLiteral(" made by a constraint of the table");
    if (listed->partial)
        return QStringLiteral("a partial index %1 on table %2 (one with a WHERE condition)")
            .arg(quoted(index), quoted(table));
    for (const IndexKey& key : keys) {
        // An expression is computed for every row written, and for every
        // row when the index is checked.
        if (key.cid < 0) return named + QStringLiteral(" over an expression, not a column");
        if (key.descending) return named + QStringLiteral(" in descending order");
        const QString declared = collations.Of(listed->table, key.column, verdict);
        if (declared.isNull()) return QString();
        if (key.collation != declared)
            return named + QStringLiteral(" with the collation %1").arg(key.collation);
    }
    return QString();
}

} // namespace

QString OwnTableSql(const QString& name) {
    for (const OwnTable& own : ownTables())
        if (name == QLatin1String(own.name)) return ownTableSql(own, own.columns.size());
    return QString();
}

namespace detail {

namespace {

// The schema's size, from two counts SQLite keeps at hand: what it holds
// beyond any file our format writes is named, and nothing of it is judged.
void measure(sqlite3* db, SchemaVerdict& verdict) {
    {
        Query q(db, "SELECT count(*) FROM main.sqlite_schema", {}, verdict);
        if (q.Next()) verdict.objects = q.Int64(0);
    }
    if (verdict.failure != SQLITE_OK) return;
    if (verdict.objects > kMaxSchemaObjects) {
        verdict.oversized = QStringLiteral("%1 tables and indexes, where an adventure file holds "
                                           "at most %2")
                                .arg(verdict.objects)
                                .arg(kMaxSchemaObjects);
        return;
    }
    int64_t characters = 0;
    {
        Query q(db, "SELECT total(length(sql)) FROM main.sqlite_schema", {}, verdict);
        if (q.Next()) characters = q.Int64(0);
    }
    if (verdict.failure == SQLITE_OK && characters > kMaxSchemaCharacters)
        verdict.oversized = QStringLiteral("definitions of %1 characters, where an adventure "
                                           "file's take at most %2")
                                .arg(characters)
                                .arg(kMaxSchemaCharacters);
}

SchemaVerdict judgeSchema(sqlite3* db) {
    SchemaVerdict verdict;
    measure(db, verdict);
    if (!verdict.Admitted()) return verdict;
    struct Object {
        int64_t rowid;
        QString type, name, table;
        QByteArray sql;
    };
    std::vector<Object> objects;
    {
        Query q(db,
                "SELECT rowid, type, name, tbl_name, sql FROM main.sqlite_schema ORDER BY rowid",
                {}, verdict);
        while (q.Next())
            objects.push_back({q.Int64(0), q.Text(1), q.Text(2), q.Text(3), q.Bytes(4)});
    }
    if (verdict.failure != SQLITE_OK) return verdict;
    // A trigger could change the adventure behind the engine's back and a
    // view read what it should not: their kind alone refuses them.
    for (const Object& o : objects) {
        if (o.type == QLatin1String("trigger"))
            verdict.foreign =
                QStringLiteral("a trigger %1 on table %2").arg(quoted(o.name), quoted(o.table));
        else if (o.type == QLatin1String("view"))
            verdict.foreign = QStringLiteral("a view ") + quoted(o.name);
        else if (o.type != QLatin1String("table") && o.type != QLatin1String("index"))
            verdict.foreign =
                QStringLiteral("a schema object %1 of the kind \"%2\"").arg(quoted(o.name), o.type);
        if (!verdict.foreign.isEmpty()) return verdict;
    }
    // What each table is, as SQLite knows it: a table, a virtual table (its
    // module's code runs at every read) or a shadow table that one keeps.
    // Only once every table is known to be a plain one are the columns of
    // each asked for, which would run a virtual table's module.
    std::map<QString, QString> kinds;
    {
        Query q(db, "SELECT name, type FROM pragma_table_list WHERE schema = 'main'", {}, verdict);
        while (q.Next())
            kinds[q.Text(0)] = q.Text(1);
    }
    if (verdict.failure != SQLITE_OK) return verdict;
    for (const Object& o : objects) {
        if (o.type != QLatin1String("table")) continue;
        const auto kind = kinds.find(o.name);
        if (kind == kinds.end())
            verdict.foreign =
                QStringLiteral("a table %1 that SQLite does not list").arg(quoted(o.name));
        else if (kind->second == QLatin1String("virtual"))
            verdict.foreign = QStringLiteral("a virtual table ") + quoted(o.name);
        else if (kind->second == QLatin1String("shadow"))
            verdict.foreign = QStringLiteral("a table %1 of a virtual table").arg(quoted(o.name));
        else if (kind->second != QLatin1String("table"))
            verdict.foreign =
                QStringLiteral("a table %1 of the kind \"%2\"").arg(quoted(o.name), kind->second);
        if (!verdict.foreign.isEmpty()) return verdict;
    }
    // Every column of every table in one pass, each table's once.
    std::map<int64_t, std::vector<Column>> columns; // by the table's rowid
    {
        Query q(db,
                "SELECT s.rowid, c.cid, c.name, c.type, c.dflt_value, c.hidden FROM "
                "main.sqlite_schema AS s JOIN pragma_table_xinfo(s.name, 'main') AS c WHERE "
                "s.type = 'table'",
                {}, verdict);
        while (q.Next()) {
            Column c{q.Int(1), q.Text(2), q.Text(3), q.Int(5) != 0, std::nullopt};
            if (!q.IsNull(4)) c.defaultValue = q.Text(4);
            columns[q.Int64(0)].push_back(std::move(c));
        }
    }
    if (verdict.failure != SQLITE_OK) return verdict;
    DeclaredTypes types;
    for (const Object& o : objects) {
        if (o.type != QLatin1String("table")) continue;
        verdict.foreign = judgeTable(o.name, o.sql, std::move(columns[o.rowid]), types);
        if (!verdict.foreign.isEmpty()) return verdict;
    }
    if (std::none_of(objects.begin(), objects.end(),
                     [](const Object& o) { return o.type == QLatin1String("index"); }))
        return verdict;
    // Each table's list of indexes is read once, and each index's key
    // columns once: the cost of an index does not grow with its table's
    // others.
    std::map<QString, ListedIndex> listed; // by the index's name
    {
        Query q(db,
                "SELECT t.name, l.name, l.\"unique\", l.origin, l.partial FROM "
                "main.sqlite_schema AS t JOIN pragma_index_list(t.name, 'main') AS l WHERE "
                "t.type = 'table'",
                {}, verdict);
        while (q.Next())
            listed[q.Text(1)] = {q.Text(0), q.Int(2) != 0, q.Text(3), q.Int(4) != 0};
    }
    std::map<QString, std::vector<IndexKey>> keys; // by the index's name
    {
        Query q(db,
                "SELECT s.name, x.cid, x.name, x.\"desc\", x.coll FROM main.sqlite_schema AS s "
                "JOIN pragma_index_xinfo(s.name, 'main') AS x WHERE s.type = 'index' AND x.key",
                {}, verdict);
        while (q.Next())
            keys[q.Text(0)].push_back({q.Int(1), q.Bytes(2), q.Int(3) != 0, q.Text(4)});
    }
    if (verdict.failure != SQLITE_OK) return verdict;
    ColumnCollations collations(db);
    for (const Object& o : objects) {
        if (o.type != QLatin1String("index")) continue;
        const auto found = listed.find(o.name);
        verdict.foreign =
            judgeIndex(o.name, o.table, found == listed.end() ? nullptr : &found->second,
                       keys[o.name], collations, verdict);
        if (!verdict.foreign.isEmpty() || verdict.failure != SQLITE_OK) return verdict;
    }
    return verdict;
}

} // namespace

SchemaVerdict JudgeSchema(sqlite3* db) {
    // Each of the queries reads the schema; in one read transaction the
    // file's lock is taken once for them all, not once for each.
    const ReadingTransaction together(db);
    return judgeSchema(db);
}

QString Refusal(const SchemaVerdict& verdict) {
    if (!verdict.oversized.isEmpty()) return QStringLiteral("it holds %1").arg(verdict.oversized);
    if (!verdict.foreign.isEmpty())
        return QStringLiteral("it holds %1, which adventure files never hold").arg(verdict.foreign);
    if (verdict.failure != SQLITE_OK) return SqliteFailure(verdict.failure, verdict.why);
    return QString();
}

int BoundHandle(sqlite3* db) {
    const std::pair<int, int> bounds[] = {
        {SQLITE_LIMIT_LENGTH, kMaxValueBytes},
        {SQLITE_LIMIT_SQL_LENGTH, kMaxStatementBytes},
        {SQLITE_LIMIT_EXPR_DEPTH, kMaxExpressionDepth},
    };
    for (const auto& [limit, value] : bounds) {
        sqlite3_limit(db, limit, value);
        if (sqlite3_limit(db, limit, -1) != value) return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

} // namespace detail

SchemaJudgement JudgeSchemaOf(const QString& path) {
    sqlite3* db = nullptr;
    QString why;
    if (const int rc = OpenGuarded(path, SQLITE_OPEN_READONLY, &db, &why); rc != SQLITE_OK)
        return {SqliteFailure(rc, why), 0, 0};
    sqlite3_busy_timeout(db, 2000);
    const SchemaVerdict verdict = JudgeSchema(db);
    sqlite3_close(db);
    return {Refusal(verdict), verdict.objects, verdict.steps};
}

} // namespace vostry::db
