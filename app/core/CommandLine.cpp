#include "CommandLine.h"

#include "WebDir.h"
#include "WholeNumber.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <map>

namespace qvm {
namespace {

// What differs in the text between the platforms.
struct PlatformText {
    const char* settingsElse;
    std::string webDirElse;
    const char* headless;
    const char* port;
    const char* demo;
    const char* httpPort80;
};

PlatformText Platform() {
#ifdef _WIN32
    return {"%APPDATA%\\QVM Configurator\\",
            "",
            "run without a window, logging to the console; Ctrl+C,\n"
            "                    Ctrl+Break or closing the console ends the program",
            "--port COMn       the serial port to use, e.g. COM5; scanned first",
            "start the simulated device (Linux only)",
            "Port 80 may be\ntaken by another web server; the pages are then on the first free port of\n8080 to 8089, "
            "unless --http-port names the port."};
#else
    // The pages folder of an installed program is known only to the build.
    return {"~/.config/qvm-configurator/",
            ",\n                    else " + web::InstalledWebDir().string(),
            "run without a window, logging to standard output;\n"
            "                    SIGINT or SIGTERM ends the program",
            "--port PATH       the serial port to use; scanned first",
            "start the simulated device (qvm-sim) and use its port",
            "Port 80\nneeds root or CAP_NET_BIND_SERVICE; without them the pages are on the\nfirst free port of 8080 "
            "to 8089, unless --http-port names the port."};
#endif
}

std::string Usage() {
    const PlatformText platform = Platform();
    return R"(Usage: qvm-configurator [OPTION]...
Configures QVM temperature and humidity display devices over a serial line
(Modbus RTU) through a web page it serves itself.

Options:
  --http-port N     port of the web server, 0 to 65535 (0 takes any free
                    port); without it 80, or when 80 cannot be had the first
                    free of 8080 to 8089
  --listen ADDR     address the web server listens on (default 127.0.0.1);
                    also accepted as the Host of requests
  --host NAME       a further Host name the web server answers (repeatable)
  --settings FILE   settings file (default: beside the program, else
                    )" +
           std::string(platform.settingsElse) +
           R"()
  --web-dir DIR     folder of the web pages (default: Web beside the program)" +
           platform.webDirElse + R"()
  --headless        )" +
           platform.headless + "\n  " + platform.port + R"(
  --slave N         use the device at address N, 1 to 247, without a search
  --detect          with --headless: find the device whatever its line
                    settings (every baud rate and parity, then every
                    address) instead of the search, and keep the line found
                    in the settings file; exit code 1 when none answers
  --demo            )" +
           platform.demo +
           R"(
  --open-browser    open the web page in the default browser after Start
  --trace           log every Modbus frame in hex
  --help            this text
  --version         the program's version

The serial line is set in the settings file's [PC] section (the window's
serial dialog writes it; edit it by hand for --headless or a service):
  [PC]
  Baud=19200        bits per second (default 19200)
  Parity=2          0 none, 1 odd, 2 even (default 2)
  StopBits=0        0 one, 1 one and a half (two on Linux), 2 two (default 0)
  Size=8            data bits, 5 to 8 (default 8)

The page asks for the web password (default vokem) before it shows the
settings; the environment variable QVM_WEB_PASSWORD sets another. )" +
           platform.httpPort80 + "\n";
}

using Setter = std::function<std::optional<std::string>(CommandLine&, const std::string&)>;

// Options with a value: each sets its field, or says what is wrong.
const std::map<std::string, Setter>& ValueOptions() {
    static const std::map<std::string, Setter> options{
        {"--http-port",
         [](CommandLine& c, const std::string& v) -> std::optional<std::string> {
             const auto n = ParseWholeNumber<long>(v);
             if (!n || *n < 0 || *n > 65535)
                 return "--http-port wants a number from 0 to 65535, not '" + v + "'";
             c.httpPort = static_cast<std::uint16_t>(*n);
             return std::nullopt;
         }},
        {"--listen",
         [](CommandLine& c, const std::string& v) -> std::optional<std::string> {
             if (v.empty())
                 return std::string("--listen wants an address");
             c.listenAddress = v;
             return std::nullopt;
         }},
        {"--host",
         [](CommandLine& c, const std::string& v) -> std::optional<std::string> {
             if (v.empty())
                 return std::string("--host wants a name");
             c.hosts.push_back(v);
             return std::nullopt;
         }},
        {"--settings",
         [](CommandLine& c, const std::string& v) -> std::optional<std::string> {
             c.settings = v;
             return std::nullopt;
         }},
        {"--web-dir",
         [](CommandLine& c, const std::string& v) -> std::optional<std::string> {
             c.webDir = v;
             return std::nullopt;
         }},
        {"--port",
         [](CommandLine& c, const std::string& v) -> std::optional<std::string> {
             if (v.empty())
                 return std::string("--port wants a device path");
             c.port = v;
             return std::nullopt;
         }},
        {"--slave",
         [](CommandLine& c, const std::string& v) -> std::optional<std::string> {
             const auto n = ParseWholeNumber<long>(v);
             if (!n || *n < 1 || *n > 247)
                 return "--slave wants a number from 1 to 247, not '" + v + "'";
             c.slave = static_cast<int>(*n);
             return std::nullopt;
         }},
    };
    return options;
}

const std::map<std::string, bool CommandLine::*>& SwitchOptions() {
    static const std::map<std::string, bool CommandLine::*> options{{"--headless", &CommandLine::headless},
                                                                    {"--demo", &CommandLine::demo},
                                                                    {"--detect", &CommandLine::detect},
                                                                    {"--open-browser", &CommandLine::openBrowser},
                                                                    {"--trace", &CommandLine::trace}};
    return options;
}

CommandLineExit Mistake(const std::string& message) {
    return {2, "qvm-configurator: " + message + "\nTry 'qvm-configurator --help'.\n"};
}

} // namespace

std::variant<CommandLine, CommandLineExit> ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine c;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help")
            return CommandLineExit{0, Usage()};
        if (arg == "--version")
            return CommandLineExit{0, std::string("qvm-configurator ") + QVM_VERSION + "\n"};
        if (const auto s = SwitchOptions().find(arg); s != SwitchOptions().end()) {
            c.*(s->second) = true;
            continue;
        }
        const auto v = ValueOptions().find(arg);
        if (v == ValueOptions().end())
            return Mistake("unknown option '" + arg + "'");
        if (i + 1 == args.size())
            return Mistake(arg + " wants a value");
        if (const auto problem = v->second(c, args[++i]))
            return Mistake(*problem);
    }
    if (c.demo && !c.port.empty())
        return Mistake("--demo and --port exclude each other: the demo uses the simulator's port");
    if (c.detect && !c.headless)
        return Mistake("--detect needs --headless: in the window, the serial dialog's Detect button starts it");
    if (c.detect && c.slave)
        return Mistake("--detect and --slave exclude each other: the sweep finds the address itself");
    return c;
}

int RunCommandLine(int argc, char** argv, const std::function<int(const CommandLine&)>& run) {
    const auto parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* exit = std::get_if<CommandLineExit>(&parsed)) {
        std::fputs(exit->text.c_str(), exit->exitCode == 0 ? stdout : stderr);
        return exit->exitCode;
    }
    try {
        return run(std::get<CommandLine>(parsed));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvm-configurator: %s\n", e.what());
        return 1;
    }
}

} // namespace qvm
