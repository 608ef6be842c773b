// The time to build one /metrics answer for a device that answers, from the
// live state (the copies taken under their locks included) and from copies
// already taken; "bytes" is the answer's body.
#include "DecodeRegisterMirror.h"
#include "Metrics.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace qvm {
namespace {

struct LiveState {
    LiveState() {
        RegisterMirror mirror{};
        for (const auto& [reg, value] : {std::pair{0, 235}, {10, 450}, {104, 1}, {1000, 1}, {1006, 'C'}}) {
            const int offset = *MirrorOffsetOf(reg, reg < 100 ? 4 : 3);
            mirror[offset] = static_cast<std::uint8_t>(value >> 8);
            mirror[offset + 1] = static_cast<std::uint8_t>(value);
        }
        image.Decode(mirror);
        image.Update([](DATA_QVM& d) {
            d.firmware = "\"2.10\"";
            d.model = "\"TH-20\"";
        });
        link.DeviceFound("/dev/ttyUSB0", 1);
        for (int i = 0; i < 1000; ++i)
            link.Record(TransactionOutcome::Ok);
        link.FullPollDecoded(std::chrono::system_clock::now());
    }

    DeviceImage image;
    LinkMonitor link;
    WriteQueue writes;
};

void BM_MetricsAnswer(benchmark::State& state) {
    LiveState live;
    const web::Metrics metrics(live.image, live.link, live.writes);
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
    LiveState live;
    const web::MetricsState copies{live.image.Snapshot(), live.link.State(), live.writes.Counts()};
    for (auto _ : state)
        benchmark::DoNotOptimize(web::MetricsDocument(copies));
}
BENCHMARK(BM_MetricsDocument);

} // namespace
} // namespace qvm

BENCHMARK_MAIN();
