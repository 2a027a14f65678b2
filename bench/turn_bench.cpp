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
#include "fixtures/adventure_builder.h"
#include "interpreter/app_context.h"
#include "interpreter/engine.h"
#include "platform/ansi.h"
#include "platform/program_end.h"
#include "platform/rich_text_box.h"
#include "platform/runtime_error.h"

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

// ---- the generated adventure ----

constexpr int kLocations = 1000;
constexpr int kGridWidth = 40; // locations on a 40 x 25 grid
constexpr int kWords = 5000;
constexpr int kObjects = 250;
constexpr int kMessages = 1000;
constexpr int kTable0Entries = 2600;
constexpr int kTable1Entries = 200;
constexpr int kTable2Entries = 200;

constexpr int kLamp = 5;  // the object of "get lamp" / "drop lamp"
constexpr int kStart = 0; // play begins here; "s" leads to kSouth and "n" back
constexpr int kSouth = kGridWidth;

// Distinct five-letter words (consonant, vowel, ...), spread over the whole
// range so that neighbours do not look alike.
QString PseudoWord(int index) {
    static const char consonants[] = "BCDFGHJKLMNPRSTVWZ"; // 18
    static const char vowels[] = "AEIOU";                  // 5
    constexpr int kRange = 18 * 5 * 18 * 5 * 18;
    int n = static_cast<int>((static_cast<long long>(index) * 7919 + 13) % kRange);
    QString w(5, QLatin1Char(' '));
    for (int i = 4; i >= 0; --i) {
        const bool vowel = i % 2 == 1;
        const int base = vowel ? 5 : 18;
        w[i] = QLatin1Char(vowel ? vowels[n % base] : consonants[n % base]);
        n /= base;
    }
    return w;
}

// A sentence-like text of about `length` characters.
QString Prose(std::mt19937& rng, int length) {
    QString text;
    bool capital = true;
    while (text.size() < length) {
        QString w = PseudoWord(static_cast<int>(rng() % 100000)).toLower();
        w.truncate(3 + static_cast<int>(rng() % 3));
        if (capital) w[0] = w[0].toUpper();
        capital = false;
        text += w;
        if (rng() % 9 == 0) {
            text += QStringLiteral(". ");
            capital = true;
        } else {
            text += QLatin1Char(' ');
        }
    }
    text = text.trimmed();
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

const std::array<const char*, 54> kSystemMessages = {
    "Everything is dark. I can't see.",
    "I can also see:",
    "What shall I do now?",
    "What next?",
    "What do you want to do?",
    "Tell me what to do.",
    "Sorry, I don't understand that. Try some different words.",
    "I can't go in that direction.",
    "I can't do that.",
    "I have with me:",
    " (worn)",
    "Nothing at all.",
    "Are you sure? ",
    "Would you like to play again? ",
    "Goodbye...",
    "OK.",
    "Press any key to continue.",
    "You have taken ",
    " turn",
    "s",
    ".",
    "You have scored ",
    "%",
    "I'm not wearing the _.",
    "I can't. I'm wearing the _.",
    "I already have the _.",
    "There isn't one of those here.",
    "I can't carry any more things.",
    "I don't have the _.",
    "I'm already wearing the _.",
    "Y",
    "N",
    "More...",
    ">",
    "",
    "Time passes...",
    "I now have the _.",
    "I'm now wearing the _.",
    "I've removed the _.",
    "I've dropped the _.",
    "I can't wear the _.",
    "I can't remove the _.",
    "I can't remove the _. My hands are full.",
    "The _ weighs too much for me.",
    "The _ is in a ",
    "The _ isn't in the ",
    ", ",
    " and ",
    ".",
    "I don't have the _.",
    "I'm not wearing the _.",
    ".",
    "There isn't one of those in the ",
    "Nothing.",
};

AdventureSpec LargeAdventure(const QString& type) {
    AdventureSpec story;
    story.type = type;
    story.name = QStringLiteral("The Large Cave");
    story.author = QStringLiteral("Benchmark");
    story.maxObjects = 20;
    story.maxWeight = 200;
    std::mt19937 rng(20261212);
    auto pick = [&](int from, int to) { return from + static_cast<int>(rng() % (to - from + 1)); };

    // Vocabulary: real words the benchmark types, the rest generated with
    // the mix of types an authored adventure has (many synonyms per number).
    std::set<QString> used;
    auto word = [&](const QString& w, int n, WordType t) {
        if (!used.insert(w).second) return false;
        story.word(w, n, t);
        return true;
    };
    const struct {
        const char* text;
        int number;
        WordType type;
    } real[] = {
        {"N", 2, WordType::Verb},          {"NORTH", 2, WordType::Verb},
        {"S", 3, WordType::Verb},          {"SOUTH", 3, WordType::Verb},
        {"E", 4, WordType::Verb},          {"EAST", 4, WordType::Verb},
        {"W", 5, WordType::Verb},          {"WEST", 5, WordType::Verb},
        {"NE", 6, WordType::Verb},         {"NW", 7, WordType::Verb},
        {"SE", 8, WordType::Verb},         {"SW", 9, WordType::Verb},
        {"U", 10, WordType::Verb},         {"UP", 10, WordType::Verb},
        {"D", 11, WordType::Verb},         {"DOWN", 11, WordType::Verb},
        {"GET", 20, WordType::Verb},       {"TAKE", 20, WordType::Verb},
        {"DROP", 21, WordType::Verb},      {"LOOK", 22, WordType::Verb},
        {"L", 22, WordType::Verb},         {"I", 23, WordType::Verb},
        {"INVEN", 23, WordType::Verb},     {"EXAM", 24, WordType::Verb},
        {"X", 24, WordType::Verb},         {"OPEN", 25, WordType::Verb},
        {"CLOSE", 26, WordType::Verb},     {"READ", 27, WordType::Verb},
        {"LAMP", 60, WordType::Noun},      {"BRASS", 2, WordType::Adjective},
        {"AND", 5, WordType::Conjunction}, {"THEN", 5, WordType::Conjunction},
        {"IT", 1, WordType::Pronoun},      {"QUICK", 2, WordType::Adverb},
        {"IN", 2, WordType::Preposition},  {"ON", 3, WordType::Preposition},
    };
    for (const auto& r : real)
        word(QString::fromLatin1(r.text), r.number, r.type);
    std::vector<QString> verbs, nouns, adjectives;
    for (int i = 0, k = 0; static_cast<int>(story.words.size()) < kWords; ++i) {
        const QString w = PseudoWord(i);
        const int slot = k % 100; // 30 % verbs, 45 % nouns, 17 % adjectives, ...
        const int round = k / 100;
        bool added;
        if (slot < 30) {
            added = word(w, 30 + (round * 30 + slot) % 170, WordType::Verb);
            if (added) verbs.push_back(w);
        } else if (slot < 75) {
            added = word(w, 63 + (round * 45 + slot) % 192, WordType::Noun);
            if (added) nouns.push_back(w);
        } else if (slot < 92) {
            added = word(w, 3 + (round * 17 + slot) % 252, WordType::Adjective);
            if (added) adjectives.push_back(w);
        } else if (slot < 97) {
            added = word(w, 3 + (round * 5 + slot) % 97, WordType::Adverb);
        } else {
            added = word(w, 4 + (round * 3 + slot) % 56, WordType::Preposition);
        }
        if (added) ++k;
    }

    // Locations on a grid, each exit a movement verb; some have diagonals
    // and stairs.
    for (int loc = 0; loc < kLocations; ++loc) {
        auto& l = story.location(loc, Prose(rng, pick(150, 400)), Prose(rng, pick(15, 40)));
        const int r = loc / kGridWidth, c = loc % kGridWidth;
        const int rows = kLocations / kGridWidth;
        if (r > 0) l.exit(2, loc - kGridWidth);
        if (r < rows - 1) l.exit(3, loc + kGridWidth);
        if (c < kGridWidth - 1) l.exit(4, loc + 1);
        if (c > 0) l.exit(5, loc - 1);
        if (r > 0 && c < kGridWidth - 1 && rng() % 5 == 0) l.exit(6, loc - kGridWidth + 1);
        if (r < rows - 1 && c > 0 && rng() % 5 == 0) l.exit(9, loc + kGridWidth - 1);
        if (rng() % 10 == 0) l.exit(10, pick(0, kLocations - 1));
    }

    // Objects: the lamp where play begins, two more things there and two
    // south of it, the rest all over the map or not yet created.
    for (int o = 0; o < kObjects; ++o) {
        int where = rng() % 10 == 0 ? 252 : pick(100, kLocations - 1);
        if (o == 3 || o == 4) where = kStart;
        if (o == 6 || o == 7) where = kSouth;
        const QString noun = o == kLamp ? QStringLiteral("LAMP") : nouns[o];
        const QString adjective = o == kLamp ? QStringLiteral("BRASS") : adjectives[o];
        const QString description =
            o == kLamp ? QStringLiteral("a brass lamp")
                       : QStringLiteral("a %1 %2").arg(adjective.toLower(), noun.toLower());
        story.object(description, noun, adjective, o == kLamp ? kStart : where).weighs(pick(1, 5));
    }

    for (int m = 0; m < kMessages; ++m)
        story.message(Prose(rng, pick(40, 200)));
    for (int n = 0; n < static_cast<int>(kSystemMessages.size()); ++n)
        story.sysmess(n, QString::fromLatin1(kSystemMessages[n]));

    // Table 0: for every object GET, DROP and EXAM, then responses of many
    // verbs and nouns in the shapes authors write, some movement overrides
    // elsewhere on the map, in no particular order; the catch-alls last.
    struct Entry {
        QString w1, w2, condActs;
    };
    std::vector<Entry> table0;
    auto loc = [&] { return pick(100, 251); }; // never where the benchmark plays
    auto obj = [&] {
        int o;
        do
            o = pick(0, kObjects - 1);
        while (o == kLamp);
        return o;
    };
    auto msg = [&] { return pick(0, kMessages - 1); };
    for (int o = 0; o < kObjects; ++o) {
        const QString noun = o == kLamp ? QStringLiteral("LAMP") : nouns[o];
        table0.push_back({"GET", noun, QStringLiteral("PRESENT %1 GET %1 OK").arg(o)});
        table0.push_back({"DROP", noun, QStringLiteral("CARRIED %1 DROP %1 OK").arg(o)});
        table0.push_back(
            {"EXAM", noun, QStringLiteral("PRESENT %1 MES %2 DONE").arg(o).arg(msg())});
    }
    for (int i = 0; i < 40; ++i) {
        static const char* const dirs[] = {"N", "S", "E", "W", "U", "D"};
        table0.push_back({dirs[i % 6], "_",
                          QStringLiteral("AT %1 ZERO %2 MES %3 DONE")
                              .arg(loc())
                              .arg(pick(100, 199))
                              .arg(msg())});
    }
    table0.push_back({"LOOK", "_", "DESC"});
    table0.push_back({"I", "_", "INVEN"});
    while (static_cast<int>(table0.size()) < kTable0Entries - 2) {
        const QString verb = verbs[rng() % verbs.size()];
        const QString noun = rng() % 4 == 0 ? QStringLiteral("_") : nouns[rng() % nouns.size()];
        QString ca;
        switch (rng() % 7) {
        case 0:
            ca = QStringLiteral("AT %1 MES %2 DONE").arg(loc()).arg(msg());
            break;
        case 1:
            ca = QStringLiteral("PRESENT %1 MES %2 DONE").arg(obj()).arg(msg());
            break;
        case 2:
            ca = QStringLiteral("AT %1 PRESENT %2 NOTZERO %3 MES %4 DONE")
                     .arg(loc())
                     .arg(obj())
                     .arg(pick(100, 199))
                     .arg(msg());
            break;
        case 3:
            ca = QStringLiteral("CARRIED %1 AT %2 DESTROY %1 CREATE %3 MES %4 DONE")
                     .arg(obj())
                     .arg(loc())
                     .arg(obj())
                     .arg(msg());
            break;
        case 4: {
            const int f = pick(100, 199);
            ca = QStringLiteral("AT %1 ZERO %2 SET %2 MES %3 DONE").arg(loc()).arg(f).arg(msg());
            break;
        }
        case 5:
            ca = QStringLiteral("NOTCARR %1 MES %2 DONE").arg(obj()).arg(msg());
            break;
        default: {
            const int f = pick(100, 199);
            ca = QStringLiteral("AT %1 EQ %2 3 LET %2 4 PLUS 30 5 MES %3 DONE")
                     .arg(loc())
                     .arg(f)
                     .arg(msg());
            break;
        }
        }
        table0.push_back({verb, noun, ca});
    }
    std::shuffle(table0.begin(), table0.end(), rng);
    table0.push_back({"GET", "_", "AUTOG DONE"});
    table0.push_back({"DROP", "_", "AUTOD DONE"});
    for (const auto& e : table0)
        story.entry(0, e.w1, e.w2, e.condActs);

    // Table 1 (after a description): list the objects, then messages for
    // places and things.
    story.entry(1, "_", "_", "LISTOBJ");
    story.entry(1, "_", "_", QStringLiteral("AT %1 MES %2").arg(kStart).arg(msg()));
    story.entry(1, "_", "_", QStringLiteral("AT %1 MES %2").arg(kSouth).arg(msg()));
    for (int i = 3; i < kTable1Entries; ++i) {
        if (i % 4 == 0)
            story.entry(1, "_", "_",
                        QStringLiteral("AT %1 PRESENT %2 MES %3").arg(loc()).arg(obj()).arg(msg()));
        else
            story.entry(1, "_", "_", QStringLiteral("AT %1 MES %2").arg(loc()).arg(msg()));
    }

    // Table 2 (every turn): a turn counter, the lamp's battery, and
    // conditions that hold elsewhere or later.
    story.entry(2, "_", "_", "PLUS 250 1");
    story.entry(2, "_", "_", QStringLiteral("CARRIED %1 PLUS 251 1").arg(kLamp));
    for (int i = 2; i < kTable2Entries; ++i) {
        switch (i % 4) {
        case 0:
            story.entry(2, "_", "_",
                        QStringLiteral("AT %1 CHANCE 30 MES %2").arg(loc()).arg(msg()));
            break;
        case 1: {
            const int f = pick(100, 199);
            story.entry(2, "_", "_", QStringLiteral("NOTZERO %1 MINUS %1 1").arg(f));
            break;
        }
        case 2: {
            const int f = pick(100, 199);
            story.entry(2, "_", "_", QStringLiteral("EQ %1 5 MES %2 CLEAR %1").arg(f).arg(msg()));
            break;
        }
        default:
            story.entry(
                2, "_", "_",
                QStringLiteral("CARRIED %1 PRESENT %2 MES %3").arg(obj()).arg(obj()).arg(msg()));
            break;
        }
    }
    return story;
}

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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
