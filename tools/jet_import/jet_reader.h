// SPDX-License-Identifier: MIT
#pragma once

#include "platform/database/jet_types.h"
#include "platform/variant.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vostry::jetimport {

// A failure with the one-line reason the tool reports.
class ImportFailure : public std::runtime_error {
  public:
    explicit ImportFailure(const QString& why) : std::runtime_error(why.toStdString()), why_(why) {}
    const QString& Why() const { return why_; }

  private:
    QString why_;
};

// One column of a Jet table with its declared type in our terms.
struct SourceColumn {
    db::ColumnDef def;
    int jetType = 0; // libmdb's column type (MDB_TEXT, ...)
    int scale = 0;   // Decimal columns
};

struct KeyPart {
    int column = 0; // index into the table's columns
    bool descending = false;
};

// A user table as the file declares it.
struct SourceTable {
    QString name;
    std::vector<SourceColumn> columns;
    uint32_t declaredRows = 0;       // the row count the table definition holds
    std::vector<KeyPart> primaryKey; // empty: the table has none
};

// One value of a row in the form our storage keeps it: Booleans as -1/0,
// currency and dates as numbers, texts as UTF-8, binary values as bytes.
// Cells are made without being cleared first: whoever adds a row sets
// every cell of it.
struct Cell {
    enum class Kind : uint8_t { Null, Integer, Real, Text, Blob };
    Kind kind;
    uint32_t size; // Text, Blob: the number of bytes
    union {
        int64_t integer; // Integer
        double real;     // Real
        size_t offset;   // Text, Blob: where the bytes begin in the block
    };
};

// Rows of one table as cells, with the bytes of their texts and binary
// values beside them. A block is filled, handed on and reused, so that the
// rows of a table cost no allocation of their own.
class RowBlock {
  public:
    // The rows a block takes before it is handed on.
    static constexpr size_t kRows = 512;

    // Empties the block for rows of `columns` cells, with room for kRows of
    // them (a block is reused for tables of any width).
    void Clear(int columns) {
        columns_ = columns;
        rows_ = 0;
        used_ = 0;
        if (cellCapacity_ < kRows * size_t(columns)) {
            cellCapacity_ = kRows * size_t(columns);
            cells_ = std::make_unique_for_overwrite<Cell[]>(cellCapacity_);
        }
        // Bytes() never points nowhere, not even for an empty value.
        if (!bytes_) {
            capacity_ = size_t(64) << 10;
            bytes_ = std::make_unique_for_overwrite<char[]>(capacity_);
        }
    }
    int Columns() const { return columns_; }
    size_t Rows() const { return rows_; }
    size_t ByteCount() const { return used_; }
    const Cell* Row(size_t row) const { return cells_.get() + row * size_t(columns_); }
    const char* Bytes(const Cell& cell) const { return bytes_.get() + cell.offset; }
    // Where every cell's offset counts from.
    const char* ByteBase() const { return bytes_.get(); }

    // The cells of a new row, every one of them to be set.
    Cell* AddRow() {
        const size_t used = rows_ * size_t(columns_);
        if (cellCapacity_ - used < size_t(columns_)) growCells();
        ++rows_;
        return cells_.get() + used;
    }
    // Room for up to `n` bytes at offset ByteCount(); Commit says how many
    // were written.
    char* Reserve(size_t n) { return capacity_ - used_ >= n ? bytes_.get() + used_ : growBytes(n); }
    void Commit(size_t n) { used_ += n; }
    // Adds bytes and points the cell at them.
    void PutBytes(Cell& cell, Cell::Kind kind, const char* data, size_t n);

  private:
    char* growBytes(size_t n);
    void growCells();

    int columns_ = 0;
    size_t rows_ = 0;
    std::unique_ptr<Cell[]> cells_;
    size_t cellCapacity_ = 0;
    std::unique_ptr<char[]> bytes_;
    size_t used_ = 0;
    size_t capacity_ = 0;
};

// How a table's rows came out of the file.
struct TableRead {
    uint32_t rows = 0;
    // The rows came in the primary key's order (always true without a key).
    bool inKeyOrder = true;
};

// Counts steps of work (a catalog read, a row, a long value), so that a
// watchdog can tell a long conversion from one stuck in the reader library
// on a damaged file.
void NoteProgress();
uint64_t ProgressCount();

// Reads a Jet 4 file through libmdb. Every failure is an ImportFailure with
// a reason fit for the player; a damaged file may still crash the library,
// which is why this runs in a process of its own.
class JetReader {
  public:
    explicit JetReader(const QString& path);
    ~JetReader();
    JetReader(const JetReader&) = delete;
    JetReader& operator=(const JetReader&) = delete;

    // The user tables (no system tables) in catalog order.
    const std::vector<QString>& TableNames() const { return tableNames_; }

    // A table as the file declares it.
    SourceTable Describe(const QString& name);

    // Reads the rows of a table that Describe gave, in physical order,
    // appended to `block` (set up for the table's columns by the caller);
    // onBlockFull is called whenever the block holds enough to hand on, and
    // must leave `block` empty. Checks the number of rows against the table
    // definition.
    TableRead ReadRows(const SourceTable& table, RowBlock& block,
                       const std::function<void()>& onBlockFull);

  private:
    struct Handle;
    std::unique_ptr<Handle> h_;
    std::vector<QString> tableNames_;
};

} // namespace vostry::jetimport
