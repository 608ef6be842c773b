#include "ComparingReporter.h"

#include <cstdio>

namespace qvm::bench {

void ComparingReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& r : runs) {
        if (r.run_type == Run::RT_Iteration && r.iterations > 0)
            nsPerIteration_[r.run_name.function_name] = r.GetAdjustedRealTime() *
                                                         (r.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
    }
    ConsoleReporter::ReportRuns(runs);
}

void ComparingReporter::Finalize() {
    ConsoleReporter::Finalize();
    for (const auto& [ours, theirs] : pairs_) {
        const auto a = nsPerIteration_.find(ours);
        const auto b = nsPerIteration_.find(theirs);
        if (a != nsPerIteration_.end() && b != nsPerIteration_.end())
            std::printf("%s / %s = %.3f (below 1: ours is faster)\n", ours.c_str(), theirs.c_str(),
                        a->second / b->second);
    }
}

} // namespace qvm::bench
