#pragma once

#include "FaultPlan.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvm::sim {

// Serial line settings: reported, and with --strict-line the line the
// device answers on.
struct LineSettings {
    int baud = 19200;
    char parity = 'E';
    int dataBits = 8;
    int stopBits = 1;
};

// "19200,8E1"
std::string Describe(const LineSettings& line);

struct SimOptions {
    std::optional<std::string> linkPath;
    // Serve Modbus TCP on this port of 127.0.0.1 (0: any free one) instead
    // of RTU on a pseudo-terminal.
    std::optional<int> tcpPort;
    std::vector<int> slaves{1};
    // One of slaves that SIGUSR1 silences, and the next lets answer again.
    std::optional<int> silentSlave;
    LineSettings line;
    std::string versionText{"2.10\r\nTH-20"}; // escapes already replaced
    std::optional<std::string> registersFile;
    FaultPlan faults;
    bool steady = false;
    // Answer only while the terminal's line is the device's own.
    bool strictLine = false;
    // Hand every request back before answering it, as a 2-wire RS-485
    // adapter without echo suppression does.
    bool echo = false;
    // Each request line tells when the request came, and a line follows
    // each reply telling when it went.
    bool timestamps = false;
    bool help = false;
};

// Parses the arguments after the program name, as `--name value` or
// `--name=value`; throws UsageError for anything it cannot use.
SimOptions ParseSimOptions(const std::vector<std::string_view>& args);

} // namespace qvm::sim
