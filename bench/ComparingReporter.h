#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qvm::bench {

// The console report, followed by one line per pair of benchmarks that the
// run compares: the time of the first divided by the time of the second.
class ComparingReporter : public benchmark::ConsoleReporter {
public:
    explicit ComparingReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::map<std::string, double> nsPerIteration_;
};

} // namespace qvm::bench
