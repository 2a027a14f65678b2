// SPDX-License-Identifier: MIT
// What the schema upgrade costs at open, on the large benchmark adventure
// (1,000 locations, 5,000 words, 3,000 entries):
// - written at level 0, opened through every level and correction to its
//   first prompt (the type window answered at once): target under 2 s;
// - written at the current level and already checked once (the engine
//   remembers, outside the file, that its whole check found nothing), the
//   chain at open (it finds the stamp and skips the checks) against the
//   whole open of that stamped file: target under 5 %. For the record, the
//   unstamped chain (re-keying, every detection test, every correction
//   test; nothing to do) against an open that has to run it is printed too.
//
// Run from a Release build; read the medians and the closing ratio lines:
//   build-rel/bench/upgrade_bench [--smoke] [--callgrind] [--callgrind=OPTION]...
//                                 [--benchmark_filter=...]
// With --smoke, three short repetitions of each on a small adventure (to see
// that the program runs and prints its ratios, not to measure). With
// --callgrind the program runs itself under callgrind (callgrind_counts.h):
// the medians of each open's and chain's instructions are printed before
// the ratios, the chain's share is one of instructions, and the level-0
// open's seconds are its wall time under callgrind, many times slower, not a
// figure to judge.
// The options are read as bench_options.h says.

#include "bench_options.h"
#include "bench_setup.h"
#include "callgrind_counts.h"
#include "condacts/window_hooks.h"
#include "counted_iterations.h"
#include "counting_dialogs.h"
#include "failing_reporter.h"
#include "fixtures/adventure_builder.h"
#include "fixtures/old_levels.h"
#include "interpreter/app_context.h"
#include "interpreter/engine.h"
#include "interpreter/start_up.h"
#include "large_adventure.h"
#include "platform/program_end.h"
#include "platform/runtime_error.h"
#include "platform/widgets/rich_text_box.h"
#include "upgrade/framework/checked_stamp.h"
#include "upgrade/framework/upgrade_chain.h"
#include "upgrade/framework/upgrade_session.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

namespace vostry::bench {
namespace {

// Answers the upgrade's modal windows as soon as they are up: the
// adventure type with its first choices, every other window with its OK.
class Answerer : public QObject {
  public:
    Answerer() { qApp->installEventFilter(this); }
    ~Answerer() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w->isWindow() && w->isModal())
                QTimer::singleShot(0, w, [w] {
                    for (const char* text : {"&Execute", "&OK", "OK"})
                        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
                            if (b->text() == QLatin1String(text) && b->isVisible()) {
                                b->click();
                                return;
                            }
                });
        }
        return false;
    }
};

// The chain on a current adventure shows nothing.
class NoWindows final : public UpgradeWindows {
  public:
    void ShowUpdating(const QString&) override {}
    void UnloadUpdating() override {}
    ReportAnswer ShowStatus(DatabaseLayer&, const QString&, const QString&) override {
        return ReportAnswer::OK;
    }
    void ShowSetup(DatabaseLayer&) override {}
    void ShowMessage(const QString&, const QString&) override {}
};

QString g_ini, g_oldTemplate, g_old, g_current;

// One context and engine, as the program has them.
struct Program {
    RichTextBox rtb; // outlives the context that points at it
    WindowHooks hooks;
    AppContext ctx{std::make_unique<CountingDialogs>()};
    std::unique_ptr<Engine> engine;
    Program() {
        ctx.programEnd.SetTerminator([](int code) { throw ProgramEnded{code}; });
        ctx.output.rtbOutput = &rtb;
        ctx.startUp.strIniPath = g_ini;
        engine = std::make_unique<Engine>(ctx, hooks);
    }
    const CountingDialogs& dialogs() const {
        return static_cast<const CountingDialogs&>(*ctx.dialogs);
    }
};

// False (and the benchmark skipped with the reason) when the open failed.
bool open(benchmark::State& state, Program& p, const QString& path) {
    try {
        // With the whole-file check first, as the load command opens (the
        // record of checked files spares it for a file it vouches for).
        p.engine->OpenAdventure(path);
    } catch (const RuntimeError& e) {
        state.SkipWithError(e.Description().toStdString().c_str());
    } catch (const ProgramEnded&) {
        state.SkipWithError("the program ended");
    }
    // A level-0 adventure set to character sets that hold no letters plays
    // in text mode and says so once, as it does to a player: that box is
    // answered; any other means the open went wrong.
    const bool textModeNotice =
        p.dialogs().boxes == 1 &&
        p.dialogs().last.startsWith(QLatin1String("This adventure is set to print with character "
                                                  "sets"));
    if (p.dialogs().boxes > 0 && !textModeNotice)
        state.SkipWithError(p.dialogs().last.toStdString().c_str());
    else if (!p.engine->Loaded())
        state.SkipWithError("the adventure was not loaded");
    return !state.error_occurred();
}

// The timed runs of a benchmark: each one's seconds and, counting under
// callgrind, its instructions.
struct Samples {
    std::vector<double> seconds;
    std::vector<double> instructions;
};
Samples g_oldOpen, g_currentOpen, g_chain, g_uncheckedOpen, g_fullChain;

// Counts what follows, when counting under callgrind.
void startRun() {
    vostry::bench::callgrind::StartCounting();
}

// One timed run ended: its seconds, and what callgrind counted since
// startRun.
void endRun(Samples& samples, double seconds) {
    samples.seconds.push_back(seconds);
    if (vostry::bench::callgrind::Counting())
        samples.instructions.push_back(vostry::bench::callgrind::DumpedInstructions());
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Times each iteration's open of path on a new program; prepare runs
// first, untimed. Stops at the first open that fails.
template <typename Prepare>
void timeOpens(benchmark::State& state, const QString& path, Samples& times, Prepare prepare) {
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        {
            Program p;
            state.ResumeTiming();
            startRun();
            const auto t0 = std::chrono::steady_clock::now();
            if (!open(state, p, path)) return;
            const double took = seconds(std::chrono::steady_clock::now() - t0);
            state.PauseTiming();
            endRun(times, took);
        }
        state.ResumeTiming();
    }
}

// Level 0 through every level and correction to the first prompt; each
// iteration opens a fresh copy.
void BM_OpenLevel0ToFirstPrompt(benchmark::State& state) {
    Answerer answerer;
    timeOpens(state, g_old, g_oldOpen, [] {
        QFile::remove(g_old);
        QFile::copy(g_oldTemplate, g_old);
    });
}

// The current-level adventure, stamped by a first open: the whole open,
// and the chain alone.
void BM_OpenCurrentToFirstPrompt(benchmark::State& state) {
    // A new file's first open still writes what it lacks (its lookup
    // indexes); the second is remembered.
    for (int i = 0; i < 3; ++i) {
        // A change is known by the clock tick after it.
        QThread::msleep(25);
        Program first;
        if (!open(state, first, g_current)) return;
    }
    timeOpens(state, g_current, g_currentOpen, [] {});
}

// The chain on its own; with no stamp store it checks everything.
void chainOnCurrent(benchmark::State& state, bool stamped, Samples& times) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            Program p;
            p.ctx.db.strDBPath = g_current;
            NoWindows windows;
            UpgradeSession session{p.ctx.db, p.ctx.startUp, windows};
            state.ResumeTiming();
            startRun();
            const auto t0 = std::chrono::steady_clock::now();
            try {
                if (stamped) {
                    // The record's lookup, as an open makes it.
                    vostry::upgrade::OpenCheck check(
                        g_current, g_ini, vostry::upgrade::CheckedStamps::DefaultStorePath());
                    RunUpgradeChain(session, &check);
                } else {
                    RunUpgradeChain(session);
                }
            } catch (const RuntimeError& e) {
                state.SkipWithError(e.Description().toStdString().c_str());
                return;
            }
            const double took = seconds(std::chrono::steady_clock::now() - t0);
            state.PauseTiming();
            endRun(times, took);
            p.ctx.db.CloseDatabase();
        }
        state.ResumeTiming();
    }
}

void BM_ChainOnCurrent(benchmark::State& state) {
    chainOnCurrent(state, true, g_chain);
}

// The open that has to check the file: its stamp is forgotten first.
void BM_OpenCurrentUnstamped(benchmark::State& state) {
    timeOpens(state, g_current, g_uncheckedOpen,
              [] { QFile::remove(vostry::upgrade::CheckedStamps::DefaultStorePath()); });
}

void BM_ChainUnstamped(benchmark::State& state) {
    chainOnCurrent(state, false, g_fullChain);
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What a ratio is taken of: instructions when counting, else seconds.
double figure(const Samples& s) {
    return median(vostry::bench::callgrind::Counting() ? s.instructions : s.seconds);
}

} // namespace
} // namespace vostry::bench

int main(int argc, char** argv) {
    using namespace vostry::bench;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool smoke = ReadCommandLine(argc, argv, GoogleBenchmarkProgram()).smoke;
    QApplication app(argc, argv);
    // The process as the engine prepares it.
    if (!vostry::PrepareProcess()) {
        std::fprintf(stderr, "the process could not be prepared as the engine prepares it\n");
        return 1;
    }

    QTemporaryDir dir;
    // The stamps of this run's files live with them.
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    // The definitions file installed beside the program, copied: its
    // identity is part of every record of checked files.
    g_ini = dir.filePath(QStringLiteral("Vostry.ini"));
    if (!QFile::copy(InstalledDefinitions(), g_ini)) {
        std::fprintf(stderr, "the definitions file cannot be copied to %s\n", qPrintable(g_ini));
        return 1;
    }
    g_oldTemplate = dir.filePath(QStringLiteral("template-l0.zvd"));
    g_old = dir.filePath(QStringLiteral("large-l0.zvd"));
    g_current = dir.filePath(QStringLiteral("large.zvd"));
    // The copy opened is named otherwise than the template: it must carry
    // the password its own name gives.
    const vostry::bench::AdventureSize& size = smoke ? kSmallSize : kLargeSize;
    callgrind::Uncounted([&] {
        vostry::fixtures::WriteAdventureAtLevel(g_oldTemplate,
                                                LargeAdventure(QStringLiteral("Vostry"), 1, size),
                                                0, vostry::fixtures::DerivedPassword(g_old));
        vostry::fixtures::WriteAdventure(g_current,
                                         LargeAdventure(QStringLiteral("Vostry"), 1, size));
    });

    // Each benchmark with the iterations of one repetition.
    using Timed = std::tuple<const char*, void (*)(benchmark::State&), int>;
    for (const auto& [name, function, iterations] :
         {Timed{"BM_OpenLevel0ToFirstPrompt", BM_OpenLevel0ToFirstPrompt, 1},
          Timed{"BM_OpenCurrentToFirstPrompt", BM_OpenCurrentToFirstPrompt, 3},
          Timed{"BM_ChainOnCurrent", BM_ChainOnCurrent, 3},
          Timed{"BM_OpenCurrentUnstamped", BM_OpenCurrentUnstamped, 3},
          Timed{"BM_ChainUnstamped", BM_ChainUnstamped, 3}}) {
        auto* b = benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond);
        Repeat(b, smoke, 1, iterations, 5, iterations);
    }
    bool read = RunBenchmarks();
    const bool counting = callgrind::Counting();
    for (const Samples* s : {&g_oldOpen, &g_currentOpen, &g_chain, &g_uncheckedOpen, &g_fullChain})
        for (double v : counting ? s->instructions : s->seconds)
            read = read && std::isfinite(v);
    for (const Samples* s : {&g_oldOpen, &g_currentOpen, &g_chain, &g_uncheckedOpen, &g_fullChain})
        read = read && !s->seconds.empty();

    // Medians of the timed runs of every repetition.
    const double level0 = median(g_oldOpen.seconds);
    const double share = figure(g_chain) / figure(g_currentOpen);
    const double unstamped = figure(g_fullChain) / figure(g_uncheckedOpen);
    if (read)
        std::fprintf(
            stderr,
            "the level-0 open: %.3f s (median of %zu)%s\n"
            "the chain's share of the stamped open: %.4f %s (chain %.2f ms, open %.2f ms)\n"
            "unstamped chain share of an open that checks: %.4f %s (chain %.2f ms, open "
            "%.2f ms)\n",
            level0, g_oldOpen.seconds.size(),
            counting ? ", its wall time under callgrind, not a figure to judge" : "", share,
            counting ? "in instructions" : "in time", median(g_chain.seconds) * 1e3,
            median(g_currentOpen.seconds) * 1e3, unstamped,
            counting ? "in instructions" : "in time", median(g_fullChain.seconds) * 1e3,
            median(g_uncheckedOpen.seconds) * 1e3);
    if (counting && read)
        std::fprintf(stderr,
                     "instructions (medians): level-0 open %.0f instr, stamped open %.0f instr, "
                     "chain %.0f instr; unstamped open %.0f instr, chain %.0f instr\n",
                     median(g_oldOpen.instructions), median(g_currentOpen.instructions),
                     median(g_chain.instructions), median(g_uncheckedOpen.instructions),
                     median(g_fullChain.instructions));
    std::fflush(stderr);
    // A figure that could not be read is said instead.
    for (const auto& [name, value, format] :
         {std::tuple{"level0_open_seconds", level0, "ratio %s %.3f target 2\n"},
          std::tuple{"chain_share_of_current_open", share, "ratio %s %.4f target 0.05\n"}}) {
        if (std::isfinite(value) && read)
            std::printf(format, name, value);
        else
            std::fprintf(stderr, "%s could not be read\n", name);
    }
    read = read && std::isfinite(level0) && std::isfinite(share);
    if (!read) std::fprintf(stderr, "a figure could not be read\n");
    return read ? 0 : 1;
}
