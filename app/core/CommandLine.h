#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qvm {

// A command for scripts: one run on the device (or each of several), no
// window and no web server.
struct SettingsCommand {
    enum class Verb { Get, Set, Backup, Restore };
    Verb verb;
    std::vector<std::string> arguments; // keys, KEY=VALUE pairs, or the file
    bool json = false;            // get
    bool allowLinkChange = false; // set
    bool withLink = false;        // restore
    bool force = false;           // set, restore: pairs of settings written as given
};

// What the program was asked to do on its command line.
struct CommandLine {
    // 0: any free port; none given: 80, or the first free of 8080 to 8089
    std::optional<std::uint16_t> httpPort;
    std::string listenAddress = "127.0.0.1"; // also an allowed Host name
    std::vector<std::string> hosts;          // further allowed Host names
    std::optional<std::filesystem::path> settings;
    std::optional<std::filesystem::path> webDir;
    bool headless = false;
    std::string port;         // the port to use; scanned first
    std::optional<int> slave; // an address-box open of this address instead of a search
    bool detect = false;      // the line-settings sweep instead of the search (headless)
    bool demo = false;        // the simulated device on a pseudo-terminal
    bool openBrowser = false;
    bool trace = false;
    std::optional<SettingsCommand> command;
    std::vector<int> slaves; // a command's devices, when --slave lists them
    bool allSlaves = false;  // a command's devices: those the search finds
    std::string url;         // a command through the configurator at this address instead of the port
};

// The answer to a command line that does not run the program: --help,
// --version, or a mistake. exitCode 0 for --help and --version (text for
// standard output), 2 for a
// mistake (text for the error output).
struct CommandLineExit {
    int exitCode;
    std::string text;
};

std::variant<CommandLine, CommandLineExit> ParseCommandLine(const std::vector<std::string>& args);

// main() of the program: answers --help, --version and mistakes on the
// standard streams, else returns what run returns for the command line. A
// failure escaping run is printed; exit code 1.
int RunCommandLine(int argc, char** argv, const std::function<int(const CommandLine&)>& run);

} // namespace qvm
