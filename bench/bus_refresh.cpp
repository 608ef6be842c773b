// The refresh each device gets on one line, from the poll plan run on a
// simulated clock with each transaction's time on the wire: the figures the
// program logs when it starts polling. With one device dead, the others'
// readings; goal with 5 devices at 19200 bit/s: every reading at most 2 s old.
#include "PollEstimate.h"

#include <cstdio>

int main() {
    using namespace qvm;
    std::printf("%-10s %-8s %-22s %-22s %-26s\n", "bit/s", "devices", "readings every (s)", "each setting within (s)",
                "one dead: readings within (s)");
    for (const std::int32_t baud : {19200, 9600}) {
        for (const std::size_t devices : {1u, 5u, 20u}) {
            const LineModel line{.baud = baud};
            const RefreshEstimate all = EstimateRefresh(devices, line, {});
            const RefreshEstimate dead = EstimateRefresh(devices, line, {}, static_cast<std::uint8_t>(devices));
            std::printf("%-10d %-8zu %-22.2f %-22.1f ", baud, devices, all.readings.count() / 1000.0,
                        all.settings.count() / 1000.0);
            if (devices > 1)
                std::printf("%.2f\n", dead.readings.count() / 1000.0);
            else
                std::printf("-\n");
        }
    }
    std::printf("(reply timeout 1000 ms; the device assumed to answer within 10 ms; 8E1)\n");
    return 0;
}
