// The documents of a line with several devices: each answers for the device
// its query names, the chosen one without a name, and an address not
// polled is refused without a change anywhere.
#include "DeviceList.h"
#include "LiveReadings.h"
#include "ReadStateReadout.h"
#include "SettingsReadout.h"
#include "WebFrontServer.h"
#include "WriteStateReadout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvm::web {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A poll of every group at `when`, then a reading of its own for each
// device: temperature 20.0 + slave, humidity 40.0 + slave.
void Read(DeviceImage& image, std::uint8_t slave, Clock::time_point when) {
    // Temperatures and humidities are kept in tenths: slave 5 reads 250 and 450, that is 25.0 and
    // 45.0. The quotes are part of the stored texts, as the documents carry them.
    image.Decode(RegisterMirror{}, GroupReads::AllRead(when));
    image.Update([slave](DATA_QVM& d) {
        d.temperature = 200 + slave * 10;
        d.humidity = 400 + slave * 10;
        d.offset = slave;
        d.stateRe1 = "\"ON\"";
        d.stateRe2 = "\"OFF\"";
        d.firmware = "\"2.1" + std::to_string(slave) + "\"";
        d.model = "\"TH-20\"";
    });
}

class WebDevices : public ::testing::Test {
protected:
    // The fourth WebFrontSettings field turns sessions on for the subclass below. Devices 1, 5 and
    // 9 are polled and read now; the tests expect 1 to be the chosen one until Choose is called.
    explicit WebDevices(bool sessions = false)
        : server(WebFrontSettings{"/nonexistent", "vokem", {}, sessions}) {
        roster.SetSlaves({1, 5, 9});
        for (const std::uint8_t slave : roster.Slaves())
            Read(*roster.Device(slave)->image, slave, Clock::now());
    }

    // Dereferenced without a check, so only polled slaves may be passed.
    DeviceImage& Image(std::uint8_t slave) { return *roster.Device(slave)->image; }

    // Every write state of every device, to see that nothing changed.
    std::vector<std::size_t> WriteStateCounts() {
        // In roster.Devices() order; the write test indexes it by position in roster.Slaves(), so
        // both lists must keep the same order.
        std::vector<std::size_t> counts;
        for (const RosterDevice& d : roster.Devices())
            counts.push_back(d.image->SnapshotWithReads().writes.All().size());
        return counts;
    }

    WebFrontServer server;
    // A reference into server, declared after it so that server is built first.
    DeviceRoster& roster = server.device.roster;
};

// The document a target must give: built from one device's image.
struct DocumentCase {
    const char* target;
    std::uint8_t slave; // the device it answers for
    std::function<std::string(const DeviceImage&)> document;
};

// Lets gtest show a case by its target instead of its bytes.
void PrintTo(const DocumentCase& c, std::ostream* out) { *out << c.target; }

const auto kLive = [](const DeviceImage& i) { return GetTempHum(i.Snapshot()); };
const auto kSettings = [](const DeviceImage& i) { return GetInitTempData(i.Snapshot()); };
// The readouts of read and write state take a time; each is rendered at the moment the expected
// text is built.
const auto kReadState = [](const DeviceImage& i) { return GetReadState(i.SnapshotWithReads(), Clock::now()); };
const auto kWriteState = [](const DeviceImage& i) {
    return GetWriteState(i.SnapshotWithReads().writes, Clock::now());
};
const auto kSnapshot = [](const DeviceImage& i) { return GetSettingsSnapshot(i.SnapshotWithReads(), Clock::now()); };

// An unnamed device is 1, the chosen one; "009" names 9, so leading zeros are taken.
const DocumentCase kDocumentCases[] = {
    {"/get_temp_hum.cgi", 1, kLive},
    {"/get_temp_hum.cgi?slave=5", 5, kLive},
    {"/get_temp_hum.cgi?slave=009", 9, kLive},
    {"/get_init_temp_data.cgi", 1, kSettings},
    {"/get_init_temp_data.cgi?slave=9", 9, kSettings},
    {"/get_read_state.cgi?slave=5", 5, kReadState},
    {"/get_write_state.cgi?slave=5", 5, kWriteState},
    {"/get_settings_snapshot.cgi", 1, kSnapshot},
    {"/get_settings_snapshot.cgi?slave=9", 9, kSnapshot},
    // The rest of the query is a GET's parameter text, which these ignore.
    {"/get_settings_snapshot.cgi?slave=5&x", 5, kSnapshot},
    // Not a device's name: the query is left to the document, as before.
    {"/get_temp_hum.cgi?slaves=5", 1, kLive},
};

class WebDeviceDocuments : public WebDevices, public ::testing::WithParamInterface<DocumentCase> {};

// Each target is asked twice: once with the default choice, then after choosing 5.
TEST_P(WebDeviceDocuments, AnswerForTheNamedDeviceElseTheChosenOne) {
    const DocumentCase& c = GetParam();
    const test::HttpAnswer answer = server.Get(c.target);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, c.document(Image(c.slave)));
    // A request that names none follows the choice.
    ASSERT_TRUE(roster.Choose(5));
    // Only the unnamed cases carry slave 1, so they move to 5; a named device keeps answering for
    // itself whatever is chosen.
    EXPECT_EQ(server.Get(c.target).body, c.document(Image(c.slave == 1 ? 5 : c.slave)));
}

// Names each instance Case0, Case1 and so on, by its place in the table.
INSTANTIATE_TEST_SUITE_P(Table, WebDeviceDocuments, ::testing::ValuesIn(kDocumentCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

struct RefusedCase {
    const char* target;
    const char* form; // a POST's body; nullptr: a GET
    int status;
    const char* body;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.target; }

// A 404 names the address and the polled ones; a 400 gives the allowed range.
const std::string kNotPolled7 = "404 Not Found: no device at address 7 is polled; polled: 1, 5, 9";
const std::string kNoAddress = "400 Bad Request: slave= takes a Modbus address from 1 to 247";

// Address 7 is in range but not polled. The 400s cover both ends of 1 to 247, a sign, trailing
// text, an empty value, a percent-encoded "5" that is not decoded, a number past any integer and
// markup in a POST's query.
const RefusedCase kRefusedCases[] = {
    {"/get_temp_hum.cgi?slave=7", nullptr, 404, kNotPolled7.c_str()},
    {"/get_init_temp_data.cgi?slave=7", nullptr, 404, kNotPolled7.c_str()},
    {"/get_read_state.cgi?slave=7", nullptr, 404, kNotPolled7.c_str()},
    {"/get_write_state.cgi?slave=7", nullptr, 404, kNotPolled7.c_str()},
    {"/get_settings_snapshot.cgi?slave=7", nullptr, 404, kNotPolled7.c_str()},
    {"/setdata.cgi?slave=7", "offset:5", 404, kNotPolled7.c_str()},
    {"/setdata.cgi?slave=7&offset:5", nullptr, 404, kNotPolled7.c_str()},
    {"/get_temp_hum.cgi?slave=0", nullptr, 400, kNoAddress.c_str()},
    {"/get_temp_hum.cgi?slave=248", nullptr, 400, kNoAddress.c_str()},
    {"/get_temp_hum.cgi?slave=-5", nullptr, 400, kNoAddress.c_str()},
    {"/get_temp_hum.cgi?slave=+5", nullptr, 400, kNoAddress.c_str()},
    {"/get_temp_hum.cgi?slave=5x", nullptr, 400, kNoAddress.c_str()},
    {"/get_temp_hum.cgi?slave=", nullptr, 400, kNoAddress.c_str()},
    {"/get_temp_hum.cgi?slave=%35", nullptr, 400, kNoAddress.c_str()},
    {"/get_temp_hum.cgi?slave=99999999999999999999", nullptr, 400, kNoAddress.c_str()},
    {"/setdata.cgi?slave=<b>", "offset:5", 400, kNoAddress.c_str()},
};

class WebDeviceRefusals : public WebDevices, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(WebDeviceRefusals, NameTheAddressAndChangeNothing) {
    const RefusedCase& c = GetParam();
    const test::HttpAnswer answer = c.form ? server.PostForm(c.target, c.form) : server.Get(c.target);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    // No write was queued for the bus.
    EXPECT_FALSE(server.writes.Take());
    // Three zeros, one per polled device: no image took a write state.
    EXPECT_EQ(WriteStateCounts(), (std::vector<std::size_t>{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Table, WebDeviceRefusals, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A write goes to the device named, and its state is kept in that device's
// image only.
TEST_F(WebDevices, WriteGoesToTheNamedDeviceAndItsStateStaysWithIt) {
    // Named in the query with a form body, named with the value after "&" in a GET, and both forms
    // unnamed.
    const struct {
        const char* target;
        const char* form;
        std::uint8_t slave;
        std::int32_t value;
    } cases[] = {
        {"/setdata.cgi?slave=5", "offset:-15", 5, -15},
        {"/setdata.cgi?slave=9&offset:7", nullptr, 9, 7},
        {"/setdata.cgi", "offset:3", 1, 3},
        {"/setdata.cgi?offset:4", nullptr, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Set to 1 rather than raised by one: both unnamed cases write "offset" to device 1, and
        // the second replaces the first state, so the count stays at 1.
        const auto before = WriteStateCounts();
        const test::HttpAnswer answer = c.form ? server.PostForm(c.target, c.form) : server.Get(c.target);
        EXPECT_EQ(answer.status, 200) << answer.body;
        const std::optional<RegisterWrite> write = server.writes.Take();
        ASSERT_TRUE(write);
        EXPECT_EQ(write->slave, c.slave);
        EXPECT_EQ(write->WriteValue, c.value);
        const WriteStates states = Image(c.slave).SnapshotWithReads().writes;
        ASSERT_TRUE(states.All().contains("offset"));
        EXPECT_EQ(states.All().at("offset").value, c.value);
        std::vector<std::size_t> expected = before;
        const auto slaves = roster.Slaves();
        // The device's position among the polled slaves, assumed to be its position in
        // WriteStateCounts as well.
        const auto at = std::find(slaves.begin(), slaves.end(), c.slave) - slaves.begin();
        expected[static_cast<std::size_t>(at)] = 1;
        EXPECT_EQ(WriteStateCounts(), expected) << "no other device's states change";
        const std::string otherDevice = c.slave == 1 ? "5" : "1";
        // The other devices still answer after the write.
        EXPECT_EQ(server.Get("/get_temp_hum.cgi?slave=" + otherDevice).status, 200);
    }
    // Without a name a write follows the choice.
    ASSERT_TRUE(roster.Choose(9));
    EXPECT_EQ(server.PostForm("/setdata.cgi", "brlevel:5").status, 200);
    EXPECT_EQ(server.writes.Take()->slave, 9);
}

// The session guards a device's settings whichever device is named, and
// an unknown address is not told apart from a known one without it.
class WebDevicesWithSessions : public WebDevices {
protected:
    // Turns sessions on for every request of these tests.
    WebDevicesWithSessions() : WebDevices(true) {}
};

// Without a session the settings documents answer 401 for a polled address (5), an unpolled one
// (7) and one that is no address (x), so the answer does not tell which addresses are polled.
TEST_F(WebDevicesWithSessions, SessionRuleHoldsForEveryDevice) {
    for (const char* target : {"/get_init_temp_data.cgi?slave=5", "/get_settings_snapshot.cgi?slave=7",
                               "/get_write_state.cgi?slave=x"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(server.Get(target).status, 401);
    }
    EXPECT_EQ(server.PostForm("/setdata.cgi?slave=5", "offset:1").status, 401);
    EXPECT_FALSE(server.writes.Take());
    EXPECT_EQ(server.Get("/get_temp_hum.cgi?slave=5").body, GetTempHum(Image(5).Snapshot()))
        << "the live readings need no session, as before";
    EXPECT_EQ(server.Get("/get_devices.cgi").status, 200) << "nor does the list of devices";
}

// ---- The device list ----

TEST(DeviceList, EachDeviceItsStateVersionAndValidReadingsOnly) {
    // Device 12 is never read; 5's poll is 30 s old; 9 has no humidity reading and a firmware text
    // that needs escaping.
    const Clock::time_point now = Clock::now();
    DeviceRoster roster;
    roster.SetSlaves({1, 5, 9, 12});
    Read(*roster.Device(1)->image, 1, now - 500ms);
    Read(*roster.Device(5)->image, 5, now - 30s);
    Read(*roster.Device(9)->image, 9, now - 500ms);
    roster.Device(9)->image->Update([](DATA_QVM& d) {
        d.humidity = kNoReading;
        d.firmware = "\"2<\xB0\"";
    });
    const auto since = std::chrono::system_clock::now() - 20s;
    // Only 5 has an absence start, so it is absent and shows absentSince as a time of day; 1 and 9
    // answered recently; 12 has no presence and is silent.
    roster.SetPresence(1, {std::nullopt, now - 1s});
    roster.SetPresence(5, {since, now - 25s});
    roster.SetPresence(9, {std::nullopt, now - 2s});
    ASSERT_TRUE(roster.Choose(5));
    LinkState link;
    link.portName = "tcp://gw.lan:502";
    link.slave = 9;
    link.lastAnswer = now - 1s;

    EXPECT_EQ(GetDevices(roster.Devices(), roster.Chosen().slave, link, now),
              R"({"port":"tcp://gw.lan:502","devices":[)"
              R"({"slave":1,"chosen":false,"state":"answering",)"
              R"("reading":{"temperature":210,"tunit":0,"humidity":410},"model":"TH-20","firmware":"2.11"},)"
              R"({"slave":5,"chosen":true,"state":"absent","absentSince":")" +
                  TimeOfDay(since) +
                  R"(","reading":{},"model":"TH-20","firmware":"2.15"},)"
                  R"({"slave":9,"chosen":false,"state":"answering",)"
                  R"("reading":{"temperature":290,"tunit":0},"model":"TH-20","firmware":"2\u003c\u00b0"},)"
                  R"({"slave":12,"chosen":false,"state":"silent","reading":{}}]})");
}

// The one device of a worker that keeps only the link's last answer.
TEST(DeviceList, OneDeviceAnswersByTheLink) {
    // With one device and no presence set, the link's last answer decides whether it is answering.
    const Clock::time_point now = Clock::now();
    DeviceRoster roster;
    roster.SetSlaves({3});
    Read(*roster.Device(3)->image, 3, now - 500ms);
    LinkState link;
    link.portName = "/dev/ttyUSB0";
    link.slave = 3;
    link.lastAnswer = now - 1s;
    const std::string answering = GetDevices(roster.Devices(), 3, link, now);
    EXPECT_NE(answering.find(R"("state":"answering","reading":{"temperature":230,"tunit":0,"humidity":430})"),
              std::string::npos)
        << answering;
    // An answer exactly kAnsweringWindow old already counts as silent, so the window's end is
    // excluded.
    link.lastAnswer = now - LinkState::kAnsweringWindow;
    const std::string silent = GetDevices(roster.Devices(), 3, link, now);
    EXPECT_NE(silent.find(R"("state":"silent","reading":{})"), std::string::npos) << silent;
    // No devices and an empty link give an empty port and list.
    EXPECT_EQ(GetDevices({}, 0, LinkState{}, now), R"({"port":"","devices":[]})");
}

} // namespace
} // namespace qvm::web
