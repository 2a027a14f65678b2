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
//   build/bench/turn_bench [--benchmark_filter=...]

#include "condacts/window_hooks.h"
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
// plays a fresh copy, since opening re-keys the file.
struct Adventures {
    QTemporaryDir dir;
    QString paths[2];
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
    uint64_t statements = 0;
    bool odd = false;
    for (auto _ : state) {
        const uint64_t before = s.Statements();
        if (!Guarded(state, [&] { s.Type(odd ? second : first); })) break;
        statements += s.Statements() - before;
        odd = !odd;
    }
    if (s.Boxes() > 0)
        state.SkipWithError(("a message box was shown: " + s.LastBox().toStdString()).c_str());
    state.counters["sql_per_turn"] =
        benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kAvgIterations);
}

// Opening a fresh copy of the adventure: re-keying, the load and the first
// turn, until the first prompt is in the box.
void BM_OpenToFirstPrompt(benchmark::State& state, int dialect) {
    state.SetLabel(DialectName(dialect));
    uint64_t statements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>(dialect);
        state.ResumeTiming();
        if (!Guarded(state, [&] { s->Open(); })) break;
        state.PauseTiming();
        statements += s->Statements();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["sql_per_open"] =
        benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kAvgIterations);
}

// Initialize alone, on a copy already re-keyed: from the start of the load
// to the first prompt.
void BM_InitializeToFirstPrompt(benchmark::State& state, int dialect) {
    state.SetLabel(DialectName(dialect));
    uint64_t statements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>(dialect);
        if (!Guarded(state, [&] { s->PrepareInitialize(); })) break;
        const uint64_t before = s->Statements();
        state.ResumeTiming();
        if (!Guarded(state, [&] { s->Initialize(); })) break;
        state.PauseTiming();
        statements += s->Statements() - before;
        s.reset();
        state.ResumeTiming();
    }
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
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Adventures adventures;
    g_adventures = &adventures;
    for (int dialect = 0; dialect < 2; ++dialect) {
        QElapsedTimer timer;
        timer.start();
        const AdventureSpec story = LargeAdventure(QString::fromLatin1(DialectName(dialect)));
        adventures.paths[dialect] =
            adventures.dir.filePath(QStringLiteral("large-%1.zvd").arg(dialect));
        // Written without a password, as an old file is: opening re-keys it.
        vostry::fixtures::WriteAdventure(adventures.paths[dialect], story, QString());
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
            benchmark::RegisterBenchmark(("BM_Turn/get_drop/" + d + painted).c_str(), BM_Turn,
                                         dialect, shown, QStringLiteral("get lamp"),
                                         QStringLiteral("drop lamp"))
                ->Repetitions(10)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("BM_Turn/move/" + d + painted).c_str(), BM_Turn, dialect,
                                         shown, QStringLiteral("s"), QStringLiteral("n"))
                ->Repetitions(10)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMicrosecond);
        }
        benchmark::RegisterBenchmark(("BM_OpenToFirstPrompt/" + d).c_str(), BM_OpenToFirstPrompt,
                                     dialect)
            ->Iterations(5)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_InitializeToFirstPrompt/" + d).c_str(),
                                     BM_InitializeToFirstPrompt, dialect)
            ->Iterations(5)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    }
    return RunBenchmarks() ? 0 : 1;
}
