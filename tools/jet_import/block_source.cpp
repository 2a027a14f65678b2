// SPDX-License-Identifier: MIT
#include "block_source.h"

#include "platform/database/connection.h"

#include <QByteArray>
#include <cstdlib>
#include <sqlite3.h>

namespace vostry::jetimport {

namespace {

// Lets SQL read the rows of an in-memory block through a virtual table, without copying them into
// a real one first. The constructor registers the module and creates the temporary table; Serve
// then names the block, and the start of a scan takes its row count and base pointers into the
// cursor. This pointer is shared by all instances and owns nothing, so the block must stay alive
// and unchanged while a scan reads it.
const RowBlock* served = nullptr;

// The cursor keeps its row's cells and what it needs of the block, so
// that a value costs one lookup.
struct Cursor : sqlite3_vtab_cursor {
    size_t row = 0;
    size_t rows = 0;
    int columns = 0;
    const Cell* cells = nullptr;
    const char* bytes = nullptr;
};

// With no block or an empty one, rows is 0 and xEof ends the scan before the cell pointers are
// read.
void point(Cursor* cursor) {
    cursor->row = 0;
    cursor->rows = served ? served->Rows() : 0;
    if (cursor->rows == 0) return;
    cursor->columns = served->Columns();
    cursor->cells = served->Row(0);
    cursor->bytes = served->ByteBase();
}

int connect(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** vtab, char**) {
    // SQLite passes module, database and table name first, so the column count is argument 3: "3"
    // declares x(c0,c1,c2). Text that is no number gives 0 and is refused.
    const int columns = argc > 3 ? std::atoi(argv[3]) : 0;
    if (columns <= 0) return SQLITE_ERROR;
    QByteArray sql = "CREATE TABLE x(";
    for (int i = 0; i < columns; ++i)
        sql += (i ? ",c" : "c") + QByteArray::number(i);
    sql += ')';
    const int rc = sqlite3_declare_vtab(db, sql.constData());
    if (rc != SQLITE_OK) return rc;
    *vtab = new sqlite3_vtab{};
    return SQLITE_OK;
}

sqlite3_module makeModule() {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = connect;
    m.xConnect = connect;
    // No constraint is taken over here, so SQLite tests each row of a full scan itself.
    m.xBestIndex = [](sqlite3_vtab*, sqlite3_index_info* info) {
        info->estimatedCost = 1e6;
        return SQLITE_OK;
    };
    m.xDisconnect = m.xDestroy = [](sqlite3_vtab* vtab) {
        delete vtab;
        return SQLITE_OK;
    };
    m.xOpen = [](sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
        *cursor = new Cursor;
        return SQLITE_OK;
    };
    m.xClose = [](sqlite3_vtab_cursor* cursor) {
        delete static_cast<Cursor*>(cursor);
        return SQLITE_OK;
    };
    m.xFilter = [](sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
        point(static_cast<Cursor*>(cursor));
        return SQLITE_OK;
    };
    m.xNext = [](sqlite3_vtab_cursor* cursor) {
        auto* c = static_cast<Cursor*>(cursor);
        ++c->row;
        // Rows lie one after another: with 3 columns, row 1 starts at cell 3. The end is judged by
        // row number, not by this pointer.
        c->cells += c->columns;
        return SQLITE_OK;
    };
    m.xEof = [](sqlite3_vtab_cursor* cursor) {
        const auto* c = static_cast<Cursor*>(cursor);
        return c->row < c->rows ? 0 : 1;
    };
    m.xColumn = [](sqlite3_vtab_cursor* cursor, sqlite3_context* ctx, int column) {
        const auto* cur = static_cast<Cursor*>(cursor);
        const Cell& c = cur->cells[column];
        // An empty text or byte string stays empty, never Null.
        switch (c.kind) {
        case Cell::Kind::Text: // (a block's bytes always exist)
            // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text.
            sqlite3_result_text(ctx, cur->bytes + c.offset, static_cast<int>(c.size),
                                SQLITE_STATIC);
            break;
        case Cell::Kind::Integer:
            sqlite3_result_int64(ctx, c.integer);
            break;
        case Cell::Kind::Null:
            break; // a column given no value reads as Null
        case Cell::Kind::Real:
            sqlite3_result_double(ctx, c.real);
            break;
        case Cell::Kind::Blob:
            // A null pointer given to sqlite3_result_blob would read as Null; a zero-length
            // zeroblob needs no pointer.
            if (c.size)
                sqlite3_result_blob(ctx, cur->bytes + c.offset, static_cast<int>(c.size),
                                    SQLITE_STATIC);
            else
                sqlite3_result_zeroblob(ctx, 0);
            break;
        }
        return SQLITE_OK;
    };
    m.xRowid = [](sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
        *rowid = static_cast<sqlite3_int64>(static_cast<Cursor*>(cursor)->row);
        return SQLITE_OK;
    };
    return m;
}

} // namespace

BlockSource::BlockSource(db::Connection& cn, int columns) : cn_(cn) {
    // SQLite keeps this address, so the module must outlive the connection's use of it.
    static const sqlite3_module module = makeModule();
    const int rc = sqlite3_create_module(cn.Handle(), "vostry_block", &module, nullptr);
    if (rc != SQLITE_OK) db::RaiseSqlite(cn.Handle(), rc);
    exec(QStringLiteral("CREATE VIRTUAL TABLE temp.vostry_block USING vostry_block(%1)")
             .arg(columns));
}

BlockSource::~BlockSource() {
    // An exception leaving a destructor would end the program.
    try {
        exec(QStringLiteral("DROP TABLE temp.vostry_block"));
    } catch (...) {
    }
}

// Takes effect at the next xFilter; null serves no rows.
void BlockSource::Serve(const RowBlock* block) {
    served = block;
}

void BlockSource::exec(const QString& sql) {
    db::Statement st(cn_, sql);
    while (st.Step()) {
    }
}

} // namespace vostry::jetimport
