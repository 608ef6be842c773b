/*
 * Turns the program's arguments into either a CommandLine to run or an exit code with text to
 * print. ParseCommandLine reads the arguments once. The first word without "--" is the command's
 * verb, and later words are its arguments. Options are looked up in tables: command switches are
 * only collected, plain switches set bool members, and value options take the next argument
 * through a setter that may reject it. After the walk, rules that span several options are
 * checked. The command switches are set on the command only after CommandMistake accepts the whole
 * line. RunCommandLine prints the help, version or mistake text, and otherwise runs the parsed
 * line.
 */
#include "CommandLine.h"

#include "GatewayName.h"
#include "ModbusProtocol.h"
#include "PrintableText.h"
#include "WebAddress.h"
#include "WebDir.h"
#include "WholeNumber.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>

namespace qvm {
namespace {

// What differs in the text between the platforms.
struct PlatformText {
    // The settings and web-folder parts follow an "else" in the option text, so each starts with
    // what the line needs there. The web-folder part is empty on Windows, and the other members
    // are whole pieces of text.
    const char* settingsElse;
    std::string webDirElse;
    const char* headless;
    const char* port;
    const char* demo;
    const char* httpPort80;
};

// The platform is chosen when the program is built; only one return is compiled.
PlatformText Platform() {
#ifdef _WIN32
    return {"%APPDATA%\\QVM Configurator\\",
            "",
            "run without a window, logging to the console; Ctrl+C,\n"
            "                    Ctrl+Break or closing the console ends the program",
            "--port COMn       the serial port to use, e.g. COM5, or a network gateway\n"
            "                    (see below); scanned first",
            "start the simulated device (Linux only)",
            "Port 80 may be\ntaken by another web server; the pages are then on the first free port of\n8080 to 8089, "
            "unless --http-port names the port."};
#else
    // The pages folder of an installed program is known only to the build.
    return {"~/.config/qvm-configurator/",
            ",\n                    else " + web::InstalledWebDir().string(),
            "run without a window, logging to standard output;\n"
            "                    SIGINT or SIGTERM ends the program",
            "--port PATH       the serial port to use, or a network gateway (see\n"
            "                    below); scanned first",
            "start the simulated device (qvm-sim) and use its port",
            "Port 80\nneeds root or CAP_NET_BIND_SERVICE; without them the pages are on the\nfirst free port of 8080 "
            "to 8089, unless --http-port names the port."};
#endif
}

// The raw strings are joined around the platform's pieces and the two web command times. The
// whitespace inside them is part of the printed layout.
std::string Usage() {
    const PlatformText platform = Platform();
    return R"(Usage: qvm-configurator [OPTION]...
  or:  qvm-configurator COMMAND [ARGUMENT]... [OPTION]...
Configures QVM temperature and humidity display devices over a serial line
(Modbus RTU) through a web page it serves itself, or from a script with a
command.

Commands (one run each, no window and no web server; --port, --slave and
the settings file's line as for --headless):
  get [KEY]... [--json]
                    the settings (all, or those named), one "key=value
                    unit" line each, or one JSON object; also the live
                    readings temperature and humidity, when named
  set KEY=VALUE... [--allow-link-change] [--force]
                    values in the page's units and names (a decimal comma
                    is a point), all checked before anything is sent, then
                    written and read back; a setting of the device's serial
                    links needs --allow-link-change
  backup FILE       the settings into FILE, as the page saves them; a value
                    outside its setting's range is saved with a warning
  restore FILE [--with-link] [--force]
                    writes the settings of a backup (the page's or one of
                    backup's) that differ from the device's: the display
                    page first, link settings only with --with-link, those
                    that cut the link last; a value the device cannot hold
                    is named and left out, the others are written

As the page asks first, set and restore refuse a lower limit above its
upper limit, and a unit or relay function that turns temperature or
humidity values into another unit without those values given anew in the
new unit in the same command (or the same backup); --force writes them as
given.

With --headless, --slave also takes a list (1,5,9: every one polled, the
first the one the documents answer for) or all (every address a search
finds). With a command, so does --slave: the command runs on each device,
one line each beginning
"slave N: ", and a backup of several devices goes to one file each
(FILE-slaveN.json). --url http://HOST:PORT runs it through the configurator
at that address, which holds the port, with QVM_WEB_PASSWORD when it
listens on a network; no --port then, and --slave N names one of the devices
it polls (without it, the one it shows). Such a command ends within
)" + std::to_string(kWebCommandTime.count()) +
           " s, and " + std::to_string(kWebWriteTime.count()) + R"( s more for each setting it writes, whatever the
configurator answers.

Exit codes of a command: 0 done; 1 the port, the device or the configurator
did not answer, or a setting was not read; 2 a mistake on the command line,
or a file that is no backup or cannot be read or written; 3 a value refused
before sending (also a link setting without its switch, or a pair of
settings that do not agree): set writes nothing, restore writes the others;
4 a value not read back as written.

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
  --slave N         use the device at address N, 1 to 247, without a search;
                    with --headless or a command also a list or all
  --detect          with --headless: find the device whatever its line
                    settings (every baud rate and parity, then every
                    address) instead of the search, and keep the line found
                    in the settings file; exit code 1 when none answers.
                    Not through a gateway, which sets its serial side
                    itself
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

A port may be a network gateway in front of the RS-485 line (--port, or the
settings file's Port=), which sets the line itself:
  tcp://HOST[:PORT]      Modbus TCP (the unit id is the address; port 502)
  rtu-tcp://HOST:PORT    RTU over TCP, a transparent serial device server
HOST is a name, an IPv4 address or an [IPv6] address. A gateway is used as
given, not scanned for.

The page asks for the web password (default vokem) before it shows the
settings; the environment variable QVM_WEB_PASSWORD sets another. Opened to
a network with --listen, the default is never used: give a strong password
(12 characters or more, of mixed kinds), or leave the variable unset and the
program makes one, keeps it beside the settings and logs it. )" +
           platform.httpPort80 + "\n";
}

using Setter = std::function<std::optional<std::string>(CommandLine&, const std::string&)>;

// Options with a value: each sets its field, or says what is wrong.
const std::map<std::string, Setter>& ValueOptions() {
    // The table is built on the first call and shared by every later one.
    static const std::map<std::string, Setter> options{
        {"--http-port",
         [](CommandLine& c, const std::string& v) -> std::optional<std::string> {
             // "70000", "-1" and text that is not a whole number are refused; "0" is taken.
             const auto n = ParseWholeNumber<long>(v);
             if (!n || *n < 0 || *n > 65535)
                 return "--http-port wants a number from 0 to 65535, not '" + v + "'";
             c.httpPort = static_cast<std::uint16_t>(*n);
             return std::nullopt;
         }},
        {"--listen",
         [](CommandLine& c, const std::string& v) -> std::optional<std::string> {
             // Only an empty address is refused here; its form is not checked.
             if (v.empty())
                 return std::string("--listen wants an address");
             c.listenAddress = v;
             return std::nullopt;
         }},
        {"--host",
         [](CommandLine& c, const std::string& v) -> std::optional<std::string> {
             if (v.empty())
                 return std::string("--host wants a name");
             // Each --host adds a name, so the option can be repeated.
             c.hosts.push_back(v);
             return std::nullopt;
         }},
        {"--settings",
         [](CommandLine& c, const std::string& v) -> std::optional<std::string> {
             // The path is taken as given; nothing checks it here.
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
             // Only a gateway name is parsed here, and its error text becomes the mistake. A
             // serial path is taken as given.
             if (IsGatewayName(v))
                 if (const auto gateway = ParseGatewayName(v); std::holds_alternative<std::string>(gateway))
                     return "--port: " + std::get<std::string>(gateway);
             c.port = v;
             return std::nullopt;
         }},
        {"--slave",
         [](CommandLine& c, const std::string& v) -> std::optional<std::string> {
             // "all" leaves the slave list as it is and only sets the flag.
             if (v == "all") {
                 c.allSlaves = true;
                 return std::nullopt;
             }
             // A later --slave replaces the list an earlier one built.
             c.slaves.clear();
             // Running up to and including v.size() lets the last piece end at the string's end.
             // "1,5" gives "1", then "5" (its comma is the string's end), then stops at from 4. A
             // trailing comma or an empty value gives an empty piece, which goes to
             // ParseWholeNumber like any other.
             for (std::size_t from = 0; from <= v.size();) {
                 const std::size_t comma = std::min(v.find(',', from), v.size());
                 const auto n = ParseWholeNumber<long>(v.substr(from, comma - from));
                 const std::string range = "from 1 to " + std::to_string(kSearchLastAddress);
                 // One bad piece refuses the whole value. The message speaks of a single number or
                 // of a list, depending on whether the value held a comma.
                 if (!n || *n < 1 || *n > kSearchLastAddress)
                     return v.find(',') == std::string::npos
                                ? "--slave wants a number " + range + ", not '" + v + "'"
                                : "--slave wants numbers " + range + " separated by commas, not '" + v + "'";
                 c.slaves.push_back(static_cast<int>(*n));
                 from = comma + 1;
             }
             // The list is not empty here: the loop runs at least once, and each round either adds
             // a number or returns.
             c.slave = c.slaves.front();
             return std::nullopt;
         }},
        {"--url",
         [](CommandLine& c, const std::string& v) -> std::optional<std::string> {
             // Only the scheme is checked here. ParseWebAddress checks the rest, and the text of
             // the invalid_argument it throws becomes the mistake.
             if (!v.starts_with("http://"))
                 return "--url wants the configurator's address as http://HOST:PORT, not '" + v + "'";
             try {
                 ParseWebAddress(v);
             } catch (const std::invalid_argument& e) {
                 return std::string(e.what());
             }
             c.url = v;
             return std::nullopt;
         }},
    };
    return options;
}

// Each switch only sets its bool member to true; no switch turns one off.
const std::map<std::string, bool CommandLine::*>& SwitchOptions() {
    static const std::map<std::string, bool CommandLine::*> options{{"--headless", &CommandLine::headless},
                                                                    {"--demo", &CommandLine::demo},
                                                                    {"--detect", &CommandLine::detect},
                                                                    {"--open-browser", &CommandLine::openBrowser},
                                                                    {"--trace", &CommandLine::trace}};
    return options;
}

// The message may repeat what was typed, which is shown printable.
CommandLineExit Mistake(const std::string& message) {
    // Exit code 2, and the message is cut to printable text of kPrintedLineChars at most.
    return {2, "qvm-configurator: " + PrintableText(message, kPrintedLineChars) + "\nTry 'qvm-configurator --help'.\n"};
}

// The words taken as a command's verb.
const std::map<std::string, SettingsCommand::Verb>& Verbs() {
    using enum SettingsCommand::Verb;
    static const std::map<std::string, SettingsCommand::Verb> verbs{
        {"get", Get}, {"set", Set}, {"backup", Backup}, {"restore", Restore}};
    return verbs;
}

// A command's own switches, each for its verbs only.
struct CommandSwitch {
    std::vector<SettingsCommand::Verb> verbs;
    bool SettingsCommand::*flag;
};

// For example --force is taken with set and restore only, and --json with get only.
const std::map<std::string, CommandSwitch>& CommandSwitches() {
    using enum SettingsCommand::Verb;
    static const std::map<std::string, CommandSwitch> switches{
        {"--json", {{Get}, &SettingsCommand::json}},
        {"--allow-link-change", {{Set}, &SettingsCommand::allowLinkChange}},
        {"--with-link", {{Restore}, &SettingsCommand::withLink}},
        {"--force", {{Set, Restore}, &SettingsCommand::force}}};
    return switches;
}

// What is wrong with a command line that holds a command; nothing when fine.
std::optional<std::string> CommandMistake(const CommandLine& c, const std::vector<std::string>& switches) {
    using enum SettingsCommand::Verb;
    // Without a command the line is fine only when it has no command switches, no --url, and no
    // --slave list or all unless --headless is given.
    if (!c.command)
        return switches.empty() && (c.headless || (c.slaves.size() <= 1 && !c.allSlaves)) && c.url.empty()
                   ? std::nullopt
                   : std::optional<std::string>("--slave with a list or all goes with --headless or a command; --url, "
                                                "--json, --allow-link-change, --with-link and --force go with a "
                                                "command: get, set, backup or restore");
    const SettingsCommand& command = *c.command;
    // .at finds every switch here, because ParseCommandLine collects only names found in this same
    // table.
    for (const std::string& s : switches)
        if (const auto& verbs = CommandSwitches().at(s).verbs;
            std::find(verbs.begin(), verbs.end(), command.verb) == verbs.end())
            return s + " does not go with this command";
    // These options belong to the window or the headless server, not to a one-off command.
    if (c.headless || c.demo || c.detect || c.openBrowser)
        return std::string("a command runs by itself: no --headless, --demo, --detect or --open-browser");
    if (!c.url.empty() && !c.port.empty())
        return std::string("--url reaches the device through that configurator: no --port");
    if (!c.url.empty() && (c.slaves.size() > 1 || c.allSlaves))
        return std::string("--url names one device of that configurator: --slave N, not a list or all");
    // get takes any number of keys, set needs at least one KEY=VALUE, and backup and restore need
    // exactly one file.
    const std::size_t n = command.arguments.size();
    if (command.verb == Set && n == 0)
        return std::string("set wants KEY=VALUE");
    if ((command.verb == Backup || command.verb == Restore) && n != 1)
        return std::string("backup and restore want one FILE");
    return std::nullopt;
}

} // namespace

std::variant<CommandLine, CommandLineExit> ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine c;
    std::vector<std::string> commandSwitches;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Once a verb is known, every later word is one of its arguments, even a verb: in "get
        // set", "set" is a key for get.
        if (!arg.starts_with("--")) {
            if (c.command) {
                c.command->arguments.push_back(arg);
                continue;
            }
            const auto verb = Verbs().find(arg);
            if (verb == Verbs().end())
                return Mistake("unknown command '" + arg + "'");
            c.command = SettingsCommand{.verb = verb->second, .arguments = {}};
            continue;
        }
        // Command switches may come before the verb, as in "--json get", so they are only recorded
        // here and applied once the command is known and checked.
        if (const auto s = CommandSwitches().find(arg); s != CommandSwitches().end()) {
            commandSwitches.push_back(arg);
            continue;
        }
        // --help and --version end the parse where they stand, so mistakes after them are not
        // reported; one before them is.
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
        // A value option given last has no value to take.
        if (i + 1 == args.size())
            return Mistake(arg + " wants a value");
        // The next argument is taken as the value even when it starts with "--": "--settings
        // --demo" sets the settings file to "--demo".
        if (const auto problem = v->second(c, args[++i]))
            return Mistake(*problem);
    }
    // These rules span several options, so they are checked only after every argument has been
    // read.
    if (c.demo && !c.port.empty())
        return Mistake("--demo and --port exclude each other: the demo uses the simulator's port");
    if (c.detect && !c.headless)
        return Mistake("--detect needs --headless: in the window, the serial dialog's Detect button starts it");
    if (c.detect && IsGatewayName(c.port))
        return Mistake("--detect does not apply to a gateway: its serial side's baud rate and parity are set in "
                       "the gateway itself");
    if (c.detect && (c.slave || c.allSlaves))
        return Mistake("--detect and --slave exclude each other: the sweep finds the address itself");
    if (const auto mistake = CommandMistake(c, commandSwitches))
        return Mistake(*mistake);
    // A command exists here whenever commandSwitches is not empty, because CommandMistake returns
    // a mistake for command switches without a command.
    for (const std::string& s : commandSwitches)
        (*c.command).*(CommandSwitches().at(s).flag) = true;
    return c;
}

int RunCommandLine(int argc, char** argv, const std::function<int(const CommandLine&)>& run) {
    // argv[0], the program's own name, is left out.
    const auto parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* exit = std::get_if<CommandLineExit>(&parsed)) {
        // Help and version go to standard output with code 0; a mistake goes to standard error
        // with code 2.
        std::fputs(exit->text.c_str(), exit->exitCode == 0 ? stdout : stderr);
        return exit->exitCode;
    }
    // Any std::exception that escapes run is printed on standard error and ends the program with
    // code 1.
    try {
        return run(std::get<CommandLine>(parsed));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvm-configurator: %s\n", e.what());
        return 1;
    }
}

} // namespace qvm
