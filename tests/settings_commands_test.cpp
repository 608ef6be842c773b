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

// Each test gets a fresh settings path and PortWorld, and every path TempFile hands out is removed
// in TearDown.
class SettingsCommands : public ::testing::Test {
protected:
    void TearDown() override {
        // fs::remove returns false without throwing for a path that was never created, such as
        // missing.json or a settings file the program never wrote.
        for (const fs::path& file : files_)
            fs::remove(file);
    }

    fs::path TempFile(const std::string& name) {
        // The pid keeps concurrent test processes apart, e.g. "qvm-commands-1234-settings.ini" in
        // the temp directory; only the path is made, not the file.
        files_.push_back(fs::temp_directory_path() / ("qvm-commands-" + std::to_string(::getpid()) + "-" + name));
        return files_.back();
    }

    // The program on the simulator's port; the settings file names none, so
    // the line is the default one the simulator uses.
    test::RunResult Run(test::SimProcess& sim, std::vector<std::string> args) {
        // The fixed options go in front of the caller's arguments, so {"get", "uplimit"} runs as
        // PATH --settings FILE --port PTY get uplimit.
        args.insert(args.begin(), {QVM_CONFIGURATOR_PATH, "--settings", settings_.string(), "--port", sim.PortPath()});
        return test::RunProgram(args);
    }

    // The page's address a running configurator logged ("Start http://localhost:PORT ...."); "" before.
    static std::string UrlOf(const test::ChildProcess& service) {
        std::string url;
        for (const std::string& line : service.Lines())
            if (const std::size_t at = line.find("http://localhost:"); at != std::string::npos)
                url = line.substr(at, line.find(' ', at) - at);
        return url;
    }

    // A command through the configurator at url.
    static test::RunResult Through(const std::string& url, std::vector<std::string> args) {
        // Unlike Run, no --port and no --settings: the command reaches the device only through the
        // running configurator.
        args.insert(args.begin(), QVM_CONFIGURATOR_PATH);
        // --url goes after the command's own arguments.
        args.insert(args.end(), {"--url", url});
        return test::RunProgram(args);
    }

    // The simulator's register writes since line `from`: "slave=1 reg=2001 value=350".
    static std::vector<std::string> WritesSince(const test::SimProcess& sim, std::size_t from) {
        std::vector<std::string> writes;
        const std::vector<std::string> lines = sim.Lines();
        // Starting at `from`, a LineCount taken just before the command, leaves out lines from
        // start-up and earlier commands.
        for (std::size_t n = from; n < lines.size(); ++n)
            if (lines[n].starts_with("write fc=6 "))
                writes.push_back(lines[n].substr(11));
        return writes;
    }

private:
    // settings_'s initializer calls TempFile, which pushes onto files_, and members initialize in
    // declaration order.
    std::vector<fs::path> files_; // before the files it holds

protected:
    test::PortWorld world_;
    // Every Run and every configurator started here gets this path with --settings.
    fs::path settings_ = TempFile("settings.ini");
};

// One simulator across both runs: after tunit becomes Fahrenheit the raw values stay as they are,
// so uplimit reads 30.0 °F; in JSON numeric settings are numbers and choices strings, with an
// empty unit.
TEST_F(SettingsCommands, GetGivesEachSettingInTheUnitItsSettingsGive) {
    test::SimProcess sim({"--steady"});
    const test::RunResult celsius = Run(sim, {"get", "uplimit", "lolimitHu", "relay1Off", "tunit", "brmode",
                                              "display_mode", "sens1_temp_addr", "temperature", "humidity"});
    EXPECT_EQ(celsius.exitCode, 0) << celsius.output;
    // relay 1 is a hygrostat: its values are humidity.
    EXPECT_EQ(celsius.output, "uplimit=30.0 °C\nlolimitHu=30.0 %RH\nrelay1Off=20.0 %RH\ntunit=Celsius\n"
                              "brmode=Direct\ndisplay_mode=Page 0\nsens1_temp_addr=0\ntemperature=23.5 °C\n"
                              "humidity=45.0 %RH\n");

    // --force, since a unit change without offset, uplimit and lolimit in the same command is
    // refused with code 3.
    ASSERT_EQ(Run(sim, {"set", "tunit=fahrenheit", "--force"}).exitCode, 0);
    const test::RunResult json = Run(sim, {"get", "uplimit", "tunit", "brlevel", "temperature", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.output;
    EXPECT_EQ(json.output, "{\"uplimit\":{\"value\":30.0,\"unit\":\"°F\"},\"tunit\":{\"value\":\"Fahrenheit\","
                           "\"unit\":\"\"},\"brlevel\":{\"value\":5,\"unit\":\"\"},\"temperature\":{\"value\":23.5,"
                           "\"unit\":\"°F\"}}\n");
}

// A device whose reading is 9999 has no valid reading: it is not passed
// off as 999.9.
TEST_F(SettingsCommands, GetOfALiveReadingWithoutAValidOneEndsWithCodeOne) {
    const fs::path registers = TempFile("no-reading.txt");
    // Input register 0 holds 9999; the other requested settings are still printed, but the command
    // ends with 1.
    test::WriteText(registers, "input:0 9999\n");
    test::SimProcess sim({"--steady", "--registers", registers.string()});
    const test::RunResult r = Run(sim, {"get", "temperature", "humidity", "uplimit"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_THAT(r.output, AllOf(HasSubstr("temperature not read: the device has no valid reading"),
                                HasSubstr("uplimit=30.0 °C")));
}

TEST_F(SettingsCommands, SetWritesEachValueOnceInWritingOrderAndReadsItBack) {
    test::SimProcess sim;
    const std::size_t from = sim.LineCount();
    // A decimal comma, a choice by name with the values it turns into
    // another unit, a display page and a display value that belongs to
    // it, a connection code the device keeps as 3.
    const test::RunResult set = Run(sim, {"set", "uplimit=35,5", "display_mode=2", "rele2_func=Thermostat",
                                          "relay2Off=18", "relay2On=21.5", "sens1_connect=1"});
    EXPECT_EQ(set.exitCode, 0) << set.output;
    // sens1_connect given as 1 reads back as 3, which ReadsAs accepts, so it counts as set and is
    // reported with the value given.
    EXPECT_THAT(set.output, AllOf(HasSubstr("set 6 of 6 setting(s)"), HasSubstr("relay2On=21.5 °C"),
                                  HasSubstr("sens1_connect=3 (given as 1)")));
    // display_mode first, so that uplimit goes to page 2 (2001 + 30); the
    // relay's function before its values.
    EXPECT_THAT(WritesSince(sim, from),
                ::testing::ElementsAre("slave=1 reg=125 value=2", "slave=1 reg=2031 value=355",
                                       "slave=1 reg=106 value=0", "slave=1 reg=107 value=180",
                                       "slave=1 reg=108 value=215", "slave=1 reg=110 value=3"));
    // A separate process reads the values back; 355 tenths shows as 35.5 °C.
    EXPECT_EQ(Run(sim, {"get", "uplimit", "relay2On"}).output, "uplimit=35.5 °C\nrelay2On=21.5 °C\n");
}

// Every value is judged before the first write: one refusal writes nothing.
TEST_F(SettingsCommands, ExitCodesTellWhatHappened) {
    // One simulator for every case: since none of them may write, each starts from the same device
    // state.
    test::SimProcess sim;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    // Exit code 3 for a value refused, 2 for arguments or a file that cannot be used, 1 for a
    // device that does not answer, 0 for done; in the first case the valid brlevel=7 is not
    // written either, because uplimit=200 is refused.
    const std::vector<Case> cases{
        {{"set", "brlevel=7", "uplimit=200"}, 3,
         "Upper limit (uplimit): 200.0 °C is out of range: it takes a number from -50.0 to 150.0 °C, one decimal"},
        {{"set", "uplimit=2OO"}, 3, "Upper limit (uplimit): \"2OO\" is not a number from -50.0 to 150.0 °C"},
        {{"set", "brlevel=300"}, 3, "Level (brlevel): 300 is out of range: it takes a whole number from 0 to 255"},
        {{"set", "uplimit=20.55"}, 3, "one decimal"},
        {{"set", "tunit=Kelvin"}, 3, "one of Celsius, Fahrenheit"},
        {{"set", "sens1_temp_addr=65536"}, 3, "a whole number from 0 to 65535"},
        {{"set", "rs485_bdrate=4"}, 3, "needs --allow-link-change"},
        {{"set", "nosuchkey=1"}, 2, "'nosuchkey' is not a setting"},
        {{"set", "uplimit"}, 2, "KEY=VALUE"},
        {{"get", "--with-link"}, 2, "--with-link does not go with this command"},
        {{"backup", TempFile("forced.json").string(), "--force"}, 2, "--force does not go with this command"},
        {{"get", "temperatures"}, 2, "'temperatures' is not a setting"},
        {{"set", "temperature=20"}, 2, "'temperature' is not a setting"},
        {{"restore", TempFile("missing.json").string()}, 2, "cannot read"},
        {{"get", "--slave", "9"}, 1, "the device at address 9 does not answer"},
        {{"get", "uplimit", "--slave", "1"}, 0, "uplimit=30.0 °C"},
    };
    for (const Case& c : cases) {
        // Taken per case, so each case is checked only for its own writes.
        const std::size_t from = sim.LineCount();
        const test::RunResult r = Run(sim, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << ::testing::PrintToString(c.args) << r.output;
        EXPECT_THAT(r.output, HasSubstr(c.says)) << ::testing::PrintToString(c.args);
        // Holds for the last case too, which succeeds but only reads.
        EXPECT_THAT(WritesSince(sim, from), ::testing::IsEmpty()) << ::testing::PrintToString(c.args);
    }
}

// What the page asks about before it writes, the commands refuse unless
// the pair comes whole or --force says so. The simulator's factory values:
// limits 10.0 to 30.0 °C and 30.0 to 70.0 %RH, relay 1 a hygrostat at 20.0
// and 25.0 %RH, offsets 0.0.
struct PairCase {
    // Labels the case in SCOPED_TRACE output.
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string says;
    std::vector<std::string> writes; // the device's register writes, "reg=R value=V"
};

// A backup in which the limits cross, beside a good change.
constexpr const char* kCrossedBackup = R"({"format": "qvm-configurator-settings", "version": 1,
  "settings": {"uplimit": 350, "lolimit": 400, "brlevel": 3}, "read": ["uplimit", "lolimit", "brlevel"]})";

// Each case runs against its own fresh simulator, so every one is judged against the factory
// values.
TEST_F(SettingsCommands, PairsThatDoNotAgreeAreRefusedUnlessGivenWholeOrForced) {
    const fs::path crossed = TempFile("crossed.json");
    test::WriteText(crossed, kCrossedBackup);
    // When both limits are given they are written upper first, 2001 then 2002, whatever their
    // order in the command; a unit change writes its values first and tunit (1006) last, and
    // writes tunit even when the device already has that unit.
    const PairCase cases[] = {
        {"lower above upper", {"set", "lolimit=40"}, 3,
         "Lower limit (lolimit): 40.0 °C is above Upper limit (uplimit) 30.0 °C", {}},
        {"upper below lower", {"set", "uplimitHu=20"}, 3,
         "Upper limit (uplimitHu): 20.0 %RH is below Lower limit (lolimitHu) 30.0 %RH", {}},
        {"both given, crossed", {"set", "lolimit=40", "uplimit=35"}, 3, "40.0 °C is above Upper limit (uplimit) 35.0 °C",
         {}},
        {"both given, in order", {"set", "lolimit=40", "uplimit=50"}, 0, "set 2 of 2",
         {"reg=2001 value=500", "reg=2002 value=400"}},
        {"crossed, forced", {"set", "lolimit=40", "--force"}, 0, "lolimit=40.0 °C", {"reg=2002 value=400"}},
        {"relay function onto another quantity",
         {"set", "rele1_func=Thermostat"},
         3,
         "Function (rele1_func): Thermostat turns the numbers of Off value (relay1Off) 20.0 %RH and On value "
         "(relay1On) 25.0 %RH into °C; give them in °C in the same command (--force writes such pairs as given)",
         {}},
        {"relay function with one value of two", {"set", "rele1_func=Thermostat", "relay1Off=18"}, 3,
         "turns the numbers of On value (relay1On) 25.0 %RH into °C; give it in °C", {}},
        {"relay function with its values", {"set", "rele1_func=Thermostat", "relay1Off=18", "relay1On=22"}, 0,
         "relay1On=22.0 °C", {"reg=101 value=0", "reg=102 value=180", "reg=103 value=220"}},
        {"relay function on the same quantity", {"set", "rele1_func=Humidity Alarm"}, 0, "rele1_func=Humidity Alarm",
         {"reg=101 value=3"}},
        {"relay function, forced", {"set", "rele1_func=Thermostat", "--force"}, 0, "rele1_func=Thermostat",
         {"reg=101 value=0"}},
        {"unit change",
         {"set", "tunit=Fahrenheit"},
         3,
         "Temperature unit (tunit): Fahrenheit turns the numbers of Temperature offset (offset) 0.0 °C, Upper limit "
         "(uplimit) 30.0 °C and Lower limit (lolimit) 10.0 °C into °F",
         {}},
        {"unit change with its values", {"set", "tunit=Fahrenheit", "offset=0", "uplimit=86", "lolimit=50"}, 0,
         "uplimit=86.0 °F", {"reg=2000 value=0", "reg=2001 value=860", "reg=2002 value=500", "reg=1006 value=70"}},
        {"unit change, forced", {"set", "tunit=Fahrenheit", "--force"}, 0, "tunit=Fahrenheit", {"reg=1006 value=70"}},
        {"the unit the device has already", {"set", "tunit=Celsius"}, 0, "tunit=Celsius", {"reg=1006 value=67"}},
        // A restore leaves the pair out and writes the rest.
        {"a backup whose limits cross",
         {"restore", crossed.string()},
         3,
         "not restored: Lower limit (lolimit): 40.0 °C is above Upper limit (uplimit) 35.0 °C",
         {"reg=3001 value=3"}},
        {"a backup whose limits cross, forced", {"restore", crossed.string(), "--force"}, 0, "restored 3 of 3",
         {"reg=2001 value=350", "reg=2002 value=400", "reg=3001 value=3"}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new simulator per case, so a write in one case never changes the values the next
        // case's pair is judged against.
        test::SimProcess sim;
        const std::size_t from = sim.LineCount();
        const test::RunResult r = Run(sim, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_THAT(r.output, HasSubstr(c.says));
        std::vector<std::string> writes;
        for (const std::string& write : WritesSince(sim, from))
            writes.push_back(write.substr(write.find("reg=")));
        EXPECT_EQ(writes, c.writes);
    }
}

// A relay function changed with --force leaves values its new function
// cannot hold. The backup keeps them and says so; a restore names each in
// its unit, leaves it out with the function it belongs to, and writes the
// rest.
TEST_F(SettingsCommands, ABackupWithOutOfRangeRelayValuesRestoresTheRest) {
    test::SimProcess sim;
    // Relay 1 as a thermostat with Off at -5.0 °C, stored as -50 tenths.
    ASSERT_EQ(Run(sim, {"set", "rele1_func=Thermostat", "relay1Off=-5", "relay1On=25"}).exitCode, 0);
    // Forced onto a hygrostat, the same -50 now reads as -5.0 %RH, outside 0.0 to 100.0.
    ASSERT_EQ(Run(sim, {"set", "rele1_func=Hygrostat", "--force"}).exitCode, 0);
    const fs::path backup = TempFile("out-of-range.json");
    const test::RunResult saved = Run(sim, {"backup", backup.string()});
    EXPECT_EQ(saved.exitCode, 0) << saved.output;
    EXPECT_THAT(saved.output, HasSubstr("warning: Off value (relay1Off): -5.0 %RH is out of range: it takes a number "
                                        "from 0.0 to 100.0 %RH, one decimal; saved as the device holds it"));
    // The backup keeps the raw tenths, not the shown value.
    EXPECT_THAT(test::ReadText(backup), HasSubstr("\"relay1Off\": -50"));

    // Back onto the device it came from: nothing differs, nothing is refused.
    const test::RunResult same = Run(sim, {"restore", backup.string()});
    // Nothing differs, so the out-of-range value is not judged again and nothing is refused.
    EXPECT_EQ(same.exitCode, 0) << same.output;
    EXPECT_THAT(same.output, HasSubstr("nothing to restore"));

    // Now rele1_func, relay1Off, relay1On and brlevel all differ from the backup.
    ASSERT_EQ(Run(sim, {"set", "rele1_func=Thermostat", "relay1Off=10", "relay1On=20", "brlevel=3"}).exitCode, 0);
    std::size_t from = sim.LineCount();
    const test::RunResult restored = Run(sim, {"restore", backup.string()});
    // Only brlevel goes: relay1Off is refused, and the function it belongs to is left out with it.
    EXPECT_EQ(restored.exitCode, 3) << restored.output;
    EXPECT_THAT(restored.output,
                AllOf(HasSubstr("restored 1 of 1 setting(s): brlevel=5"),
                      HasSubstr("not restored: Off value (relay1Off): -5.0 %RH is out of range"),
                      HasSubstr("Function (rele1_func): Hygrostat turns the numbers of Off value (relay1Off) 10.0 °C "
                                "into %RH")));
    EXPECT_THAT(WritesSince(sim, from), ::testing::ElementsAre("slave=1 reg=3001 value=5"));

    // Forced, the function and the value that comes with it go too.
    from = sim.LineCount();
    const test::RunResult forced = Run(sim, {"restore", backup.string(), "--force"});
    EXPECT_EQ(forced.exitCode, 3) << forced.output;
    // The function (101) and relay1On at 25.0 (103) are written; brlevel is already 5, and
    // relay1Off stays refused, so the exit code is still 3.
    EXPECT_THAT(WritesSince(sim, from), ::testing::ElementsAre("slave=1 reg=101 value=1", "slave=1 reg=103 value=250"));
    EXPECT_THAT(forced.output, HasSubstr("not restored: Off value (relay1Off): -5.0 %RH"));
}

TEST_F(SettingsCommands, AValueNotReadBackAsWrittenEndsWithCodeFour) {
    // The device refuses every write to 2001: the other one is still made.
    test::SimProcess sim({"--fault", "exception:2001-2001"});
    const test::RunResult r = Run(sim, {"set", "brlevel=9", "uplimit=31"});
    // brlevel is written and read back; uplimit's refusal gives code 4, not 3, since it was judged
    // good and sent.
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
    // A device that never answers gives 1, whether stopped or on a 1200 bit/s line; one that
    // answers but refuses, or keeps its old value, gives 4.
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
        // --steady first, then the case's own simulator options.
        std::vector<std::string> args{"--steady"};
        args.insert(args.end(), f.simArgs.begin(), f.simArgs.end());
        test::SimProcess sim(args);
        if (f.stopped)
            sim.Signal(SIGSTOP);
        const test::RunResult r = Run(sim, {"set", "brlevel=9"});
        // Resumes a stopped simulator before it leaves scope at the end of the iteration; on one
        // never stopped SIGCONT has no effect.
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
    // The backup holds raw device values (uplimit 300 for 30.0 °C) with the model and the list of
    // keys read.
    EXPECT_THAT(text, AllOf(HasSubstr("\"format\": \"qvm-configurator-settings\""), HasSubstr("\"uplimit\": 300"),
                            HasSubstr("\"model\": \"TH-20\""), HasSubstr("\"read\": [\n    \"display_mode\",")));

    // Parity is a link setting, so changing it needs --allow-link-change.
    ASSERT_EQ(Run(sim, {"set", "uplimit=40", "brlevel=3", "rs485_parity=Odd", "--allow-link-change"}).exitCode, 0);
    std::size_t from = sim.LineCount();
    // Only uplimit and brlevel are written, in that order; parity differs too but is reported and
    // left out.
    const test::RunResult restored = Run(sim, {"restore", backup.string()});
    EXPECT_EQ(restored.exitCode, 0) << restored.output;
    EXPECT_THAT(WritesSince(sim, from),
                ::testing::ElementsAre("slave=1 reg=2001 value=300", "slave=1 reg=3001 value=5"));
    EXPECT_THAT(restored.output,
                HasSubstr("1 link setting(s) differ and are left out without --with-link: Parity (rs485_parity)"));

    from = sim.LineCount();
    // With --with-link only parity remains to write, at 1003.
    EXPECT_EQ(Run(sim, {"restore", backup.string(), "--with-link"}).exitCode, 0);
    EXPECT_THAT(WritesSince(sim, from), ::testing::ElementsAre("slave=1 reg=1003 value=69"));
    from = sim.LineCount();
    // A third restore finds no difference and writes nothing.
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

// The page's backup in °F: display_mode (125) is written first so that page 1's registers are
// used, 2015 to 2017, each 15 above page 0's 2000 to 2002; addr_rs485 is in settings but not in
// read, so it is left alone.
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

    // 160.0 °F is fine in the file's unit, not in °C: the device holds it
    // already, but the unit cannot go back to °C without it. Nothing written.
    test::WriteText(backup, std::regex_replace(kPageBackup, std::regex("\"tunit\": 1"), "\"tunit\": 0"));
    const std::size_t later = sim.LineCount();
    const test::RunResult refused = Run(sim, {"restore", backup.string()});
    // Exit 3 and no writes: neither the unit nor its values go.
    EXPECT_EQ(refused.exitCode, 3) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr("not restored: Temperature unit (tunit): Celsius turns the numbers of "
                                          "Upper limit (uplimit) 160.0 °F into °C"));
    EXPECT_THAT(WritesSince(sim, later), ::testing::IsEmpty());

    test::WriteText(backup, "{\"format\": \"something else\"}");
    // A file that is not in the configurator's format is a usage error, code 2, before anything is
    // read from the device.
    EXPECT_EQ(Run(sim, {"restore", backup.string()}).exitCode, 2);
}

TEST_F(SettingsCommands, SeveralSlavesGetOneLineEachAndTheWorstExitCode) {
    // Devices answer at 1 and 5 only.
    test::SimProcess sim({"--slaves", "1,5"});
    // The missing device in the middle: the exit code is the worst, not the last.
    const test::RunResult listed = Run(sim, {"set", "brlevel=4", "--slave", "1,7,5"});
    // Address 7 fails in the middle while 5 succeeds last; the exit code is still 1.
    EXPECT_EQ(listed.exitCode, 1) << listed.output;
    EXPECT_THAT(listed.output, AllOf(HasSubstr("slave 1: set 1 of 1 setting(s): brlevel=4"),
                                     HasSubstr("slave 5: set 1 of 1 setting(s): brlevel=4"),
                                     HasSubstr("slave 7: the device at address 7 does not answer")));

    const fs::path backup = TempFile("site.json");
    const test::RunResult all = Run(sim, {"backup", backup.string(), "--slave", "all"});
    EXPECT_EQ(all.exitCode, 0) << all.output;
    EXPECT_THAT(all.output, AllOf(HasSubstr("slave 1: backup"), HasSubstr("slave 5: backup")));
    for (const int slave : {1, 5}) {
        // With several slaves, backup writes one file per slave beside the given path, e.g.
        // site-slave5.json; TempFile registered only site.json, so these are removed here.
        const fs::path file = backup.parent_path() / (backup.stem().string() + "-slave" + std::to_string(slave) + ".json");
        EXPECT_THAT(test::ReadText(file), HasSubstr("\"brlevel\": 4"));
        fs::remove(file);
    }
}

// Through a running configurator the same rules hold, and get reads the
// live readings it polls.
TEST_F(SettingsCommands, ThroughAConfiguratorPairsAreRefusedAndReadingsRead) {
    test::SimProcess sim({"--steady"});
    // --http-port 0 leaves the port to the configurator, so the address must be read from its log.
    test::ChildProcess service({QVM_CONFIGURATOR_PATH, "--headless", "--settings", settings_.string(), "--port",
                                sim.PortPath(), "--slave", "1", "--http-port", "0"});
    ASSERT_TRUE(service.WaitForLine("Start http://", 10s)) << ::testing::PrintToString(service.Lines());
    const std::string url = UrlOf(service);
    ASSERT_FALSE(url.empty());
    // Commands run through the service, never opening the serial port themselves.
    const auto through = [&](std::vector<std::string> args) { return Through(url, std::move(args)); };
    const test::RunResult get = through({"get", "temperature", "humidity"});
    EXPECT_EQ(get.exitCode, 0) << get.output;
    EXPECT_EQ(get.output, "temperature=23.5 °C\nhumidity=45.0 %RH\n");
    const std::size_t from = sim.LineCount();
    const test::RunResult crossed = through({"set", "lolimit=40"});
    EXPECT_EQ(crossed.exitCode, 3) << crossed.output;
    EXPECT_THAT(crossed.output, HasSubstr("Lower limit (lolimit): 40.0 °C is above Upper limit (uplimit) 30.0 °C"));
    // The refused pair sends nothing to the device through the configurator either.
    EXPECT_THAT(WritesSince(sim, from), ::testing::IsEmpty());
}

// A configurator that polls several devices: --slave names the one a
// command through it reads and writes; an address it does not poll is
// refused with those it does.
TEST_F(SettingsCommands, ThroughAConfiguratorOfSeveralDevicesSlaveNamesOne) {
    test::SimProcess sim({"--steady", "--slaves", "1,5"});
    test::ChildProcess service({QVM_CONFIGURATOR_PATH, "--headless", "--settings", settings_.string(), "--port",
                                sim.PortPath(), "--slave", "1,5", "--http-port", "0"});
    // Waiting for address 1 to be found makes it the device the configurator shows before any
    // command.
    ASSERT_TRUE(service.WaitForLine("Polling 2 devices", 10s)) << ::testing::PrintToString(service.Lines());
    ASSERT_TRUE(service.WaitForLine("Device found at address 1", 10s)) << ::testing::PrintToString(service.Lines());
    const std::string url = UrlOf(service);
    ASSERT_FALSE(url.empty());
    const auto through = [&](std::vector<std::string> args) { return Through(url, std::move(args)); };
    const std::size_t from = sim.LineCount();
    const test::RunResult set = through({"set", "brlevel=4", "--slave", "5"});
    EXPECT_EQ(set.exitCode, 0) << set.output;
    // The write goes to slave 5 only.
    EXPECT_THAT(WritesSince(sim, from), ::testing::ElementsAre("slave=5 reg=3001 value=4"));
    const test::RunResult five = through({"get", "brlevel", "--slave", "5"});
    EXPECT_EQ(five.exitCode, 0) << five.output;
    EXPECT_EQ(five.output, "brlevel=4\n");
    const test::RunResult shown = through({"get", "brlevel"});
    // Slave 5 now holds 4, but address 1 still has the factory 5.
    EXPECT_EQ(shown.output, "brlevel=5\n") << "without --slave, the device the configurator shows: address 1";
    const test::RunResult absent = through({"get", "brlevel", "--slave", "7"});
    EXPECT_EQ(absent.exitCode, 1) << absent.output;
    EXPECT_THAT(absent.output, HasSubstr("no device at address 7 is polled; polled: 1, 5"));
}

TEST_F(SettingsCommands, APortHeldByARunningConfiguratorIsRefusedWithTheReason) {
    test::SimProcess sim;
    test::ChildProcess service({QVM_CONFIGURATOR_PATH, "--headless", "--settings", settings_.string(), "--port",
                                sim.PortPath(), "--slave", "1", "--http-port", "0"});
    ASSERT_TRUE(service.WaitForLine("Start http://", 10s)) << ::testing::PrintToString(service.Lines());
    // The configurator holds the port, so a direct run cannot open it and exits 1 without reading
    // anything.
    const test::RunResult r = Run(sim, {"get", "uplimit"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_THAT(r.output, AllOf(HasSubstr("in use by another program (qvm-configurator, pid "),
                                HasSubstr("go through it: --url"), Not(HasSubstr("uplimit="))));
}

} // namespace
} // namespace qvm
