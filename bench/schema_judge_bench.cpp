// SPDX-License-Identifier: MIT
// What a stranger's large schema costs an open, and what judging a schema
// costs for each of its tables and indexes:
//  - the engine's open of the demo adventure (Engine::OpenAdventure, as File
//    > Load runs it: the whole-file check on its thread, the chain's tests
//    and the load) with 5,000 more indexes on one table, and with 20,000 more
//    tables, each until it ends (either schema is larger than any adventure
//    file holds, so the open refuses it), against the floor of SQLite's own
//    first reading of the same file's schema: a fresh read-only handle that
//    runs one statement, which every program that reads the file pays;
//  - the guard's judgement of a schema (db::JudgeSchemaOf: a handle of its
//    own, SQLite's reading of the schema and the judge) of the demo with 950
//    more indexes on one table, and with 950 more tables, just within what
//    the guard admits, against the demo with 100 more of each: the time each
//    added object adds beyond SQLite's reading of it, which is flat when the
//    judge costs the same for each object whatever else the schema holds.
//    These times are the thread's CPU time (the judge and the reading run
//    on the calling thread), which waiting for a processor on a busy machine
//    does not add to. Each round judges and reads the demo and the larger
//    schema one after the other, and the figure is the median of the
//    rounds' differences: a cost per object is a difference of times, which
//    only means something where it stands clear of the rounds' spread.
//    SQLite's steps for the judge's own statements, and the time its
//    reading adds for each object, are printed beside.
// Wall times are medians of several runs (three with --smoke). With
// --callgrind the program runs itself under callgrind (callgrind_counts.h)
// and also counts the instructions of one run of each (the figure that
// decides on a shared machine), and each ratio is of instructions then. The
// ratios are printed last, one line each: "ratio NAME VALUE target LIMIT";
// each open's own wall time is printed that way too, in seconds against its
// target of one ("..._seconds"; under callgrind its wall time there, many
// times slower, not a figure to judge). A figure that cannot be read (a
// cost per object that no number of rounds sets clear of their spread), or
// an open that does not end as expected, ends the program with status 1.
//
//   build-rel/bench/schema_judge_bench [--smoke] [--callgrind] [--callgrind=OPTION]...
//
// --smoke measures fewer rounds on the same schemas. The options are read as
// bench_options.h says.

#include "bench_options.h"
#include "bench_setup.h"
#include "callgrind_counts.h"
#include "condacts/window_hooks.h"
#include "counting_dialogs.h"
#include "interpreter/app_context.h"
#include "interpreter/engine.h"
#include "platform/database/file_guard.h"
#include "platform/program_end.h"
#include "platform/runtime_error.h"
#include "platform/widgets/rich_text_box.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vostry::bench {
namespace {

bool g_failed = false;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "failed: %s\n", what);
    g_failed = true;
}

double Median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool UnderCallgrind() {
    return callgrind::Counting();
}

// The CPU time f takes on this thread: what the judge and SQLite's reading
// cost, which waiting for a processor on a busy machine does not add to.
double CpuMilliseconds(const std::function<void()>& f) {
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    const double start = now();
    f();
    return now() - start;
}

double Milliseconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// What callgrind counts of f, run once; NAN when not counting.
double Instructions(const std::function<void()>& f) {
    if (!UnderCallgrind()) return NAN;
    callgrind::StartCounting();
    f();
    return callgrind::DumpedInstructions();
}

// " 1234 instr" when counting; nothing where no instruction was counted.
std::string Instr(double instructions, const char* format = " %11.0f instr") {
    if (!UnderCallgrind()) return std::string();
    if (!std::isfinite(instructions)) return " (instructions not read)";
    char text[64];
    std::snprintf(text, sizeof text, format, instructions);
    return text;
}

struct Cost {
    double ms = NAN;           // median wall time of a run
    double instructions = NAN; // of one run, under callgrind
    double Value() const { return UnderCallgrind() ? instructions : ms; }
};

// Runs f `runs` times after one run that is not measured, and takes the
// median wall time; under callgrind, one run, its instructions and its wall
// time.
Cost Measure(int runs, const std::function<void()>& f) {
    f();
    Cost c;
    if (UnderCallgrind()) {
        callgrind::StartCounting();
        c.ms = Milliseconds(f);
        c.instructions = callgrind::DumpedInstructions();
        return c;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(Milliseconds(f));
    c.ms = Median(times);
    return c;
}

// A copy of the demo, named as it is, in a folder of its own.
QString CopyOfDemo(const QTemporaryDir& dir, const QString& name) {
    const QString folder = dir.filePath(name);
    const QString path = folder + QStringLiteral("/mill.zvd");
    Check(QDir().mkpath(folder) &&
              QFile::copy(QStringLiteral(VOSTRY_BUILD_DIR "/examples/mill.zvd"), path),
          "the demo adventure is copied");
    return path;
}

void AddIndexes(const QString& path, int n);

// The demo with n more indexes on one table, made by any SQLite program.
QString DemoWithIndexes(const QTemporaryDir& dir, const QString& name, int n) {
    const QString path = CopyOfDemo(dir, name);
    callgrind::Uncounted([&] { AddIndexes(path, n); });
    return path;
}

void AddIndexes(const QString& path, int n) {
    QByteArray sql = "BEGIN;";
    for (int i = 0; i < n; ++i)
        sql += "CREATE INDEX \"i" + QByteArray::number(i) + "\" ON \"Messages\" (\"msgnum\");";
    sql += "COMMIT;";
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK,
          "the indexes are added");
    sqlite3_close(db);
}

uint32_t BigEndian32(const QByteArray& b, int at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

void PutBigEndian32(QByteArray& b, int at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
}

// The demo with n more tables ("CREATE TABLE "t1" ("a" INTEGER)" and so on),
// each empty on its own root page, as CREATE TABLE leaves them. SQLite's
// CREATE TABLE reads the whole schema again for each new table, so that
// 20,000 of them take minutes; the same file is made in a second: the
// tables' empty pages are added to the end of the file, and their rows to
// the schema's table, which no longer reads the schema anew. The file is
// sound (SQLite's integrity check finds every page used once).
void AddTables(const QString& path, int n);

QString DemoWithTables(const QTemporaryDir& dir, const QString& name, int n) {
    const QString path = CopyOfDemo(dir, name);
    callgrind::Uncounted([&] { AddTables(path, n); });
    return path;
}

void AddTables(const QString& path, int n) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        Check(false, "the copy of the demo opens");
        return;
    }
    QByteArray header = file.read(100);
    const uint32_t pageSize =
        (static_cast<unsigned char>(header[16]) << 8 | static_cast<unsigned char>(header[17])) == 1
            ? 65536
            : (static_cast<unsigned char>(header[16]) << 8 |
               static_cast<unsigned char>(header[17]));
    const uint32_t pages = static_cast<uint32_t>(file.size() / pageSize);
    // The count in the header is the file's when its "valid for" number is
    // the change counter, as SQLite leaves every file it writes.
    Check(BigEndian32(header, 28) == pages && BigEndian32(header, 92) == BigEndian32(header, 24) &&
              BigEndian32(header, 52) == 0 && header[20] == 0,
          "the demo's header counts its pages (and it keeps no pointer map and no reserved "
          "bytes)");
    // An empty leaf page of a table: no cells, the content area at its end.
    QByteArray leaf(static_cast<int>(pageSize), '\0');
    leaf[0] = 0x0D;
    leaf[5] = static_cast<char>((pageSize >> 8) & 0xFF); // 65536 is written as 0
    leaf[6] = static_cast<char>(pageSize & 0xFF);
    file.seek(static_cast<qint64>(pages) * pageSize);
    for (int i = 0; i < n; ++i)
        file.write(leaf);
    PutBigEndian32(header, 28, pages + static_cast<uint32_t>(n));
    file.seek(0);
    file.write(header);
    Check(file.error() == QFileDevice::NoError, "the tables' pages are written");
    file.close();

    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    bool made = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
                sqlite3_exec(db, "PRAGMA writable_schema = ON; BEGIN", nullptr, nullptr, nullptr) ==
                    SQLITE_OK &&
                sqlite3_prepare_v2(db,
                                   "INSERT INTO sqlite_schema (type, name, tbl_name, rootpage, "
                                   "sql) VALUES ('table', ?1, ?1, ?2, ?3)",
                                   -1, &insert, nullptr) == SQLITE_OK;
    for (int i = 0; made && i < n; ++i) {
        const QByteArray table = "t" + QByteArray::number(i);
        const QByteArray sql = "CREATE TABLE \"" + table + "\" (\"a\" INTEGER)";
        sqlite3_bind_text(insert, 1, table.constData(), static_cast<int>(table.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(pages) + 1 + i);
        sqlite3_bind_text(insert, 3, sql.constData(), static_cast<int>(sql.size()),
                          SQLITE_TRANSIENT);
        made = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    // A new schema cookie, as CREATE TABLE sets one.
    sqlite3_stmt* version = nullptr;
    int cookie = 0;
    made = made &&
           sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &version, nullptr) == SQLITE_OK &&
           sqlite3_step(version) == SQLITE_ROW;
    if (made) cookie = sqlite3_column_int(version, 0);
    sqlite3_finalize(version);
    const QByteArray bump = "PRAGMA schema_version = " + QByteArray::number(cookie + 1) + ";COMMIT";
    made = made && sqlite3_exec(db, bump.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    Check(made, "the tables are added");
}

// SQLite's own first reading of the file's schema on a fresh handle.
void ReadSchema(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    const bool read = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                                      nullptr) == SQLITE_OK &&
                      sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &st,
                                         nullptr) == SQLITE_OK &&
                      sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    sqlite3_close(db);
    Check(read, "SQLite reads the schema");
}

// The engine's open of the file until it ends; the message it ends with
// (empty when the adventure was loaded).
QString Open(const QString& path) {
    RichTextBox rtb; // outlives the context that points at it
    WindowHooks hooks;
    AppContext ctx(std::make_unique<CountingDialogs>());
    ctx.programEnd.SetTerminator([](int code) { throw ProgramEnded{code}; });
    ctx.output.rtbOutput = &rtb;
    Engine engine(ctx, hooks);
    try {
        engine.OpenAdventure(path);
    } catch (const RuntimeError& e) {
        return e.Description();
    } catch (const ProgramEnded&) {
        return QStringLiteral("the program ended");
    }
    const auto& dialogs = static_cast<const CountingDialogs&>(*ctx.dialogs);
    if (dialogs.boxes > 0) return dialogs.last;
    return engine.Loaded() ? QString() : QStringLiteral("the adventure was not loaded");
}

struct Ratio {
    std::string name;
    double value;
    double limit;
};
std::vector<Ratio> g_ratios;

// An open of a schema larger than the guard admits, against SQLite's
// reading of it.
void OpenAgainstSchemaRead(const char* name, const QString& path, int runs) {
    const QString said = Open(path);
    Check(said.contains(QLatin1String("tables and indexes, where an adventure file holds at "
                                      "most")),
          "the open refuses the schema by its size");
    const Cost open = Measure(runs, [&] { Open(path); });
    const Cost floor = Measure(runs, [&] { ReadSchema(path); });
    std::fprintf(stderr, "%-18s open %7.1f ms%s | SQLite's reading of the schema %7.1f ms%s\n",
                 name, open.ms, Instr(open.instructions).c_str(), floor.ms,
                 Instr(floor.instructions).c_str());
    std::fprintf(stderr, "  the open said: %s\n", said.toUtf8().constData());
    g_ratios.push_back({std::string(name) + "_vs_schema_read", open.Value() / floor.Value(), 3.0});
    // The open ends within a second or so, whatever the schema holds (under
    // callgrind, many times slower, the figure only shows it ran).
    if (UnderCallgrind())
        std::fprintf(stderr,
                     "  %s_seconds: the open's wall time under callgrind, not a figure to judge\n",
                     name);
    g_ratios.push_back({std::string(name) + "_seconds", open.ms / 1000, 1.0});
}

// A figure that is a difference of times measured apart: the median of
// the rounds' differences, resolved where it stands clear of their spread
// (twice the standard error of a median). Counted in instructions it is one
// exact count, resolved where it is above zero.
struct Difference {
    double value = NAN;
    bool resolved = false;
};

Difference DifferenceOf(const std::vector<double>& rounds) {
    Difference d;
    d.value = Median(rounds);
    if (rounds.size() < 2 || UnderCallgrind()) {
        d.resolved = d.value > 0;
        return d;
    }
    double mean = 0;
    for (double r : rounds)
        mean += r;
    mean /= static_cast<double>(rounds.size());
    double variance = 0;
    for (double r : rounds)
        variance += (r - mean) * (r - mean);
    variance /= static_cast<double>(rounds.size() - 1);
    const double spread = 1.253 * std::sqrt(variance / static_cast<double>(rounds.size()));
    d.resolved = d.value > 2 * spread;
    return d;
}

// One round's judgement and reading of a schema: the judge's own part is
// the judgement less the reading (the judgement reads the schema too).
struct Judged {
    double judgeMs = 0; // this thread's CPU time
    double readMs = 0;
    uint64_t steps = 0;
    int64_t objects = 0;
};

Judged Judge(const QString& path) {
    Judged j;
    db::SchemaJudgement last;
    j.judgeMs = CpuMilliseconds([&] { last = db::JudgeSchemaOf(path); });
    Check(last.refused.isEmpty(), "the judge admits the schema");
    j.readMs = CpuMilliseconds([&] { ReadSchema(path); });
    j.steps = last.steps;
    j.objects = last.objects;
    return j;
}

// What each added object costs the judge beyond SQLite's reading of it, in
// the demo with `added` more objects (at `path`) against the demo alone:
// the median, over rounds that judge both, of the difference divided by
// the objects added; in microseconds and, under callgrind, in
// instructions. Rounds are added until the figure is resolved, up to a
// bound: a figure that is not is said so and not printed.
struct PerObject {
    Difference us;     // the judge's own time per object
    Difference readUs; // SQLite's reading per object
    double instructions = NAN;
    double steps = 0;
    int64_t objects = 0;
    double judgeMs = 0;
    int rounds = 0;
};

PerObject JudgePerObject(const QString& demo, const QString& path, int added, int rounds) {
    // Each schema once unmeasured, so that the file is read from memory.
    Judge(demo);
    Judge(path);
    PerObject p;
    std::vector<double> own, read, judgeMs;
    Judged last, base;
    for (int limit = rounds;; limit *= 2) {
        while (static_cast<int>(own.size()) < limit) {
            base = Judge(demo);
            last = Judge(path);
            own.push_back(((last.judgeMs - last.readMs) - (base.judgeMs - base.readMs)) * 1000 /
                          added);
            read.push_back((last.readMs - base.readMs) * 1000 / added);
            judgeMs.push_back(last.judgeMs);
        }
        p.us = DifferenceOf(own);
        if (p.us.resolved || UnderCallgrind() || limit >= rounds * 8) break;
    }
    p.readUs = DifferenceOf(read);
    p.rounds = static_cast<int>(own.size());
    p.judgeMs = Median(judgeMs);
    p.steps = (static_cast<double>(last.steps) - static_cast<double>(base.steps)) / added;
    p.objects = last.objects;
    if (UnderCallgrind()) {
        const auto beyond = [](const QString& file) {
            return Instructions([&] { db::JudgeSchemaOf(file); }) -
                   Instructions([&] { ReadSchema(file); });
        };
        p.instructions = (beyond(path) - beyond(demo)) / added;
    }
    return p;
}

// The judge's cost per object among `many` added against among `few`.
void JudgePerObjectRatio(const char* name, const QString& demo, const QString& fewPath,
                         const QString& manyPath, int few, int many, int rounds) {
    const PerObject a = JudgePerObject(demo, fewPath, few, rounds);
    const PerObject b = JudgePerObject(demo, manyPath, many, rounds);
    bool readable = true;
    for (const auto& [p, added] : {std::pair{&a, few}, std::pair{&b, many}}) {
        std::fprintf(stderr, "judge, %4d %-7s added: ", added, name);
        if (p->us.resolved)
            std::fprintf(stderr, "%6.2f us CPU", p->us.value);
        else
            std::fprintf(stderr, "not resolved (%.2f us CPU, within the spread of %d rounds)",
                         p->us.value, p->rounds);
        std::fprintf(stderr, "%s %5.1f steps each, beyond SQLite's reading (",
                     Instr(p->instructions, " %8.0f instr").c_str(), p->steps);
        if (p->readUs.resolved)
            std::fprintf(stderr, "%5.2f us CPU each", p->readUs.value);
        else
            std::fprintf(stderr, "not resolved");
        std::fprintf(stderr, "); %lld objects judged in %.2f ms CPU (%s)\n",
                     static_cast<long long>(p->objects), p->judgeMs,
                     p->rounds == 1
                         ? "one round"
                         : ("medians of " + std::to_string(p->rounds) + " rounds").c_str());
        readable = readable && (UnderCallgrind() ? p->instructions > 0 : p->us.resolved);
    }
    const std::string ratio = std::string("judge_per_") + name + "_" + std::to_string(many) +
                              "_vs_" + std::to_string(few);
    if (!readable) {
        std::fprintf(stderr,
                     "%s: a cost per object was not resolved, so the ratio cannot be "
                     "read; run the program again on a quieter machine\n",
                     ratio.c_str());
        g_failed = true;
        return;
    }
    g_ratios.push_back(
        {ratio, UnderCallgrind() ? b.instructions / a.instructions : b.us.value / a.us.value, 1.3});
}

} // namespace
} // namespace vostry::bench

int main(int argc, char** argv) {
    using namespace vostry;
    using namespace vostry::bench;
    const bool smoke = ReadCommandLine(argc, argv, {}).smoke;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The record of checked files of this run, apart from the user's.
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QApplication app(argc, argv);
    // The first dump also counts some of what ran before its zeroing: it
    // is taken once, apart.
    callgrind::StartCounting();
    const int runs = smoke ? 3 : 9;

    QTemporaryDir dir;
    OpenAgainstSchemaRead("open_5000_indexes",
                          DemoWithIndexes(dir, QStringLiteral("indexes"), 5000), runs);
    OpenAgainstSchemaRead("open_20000_tables", DemoWithTables(dir, QStringLiteral("tables"), 20000),
                          runs);

    // Under callgrind the ratios are of instructions, one count each: one
    // round of wall times is printed beside.
    const int rounds = callgrind::Counting() ? 1 : smoke ? 5 : 31;
    const QString demo = CopyOfDemo(dir, QStringLiteral("demo"));
    JudgePerObjectRatio("indexes", demo, DemoWithIndexes(dir, QStringLiteral("i100"), 100),
                        DemoWithIndexes(dir, QStringLiteral("i950"), 950), 100, 950, rounds);
    JudgePerObjectRatio("tables", demo, DemoWithTables(dir, QStringLiteral("t100"), 100),
                        DemoWithTables(dir, QStringLiteral("t950"), 950), 100, 950, rounds);

    std::fflush(stderr);
    for (const Ratio& r : g_ratios) {
        if (std::isfinite(r.value)) {
            std::printf("ratio %s %.2f target %.2f\n", r.name.c_str(), r.value, r.limit);
        } else {
            std::fprintf(stderr, "%s could not be read\n", r.name.c_str());
            g_failed = true;
        }
    }
    if (g_failed) std::fprintf(stderr, "a figure could not be read\n");
    return g_failed ? 1 : 0;
}
