/*
 * Runs one settings command, either through a configurator at --url or directly over a serial
 * port. For the port, the settings file supplies the line parameters, the port name when --port is
 * absent and the last used address. A search for all slaves probes addresses from 1 upward with
 * searchReplyTimeoutMs, then reopens the port with deviceReplyTimeoutMs. Each chosen address gets
 * its own SerialSettingsTarget on the one ModbusMaster, run in turn; the process exits with the
 * highest CommandExit code seen, since the codes rise with severity.
 */
#include "CommandSession.h"

#include "CommandExit.h"
#include "FileContents.h"
#include "ModbusMaster.h"
#include "ModbusProtocol.h"
#include "NoAnswerReason.h"
#include "PortLink.h"
#include "PrintableText.h"
#include "RegisterGroups.h"
#include "SearchProbe.h"
#include "SerialSettingsTarget.h"
#include "SettingsCommands.h"
#include "SettingsFile.h"
#include "SettingsPath.h"
#include "WebSettingsTarget.h"
#include "WorkerTiming.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qvm {
namespace {

// The 1 MiB cap ReadFileContents applies to a restore file.
constexpr std::size_t kLargestBackup = 1 << 20;

// Lines go to stdout on success, else to stderr; stdout is flushed before the warnings so both
// streams keep their order on a shared terminal.
void Print(const CommandResult& result, const std::string& prefix) {
    for (const std::string& line : result.lines)
        std::fprintf(result.exitCode == kDone ? stdout : stderr, "%s%s\n", prefix.c_str(), line.c_str());
    std::fflush(stdout);
    for (const std::string& warning : result.warnings)
        std::fprintf(stderr, "%s%s\n", prefix.c_str(), warning.c_str());
}

int Mistake(const std::string& text) {
    std::fprintf(stderr, "qvm-configurator: %s\n", text.c_str());
    return kUsage;
}

// The backup file of one of several devices: "site.json" becomes
// "site-slave2.json".
std::string FileOfSlave(const std::string& file, int slave) {
    // stem and extension split at the last dot: "backups/site.json" with slave 2 gives
    // "backups/site-slave2.json"; a name without an extension gets the suffix at its end.
    const std::filesystem::path path(file);
    return (path.parent_path() / (path.stem().string() + "-slave" + std::to_string(slave) + path.extension().string()))
        .string();
}

CommandResult RunGuarded(SettingsTarget& target, const SettingsCommand& command, const std::string& fileText,
                         const std::string& backupFile) {
    try {
        // Only TargetUnreachable becomes an exit code here; any other exception reaches the
        // caller.
        return RunOnTarget(target, command, fileText, backupFile);
    } catch (const TargetUnreachable& e) {
        return {kNotAnswering, {e.what()}};
    }
}

// The addresses 1 to 247 at which a device answers; what came back to the
// others goes into evidence.
std::vector<int> SearchSlaves(ModbusMaster& link, std::int32_t replyTimeoutMs, ReplyEvidence& evidence) {
    std::vector<int> found;
    std::array<std::uint8_t, 2> probe{};
    const auto quietWait = [replyTimeoutMs] { std::this_thread::sleep_for(std::chrono::milliseconds(replyTimeoutMs)); };
    // The search stops early once evidence reports that the port vanished.
    for (int a = 1; a <= kSearchLastAddress && !evidence.portVanished; ++a)
        if (ProbeAddress(link, static_cast<std::uint8_t>(a), probe.data(), evidence, quietWait))
            found.push_back(a);
    return found;
}

// A device at slave that answers only within the longer reply timeout the
// port is open with now; says how slowly.
bool SlowDeviceAnswers(ModbusMaster& link, std::uint8_t slave, ReplyEvidence& evidence) {
    std::array<std::uint8_t, 2> probe{};
    // Timing starts before the probe, so the reported delay covers the whole exchange; no quiet
    // wait is passed.
    const auto sent = std::chrono::steady_clock::now();
    if (!ProbeAddress(link, slave, probe.data(), evidence, [] {}))
        return false;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    std::fprintf(stderr, "slave %d: %s\n", slave, AnswersSlowly(took.count()).c_str());
    return true;
}

} // namespace

int RunSettingsCommand(const CommandLine& commandLine, const std::filesystem::path& executable) {
    const SettingsCommand& command = *commandLine.command;
    // Key mistakes end the run with exit 2 before any file or port is touched.
    if (const auto mistake = KeyMistake(command))
        return Mistake(*mistake);
    std::string fileText;
    if (command.verb == SettingsCommand::Verb::Restore) {
        // A backup is a few kilobytes; a device or a FIFO given by mistake
        // is refused instead of read for ever.
        FileContents file = ReadFileContents(command.arguments.front(), kLargestBackup);
        if (file.Error)
            return Mistake("cannot read " + PrintableText(command.arguments.front()) + ": " + file.Error.message());
        fileText = std::move(file.Text);
    }
    // Only backup names an output file; other verbs pass an empty name.
    const std::string backupFile = command.verb == SettingsCommand::Verb::Backup ? command.arguments.front() : "";

    if (!commandLine.url.empty()) {
        // The web password comes from the environment and is empty when unset.
        const char* password = std::getenv("QVM_WEB_PASSWORD");
        // Starting at kNotAnswering lets a failed open print the exception's text and exit 1.
        CommandResult result{kNotAnswering, {}};
        try {
            const auto target = OpenWebSettingsTarget(commandLine.url, password ? password : "", {}, commandLine.slave);
            result = RunGuarded(*target, command, fileText, backupFile);
        } catch (const TargetUnreachable& e) {
            result.lines.push_back(e.what());
        }
        Print(result, "");
        return result.exitCode;
    }

    const StoredSettings stored = SettingsFile(ResolveSettingsPath(commandLine.settings, executable)).Read();
    const std::string portName = commandLine.port.empty() ? stored.Port : commandLine.port;
    if (portName.empty())
        return Mistake("no serial port: give --port (the settings file names none)");
    const WorkerTiming timing;
    PortLink port;
    // open applies the stored line settings with the given reply timeout; the same lambda reopens
    // after the search.
    const auto open = [&](std::int32_t replyTimeoutMs) {
        const LineSettings& l = stored.Line;
        return port.OpenPort(portName, l.BaudRate, l.ParityCode, l.StopBitsCode, l.DataBits, replyTimeoutMs) ==
               kLinkOk;
    };
    // A search opens with searchReplyTimeoutMs, a direct command with deviceReplyTimeoutMs.
    if (!open(commandLine.allSlaves ? timing.searchReplyTimeoutMs : timing.deviceReplyTimeoutMs)) {
        // A configurator running as a service holds its port for good; the
        // command can still reach the device through it.
        const char* throughIt = port.LastOpenRefusal() == OpenRefusal::InUse
                                    ? "\n  (when it is a running configurator, go through it: --url http://HOST:PORT)"
                                    : "";
        std::fprintf(stderr, "qvm-configurator: %s%s\n", port.LastOpenError().c_str(), throughIt);
        return kNotAnswering;
    }
    ModbusMaster link(port);
    std::vector<int> slaves = commandLine.slaves;
    // The device last started with on this port: a search that misses it
    // now says so instead of passing over it.
    const int remembered = stored.Port == portName ? stored.Address : 0;
    int missing = kDone;
    if (commandLine.allSlaves) {
        ReplyEvidence evidence;
        slaves = SearchSlaves(link, timing.searchReplyTimeoutMs, evidence);
        // Closing and reopening is how the reply timeout changes from the search's to the
        // device's.
        port.ClosePort();
        const bool reopened = open(timing.deviceReplyTimeoutMs);
        // Slow candidates are probed only when the search found nothing, the reopen worked and the
        // port is still there.
        if (slaves.empty() && reopened && !evidence.portVanished)
            for (const std::uint8_t a : SlowCandidates(static_cast<std::uint8_t>(remembered), evidence))
                if (SlowDeviceAnswers(link, a, evidence))
                    slaves.push_back(a);
        // No device found, or a failed reopen, ends the run with exit 1 and the reason drawn from
        // evidence.
        if (slaves.empty() || !reopened) {
            std::fprintf(stderr, "qvm-configurator: no device answers on %s\n  %s\n", PrintableText(portName).c_str(),
                         WhyNoDeviceAnswered(evidence).c_str());
            return kNotAnswering;
        }
        // A remembered device missing from the search raises the exit code to at least 1, while
        // the devices found are still handled.
        if (remembered != 0 && std::find(slaves.begin(), slaves.end(), remembered) == slaves.end()) {
            std::fprintf(stderr, "slave %d: no answer to the search now, though it was the device last used on %s\n",
                         remembered, PrintableText(portName).c_str());
            missing = kNotAnswering;
        }
    }
    // With no search and no addresses given, the stored address is used, or 1 when it is 0.
    if (slaves.empty())
        slaves.push_back(stored.Address != 0 ? stored.Address : 1);

    // worst starts at missing, so a missed remembered device keeps exit 1 even when every found
    // device succeeds.
    int worst = missing;
    for (const int slave : slaves) {
        SerialSettingsTarget target(link, static_cast<std::uint8_t>(slave),
                                    std::chrono::milliseconds(timing.deviceReplyTimeoutMs));
        const bool several = slaves.size() > 1;
        // With several devices each backup goes to its own per-slave file, and every printed line
        // is prefixed with the slave.
        const CommandResult result =
            RunGuarded(target, command, fileText, several ? FileOfSlave(backupFile, slave) : backupFile);
        Print(result, several ? "slave " + std::to_string(slave) + ": " : "");
        worst = std::max(worst, result.exitCode);
    }
    return worst;
}

} // namespace qvm
