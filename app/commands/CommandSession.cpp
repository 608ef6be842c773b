#include "CommandSession.h"

#include "CommandExit.h"
#include "FileContents.h"
#include "ModbusMaster.h"
#include "ModbusProtocol.h"
#include "PortLink.h"
#include "PrintableText.h"
#include "RegisterGroups.h"
#include "SerialSettingsTarget.h"
#include "SettingsCommands.h"
#include "SettingsFile.h"
#include "SettingsPath.h"
#include "WebSettingsTarget.h"
#include "WorkerTiming.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qvm {
namespace {

constexpr std::size_t kLargestBackup = 1 << 20;

void Print(const CommandResult& result, const std::string& prefix) {
    for (const std::string& line : result.lines)
        std::fprintf(result.exitCode == kDone ? stdout : stderr, "%s%s\n", prefix.c_str(), line.c_str());
    std::fflush(stdout);
}

int Mistake(const std::string& text) {
    std::fprintf(stderr, "qvm-configurator: %s\n", text.c_str());
    return kUsage;
}

// The backup file of one of several devices: "site.json" becomes
// "site-slave2.json".
std::string FileOfSlave(const std::string& file, int slave) {
    const std::filesystem::path path(file);
    return (path.parent_path() / (path.stem().string() + "-slave" + std::to_string(slave) + path.extension().string()))
        .string();
}

CommandResult RunGuarded(SettingsTarget& target, const SettingsCommand& command, const std::string& fileText,
                         const std::string& backupFile) {
    try {
        return RunOnTarget(target, command, fileText, backupFile);
    } catch (const TargetUnreachable& e) {
        return {kNotAnswering, {e.what()}};
    }
}

// The addresses 1 to 247 at which a device answers.
std::vector<int> SearchSlaves(ModbusMaster& link) {
    std::vector<int> found;
    std::array<std::uint8_t, 2> probe{};
    for (int a = 1; a <= kSearchLastAddress; ++a)
        if (link.ReadRegisters(probe.data(), static_cast<std::uint8_t>(a), kFcReadHoldingRegisters, kProbeRegister,
                               1) == kLinkOk)
            found.push_back(a);
    return found;
}

} // namespace

int RunSettingsCommand(const CommandLine& commandLine, const std::filesystem::path& executable) {
    const SettingsCommand& command = *commandLine.command;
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
    const std::string backupFile = command.verb == SettingsCommand::Verb::Backup ? command.arguments.front() : "";

    if (!commandLine.url.empty()) {
        const char* password = std::getenv("QVM_WEB_PASSWORD");
        CommandResult result{kNotAnswering, {}};
        try {
            const auto target = OpenWebSettingsTarget(commandLine.url, password ? password : "");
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
    const auto open = [&](std::int32_t replyTimeoutMs) {
        const LineSettings& l = stored.Line;
        return port.OpenPort(portName, l.BaudRate, l.ParityCode, l.StopBitsCode, l.DataBits, replyTimeoutMs) ==
               kLinkOk;
    };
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
    if (commandLine.allSlaves) {
        slaves = SearchSlaves(link);
        port.ClosePort();
        if (slaves.empty() || !open(timing.deviceReplyTimeoutMs)) {
            std::fprintf(stderr, "qvm-configurator: no device answers on %s\n", PrintableText(portName).c_str());
            return kNotAnswering;
        }
    }
    if (slaves.empty())
        slaves.push_back(stored.Address != 0 ? stored.Address : 1);

    int worst = kDone;
    for (const int slave : slaves) {
        SerialSettingsTarget target(link, static_cast<std::uint8_t>(slave),
                                    std::chrono::milliseconds(timing.deviceReplyTimeoutMs));
        const bool several = slaves.size() > 1;
        const CommandResult result =
            RunGuarded(target, command, fileText, several ? FileOfSlave(backupFile, slave) : backupFile);
        Print(result, several ? "slave " + std::to_string(slave) + ": " : "");
        worst = std::max(worst, result.exitCode);
    }
    return worst;
}

} // namespace qvm
