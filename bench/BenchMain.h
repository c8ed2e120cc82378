#pragma once
// The benchmarks' main: Google Benchmark's, except that a row that reports an error (a song that
// did not load, a missing file) makes the program exit with status 1 and names the row, so a
// broken benchmark cannot pass for a measured one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Quaverly::Bench {

class FailingRowsReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.error_occurred) failed.push_back(run.benchmark_name() + ": " + run.error_message);
        ConsoleReporter::ReportRuns(runs);
    }
    std::vector<std::string> failed;
};

inline int Main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FailingRowsReporter reporter;
    const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string& row : reporter.failed) std::fprintf(stderr, "FAILED %s\n", row.c_str());
    if (ran == 0) std::fprintf(stderr, "no benchmark matched the filter\n");
    return reporter.failed.empty() && ran > 0 ? 0 : 1;
}

}  // namespace Quaverly::Bench

#define KEYFALL_BENCHMARK_MAIN() \
    int main(int argc, char** argv) { return Quaverly::Bench::Main(argc, argv); }
