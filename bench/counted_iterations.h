// SPDX-License-Identifier: MIT
#pragma once

#include "callgrind_counts.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace vostry::bench {

// The instructions of what a Google Benchmark times, counted under
// callgrind (--callgrind): Begin() where its timing starts or resumes, End()
// where it pauses or stops, and Report() puts them among the benchmark's
// figures, per iteration, as "instr". Outside callgrind nothing is counted
// and no such column is added.
class CountedIterations {
  public:
    void Begin() { callgrind::StartCounting(); }
    void End() {
        if (!callgrind::Counting()) return;
        const double counted = callgrind::DumpedInstructions();
        if (std::isnan(counted))
            unread_ = true;
        else
            total_ += counted;
    }
    // A count that could not be read stops the benchmark with an error, as
    // a figure that cannot be read does.
    void Report(benchmark::State& state) const {
        if (!callgrind::Counting() || state.error_occurred()) return;
        if (unread_) {
            state.SkipWithError("callgrind's count could not be read");
            return;
        }
        state.counters["instr"] = benchmark::Counter(total_, benchmark::Counter::kAvgIterations);
    }

  private:
    double total_ = 0;
    bool unread_ = false;
};

// How often a benchmark runs. Counting instructions (the counts repeat from
// run to run, and callgrind runs many times slower): once, with
// `smokeIterations` in a short run (--smoke), else `countedIterations`. In
// a short run otherwise: `smokeIterations` each time, in 3 repetitions,
// whose mean and median are shown. Otherwise `iterations` (0: as many as the
// library needs for a steady time) in `repetitions` repetitions, whose
// aggregates are shown.
inline void Repeat(benchmark::internal::Benchmark* b, bool smoke, int smokeIterations,
                   int countedIterations, int repetitions, int iterations = 0) {
    if (callgrind::Counting()) {
        b->Iterations(smoke ? smokeIterations : countedIterations);
    } else if (smoke) {
        b->Iterations(smokeIterations)->Repetitions(3)->ReportAggregatesOnly(true);
    } else {
        if (iterations > 0) b->Iterations(iterations);
        b->Repetitions(repetitions)->ReportAggregatesOnly(true);
    }
}

} // namespace vostry::bench
