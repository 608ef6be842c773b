// The settings commands (get, set, backup, restore) of qvm-configurator, as
// a script runs them, against the simulated device on a pseudo-terminal.
#include "ChildProcess.h"
#include "FileText.h"
#include "PortWorld.h"
#include "RunProgram.h"
#include "SimProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace qvm {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SettingsCommands : public ::testing::Test {
protected:
    void TearDown() override {
        for (const fs::path& file : files_)
            fs::remove(file);
    }

    fs::path TempFile(const std::string& name) {
        files_.push_back(fs::temp_directory_path() / ("qvm-commands-" + std::to_string(::getpid()) + "-" + name));
        return files_.back();
    }

    // The program on the simulator's port; the settings file names none, so
    // the line is the default one the simulator uses.
    test::RunResult Run(test::SimProcess& sim, std::vector<std::string> args) {
        args.insert(args.begin(), {QVM_CONFIGURATOR_PATH, "--settings", settings_.string(), "--port", sim.PortPath()});
        return test::RunProgram(args);
    }

    // The simulator's register writes since line `from`: "slave=1 reg=2001 value=350".
    static std::vector<std::string> WritesSince(const test::SimProcess& sim, std::size_t from) {
        std::vector<std::string> writes;
        const std::vector<std::string> lines = sim.Lines();
        for (std::size_t n = from; n < lines.size(); ++n)
            if (lines[n].starts_with("write fc=6 "))
                writes.push_back(lines[n].substr(11));
        return writes;
    }

private:
    std::vector<fs::path> files_; // before the files it holds

protected:
    test::PortWorld world_;
    fs::path settings_ = TempFile("settings.ini");
};

TEST_F(SettingsCommands, GetGivesEachSettingInTheUnitItsSettingsGive) {
    test::SimProcess sim;
    const test::RunResult celsius = Run(sim, {"get", "uplimit", "lolimitHu", "relay1Off", "tunit", "brmode",
                                              "display_mode", "sens1_temp_addr"});
    EXPECT_EQ(celsius.exitCode, 0) << celsius.output;
    // relay 1 is a hygrostat: its values are humidity.
    EXPECT_EQ(celsius.output, "uplimit=30.0 °C\nlolimitHu=30.0 %RH\nrelay1Off=20.0 %RH\ntunit=Celsius\n"
                              "brmode=Direct\ndisplay_mode=Page 0\nsens1_temp_addr=0\n");

    ASSERT_EQ(Run(sim, {"set", "tunit=fahrenheit"}).exitCode, 0);
    const test::RunResult json = Run(sim, {"get", "uplimit", "tunit", "brlevel", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.output;
    EXPECT_EQ(json.output, "{\"uplimit\":{\"value\":30.0,\"unit\":\"°F\"},\"tunit\":{\"value\":\"Fahrenheit\","
                           "\"unit\":\"\"},\"brlevel\":{\"value\":5,\"unit\":\"\"}}\n");
}

TEST_F(SettingsCommands, SetWritesEachValueOnceInWritingOrderAndReadsItBack) {
    test::SimProcess sim;
    const std::size_t from = sim.LineCount();
    // A decimal comma, a choice by name, a display page and a display
    // value that belongs to it, a connection code the device keeps as 3.
    const test::RunResult set =
        Run(sim, {"set", "uplimit=35,5", "display_mode=2", "rele2_func=Thermostat", "sens1_connect=1"});
    EXPECT_EQ(set.exitCode, 0) << set.output;
    EXPECT_THAT(set.output, HasSubstr("set 4 of 4 setting(s)"));
    // display_mode first, so that uplimit goes to page 2 (2001 + 30).
    EXPECT_THAT(WritesSince(sim, from), ::testing::ElementsAre("slave=1 reg=125 value=2", "slave=1 reg=2031 value=355",
                                                               "slave=1 reg=106 value=0", "slave=1 reg=110 value=3"));
    EXPECT_EQ(Run(sim, {"get", "uplimit", "relay2On"}).output, "uplimit=35.5 °C\nrelay2On=60.0 °C\n");
}

// Every value is judged before the first write: one refusal writes nothing.
TEST_F(SettingsCommands, ExitCodesTellWhatHappened) {
    test::SimProcess sim;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    const std::vector<Case> cases{
        {{"set", "brlevel=7", "uplimit=200"}, 3,
         "Upper limit (uplimit): \"200\" is not a number from -50.0 to 150.0 °C, one decimal"},
        {{"set", "uplimit=20.55"}, 3, "one decimal"},
        {{"set", "tunit=Kelvin"}, 3, "one of Celsius, Fahrenheit"},
        {{"set", "sens1_temp_addr=65536"}, 3, "a whole number from 0 to 65535"},
        {{"set", "rs485_bdrate=4"}, 3, "needs --allow-link-change"},
        {{"set", "nosuchkey=1"}, 2, "'nosuchkey' is not a setting"},
        {{"set", "uplimit"}, 2, "KEY=VALUE"},
        {{"get", "--with-link"}, 2, "--with-link does not go with this command"},
        {{"restore", TempFile("missing.json").string()}, 2, "cannot read"},
        {{"get", "--slave", "9"}, 1, "the device at address 9 does not answer"},
        {{"get", "uplimit", "--slave", "1"}, 0, "uplimit=30.0 °C"},
    };
    for (const Case& c : cases) {
        const std::size_t from = sim.LineCount();
        const test::RunResult r = Run(sim, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << ::testing::PrintToString(c.args) << r.output;
        EXPECT_THAT(r.output, HasSubstr(c.says)) << ::testing::PrintToString(c.args);
        EXPECT_THAT(WritesSince(sim, from), ::testing::IsEmpty()) << ::testing::PrintToString(c.args);
    }
}

TEST_F(SettingsCommands, AValueNotReadBackAsWrittenEndsWithCodeFour) {
    // The device refuses every write to 2001: the other one is still made.
    test::SimProcess sim({"--fault", "exception:2001-2001"});
    const test::RunResult r = Run(sim, {"set", "brlevel=9", "uplimit=31"});
    EXPECT_EQ(r.exitCode, 4) << r.output;
    EXPECT_THAT(r.output, AllOf(HasSubstr("set 1 of 2 setting(s): brlevel=9"),
                                HasSubstr("uplimit: the device refused: illegal data address")));
}

struct WriteFault {
    const char* name;
    std::vector<std::string> simArgs;
    bool stopped; // the simulator is stopped (SIGSTOP) before the command
    int exitCode;
    const char* says;
};

// Whatever keeps the device from taking a write, set never ends 0 and
// says why.
TEST_F(SettingsCommands, NoFaultOfTheDeviceEndsASetAsDone) {
    const WriteFault faults[] = {
        {"device stopped", {}, true, 1, "the device at address 1 does not answer"},
        {"exception 3 on the register",
         {"--fault", "exception:3001-3001:3"},
         false,
         4,
         "brlevel: the device refused: illegal data value"},
        {"the device answers the write but keeps its value",
         {"--fault", "ignore-writes:3001-3001"},
         false,
         4,
         "brlevel: written 9, read back 5"},
        {"1200 bit/s", {"--baud", "1200", "--strict-line"}, false, 1, "the device at address 1 does not answer"},
    };
    for (const WriteFault& f : faults) {
        SCOPED_TRACE(f.name);
        std::vector<std::string> args{"--steady"};
        args.insert(args.end(), f.simArgs.begin(), f.simArgs.end());
        test::SimProcess sim(args);
        if (f.stopped)
            sim.Signal(SIGSTOP);
        const test::RunResult r = Run(sim, {"set", "brlevel=9"});
        sim.Signal(SIGCONT);
        EXPECT_EQ(r.exitCode, f.exitCode) << r.output;
        EXPECT_THAT(r.output, HasSubstr(f.says));
    }
}

TEST_F(SettingsCommands, RestoreOfABackupWritesOnlyWhatDiffersAndNoLinkSettingUnlessAsked) {
    test::SimProcess sim;
    const fs::path backup = TempFile("backup.json");
    const test::RunResult saved = Run(sim, {"backup", backup.string()});
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    const std::string text = test::ReadText(backup);
    EXPECT_THAT(text, AllOf(HasSubstr("\"format\": \"qvm-configurator-settings\""), HasSubstr("\"uplimit\": 300"),
                            HasSubstr("\"model\": \"TH-20\""), HasSubstr("\"read\": [\n    \"display_mode\",")));

    ASSERT_EQ(Run(sim, {"set", "uplimit=40", "brlevel=3", "rs485_parity=Odd", "--allow-link-change"}).exitCode, 0);
    std::size_t from = sim.LineCount();
    const test::RunResult restored = Run(sim, {"restore", backup.string()});
    EXPECT_EQ(restored.exitCode, 0) << restored.output;
    EXPECT_THAT(WritesSince(sim, from),
                ::testing::ElementsAre("slave=1 reg=2001 value=300", "slave=1 reg=3001 value=5"));
    EXPECT_THAT(restored.output, HasSubstr("1 link setting(s) differ"));

    from = sim.LineCount();
    EXPECT_EQ(Run(sim, {"restore", backup.string(), "--with-link"}).exitCode, 0);
    EXPECT_THAT(WritesSince(sim, from), ::testing::ElementsAre("slave=1 reg=1003 value=69"));
    from = sim.LineCount();
    EXPECT_THAT(Run(sim, {"restore", backup.string()}).output, HasSubstr("already has these settings"));
    EXPECT_THAT(WritesSince(sim, from), ::testing::IsEmpty());
}

// As backup.js saves it: the page's key order, two-space indents, a
// different display page, Fahrenheit values judged in the file's own unit.
constexpr const char* kPageBackup = R"({
  "format": "qvm-configurator-settings",
  "version": 1,
  "model": "TH-20",
  "firmware": "2.10",
  "saved": "2026-12-01T10:00:00.000Z",
  "settings": {
    "display_mode": 1,
    "offset": 0,
    "uplimit": 1600,
    "lolimit": 320,
    "tunit": 1,
    "brmode": 1,
    "addr_rs485": 1
  },
  "read": [
    "display_mode",
    "offset",
    "uplimit",
    "lolimit",
    "tunit",
    "brmode"
  ]
}
)";

TEST_F(SettingsCommands, APageBackupRestoresDisplayPageFirstAndLeavesUnreadValuesAlone) {
    test::SimProcess sim;
    const fs::path backup = TempFile("page.json");
    test::WriteText(backup, kPageBackup);
    const std::size_t from = sim.LineCount();
    const test::RunResult r = Run(sim, {"restore", backup.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Page 1 takes every display value the file has, offset too though page 0's is the same.
    EXPECT_THAT(WritesSince(sim, from),
                ::testing::ElementsAre("slave=1 reg=125 value=1", "slave=1 reg=2015 value=0",
                                       "slave=1 reg=2016 value=1600", "slave=1 reg=2017 value=320",
                                       "slave=1 reg=1006 value=70", "slave=1 reg=3000 value=49"));
    EXPECT_THAT(r.output, HasSubstr("left as they are: addr_rs485"));

    // 160.0 °F is fine in the file's unit, not in °C: refused, nothing written.
    test::WriteText(backup, std::regex_replace(kPageBackup, std::regex("\"tunit\": 1"), "\"tunit\": 0"));
    const std::size_t later = sim.LineCount();
    const test::RunResult refused = Run(sim, {"restore", backup.string()});
    EXPECT_EQ(refused.exitCode, 3) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr("Upper limit (uplimit): 1600 is not a number from -50.0 to 150.0 °C"));
    EXPECT_THAT(WritesSince(sim, later), ::testing::IsEmpty());

    test::WriteText(backup, "{\"format\": \"something else\"}");
    EXPECT_EQ(Run(sim, {"restore", backup.string()}).exitCode, 2);
}

TEST_F(SettingsCommands, SeveralSlavesGetOneLineEachAndTheWorstExitCode) {
    test::SimProcess sim({"--slaves", "1,5"});
    // The missing device in the middle: the exit code is the worst, not the last.
    const test::RunResult listed = Run(sim, {"set", "brlevel=4", "--slave", "1,7,5"});
    EXPECT_EQ(listed.exitCode, 1) << listed.output;
    EXPECT_THAT(listed.output, AllOf(HasSubstr("slave 1: set 1 of 1 setting(s): brlevel=4"),
                                     HasSubstr("slave 5: set 1 of 1 setting(s): brlevel=4"),
                                     HasSubstr("slave 7: the device at address 7 does not answer")));

    const fs::path backup = TempFile("site.json");
    const test::RunResult all = Run(sim, {"backup", backup.string(), "--slave", "all"});
    EXPECT_EQ(all.exitCode, 0) << all.output;
    EXPECT_THAT(all.output, AllOf(HasSubstr("slave 1: backup"), HasSubstr("slave 5: backup")));
    for (const int slave : {1, 5}) {
        const fs::path file = backup.parent_path() / (backup.stem().string() + "-slave" + std::to_string(slave) + ".json");
        EXPECT_THAT(test::ReadText(file), HasSubstr("\"brlevel\": 4"));
        fs::remove(file);
    }
}

TEST_F(SettingsCommands, APortHeldByARunningConfiguratorIsRefusedWithTheReason) {
    test::SimProcess sim;
    test::ChildProcess service({QVM_CONFIGURATOR_PATH, "--headless", "--settings", settings_.string(), "--port",
                                sim.PortPath(), "--slave", "1", "--http-port", "0"});
    ASSERT_TRUE(service.WaitForLine("Start http://", 10s)) << ::testing::PrintToString(service.Lines());
    const test::RunResult r = Run(sim, {"get", "uplimit"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_THAT(r.output, AllOf(HasSubstr("in use by another program (qvm-configurator, pid "),
                                HasSubstr("go through it: --url"), Not(HasSubstr("uplimit="))));
}

} // namespace
} // namespace qvm
