// SPDX-License-Identifier: MIT
#pragma once

#include "jet_reader.h"

#include <QString>

namespace vostry::db {
class Connection;
}

namespace vostry::jetimport {

// The rows of one block, as a table that SQLite reads: the writer copies a
// whole block with one INSERT ... SELECT. SQLite then takes each value
// straight from the block, without the cost of binding it to a parameter
// first (which, per value, costs about as much as storing it).
class BlockSource {
  public:
    // Makes the source, the temporary table temp.vostry_block of `columns`
    // columns c0, c1, ... (as many as the widest table has), on the
    // connection; it is dropped with the object.
    BlockSource(db::Connection& cn, int columns);
    ~BlockSource();
    BlockSource(const BlockSource&) = delete;
    BlockSource& operator=(const BlockSource&) = delete;

    // The block the next reading of the table returns.
    static void Serve(const RowBlock* block);

  private:
    void exec(const QString& sql);

    db::Connection& cn_;
};

} // namespace vostry::jetimport
