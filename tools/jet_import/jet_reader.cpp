// SPDX-License-Identifier: MIT
#include "jet_reader.h"

#include "platform/jet/jet_format.h"
#include "platform/quoted_extract.h"

// mdbtools.h includes <glib.h> inside extern "C"; glib's C++ parts must be
// seen first.
#include <glib.h>

#include <mdbtools.h>

#include <QByteArrayView>
#include <QFile>
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <type_traits>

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
                .arg(c.def.name, table, QString::number(col->col_type)));
    }
    return c;
}

// Little-endian numbers as a page holds them, in one load where the
// machine is little-endian too.
inline uint16_t load16(const unsigned char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
}

inline uint32_t load32(const unsigned char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

[[noreturn]] void damaged(const QString& table, const QString& what) {
    throw ImportFailure(QStringLiteral("table '%1' is damaged (%2); the file may be damaged")
                            .arg(QuotedExtract(table), what));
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

JetReader::JetReader(const QString& path) : h_(std::make_unique<Handle>()) {
    const QByteArray file = QFile::encodeName(path);
    h_->mdb = mdb_open(file.constData(), MDB_NOFLAGS);
    if (!h_->mdb)
        throw ImportFailure(QStringLiteral("its first page cannot be read; the file is damaged"));
    if (h_->mdb->f->jet_version != MDB_VER_JET4)
        throw ImportFailure(QStringLiteral("it is not a Jet 4 database"));
    NoteProgress();
    const bool catalogRead = mdb_read_catalog(h_->mdb, MDB_TABLE) != nullptr;
    NoteProgress();
    if (!catalogRead) {
        const bool encrypted = h_->mdb->f->db_key != 0;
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
            if (seen.compare(name, Qt::CaseInsensitive) == 0)
                throw ImportFailure(
                    QStringLiteral("its list of tables names '%1' twice; the file is damaged")
                        .arg(QuotedExtract(name)));
        tableNames_.push_back(name);
    }
}

JetReader::~JetReader() = default;

char* RowBlock::growBytes(size_t n) {
    const size_t capacity = std::max(used_ + n, 2 * capacity_);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (used_) std::memcpy(grown.get(), bytes_.get(), used_);
    bytes_ = std::move(grown);
    capacity_ = capacity;
    return bytes_.get() + used_;
}

void RowBlock::growCells() {
    const size_t used = rows_ * size_t(columns_);
    const size_t capacity = std::max(used + size_t(columns_), 2 * cellCapacity_);
    auto grown = std::make_unique_for_overwrite<Cell[]>(capacity);
    if (used) std::memcpy(grown.get(), cells_.get(), used * sizeof(Cell));
    cells_ = std::move(grown);
    cellCapacity_ = capacity;
}

void RowBlock::PutBytes(Cell& cell, Cell::Kind kind, const char* data, size_t n) {
    if (n) std::memcpy(Reserve(n), data, n);
    cell.kind = kind;
    cell.offset = used_;
    cell.size = static_cast<uint32_t>(n);
    used_ += n;
}

namespace {

// A value of the form our storage keeps, as a Variant: the primary key's
// values are compared in Jet's order, which the engine's values know.
Variant keyVariant(const RowBlock& block, const Cell& cell, const SourceColumn& column) {
    const QByteArrayView bytes(cell.kind == Cell::Kind::Text || cell.kind == Cell::Kind::Blob
                                   ? block.Bytes(cell)
                                   : nullptr,
                               cell.size);
    switch (cell.kind) {
    case Cell::Kind::Null:
        return Variant::Null();
    case Cell::Kind::Integer:
        switch (column.jetType) {
        case MDB_BYTE:
            return Variant::FromByte(static_cast<uint8_t>(cell.integer));
        case MDB_INT:
            return Variant::FromInteger(static_cast<int16_t>(cell.integer));
        default:
            return Variant::FromLong(static_cast<int32_t>(cell.integer));
        }
    case Cell::Kind::Real:
        return Variant::FromDouble(cell.real);
    case Cell::Kind::Text:
        return Variant::FromString(QString::fromUtf8(bytes));
    case Cell::Kind::Blob:
        return Variant::FromBytes(bytes.toByteArray());
    }
    return Variant::Null();
}

// Jet's order for the primary key: Null first, texts without regard to case.
int compareValues(const Variant& a, const Variant& b) {
    const auto& x = a.Raw();
    const auto& y = b.Raw();
    if (x.index() == y.index()) {
        // The common cases without conversions: keys are whole numbers or texts.
        if (auto* i = std::get_if<int32_t>(&x)) {
            const int32_t j = std::get<int32_t>(y);
            return *i < j ? -1 : (*i > j ? 1 : 0);
        }
        if (auto* i = std::get_if<int16_t>(&x)) {
            const int16_t j = std::get<int16_t>(y);
            return *i < j ? -1 : (*i > j ? 1 : 0);
        }
        if (auto* s = std::get_if<QString>(&x)) {
            const int r = s->compare(std::get<QString>(y), Qt::CaseInsensitive);
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
        if (auto* s = std::get_if<QByteArray>(&x)) {
            const int r = s->compare(std::get<QByteArray>(y));
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
    }
    if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
    const double p = a.CDbl(), q = b.CDbl();
    return p < q ? -1 : (p > q ? 1 : 0);
}

// Rows go on to the writer in blocks of about this size.
constexpr size_t kBlockRows = RowBlock::kRows;
constexpr size_t kBlockBytes = size_t(1) << 20;
// What libmdb allows a long value read in one go.
constexpr size_t kLongChunkLimit = 0x100000;

} // namespace

namespace {

// The data pages of a table, one after the other, exactly as libmdb's
// mdb_read_next_dpg hands them out. libmdb reads the bitmap page of a
// usage map of bitmap pages (the kind big tables have) again for every
// data page, which costs about as much as reading the data page itself;
// here each bitmap page is read once. Any other kind of map, or a bitmap
// page that cannot be read, is left to libmdb.
class DataPages {
  public:
    explicit DataPages(MdbTableDef* table) : t_(table), mdb_(table->entry->mdb) {}

    // Reads the next data page into the handle's page buffer; false after
    // the last one.
    bool Next() {
        const size_t pageSize = static_cast<size_t>(mdb_->fmt->pg_size);
        if (general_ || !t_->usage_map || t_->map_sz < 1 || t_->usage_map[0] != 1 || pageSize <= 4)
            return mdb_read_next_dpg(t_) != 0;
        for (;;) {
            const int32_t next = findNext(t_->cur_phys_pg);
            if (next < 0) {
                general_ = true;
                return mdb_read_next_dpg(t_) != 0;
            }
            if (next == 0 || static_cast<uint32_t>(next) == t_->cur_phys_pg) return false;
            if (mdb_read_pg(mdb_, static_cast<unsigned long>(next)) == 0) return false;
            t_->cur_phys_pg = static_cast<uint32_t>(next);
            // A page the map names wrongly is passed over.
            if (mdb_->pg_buf[0] == MDB_PAGE_DATA &&
                static_cast<unsigned long>(mdb_get_int32(mdb_->pg_buf, 4)) == t_->entry->table_pg)
                return true;
        }
    }

  private:
    // The next page after `start` that the map marks, 0 if none, below 0
    // if a bitmap page cannot be read.
    int32_t findNext(uint32_t start) {
        const uint32_t bitsPerPage = static_cast<uint32_t>(mdb_->fmt->pg_size) * 8 - 32;
        const uint32_t mapPages = (static_cast<uint32_t>(t_->map_sz) - 1) / 4;
        uint32_t index = (start + 1) / bitsPerPage;
        uint32_t bit = (start + 1) % bitsPerPage;
        for (; index < mapPages; ++index) {
            const auto page = static_cast<uint32_t>(
                mdb_get_int32(t_->usage_map, static_cast<int>(index * 4 + 1)));
            // (An absent bitmap page leaves the starting bit as it is.)
            if (page == 0) continue;
            const unsigned char* bits = bitmap(index, page);
            if (!bits) return -1;
            while (bit < bitsPerPage) {
                // Sixty-four bits at a time where they are aligned and clear.
                if (std::endian::native == std::endian::little && bit % 64 == 0 &&
                    bit + 64 <= bitsPerPage) {
                    uint64_t word;
                    std::memcpy(&word, bits + bit / 8, sizeof word);
                    if (word == 0) {
                        bit += 64;
                        continue;
                    }
                    bit += static_cast<uint32_t>(std::countr_zero(word));
                    return static_cast<int32_t>(index * bitsPerPage + bit);
                }
                if (bits[bit / 8] & (1u << (bit % 8)))
                    return static_cast<int32_t>(index * bitsPerPage + bit);
                ++bit;
            }
            bit = 0;
        }
        return 0;
    }

    // The bits of bitmap page `page`, the `index`th of the map.
    const unsigned char* bitmap(uint32_t index, uint32_t page) {
        if (bitmaps_.size() <= index) bitmaps_.resize(size_t(index) + 1);
        std::vector<unsigned char>& bits = bitmaps_[index];
        if (bits.empty()) {
            const auto pageSize = static_cast<size_t>(mdb_->fmt->pg_size);
            if (mdb_read_alt_pg(mdb_, page) != mdb_->fmt->pg_size) return nullptr;
            bits.assign(mdb_->alt_pg_buf + 4, mdb_->alt_pg_buf + pageSize);
        }
        return bits.data();
    }

    MdbTableDef* t_;
    MdbHandle* mdb_;
    std::vector<std::vector<unsigned char>> bitmaps_;
    bool general_ = false;
};

// A table definition with its columns and indexes, freed with the guard.
struct TableDef {
    MdbTableDef* t = nullptr;
    TableDef(MdbHandle* mdb, const QString& name) {
        const QByteArray utf8 = name.toUtf8();
        MdbCatalogEntry* entry = mdb_get_catalogentry_by_name(mdb, utf8.constData());
        if (!entry)
            throw ImportFailure(
                QStringLiteral("table '%1' cannot be found").arg(QuotedExtract(name)));
        NoteProgress();
        t = mdb_read_table(entry);
        if (!t) damaged(name, QStringLiteral("its definition cannot be read"));
        if (!mdb_read_columns(t) || t->num_cols == 0 || t->num_cols > MDB_MAX_COLS) {
            mdb_free_tabledef(t);
            damaged(name, QStringLiteral("its columns cannot be read"));
        }
        mdb_read_indices(t);
    }
    ~TableDef() { mdb_free_tabledef(t); }
    TableDef(const TableDef&) = delete;
    TableDef& operator=(const TableDef&) = delete;
    MdbColumn* Column(unsigned i) const {
        return static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
    }
};

} // namespace

SourceTable JetReader::Describe(const QString& name) {
    const TableDef def(h_->mdb, name);
    MdbTableDef* table = def.t;
    SourceTable out;
    out.name = name;
    out.declaredRows = table->num_rows;
    std::vector<MdbColumn*> cols;
    for (unsigned i = 0; i < table->num_cols; ++i) {
        cols.push_back(def.Column(i));
        out.columns.push_back(describeColumn(name, cols.back()));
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
    return out;
}

TableRead JetReader::ReadRows(const SourceTable& out, RowBlock& block,
                              const std::function<void()>& onBlockFull) {
    MdbHandle* mdb = h_->mdb;
    const QString& name = out.name;
    const TableDef def(mdb, name);
    MdbTableDef* table = def.t;
    if (table->num_cols != out.columns.size())
        damaged(name, QStringLiteral("its columns cannot be read"));
    std::vector<MdbColumn*> cols;
    for (unsigned i = 0; i < table->num_cols; ++i)
        cols.push_back(def.Column(i));

    const int columnCount = static_cast<int>(cols.size());
    std::vector<char> chunk;     // sized when a long value on other pages is read
    std::vector<char> longValue; // a memo's stored bytes, before they become text
    std::vector<MdbField> fields(MDB_MAX_COLS);
    const int pageSize = static_cast<int>(mdb->fmt->pg_size);
    const auto* page = reinterpret_cast<const char*>(mdb->pg_buf);

    // A memo or OLE value whose bytes follow its 12-byte reference in the
    // row, or lie on other pages (read through libmdb): hands the bytes to
    // `take` (a piece at a time) and checks that they are all there.
    auto readLong = [&](MdbColumn* col, const MdbField& f, const QString& column, auto&& take) {
        const uint32_t header = static_cast<uint32_t>(jet::ReadInt32(page + f.start));
        const uint32_t length = header & 0x3FFFFFFF;
        const auto wrongLength = [&](size_t got) {
            damaged(name, QStringLiteral("a long value of column '%1' has %2 of its %3 bytes")
                              .arg(column, QString::number(got), QString::number(length)));
        };
        if (header & 0x80000000u) {
            const size_t inRow = static_cast<size_t>(f.siz - kLongValueHeader);
            if (length > inRow)
                damaged(name, QStringLiteral("a value of column '%1' is cut short")
                                  .arg(QuotedExtract(column)));
            if (inRow != length) wrongLength(inRow);
            take(page + f.start + kLongValueHeader, inRow);
            return;
        }
        char reference[kLongValueHeader];
        std::memcpy(reference, page + f.start, kLongValueHeader);
        if (chunk.empty()) chunk.resize(kChunkBufferSize);
        col->bind_ptr = chunk.data();
        col->cur_value_start = f.start;
        col->cur_value_len = f.siz;
        NoteProgress();
        size_t total = 0;
        for (size_t n = mdb_ole_read(mdb, col, reference, kLongChunkLimit); n != 0;
             n = mdb_ole_read_next(mdb, col, reference)) {
            // A damaged chain of pages may run on, or round in a circle.
            if (total + n > length) {
                col->bind_ptr = nullptr;
                wrongLength(total + n);
            }
            take(chunk.data(), n);
            total += n;
        }
        col->bind_ptr = nullptr;
        if (total != length) wrongLength(total);
    };

    // Jet text as UTF-8 in the block.
    auto putText = [&](Cell& cell, QByteArrayView stored) {
        const size_t size = static_cast<size_t>(stored.size());
        char* to = block.Reserve(2 * size);
        // Most texts are short: empty, or a few uncompressed ASCII units,
        // taken here without a call; the rest are decoded in general.
        qsizetype n = -2;
        const auto* b = reinterpret_cast<const unsigned char*>(stored.data());
        const bool compressed = size >= 2 && load16(b) == 0xFEFF;
        if (size == 0) {
            n = 0;
        } else if (!compressed && size <= 8) {
            unsigned wide = 0;
            for (size_t i = 0; i + 1 < size; i += 2) {
                wide |= b[i + 1] | (b[i] & 0x80u);
                to[i / 2] = static_cast<char>(b[i]);
            }
            if (!wide) n = qsizetype(size / 2);
        } else if (compressed && size >= 6 && size <= 10) {
            // Four to eight ASCII bytes, as two stretches that overlap.
            uint32_t first, last;
            std::memcpy(&first, b + 2, sizeof first);
            std::memcpy(&last, b + size - 4, sizeof last);
            if (!(((first | (first - 0x01010101u)) | (last | (last - 0x01010101u))) &
                  0x80808080u)) {
                std::memcpy(to, &first, sizeof first);
                std::memcpy(to + size - 6, &last, sizeof last);
                n = qsizetype(size - 2);
            }
        }
        if (n == -2) n = jet::DecodeTextToUtf8(stored, to);
        if (n < 0) {
            const QByteArray text = jet::DecodeText(stored).toUtf8();
            block.PutBytes(cell, Cell::Kind::Text, text.constData(), size_t(text.size()));
            return;
        }
        cell.kind = Cell::Kind::Text;
        cell.offset = block.ByteCount();
        cell.size = static_cast<uint32_t>(n);
        block.Commit(size_t(n));
    };

    // The primary key's values of the last row, to see whether the rows
    // come in its order. A key of one whole-number column (the common
    // case) is compared as a number straight from its cell.
    std::vector<Variant> previousKey(out.primaryKey.size()), key(out.primaryKey.size());
    std::vector<int> keyParts(cols.size(), -1);
    for (size_t k = 0; k < out.primaryKey.size(); ++k)
        keyParts[out.primaryKey[k].column] = static_cast<int>(k);
    const int numberKey = [&] {
        if (out.primaryKey.size() != 1) return -1;
        const int column = out.primaryKey[0].column;
        const int type = out.columns[column].jetType;
        return type == MDB_BYTE || type == MDB_INT || type == MDB_LONGINT ? column : -1;
    }();
    const bool variantKey = !out.primaryKey.empty() && numberKey < 0;
    bool previousNumberNull = false;
    int64_t previousNumber = 0;
    TableRead read;

    // One value as our storage keeps it, for the rows libmdb cracked and
    // the columns the plain path below leaves to it.
    auto convert = [&](int i, const MdbField& f, bool plain, Cell& cell) {
        const SourceColumn& sc = out.columns[i];
        if (sc.jetType == MDB_BOOL) {
            // A Boolean lives in the null mask: set means True.
            cell.kind = Cell::Kind::Integer;
            cell.integer = f.is_null ? 0 : -1;
            return;
        }
        if (f.is_null) {
            cell.kind = Cell::Kind::Null;
            return;
        }
        if (!plain && (f.siz < 0 || f.start < 0 || f.start + f.siz > pageSize))
            damaged(name, QStringLiteral("a value of column '%1' lies outside its page")
                              .arg(QuotedExtract(sc.def.name)));
        const char* p = page + f.start;
        auto need = [&](int bytes) {
            if (f.siz < bytes)
                damaged(name, QStringLiteral("a value of column '%1' is cut short")
                                  .arg(QuotedExtract(sc.def.name)));
        };
        auto integer = [&](int64_t v) {
            cell.kind = Cell::Kind::Integer;
            cell.integer = v;
        };
        auto real = [&](double v) {
            cell.kind = Cell::Kind::Real;
            cell.real = v;
        };
        auto text = [&](const QString& s) {
            const QByteArray bytes = s.toUtf8();
            block.PutBytes(cell, Cell::Kind::Text, bytes.constData(), size_t(bytes.size()));
        };
        switch (sc.jetType) {
        case MDB_BYTE:
            need(1);
            integer(static_cast<uint8_t>(*p));
            break;
        case MDB_INT:
            need(2);
            integer(jet::ReadInt16(p));
            break;
        case MDB_LONGINT:
            need(4);
            integer(jet::ReadInt32(p));
            break;
        case MDB_MONEY:
            need(8);
            real(static_cast<double>(jet::ReadInt64(p)) / 10000.0);
            break;
        case MDB_FLOAT:
            need(4);
            real(static_cast<double>(jet::ReadSingle(p)));
            break;
        case MDB_DOUBLE:
        case MDB_DATETIME:
            need(8);
            real(jet::ReadDouble(p));
            break;
        case MDB_REPID:
            need(16);
            text(jet::FormatGuid(QByteArrayView(p, 16)));
            break;
        case MDB_NUMERIC:
            need(17);
            text(jet::DecodeDecimal(QByteArrayView(p, 17), sc.scale));
            break;
        case MDB_TEXT:
            putText(cell, QByteArrayView(p, f.siz));
            break;
        case MDB_BINARY:
            block.PutBytes(cell, Cell::Kind::Blob, p, size_t(f.siz));
            break;
        case MDB_MEMO:
            if (f.siz == 0) {
                putText(cell, QByteArrayView());
                break;
            }
            need(kLongValueHeader);
            longValue.clear();
            readLong(cols[i], f, sc.def.name, [&](const char* data, size_t n) {
                longValue.insert(longValue.end(), data, data + n);
            });
            putText(cell, QByteArrayView(longValue.data(), qsizetype(longValue.size())));
            break;
        case MDB_OLE: {
            cell.kind = Cell::Kind::Blob;
            cell.offset = block.ByteCount();
            if (f.siz == 0) break;
            need(kLongValueHeader);
            size_t size = 0;
            readLong(cols[i], f, sc.def.name, [&](const char* data, size_t n) {
                std::memcpy(block.Reserve(n), data, n);
                block.Commit(n);
                size += n;
            });
            cell.size = static_cast<uint32_t>(size);
            break;
        }
        }
    };

    // The key's value of column `i`, just converted into `cell`. Texts as
    // they are stored, not through UTF-8 (which has no form for a lone
    // surrogate).
    auto keyValue = [&](int i, const MdbField& f, const Cell& cell) {
        const SourceColumn& sc = out.columns[i];
        if (sc.jetType == MDB_BOOL) return Variant::FromBool(!f.is_null);
        if (f.is_null) return Variant::Null();
        if (sc.jetType == MDB_TEXT)
            return Variant::FromString(jet::DecodeText(QByteArrayView(page + f.start, f.siz)));
        if (sc.jetType == MDB_MEMO)
            return Variant::FromString(
                jet::DecodeText(QByteArrayView(longValue.data(), qsizetype(longValue.size()))));
        return keyVariant(block, cell, sc);
    };

    // Where each column's value lies in a row, as libmdb finds it, for the
    // rows laid out as the table declares them (nearly all): its general
    // decoding costs as much as the rest of the reading. The row must hold
    // every column, each value inside the row; any other row (a damaged
    // one, or one written before columns were added) is left to libmdb,
    // so that it is read, or refused, exactly as before. The common kinds
    // of value are converted on the spot; the others (`Other`) go through
    // `convert` as libmdb's rows do.
    enum class Plain : uint8_t { Bool, Byte, Int16, Int32, Double, Text, Binary, Memo, Other };
    struct ColumnPlace {
        unsigned nullByte;
        unsigned char nullBit;
        bool fixed;
        Plain kind;
        bool variantKey;     // a part of a key compared as Variants
        unsigned fixedStart; // from the row's start, past the column count
        int fixedSize;
        unsigned varColumn;
        // Where the value's bounds lie in `spans`: a fixed column's pair is
        // set once for the table, a variable column's is the row's pair of
        // offsets. Either way the value runs from the first to the second.
        unsigned span;
    };
    std::vector<ColumnPlace> places;
    unsigned fixedColumns = 0, maxNullByte = 0, maxVarColumn = 0, maxFixedEnd = 0;
    bool anyVarColumn = false;
    for (MdbColumn* col : cols) {
        if (col->col_num < 0 || col->fixed_offset < 0 || col->col_size < 0 ||
            col->fixed_offset > 0xFFFF || col->col_size > 0xFFFF) {
            places.clear();
            break;
        }
        const bool fixed = col->is_fixed != 0;
        // A fixed number shorter than its type is refused by `convert`.
        auto number = [&](Plain kind, int bytes) {
            return fixed && col->col_size >= bytes ? kind : Plain::Other;
        };
        Plain kind = Plain::Other;
        switch (col->col_type) {
        case MDB_BOOL:
            kind = Plain::Bool;
            break;
        case MDB_BYTE:
            kind = number(Plain::Byte, 1);
            break;
        case MDB_INT:
            kind = number(Plain::Int16, 2);
            break;
        case MDB_LONGINT:
            kind = number(Plain::Int32, 4);
            break;
        case MDB_DOUBLE:
        case MDB_DATETIME:
            kind = number(Plain::Double, 8);
            break;
        case MDB_TEXT:
            kind = Plain::Text;
            break;
        case MDB_BINARY:
            kind = Plain::Binary;
            break;
        case MDB_MEMO:
            // A memo key is compared as read whole, by `convert`.
            kind = variantKey && keyParts[places.size()] >= 0 ? Plain::Other : Plain::Memo;
            break;
        }
        const ColumnPlace c{unsigned(col->col_num) / 8,
                            static_cast<unsigned char>(1u << (unsigned(col->col_num) % 8)),
                            fixed,
                            kind,
                            variantKey && keyParts[places.size()] >= 0,
                            unsigned(col->fixed_offset) + 2,
                            col->col_size,
                            col->var_col_num,
                            0};
        maxNullByte = std::max(maxNullByte, c.nullByte);
        if (c.fixed) {
            ++fixedColumns;
            maxFixedEnd = std::max(maxFixedEnd, c.fixedStart + unsigned(c.fixedSize));
        } else {
            anyVarColumn = true;
            maxVarColumn = std::max(maxVarColumn, c.varColumn);
        }
        places.push_back(c);
    }
    const bool hasVarColumns = table->num_var_cols > 0;
    // The fixed columns' bounds, then the row's variable offsets.
    std::vector<unsigned> spans;
    for (ColumnPlace& c : places)
        if (c.fixed) {
            c.span = unsigned(spans.size());
            spans.push_back(c.fixedStart);
            spans.push_back(c.fixedStart + unsigned(c.fixedSize));
        }
    const size_t varBase = spans.size();
    for (ColumnPlace& c : places)
        if (!c.fixed) c.span = unsigned(varBase) + c.varColumn;
    const auto* bytes = reinterpret_cast<const unsigned char*>(page);
    auto u16 = [bytes](size_t at) { return unsigned(load16(bytes + at)); };
    // Checks that the row at `rowStart` is laid out plainly; if so, points
    // `nullMask` at its null mask and fills the variable offsets of `spans`.
    const unsigned char* nullMask = nullptr;
    const bool planned = places.size() == cols.size();
    auto plainRow = [&](int rowStart, size_t rowSize) {
        if (!planned || rowSize < 4) return false;
        const size_t start = size_t(rowStart);
        const size_t rowEnd = start + rowSize - 1;
        const unsigned rowCols = u16(start);
        const size_t maskSize = (rowCols + 7) / 8;
        if (maxNullByte >= maskSize) return false;
        // The trailer: the null mask, then (below it) the count of
        // variable columns and their offsets, one more than the count.
        size_t trailer = maskSize;
        unsigned rowVarCols = 0;
        if (hasVarColumns) {
            if (2 + maskSize + 2 > rowSize) return false;
            rowVarCols = u16(rowEnd - maskSize - 1);
            trailer += 2 + 2 * (size_t(rowVarCols) + 1);
            if (2 + trailer > rowSize || (anyVarColumn && maxVarColumn >= rowVarCols)) return false;
            if (spans.size() - varBase <= rowVarCols) spans.resize(varBase + rowVarCols + 1);
            unsigned* offsets = spans.data() + varBase;
            size_t at = rowEnd - maskSize - 3;
            unsigned previous = 0;
            for (size_t v = 0; v <= rowVarCols; ++v, at -= 2) {
                const unsigned offset = u16(at);
                if (offset < previous) return false;
                offsets[v] = previous = offset;
            }
            if (previous + trailer > rowSize) return false;
        } else if (anyVarColumn) {
            return false;
        }
        // Every fixed column is in the row, inside it.
        if (rowCols - rowVarCols < fixedColumns || maxFixedEnd + trailer > rowSize) return false;
        nullMask = bytes + rowEnd - maskSize + 1;
        return true;
    };

    // The cells of a plainly laid-out row (plainRow said so). Tables
    // without a key compared as Variants take the loop without its checks.
    auto readPlainRow = [&](int rowStart, Cell* row, auto keyed) {
        // Locals, which the stores into the cells cannot be taken to change;
        // few of them, so that they stay in registers across the calls.
        const unsigned char* const rowBase = bytes + rowStart;
        const unsigned* const bounds = spans.data();
        const unsigned char* const mask = nullMask;
        const ColumnPlace* const first = places.data();
        const ColumnPlace* const last = first + columnCount;
        Cell* cell = row;
        // Where a column's value lies, for the values `convert` reads and
        // the key.
        auto field = [&](const ColumnPlace& place, bool set) {
            MdbField f{};
            f.is_null = set ? 0 : 1;
            f.start = rowStart + int(bounds[place.span]);
            f.siz = int(bounds[place.span + 1] - bounds[place.span]);
            return f;
        };
        for (const ColumnPlace* c = first; c != last; ++c, ++cell) {
            const bool set = (mask[c->nullByte] & c->nullBit) != 0;
            const Plain kind = c->kind;
            if (kind == Plain::Bool) {
                cell->kind = Cell::Kind::Integer;
                cell->integer = set ? -1 : 0;
            } else if (!set) {
                cell->kind = Cell::Kind::Null;
            } else {
                const unsigned* o = bounds + c->span;
                const unsigned char* p = rowBase + o[0];
                const int size = int(o[1] - o[0]);
                bool done = true;
                // Texts, the most common values, without the table of cases.
                if (kind == Plain::Text)
                    putText(*cell, QByteArrayView(reinterpret_cast<const char*>(p), size));
                else
                    switch (kind) {
                    case Plain::Int32:
                        cell->kind = Cell::Kind::Integer;
                        cell->integer = static_cast<int32_t>(load32(p));
                        break;
                    case Plain::Int16:
                        cell->kind = Cell::Kind::Integer;
                        cell->integer = static_cast<int16_t>(load16(p));
                        break;
                    case Plain::Byte:
                        cell->kind = Cell::Kind::Integer;
                        cell->integer = *p;
                        break;
                    case Plain::Double:
                        cell->kind = Cell::Kind::Real;
                        cell->real = jet::ReadDouble(reinterpret_cast<const char*>(p));
                        break;
                    case Plain::Binary:
                        block.PutBytes(*cell, Cell::Kind::Blob, reinterpret_cast<const char*>(p),
                                       size_t(size));
                        break;
                    case Plain::Memo: {
                        // A memo whose bytes follow its reference in the row,
                        // exactly as many as it says; any other is read by
                        // `convert`.
                        if (size == 0) {
                            putText(*cell, QByteArrayView());
                            break;
                        }
                        const uint32_t header = size >= kLongValueHeader ? load32(p) : 0;
                        done = (header & 0x80000000u) &&
                               (header & 0x3FFFFFFF) == uint32_t(size - kLongValueHeader);
                        if (done)
                            putText(*cell, QByteArrayView(reinterpret_cast<const char*>(p) +
                                                              kLongValueHeader,
                                                          size - kLongValueHeader));
                        break;
                    }
                    case Plain::Text: // (taken above; `convert` would read it all the same)
                    case Plain::Bool:
                    case Plain::Other:
                        done = false;
                        break;
                    }
                if (!done) convert(int(c - first), field(*c, set), true, *cell);
            }
            if constexpr (decltype(keyed)::value)
                if (c->variantKey && read.inKeyOrder) {
                    const int i = int(c - first);
                    key[keyParts[i]] = keyValue(i, field(*c, set), *cell);
                }
        }
    };

    // Whether this row's key comes before the last row's.
    auto keyBeforePrevious = [&](const Cell* row) {
        if (numberKey >= 0) {
            const Cell& cell = row[numberKey];
            const bool isNull = cell.kind == Cell::Kind::Null;
            const int64_t number = isNull ? 0 : cell.integer;
            int r = 0;
            if (read.rows > 0) {
                if (isNull || previousNumberNull)
                    r = isNull == previousNumberNull ? 0 : (isNull ? -1 : 1);
                else
                    r = number < previousNumber ? -1 : (number > previousNumber ? 1 : 0);
            }
            previousNumberNull = isNull;
            previousNumber = number;
            return (out.primaryKey[0].descending ? -r : r) < 0;
        }
        bool before = false;
        if (read.rows > 0)
            for (size_t k = 0; k < key.size(); ++k) {
                int r = compareValues(key[k], previousKey[k]);
                if (out.primaryKey[k].descending) r = -r;
                if (r != 0) {
                    before = r < 0;
                    break;
                }
            }
        key.swap(previousKey);
        return before;
    };

    // One row of the current page, as libmdb's own row fetch reads it:
    // deleted rows are skipped, and so are rows it cannot decode (the count
    // at the end tells). The row's place is found as libmdb's mdb_find_row
    // finds it.
    const unsigned rowCountOffset = mdb->fmt->row_count_offset;
    // Taken into the page loop whole: as a call of its own, it keeps far
    // fewer of the row's values in registers.
    auto readRow = [&](unsigned rowNumber) __attribute__((always_inline)) {
        if (rowNumber > 1000) return;
        int start = int(u16(rowCountOffset + 2 + 2 * rowNumber));
        const int offset = start & kRowOffsetMask;
        const int next =
            rowNumber == 0 ? pageSize : int(u16(rowCountOffset + 2 * rowNumber) & kRowOffsetMask);
        if (offset >= pageSize || offset > next || next > pageSize || next == offset) return;
        const size_t length = size_t(next - offset);
        if ((start & 0x4000) && !table->noskip_del) return;
        start = offset;
        // The row may hold fewer columns than the table (columns added
        // later): those read as Null.
        // The values of a plainly laid-out row lie inside it, hence inside the page.
        const bool plain = plainRow(start, length);
        if (!plain && mdb_crack_row(table, start, length, fields.data()) < 0) return;
        // Every row also reaches the writer, which notes each block; here
        // only now and then (a shared counter written by two threads is slow).
        if ((read.rows & 0xFF) == 0) NoteProgress();
        if (read.rows >= out.declaredRows)
            damaged(name, QStringLiteral("it holds more rows than its definition counts"));
        Cell* row = block.AddRow();
        if (plain) {
            if (variantKey)
                readPlainRow(start, row, std::true_type{});
            else
                readPlainRow(start, row, std::false_type{});
        } else {
            for (int i = 0; i < columnCount; ++i) {
                convert(i, fields[i], false, row[i]);
                if (variantKey && read.inKeyOrder && keyParts[i] >= 0)
                    key[keyParts[i]] = keyValue(i, fields[i], row[i]);
            }
        }
        if (!out.primaryKey.empty() && read.inKeyOrder && keyBeforePrevious(row))
            read.inKeyOrder = false;
        ++read.rows;
        if (block.Rows() >= kBlockRows || block.ByteCount() >= kBlockBytes) onBlockFull();
    };

    // The data pages in the order libmdb's row fetch takes them; it reads
    // the first row of every later page without looking at the page's count.
    mdb_rewind_table(table);
    NoteProgress();
    DataPages pages(table);
    if (pages.Next()) {
        unsigned rowNumber = 0;
        for (;;) {
            if (rowNumber >= u16(rowCountOffset)) {
                if (!pages.Next()) break;
                rowNumber = 0;
            }
            readRow(rowNumber++);
        }
    }
    if (read.rows != out.declaredRows)
        damaged(name, QStringLiteral("%1 of its %2 rows could be read")
                          .arg(QString::number(read.rows), QString::number(out.declaredRows)));
    return read;
}

} // namespace vostry::jetimport
