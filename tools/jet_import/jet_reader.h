#pragma once

#include "platform/database/jet_types.h"
#include "platform/variant.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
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

using Row = std::vector<Variant>;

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

    // Reads one table: hands its declaration to onTable, then every row in
    // physical order to onRow, and checks the number of rows against the
    // table definition.
    void ReadTable(const QString& name, const std::function<void(const SourceTable&)>& onTable,
                   const std::function<void(Row&&)>& onRow);

  private:
    struct Handle;
    Handle* h_;
    std::vector<QString> tableNames_;
};

} // namespace vostry::jetimport
