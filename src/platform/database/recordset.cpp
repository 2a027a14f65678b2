// SPDX-License-Identifier: MIT
#include "platform/database/recordset.h"

#include "platform/quoted_extract.h"
#include "platform/runtime_error.h"

#include <QDateTime>
#include <cmath>
#include <sqlite3.h>

namespace vostry::db {
namespace {

// Name under which withRowId selects the row id. That column comes first in the result, and
// prepare and Open start reading at index 1 when it is there, so it does not appear among a
// recordset's fields.
const char* const kRowIdAlias = "__vostry_rowid__";

// A text column's value. The file holds its texts as UTF-8: read as they
// are stored, they need no conversion inside the database on the way.
QString textOf(sqlite3_stmt* st, int i) {
    // The text must be fetched before its length: sqlite3_column_text may convert the value, and
    // sqlite3_column_bytes then gives the size of that UTF-8 form.
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    return QString::fromUtf8(p, sqlite3_column_bytes(st, i));
}

// The value of a result column as the column's declared type reads it.
Variant readValue(sqlite3_stmt* st, int i, const ColumnDef* def) {
    // The stored type is asked for before any value is fetched, because SQLite's column getters
    // may convert the value and leave its type undefined. NULL, BLOB and TEXT are settled by what
    // is stored; the declared type mostly decides how numbers are read.
    int t = sqlite3_column_type(st, i);
    if (t == SQLITE_NULL) return Variant::Null();
    // The bytes are copied, since SQLite's pointer holds only until the statement steps again, is
    // reset or is finalized.
    if (t == SQLITE_BLOB)
        return Variant::FromBytes(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)),
                                             sqlite3_column_bytes(st, i)));
    if (t == SQLITE_TEXT) {
        QString s = textOf(st, i);
        // Text stored in a column declared binary still comes back as bytes, in its UTF-8 form, so
        // such a column does not yield a string.
        if (def && IsBinaryType(def->type)) return Variant::FromBytes(s.toUtf8());
        return Variant::FromString(s);
    }
    // With no declaration only the stored number is left to go by: 70000 becomes a Long, while
    // 3000000000 does not fit 32 bits and becomes a Double.
    if (!def) {
        if (t == SQLITE_INTEGER) {
            sqlite3_int64 v = sqlite3_column_int64(st, i);
            if (v >= INT32_MIN && v <= INT32_MAX) return Variant::FromLong(static_cast<int32_t>(v));
            return Variant::FromDouble(static_cast<double>(v));
        }
        return Variant::FromDouble(sqlite3_column_double(st, i));
    }
    // The whole-number cases return their own type only if the stored value is an integer within
    // its range. Otherwise they break to the code after the switch, which widens instead of
    // cutting: 40000 in a SmallInt column is read as the Long 40000, and 1.5 as the Double 1.5.
    switch (def->type) {
    case JetType::Boolean:
        return Variant::FromBool(sqlite3_column_int64(st, i) != 0);
    case JetType::SmallInt: {
        sqlite3_int64 v = sqlite3_column_int64(st, i);
        if (t == SQLITE_INTEGER && v >= -32768 && v <= 32767)
            return Variant::FromInteger(static_cast<int16_t>(v));
        break;
    }
    case JetType::UnsignedTinyInt: {
        sqlite3_int64 v = sqlite3_column_int64(st, i);
        if (t == SQLITE_INTEGER && v >= 0 && v <= 255)
            return Variant::FromByte(static_cast<uint8_t>(v));
        break;
    }
    case JetType::Integer: {
        sqlite3_int64 v = sqlite3_column_int64(st, i);
        if (t == SQLITE_INTEGER && v >= INT32_MIN && v <= INT32_MAX)
            return Variant::FromLong(static_cast<int32_t>(v));
        break;
    }
    case JetType::Single:
        return Variant::FromSingle(static_cast<float>(sqlite3_column_double(st, i)));
    case JetType::Currency:
        // Currency is held as a whole number of ten-thousandths, so 1.25 becomes 12500. Rounding,
        // not truncating, keeps a product that lands just under a whole number from losing a unit.
        return Variant::FromCurrency(std::llround(sqlite3_column_double(st, i) * 10000.0));
    case JetType::Date:
        return Variant::FromDate(sqlite3_column_double(st, i));
    // Stored text has already returned above, so a number gets here; SQLite renders it as text,
    // and 42 is read as "42".
    case JetType::VarWChar:
    case JetType::LongVarWChar:
    case JetType::Guid:
        return Variant::FromString(textOf(st, i));
    default:
        break;
    }
    // Reached by types without a case of their own and by whole numbers that failed their range or
    // storage check.
    if (t == SQLITE_INTEGER) {
        sqlite3_int64 v = sqlite3_column_int64(st, i);
        if (v >= INT32_MIN && v <= INT32_MAX) return Variant::FromLong(static_cast<int32_t>(v));
    }
    return Variant::FromDouble(sqlite3_column_double(st, i));
}

// Whether a statement's text has a keyword (outside quotes) that makes its
// rows something other than rows of one table.
bool hasAggregateKeyword(const QString& sql) {
    // The text is upper-cased once so that the search below can be case-sensitive. A match makes
    // prepare open the statement without a row id, which leaves the recordset read-only.
    QString upper = TranslateSql(sql).toUpper();
    static const char* const words[] = {"DISTINCT", "GROUP",     "UNION",
                                        "EXCEPT",   "INTERSECT", "JOIN"};
    for (const char* w : words) {
        int at = 0;
        QLatin1String word(w);
        while ((at = upper.indexOf(word, at)) >= 0) {
            // The word must stand alone: a letter, digit or underscore on either side makes it
            // part of a name, so GROUP_ID does not count as GROUP.
            bool startOk = at == 0 || !(upper[at - 1].isLetterOrNumber() || upper[at - 1] == u'_');
            int end = at + word.size();
            bool endOk =
                end >= upper.size() || !(upper[end].isLetterOrNumber() || upper[end] == u'_');
            if (startOk && endOk) {
                // Make sure it is not inside a quoted text: count quotes before it.
                int quotes = 0;
                // An odd number of quotes before the word means it lies inside a literal, as JOIN
                // does in 'x JOIN y'. A doubled quote within a literal adds two and leaves the
                // parity as it was.
                for (int k = 0; k < at; ++k)
                    if (upper[k] == u'\'') ++quotes;
                if (quotes % 2 == 0) return true;
            }
            // The search goes on behind this occurrence, as a later one may be a real keyword.
            at = end;
        }
    }
    return false;
}

// The statement with the row id as an extra first column, or an empty text
// when it does not start with SELECT.
QString withRowId(const QString& sql) {
    // Leading white space is skipped and kept. "SELECT a FROM t" becomes "SELECT _rowid_ AS
    // __vostry_rowid__, a FROM t".
    int i = 0;
    while (i < sql.size() && sql[i].isSpace())
        ++i;
    if (sql.mid(i, 6).compare(QLatin1String("select"), Qt::CaseInsensitive) != 0) return QString();
    // White space must follow the word, so that a longer word beginning with "select" is not
    // split.
    if (i + 6 < sql.size() && !sql[i + 6].isSpace()) return QString();
    return sql.left(i + 6) + QStringLiteral(" _rowid_ AS %1,").arg(QLatin1String(kRowIdAlias)) +
           sql.mid(i + 6);
}

} // namespace

Variant ColumnValue(sqlite3_stmt* statement, int column, const ColumnDef* declared) {
    return readValue(statement, column, declared);
}

// Boolean is turned away although it passes as an integer type: ColumnValue reads it as true or
// false, so a stored 5 would not stand for the number 5 there.
std::optional<int16_t> ColumnInt16(sqlite3_stmt* statement, int column, const ColumnDef* declared) {
    if (declared && (!IsIntegerType(declared->type) || declared->type == JetType::Boolean))
        return std::nullopt;
    if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) return std::nullopt;
    const sqlite3_int64 v = sqlite3_column_int64(statement, column);
    if (v < -32768 || v > 32767) return std::nullopt;
    return static_cast<int16_t>(v);
}

// ---- Field ----

const QString& Field::Name() const {
    // The reference points into the recordset's column list, which Close clears and Open replaces,
    // so it must not be kept beyond either.
    return rs_->columns_[index_].def.name;
}
JetType Field::Type() const {
    return rs_->columns_[index_].def.type;
}
int Field::DefinedSize() const {
    return rs_->columns_[index_].def.size;
}

Variant Field::Value() const {
    rs_->requireCurrent();
    return rs_->rows_[rs_->pos_].values[index_];
}

// Changes only the row in memory and marks the column dirty; the table is written by Update,
// called directly or through commitPending when the position moves.
void Field::SetValue(const Variant& v) {
    rs_->requireCurrent();
    rs_->requireUpdatable();
    const auto& col = rs_->columns_[index_];
    if (col.baseName.isEmpty()) Raise(err::MultipleStepFailed);
    // Conversion comes before any change to the row, so a refused value leaves the row, the edit
    // mode and the dirty marks as they were.
    Variant converted;
    try {
        converted = rs_->convertForColumn(col, v);
    } catch (RuntimeError& e) {
        // The same error travels on, with the table, column, row key and value added to it.
        e.SetWhere(rs_->describeValue(index_, v));
        throw;
    }
    auto& row = rs_->rows_[rs_->pos_];
    // The first change to an existing row saves all its values for CancelUpdate; later changes
    // must not overwrite that copy. A row begun by AddNew is already in adEditAdd and needs none,
    // as cancelling removes it whole.
    if (rs_->editMode_ == adEditNone) {
        rs_->editMode_ = adEditInProgress;
        rs_->backup_ = row.values;
        rs_->dirty_.assign(rs_->columns_.size(), false);
    }
    row.values[index_] = converted;
    rs_->dirty_[index_] = true;
}

// ---- Recordset ----

// The statement for a source, kept by the connection: prepared, and its
// columns described, the first time the source is opened.
PreparedQuery& Recordset::prepare(const QString& source, Connection& connection, LockType lock) {
    // The lock type is part of the key because one source can give two different statements: a
    // writable open may carry the extra row id column, a read-only one does not.
    const QString key =
        (lock == LockType::ReadOnly ? QStringLiteral("R:") : QStringLiteral("W:")) + source;
    if (PreparedQuery* kept = connection.FindQuery(key)) return *kept;

    QString translated = TranslateSql(source);
    // Try with the row id first, so that rows of one table can be written
    // back; a statement that cannot carry it is opened as it stands.
    std::unique_ptr<Statement> st;
    bool hasRowId = false;
    QString rowIdSql = lock == LockType::ReadOnly ? QString() : withRowId(translated);
    if (!rowIdSql.isEmpty() && !hasAggregateKeyword(translated)) {
        try {
            // Preparing fails where the table has no _rowid_, as with a WITHOUT ROWID table. The
            // error is dropped and the plain statement prepared below, whose own errors do reach
            // the caller.
            st = std::make_unique<Statement>(connection, rowIdSql);
            hasRowId = true;
        } catch (const RuntimeError&) {
            st.reset();
        }
    }
    if (!st) st = std::make_unique<Statement>(connection, translated);

    // The raw handle is taken before ownership of the Statement moves to the connection; the
    // object itself stays where it is, so the handle remains good for the loop below.
    sqlite3_stmt* s = st->get();
    PreparedQuery& q = connection.KeepQuery(key, std::move(st));
    q.hasRowId = hasRowId;
    const int first = hasRowId ? 1 : 0;
    const int n = sqlite3_column_count(s);
    QString table;
    // Starts true only with a row id, and turns false at the first column that is an expression or
    // comes from another table. One row id can only address rows of a single table.
    bool oneTable = hasRowId;
    // The declared columns of the origin table last seen: a statement's
    // columns mostly come from one table, so it is looked up once.
    QString declaredOf;
    std::vector<ColumnDef> declaredColumns;
    // Where the next column is looked for first: "*" and most column lists
    // name a table's columns in their declared order.
    std::size_t expected = 0;
    for (int i = first; i < n; ++i) {
        QueryColumn c;
        c.def.name = QString::fromUtf8(sqlite3_column_name(s, i));
        // SQLite gives a null table and origin name for an expression; for an aliased column it
        // gives the names behind the alias.
        const char* originTable = sqlite3_column_table_name(s, i);
        const char* originColumn = sqlite3_column_origin_name(s, i);
        std::optional<ColumnDef> def;
        if (originTable && originColumn) {
            QString t = QString::fromUtf8(originTable);
            if (table.isEmpty()) table = t;
            if (t.compare(table, Qt::CaseInsensitive) != 0) oneTable = false;
            c.baseName = QString::fromUtf8(originColumn);
            if (declaredOf.isNull() || t.compare(declaredOf, Qt::CaseInsensitive) != 0) {
                declaredColumns = connection.Columns(t);
                declaredOf = t;
                expected = 0;
            }
            // Matches a declared column by the origin name, not the shown one, so an alias does
            // not hide the declaration.
            const auto named = [&](std::size_t at) {
                return declaredColumns[at].name.compare(c.baseName, Qt::CaseInsensitive) == 0;
            };
            // For columns a, b, c and "SELECT b, c", b misses at position 0 and the scan finds it
            // at 1, which sets expected to 2; c then matches at once. If the scan runs to the end,
            // the column stays undeclared.
            std::size_t at = expected;
            if (at >= declaredColumns.size() || !named(at))
                for (at = 0; at < declaredColumns.size() && !named(at); ++at) {
                }
            if (at < declaredColumns.size()) {
                def = declaredColumns[at];
                expected = at + 1;
            }
        } else {
            oneTable = false;
        }
        if (def) {
            // The declaration replaces the whole definition, so the name the query shows, which
            // may be an alias, is saved and put back.
            QString shown = c.def.name;
            c.def = *def;
            c.def.name = shown;
            c.declared = true;
        } else {
            // An expression: typed by what it holds.
            c.def.type = JetType::Double;
        }
        q.columns.push_back(std::move(c));
    }
    q.table = table;
    q.oneTable = oneTable;
    q.described = true;
    return q;
}

void Recordset::Open(const QString& source, Connection& connection, CursorType cursor,
                     LockType lock, const std::vector<Variant>& params) {
    if (open_)
        Raise(err::OperationNotAllowed,
              QStringLiteral("Operation is not allowed when the object is open."));
    PreparedQuery& q = prepare(source, connection, lock);
    // Rows are gathered in local variables, and the members are set only once the loop is done. An
    // error while binding or stepping therefore leaves the recordset closed.
    StatementRun st(*q.statement);
    st->Bind(params);
    connection.CountStatement();

    sqlite3_stmt* s = st->get();
    const bool hasRowId = q.hasRowId;
    const int first = hasRowId ? 1 : 0;
    const size_t n = q.columns.size();
    std::vector<Column> columns;
    columns.reserve(n);
    for (const QueryColumn& c : q.columns)
        columns.push_back(Column{c.def, c.baseName});
    std::vector<Row> rows;
    while (st->Step()) {
        Row r;
        r.values.reserve(n);
        // Kept beside the values, not among them; Update, Delete and reload find the table row by
        // it.
        if (hasRowId) r.rowid = sqlite3_column_int64(s, 0);
        for (size_t i = 0; i < n; ++i) {
            const QueryColumn& c = q.columns[i];
            Variant v = readValue(s, static_cast<int>(i) + first, c.declared ? &c.def : nullptr);
            // Expression columns take their type from their first value.
            if (!c.declared && rows.empty() && !v.IsNull()) {
                // Only the first row counts, since rows is empty only while that one is read. A
                // null there leaves the column as Double, whatever later rows hold.
                auto vt = v.VarType();
                columns[i].def.type = vt == Variant::Type::String  ? JetType::LongVarWChar
                                      : vt == Variant::Type::Bytes ? JetType::LongVarBinary
                                      : vt == Variant::Type::Long  ? JetType::Integer
                                                                   : JetType::Double;
            }
            r.values.push_back(std::move(v));
        }
        rows.push_back(std::move(r));
    }

    conn_ = &connection;
    source_ = source;
    cursor_ = cursor;
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    live_ = static_cast<long>(rows_.size());
    baseTable_ = q.table;
    // Needs all three: every column from one table, a table name, and a lock that allows writing.
    // Where it fails, the base names are cleared too, so no column claims a table column to write
    // to.
    updatable_ = q.oneTable && !q.table.isEmpty() && lock != LockType::ReadOnly;
    if (!updatable_)
        for (auto& c : columns_)
            c.baseName.clear();
    editMode_ = adEditNone;
    // With no rows this gives 0, which equals rows_.size() and so counts as past the end.
    pos_ = firstVisible();
    open_ = true;
}

void Recordset::OpenRows(const QString& source, std::vector<ColumnDef> columns,
                         std::vector<std::vector<Variant>> rows) {
    if (open_)
        Raise(err::OperationNotAllowed,
              QStringLiteral("Operation is not allowed when the object is open."));
    // Without a connection or base table nothing can be written back, and requireUpdatable refuses
    // every change. Each row must hold as many values as there are columns, because fields index
    // into it by column.
    conn_ = nullptr;
    source_ = source;
    columns_.clear();
    for (auto& c : columns)
        columns_.push_back(Column{std::move(c), QString()});
    rows_.clear();
    for (auto& r : rows)
        rows_.push_back(Row{std::move(r), 0, false});
    live_ = static_cast<long>(rows_.size());
    baseTable_.clear();
    updatable_ = false;
    editMode_ = adEditNone;
    pos_ = firstVisible();
    open_ = true;
}

void Recordset::Close() {
    requireOpen();
    // Checked before anything is cleared, so that after the error the pending edit can still be
    // updated or cancelled.
    if (editMode_ != adEditNone) Raise(err::OperationNotAllowed);
    open_ = false;
    rows_.clear();
    live_ = 0;
    columns_.clear();
    conn_ = nullptr;
}

void Recordset::requireOpen() const {
    if (!open_)
        Raise(err::OperationNotAllowed,
              QStringLiteral("Operation is not allowed when the object is closed."));
}

void Recordset::requireCurrent() const {
    requireOpen();
    // Past the end, before the start and on a row just deleted all count as having no current row.
    if (pos_ < 0 || pos_ >= static_cast<int>(rows_.size()) || rows_[pos_].deleted)
        Raise(err::NoCurrentRecord);
}

void Recordset::requireUpdatable() const {
    if (!updatable_ || !conn_) Raise(err::RecordsetNotUpdatable);
}

int Recordset::firstVisible() const {
    return nextVisible(-1);
}
int Recordset::lastVisible() const {
    return prevVisible(static_cast<int>(rows_.size()));
}

// Deleted rows stay in rows_ and are stepped over here, so positions keep their meaning. Starting
// from -1 gives the first visible row.
int Recordset::nextVisible(int from) const {
    int i = from + 1;
    while (i < static_cast<int>(rows_.size()) && rows_[i].deleted)
        ++i;
    return i; // rows_.size() means past the end
}

int Recordset::prevVisible(int from) const {
    int i = from - 1;
    while (i >= 0 && rows_[i].deleted)
        --i;
    return i; // -1 means before the start
}

bool Recordset::Eof() const {
    requireOpen();
    // live_ is tested first because deleting the last remaining row leaves pos_ on it, inside the
    // list; Eof and Bof must both be true then.
    return live_ == 0 || pos_ >= static_cast<int>(rows_.size());
}

bool Recordset::Bof() const {
    requireOpen();
    return live_ == 0 || pos_ < 0;
}

void Recordset::MoveFirst() {
    requireOpen();
    // The edit is saved before the position changes. If Update raises an error, pos_ still points
    // at the edited row, where the caller can correct or cancel it.
    commitPending();
    pos_ = firstVisible();
}

void Recordset::MoveLast() {
    requireOpen();
    commitPending();
    int last = lastVisible();
    // With no visible row, lastVisible gives -1; the position goes past the end instead, where
    // MoveFirst would also put it.
    pos_ = last < 0 ? static_cast<int>(rows_.size()) : last;
}

void Recordset::MoveNext() {
    requireOpen();
    if (Eof()) Raise(err::NoCurrentRecord);
    commitPending();
    // Works from a deleted row as well: with rows 0, 1 and 2 and row 1 just deleted, this goes to
    // 2 and MovePrevious to 0.
    pos_ = nextVisible(pos_);
}

void Recordset::MovePrevious() {
    requireOpen();
    if (Bof()) Raise(err::NoCurrentRecord);
    commitPending();
    pos_ = prevVisible(pos_);
}

long Recordset::RecordCount() const {
    requireOpen();
    return live_;
}

int Recordset::FieldCount() const {
    requireOpen();
    return static_cast<int>(columns_.size());
}

// Whether two names of the same length are the same without regard to
// case. Names are nearly always plain ASCII, compared here letter by letter;
// a name with any other character is left to the full case folding.
static bool sameNameNoCase(const QString& a, const QString& b) {
    // Both names must have the same length, since the loop runs over a's length and reads b at the
    // same places; columnIndex checks that first.
    const QChar* p = a.constData();
    const QChar* q = b.constData();
    for (qsizetype i = 0, n = a.size(); i < n; ++i) {
        char16_t x = p[i].unicode(), y = q[i].unicode();
        if (x >= 0x80 || y >= 0x80) return a.compare(b, Qt::CaseInsensitive) == 0;
        // In ASCII a small letter lies 32 above its capital: 'A' is 65 and 'a' is 97.
        if (x >= u'A' && x <= u'Z') x += 32;
        if (y >= u'A' && y <= u'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

// If several columns share a name, the first one wins; the others can be reached only by index.
int Recordset::columnIndex(const QString& name) const {
    // Names that differ in length never match, whatever their case.
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].def.name.size() == name.size() &&
            sameNameNoCase(columns_[i].def.name, name))
            return static_cast<int>(i);
    return -1;
}

bool Recordset::HasField(const QString& name) const {
    requireOpen();
    return columnIndex(name) >= 0;
}

Field Recordset::Fields(const QString& name) {
    requireOpen();
    int i = columnIndex(name);
    if (i < 0) Raise(err::ItemNotFound);
    return Field(this, i);
}

Field Recordset::Fields(int index) {
    requireOpen();
    if (index < 0 || index >= static_cast<int>(columns_.size())) Raise(err::ItemNotFound);
    return Field(this, index);
}

Variant Recordset::convertForColumn(const Column& c, const Variant& v) const {
    // An Empty value is stored as null too, for every column type, before any conversion is tried.
    if (v.IsNull() || v.IsEmpty()) return Variant::Null();
    const ColumnDef& d = c.def;
    // Specific errors raised inside, such as Overflow for 300 in an UnsignedTinyInt column, are
    // replaced by MultipleStepFailed in the handler below.
    try {
        if (IsTextType(d.type)) {
            QString s = v.CStr();
            // Only VarWChar has a limit; -1 means none. The length is counted in UTF-16 units, and
            // a text of exactly the limit is accepted.
            int limit = d.type == JetType::VarWChar ? TextSize(d) : -1;
            if (limit >= 0 && s.size() > limit) Raise(err::MultipleStepFailed);
            return Variant::FromString(s);
        }
        switch (d.type) {
        case JetType::Boolean:
            return Variant::FromBool(v.CBool());
        case JetType::SmallInt:
            return Variant::FromInteger(v.CInt());
        case JetType::UnsignedTinyInt: {
            int32_t x = v.CLng();
            if (x < 0 || x > 255) Raise(err::Overflow);
            return Variant::FromByte(static_cast<uint8_t>(x));
        }
        case JetType::Integer:
            return Variant::FromLong(v.CLng());
        case JetType::BigInt:
            // Whole numbers of this type are carried as Double with the fraction cut toward zero:
            // 7.9 becomes 7 and -7.9 becomes -7.
            return Variant::FromDouble(std::trunc(v.CDbl()));
        case JetType::Single:
            return Variant::FromSingle(static_cast<float>(v.CDbl()));
        case JetType::Currency:
            return Variant::FromCurrency(std::llround(v.CDbl() * 10000.0));
        case JetType::Date: {
            if (v.VarType() == Variant::Type::String) {
                QDateTime dt = QDateTime::fromString(v.CStr().trimmed(), Qt::ISODate);
                if (!dt.isValid()) Raise(err::TypeMismatch);
                // Day zero of the serial date, with the time as a fraction of a day: 1900-01-01
                // 06:00 is 194400000 ms later, and divided by 86400000 gives 2.25.
                QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
                return Variant::FromDate(base.msecsTo(dt) / 86400000.0);
            }
            return Variant::FromDate(v.DateSerial());
        }
        case JetType::LongVarBinary:
        case JetType::VarBinary:
            return Variant::FromBytes(v.Bytes());
        default:
            return Variant::FromDouble(v.CDbl());
        }
    } catch (const RuntimeError&) {
        // The provider reports every value it cannot take the same way.
        Raise(err::MultipleStepFailed);
    }
}

QString Recordset::describeValue(int index, const Variant& v) const {
    // A value is shown as text, cut to 60 characters.
    auto shown = [](const Variant& value) {
        QString text;
        // This text goes into an error already on its way, so a value that cannot be shown becomes
        // "?" instead of raising another error.
        try {
            text = value.VarType() == Variant::Type::Bytes
                       ? QString::fromLatin1(value.Bytes().toHex())
                       : value.CStr();
        } catch (const RuntimeError&) {
            text = QStringLiteral("?");
        }
        return QLatin1Char('"') + QuotedExtract(text) + QLatin1Char('"');
    };
    QString where = QStringLiteral("table %1, column %2")
                        .arg(QuotedExtract(baseTable_), QuotedExtract(columns_[index].def.name));
    // The first column is the key of the tables that have one.
    const Variant& key = rows_[pos_].values[0];
    // The key is left out when it is the refused column itself, or still null, as in a new row
    // whose key has not been set.
    if (index != 0 && !key.IsNull())
        where += QStringLiteral(", row %1 = %2").arg(columns_[0].def.name, shown(key));
    return where + QStringLiteral(", value ") + shown(v);
}

void Recordset::AddNew() {
    requireOpen();
    requireUpdatable();
    // A pending edit is written first, because the recordset holds only one edit state. Only after
    // that is the position saved for CancelUpdate.
    commitPending();
    posBeforeAdd_ = pos_;
    Row r;
    r.values.assign(columns_.size(), Variant::Null());
    // The new row goes to the end, so no other row's index shifts and CancelUpdate can remove it
    // with pop_back.
    rows_.push_back(std::move(r));
    ++live_;
    pos_ = static_cast<int>(rows_.size()) - 1;
    editMode_ = adEditAdd;
    backup_.clear();
    dirty_.assign(columns_.size(), false);
}

void Recordset::commitPending() {
    if (editMode_ != adEditNone) Update();
}

// Reads an inserted row back so that values the database filled in, such as defaults and generated
// keys, show in memory. Called only for updatable recordsets, where every column has a base name.
void Recordset::reload(Row& row) {
    QStringList names;
    for (const auto& c : columns_)
        names << SqlName(c.baseName);
    StatementRun st(conn_->Kept(QStringLiteral("SELECT %1 FROM %2 WHERE _rowid_ = ?")
                                    .arg(names.join(QLatin1String(", ")), SqlName(baseTable_))));
    st->BindInt64(1, row.rowid);
    conn_->CountStatement();
    // If the row is not found, the values set by the caller stay.
    if (!st->Step()) return;
    for (size_t i = 0; i < columns_.size(); ++i)
        row.values[i] = readValue(st->get(), static_cast<int>(i), &columns_[i].def);
}

void Recordset::Update() {
    requireOpen();
    if (editMode_ == adEditNone) return;
    requireUpdatable();
    Row& row = rows_[pos_];
    // The zero-length property is recorded but never enforced: the upgrade
    // writes "" into columns created without it, and refusing it there would
    // stop the upgrade for good.
    QStringList names, marks;
    std::vector<Variant> params;
    for (size_t i = 0; i < columns_.size(); ++i) {
        // Only columns that were set are written, so an insert leaves the others to their defaults
        // and an update does not touch them.
        if (!dirty_[i]) continue;
        names << SqlName(columns_[i].baseName);
        marks << QStringLiteral("?");
        params.push_back(row.values[i]);
    }
    if (editMode_ == adEditAdd) {
        // SQLite has no form of INSERT with an empty column list, so a row with nothing set needs
        // DEFAULT VALUES.
        QString sql = names.isEmpty()
                          ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(SqlName(baseTable_))
                          : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(SqlName(baseTable_), names.join(QLatin1String(", ")),
                                     marks.join(QLatin1String(", ")));
        {
            StatementRun st(conn_->Kept(sql));
            st->Bind(params);
            conn_->CountStatement();
            st->Step();
        }
        // SQLite keeps one last row id for the connection, so it must be read before another
        // insert runs there. reload needs it to find the row.
        row.rowid = sqlite3_last_insert_rowid(conn_->Handle());
        reload(row);
    } else if (!names.isEmpty()) {
        QStringList sets;
        for (const auto& n : names)
            sets << n + QStringLiteral(" = ?");
        StatementRun st(conn_->Kept(QStringLiteral("UPDATE %1 SET %2 WHERE _rowid_ = ?")
                                        .arg(SqlName(baseTable_), sets.join(QLatin1String(", ")))));
        // Parameters follow the order of the SET list, and the row id comes last: with two changed
        // columns they take places 1 and 2, and the row id 3.
        for (size_t i = 0; i < params.size(); ++i)
            st->BindOne(static_cast<int>(i) + 1, params[i]);
        st->BindInt64(static_cast<int>(params.size()) + 1, row.rowid);
        conn_->CountStatement();
        st->Step();
        // SQLite counts a matched row even if its values stay equal, so zero means no row with
        // this id was updated.
        if (sqlite3_changes(conn_->Handle()) == 0)
            Raise(err::ProviderFailure,
                  QStringLiteral("Row cannot be located for updating. Some values may "
                                 "have been changed since it was last read."));
    }
    // Reached only on success. After an error the edit mode, saved values and dirty marks remain,
    // so Update can be tried again or CancelUpdate called.
    editMode_ = adEditNone;
    backup_.clear();
    dirty_.clear();
}

void Recordset::CancelUpdate() {
    requireOpen();
    if (editMode_ == adEditAdd) {
        rows_.pop_back();
        --live_;
        pos_ = posBeforeAdd_;
        // Keeps the restored position no further than one past the last row, which is where Eof is
        // true.
        if (pos_ > static_cast<int>(rows_.size())) pos_ = static_cast<int>(rows_.size());
    } else if (editMode_ == adEditInProgress) {
        rows_[pos_].values = backup_;
    }
    editMode_ = adEditNone;
    backup_.clear();
    dirty_.clear();
}

void Recordset::Delete() {
    requireCurrent();
    requireUpdatable();
    // A row not yet inserted has nothing in the table to delete, so dropping it from memory is
    // enough, and the position returns to where AddNew was called.
    if (editMode_ == adEditAdd) {
        CancelUpdate();
        return;
    }
    if (editMode_ == adEditInProgress) CancelUpdate();
    Row& row = rows_[pos_];
    {
        StatementRun st(conn_->Kept(
            QStringLiteral("DELETE FROM %1 WHERE _rowid_ = ?").arg(SqlName(baseTable_))));
        st->BindInt64(1, row.rowid);
        conn_->CountStatement();
        st->Step();
    }
    // Marked only after the statement has run, so an error leaves the row visible. The position
    // stays on the deleted row, and reading a field raises NoCurrentRecord until the caller moves.
    row.deleted = true;
    --live_;
}

} // namespace vostry::db
