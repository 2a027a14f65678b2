// SPDX-License-Identifier: MIT
// What the check of an adventure file costs next to opening the adventure:
// the check (Connection::CheckFile, run by the load command before the open)
// reads every page of the file, walks every table and index and matches
// every index against its table; the
// open loads the adventure and plays its first turn. Both on the large
// benchmark adventure (1,000 locations, 5,000 words, 3,000 entries), written
// with its derived password, so the open writes nothing and every iteration
// opens the same file.
//
// Run from a Release build; read the medians:
//   build-rel/bench/open_check_bench [--smoke] [--callgrind] [--callgrind=OPTION]...
//                                    [--benchmark_filter=...]
// With --smoke, three short repetitions of each on a small adventure (to see
// that the program runs, not to measure). With --callgrind the program runs
// itself under callgrind (callgrind_counts.h) and shows each benchmark's
// instructions per iteration ("instr") beside its times; the check's alone:
//   build-rel/bench/open_check_bench --callgrind --benchmark_filter=BM_CheckFile
// The options are read as bench_options.h says.

#include "bench_options.h"
#include "bench_setup.h"
#include "condacts/window_hooks.h"
#include "counted_iterations.h"
#include "counting_dialogs.h"
#include "failing_reporter.h"
#include "fixtures/adventure_builder.h"
#include "interpreter/app_context.h"
#include "interpreter/engine.h"
#include "large_adventure.h"
#include "platform/database/connection.h"
#include "platform/program_end.h"
#include "platform/runtime_error.h"
#include "platform/widgets/rich_text_box.h"

#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace vostry::bench {
namespace {

QString g_path[2];
QString g_definitions;

const char* DialectName(int dialect) {
    return dialect == 0 ? "Vostry" : "ZUN";
}

void BM_CheckFile(benchmark::State& state, int dialect) {
    state.SetLabel(DialectName(dialect));
    CountedIterations counted;
    counted.Begin();
    for (auto _ : state) {
        const QString fault = db::Connection::CheckFile(g_path[dialect]);
        if (!fault.isEmpty()) {
            state.SkipWithError(fault.toStdString().c_str());
            break;
        }
    }
    counted.End();
    counted.Report(state);
}

// A context and an engine as the program has them, on an output box.
struct Program {
    RichTextBox rtb; // outlives the context that points at it
    WindowHooks hooks;
    AppContext ctx{std::make_unique<CountingDialogs>()};
    Engine engine{ctx, hooks};
    Program() {
        ctx.programEnd.SetTerminator([](int code) { throw ProgramEnded{code}; });
        ctx.output.rtbOutput = &rtb;
        ctx.startUp.strIniPath = g_definitions;
    }
    // Opens the adventure: "" when it is loaded, else why not.
    QString Open(const QString& path) {
        try {
            engine.OpenAdventure(path);
        } catch (const RuntimeError& e) {
            return e.Description();
        } catch (const ProgramEnded& e) {
            return QStringLiteral("the program ended with code %1").arg(e.exitCode);
        }
        const auto& dialogs = static_cast<const CountingDialogs&>(*ctx.dialogs);
        if (dialogs.boxes > 0) return dialogs.last;
        return engine.Loaded() ? QString() : QStringLiteral("the adventure was not loaded");
    }
};

// The engine's open of the same file, up to the first prompt in the box.
void BM_OpenToFirstPrompt(benchmark::State& state, int dialect) {
    state.SetLabel(DialectName(dialect));
    CountedIterations counted;
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<Program>();
        state.ResumeTiming();
        counted.Begin();
        const QString refused = program->Open(g_path[dialect]);
        counted.End();
        // No timing is paused or resumed once the benchmark has stopped
        // with an error: the library forbids it.
        if (!refused.isEmpty()) {
            state.SkipWithError(qPrintable(refused));
            break;
        }
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
    counted.Report(state);
}

} // namespace
} // namespace vostry::bench

int main(int argc, char** argv) {
    using namespace vostry::bench;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool smoke = ReadCommandLine(argc, argv, GoogleBenchmarkProgram()).smoke;
    QApplication app(argc, argv);

    QTemporaryDir dir;
    // The record of checked files of this run lives with its adventures.
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    g_definitions = InstalledDefinitions();
    for (int dialect = 0; dialect < 2; ++dialect) {
        g_path[dialect] = dir.filePath(QStringLiteral("large-%1.zvd").arg(dialect));
        callgrind::Uncounted([&] {
            vostry::fixtures::WriteAdventure(
                g_path[dialect], LargeAdventure(QString::fromLatin1(DialectName(dialect)), 1,
                                                smoke ? kSmallSize : kLargeSize));
        });
        std::fprintf(stderr, "%s adventure: %lld bytes\n", DialectName(dialect),
                     static_cast<long long>(QFileInfo(g_path[dialect]).size()));
        // A refused open is said here, with its reason, before anything is
        // measured.
        if (const QString refused = Program().Open(g_path[dialect]); !refused.isEmpty()) {
            std::fprintf(stderr, "%s: the adventure does not open: %s\n", DialectName(dialect),
                         qPrintable(refused));
            return 1;
        }
    }
    for (int dialect = 0; dialect < 2; ++dialect) {
        const std::string d = DialectName(dialect);
        auto* check =
            benchmark::RegisterBenchmark(("BM_CheckFile/" + d).c_str(), BM_CheckFile, dialect)
                ->Unit(benchmark::kMillisecond);
        auto* open = benchmark::RegisterBenchmark(("BM_OpenToFirstPrompt/" + d).c_str(),
                                                  BM_OpenToFirstPrompt, dialect)
                         ->Unit(benchmark::kMillisecond);
        Repeat(check, smoke, 1, 3, 10);
        Repeat(open, smoke, 1, 3, 10, 5);
    }
    return RunBenchmarks() ? 0 : 1;
}
