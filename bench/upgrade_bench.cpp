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
//   build-rel/bench/upgrade_bench
// With --smoke, one short repetition of each on a small adventure (to see
// that the program runs and prints its ratios, not to measure).

#include "bench_setup.h"
#include "condacts/window_hooks.h"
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

std::vector<double> g_oldOpen, g_currentOpen, g_chain, g_uncheckedOpen, g_fullChain;

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Times each iteration's open of path on a new program; prepare runs
// first, untimed. Stops at the first open that fails.
template <typename Prepare>
void timeOpens(benchmark::State& state, const QString& path, std::vector<double>& times,
               Prepare prepare) {
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        {
            Program p;
            state.ResumeTiming();
            const auto t0 = std::chrono::steady_clock::now();
            if (!open(state, p, path)) return;
            times.push_back(seconds(std::chrono::steady_clock::now() - t0));
            state.PauseTiming();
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
void chainOnCurrent(benchmark::State& state, bool stamped, std::vector<double>& times) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            Program p;
            p.ctx.db.strDBPath = g_current;
            NoWindows windows;
            UpgradeSession session{p.ctx.db, p.ctx.startUp, windows};
            state.ResumeTiming();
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
            times.push_back(seconds(std::chrono::steady_clock::now() - t0));
            state.PauseTiming();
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
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace
} // namespace vostry::bench

int main(int argc, char** argv) {
    using namespace vostry::bench;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool smoke = TakeFlag(argc, argv, "--smoke");
    QApplication app(argc, argv);
    // The process as the engine prepares it.
    if (!vostry::PrepareProcess()) {
        std::fprintf(stderr, "the process could not be prepared as the engine prepares it\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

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
    vostry::fixtures::WriteAdventureAtLevel(g_oldTemplate,
                                            LargeAdventure(QStringLiteral("Vostry"), 1, size), 0,
                                            vostry::fixtures::DerivedPassword(g_old));
    vostry::fixtures::WriteAdventure(g_current, LargeAdventure(QStringLiteral("Vostry"), 1, size));

    // Each benchmark with the iterations of one repetition.
    using Timed = std::tuple<const char*, void (*)(benchmark::State&), int>;
    for (const auto& [name, function, iterations] :
         {Timed{"BM_OpenLevel0ToFirstPrompt", BM_OpenLevel0ToFirstPrompt, 1},
          Timed{"BM_OpenCurrentToFirstPrompt", BM_OpenCurrentToFirstPrompt, 3},
          Timed{"BM_ChainOnCurrent", BM_ChainOnCurrent, 3},
          Timed{"BM_OpenCurrentUnstamped", BM_OpenCurrentUnstamped, 3},
          Timed{"BM_ChainUnstamped", BM_ChainUnstamped, 3}}) {
        auto* b = benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond);
        if (smoke)
            b->Iterations(1);
        else
            b->Iterations(iterations)->Repetitions(5)->ReportAggregatesOnly(true);
    }
    bool read = RunBenchmarks();
    for (const auto* times : {&g_oldOpen, &g_currentOpen, &g_chain, &g_uncheckedOpen, &g_fullChain})
        read = read && !times->empty();

    std::printf("ratio level0_open_seconds %.3f target 2\n", median(g_oldOpen));
    const double share = median(g_currentOpen) > 0 ? median(g_chain) / median(g_currentOpen) : 0;
    std::printf("ratio chain_share_of_current_open %.4f target 0.05\n", share);
    const double unstamped =
        median(g_uncheckedOpen) > 0 ? median(g_fullChain) / median(g_uncheckedOpen) : 0;
    std::printf("unstamped chain share of an open that checks: %.4f (chain %.2f ms, open %.2f "
                "ms; stamped open %.2f ms)\n",
                unstamped, median(g_fullChain) * 1e3, median(g_uncheckedOpen) * 1e3,
                median(g_currentOpen) * 1e3);
    if (!read) std::fprintf(stderr, "a figure could not be read\n");
    return read ? 0 : 1;
}
