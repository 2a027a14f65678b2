// SPDX-License-Identifier: MIT
// How fast a Jet 4 adventure is converted on opening, against the time
// libmdb itself needs to read the same rows. The import is measured end to
// end as the engine runs it: the converter process, the reading, the
// writing of our format, the row-count check, the sync and the renames.
//
// Two readings by libmdb stand beside it: every column bound as text (as
// its own export tool reads), and the floor that the closing ratio is taken
// against: every value of every table read raw, with no column bound (the
// bytes of each value as they lie in the page, memo and OLE values read
// whole), which is the least any import through libmdb must do.
//
// Inputs: the lighthouse adventure, the largest sample, and a large
// adventure generated at start-up from the lighthouse by repeating every
// data page of its tables (the rows repeat; pointers to long values stay
// valid), so that it reaches tens of megabytes as big adventures do.
//
// Run from a Release build:
//   build-rel/bench/jet_import_bench [--benchmark_filter=...]
//   build-rel/bench/jet_import_bench --write-large=PATH   (only writes the large one)
//   build-rel/bench/jet_import_bench --smoke   (a small adventure, one run of
//          each in the table and medians of three for the ratios: that it runs,
//          not a measure)
// It ends with "ratio jet_import VALUE target 2": the import of the large
// adventure against the raw read of it, wall-time medians of several runs;
// and "ratio jet_import_vs_copy_floor VALUE target 1.3": the import against
// the raw read plus SQLite's own copy of the converted rows (INSERT ...
// SELECT into a new file, one sync), the least an import through SQLite can
// cost. A figure that cannot be read ends the program with status 1.
// With --callgrind the program runs itself under callgrind (see
// callgrind_counts.h) and the ratio is in instructions, the converter
// process counted too; the table of benchmarks is left out:
//   build-rel/bench/jet_import_bench --callgrind
// The options are read as bench_options.h says; a callgrind option given as
// --callgrind=OPTION reaches the converter too.
// The converter is the one the build puts beside the program, where the
// engine finds it beside itself.

#include "bench_options.h"
#include "bench_setup.h"
#include "callgrind_counts.h"
#include "failing_reporter.h"
#include "platform/jet/jet_format.h"
#include "platform/jet/jet_import.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// mdbtools.h includes <glib.h> inside extern "C".
#include <glib.h>

#include <mdbtools.h>
#include <sqlite3.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPage = 4096;

QString jetSample(const char* name) {
    return QStringLiteral(VOSTRY_SAMPLE_FILES "/jet/") + QLatin1String(name);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

uint32_t get32(const QByteArray& b, qsizetype at) {
    return static_cast<uint32_t>(vostry::jet::ReadInt32(b.constData() + at));
}

void put32(QByteArray& b, qsizetype at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The bytes of row `row` of page `page`.
std::pair<qsizetype, qsizetype> rowBounds(const QByteArray& file, uint32_t page, int row) {
    const qsizetype base = qsizetype(page) * kPage;
    auto offset = [&](int r) {
        return static_cast<uint16_t>(vostry::jet::ReadInt16(file.constData() + base + 14 + 2 * r)) &
               0x1FFF;
    };
    return {base + offset(row), base + (row == 0 ? kPage : offset(row - 1))};
}

// The data pages of the table whose definition is on page `tdef`: its usage
// map is either inline (a start page and a bitmap) or a list of bitmap pages.
std::vector<uint32_t> dataPages(const QByteArray& file, uint32_t tdef) {
    const uint32_t pointer = get32(file, qsizetype(tdef) * kPage + 55);
    const auto [start, end] = rowBounds(file, pointer >> 8, pointer & 0xFF);
    std::vector<uint32_t> pages;
    auto take = [&](uint32_t p) {
        if (qsizetype(p + 1) * kPage <= file.size() && file[qsizetype(p) * kPage] == 0x01 &&
            get32(file, qsizetype(p) * kPage + 4) == tdef)
            pages.push_back(p);
    };
    if (file[start] == 0) {
        const uint32_t first = get32(file, start + 1);
        for (qsizetype i = 0; i < (end - start - 5) * 8; ++i)
            if (file[start + 5 + i / 8] & (1 << (i % 8))) take(first + uint32_t(i));
    } else {
        for (qsizetype m = 0; start + 1 + 4 * m + 4 <= end; ++m) {
            const uint32_t mapPage = get32(file, start + 1 + 4 * m);
            if (mapPage == 0) continue;
            for (qsizetype i = 0; i < (kPage - 4) * 8; ++i)
                if (file[qsizetype(mapPage) * kPage + 4 + i / 8] & (1 << (i % 8)))
                    take(uint32_t(m * (kPage - 4) * 8 + i));
        }
    }
    return pages;
}

struct Generated {
    QByteArray bytes;
    long rows = 0;
};

struct SourceTable {
    uint32_t tdef = 0;
    uint32_t rows = 0;
    int keyOffset = -1; // where a 4-byte primary key sits in a row, or -1
};

// The user tables of the lighthouse with, for tables keyed by a Long, the
// place of the key in their rows.
std::vector<SourceTable> lighthouseTables(const QString& source, const QByteArray& file) {
    std::vector<SourceTable> tables;
    MdbHandle* mdb = mdb_open(QFile::encodeName(source).constData(), MDB_NOFLAGS);
    mdb_read_catalog(mdb, MDB_TABLE);
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (e->object_type != MDB_TABLE || !mdb_is_user_table(e)) continue;
        if (std::strncmp(e->object_name, "MSys", 4) == 0) continue;
        SourceTable t;
        t.tdef = static_cast<uint32_t>(e->table_pg);
        t.rows = get32(file, qsizetype(t.tdef) * kPage + 16);
        MdbTableDef* def = mdb_read_table(e);
        mdb_read_columns(def);
        mdb_read_indices(def);
        for (unsigned k = 0; k < def->num_idxs; ++k) {
            auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(def->indices, k));
            if (idx->index_type != 1 || idx->num_keys != 1) continue;
            auto* col =
                static_cast<MdbColumn*>(g_ptr_array_index(def->columns, idx->key_col_num[0] - 1));
            // Jet 4 rows begin with a 2-byte column count, then the fixed columns.
            if (col->col_type == MDB_LONGINT) t.keyOffset = 2 + col->fixed_offset;
        }
        mdb_free_tabledef(def);
        tables.push_back(t);
    }
    mdb_close(mdb);
    return tables;
}

// The lighthouse with every data page of every user table repeated `copies`
// more times; each table's usage map becomes one bitmap page that lists
// them all and its row count grows to match. In the copies the primary
// keys are moved past the original ones, so that they stay unique and in
// order, as in a big adventure.
Generated largeAdventure(int copies) {
    const QString source = jetSample("adventures/lighthouse.zvd");
    QByteArray file = readAll(source);
    const QByteArray original = file;
    Generated out;
    for (const SourceTable& t : lighthouseTables(source, original)) {
        if (t.rows == 0) continue;
        const std::vector<uint32_t> own = dataPages(original, t.tdef);
        // The rows of a page, without deleted ones and pointers to moved rows.
        auto rowsOf = [&](const QByteArray& f, uint32_t page) {
            std::vector<qsizetype> starts;
            const qsizetype base = qsizetype(page) * kPage;
            const int count = vostry::jet::ReadInt16(f.constData() + base + 12);
            for (int r = 0; r < count; ++r) {
                const auto flags = static_cast<uint16_t>(
                    vostry::jet::ReadInt16(f.constData() + base + 14 + 2 * r));
                if (!(flags & 0x4000)) starts.push_back(rowBounds(f, page, r).first);
            }
            return starts;
        };
        int32_t stride = 1;
        if (t.keyOffset >= 0)
            for (uint32_t p : own)
                for (qsizetype at : rowsOf(original, p))
                    stride = std::max(
                        stride,
                        vostry::jet::ReadInt32(original.constData() + at + t.keyOffset) + 1);
        std::vector<uint32_t> all = own;
        for (int c = 0; c < copies; ++c)
            for (uint32_t p : own) {
                const uint32_t copy = static_cast<uint32_t>(file.size() / kPage);
                all.push_back(copy);
                file += original.mid(qsizetype(p) * kPage, kPage);
                if (t.keyOffset < 0) continue;
                for (qsizetype at : rowsOf(file, copy)) {
                    const qsizetype key = at + t.keyOffset;
                    put32(file, key,
                          uint32_t(vostry::jet::ReadInt32(file.constData() + key) +
                                   stride * (c + 1)));
                }
            }
        const uint32_t bitmap = static_cast<uint32_t>(file.size() / kPage);
        QByteArray map(kPage, '\0');
        map[0] = 0x05;
        map[1] = 0x01;
        for (uint32_t p : all) {
            if (p >= uint32_t((kPage - 4) * 8)) std::abort(); // one bitmap page covers it all
            map[4 + p / 8] = char(map[4 + p / 8] | (1 << (p % 8)));
        }
        file += map;
        const uint32_t pointer = get32(original, qsizetype(t.tdef) * kPage + 55);
        const auto [start, end] = rowBounds(original, pointer >> 8, pointer & 0xFF);
        file[start] = 0x01;
        put32(file, start + 1, bitmap);
        for (qsizetype i = start + 5; i < end; ++i)
            file[i] = 0;
        put32(file, qsizetype(t.tdef) * kPage + 16, t.rows * uint32_t(copies + 1));
        out.rows += long(t.rows) * (copies + 1);
    }
    out.bytes = file;
    return out;
}

// libmdb reading every row of every user table: every column bound with a
// bind size large enough for the longest memo of the samples (70,000
// characters, as UTF-8), OLE values read whole.
constexpr size_t kBindSize = 256 * 1024;

// Hands each user table of an open file, its columns read and rewound, to
// readTable, then closes the file; returns the rows readTable counted.
template <typename ReadTable> long forEachUserTable(MdbHandle* mdb, ReadTable readTable) {
    mdb_read_catalog(mdb, MDB_TABLE);
    long rows = 0;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (e->object_type != MDB_TABLE || !mdb_is_user_table(e)) continue;
        if (std::strncmp(e->object_name, "MSys", 4) == 0) continue;
        MdbTableDef* t = mdb_read_table(e);
        mdb_read_columns(t);
        mdb_rewind_table(t);
        rows += readTable(t);
        mdb_free_tabledef(t);
    }
    mdb_close(mdb);
    return rows;
}

MdbHandle* openWithLibmdb(const QString& path) {
    MdbHandle* mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!mdb) std::abort();
    return mdb;
}

long readWithLibmdb(const QString& path) {
    MdbHandle* mdb = openWithLibmdb(path);
    mdb_set_bind_size(mdb, kBindSize);
    static std::vector<std::vector<char>> buffers; // reused, not part of the reading
    return forEachUserTable(mdb, [&](MdbTableDef* t) {
        long rows = 0;
        while (buffers.size() < t->num_cols)
            buffers.emplace_back(kBindSize);
        std::vector<int> lengths(t->num_cols);
        for (unsigned c = 0; c < t->num_cols; ++c)
            mdb_bind_column(t, int(c) + 1, buffers[c].data(), &lengths[c]);
        while (mdb_fetch_row(t)) {
            ++rows;
            for (unsigned c = 0; c < t->num_cols; ++c) {
                auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, c));
                if (col->col_type != MDB_OLE || lengths[c] == 0) continue;
                size_t size = 0;
                std::free(mdb_ole_read_full(mdb, col, &size));
            }
        }
        return rows;
    });
}

// The floor: libmdb reading every row of every user table with no column
// bound, so that it makes no text of any value. Each value is taken as its
// bytes lie in the page (a Boolean from the null mask); memo and OLE values
// are read whole. The checksum keeps the reading from being left out.
long readRawWithLibmdb(const QString& path, uint64_t* checksum) {
    MdbHandle* mdb = openWithLibmdb(path);
    // libmdb puts each piece of a long value here; a piece is at most a page.
    static std::vector<char> chunk(64 * 1024);
    static std::vector<char> value(kPage);
    const auto* page = reinterpret_cast<const char*>(mdb->pg_buf);
    return forEachUserTable(mdb, [&](MdbTableDef* t) {
        long rows = 0;
        while (mdb_fetch_row(t)) {
            ++rows;
            for (unsigned c = 0; c < t->num_cols; ++c) {
                auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, c));
                const int length = col->cur_value_len;
                if (col->col_type == MDB_BOOL) {
                    *checksum += uint64_t(length);
                    continue;
                }
                if (length <= 0) continue;
                if (col->col_type == MDB_MEMO || col->col_type == MDB_OLE) {
                    std::memcpy(chunk.data(), page + col->cur_value_start, MDB_MEMO_OVERHEAD);
                    col->bind_ptr = chunk.data();
                    size_t size = 0;
                    void* data = mdb_ole_read_full(mdb, col, &size);
                    col->bind_ptr = nullptr;
                    *checksum += size + (size ? static_cast<const unsigned char*>(data)[0] : 0);
                    std::free(data);
                    continue;
                }
                std::memcpy(value.data(), page + col->cur_value_start, size_t(length));
                *checksum += uint64_t(length) + static_cast<unsigned char>(value[0]);
            }
        }
        return rows;
    });
}

struct Input {
    const char* name;
    QString path;
    long rows;
};

std::vector<Input>& inputs() {
    static std::vector<Input> list;
    return list;
}

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

void BM_LibmdbRead(benchmark::State& state) {
    const Input& in = inputs()[state.range(0)];
    state.SetLabel(in.name);
    long rows = 0;
    for (auto _ : state)
        rows = readWithLibmdb(in.path);
    if (rows != in.rows) state.SkipWithError("libmdb read another number of rows");
    state.counters["rows"] = double(rows);
    state.counters["MB"] = double(QFileInfo(in.path).size()) / 1e6;
}

void BM_LibmdbRawRead(benchmark::State& state) {
    const Input& in = inputs()[state.range(0)];
    state.SetLabel(in.name);
    long rows = 0;
    uint64_t checksum = 0;
    for (auto _ : state)
        rows = readRawWithLibmdb(in.path, &checksum);
    if (rows != in.rows) state.SkipWithError("libmdb read another number of rows");
    state.counters["rows"] = double(rows);
    state.counters["MB"] = double(QFileInfo(in.path).size()) / 1e6;
}

double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A fresh copy of an adventure in a folder of its own, on the disk before
// the import starts, so that its write-back does not fall into the
// measured time.
QString freshCopy(const QByteArray& bytes, int run) {
    const QString folder = workDir().filePath(QStringLiteral("import-%1").arg(run));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/adventure.zvd");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::abort();
    f.flush();
    ::fsync(f.handle());
    f.close();
    return path;
}

void BM_Import(benchmark::State& state) {
    const Input& in = inputs()[state.range(0)];
    state.SetLabel(in.name);
    const QByteArray bytes = readAll(in.path);
    double childCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshCopy(bytes, 0);
        const double before = childCpuSeconds();
        state.ResumeTiming();
        QString error;
        if (!vostry::jet::ImportJetIfNeeded(path, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        state.PauseTiming();
        childCpu += childCpuSeconds() - before;
        state.ResumeTiming();
    }
    // The converter's own processor time (user and system), which a busy
    // machine disturbs less than the wall-clock time.
    state.counters["child_cpu_ms"] =
        benchmark::Counter(childCpu * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["rows"] = double(in.rows);
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

// ---- the closing ratio ----

namespace callgrind = vostry::bench::callgrind;

struct Cost {
    double wallMs = 0;       // median
    double instructions = 0; // NAN unless under callgrind
};

double medianMs(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

Cost rawReadCost(const Input& in, int runs) {
    uint64_t checksum = 0;
    readRawWithLibmdb(in.path, &checksum); // the file into the page cache
    Cost cost;
    cost.instructions = NAN;
    if (callgrind::Counting()) {
        CALLGRIND_ZERO_STATS;
        if (readRawWithLibmdb(in.path, &checksum) != in.rows) std::abort();
        cost.instructions = callgrind::DumpedInstructions();
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (readRawWithLibmdb(in.path, &checksum) != in.rows) std::abort();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    cost.wallMs = medianMs(times);
    return cost;
}

// The import as the engine runs it. Under callgrind the converter's own
// instructions are read from the dump it wrote as it ended.
Cost importCost(const Input& in, int runs) {
    const QByteArray bytes = readAll(in.path);
    Cost cost;
    cost.instructions = NAN;
    QString error;
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        const QString path = freshCopy(bytes, i + 1);
        const bool counted = callgrind::Counting() && i == 1;
        if (counted) {
            callgrind::CountNextChild();
            CALLGRIND_ZERO_STATS;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!vostry::jet::ImportJetIfNeeded(path, &error, 3600 * 1000)) {
            std::fprintf(stderr, "the import failed: %s\n", qPrintable(error));
            std::exit(1);
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (counted) {
            // This process's first: reading the converter's dump is not
            // part of the import.
            const double own = callgrind::DumpedInstructions();
            cost.instructions = own + callgrind::ChildInstructions();
        }
        if (i > 0) times.push_back(ms); // the first run warms up
    }
    cost.wallMs = medianMs(times);
    return cost;
}

// SQLite's own copy of the converted rows, the least that writing them
// through SQLite costs: a new file with no journal and no sync on the way (as
// the converter writes), every table created as the converted file has it
// and filled with one INSERT ... SELECT from it, one commit, and one sync of
// the file at the end (as the converter syncs).
void copyConvertedRows(const QString& converted, const QString& target) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(target).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        std::abort();
    // The text columns' collation (any order does for a copy).
    sqlite3_create_collation(db, "JETTEXT", SQLITE_UTF8, nullptr,
                             [](void*, int n1, const void* a, int n2, const void* b) {
                                 const int r = std::memcmp(a, b, size_t(std::min(n1, n2)));
                                 return r != 0 ? r : n1 - n2;
                             });
    auto exec = [&](const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::fprintf(stderr, "the copy failed: %s (%s)\n", message, sql.c_str());
            std::exit(1);
        }
    };
    exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF");
    const std::string from = QFile::encodeName(converted).toStdString();
    exec("ATTACH '" + from + "' AS src");
    std::vector<std::pair<std::string, std::string>> tables;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, sql FROM src.sqlite_master WHERE type = 'table'", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                            reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    exec("BEGIN");
    for (const auto& [name, sql] : tables) {
        exec(sql);
        exec("INSERT INTO main.\"" + name + "\" SELECT * FROM src.\"" + name + "\"");
    }
    exec("COMMIT");
    sqlite3_close(db);
    const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) std::abort();
    ::close(fd);
}

// The copy, on the rows the converter wrote from the input.
Cost copyCost(const Input& in, int runs) {
    const QString converted = freshCopy(readAll(in.path), 900);
    QString error;
    if (!vostry::jet::ImportJetIfNeeded(converted, &error, 3600 * 1000)) {
        std::fprintf(stderr, "the import failed: %s\n", qPrintable(error));
        std::exit(1);
    }
    const QString target = workDir().filePath(QStringLiteral("copy.zvd"));
    Cost cost;
    cost.instructions = NAN;
    QFile::remove(target);
    copyConvertedRows(converted, target); // the converted file into the page cache
    if (callgrind::Counting()) {
        QFile::remove(target);
        CALLGRIND_ZERO_STATS;
        copyConvertedRows(converted, target);
        cost.instructions = callgrind::DumpedInstructions();
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(target);
        const auto start = std::chrono::steady_clock::now();
        copyConvertedRows(converted, target);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    cost.wallMs = medianMs(times);
    return cost;
}

// " 1234 instr" when counting under callgrind; nothing otherwise, when no
// instruction was counted.
std::string instr(double instructions) {
    if (!callgrind::Counting()) return std::string();
    if (!std::isfinite(instructions)) return " (instructions not read)";
    char text[64];
    std::snprintf(text, sizeof text, " %.0f instr", instructions);
    return text;
}

bool printRatio(const Input& in, bool smoke) {
    const bool counting = callgrind::Counting();
    // Under callgrind one counted run each: its counts repeat.
    const int runs = counting ? 1 : smoke ? 3 : 7;
    const Cost floor = rawReadCost(in, runs);
    const Cost copy = copyCost(in, runs);
    const Cost import = importCost(in, runs);
    const double wall = import.wallMs / floor.wallMs;
    const double instructions = import.instructions / floor.instructions;
    const double copyWall = import.wallMs / (floor.wallMs + copy.wallMs);
    const double copyInstructions = import.instructions / (floor.instructions + copy.instructions);
    std::fprintf(stderr, "%s, %ld rows (wall times: medians of %d runs):\n", in.name, in.rows,
                 runs);
    std::fprintf(stderr, "  import %.1f ms%s | libmdb raw read %.1f ms%s | ratio %.2fx wall",
                 import.wallMs, instr(import.instructions).c_str(), floor.wallMs,
                 instr(floor.instructions).c_str(), wall);
    if (counting) std::fprintf(stderr, ", %.2fx instr", instructions);
    std::fprintf(stderr,
                 "\n  against the raw read plus SQLite's copy of the converted rows (%.1f "
                 "ms%s): %.2fx wall",
                 copy.wallMs, instr(copy.instructions).c_str(), copyWall);
    if (counting) std::fprintf(stderr, ", %.2fx instr", copyInstructions);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    bool read = true;
    // A figure that could not be read is said instead.
    for (const auto& [name, value, target] :
         {std::tuple{"jet_import", counting ? instructions : wall, "2"},
          std::tuple{"jet_import_vs_copy_floor", counting ? copyInstructions : copyWall, "1.3"}}) {
        if (std::isfinite(value)) {
            std::printf("ratio %s %.2f target %s\n", name, value, target);
        } else {
            std::fprintf(stderr, "%s could not be read\n", name);
            read = false;
        }
    }
    return read;
}

} // namespace

int main(int argc, char** argv) {
    vostry::bench::ProgramOptions known = vostry::bench::GoogleBenchmarkProgram();
    known.options = {{QStringLiteral("--write-large"), QStringLiteral("PATH"),
                     QStringLiteral("writes the generated large adventure to PATH and ends")}};
    // The converter is counted too: callgrind follows it.
    known.callgrindNeeds = {QStringLiteral("--trace-children=yes")};
    const vostry::bench::CommandLine line = vostry::bench::ReadCommandLine(argc, argv, known);
    const bool smoke = line.smoke;
    QCoreApplication app(argc, argv);
    setenv("MDB_ICONV", "UTF-8", 1);

    const Generated large = largeAdventure(smoke ? 2 : 100);
    QString largePath = workDir().filePath(QStringLiteral("large.zvd"));
    // --write-large=PATH keeps the generated adventure (to time the
    // converter alone, or to look at it) and ends.
    if (line.Given(QStringLiteral("--write-large"))) {
        QFile f(line.Value(QStringLiteral("--write-large")));
        return f.open(QIODevice::WriteOnly) && f.write(large.bytes) == large.bytes.size() ? 0 : 1;
    }
    {
        QFile f(largePath);
        if (!f.open(QIODevice::WriteOnly) || f.write(large.bytes) != large.bytes.size()) return 1;
    }
    inputs() = {
        {"lighthouse", jetSample("adventures/lighthouse.zvd"), 1962},
        {"largest sample (all-scalar-types, 3 MB)", jetSample("all-scalar-types-v2000.mdb"), 2},
        {"memo-ole-edge-cases (long values)", jetSample("memo-ole-edge-cases.mdb"), 7},
        {"generated large adventure", largePath, large.rows},
    };
    std::fprintf(stderr, "generated large adventure: %.1f MB, %ld rows\n", large.bytes.size() / 1e6,
                 large.rows);
    bool read = true;
    // Under callgrind only the ratio is measured: the table would take long.
    if (!callgrind::Counting()) {
        for (int i = 0; i < int(inputs().size()); ++i)
            for (auto* b : {benchmark::RegisterBenchmark("LibmdbRead", BM_LibmdbRead),
                            benchmark::RegisterBenchmark("LibmdbRawRead", BM_LibmdbRawRead),
                            benchmark::RegisterBenchmark("Import", BM_Import)->UseRealTime()}) {
                b->Arg(i)->Unit(benchmark::kMillisecond);
                if (smoke)
                    b->Iterations(1);
                else
                    b->MinTime(0.2);
            }
        read = vostry::bench::RunBenchmarks();
    }
    std::fflush(stdout);
    read = printRatio(inputs().back(), smoke) && read;
    if (!read) std::fprintf(stderr, "a figure could not be read\n");
    return read ? 0 : 1;
}
