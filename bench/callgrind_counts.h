// SPDX-License-Identifier: MIT
#pragma once

// Instructions counted by callgrind, for the benchmarks whose figures are
// read in instructions on a shared machine.
//
// A program given --callgrind (bench_options.h) runs itself again under
// callgrind and ends with that run's status. Further callgrind options are
// given one each as --callgrind=OPTION; they reach every process of the run
// that callgrind counts. The program names callgrind's output itself: the run gets a
// folder of its own, every counted process writes its dumps there under a
// name the program gave it, a dump is read by that name once callgrind has
// written all of it and is then removed, and the folder goes with the run.
// So no dump of another run is ever read, whatever lies in the temporary
// folder.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace vostry::bench::callgrind {

// Runs the program again under callgrind, with `options` (those given as
// --callgrind=OPTION and those the program needs), on `arguments` (the
// program and its arguments, without the --callgrind options), and returns
// that run's exit status. bench_options.h checks the options first.
int RunUnderCallgrind(const QStringList& options, const std::vector<std::string>& arguments);

// This process runs under valgrind.
bool UnderValgrind();
// Under valgrind: joins the run that --callgrind started, so that this
// process counts (Counting()); started by hand under valgrind, it says on
// stderr that nothing is counted.
void JoinRun();

// This process runs under callgrind as a --callgrind run started it.
bool Counting();

// Sets the counts at zero for every thread of the process: what ran before
// is dumped apart and the dump removed, so that the next dump holds only
// what follows.
void StartCounting();

// Runs f without callgrind's instrumentation (some times faster), for the
// work a --callgrind run does before it measures, such as writing the
// adventures it plays; nothing of it is counted.
void Uncounted(const std::function<void()>& f);

// Dumps what callgrind counted since its last zeroing (StartCounting, or
// the dump before) and returns the instructions of that dump, which is then
// removed; NAN, said on stderr, when the dump cannot be read (a program
// then ends as for any figure it cannot read).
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
