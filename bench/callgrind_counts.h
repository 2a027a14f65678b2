// SPDX-License-Identifier: MIT
#pragma once

// Instructions counted by callgrind, for the benchmarks whose figures are
// read in instructions on a shared machine.
//
// A program given --callgrind runs itself again under callgrind and ends
// with that run's status. Further callgrind options are given one each as
// --callgrind=OPTION; they reach every process of the run that callgrind
// counts. The program names callgrind's output itself: the run gets a
// folder of its own, every counted process writes its dumps there under a
// name the program gave it, a dump is read by that name once callgrind has
// written all of it and is then removed, and the folder goes with the run.
// So no dump of another run is ever read, whatever lies in the temporary
// folder.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace vostry::bench::callgrind {

// Takes --callgrind and --callgrind=OPTION from the command line. Given to a
// program outside valgrind: runs the program again under callgrind, with
// the options given and those the program needs (`needed`, such as
// --trace-children=yes for a program that counts a child), and returns
// that run's exit status. Otherwise returns nothing and the program goes
// on: counting, when it is that run (Counting()).
std::optional<int> RunUnderCallgrind(int& argc, char** argv, const QStringList& needed = {});

// This process runs under callgrind as a --callgrind run started it.
bool Counting();

// Dumps what callgrind counted since its last zeroing and returns the
// instructions of that dump, which is then removed; NAN, said on stderr,
// when the dump cannot be read.
double DumpedInstructions();

// Counts the next child this process starts and callgrind follows (the
// run's options hold --trace-children=yes): its dump gets a name of its own.
void CountNextChild();
// The instructions of the child counted since CountNextChild, which has
// ended, read from the dump callgrind wrote as it ended (then removed); NAN,
// said on stderr, when there is none. Later children are not counted.
double ChildInstructions();

// The command that runs `program` with `arguments` under callgrind as this
// run's other processes run (the program to start first), and the name its
// dumps get set in `environment`, which it is to be started with. Empty
// when this process is not counting.
QStringList CountedCommand(const QString& program, const QStringList& arguments,
                           const QString& name, QProcessEnvironment& environment);

} // namespace vostry::bench::callgrind
