// SPDX-License-Identifier: MIT
#include "bench_options.h"

#include "callgrind_counts.h"

#include <QFileInfo>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vostry::bench {
namespace {

// Turns a benchmark program's arguments into a CommandLine, or ends the process. ReadCommandLine
// sorts the arguments into callgrind's options, the program's own and Google Benchmark's, and
// gathers complaints on the way. Refuse prints them with the text from Usage and exits with this
// status. With --callgrind, the program is run again without that option and its status passed on;
// the counted copy takes the plain path, joins the run and returns to its caller.
constexpr int kRefused = 2;

// Why a --callgrind=OPTION is refused; empty when it goes to callgrind.
// Callgrind itself refuses options it does not know.
QString CallgrindOptionRefusal(const QString& option) {
    if (option.isEmpty()) return QStringLiteral("give one option of callgrind after the '='");
    if (!option.startsWith(QLatin1String("--")))
        return QStringLiteral("not an option of callgrind (they begin with --)");
    // RunUnderCallgrind puts its own --tool and --callgrind-out-file ahead of these options, so a
    // second one of either must not get through. The prefix match catches them with or without a
    // value.
    if (option.startsWith(QLatin1String("--tool")))
        return QStringLiteral("the program runs callgrind; no other tool can be chosen");
    if (option.startsWith(QLatin1String("--callgrind-out-file")))
        return QStringLiteral(
            "the program names callgrind's dumps itself, reads each once it is written and "
            "removes it, so it cannot leave them at another path; to keep a profile, run "
            "valgrind --tool=callgrind --callgrind-out-file=PATH with the program yourself "
            "(it then counts nothing of its own)");
    return QString();
}

QString Usage(const QString& program, const ProgramOptions& known) {
    struct Line {
        QString form, help;
    };
    std::vector<Line> lines = {
        {QStringLiteral("--smoke"),
         QStringLiteral("a short run: that the program runs and prints its figures")},
        {QStringLiteral("--callgrind"),
         QStringLiteral("count instructions too, under valgrind's callgrind")},
        {QStringLiteral("--callgrind=OPTION"),
         QStringLiteral("one more option for callgrind (one each)")}};
    QString synopsis =
        QStringLiteral("usage: %1 [--smoke] [--callgrind] [--callgrind=OPTION]...").arg(program);
    for (const KnownOption& o : known.options) {
        // A switch shows as its bare name; "--write-large" with the value "PATH" shows as
        // "--write-large=PATH".
        const QString form = o.value.isEmpty() ? o.name : o.name + QLatin1Char('=') + o.value;
        synopsis += QStringLiteral(" [%1]").arg(form);
        lines.push_back({form, o.help});
    }
    if (known.googleBenchmark) {
        synopsis += QStringLiteral(" [--benchmark_...]");
        lines.push_back(
            {QStringLiteral("--benchmark_..."),
             QStringLiteral("Google Benchmark's own options (--benchmark_filter=...)")});
    }
    if (!known.operand.isEmpty()) {
        synopsis += QStringLiteral(" [%1]").arg(known.operand);
        lines.push_back({known.operand, known.operandHelp});
    }
    QString text = synopsis + QLatin1Char('\n');
    // The negative width pads on the right to 20 characters: "--smoke" gets 13 spaces more. A
    // longer form is not cut, it only pushes its help to the right.
    for (const Line& l : lines)
        text += QStringLiteral("  %1 %2\n").arg(l.form, -20).arg(l.help);
    return text;
}

// Callers rely on this not returning: nothing after a call guards against a refused command line.
[[noreturn]] void Refuse(const QString& program, const QStringList& why, const ProgramOptions& known) {
    for (const QString& w : why)
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(w));
    std::fprintf(stderr, "%s", qPrintable(Usage(program, known)));
    std::exit(kRefused);
}

} // namespace

// toInt gives 0 on failure too, so only the flag tells "0" from "abc". Empty text and numbers
// beyond int, such as 3000000000, fail as well.
QString CheckCount(const QString& value) {
    bool number = false;
    const int n = value.toInt(&number);
    return number && n >= 0 ? QString() : QStringLiteral("not a whole number of 0 or more");
}

QString CheckPositive(const QString& value) {
    bool number = false;
    const int n = value.toInt(&number);
    return number && n > 0 ? QString() : QStringLiteral("not a whole number above 0");
}

CommandLine ReadCommandLine(int& argc, char** argv, const ProgramOptions& known) {
    const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    CommandLine line;
    bool callgrind = false;
    QStringList callgrindOptions;
    QStringList refused;
    // The counted run gets every argument but the --callgrind ones; Google
    // Benchmark gets its own.
    std::vector<std::string> counted = {argv[0]};
    // These are argv's own pointers, not copies, so they can be put back into argv below.
    std::vector<char*> library = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--callgrind")) {
            callgrind = true;
            continue;
        }
        if (arg.startsWith(QLatin1String("--callgrind="))) {
            callgrind = true;
            // "--callgrind=" is 12 characters long: "--callgrind=--cache-sim=yes" leaves
            // "--cache-sim=yes".
            const QString option = arg.mid(12);
            if (const QString why = CallgrindOptionRefusal(option); !why.isEmpty())
                refused << QStringLiteral("%1: %2").arg(arg, why);
            else
                callgrindOptions << option;
            continue;
        }
        // The --callgrind arguments never get here, which keeps the counted copy from starting
        // callgrind again. --smoke and the program's own options do, so the copy runs with the
        // same settings.
        counted.emplace_back(argv[i]);
        if (arg == QLatin1String("--smoke")) {
            line.smoke = true;
        } else if (known.googleBenchmark && arg.startsWith(QLatin1String("--benchmark_"))) {
            library.push_back(argv[i]);
        } else if (arg.startsWith(QLatin1Char('-'))) {
            // Only the first '=' splits: "--write-large=a=b" has the value "a=b". The position is
            // kept because "--name" and "--name=" both leave an empty value, and the checks below
            // must tell them apart.
            const qsizetype equals = arg.indexOf(QLatin1Char('='));
            const QString name = equals < 0 ? arg : arg.left(equals);
            const QString value = equals < 0 ? QString() : arg.mid(equals + 1);
            const KnownOption* option = nullptr;
            for (const KnownOption& o : known.options)
                if (o.name == name) option = &o;
            if (!option)
                refused << QStringLiteral("unknown option %1").arg(arg);
            else if (option->value.isEmpty() && equals >= 0)
                refused << QStringLiteral("%1 takes no value").arg(arg);
            else if (!option->value.isEmpty() && equals < 0)
                refused << QStringLiteral("%1 needs a value: %1=%2").arg(name, option->value);
            else if (const QString why = option->check ? option->check(value) : QString();
                     !why.isEmpty())
                refused << QStringLiteral("%1: %2").arg(arg, why);
            else
                line.given[name] = value;
        } else if (known.operand.isEmpty() || !line.operand.isEmpty()) {
            // Only one operand is taken, so a second one is refused like any stray argument.
            refused << QStringLiteral("unknown argument %1").arg(arg);
        } else if (const QString why = known.checkOperand ? known.checkOperand(arg) : QString();
                   !why.isEmpty()) {
            refused << QStringLiteral("%1 (%2): %3").arg(arg, known.operand, why);
        } else {
            line.operand = arg;
        }
    }
    // Complaints are gathered first, so that one run reports them all, and argv is still untouched
    // here.
    if (!refused.isEmpty()) Refuse(program, refused, known);

    // Google Benchmark checks its own options here, so that one it does not
    // know is refused before anything runs, also before callgrind starts.
    argc = static_cast<int>(library.size());
    for (int i = 0; i < argc; ++i)
        argv[i] = library[static_cast<std::size_t>(i)];
    // The list never outgrows argv, so the closing null stays within it: "prog --smoke
    // --benchmark_filter=X" shrinks argc from 3 to 2 and sets argv[2] to null.
    argv[argc] = nullptr;
    if (known.googleBenchmark) {
        // Initialize takes the options it knows out of argv and lowers argc; whatever is left
        // after the program's name is unknown to it.
        benchmark::Initialize(&argc, argv);
        for (int i = 1; i < argc; ++i)
            refused << QStringLiteral("unknown option %1").arg(QString::fromLocal8Bit(argv[i]));
        if (!refused.isEmpty()) Refuse(program, refused, known);
    }

    if (callgrind) {
        // The counted copy also runs under valgrind, but without --callgrind, so it does not meet
        // this refusal.
        if (callgrind::UnderValgrind())
            Refuse(program,
                   {QStringLiteral("--callgrind starts callgrind itself: run the program "
                                   "without valgrind")},
                   known);
        std::exit(callgrind::RunUnderCallgrind(known.callgrindNeeds + callgrindOptions, counted));
    }
    // Counting() stays false until this call, so it must come before the caller measures. Outside
    // valgrind it does nothing.
    callgrind::JoinRun();
    return line;
}

} // namespace vostry::bench
