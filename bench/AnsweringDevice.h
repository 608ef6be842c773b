#pragma once

#include "DecodeRegisterMirror.h"
#include "OneDeviceRoster.h"
#include "LinkMonitor.h"
#include "RegisterGroups.h"
#include "WriteQueue.h"

#include <chrono>
#include <cstdint>
#include <utility>

namespace qvm {

// The state of a program polling a device that answers (23.5 °C, 45.0 %RH,
// relay 1 on, firmware 2.10, model TH-20 at address 1 of /dev/ttyUSB0), for
// the web front's benchmarks.
struct AnsweringDevice {
    AnsweringDevice() {
        RegisterMirror mirror{};
        for (const auto& [reg, value] : {std::pair{0, 235}, {10, 450}, {104, 1}, {1000, 1}, {1006, 'C'}, {1003, 'E'}}) {
            const int offset = *MirrorOffsetOf(reg, reg < 100 ? 4 : 3);
            mirror[offset] = static_cast<std::uint8_t>(value >> 8);
            mirror[offset + 1] = static_cast<std::uint8_t>(value);
        }
        image.Decode(mirror, GroupReads::AllRead(std::chrono::steady_clock::now()));
        image.Update([](DATA_QVM& d) {
            d.firmware = "\"2.10\"";
            d.model = "\"TH-20\"";
        });
        link.DeviceFound("/dev/ttyUSB0", 1);
        link.Record(TransactionOutcome::Ok, std::chrono::steady_clock::now());
        link.FullPollDecoded(std::chrono::system_clock::now());
    }

    test::OneDeviceRoster device;
    DeviceImage& image = device.image;
    LinkMonitor link;
    WriteQueue writes;
};

} // namespace qvm
