// SPDX-License-Identifier: MIT
#pragma once

#include "platform/database/connection.h"
#include "platform/database/jet_types.h"
#include "platform/variant.h"

#include <QString>
#include <optional>
#include <vector>

namespace vostry::db {

enum class CursorType { ForwardOnly = 0, Keyset = 1, Dynamic = 2, Static = 3 };
enum class LockType { ReadOnly = 1, Pessimistic = 2, Optimistic = 3, BatchOptimistic = 4 };

// Edit modes with the numbers callers compare with.
constexpr int adEditNone = 0;
constexpr int adEditInProgress = 1;
constexpr int adEditAdd = 2;

class Recordset;

// One column of the current row. Reading or writing it when there is no
// current row is error 3021.
class Field {
  public:
    const QString& Name() const;
    JetType Type() const;
    int DefinedSize() const;
    Variant Value() const;
    void SetValue(const Variant& v);
    Field& operator=(const Variant& v) {
        SetValue(v);
        return *this;
    }

  private:
    friend class Recordset;
    Field(Recordset* rs, int index) : rs_(rs), index_(index) {}
    Recordset* rs_;
    int index_;
};

// A client-side recordset: the rows of one query held in memory with a
// current position. Changes are written back to the table row by row (by
// its row id) when Update is called, or implicitly when the position moves
// off a changed row, as the original data layer did.
class Recordset {
  public:
    Recordset() = default;
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // Runs source (a SELECT, with "?" parameters bound from params) and
    // holds its rows, positioned on the first. A single-table query with a
    // lock type other than read-only can be changed; any other cannot.
    void Open(const QString& source, Connection& connection,
              CursorType cursor = CursorType::Dynamic, LockType lock = LockType::Optimistic,
              const std::vector<Variant>& params = {});
    // Holds rows made by the caller (read-only).
    void OpenRows(const QString& source, std::vector<ColumnDef> columns,
                  std::vector<std::vector<Variant>> rows);
    // Closing with a pending edit is error 3219: cancel or update it first.
    void Close();
    int State() const { return open_ ? 1 : 0; }
    const QString& Source() const { return source_; }
    CursorType Cursor() const { return cursor_; }

    bool Eof() const;
    bool Bof() const;
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    // The number of rows, counting one begun by AddNew and not deleted ones.
    long RecordCount() const;

    int FieldCount() const;
    // Fields by name (without regard to case; error 3265 when there is no
    // such column) or by 0-based index.
    Field Fields(const QString& name);
    Field Fields(int index);
    Field operator()(const QString& name) { return Fields(name); }
    bool HasField(const QString& name) const;

    void AddNew();
    void Update();
    void CancelUpdate();
    void Delete();
    int EditMode() const { return editMode_; }
    bool Updatable() const { return updatable_; }

  private:
    friend class Field;
    struct Column {
        ColumnDef def;
        QString baseName; // the table column it comes from; empty for an expression
    };
    struct Row {
        std::vector<Variant> values;
        int64_t rowid = 0;
        bool deleted = false;
    };

    static PreparedQuery& prepare(const QString& source, Connection& connection, LockType lock);
    void requireOpen() const;
    void requireCurrent() const;
    void requireUpdatable() const;
    int columnIndex(const QString& name) const;
    Variant convertForColumn(const Column& c, const Variant& v) const;
    // The table, column, row key and value of a value the column refused.
    QString describeValue(int index, const Variant& v) const;
    void commitPending();
    void reload(Row& row);
    int firstVisible() const;
    int lastVisible() const;
    int nextVisible(int from) const;
    int prevVisible(int from) const;

    Connection* conn_ = nullptr;
    QString source_;
    QString baseTable_;
    CursorType cursor_ = CursorType::Dynamic;
    bool open_ = false;
    bool updatable_ = false;
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    // Rows not deleted (kept as rows come and go, so that Eof and Bof need
    // no count of the rows).
    long live_ = 0;
    int pos_ = 0;
    int editMode_ = adEditNone;
    std::vector<Variant> backup_;
    std::vector<bool> dirty_;
    int posBeforeAdd_ = 0;
};

// The value of a column of a statement's current row as a recordset reads
// it: typed by the column's declaration where it has one (`declared`), else
// by the stored value. For loops that read many rows once, without a
// recordset's copy of them.
Variant ColumnValue(sqlite3_stmt* statement, int column, const ColumnDef* declared);
// The column as a 16-bit number where it is declared as a whole number (or
// not declared) and stored as an integer that fits one: the number its
// value converts to. Nothing otherwise; the caller then converts the
// column's value (ColumnValue), with that conversion's errors.
std::optional<int16_t> ColumnInt16(sqlite3_stmt* statement, int column, const ColumnDef* declared);

} // namespace vostry::db
