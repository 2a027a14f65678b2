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
//   build/bench/open_check_bench
// The check's instructions, counted by callgrind over one call:
//   valgrind --tool=callgrind --toggle-collect='vostry::db::Connection::CheckFile*'
//     build/bench/open_check_bench --benchmark_filter=BM_CheckFile/ZUN
//     --benchmark_repetitions=1 --benchmark_min_time=0
// (one command line)
// (divide the total by the iterations the run reports).

#include "condacts/window_hooks.h"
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

const char* DialectName(int dialect) {
    return dialect == 0 ? "Vostry" : "ZUN";
}

void BM_CheckFile(benchmark::State& state, int dialect) {
    state.SetLabel(DialectName(dialect));
    for (auto _ : state) {
        const QString fault = db::Connection::CheckFile(g_path[dialect]);
        if (!fault.isEmpty()) {
            state.SkipWithError(fault.toStdString().c_str());
            break;
        }
    }
}

// The engine's open of the same file, up to the first prompt in the box.
void BM_OpenToFirstPrompt(benchmark::State& state, int dialect) {
    state.SetLabel(DialectName(dialect));
    for (auto _ : state) {
        state.PauseTiming();
        {
            RichTextBox rtb; // outlives the context that points at it
            WindowHooks hooks;
            AppContext ctx(std::make_unique<CountingDialogs>());
            ctx.programEnd.SetTerminator([](int code) { throw ProgramEnded{code}; });
            ctx.output.rtbOutput = &rtb;
            Engine engine(ctx, hooks);
            state.ResumeTiming();
            try {
                engine.OpenAdventure(g_path[dialect]);
            } catch (const RuntimeError& e) {
                state.SkipWithError(e.Description().toStdString().c_str());
            } catch (const ProgramEnded&) {
                state.SkipWithError("the program ended");
            }
            state.PauseTiming();
            const auto& dialogs = static_cast<const CountingDialogs&>(*ctx.dialogs);
            if (dialogs.boxes > 0) state.SkipWithError(dialogs.last.toStdString().c_str());
            if (!engine.Loaded()) state.SkipWithError("the adventure was not loaded");
        }
        state.ResumeTiming();
    }
}

} // namespace
} // namespace vostry::bench

int main(int argc, char** argv) {
    using namespace vostry::bench;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    QTemporaryDir dir;
    for (int dialect = 0; dialect < 2; ++dialect) {
        g_path[dialect] = dir.filePath(QStringLiteral("large-%1.zvd").arg(dialect));
        vostry::fixtures::WriteAdventure(g_path[dialect],
                                         LargeAdventure(QString::fromLatin1(DialectName(dialect))));
        std::fprintf(stderr, "%s adventure: %lld bytes\n", DialectName(dialect),
                     static_cast<long long>(QFileInfo(g_path[dialect]).size()));
    }
    for (int dialect = 0; dialect < 2; ++dialect) {
        const std::string d = DialectName(dialect);
        benchmark::RegisterBenchmark(("BM_CheckFile/" + d).c_str(), BM_CheckFile, dialect)
            ->Repetitions(10)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_OpenToFirstPrompt/" + d).c_str(), BM_OpenToFirstPrompt,
                                     dialect)
            ->Iterations(5)
            ->Repetitions(10)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    }
    return RunBenchmarks() ? 0 : 1;
}
