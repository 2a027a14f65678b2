// SPDX-License-Identifier: MIT
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace vostry::bench {

// The console's report, remembering whether a benchmark could not be
// measured (it stopped with an error): its figure is missing, and the program
// must not end as if it had been read.
class FailingReporter final : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            failed = failed || r.error_occurred;
        ConsoleReporter::ReportRuns(runs);
    }
    bool failed = false;
};

// Runs the registered benchmarks; false when one of them could not be
// measured.
inline bool RunBenchmarks() {
    FailingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.failed) std::fprintf(stderr, "a benchmark could not be measured\n");
    return !reporter.failed;
}

} // namespace vostry::bench
