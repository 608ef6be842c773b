/*
 * Records each benchmark's real time per iteration, in nanoseconds, while the console report
 * prints, then prints the ratio for each configured pair in Finalize. A pair is skipped when
 * either name never produced a kept run.
 */
#include "ComparingReporter.h"

#include <cstdio>

namespace qvm::bench {

void ComparingReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& r : runs) {
        // With repetitions the mean stands for the benchmark; it is reported
        // after the single runs and so replaces them.
        const bool mean = r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean";
        if (!mean && (r.run_type != Run::RT_Iteration || r.iterations == 0))
            continue;
        const std::string& args = r.run_name.args;
        // The key is the function name plus "/args", for example "BM_Parse/64". Microsecond times
        // are multiplied by 1000, so 2.5 µs and 2500 ns give the same 2500.
        nsPerIteration_[r.run_name.function_name + (args.empty() ? "" : "/" + args)] =
            r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
    }
    ConsoleReporter::ReportRuns(runs);
}

void ComparingReporter::Finalize() {
    ConsoleReporter::Finalize();
    for (const auto& [ours, theirs] : pairs_) {
        const auto a = nsPerIteration_.find(ours);
        const auto b = nsPerIteration_.find(theirs);
        if (a != nsPerIteration_.end() && b != nsPerIteration_.end())
            std::printf("%s / %s = %.3f (below 1: the first is faster)\n", ours.c_str(), theirs.c_str(),
                        a->second / b->second);
    }
}

} // namespace qvm::bench
