// The time to build one /metrics answer for a device that answers, from the
// live state (the copies taken under their locks included) and from copies
// already taken; "bytes" is the answer's body.
#include "AnsweringDevice.h"
#include "Metrics.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace qvm {
namespace {

void BM_MetricsAnswer(benchmark::State& state) {
    AnsweringDevice live;
    const web::Metrics metrics(live.device.roster, live.link, live.writes);
    std::size_t bytes = 0;
    for (auto _ : state) {
        web::HttpResponse response;
        metrics(response);
        bytes = response.ContentText->size();
        benchmark::DoNotOptimize(response);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MetricsAnswer);

void BM_MetricsDocument(benchmark::State& state) {
    AnsweringDevice live;
    const ImageSnapshot device = live.image.SnapshotWithReads();
    const web::MetricsState copies{{{1, device.image, device.reads, {}}},
                                   live.link.State(),
                                   live.writes.Counts(),
                                   std::chrono::steady_clock::now(),
                                   {}};
    for (auto _ : state)
        benchmark::DoNotOptimize(web::MetricsDocument(copies));
}
BENCHMARK(BM_MetricsDocument);

} // namespace
} // namespace qvm

BENCHMARK_MAIN();
