#include "SimProcess.h"

#include <algorithm>
#include <stdexcept>

namespace qvm::test {
namespace {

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

SimProcess::~SimProcess() = default;

bool SimProcess::WaitForLine(std::string_view needle, std::chrono::milliseconds timeout, std::size_t from) {
    return child_.WaitForLine(needle, timeout, from + 1).has_value();
}

std::vector<std::string> SimProcess::Lines() const {
    std::vector<std::string> lines = child_.Lines();
    lines.erase(lines.begin());
    return lines;
}

std::size_t SimProcess::LineCount() const { return child_.LineCount() - 1; }

std::string SimProcess::ErrorOutput() const { return child_.ErrorOutput(); }

int SimProcess::Stop(int signalNumber) { return child_.Stop(signalNumber); }

} // namespace qvm::test
