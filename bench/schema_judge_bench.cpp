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
//    added object adds beyond SQLite's reading of it (measured apart, as
//    above), which is flat when the judge costs the same for each object
//    whatever else the schema holds. SQLite's steps for the judge's own
//    statements, and the time its reading adds for each object, are printed
//    beside.
// Wall times are medians of several runs. With --callgrind the program runs
// itself under callgrind (see callgrind_counts.h) and also counts the
// instructions of one run of each (the figure that decides on a shared
// machine), and each ratio is of instructions then. The ratios are printed
// last, one line each: "ratio NAME VALUE target LIMIT"; each open's own wall
// time is printed that way too, in seconds against its target of one
// ("..._seconds"; under callgrind its wall time there). A figure that cannot
// be read, or an open that does not end as expected, ends the program with
// status 1.
//
//   build-rel/bench/schema_judge_bench [--smoke] [--callgrind]
//
// --smoke runs each measure once, on the same schemas.

#include "bench_setup.h"
#include "callgrind_counts.h"
#include "condacts/window_hooks.h"
#include "counting_dialogs.h"
#include "interpreter/app_context.h"
#include "interpreter/engine.h"
#include "platform/database/file_guard.h"
#include "platform/program_end.h"
#include "platform/widgets/rich_text_box.h"
#include "platform/runtime_error.h"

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

struct Cost {
    double ms = NAN;           // median wall time of a run
    double instructions = NAN; // of one run, under callgrind
    double Value() const { return UnderCallgrind() ? instructions : ms; }
};

// Runs f `runs` times after one run that is not measured, and takes the
// median wall time; under callgrind, the instructions of one more run.
Cost Measure(int runs, const std::function<void()>& f) {
    f();
    Cost c;
    if (UnderCallgrind()) {
        // Everything before is dumped apart, the threads of the runs before
        // included (zeroing does not reach them): the next dump holds this
        // run alone, with the threads it starts.
        CALLGRIND_DUMP_STATS_AT("not measured");
        f();
        c.instructions = callgrind::DumpedInstructions();
        runs = 1;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    c.ms = Median(times);
    return c;
}

// A copy of the demo, named as it is, with what the statements add made by
// any SQLite program; n copies of pattern with %1 the copy's number.
QString DemoWith(const QTemporaryDir& dir, const QString& name, int n, const char* pattern) {
    const QString folder = dir.filePath(name);
    const QString path = folder + QStringLiteral("/mill.zvd");
    Check(QDir().mkpath(folder) &&
              QFile::copy(QStringLiteral(VOSTRY_BUILD_DIR "/examples/mill.zvd"), path),
          "the demo adventure is copied");
    QByteArray sql = "BEGIN;";
    for (int i = 0; i < n; ++i)
        sql += QByteArray(pattern).replace("%1", QByteArray::number(i));
    sql += "COMMIT;";
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK,
          "the schema is crafted");
    sqlite3_close(db);
    return path;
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
    std::fprintf(stderr,
                 "%-18s open %7.1f ms %11.0f instr | SQLite's reading of the schema %7.1f ms "
                 "%11.0f instr\n",
                 name, open.ms, open.instructions, floor.ms, floor.instructions);
    std::fprintf(stderr, "  the open said: %s\n", said.toUtf8().constData());
    g_ratios.push_back({std::string(name) + "_vs_schema_read", open.Value() / floor.Value(), 3.0});
    // The open ends within a second or so, whatever the schema holds (under
    // callgrind, many times slower, the figure only shows it ran).
    g_ratios.push_back({std::string(name) + "_seconds", open.ms / 1000, 1.0});
}

struct Judged {
    Cost judge; // the whole judgement
    Cost read;  // SQLite's own reading of the same schema, within it
    uint64_t steps = 0;
    int64_t objects = 0;
};

Judged Judge(const QString& path, int runs) {
    db::SchemaJudgement last;
    Judged j;
    j.judge = Measure(runs, [&] { last = db::JudgeSchemaOf(path); });
    Check(last.refused.isEmpty(), "the judge admits the schema");
    j.read = Measure(runs, [&] { ReadSchema(path); });
    j.steps = last.steps;
    j.objects = last.objects;
    return j;
}

// What each added object costs the judge beyond SQLite's reading of it,
// among `many` added against among `few`, above the demo's own: in
// microseconds and, under callgrind, in instructions.
void JudgePerObject(const char* name, const Judged& demo, const Judged& few, const Judged& many,
                    int fewAdded, int manyAdded) {
    const auto per = [&](const Judged& j, int added, double Cost::*of) {
        return ((j.judge.*of - j.read.*of) - (demo.judge.*of - demo.read.*of)) / added;
    };
    const auto read = [&](const Judged& j, int added) {
        return (j.read.ms - demo.read.ms) * 1000 / added;
    };
    const auto steps = [&](const Judged& j, int added) {
        return (static_cast<double>(j.steps) - static_cast<double>(demo.steps)) / added;
    };
    for (const auto& [j, added] : {std::pair{&few, fewAdded}, std::pair{&many, manyAdded}})
        std::fprintf(stderr,
                     "judge, %4d %-7s added: %6.2f us %8.0f instr %5.1f steps each, beyond "
                     "SQLite's reading (%5.2f us each); %lld objects judged in %.2f ms\n",
                     added, name, per(*j, added, &Cost::ms) * 1000,
                     per(*j, added, &Cost::instructions), steps(*j, added), read(*j, added),
                     static_cast<long long>(j->objects), j->judge.ms);
    double Cost::*of = UnderCallgrind() ? &Cost::instructions : &Cost::ms;
    g_ratios.push_back({std::string("judge_per_") + name + "_" + std::to_string(manyAdded) +
                            "_vs_" + std::to_string(fewAdded),
                        per(many, manyAdded, of) / per(few, fewAdded, of), 1.3});
}

} // namespace
} // namespace vostry::bench

int main(int argc, char** argv) {
    using namespace vostry;
    using namespace vostry::bench;
    if (const auto status = callgrind::RunUnderCallgrind(argc, argv)) return *status;
    const bool smoke = TakeFlag(argc, argv, "--smoke");
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s [--smoke] [--callgrind]\n", argv[0]);
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The record of checked files of this run, apart from the user's.
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QApplication app(argc, argv);
    // The first dump also counts some of what ran before its zeroing: it
    // is taken once, apart.
    if (UnderCallgrind()) CALLGRIND_DUMP_STATS_AT("start-up, not measured");
    const int runs = smoke ? 1 : 9;

    QTemporaryDir dir;
    const char* index = "CREATE INDEX \"i%1\" ON \"Messages\" (\"msgnum\");";
    const char* table = "CREATE TABLE \"t%1\" (\"a\" INTEGER);";
    OpenAgainstSchemaRead("open_5000_indexes",
                          DemoWith(dir, QStringLiteral("indexes"), 5000, index), runs);
    OpenAgainstSchemaRead("open_20000_tables",
                          DemoWith(dir, QStringLiteral("tables"), 20000, table), runs);

    const int judgeRuns = smoke ? 1 : 31;
    const Judged demo = Judge(DemoWith(dir, QStringLiteral("demo"), 0, ""), judgeRuns);
    JudgePerObject("indexes", demo,
                   Judge(DemoWith(dir, QStringLiteral("i100"), 100, index), judgeRuns),
                   Judge(DemoWith(dir, QStringLiteral("i950"), 950, index), judgeRuns), 100, 950);
    JudgePerObject("tables", demo,
                   Judge(DemoWith(dir, QStringLiteral("t100"), 100, table), judgeRuns),
                   Judge(DemoWith(dir, QStringLiteral("t950"), 950, table), judgeRuns), 100, 950);

    for (const Ratio& r : g_ratios) {
        std::printf("ratio %s %.2f target %.2f\n", r.name.c_str(), r.value, r.limit);
        g_failed = g_failed || !std::isfinite(r.value);
    }
    if (g_failed) std::fprintf(stderr, "a figure could not be read\n");
    return g_failed ? 1 : 0;
}
