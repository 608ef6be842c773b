// qvm-sim: a QVM device on a pseudo-terminal, or devices behind a Modbus TCP
// gateway, answered by libmodbus.
#include "PtyLink.h"
#include "RegisterFile.h"
#include "Report.h"
#include "RequestServer.h"
#include "ServeLoop.h"
#include "SignalWatch.h"
#include "SimHelp.h"
#include "SimOptions.h"
#include "SlaveDevices.h"
#include "TcpServe.h"
#include "UsageError.h"

#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

std::string SlaveList(const std::vector<int>& slaves) {
    std::string list;
    for (int slave : slaves)
        list += (list.empty() ? "" : ",") + std::to_string(slave);
    return list;
}

int Run(const std::vector<std::string_view>& args) {
    using namespace qvm::sim;
    SimOptions options = ParseSimOptions(args);
    if (options.help) {
        std::cout << SimHelp();
        return 0;
    }
    // Blocked before anything is created, so a stop during set-up still
    // ends in a clean stop.
    const SignalWatch signals;
    // A closed standard output is noticed by the serving loop instead.
    signal(SIGPIPE, SIG_IGN);

    const std::vector<RegisterSetting> settings =
        options.registersFile ? ReadRegisterFile(*options.registersFile) : std::vector<RegisterSetting>{};
    SlaveDevices devices(options, settings);
    const std::string ready = "ready slaves=" + SlaveList(options.slaves) + " line=" + Describe(options.line) +
                              (options.strictLine ? " strict" : "");
    if (options.tcpPort) {
        RequestServer server(options, devices, -1, signals);
        ServeTcpUntilStopped(server, *options.tcpPort, signals, ready);
        return 0;
    }
    const PtyLink pty(options.linkPath);
    Report(pty.SlavePath());
    Report(ready);

    RequestServer server(options, devices, pty.MasterFd(), signals);
    ServeUntilStopped(server, pty.MasterFd(), signals);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const qvm::sim::UsageError& e) {
        std::cerr << "qvm-sim: " << e.what() << "\nTry 'qvm-sim --help'.\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "qvm-sim: " << e.what() << '\n';
        return 1;
    }
}
