/*
 * Turns the command line into SimOptions. Each argument is looked up by name in the kOptions
 * table, and its value is taken from after '=' or from the next argument. The value goes to the
 * entry's apply function, which validates it and throws UsageError with a message naming the
 * option. Checks that involve several options run only after every argument has been applied.
 */
#include "SimOptions.h"

#include "CEscapes.h"
#include "ModbusProtocol.h"
#include "NumberText.h"
#include "UsageError.h"

#include <algorithm>
#include <array>

namespace qvm::sim {
namespace {

constexpr std::array kBaudRates{1200L, 2400L, 4800L, 9600L, 14400L, 19200L, 38400L, 57600L, 115200L};
constexpr std::string_view kParities = "EON";

// Example: Number("--data", "9", 5, 8) throws "--data needs a number from 5 to 8, not '9'".
int Number(std::string_view option, std::string_view text, long min, long max) {
    const auto value = ParseNumber(text, min, max);
    if (!value)
        throw UsageError(std::string(option) + " needs a number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not '" + std::string(text) + "'");
    return static_cast<int>(*value);
}

// Splits on commas, each piece checked as a slave address: "1,5" gives {1, 5}, while "1,5,1" is
// refused for listing 1 twice. The result replaces the default {1}, so a repeated --slaves keeps
// only the last list.
std::vector<int> Slaves(std::string_view text) {
    std::vector<int> slaves;
    while (true) {
        const std::size_t comma = text.find(',');
        const int slave = Number("--slaves", text.substr(0, comma), 1, kSearchLastAddress);
        if (std::find(slaves.begin(), slaves.end(), slave) != slaves.end())
            throw UsageError("--slaves lists " + std::to_string(slave) + " twice");
        slaves.push_back(slave);
        if (comma == std::string_view::npos)
            return slaves;
        text.remove_prefix(comma + 1);
    }
}

int Baud(std::string_view text) {
    const auto baud = ParseNumber(text, 1, 115200);
    // Example: "300" parses within 1..115200 but is not in kBaudRates, so it gets the same message
    // as text that is no number.
    if (!baud || std::find(kBaudRates.begin(), kBaudRates.end(), *baud) == kBaudRates.end())
        throw UsageError("--baud must be one of 1200 2400 4800 9600 14400 19200 38400 57600 115200, not '" +
                         std::string(text) + "'");
    return static_cast<int>(*baud);
}

char Parity(std::string_view text) {
    // Case matters: "e" is refused.
    if (text.size() != 1 || kParities.find(text[0]) == std::string_view::npos)
        throw UsageError("--parity must be E, O or N, not '" + std::string(text) + "'");
    return text[0];
}

// apply gets an empty view for options that take no value.
struct Option {
    std::string_view name;
    bool takesValue;
    void (*apply)(SimOptions&, std::string_view);
};

// The array size must match the entries. Applying an option again overwrites the earlier value,
// except --fault, which passes each value to the fault plan's Add.
constexpr std::array<Option, 16> kOptions{{
    {"--link", true, [](SimOptions& o, std::string_view v) { o.linkPath = std::string(v); }},
    {"--tcp", true, [](SimOptions& o, std::string_view v) { o.tcpPort = Number("--tcp", v, 0, 65535); }},
    {"--slaves", true, [](SimOptions& o, std::string_view v) { o.slaves = Slaves(v); }},
    {"--silent-slave", true,
     [](SimOptions& o, std::string_view v) { o.silentSlave = Number("--silent-slave", v, 1, kSearchLastAddress); }},
    {"--baud", true, [](SimOptions& o, std::string_view v) { o.line.baud = Baud(v); }},
    {"--parity", true, [](SimOptions& o, std::string_view v) { o.line.parity = Parity(v); }},
    {"--data", true, [](SimOptions& o, std::string_view v) { o.line.dataBits = Number("--data", v, 5, 8); }},
    {"--stop", true, [](SimOptions& o, std::string_view v) { o.line.stopBits = Number("--stop", v, 1, 2); }},
    {"--version", true, [](SimOptions& o, std::string_view v) { o.versionText = UnescapeC(v); }},
    {"--registers", true, [](SimOptions& o, std::string_view v) { o.registersFile = std::string(v); }},
    {"--fault", true, [](SimOptions& o, std::string_view v) { o.faults.Add(v); }},
    {"--steady", false, [](SimOptions& o, std::string_view) { o.steady = true; }},
    {"--strict-line", false, [](SimOptions& o, std::string_view) { o.strictLine = true; }},
    {"--echo", false, [](SimOptions& o, std::string_view) { o.echo = true; }},
    {"--timestamps", false, [](SimOptions& o, std::string_view) { o.timestamps = true; }},
    {"--help", false, [](SimOptions& o, std::string_view) { o.help = true; }},
}};

} // namespace

std::string Describe(const LineSettings& line) {
    // Data bits come before the parity letter: baud 9600, 7 bits, parity O and 2 stop bits give
    // "9600,7O2".
    return std::to_string(line.baud) + "," + std::to_string(line.dataBits) + line.parity +
           std::to_string(line.stopBits);
}

SimOptions ParseSimOptions(const std::vector<std::string_view>& args) {
    SimOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Only the first '=' splits, so "--link=a=b" links "a=b". Without '=', the value is always
        // the next argument, even one that looks like an option: "--link --echo" makes the link
        // path "--echo".
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const auto option =
            std::find_if(kOptions.begin(), kOptions.end(), [&](const Option& o) { return o.name == name; });
        if (option == kOptions.end())
            throw UsageError("unknown option '" + std::string(arg) + "'");
        std::string_view value;
        if (equals != std::string_view::npos) {
            if (!option->takesValue)
                throw UsageError(std::string(name) + " takes no value");
            value = arg.substr(equals + 1);
        } else if (option->takesValue) {
            if (i + 1 == args.size())
                throw UsageError(std::string(name) + " needs a value");
            value = args[++i];
        }
        option->apply(options, value);
    }
    // These checks use the final values, so order does not matter: "--silent-slave 5 --slaves 1,5"
    // passes. --help is only recorded, so an invalid combination is refused even alongside it.
    if (options.tcpPort && (options.linkPath || options.echo || options.strictLine))
        throw UsageError("--tcp serves a network gateway: no --link, --echo or --strict-line");
    if (options.tcpPort && options.silentSlave)
        throw UsageError("--silent-slave applies to the terminal, not to --tcp");
    if (options.silentSlave &&
        std::find(options.slaves.begin(), options.slaves.end(), *options.silentSlave) == options.slaves.end())
        throw UsageError("--silent-slave " + std::to_string(*options.silentSlave) + " is not one of --slaves");
    return options;
}

} // namespace qvm::sim
