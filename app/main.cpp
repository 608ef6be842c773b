// qvm-configurator: reads a QVM device once through the program's own Modbus
// code and prints what it reports.
#include "DeviceImage.h"
#include "ExecutablePath.h"
#include "ImageReport.h"
#include "ModbusMaster.h"
#include "SerialPortList.h"
#include "SettingsFile.h"
#include "SettingsPath.h"
#include "VersionText.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace {

constexpr std::int32_t kReplyTimeoutMs = 1000;

struct Options {
    std::optional<std::filesystem::path> settings;
    std::string port;
    int slave = 1;
    bool trace = false;
};

const char* const kUsage = "Usage: qvm-configurator [--port PATH] [--slave N] [--settings FILE] [--trace]\n"
                           "  --port PATH      serial device of the QVM device (default: the first one found)\n"
                           "  --slave N        Modbus address of the device, 1 to 247 (default 1)\n"
                           "  --settings FILE  settings file (default: beside the executable, extension .INI)\n"
                           "  --trace          print every Modbus request and reply\n";

// The options, or the exit code once --help or an unusable command line has
// been answered.
std::variant<Options, int> ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--trace") {
            o.trace = true;
        } else if (arg == "--port" && hasValue) {
            o.port = argv[++i];
        } else if (arg == "--settings" && hasValue) {
            o.settings = argv[++i];
        } else if (arg == "--slave" && hasValue) {
            char* end = nullptr;
            const long slave = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || slave < 1 || slave > 247) {
                std::fprintf(stderr, "qvm-configurator: --slave wants a number from 1 to 247, not '%s'\n", argv[i]);
                return 2;
            }
            o.slave = static_cast<int>(slave);
        } else {
            std::fprintf(stderr, "qvm-configurator: unknown or incomplete option '%s'\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    return o;
}

int Run(const Options& o) {
    using namespace qvm;
    const SettingsFile settingsFile(ResolveSettingsPath(o.settings, RunningExecutablePath()));
    const LineSettings line = settingsFile.Read().Line;

    std::string port = o.port;
    if (port.empty()) {
        const auto ports = ListSerialPorts();
        if (ports.empty()) {
            std::fputs("No serial port found. Name one with --port.\n", stderr);
            return 1;
        }
        port = ports.front();
    }

    SerialPort serial;
    if (serial.OpenPort(port, line.BaudRate, line.ParityCode, line.StopBitsCode, line.DataBits, kReplyTimeoutMs) !=
        kLinkOk) {
        std::fprintf(stderr, "Error open port !!! (%s)\n", serial.LastOpenError().c_str());
        return 1;
    }
    ModbusMaster master(serial);
    if (o.trace)
        master.SetTrace([](const std::string& frame) { std::printf("  %s\n", frame.c_str()); });
    std::printf("%s, %d bit/s, slave %d\n", port.c_str(), line.BaudRate, o.slave);

    const auto slave = static_cast<std::uint8_t>(o.slave);
    std::uint8_t version[ModbusMaster::kVersionBufferSize] = {};
    if (master.ReadDeviceVersion(slave, version) != kLinkOk) {
        std::fputs("Error read device version !!!\n", stderr);
        return 1;
    }

    RegisterMirror mirror{};
    int failures = 0;
    for (const RegisterGroup& g : kRegisterGroups) {
        if (master.ReadRegisters(mirror.data() + g.mirrorOffset, slave, g.functionCode, g.startRegister, g.count) !=
            kLinkOk) {
            std::printf("%s\n", std::string(g.failureMessage).c_str());
            ++failures;
        }
    }

    DeviceImage image;
    image.Decode(mirror);
    image.Update([&](DATA_QVM& d) {
        VersionText v = SplitVersionText(reinterpret_cast<const char*>(version));
        d.firmware = std::move(v.firmware);
        d.model = std::move(v.model);
    });
    std::fputs(DescribeImage(image.Snapshot()).c_str(), stdout);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::variant<Options, int> parsed = ParseOptions(argc, argv);
    if (const int* exitCode = std::get_if<int>(&parsed))
        return *exitCode;
    try {
        return Run(std::get<Options>(parsed));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvm-configurator: %s\n", e.what());
        return 1;
    }
}
