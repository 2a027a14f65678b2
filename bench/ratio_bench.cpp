// SPDX-License-Identifier: MIT
// The engine against the least the same work can cost, both measured in the
// same run on the large benchmark adventure (1,000 locations, 5,000 words,
// 3,000 process-table entries):
//  - a "get/drop" turn and a movement turn against the very statements the
//    engine issued for them (captured from its connection), each prepared
//    once, every row stepped and every column read;
//  - opening as the player opens (File > Load in the real main window:
//    the Jet detection, the whole-file check, the table probe, the schema
//    chain and the load to the first prompt), the first open of a file
//    copied in (the record of checked files does not know it) and the next
//    open of the same file (the record vouches for it), on the large
//    adventure and on one with 12,000 entries, against the sqlite3 shell's
//    own read of every table ("SELECT *", every row stepped, every column
//    read as text or blob, on a fresh connection);
//  - the first open with 12,000 entries against the first with 3,000;
//  - the heap the loaded adventure takes in the real main window (offscreen)
//    above the idle window, against the size of its file;
//  - a session of 10,000 turns in that window that never leaves its
//    location (so the output box is never cleared): the last 500 turns
//    against the first 500 in time, and the heap just after the box last
//    let go of old lines against just after it first did;
//  - the turns the player sees: the same turns typed key by key into the
//    shown main window, every key and every turn painted, against the
//    turn's statements plus showing the same frames in a plain window of
//    the view's size on the same display: for each key the input line, for
//    each turn the lines it adds (the text above moved up as the view moves
//    it), each laid out and drawn with the view's fonts into the window's
//    backing store and sent to the display, as many frames as the view
//    paints; a typed key against showing one line as wide as the view. The
//    ratio against drawing the same lines into an image alone, without
//    showing them, is printed beside ("... against drawing only"). Offscreen,
//    and again where players see the window:
//    on the X platform (xcb), in an X server of the run's own (Xvfb), by a
//    child of the program whose ratios are named with "_xcb" after them
//    (counting instructions, the program runs the child under callgrind
//    too);
//  - a description of 100,000 characters printed in character-set mode
//    against one of 25,000 (linear growth is 4x).
//
// Wall times are medians of several runs. Beside the opens and the
// character-set output the program prints what the kernel counted for them,
// in the run whose wall time was the median: the main thread's time on and
// off the CPU, the other threads' CPU time, page faults and context
// switches. Each of their runs is marked in a trace of system calls (strace
// -f, perf trace) by a failed write to no file of "ratio_bench: NAME begins"
// and "ratio_bench: NAME ends", so that a trace can be cut into runs. With
// --callgrind the program runs itself under callgrind (see
// callgrind_counts.h) and also counts instructions (the figure that decides
// on a shared machine):
//   build-rel/bench/ratio_bench [TURNS] [--only=turns,open,memory,window,charset]
//                               [--window-pairs=N] [--smoke] [--callgrind]
//                               [--callgrind=OPTION]...
// (read as bench_options.h says). Each ratio is printed last, one line each:
// "ratio NAME VALUE target LIMIT" (VALUE in instructions under callgrind,
// else in wall time). A figure that cannot be read is said instead and ends
// the program with status 1. --smoke plays a small adventure, takes the
// medians of three runs and a session of 2,500 turns: it shows that the
// program runs and prints every ratio, not what the ratios are.

#include "bench_options.h"
#include "bench_setup.h"
#include "callgrind_counts.h"
#include "condacts/window_hooks.h"
#include "counting_dialogs.h"
#include "fixtures/adventure_builder.h"
#include "interpreter/app_context.h"
#include "interpreter/engine.h"
#include "interpreter/frm_zun_eng_main.h"
#include "interpreter/start_up.h"
#include "large_adventure.h"
#include "platform/ansi.h"
#include "platform/database/connection.h"
#include "platform/program_end.h"
#include "platform/runtime_error.h"
#include "platform/widgets/rich_text_box.h"
#include "upgrade/framework/checked_stamp.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBackingStore>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QThread>
#include <QWindow>

#include <sqlite3.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vostry::bench {
namespace {

// Lets the event loop run until `done`, or for ten seconds at most: on a
// busy machine the display takes its time to show a window or give it the
// focus.
bool RunEventsUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!done()) QThread::msleep(5);
    }
    return true;
}

// A headless engine on a real output box, on a copy of an adventure.
class Session {
  public:
    explicit Session(const QString& adventure) : ctx_(std::make_unique<CountingDialogs>()) {
        engine_ = std::make_unique<Engine>(ctx_, hooks_);
        dialogs_ = static_cast<CountingDialogs*>(ctx_.dialogs.get());
        ctx_.programEnd.SetTerminator([](int code) { throw ProgramEnded{code}; });
        rtb_.resize(800, 600);
        ctx_.output.rtbOutput = &rtb_;
        // The definitions file the settings of this run name, as the
        // window's start-up reads it.
        ctx_.startUp.strIniPath =
            OpenStartupSettings()->value(QStringLiteral("Startup/DefaultName")).toString();
        // The copy keeps the file's name: its password derives from it.
        path_ = dir_.filePath(QFileInfo(adventure).fileName());
        QFile::copy(adventure, path_);
    }
    void Open() {
        engine_->OpenAdventure(path_);
        QCoreApplication::processEvents();
    }
    void Type(const QString& line) {
        for (QChar c : line) {
            const int16_t shown = engine_->RichTextBox1_KeyPress(static_cast<int16_t>(c.unicode()));
            if (shown != 0) rtb_.SetSelText(QString(Chr(shown)));
        }
        engine_->RichTextBox1_KeyPress(13);
        QCoreApplication::processEvents();
    }
    AppContext& ctx() { return ctx_; }
    int Boxes() const { return dialogs_->boxes; }
    const QString& LastBox() const { return dialogs_->last; }
    const QString& path() const { return path_; }

  private:
    QTemporaryDir dir_;
    QString path_;
    RichTextBox rtb_;
    WindowHooks hooks_;
    AppContext ctx_;
    std::unique_ptr<Engine> engine_;
    CountingDialogs* dialogs_;
};

// The real main window, offscreen, playing a copy of an adventure: keys go
// to its output box as a player's would.
class WindowSession {
  public:
    explicit WindowSession(const QString& adventure) : ctx_(std::make_unique<CountingDialogs>()) {
        dialogs_ = static_cast<CountingDialogs*>(ctx_.dialogs.get());
        ctx_.programEnd.SetTerminator([](int code) { throw ProgramEnded{code}; });
        path_ = dir_.filePath(QFileInfo(adventure).fileName());
        QFile::copy(adventure, path_);
        window_ = std::make_unique<frmZunEngMain>(ctx_);
        window_->resize(1024, 768);
        window_->show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Through File > Load, as the player opens it: the window is laid out
    // for the adventure afterwards.
    void Open() {
        dialogs_->file = path_;
        window_->MnuFileLoad_Click();
        QCoreApplication::processEvents();
    }
    // Types the line and Enter; painted after each key, as the player sees
    // it, when `eachKey` is given (it is called after each key is painted).
    void Type(const QString& line, const std::function<void()>& eachKey = {}) {
        QWidget* view = window_->RichTextBox1->view();
        for (QChar c : line) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(view, &press);
            if (eachKey) {
                Paint();
                eachKey();
            }
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(view, &enter);
        QCoreApplication::processEvents();
        if (eachKey) Paint();
        // The box let go of old lines on the way.
        if (BoxLength() < length_) ++drops_;
        length_ = BoxLength();
    }
    // One key, painted.
    void Key(int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(window_->RichTextBox1->view(), &press);
        Paint();
    }
    // Lets the output catch up and the window paint what changed (frames
    // are asked for without delay: QT_QPA_UPDATE_IDLE_TIME=0).
    static void Paint() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    RichTextBox& box() { return *window_->RichTextBox1; }
    QWidget& window() { return *window_; }
    // The window active and its output box focused, as a player has them:
    // the caret shows, and every key repaints it.
    bool Focus() {
        window_->activateWindow();
        QWidget* view = window_->RichTextBox1->view();
        view->setFocus();
        return RunEventsUntil([view] { return view->hasFocus(); });
    }
    int Drops() const { return drops_; }
    AppContext& ctx() { return ctx_; }
    int Boxes() const { return dialogs_->boxes; }
    const QString& LastBox() const { return dialogs_->last; }
    int BoxLength() const { return window_->RichTextBox1->TextLength(); }
    int BoxLimit() const { return window_->RichTextBox1->KeptLength(); }

  private:
    QTemporaryDir dir_;
    QString path_;
    AppContext ctx_;
    std::unique_ptr<frmZunEngMain> window_;
    CountingDialogs* dialogs_;
    int length_ = 0;
    int drops_ = 0;
};

// The real main window, offscreen, opening adventures through File > Load as
// a player does: the file dialog answers with the file.
class LoadWindow {
  public:
    LoadWindow() : ctx_(std::make_unique<CountingDialogs>()) {
        dialogs_ = static_cast<CountingDialogs*>(ctx_.dialogs.get());
        ctx_.programEnd.SetTerminator([](int code) { throw ProgramEnded{code}; });
        window_ = std::make_unique<frmZunEngMain>(ctx_);
        window_->resize(1024, 768);
        window_->show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void Load(const QString& path) {
        dialogs_->file = path;
        window_->MnuFileLoad_Click();
        QCoreApplication::processEvents();
    }
    bool Loaded() { return window_->engine().Loaded() && dialogs_->boxes == 0; }
    const QString& LastBox() const { return dialogs_->last; }
    AppContext& ctx() { return ctx_; }

  private:
    AppContext ctx_;
    std::unique_ptr<frmZunEngMain> window_;
    CountingDialogs* dialogs_;
};

// A file's status changes are stamped with the kernel's coarse clock; the
// record of checked files knows a file only once its last change lies
// behind the current tick, as it does for any file a player opens.
void Settle() {
    QThread::msleep(25);
}

// ---- measuring ----

bool UnderCallgrind() {
    return callgrind::Counting();
}

// The instructions callgrind counted since the last zeroing.
double DumpedInstructions() {
    return callgrind::DumpedInstructions();
}

// A short run (--smoke): a small adventure, wall times the medians of three
// runs, and a session long enough that the output box fills up (at about
// 1,100 turns) and lets go of old lines twice more, so that the heap once
// it is full can be set against the heap at the end. The session is as
// long under callgrind.
bool g_smoke = false;
constexpr int kShortSessionTurns = 2500;
constexpr int kSmokeRuns = 3;

// What the kernel counts for the program while a run lasts: the CPU time of
// all its threads and of the main thread alone, the page faults, and the
// main thread's context switches (voluntary: it waited; involuntary: it was
// preempted).
struct KernelCounts {
    double cpuUs = 0;
    double mainCpuUs = 0;
    double faults = 0;
    double voluntary = 0;
    double involuntary = 0;
};

KernelCounts KernelNow() {
    const auto us = [](const timeval& t) {
        return t.tv_sec * 1e6 + static_cast<double>(t.tv_usec);
    };
    rusage all{}, main{};
    getrusage(RUSAGE_SELF, &all);
    getrusage(RUSAGE_THREAD, &main);
    return {us(all.ru_utime) + us(all.ru_stime), us(main.ru_utime) + us(main.ru_stime),
            static_cast<double>(all.ru_minflt + all.ru_majflt), static_cast<double>(main.ru_nvcsw),
            static_cast<double>(main.ru_nivcsw)};
}

KernelCounts operator-(const KernelCounts& a, const KernelCounts& b) {
    return {a.cpuUs - b.cpuUs, a.mainCpuUs - b.mainCpuUs, a.faults - b.faults,
            a.voluntary - b.voluntary, a.involuntary - b.involuntary};
}

double Median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Marks the start and the end of a measured run in a trace of the program's
// system calls (strace, perf trace), as a failed write of the text to no
// file: "ratio_bench: first open begins" ... "ratio_bench: first open ends".
void Mark(const char* what, bool begins) {
    const std::string text = std::string("ratio_bench: ") + what + (begins ? " begins" : " ends");
    [[maybe_unused]] const ssize_t none = ::write(-1, text.data(), text.size());
}

// One measured run as the kernel saw it. The kernel's counts are read
// inside the wall clock's interval, so that the main thread's time off the
// CPU (the interval less its CPU time: waiting for other threads, for the
// disk, or for a CPU) is never taken from two intervals that do not
// overlap; and the other threads' CPU time is the process's less the main
// thread's, read together.
struct RunCounts {
    double offCpuUs = 0;
    double otherCpuUs = 0;
    KernelCounts counts;
};

// Runs f once between the kernel's counts, inside a wall-clock interval of
// its own; returns f's own wall time in *wallUs.
RunCounts CountedRun(const std::function<void()>& f, double* wallUs) {
    const auto outer = std::chrono::steady_clock::now();
    const KernelCounts before = KernelNow();
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    const KernelCounts counts = KernelNow() - before;
    const auto outerEnd = std::chrono::steady_clock::now();
    *wallUs = std::chrono::duration<double, std::micro>(end - start).count();
    const double outerUs = std::chrono::duration<double, std::micro>(outerEnd - outer).count();
    return {outerUs - counts.mainCpuUs, counts.cpuUs - counts.mainCpuUs, counts};
}

// The kernel's counts of the run whose wall time was the median, so that
// its times add up. The kernel reports CPU time in whole microseconds, and
// charges it to a thread in steps it only evens out over longer stretches:
// a time below kResolutionUs is no figure.
constexpr double kResolutionUs = 20;

RunCounts MedianRun(const std::vector<RunCounts>& runs, const std::vector<double>& times) {
    if (runs.empty()) return {};
    std::vector<std::size_t> order(runs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    return runs[order[order.size() / 2]];
}

struct Cost {
    double wallUs = 0;         // median per run
    double instructions = NAN; // per run, counted under callgrind
    int runs = 0;              // the wall times' runs
    RunCounts kernel;          // the kernel's counts of the median run
};

// Runs f `runs` times (after one warm-up run; three runs in a short run)
// and takes the median wall time; under callgrind the instructions of
// `counted` further runs are averaged. `prepare` runs before each run of f,
// neither timed nor counted.
Cost Measure(int runs, const std::function<void()>& f, int counted = 3,
             const std::function<void()>& prepare = {}, const char* mark = nullptr) {
    if (g_smoke) {
        runs = std::min(runs, kSmokeRuns);
        counted = 1;
    }
    const auto ready = [&] {
        if (!prepare) return;
        if (UnderCallgrind()) CALLGRIND_TOGGLE_COLLECT;
        prepare();
        if (UnderCallgrind()) CALLGRIND_TOGGLE_COLLECT;
    };
    ready();
    f();
    Cost c;
    if (UnderCallgrind()) {
        // What ran before, the other threads' work included, is dumped
        // apart: the dump below holds the counted runs alone.
        callgrind::StartCounting();
        for (int i = 0; i < counted; ++i) {
            ready();
            f();
        }
        c.instructions = DumpedInstructions() / counted;
        // The wall time under callgrind is no figure to judge: one run.
        runs = 1;
    }
    std::vector<double> times;
    std::vector<RunCounts> counts;
    for (int i = 0; i < runs; ++i) {
        ready();
        if (mark) Mark(mark, true);
        double wallUs = 0;
        counts.push_back(CountedRun(f, &wallUs));
        times.push_back(wallUs);
        if (mark) Mark(mark, false);
    }
    c.wallUs = Median(times);
    c.runs = runs;
    c.kernel = MedianRun(counts, times);
    return c;
}

// A time that cannot be negative, as the kernel's counts give it: below
// their resolution it is said so.
std::string Microseconds(double us) {
    char text[64];
    if (us < kResolutionUs)
        std::snprintf(text, sizeof text, "under %.0f us", kResolutionUs);
    else
        std::snprintf(text, sizeof text, "%.0f us", us);
    return text;
}

// The kernel's counts of a measure's median run: where the wall time went
// that no instruction count shows.
void PrintKernel(const char* name, const Cost& c) {
    const KernelCounts& k = c.kernel.counts;
    std::fprintf(stderr,
                 "  %-18s wall %7.0f us: main thread on CPU %7.0f us, off CPU %s (%.0f waits, "
                 "%.0f preemptions); other threads on CPU %s; %.0f page faults\n",
                 name, c.wallUs, k.mainCpuUs, Microseconds(c.kernel.offCpuUs).c_str(), k.voluntary,
                 k.involuntary, Microseconds(c.kernel.otherCpuUs).c_str(), k.faults);
}

// " 1234 instr" when counting under callgrind; nothing otherwise, where no
// instruction was counted.
std::string Instr(double instructions) {
    if (!UnderCallgrind()) return std::string();
    if (!std::isfinite(instructions)) return " (instructions not read)";
    char text[64];
    std::snprintf(text, sizeof text, " %12.0f instr", instructions);
    return text;
}

// "3.21x wall, 2.98x instr", the second where instructions were counted.
std::string Ratios(double wall, double instructions) {
    char text[96];
    if (UnderCallgrind())
        std::snprintf(text, sizeof text, "%.2fx wall, %.2fx instr", wall, instructions);
    else
        std::snprintf(text, sizeof text, "%.2fx wall", wall);
    return text;
}

struct Ratio {
    std::string name;
    double value;
    double limit;
};
std::vector<Ratio> g_ratios;

void Compare(const char* name, const Cost& engine, const Cost& floor, double limit) {
    const double wall = engine.wallUs / floor.wallUs;
    const double instr = engine.instructions / floor.instructions;
    std::fprintf(stderr, "%-22s engine %10.1f us%s | floor %10.1f us%s | ratio %s\n", name,
                 engine.wallUs, Instr(engine.instructions).c_str(), floor.wallUs,
                 Instr(floor.instructions).c_str(), Ratios(wall, instr).c_str());
    g_ratios.push_back({name, UnderCallgrind() ? instr : wall, limit});
}

// ---- floors ----

// Reads every column of the current row as its storage class holds it.
void ReadRow(sqlite3_stmt* st, uint64_t& sink) {
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
        switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            sink += static_cast<uint64_t>(sqlite3_column_int64(st, i));
            break;
        case SQLITE_FLOAT:
            sink += static_cast<uint64_t>(sqlite3_column_double(st, i));
            break;
        case SQLITE_TEXT:
            sink += static_cast<uint64_t>(sqlite3_column_bytes16(st, i));
            sink += reinterpret_cast<uintptr_t>(sqlite3_column_text16(st, i)) & 1;
            break;
        case SQLITE_BLOB:
            sink += static_cast<uint64_t>(sqlite3_column_bytes(st, i));
            sink += reinterpret_cast<uintptr_t>(sqlite3_column_blob(st, i)) & 1;
            break;
        default:
            break;
        }
    }
}

// The statements of some turns, captured from the engine's connection with
// their values in place, prepared once on that connection.
class Replay {
  public:
    ~Replay() {
        for (auto* st : statements_)
            sqlite3_finalize(st);
    }
    static int Trace(unsigned, void* self, void* p, void*) {
        auto* r = static_cast<Replay*>(self);
        if (!r->capturing_) return 0;
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
        if (sql) r->texts_.emplace_back(sql);
        sqlite3_free(sql);
        return 0;
    }
    void Capture(sqlite3* db, const std::function<void()>& turns) {
        db_ = db;
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &Replay::Trace, this);
        capturing_ = true;
        turns();
        capturing_ = false;
        sqlite3_trace_v2(db, 0, nullptr, nullptr);
        for (const auto& sql : texts_) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
                throw std::runtime_error("cannot prepare a captured statement: " + sql);
            statements_.push_back(st);
        }
    }
    void Run() {
        for (auto* st : statements_) {
            while (sqlite3_step(st) == SQLITE_ROW)
                ReadRow(st, sink_);
            sqlite3_reset(st);
        }
    }
    // How SQLite answers each statement, one line per step of its plan.
    void PrintPlans() const {
        for (const auto& sql : texts_) {
            std::fprintf(stderr, "    sql: %s\n", sql.c_str());
            sqlite3_stmt* st = nullptr;
            const std::string explain = "EXPLAIN QUERY PLAN " + sql;
            if (sqlite3_prepare_v2(db_, explain.c_str(), -1, &st, nullptr) != SQLITE_OK) continue;
            while (sqlite3_step(st) == SQLITE_ROW)
                std::fprintf(stderr, "        plan: %s\n",
                             reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
            sqlite3_finalize(st);
        }
    }
    size_t Count() const { return texts_.size(); }

  private:
    sqlite3* db_ = nullptr;
    bool capturing_ = false;
    std::vector<std::string> texts_;
    std::vector<sqlite3_stmt*> statements_;
    uint64_t sink_ = 0;
};

// The sqlite3 shell's own read of every table ("SELECT *" of each): a fresh
// connection, every row stepped and every column read as the shell reads
// it, as text (numbers converted) or as a blob.
void ShellReadsEveryTable(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<std::string> tables;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    uint64_t sink = 0;
    for (const auto& t : tables) {
        const std::string sql = "SELECT * FROM \"" + t + "\"";
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        const int n = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < n; ++i) {
                if (sqlite3_column_type(st, i) == SQLITE_BLOB) {
                    sink += reinterpret_cast<uintptr_t>(sqlite3_column_blob(st, i)) & 1;
                } else {
                    sink += reinterpret_cast<uintptr_t>(sqlite3_column_text(st, i)) & 1;
                }
                sink += static_cast<uint64_t>(sqlite3_column_bytes(st, i));
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    if (sink == 0) std::fprintf(stderr, "nothing read from %s\n", qPrintable(path));
}

// The heap the program holds (what malloc has handed out and not had back),
// and the resident size beside it (which also counts freed memory that
// malloc keeps for reuse).
struct HeapUse {
    double heapKb;
    long residentKb;
};
long ResidentKb();
HeapUse HeapInUse() {
    QCoreApplication::processEvents();
    // Large blocks are mapped one by one, outside the arenas.
    const struct mallinfo2 m = mallinfo2();
    return {static_cast<double>(m.uordblks + m.hblkhd) / 1024.0, ResidentKb()};
}

long ResidentKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

// The resident memory by kind (kB): anonymous (the heap, freed memory malloc
// keeps, stacks) and file-backed (the code and data of the program and its
// libraries, read in as they are first used).
struct Resident {
    long anonKb = 0;
    long fileKb = 0;
};
Resident ResidentByKind() {
    QFile f(QStringLiteral("/proc/self/status"));
    Resident r;
    if (!f.open(QIODevice::ReadOnly)) return r;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const long kb = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLong();
        if (line.startsWith("RssAnon:")) r.anonKb = kb;
        if (line.startsWith("RssFile:")) r.fileKb = kb;
    }
    return r;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::exit(1);
    }
}

// The same, saying why: the text of the message box that was shown (an
// open refused, or a turn that went wrong).
void Check(bool ok, const char* what, const QString& why) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s: %s\n", what, qPrintable(why));
        std::exit(1);
    }
}

// ---- the least that showing text costs ----

// A line as the view shows it: its text and the formats of its pieces.
struct ShownLine {
    QString text;
    QList<QTextLayout::FormatRange> formats;
};

// The lines [first, end of text) of the box, as its view shows them.
std::vector<ShownLine> LinesOf(RichTextBox& box, int first) {
    const QString& text = box.Text();
    std::vector<int> starts{0};
    for (qsizetype i = text.indexOf(QLatin1String("\r\n")); i >= 0;
         i = text.indexOf(QLatin1String("\r\n"), i + 2))
        starts.push_back(static_cast<int>(i) + 2);
    std::vector<ShownLine> lines;
    for (int line = std::max(first, 0); line < static_cast<int>(starts.size()); ++line) {
        ShownLine l;
        l.text = box.view()->LineText(line);
        const int start = starts[static_cast<std::size_t>(line)];
        for (int i = 0; i < l.text.size(); ++i) {
            const QTextCharFormat f = box.view()->FormatAt(start + i);
            if (!l.formats.isEmpty() && l.formats.back().format == f)
                ++l.formats.back().length;
            else
                l.formats.push_back({i, 1, f});
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

int LineCountOf(const RichTextBox& box) {
    return static_cast<int>(box.Text().count(QLatin1String("\r\n"))) + 1;
}

// Lays a line out as the view lays out its lines: one line, never wrapped,
// its leading included.
void LayOut(QTextLayout& layout, const ShownLine& l) {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setFormats(l.formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(1.0e6);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
}

// Lays each line out and draws it on its background, one under the other,
// into the image (from the top again when the image is full).
void DrawLines(QImage& image, const QFont& font, const QColor& paper,
               const std::vector<ShownLine>& lines) {
    QPainter painter(&image);
    double y = 0;
    for (const ShownLine& l : lines) {
        QTextLayout layout(l.text, font, &image);
        LayOut(layout, l);
        const QTextLine line = layout.lineAt(0);
        if (y + line.height() > image.height()) y = 0;
        painter.fillRect(QRectF(0, y, image.width(), line.height()), paper);
        layout.draw(&painter, QPointF(4, y));
        y += line.height();
    }
}

// What one frame the player sees changes: the input line after a key, or the
// lines a turn adds (the line its input ends, the answer, the next prompt),
// which move the text above them up when the view is full (`scrolls`), or
// stand alone in the view when the turn cleared it (`cleared`).
struct Frame {
    std::vector<ShownLine> lines;
    bool turn = false;
    bool scrolls = false;
    bool cleared = false;
};

// A plain window of the view's size (no widget in it) on the same display,
// showing frames through a backing store: for each, the strip of the lines
// it changes is drawn as DrawLines draws them and sent to the display, and
// when the text moves up, the backing store moves what it holds (the
// cheapest way Qt offers) and the whole window is sent. The least that
// getting the frames the player sees onto the screen costs.
class ShowingWindow {
  public:
    ShowingWindow(QSize size, QPoint at, const QFont& font, const QColor& paper,
                  const QImage& device)
        : font_(font), paper_(paper), device_(device) {
        window_.setSurfaceType(QSurface::RasterSurface);
        window_.setFlag(Qt::WindowDoesNotAcceptFocus);
        window_.setTitle(QStringLiteral("floor"));
        window_.setGeometry(QRect(at, size));
        store_.resize(size);
    }
    // Shows the window, waits until the display exposes it, and paints it
    // blank.
    bool Expose() {
        window_.show();
        if (!RunEventsUntil([this] { return window_.isExposed(); })) return false;
        const QRect all(QPoint(), window_.size());
        store_.beginPaint(all);
        {
            QPainter painter(store_.paintDevice());
            painter.fillRect(all, paper_);
        }
        store_.endPaint();
        store_.flush(all);
        input_ = window_.height();
        return true;
    }
    void Show(const Frame& frame) {
        std::deque<QTextLayout> layouts;
        double total = 0;
        for (const ShownLine& l : frame.lines) {
            LayOut(layouts.emplace_back(l.text, font_, &device_), l);
            total += layouts.back().lineAt(0).height();
        }
        const int width = window_.width(), height = window_.height();
        const QRect all(0, 0, width, height);
        const double first = layouts.front().lineAt(0).height();
        double y = input_;
        if (frame.cleared) {
            y = 0;
        } else if (frame.scrolls) {
            // The text moves up by the lines added below the input line,
            // which ends at the bottom.
            const int by = static_cast<int>(std::lround(total - first));
            store_.scroll(QRect(0, by, width, height - by), 0, -by);
            y = height - total;
        }
        if (y + total > height) y = std::max(0.0, height - total);
        const QRect strip = frame.cleared
                                ? all
                                : QRect(0, static_cast<int>(std::floor(y)), width,
                                        static_cast<int>(std::ceil(y + total) - std::floor(y)));
        store_.beginPaint(strip);
        {
            QPainter painter(store_.paintDevice());
            for (const QTextLayout& layout : layouts) {
                const double h = layout.lineAt(0).height();
                painter.fillRect(QRectF(0, y, width, h), paper_);
                layout.draw(&painter, QPointF(4, y));
                y += h;
            }
            if (frame.cleared) painter.fillRect(QRectF(0, y, width, height - y), paper_);
        }
        store_.endPaint();
        store_.flush(frame.scrolls ? all : strip);
        // The last line drawn is the input line of the next frames.
        if (frame.turn) input_ = y - layouts.back().lineAt(0).height();
    }

  private:
    QFont font_;
    QColor paper_;
    const QImage& device_;
    QWindow window_;
    QBackingStore store_{&window_};
    double input_ = 0;
};

// Paints seen by a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A character-set adventure whose start location prints `length`
// characters of two glyphs and spaces.
fixtures::AdventureSpec GlyphAdventure(int length) {
    fixtures::AdventureSpec story;
    story.type = QStringLiteral("ZUN");
    story.charSets = true;
    story.fontSize = 8;
    QString text;
    while (text.size() < length)
        text += QStringLiteral("ABBA BAA AB ");
    text.truncate(length);
    story.location(0, text);
    story.word("LAMP", 60, fixtures::WordType::Noun);
    story.object("A lamp", "LAMP", "", 0);
    for (int n = 0; n <= 53; ++n)
        story.sysmess(n, QString());
    story.sysmess(33, QStringLiteral("&gt;"));
    story.character(0, 'A', "24 36 66 126 66 66 66 0");
    story.character(0, 'B', "124 66 124 66 66 66 124 0");
    story.character(0, '>', "64 32 16 8 16 32 64 0");
    return story;
}

// ---- the window where players see it ----

// An X server of this run's own (Xvfb), for the window section on the
// platform players use; ended with the run.
class XServer {
  public:
    XServer() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            std::fprintf(stderr, "the window on xcb needs Xvfb (package xvfb)\n");
            return;
        }
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The server writes its display number to fd 3 once it listens.
            dup2(fds[1], 3);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            const QByteArray program = xvfb.toLocal8Bit();
            // Wide enough for the main window and the floor's window side
            // by side.
            execl(program.constData(), "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen",
                  "0", "2048x1024x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        QByteArray number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.isEmpty()) display_ = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~XServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const QString& Display() const { return display_; }

  private:
    pid_t pid_ = -1;
    QString display_;
};

// Runs the window section again in a child of this program on the X
// platform, on a display of its own, under callgrind when this run is;
// returns its ratios, named with "_xcb" after them (none: it failed).
std::vector<Ratio> WindowOnXcb(const QString& program, int extraPairs) {
    XServer server;
    if (server.Display().isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return {};
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), server.Display());
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments = {QStringLiteral("--only=window"), QStringLiteral("--xcb-window"),
                             QStringLiteral("--window-pairs=%1").arg(extraPairs)};
    if (g_smoke) arguments << QStringLiteral("--smoke");
    std::fprintf(stderr, "the window on xcb (Xvfb %s):\n", qPrintable(server.Display()));
    // Counting, under callgrind as this run is, with the options it was
    // given; its dumps have a name of their own.
    const QStringList counted =
        callgrind::CountedCommand(program, arguments, QStringLiteral("ratio_bench-xcb"), env);
    child.setProcessEnvironment(env);
    // Not the folder of the last adventure opened, which is gone.
    child.setWorkingDirectory(QDir::tempPath());
    if (!counted.isEmpty())
        child.start(counted.first(), counted.mid(1));
    else
        child.start(program, arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        std::fprintf(stderr, "the window section on xcb failed\n");
        return {};
    }
    std::vector<Ratio> ratios;
    static const QRegularExpression line(QStringLiteral("^ratio (\\S+) (\\S+) target (\\S+)$"));
    for (const QByteArray& text : child.readAllStandardOutput().split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(text).trimmed());
        if (m.hasMatch())
            ratios.push_back({m.captured(1).toStdString() + "_xcb", m.captured(2).toDouble(),
                              m.captured(3).toDouble()});
    }
    return ratios;
}

// ---- the sections ----

// The sections the program runs, in this order.
const QStringList kSections = {QStringLiteral("turns"), QStringLiteral("open"),
                               QStringLiteral("memory"), QStringLiteral("window"),
                               QStringLiteral("charset")};

// What the program takes besides the options of every benchmark program
// (bench_options.h): the session's length in turns, and
// "--only=turns,open,memory" to run some sections alone (profiling one of
// them); "--window-pairs=N" plays N more "get lamp"/"drop lamp" pairs in the
// window before they are measured: run with N and with 0 under perf stat or
// strace -c, the difference divided by N is what one pair costs the kernel;
// "--xcb-window" marks the child that runs the window section on the X
// platform (see WindowOnXcb).
ProgramOptions KnownOptions() {
    ProgramOptions known;
    known.options = {
        {QStringLiteral("--only"), QStringLiteral("SECTIONS"),
         QStringLiteral("runs these sections alone (comma-separated: turns, open, memory, "
                        "window, charset)"),
         [](const QString& value) {
             for (const QString& section : value.split(QLatin1Char(',')))
                 if (!kSections.contains(section))
                     return QStringLiteral("no section '%1' (there are %2)")
                         .arg(section, kSections.join(QStringLiteral(", ")));
             return QString();
         }},
        {QStringLiteral("--window-pairs"), QStringLiteral("N"),
         QStringLiteral("plays N more get/drop pairs in the window before they are measured"),
         CheckCount},
        {QStringLiteral("--xcb-window"), QString(),
         QStringLiteral("(the program's own child that runs the window section on X)")}};
    known.operand = QStringLiteral("TURNS");
    known.operandHelp = QStringLiteral("turns of the long session (10,000; 2,500 with --smoke "
                                      "or --callgrind)");
    known.checkOperand = CheckPositive;
    return known;
}

struct Options {
    // Itself, to run the window section again on the X platform.
    QString program;
    int sessionTurns = 10000;
    QStringList only;
    bool xcbChild = false;
    int extraPairs = 0;

    bool Runs(const char* section) const {
        return only.isEmpty() || only.contains(QLatin1String(section));
    }
};

Options OptionsOf(const CommandLine& line, const char* program) {
    Options o;
    o.program = QFileInfo(QString::fromLocal8Bit(program)).absoluteFilePath();
    o.sessionTurns = !line.operand.isEmpty()          ? line.operand.toInt()
                     : UnderCallgrind() || line.smoke ? kShortSessionTurns
                                                      : 10000;
    if (line.Given(QStringLiteral("--only")))
        o.only = line.Value(QStringLiteral("--only")).split(QLatin1Char(','));
    o.xcbChild = line.Given(QStringLiteral("--xcb-window"));
    o.extraPairs = line.Value(QStringLiteral("--window-pairs")).toInt();
    return o;
}

// The settings of this run point at the definitions file installed beside
// the program (copied: its identity is part of every record of checked
// files) and at the help file of the build.
void UseTheInstalledFiles(const QTemporaryDir& home) {
    const QString ini = home.filePath(QStringLiteral("Vostry.ini"));
    Check(QFile::copy(InstalledDefinitions(), ini), "the installed definitions file is copied");
    const std::unique_ptr<QSettings> settings = OpenStartupSettings();
    settings->setValue(QStringLiteral("Startup/DefaultName"), ini);
    settings->setValue(QStringLiteral("Startup/HelpName"),
                       QStringLiteral(VOSTRY_BUILD_DIR "/help/vostry-help.html"));
    settings->sync();
}

// The large adventure at a scale, written into the folder.
QString WriteLargeAdventure(const QTemporaryDir& dir, int scale) {
    const QString path = dir.filePath(QStringLiteral("large-%1.zvd").arg(scale));
    // Written with its derived password and indexes, and with system
    // message 16 as an adventure of the current level has it (saying
    // "ENTER", as the correction of older adventures makes it): every
    // open reads the same file and writes nothing to it.
    fixtures::AdventureSpec story =
        LargeAdventure(QStringLiteral("Vostry"), scale, g_smoke ? kSmallSize : kLargeSize);
    story.sysmess(16, QStringLiteral("Press ENTER to continue."));
    callgrind::Uncounted([&] { fixtures::WriteAdventure(path, story); });
    return path;
}

// A get/drop pair and a movement pair of turns against their statements.
void TurnsSection(const QString& adventure) {
    Session s(adventure);
    s.Open();
    Check(s.Boxes() == 0, "the adventure opens", s.LastBox());
    const EngineState& st = s.ctx().state;
    for (const auto& [name, first, second, limit] :
         {std::tuple{"turn_get_drop", "get lamp", "drop lamp", 5.0},
          std::tuple{"turn_move", "s", "n", 5.0}}) {
        const QString a = QString::fromLatin1(first), b = QString::fromLatin1(second);
        Replay replay;
        replay.Capture(s.ctx().db.cnAdv.Handle(), [&] {
            s.Type(a);
            s.Type(b);
        });
        Check(st.Flag(flag::Location) == kStart && st.ObjectLocation(kLamp) == kStart,
              "the turns do what they should");
        // A pair of turns now and then pays for work that comes seldom:
        // counted over 21 pairs, such a pair is averaged in instead of
        // making a third of the figure.
        const Cost engine = Measure(
            41,
            [&] {
                s.Type(a);
                s.Type(b);
            },
            21);
        const Cost floor = Measure(
            41, [&] { replay.Run(); }, 21);
        std::fprintf(stderr, "%s: %zu statements per turn\n", name, replay.Count() / 2);
        if (qEnvironmentVariableIntValue("VOSTRY_BENCH_SQL") == 1) replay.PrintPlans();
        Compare(name, engine, floor, limit);
    }
    Check(s.Boxes() == 0, "no message box in play", s.LastBox());
}

// Opens `path` through File > Load in the window `w`, each run after
// `prepare` has made the window (and whatever else the run starts from).
Cost MeasureLoads(int runs, std::unique_ptr<LoadWindow>& w, const QString& path,
                  const std::function<void()>& prepare, const char* what) {
    return Measure(
        runs,
        [&] {
            w->Load(path);
            Check(w->Loaded(), "the adventure opens through File > Load", w->LastBox());
        },
        3, prepare, what);
}

// The first open of a file copied in: a fresh copy in a fresh folder, an
// empty record of checked files, a new main window.
Cost FirstOpen(const QString& adventure, int runs) {
    std::unique_ptr<LoadWindow> w;
    std::unique_ptr<QTemporaryDir> folder;
    QString path;
    return MeasureLoads(
        runs, w, path,
        [&] {
            w.reset();
            QFile::remove(upgrade::CheckedStamps::DefaultStorePath());
            folder = std::make_unique<QTemporaryDir>();
            path = folder->filePath(QFileInfo(adventure).fileName());
            Check(QFile::copy(adventure, path), "the adventure is copied");
            w = std::make_unique<LoadWindow>();
            Settle();
        },
        "first open");
}

// The next open of the same file, in a new main window: the record of
// checked files vouches for it.
Cost NextOpen(const QString& adventure, int runs) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QFileInfo(adventure).fileName());
    Check(QFile::copy(adventure, path), "the adventure is copied");
    bool vouched = false;
    for (int i = 0; i < 3 && !vouched; ++i) {
        Settle();
        LoadWindow w;
        w.Load(path);
        Check(w.Loaded(), "the adventure opens through File > Load", w.LastBox());
        const auto identity = upgrade::CheckedIdentity(path, w.ctx().startUp.strIniPath);
        vouched =
            identity &&
            upgrade::CheckedStamps(upgrade::CheckedStamps::DefaultStorePath()).Holds(*identity);
    }
    Check(vouched, "the record of checked files vouches for the opened file");
    std::unique_ptr<LoadWindow> w;
    return MeasureLoads(
        runs, w, path,
        [&] {
            w.reset();
            w = std::make_unique<LoadWindow>();
        },
        "next open");
}

// The first and the next open of the large adventure and of the one with
// 12,000 entries, against the shell's read of every table.
void OpenSection(const QString& adventure, const QString& adventure4) {
    const Cost shell1 = Measure(
        9, [&] { ShellReadsEveryTable(adventure); }, 3, {}, "shell read");
    const Cost first1 = FirstOpen(adventure, 9);
    const Cost next1 = NextOpen(adventure, 9);
    const Cost check1 = Measure(
        9, [&] { Check(db::Connection::CheckFile(adventure).isEmpty(), "the file is whole"); }, 3,
        {}, "whole-file check");
    std::fprintf(stderr, "the whole-file check alone: %.1f us%s (paid by the first open only)\n",
                 check1.wallUs, Instr(check1.instructions).c_str());
    Compare("open_first", first1, shell1, 3.0);
    Compare("open_next", next1, shell1, 1.5);
    const Cost shell4 = Measure(
        5, [&] { ShellReadsEveryTable(adventure4); }, 3, {}, "shell read");
    const Cost first4 = FirstOpen(adventure4, 5);
    const Cost next4 = NextOpen(adventure4, 5);
    Compare("open_first_12000", first4, shell4, 3.0);
    Compare("open_next_12000", next4, shell4, 1.5);
    Compare("open_first_12000_vs_3000", first4, first1, 4.5);
    std::fprintf(stderr, "what the kernel counted (the run of median wall time of each):\n");
    for (const auto& [name, cost] :
         {std::pair{"shell read", shell1}, std::pair{"first open", first1},
          std::pair{"next open", next1}, std::pair{"whole-file check", check1},
          std::pair{"shell read 12000", shell4}, std::pair{"first open 12000", first4},
          std::pair{"next open 12000", next4}})
        PrintKernel(name, cost);
}

// The heap the adventure takes once it is loaded in the window, against its
// file; returns the heap of the idle window before.
HeapUse LoadedHeap(WindowSession& w, const QString& adventure) {
    const HeapUse idle = HeapInUse();
    const Resident idleKinds = ResidentByKind();
    w.Open();
    Check(w.Boxes() == 0, "the adventure opens in the window", w.LastBox());
    const HeapUse loaded = HeapInUse();
    const Resident loadedKinds = ResidentByKind();
    malloc_trim(0);
    const Resident trimmedKinds = ResidentByKind();
    std::fprintf(stderr,
                 "memory: resident growth %ld kB: anonymous %+ld kB (heap %+.0f kB; %+ld kB "
                 "once malloc has returned the freed memory it keeps), file-backed %+ld kB "
                 "(code and data of the program and its libraries used for the first "
                 "time)\n",
                 loaded.residentKb - idle.residentKb, loadedKinds.anonKb - idleKinds.anonKb,
                 loaded.heapKb - idle.heapKb, trimmedKinds.anonKb - idleKinds.anonKb,
                 loadedKinds.fileKb - idleKinds.fileKb);
    const double fileKb = QFileInfo(adventure).size() / 1024.0;
    std::fprintf(stderr,
                 "memory: idle window %.0f kB heap (%ld kB resident), loaded %.0f kB heap "
                 "(%ld kB resident), file %.0f kB\n",
                 idle.heapKb, idle.residentKb, loaded.heapKb, loaded.residentKb, fileKb);
    g_ratios.push_back({"memory_vs_file", (loaded.heapKb - idle.heapKb) / fileKb, 3.0});
    return idle;
}

// A long session in the window: turns that never leave the location, so
// that no description clears the box. Its last stretch against its first,
// in time per turn, and the heap just after the box last let go of old
// lines against just after it first did (both above the idle window's
// heap).
void LongSession(WindowSession& w, const HeapUse& idle, int sessionTurns) {
    const QString lines[] = {QStringLiteral("get lamp"), QStringLiteral("drop lamp")};
    const int stretch = std::min(500, sessionTurns / 4);
    auto play = [&](int n, int from) {
        for (int i = 0; i < n; ++i)
            w.Type(lines[(from + i) % 2]);
    };
    auto stretchCost = [&](int from) {
        Cost c;
        callgrind::StartCounting();
        const auto start = std::chrono::steady_clock::now();
        play(stretch, from);
        c.wallUs =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count() /
            stretch;
        c.instructions = DumpedInstructions() / stretch;
        c.runs = 1;
        return c;
    };
    // The box keeps between half of its limit and the limit: it lets go of
    // old lines in batches, as few as leave at most half of the limit. So
    // the heap is taken just after each time it lets go, when the box holds
    // as much as it held the times before, and the last such heap is set
    // against the first.
    struct AfterDrop {
        int turn;
        double heapKb;
        int boxLength;
    };
    std::vector<AfterDrop> drops;
    const Cost early = stretchCost(0);
    // Between the measured stretches nothing is counted: under callgrind
    // these turns run uninstrumented, some times faster.
    callgrind::Uncounted([&] {
        for (int turn = stretch; turn < sessionTurns - stretch; ++turn) {
            const int before = w.Drops();
            play(1, turn);
            if (w.Drops() > before) drops.push_back({turn + 1, HeapInUse().heapKb, w.BoxLength()});
        }
    });
    const Cost late = stretchCost(sessionTurns - stretch);
    Check(w.Boxes() == 0, "no message box in the session", w.LastBox());
    Check(w.ctx().state.ObjectLocation(kLamp) == kStart, "the session's turns do their work");
    std::fprintf(
        stderr,
        "session_late_vs_early  the last %d turns %8.1f us%s per turn | the first %d "
        "%8.1f us%s | ratio %s\n",
        stretch, late.wallUs, Instr(late.instructions).c_str(), stretch, early.wallUs,
        Instr(early.instructions).c_str(),
        Ratios(late.wallUs / early.wallUs, late.instructions / early.instructions).c_str());
    g_ratios.push_back(
        {"session_late_vs_early",
         UnderCallgrind() ? late.instructions / early.instructions : late.wallUs / early.wallUs,
         1.1});
    // The growth of the heap over the session, above the idle window.
    if (drops.size() < 2) {
        std::fprintf(stderr,
                     "session_memory_growth cannot be read: in the %d turns between the "
                     "measured ones the box let go of old lines %zu times, and two are needed; "
                     "give more turns (TURNS)\n",
                     sessionTurns - 2 * stretch, drops.size());
        g_ratios.push_back({"session_memory_growth", NAN, 1.05});
        return;
    }
    const AfterDrop& first = drops.front();
    const AfterDrop& last = drops.back();
    std::fprintf(stderr,
                 "session of %d turns: the box let go of old lines %zu times; just after, the "
                 "heap was %.0f kB the first time (turn %d, the box holding %d characters) and "
                 "%.0f kB the last time (turn %d, %d characters; its limit %d); the idle "
                 "window's %.0f kB\n",
                 sessionTurns, drops.size(), first.heapKb, first.turn, first.boxLength, last.heapKb,
                 last.turn, last.boxLength, w.BoxLimit(), idle.heapKb);
    g_ratios.push_back({"session_memory_growth",
                        (last.heapKb - idle.heapKb) / (first.heapKb - idle.heapKb), 1.05});
}

// The heap of the loaded adventure and a long session in the window.
void MemorySection(const QString& adventure, int sessionTurns) {
    WindowSession w(adventure);
    const HeapUse idle = LoadedHeap(w, adventure);
    LongSession(w, idle, sessionTurns);
}

// The shown main window with the adventure open and its output box
// focused, and beside it the floor's plain window that shows the same
// frames.
class WindowRig {
  public:
    explicit WindowRig(const QString& adventure) : w(adventure) {
        w.Open();
        Check(w.Boxes() == 0, "the adventure opens in the window", w.LastBox());
        view = static_cast<QAbstractScrollArea*>(w.box().view());
        view->viewport()->installEventFilter(&painted);
        font = view->font();
        paper = view->palette().color(QPalette::Base);
        image = QImage(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(paper);
        // Beside the main window, so that neither hides any of the other.
        shower = std::make_unique<ShowingWindow>(view->viewport()->size(),
                                                 QPoint(w.window().frameGeometry().right() + 16, 0),
                                                 font, paper, image);
        Check(shower->Expose(), "the floor's window is shown");
        Check(w.Focus(), "the output box has the focus");
    }
    // The ratio against drawing the lines into an image alone (the floor
    // before the frames were shown too), printed for the reader.
    static void DrawingOnly(const char* name, const Cost& engine, const Cost& drawn) {
        const char* platform =
            QGuiApplication::platformName() == QLatin1String("xcb") ? "_xcb" : "";
        std::fprintf(
            stderr, "%s%s against drawing only: %s\n", name, platform,
            Ratios(engine.wallUs / drawn.wallUs, engine.instructions / drawn.instructions).c_str());
    }

    WindowSession w;
    QAbstractScrollArea* view = nullptr;
    PaintCounter painted;
    QFont font;
    QColor paper;
    QImage image;
    std::unique_ptr<ShowingWindow> shower;
};

// Plays the pair of turns once as the measured ones are played, and
// returns what the player sees of them, frame by frame (the input line at
// each key, then the lines each turn adds), with their statements captured
// into the replay.
std::vector<Frame> FramesOf(WindowRig& rig, const QString& a, const QString& b, Replay& replay) {
    WindowSession& w = rig.w;
    RichTextBox& box = w.box();
    QScrollBar* bar = rig.view->verticalScrollBar();
    // The frames are taken from turns played as the measured ones
    // are: once the view is full, each turn that keeps the text moves
    // it up.
    for (int i = 0; i < 100 && bar->value() == 0; ++i) {
        const QString old = box.Text();
        w.Type(a, [] {});
        w.Type(b, [] {});
        if (!box.Text().startsWith(old)) break;
    }
    std::vector<Frame> frames;
    replay.Capture(w.ctx().db.cnAdv.Handle(), [&] {
        for (const QString& line : {a, b}) {
            const int before = LineCountOf(box);
            const QString old = box.Text();
            const int top = bar->value();
            w.Type(line, [&] { frames.push_back({LinesOf(box, LineCountOf(box) - 1)}); });
            // A new location clears the box: all it holds is new.
            Frame turn;
            turn.turn = true;
            turn.cleared = !box.Text().startsWith(old);
            turn.scrolls = !turn.cleared && bar->value() != top;
            turn.lines = LinesOf(box, turn.cleared ? 0 : before - 1);
            frames.push_back(std::move(turn));
        }
    });
    return frames;
}

// A pair of turns typed key by key into the shown window, each key and
// turn painted, against the pair's statements plus showing its frames.
void TurnPairInWindow(WindowRig& rig, const char* name, const QString& a, const QString& b,
                      double limit, int extraPairs) {
    WindowSession& w = rig.w;
    const EngineState& st = w.ctx().state;
    Replay replay;
    const std::vector<Frame> frames = FramesOf(rig, a, b, replay);
    Check(st.Flag(flag::Location) == kStart && st.ObjectLocation(kLamp) == kStart,
          "the turns in the window do what they should");
    std::vector<ShownLine> drawn;
    for (const Frame& f : frames)
        drawn.insert(drawn.end(), f.lines.begin(), f.lines.end());
    // Extra pairs played before the measure, for counting one pair's
    // cost with the kernel's counters (see --window-pairs).
    if (extraPairs > 0) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < extraPairs; ++i) {
            w.Type(a, [] {});
            w.Type(b, [] {});
        }
        std::fprintf(
            stderr, "%s: %d extra pairs, %.1f us each\n", name, extraPairs,
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count() /
                extraPairs);
    }
    const int paintsBefore = rig.painted.paints;
    int pairs = 0;
    const Cost engine = Measure(
        41,
        [&] {
            w.Type(a, [] {});
            w.Type(b, [] {});
            ++pairs;
        },
        21);
    const double paints = static_cast<double>(rig.painted.paints - paintsBefore) / pairs;
    Check(paints > 0, "the window paints the turns");
    // A blink of the caret can add a frame now and then; the floor
    // never shows more frames than the view paints.
    Check(static_cast<double>(frames.size()) <= paints + 0.5,
          "the floor shows no more frames than the view paints");
    const Cost floor = Measure(
        41,
        [&] {
            replay.Run();
            for (const Frame& f : frames)
                rig.shower->Show(f);
        },
        21);
    const Cost drawing = Measure(
        41,
        [&] {
            replay.Run();
            DrawLines(rig.image, rig.font, rig.paper, drawn);
        },
        21);
    const auto count = [&](bool Frame::*what) {
        return std::count_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.*what; });
    };
    std::fprintf(stderr,
                 "%s: %zu frames shown (%zu lines, %td turns moving the text up, %td "
                 "clearing it) per pair, the view painted %.2f; %zu statements per "
                 "turn\n",
                 name, frames.size(), drawn.size(), count(&Frame::scrolls), count(&Frame::cleared),
                 paints, replay.Count() / 2);
    Compare(name, engine, floor, limit);
    WindowRig::DrawingOnly(name, engine, drawing);
}

// A typed key and its Backspace, each painted, against showing one line as
// wide as the view in the input's format (one frame).
void KeyEcho(WindowRig& rig) {
    WindowSession& w = rig.w;
    const int paintsBefore = rig.painted.paints;
    int keys = 0;
    Cost key = Measure(
        41,
        [&] {
            w.Key(0, QStringLiteral("x"));
            w.Key(Qt::Key_Backspace, QStringLiteral("\b"));
            keys += 2;
        },
        21);
    const double keyPaints = static_cast<double>(rig.painted.paints - paintsBefore) / keys;
    Check(keyPaints > 0, "the window paints the keys");
    key.wallUs /= 2;
    key.instructions /= 2;
    RichTextBox& box = w.box();
    ShownLine wide = LinesOf(box, LineCountOf(box) - 1).back();
    const QTextCharFormat format =
        wide.formats.isEmpty() ? QTextCharFormat() : wide.formats.back().format;
    const QFontMetricsF metrics(format.font().resolve(rig.font), &rig.image);
    while (metrics.horizontalAdvance(wide.text) < rig.image.width())
        wide.text += QStringLiteral("look around ");
    wide.formats = {{0, static_cast<int>(wide.text.size()), format}};
    const Frame echo{{wide}};
    const Cost line = Measure(
        41, [&] { rig.shower->Show(echo); }, 21);
    const Cost lineDrawn = Measure(
        41, [&] { DrawLines(rig.image, rig.font, rig.paper, {wide}); }, 21);
    std::fprintf(stderr, "key_echo: 1 frame shown per key, the view painted %.2f\n", keyPaints);
    Compare("key_echo", key, line, 2.0);
    WindowRig::DrawingOnly("key_echo", key, lineDrawn);
}

// The turns and keys the player sees, in the shown window.
void WindowSection(const QString& adventure, int extraPairs) {
    WindowRig rig(adventure);
    TurnPairInWindow(rig, "turn_window_get_drop", QStringLiteral("get lamp"),
                     QStringLiteral("drop lamp"), 3.0, extraPairs);
    TurnPairInWindow(rig, "turn_window_move", QStringLiteral("s"), QStringLiteral("n"), 3.0, 0);
    KeyEcho(rig);
    Check(rig.w.Boxes() == 0, "no message box in the window's turns", rig.w.LastBox());
}

// The open of a character-set adventure whose start location prints
// `length` characters, painted.
Cost CharacterSetOpen(const QTemporaryDir& dir, int length) {
    const QString path = dir.filePath(QStringLiteral("glyphs-%1.zvd").arg(length));
    callgrind::Uncounted([&] { fixtures::WriteAdventure(path, GlyphAdventure(length)); });
    std::vector<double> times;
    std::vector<RunCounts> counts;
    Cost c;
    const std::string mark = "character-set open of " + std::to_string(length);
    // One counted run under callgrind (its count repeats).
    const int runs = UnderCallgrind() ? 1 : g_smoke ? kSmokeRuns : 7;
    for (int run = 0; run < runs; ++run) {
        WindowSession w(path);
        // Nothing before is counted in (see Measure).
        callgrind::StartCounting();
        Mark(mark.c_str(), true);
        double wallUs = 0;
        counts.push_back(CountedRun(
            [&] {
                w.Open();
                WindowSession::Paint();
            },
            &wallUs));
        times.push_back(wallUs);
        Mark(mark.c_str(), false);
        if (UnderCallgrind()) c.instructions = DumpedInstructions();
        Check(w.Boxes() == 0, "the character-set adventure opens", w.LastBox());
        Check(w.ctx().state.blnCharSets, "it plays in character-set mode");
    }
    c.wallUs = Median(times);
    c.runs = runs;
    c.kernel = MedianRun(counts, times);
    return c;
}

// Character-set output of 100,000 characters against 25,000.
void CharacterSetSection(const QTemporaryDir& dir) {
    const Cost small = CharacterSetOpen(dir, 25000);
    const Cost large = CharacterSetOpen(dir, 100000);
    Compare("charset_100k_vs_25k", large, small, 5.0);
    std::fprintf(stderr, "what the kernel counted (the run of median wall time of each):\n");
    PrintKernel("25,000 characters", small);
    PrintKernel("100,000 characters", large);
}

// Prints every ratio, one line each; false when one could not be read,
// which is said instead of a figure.
bool PrintRatios() {
    bool read = true;
    std::fflush(stderr);
    for (const Ratio& r : g_ratios) {
        if (std::isfinite(r.value)) {
            std::printf("ratio %s %.2f target %.2f\n", r.name.c_str(), r.value, r.limit);
        } else {
            std::fprintf(stderr, "%s could not be read\n", r.name.c_str());
            read = false;
        }
    }
    if (!read) std::fprintf(stderr, "a figure could not be read\n");
    return read;
}

} // namespace
} // namespace vostry::bench

int main(int argc, char** argv) {
    using namespace vostry;
    using namespace vostry::bench;
    const CommandLine line = ReadCommandLine(argc, argv, KnownOptions());
    g_smoke = line.smoke;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window paints at once when asked, so that each key is painted
    // before the next is typed.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    // The record of checked files and the settings of this run, apart from
    // the user's.
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);
    // As the engine's main does, before any database is opened.
    Check(PrepareProcess(), "the process is prepared as the engine's main prepares it");
    UseTheInstalledFiles(home);
    const Options o = OptionsOf(line, argv[0]);

    QTemporaryDir dir;
    const QString adventure = WriteLargeAdventure(dir, 1);
    const QString adventure4 = WriteLargeAdventure(dir, 4);
    if (o.Runs("turns")) TurnsSection(adventure);
    if (o.Runs("open")) OpenSection(adventure, adventure4);
    if (o.Runs("memory")) MemorySection(adventure, o.sessionTurns);
    if (o.Runs("window")) WindowSection(adventure, o.extraPairs);
    // The same turns and keys painted where players see them: on the X
    // platform, into an X server (Xvfb), by a child of this program.
    if (o.Runs("window") && !o.xcbChild &&
        QGuiApplication::platformName() != QLatin1String("xcb")) {
        const std::vector<Ratio> xcb = WindowOnXcb(o.program, o.extraPairs);
        Check(!xcb.empty(), "the window section runs on xcb");
        g_ratios.insert(g_ratios.end(), xcb.begin(), xcb.end());
    }
    if (o.Runs("charset")) CharacterSetSection(dir);
    return PrintRatios() ? 0 : 1;
}
