#include "jet_reader.h"

#include "platform/jet/jet_format.h"

// mdbtools.h includes <glib.h> inside extern "C"; glib's C++ parts must be
// seen first.
#include <glib.h>

#include <mdbtools.h>

#include <QByteArrayView>
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vostry::jetimport {
namespace {

using db::ColumnDef;
using db::JetType;

// The low bits of a row offset; the high ones are flags.
constexpr int kRowOffsetMask = 0x1FFF;
// Long values (memo, OLE) start with a 12-byte reference.
constexpr int kLongValueHeader = MDB_MEMO_OVERHEAD;
// libmdb copies each chunk of a long value into the column's bound buffer;
// a chunk never exceeds a page, this leaves ample room.
constexpr size_t kChunkBufferSize = 64 * 1024;

QString fromUtf8(const char* s) {
    return QString::fromUtf8(s, static_cast<qsizetype>(strnlen(s, MDB_MAX_OBJ_NAME)));
}

bool isSystemName(const QString& name) {
    return name.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive);
}

SourceColumn describeColumn(const QString& table, MdbColumn* col) {
    SourceColumn c;
    c.def.name = fromUtf8(col->name);
    c.jetType = col->col_type;
    c.scale = col->col_scale;
    auto zeroLength = [&] {
        const char* p = mdb_col_get_prop(col, "AllowZeroLength");
        return p && g_ascii_strcasecmp(p, "yes") == 0;
    };
    switch (col->col_type) {
    case MDB_BOOL:
        c.def.type = JetType::Boolean;
        break;
    case MDB_BYTE:
        c.def.type = JetType::UnsignedTinyInt;
        break;
    case MDB_INT:
        c.def.type = JetType::SmallInt;
        break;
    case MDB_LONGINT:
        c.def.type = JetType::Integer;
        break;
    case MDB_MONEY:
        c.def.type = JetType::Currency;
        break;
    case MDB_FLOAT:
        c.def.type = JetType::Single;
        break;
    case MDB_DOUBLE:
        c.def.type = JetType::Double;
        break;
    case MDB_DATETIME:
        c.def.type = JetType::Date;
        break;
    case MDB_REPID:
        c.def.type = JetType::Guid;
        break;
    case MDB_NUMERIC:
        c.def.type = JetType::Numeric;
        break;
    case MDB_TEXT:
        // Jet 4 declares text sizes in bytes of UTF-16.
        c.def.type = JetType::VarWChar;
        c.def.size = col->col_size / 2;
        c.def.allowZeroLength = zeroLength();
        break;
    case MDB_MEMO:
        c.def.type = JetType::LongVarWChar;
        c.def.allowZeroLength = zeroLength();
        break;
    case MDB_BINARY:
        c.def.type = JetType::VarBinary;
        c.def.size = col->col_size;
        c.def.allowZeroLength = true;
        break;
    case MDB_OLE:
        c.def.type = JetType::LongVarBinary;
        c.def.allowZeroLength = true;
        break;
    default:
        throw ImportFailure(
            QStringLiteral("column '%1' of table '%2' has a data type (%3) that cannot be imported")
                .arg(c.def.name, table)
                .arg(col->col_type));
    }
    return c;
}

[[noreturn]] void damaged(const QString& table, const QString& what) {
    throw ImportFailure(
        QStringLiteral("table '%1' is damaged (%2); the file may be damaged").arg(table, what));
}

std::atomic<uint64_t> progress{0};

} // namespace

void NoteProgress() {
    progress.fetch_add(1, std::memory_order_relaxed);
}

uint64_t ProgressCount() {
    return progress.load(std::memory_order_relaxed);
}

struct JetReader::Handle {
    MdbHandle* mdb = nullptr;
    ~Handle() {
        if (mdb) mdb_close(mdb);
    }
};

JetReader::JetReader(const QString& path) : h_(new Handle) {
    const QByteArray file = QFile::encodeName(path);
    h_->mdb = mdb_open(file.constData(), MDB_NOFLAGS);
    if (!h_->mdb) {
        delete h_;
        throw ImportFailure(QStringLiteral("its first page cannot be read; the file is damaged"));
    }
    if (h_->mdb->f->jet_version != MDB_VER_JET4) {
        delete h_;
        throw ImportFailure(QStringLiteral("it is not a Jet 4 database"));
    }
    NoteProgress();
    const bool catalogRead = mdb_read_catalog(h_->mdb, MDB_TABLE) != nullptr;
    NoteProgress();
    if (!catalogRead) {
        const bool encrypted = h_->mdb->f->db_key != 0;
        delete h_;
        throw ImportFailure(encrypted ? QStringLiteral("its pages are encrypted (or its header "
                                                       "is damaged) and its list of tables cannot "
                                                       "be read")
                                      : QStringLiteral("its list of tables cannot be read; the "
                                                       "file is damaged"));
    }
    for (unsigned i = 0; i < h_->mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(h_->mdb->catalog, i));
        if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry)) continue;
        const QString name = fromUtf8(entry->object_name);
        if (name.isEmpty() || isSystemName(name)) continue;
        for (const QString& seen : tableNames_)
            if (seen.compare(name, Qt::CaseInsensitive) == 0) {
                delete h_;
                throw ImportFailure(
                    QStringLiteral("its list of tables names '%1' twice; the file is damaged")
                        .arg(name));
            }
        tableNames_.push_back(name);
    }
}

JetReader::~JetReader() {
    delete h_;
}

void JetReader::ReadTable(const QString& name,
                          const std::function<void(const SourceTable&)>& onTable,
                          const std::function<void(Row&&)>& onRow) {
    MdbHandle* mdb = h_->mdb;
    QByteArray utf8 = name.toUtf8();
    MdbCatalogEntry* entry = mdb_get_catalogentry_by_name(mdb, utf8.constData());
    if (!entry) throw ImportFailure(QStringLiteral("table '%1' cannot be found").arg(name));
    NoteProgress();
    MdbTableDef* table = mdb_read_table(entry);
    if (!table) damaged(name, QStringLiteral("its definition cannot be read"));
    struct TableGuard {
        MdbTableDef* t;
        ~TableGuard() { mdb_free_tabledef(t); }
    } guard{table};
    if (!mdb_read_columns(table) || table->num_cols == 0 || table->num_cols > MDB_MAX_COLS)
        damaged(name, QStringLiteral("its columns cannot be read"));
    mdb_read_indices(table);

    SourceTable out;
    out.name = name;
    out.declaredRows = table->num_rows;
    std::vector<MdbColumn*> cols;
    for (unsigned i = 0; i < table->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        cols.push_back(col);
        out.columns.push_back(describeColumn(name, col));
    }
    // The primary key, whose order the rows keep (the file hands them out
    // in physical order). Key column numbers count from 1.
    if (table->indices) {
        for (unsigned i = 0; i < table->num_idxs; ++i) {
            auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(table->indices, i));
            if (idx->index_type != 1) continue;
            for (unsigned k = 0; k < idx->num_keys && k < MDB_MAX_IDX_COLS; ++k) {
                const int colNum = idx->key_col_num[k] - 1;
                int found = -1;
                for (size_t c = 0; c < cols.size(); ++c)
                    if (cols[c]->col_num == colNum) found = static_cast<int>(c);
                if (found < 0 && colNum >= 0 && colNum < static_cast<int>(cols.size()))
                    found = colNum;
                if (found < 0) {
                    out.primaryKey.clear();
                    break;
                }
                out.primaryKey.push_back({found, idx->key_col_order[k] == MDB_DESC});
            }
            break;
        }
    }

    onTable(out);

    std::vector<char> chunk(kChunkBufferSize);
    std::vector<MdbField> fields(MDB_MAX_COLS);
    const int pageSize = static_cast<int>(mdb->fmt->pg_size);
    const auto* page = reinterpret_cast<const char*>(mdb->pg_buf);

    auto readLong = [&](MdbColumn* col, const MdbField& f, const QString& column) -> QByteArray {
        const uint32_t header = static_cast<uint32_t>(jet::ReadInt32(page + f.start));
        const uint32_t length = header & 0x3FFFFFFF;
        if ((header & 0x80000000u) && length > static_cast<uint32_t>(f.siz - kLongValueHeader))
            damaged(name, QStringLiteral("a value of column '%1' is cut short").arg(column));
        std::memcpy(chunk.data(), page + f.start, kLongValueHeader);
        col->bind_ptr = chunk.data();
        col->cur_value_start = f.start;
        col->cur_value_len = f.siz;
        size_t size = 0;
        NoteProgress();
        void* data = mdb_ole_read_full(mdb, col, &size);
        col->bind_ptr = nullptr;
        if (!data && length != 0)
            damaged(name, QStringLiteral("a long value of column '%1' cannot be read").arg(column));
        QByteArray bytes(static_cast<const char*>(data), data ? static_cast<qsizetype>(size) : 0);
        std::free(data);
        if (static_cast<uint32_t>(bytes.size()) != length)
            damaged(name, QStringLiteral("a long value of column '%1' has %2 of its %3 bytes")
                              .arg(column)
                              .arg(bytes.size())
                              .arg(length));
        return bytes;
    };

    mdb_rewind_table(table);
    NoteProgress();
    uint32_t count = 0;
    while (mdb_fetch_row(table)) {
        // Every row also reaches the writer, which notes it; here only
        // now and then (a shared counter written by two threads is slow).
        if ((count & 0xFF) == 0) NoteProgress();
        if (count >= out.declaredRows)
            damaged(name, QStringLiteral("it holds more rows than its definition counts"));
        int start = 0;
        size_t length = 0;
        if (mdb_find_row(mdb, static_cast<int>(table->cur_row) - 1, &start, &length) != 0)
            damaged(name, QStringLiteral("a row cannot be found"));
        start &= kRowOffsetMask;
        if (start + static_cast<int>(length) > pageSize)
            damaged(name, QStringLiteral("a row runs past the end of its page"));
        // The row may hold fewer columns than the table (columns added
        // later): those read as Null.
        if (mdb_crack_row(table, start, length, fields.data()) < 0)
            damaged(name, QStringLiteral("a row cannot be decoded"));
        Row row;
        row.reserve(cols.size());
        for (size_t i = 0; i < cols.size(); ++i) {
            const MdbField& f = fields[i];
            const SourceColumn& sc = out.columns[i];
            if (sc.jetType == MDB_BOOL) {
                // A Boolean lives in the null mask: set means True.
                row.push_back(Variant::FromBool(!f.is_null));
                continue;
            }
            if (f.is_null) {
                row.push_back(Variant::Null());
                continue;
            }
            if (f.siz < 0 || f.start < 0 || f.start + f.siz > pageSize)
                damaged(name, QStringLiteral("a value of column '%1' lies outside its page")
                                  .arg(sc.def.name));
            const char* p = page + f.start;
            auto need = [&](int bytes) {
                if (f.siz < bytes)
                    damaged(name,
                            QStringLiteral("a value of column '%1' is cut short").arg(sc.def.name));
            };
            switch (sc.jetType) {
            case MDB_BYTE:
                need(1);
                row.push_back(Variant::FromByte(static_cast<uint8_t>(*p)));
                break;
            case MDB_INT:
                need(2);
                row.push_back(Variant::FromInteger(jet::ReadInt16(p)));
                break;
            case MDB_LONGINT:
                need(4);
                row.push_back(Variant::FromLong(jet::ReadInt32(p)));
                break;
            case MDB_MONEY:
                need(8);
                row.push_back(Variant::FromCurrency(jet::ReadInt64(p)));
                break;
            case MDB_FLOAT:
                need(4);
                row.push_back(Variant::FromSingle(jet::ReadSingle(p)));
                break;
            case MDB_DOUBLE:
                need(8);
                row.push_back(Variant::FromDouble(jet::ReadDouble(p)));
                break;
            case MDB_DATETIME:
                need(8);
                row.push_back(Variant::FromDate(jet::ReadDouble(p)));
                break;
            case MDB_REPID:
                need(16);
                row.push_back(Variant::FromString(jet::FormatGuid(QByteArrayView(p, 16))));
                break;
            case MDB_NUMERIC:
                need(17);
                row.push_back(
                    Variant::FromString(jet::DecodeDecimal(QByteArrayView(p, 17), sc.scale)));
                break;
            case MDB_TEXT:
                row.push_back(Variant::FromString(jet::DecodeText(QByteArrayView(p, f.siz))));
                break;
            case MDB_BINARY:
                row.push_back(Variant::FromBytes(QByteArray(p, f.siz)));
                break;
            case MDB_MEMO:
            case MDB_OLE: {
                QByteArray bytes;
                if (f.siz != 0) {
                    need(kLongValueHeader);
                    bytes = readLong(cols[i], f, sc.def.name);
                }
                if (sc.jetType == MDB_MEMO)
                    row.push_back(Variant::FromString(jet::DecodeText(bytes)));
                else
                    row.push_back(Variant::FromBytes(bytes));
                break;
            }
            }
        }
        onRow(std::move(row));
        ++count;
    }
    if (count != out.declaredRows)
        damaged(name,
                QStringLiteral("%1 of its %2 rows could be read").arg(count).arg(out.declaredRows));
}

} // namespace vostry::jetimport
