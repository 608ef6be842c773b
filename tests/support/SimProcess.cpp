#include "SimProcess.h"

#include "ModbusProtocol.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <stdexcept>

namespace qvm::test {
namespace {

namespace fs = std::filesystem;

constexpr auto kStartTimeout = std::chrono::seconds(10);

// The link the arguments name, or one in the simulator's own folder; none
// for a simulator that serves Modbus TCP instead of a terminal.
std::string LinkOf(std::vector<std::string>& args, const TempDir& folder) {
    if (std::find(args.begin(), args.end(), "--tcp") != args.end())
        return "";
    const auto named = std::find(args.begin(), args.end(), "--link");
    if (named != args.end() && named + 1 != args.end())
        return named[1];
    const std::string link = folder.Path("tty").string();
    args.insert(args.end(), {"--link", link});
    return link;
}

std::vector<std::string> SimulatorCommand(std::vector<std::string> args) {
    args.insert(args.begin(), QVM_SIM_PATH);
    return args;
}

} // namespace

// The first output line is the terminal's path; the others count from 0 after it.
SimProcess::SimProcess(std::vector<std::string> args)
    : folder_("qvm-sim"), linkPath_(LinkOf(args, folder_)), child_(SimulatorCommand(std::move(args))) {
    if (child_.WaitForLineCount(1, kStartTimeout)) {
        terminalPath_ = child_.Lines().front();
        return;
    }
    const int status = child_.Stop();
    throw std::runtime_error("qvm-sim did not report its terminal (exit status " + std::to_string(status) +
                             "): " + child_.ErrorOutput());
}

std::string SlavesAllBut(const std::vector<int>& silent) {
    std::string list;
    for (int slave = 1; slave <= kSearchLastAddress; ++slave) {
        if (std::find(silent.begin(), silent.end(), slave) == silent.end())
            list += (list.empty() ? "" : ",") + std::to_string(slave);
    }
    return list;
}

SimProcess::~SimProcess() { Stop(); }

bool SimProcess::WaitForLine(std::string_view needle, std::chrono::milliseconds timeout, std::size_t from) {
    return child_.WaitForLine(needle, timeout, from + 1).has_value();
}

std::optional<std::chrono::microseconds> SimProcess::LineTime(std::string_view line) {
    constexpr std::string_view kAt = "at=";
    const std::size_t at = line.rfind(kAt);
    if (at == std::string_view::npos || (at > 0 && line[at - 1] != ' '))
        return std::nullopt;
    const std::string_view time = line.substr(at + kAt.size());
    const std::size_t point = time.find('.');
    if (point == std::string_view::npos || time.size() - point - 1 != 6)
        return std::nullopt;
    long long seconds = 0;
    long long micros = 0;
    const auto whole = std::from_chars(time.data(), time.data() + point, seconds);
    const auto part = std::from_chars(time.data() + point + 1, time.data() + time.size(), micros);
    if (whole.ec != std::errc{} || whole.ptr != time.data() + point || part.ec != std::errc{} ||
        part.ptr != time.data() + time.size())
        return std::nullopt;
    return std::chrono::microseconds(seconds * 1'000'000 + micros);
}

std::vector<std::string> SimProcess::Lines() const {
    std::vector<std::string> lines = child_.Lines();
    lines.erase(lines.begin());
    return lines;
}

std::size_t SimProcess::LineCount() const { return child_.LineCount() - 1; }

std::string SimProcess::ErrorOutput() const { return child_.ErrorOutput(); }

// The link goes before the signal: a simulator that is killed cannot remove
// it, and a program still reopening its port through it would reach the
// next simulator given the same terminal number, another test's, and lock
// that one's program out.
int SimProcess::Stop(int signalNumber) {
    std::error_code ec;
    if (!terminalPath_.empty() && fs::read_symlink(linkPath_, ec) == terminalPath_)
        fs::remove(linkPath_, ec);
    return child_.Stop(signalNumber);
}

} // namespace qvm::test
