// SPDX-License-Identifier: MIT
#pragma once

// The command line of every benchmark program, read the same way by all of
// them. Each takes
//   --smoke             a short run: a small adventure where the program
//                       has one, and a few repetitions of each figure;
//   --callgrind         instructions counted too: the program runs itself
//                       again under valgrind's callgrind (callgrind_counts.h)
//                       and ends with that run's status;
//   --callgrind=OPTION  one more option for callgrind, one each;
// besides its own options and, where it runs Google Benchmark, that
// library's --benchmark_... options. Anything else is refused before the
// program measures anything or starts callgrind: it names what it refuses,
// shows its usage and ends with status 2. So is --callgrind under valgrind,
// and a callgrind option the program cannot honour (--tool=...,
// --callgrind-out-file=...: the program names callgrind's dumps itself,
// reads each once and removes it).

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

namespace vostry::bench {

// Why a value is refused; empty when it is taken.
using ValueCheck = std::function<QString(const QString&)>;

// An option of one program: "--name" alone, or "--name=VALUE" when it takes
// a value.
struct KnownOption {
    QString name;  // "--only"
    QString value; // what the value is, for the usage ("SECTIONS"); empty: a switch
    QString help;  // its line in the usage
    ValueCheck check = {};
};

// What one program takes besides the options every program takes.
struct ProgramOptions {
    std::vector<KnownOption> options;
    // One operand without dashes (ratio_bench's TURNS): its name in the
    // usage; empty where the program takes none.
    QString operand;
    QString operandHelp;
    ValueCheck checkOperand = {};
    // Google Benchmark's own --benchmark_... options are taken too.
    bool googleBenchmark = false;
    // Options the callgrind run needs whatever else is given (such as
    // --trace-children=yes for a program that counts a child it starts).
    QStringList callgrindNeeds;
};

// A program that runs Google Benchmark and has no options of its own.
inline ProgramOptions GoogleBenchmarkProgram() {
    ProgramOptions known;
    known.googleBenchmark = true;
    return known;
}

// What the command line gave.
struct CommandLine {
    bool smoke = false;
    std::map<QString, QString> given; // option name to value ("" for a switch)
    QString operand;                  // empty when none was given

    bool Given(const QString& name) const { return given.count(name) > 0; }
    QString Value(const QString& name) const {
        const auto it = given.find(name);
        return it == given.end() ? QString() : it->second;
    }
};

// Reads the command line as the header says. Returns only where the program
// is to measure in this process: argv then holds the program's name and
// Google Benchmark's options, which a program that runs that library hands
// to benchmark::Initialize (they were checked with it). Otherwise it ends
// the process: status 2 for a refused command line, the counted run's
// status after --callgrind.
CommandLine ReadCommandLine(int& argc, char** argv, const ProgramOptions& known);

// Value checks.
QString CheckCount(const QString& value); // a whole number, 0 or more
QString CheckPositive(const QString& value);

} // namespace vostry::bench
