// qvm-configurator as the operator runs it, against the simulated device.
#include "RunProgram.h"
#include "SimProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qvm {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

const fs::path kSettings = fs::temp_directory_path() / ("qvm-program-" + std::to_string(::getpid()) + ".INI");

test::RunResult Configurator(std::vector<std::string> args) {
    args.insert(args.begin(), {QVM_CONFIGURATOR_PATH, "--settings", kSettings.string()});
    return test::RunProgram(args);
}

TEST(Program, ReadsAndPrintsTheDevice) {
    test::SimProcess sim({"--steady", "--slaves", "7", "--version", "3.01\\r\\nTH-40"});
    const test::RunResult r = Configurator({"--port", sim.PortPath(), "--slave", "7", "--trace"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("firmware \"3.01\", model \"TH-40\""));
    EXPECT_THAT(r.output, HasSubstr("temperature 235, humidity 450"));
    EXPECT_THAT(r.output, HasSubstr("RS-485 address 7"));
    EXPECT_THAT(r.output, HasSubstr("> 07 03 1F 40 00 01")) << "the trace shows the frames";
    EXPECT_FALSE(fs::exists(kSettings)) << "reading the device writes no settings";
}

TEST(Program, FailuresAreReportedWithAnExitCode) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"--port", "/dev/ttyQVM-none"}, 1, "Error open port !!! (/dev/ttyQVM-none: no such device)"},
        {{"--slave", "300"}, 2, "--slave wants a number from 1 to 247"},
        {{"--bogus"}, 2, "unknown or incomplete option '--bogus'"},
        {{"--port"}, 2, "unknown or incomplete option '--port'"},
        {{"--help"}, 0, "--settings FILE"},
    };
    for (const Case& c : cases) {
        const test::RunResult r = Configurator(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_THAT(r.output, HasSubstr(c.message));
    }
}

TEST(Program, SilentDeviceIsReported) {
    test::SimProcess sim({"--fault", "silent"});
    const test::RunResult r = Configurator({"--port", sim.PortPath()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.output, HasSubstr("Error read device version !!!"));
}

} // namespace
} // namespace qvm
