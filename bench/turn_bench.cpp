// SPDX-License-Identifier: MIT
// How fast the engine plays a large adventure: one turn (typing the line,
// parsing, the process tables, the output reaching the box) and opening the
// adventure up to the first prompt. The adventure is generated at start-up:
// 1,000 locations, 5,000 vocabulary words, 3,000 process-table entries.
//
// Before measuring, the benchmark lines are played once and checked (the
// lamp is taken and dropped, "s" and "n" move), with the statements each
// turn runs; VOSTRY_BENCH_SQL=1 also lists those statements.
//
// Run from a Release build:
//   build-rel/bench/turn_bench [--smoke] [--callgrind] [--callgrind=OPTION]...
//                              [--benchmark_filter=...]
// With --smoke, three short repetitions of each on a small adventure (to see
// that the program runs, not to measure). With --callgrind the program runs
// itself under callgrind (callgrind_counts.h) and shows each benchmark's
// instructions per iteration ("instr") beside its times. The options are
// read as bench_options.h says.

#include "bench_options.h"
#include "bench_setup.h"
#include "condacts/window_hooks.h"
#include "counted_iterations.h"
#include "failing_reporter.h"
#include "fixtures/adventure_builder.h"
#include "interpreter/app_context.h"
#include "interpreter/engine.h"
#include "large_adventure.h"
#include "platform/ansi.h"
#include "platform/program_end.h"
#include "platform/runtime_error.h"
#include "platform/widgets/rich_text_box.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace vostry::bench {
namespace {

using fixtures::AdventureSpec;
using fixtures::WordType;

// ---- a headless engine on a real output box ----

// Answers every message box at once (OK, else Cancel or No) and cancels
// every file dialog; counts the boxes, since a box means something went
// wrong in a benchmark.
class AnsweringDialogs final : public DialogService {
  public:
    int MsgBox(const QString& prompt, int style, const QString&) override {
        ++boxes;
        last = prompt;
        switch (style & 7) {
        case mb::OKOnly:
            return mb::OK;
        case mb::YesNo:
            return mb::No;
        case mb::AbortRetryIgnore:
            return mb::Abort;
        default:
            return mb::Cancel;
        }
    }
    std::optional<QString> ShowFileDialog(const FileDialogRequest&) override {
        return std::nullopt;
    }
    int boxes = 0;
    QString last;
};

// The generated adventure in each dialect, written once; every session
// plays a fresh copy, since opening re-keys the file. The definitions file
// is the one installed beside the program.
struct Adventures {
    QTemporaryDir dir;
    QString paths[2];
    QString definitions;
};
Adventures* g_adventures = nullptr;

const char* DialectName(int dialect) {
    return dialect == 0 ? "Vostry" : "ZUN";
}

class Session {
  public:
    // A shown box is also painted (offscreen) when the event loop runs; a
    // hidden one only takes the text into its document.
    explicit Session(int dialect, bool shown = false)
        : ctx_(std::make_unique<AnsweringDialogs>()), engine_(ctx_, hooks_) {
        dialogs_ = static_cast<AnsweringDialogs*>(ctx_.dialogs.get());
        ctx_.programEnd.SetTerminator([](int code) { throw ProgramEnded{code}; });
        rtb_.resize(800, 600);
        if (shown) rtb_.show();
        ctx_.output.rtbOutput = &rtb_;
        ctx_.startUp.strIniPath = g_adventures->definitions;
        path_ = dir_.filePath(QStringLiteral("large.zvd"));
        if (!QFile::copy(g_adventures->paths[dialect], path_))
            throw std::runtime_error("cannot copy the adventure");
    }

    // Everything after the file dialog: re-keying, load, first turn; then
    // the box shows it.
    void Open() {
        engine_.OpenAdventure(path_);
        QCoreApplication::processEvents();
    }
    // What Open does before Initialize.
    void PrepareInitialize() {
        ctx_.db.strDBPath = path_;
        QDir::setCurrent(dir_.path());
        engine_.UpgradeDB1To10();
        ctx_.db.strDBPassword = ctx_.db.DerivedPassword(path_);
    }
    void Initialize() {
        engine_.Initialize();
        QCoreApplication::processEvents();
    }

    // Types the line and Enter as the window passes keys on (each shown key
    // echoed into the box), and lets the box take in the output.
    void Type(const QString& line) {
        for (QChar c : line) {
            const int16_t shown = engine_.RichTextBox1_KeyPress(static_cast<int16_t>(c.unicode()));
            if (shown != 0) rtb_.SetSelText(QString(Chr(shown)));
        }
        engine_.RichTextBox1_KeyPress(13);
        QCoreApplication::processEvents();
    }

    // Why the open was refused, or "" when the adventure is loaded.
    QString Refused() const {
        if (dialogs_->boxes > 0) return dialogs_->last;
        return engine_.Loaded() ? QString() : QStringLiteral("the adventure was not loaded");
    }
    uint64_t Statements() const { return ctx_.db.cnAdv.StatementCount(); }
    AppContext& ctx() { return ctx_; }
    const QString& Text() const { return rtb_.Text(); }
    int Boxes() const { return dialogs_->boxes; }
    const QString& LastBox() const { return dialogs_->last; }

  private:
    QTemporaryDir dir_;
    QString path_;
    RichTextBox rtb_; // outlives the context that points at it
    WindowHooks hooks_;
    AppContext ctx_;
    Engine engine_;
    AnsweringDialogs* dialogs_;
};

// Runs f; a run-time error or the program's end stops the benchmark with
// the reason instead of leaving the process.
template <typename F> bool Guarded(benchmark::State& state, F&& f) {
    try {
        f();
        return true;
    } catch (const RuntimeError& e) {
        state.SkipWithError(QStringLiteral("run-time error %1: %2")
                                .arg(e.Number())
                                .arg(e.Description())
                                .toStdString()
                                .c_str());
    } catch (const ProgramEnded& e) {
        state.SkipWithError(("the program ended with code " + std::to_string(e.exitCode)).c_str());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    return false;
}

// ---- the benchmarks ----

// One turn of one sentence, alternating between two lines: every iteration
// types the line, runs the turn and lets the box take in its output (and
// paint it, when shown).
void BM_Turn(benchmark::State& state, int dialect, bool shown, QString first, QString second) {
    state.SetLabel(DialectName(dialect));
    Session s(dialect, shown);
    if (!Guarded(state, [&] { s.Open(); })) return;
    if (const QString refused = s.Refused(); !refused.isEmpty()) {
        state.SkipWithError(qPrintable(refused));
        return;
    }
    uint64_t statements = 0;
    bool odd = false;
    CountedIterations counted;
    counted.Begin();
    for (auto _ : state) {
        const uint64_t before = s.Statements();
        if (!Guarded(state, [&] { s.Type(odd ? second : first); })) break;
        statements += s.Statements() - before;
        odd = !odd;
    }
    counted.End();
    if (s.Boxes() > 0)
        state.SkipWithError(("a message box was shown: " + s.LastBox().toStdString()).c_str());
    counted.Report(state);
    state.counters["sql_per_turn"] =
        benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kAvgIterations);
}

// Opening a fresh copy of the adventure: re-keying, the load and the first
// turn, until the first prompt is in the box.
void BM_OpenToFirstPrompt(benchmark::State& state, int dialect) {
    state.SetLabel(DialectName(dialect));
    uint64_t statements = 0;
    CountedIterations counted;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>(dialect);
        state.ResumeTiming();
        counted.Begin();
        if (!Guarded(state, [&] { s->Open(); })) break;
        counted.End();
        // No timing is paused or resumed once the benchmark has stopped
        // with an error: the library forbids it.
        if (const QString refused = s->Refused(); !refused.isEmpty()) {
            state.SkipWithError(qPrintable(refused));
            break;
        }
        state.PauseTiming();
        statements += s->Statements();
        s.reset();
        state.ResumeTiming();
    }
    counted.Report(state);
    state.counters["sql_per_open"] =
        benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kAvgIterations);
}

// Initialize alone, on a copy already re-keyed: from the start of the load
// to the first prompt.
void BM_InitializeToFirstPrompt(benchmark::State& state, int dialect) {
    state.SetLabel(DialectName(dialect));
    uint64_t statements = 0;
    CountedIterations counted;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>(dialect);
        if (!Guarded(state, [&] { s->PrepareInitialize(); })) break;
        const uint64_t before = s->Statements();
        state.ResumeTiming();
        counted.Begin();
        if (!Guarded(state, [&] { s->Initialize(); })) break;
        counted.End();
        state.PauseTiming();
        statements += s->Statements() - before;
        s.reset();
        state.ResumeTiming();
    }
    counted.Report(state);
    state.counters["sql_per_load"] =
        benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kAvgIterations);
}

// ---- checks before measuring ----

// Plays the benchmark's lines once and checks that they do what they are
// meant to, so that a fast figure is never the figure of a turn that failed.
bool CheckTurns(int dialect) {
    Session s(dialect);
    bool ok = true;
    auto expect = [&](bool cond, const char* what) {
        if (!cond) {
            std::fprintf(stderr, "%s: check failed: %s\n", DialectName(dialect), what);
            ok = false;
        }
    };
    try {
        s.Open();
        if (const QString refused = s.Refused(); !refused.isEmpty()) {
            std::fprintf(stderr, "%s: the adventure does not open: %s\n", DialectName(dialect),
                         qPrintable(refused));
            return false;
        }
        const EngineState& st = s.ctx().state;
        expect(st.Flag(flag::Location) == kStart, "play begins at the start");
        // VOSTRY_BENCH_SQL=1 lists every statement of these turns.
        if (qEnvironmentVariableIntValue("VOSTRY_BENCH_SQL") == 1)
            sqlite3_trace_v2(
                s.ctx().db.cnAdv.Handle(), SQLITE_TRACE_STMT,
                [](unsigned, void*, void* p, void*) {
                    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
                    std::fprintf(stderr, "    sql: %s\n", sql ? sql : "?");
                    sqlite3_free(sql);
                    return 0;
                },
                nullptr);
        auto turn = [&](const QString& line) {
            const qsizetype before = s.Text().size();
            const uint64_t sql = s.Statements();
            s.Type(line);
            // A description clears the box: then all of it is this turn's.
            const QString out = s.Text().size() >= before ? s.Text().mid(before) : s.Text();
            std::fprintf(
                stderr, "[%s] \"%s\": %llu statements, output: %s\n", DialectName(dialect),
                qPrintable(line), static_cast<unsigned long long>(s.Statements() - sql),
                qPrintable(QString(out).replace(QLatin1String("\r\n"), QLatin1String(" | "))));
        };
        turn(QStringLiteral("get lamp"));
        expect(st.ObjectLocation(kLamp) == 254, "get lamp carries the lamp");
        turn(QStringLiteral("drop lamp"));
        expect(st.ObjectLocation(kLamp) == kStart, "drop lamp leaves it here");
        turn(QStringLiteral("s"));
        expect(st.Flag(flag::Location) == kSouth, "s goes south");
        turn(QStringLiteral("n"));
        expect(st.Flag(flag::Location) == kStart, "n comes back");
        expect(s.Boxes() == 0, qPrintable("no message box: " + s.LastBox()));
    } catch (const RuntimeError& e) {
        std::fprintf(stderr, "%s: run-time error %d: %s\n", DialectName(dialect), e.Number(),
                     qPrintable(e.Description()));
        return false;
    } catch (const ProgramEnded& e) {
        std::fprintf(stderr, "%s: the program ended (%d)\n", DialectName(dialect), e.exitCode);
        return false;
    }
    return ok;
}

// The offscreen platform warns about every window it shows; the rest is
// passed on.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints"))) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace
} // namespace vostry::bench

int main(int argc, char** argv) {
    using namespace vostry::bench;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietOffscreen);
    const bool smoke = ReadCommandLine(argc, argv, GoogleBenchmarkProgram()).smoke;
    QApplication app(argc, argv);

    Adventures adventures;
    g_adventures = &adventures;
    // The record of checked files of this run lives with its adventures.
    qputenv("XDG_CACHE_HOME", adventures.dir.filePath(QStringLiteral("cache")).toUtf8());
    adventures.definitions = InstalledDefinitions();
    for (int dialect = 0; dialect < 2; ++dialect) {
        QElapsedTimer timer;
        timer.start();
        const AdventureSpec story = LargeAdventure(QString::fromLatin1(DialectName(dialect)), 1,
                                                   smoke ? kSmallSize : kLargeSize);
        adventures.paths[dialect] =
            adventures.dir.filePath(QStringLiteral("large-%1.zvd").arg(dialect));
        // Written without a password, as an old file is: opening re-keys it.
        callgrind::Uncounted(
            [&] { vostry::fixtures::WriteAdventure(adventures.paths[dialect], story, QString()); });
        std::fprintf(stderr,
                     "%s adventure: %zu locations, %zu words, %zu objects, %zu entries, "
                     "%zu system messages; written in %lld ms\n",
                     DialectName(dialect), story.locations.size(), story.words.size(),
                     story.objects.size(), story.entries.size(), story.sysMessages.size(),
                     static_cast<long long>(timer.elapsed()));
        if (!CheckTurns(dialect)) return 1;
    }

    for (int dialect = 0; dialect < 2; ++dialect) {
        const std::string d = DialectName(dialect);
        for (bool shown : {false, true}) {
            // The painted runs only in the native dialect: painting does not
            // depend on it.
            if (shown && dialect != 0) continue;
            const std::string painted = shown ? "/painted" : "";
            for (const auto& [name, first, second] :
                 {std::tuple{"get_drop", "get lamp", "drop lamp"}, std::tuple{"move", "s", "n"}}) {
                auto* b = benchmark::RegisterBenchmark(
                    ("BM_Turn/" + std::string(name) + "/" + d + painted).c_str(), BM_Turn, dialect,
                    shown, QString::fromLatin1(first), QString::fromLatin1(second));
                b->Unit(benchmark::kMicrosecond);
                // Both lines once each time.
                Repeat(b, smoke, 2, 20, 10);
            }
        }
        using Opening = std::pair<const char*, void (*)(benchmark::State&, int)>;
        for (const auto& [name, function] :
             {Opening{"BM_OpenToFirstPrompt/", BM_OpenToFirstPrompt},
              Opening{"BM_InitializeToFirstPrompt/", BM_InitializeToFirstPrompt}}) {
            auto* b = benchmark::RegisterBenchmark((name + d).c_str(), function, dialect);
            b->Unit(benchmark::kMillisecond);
            Repeat(b, smoke, 1, 3, 5, 5);
        }
    }
    return RunBenchmarks() ? 0 : 1;
}
