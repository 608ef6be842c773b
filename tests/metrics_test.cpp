// The /metrics document for the states a device and its link go through,
// read back sample by sample.
#include "GroupNamed.h"
#include "Metrics.h"
#include "RegisterGroups.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qvm::web {
namespace {

using namespace std::chrono_literals;
using SampleMap = std::map<std::string, std::string>; // name{labels} -> value

const std::chrono::system_clock::time_point kPollTime{1765800000s + 500ms};
// The same poll on the clock of the image's reads.
const GroupReads::TimePoint kPollRead{5000s};

// The samples of the document, keyed by name and labels.
SampleMap SamplesOf(const std::string& document) {
    SampleMap samples;
    std::istringstream lines(document);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#"))
            continue;
        const auto space = line.rfind(' ');
        samples[line.substr(0, space)] = line.substr(space + 1);
    }
    return samples;
}

// Only the samples whose name is one of `names`.
SampleMap Only(const SampleMap& samples, const std::set<std::string>& names) {
    SampleMap kept;
    for (const auto& [key, value] : samples)
        if (names.contains(key.substr(0, key.find('{'))))
            kept[key] = value;
    return kept;
}

// The one device at address 1, listed but never heard from.
MetricsState Listed() {
    MetricsState s;
    s.devices.push_back({1, {}, {}, {}});
    return s;
}

// A device that answers, reading 23.5 °C and 45 %, relay 1 on.
DeviceMetrics AnsweringDevice(std::uint8_t slave) {
    DeviceMetrics d{slave, {}, {}, {}};
    d.image.temperature = 235;
    d.image.humidity = 450;
    d.image.stateRe1 = "\"ON\"";
    d.image.stateRe2 = "\"OFF\"";
    d.image.firmware = "\"2.10\"";
    d.image.model = "\"TH-20\"";
    d.reads = GroupReads::AllRead(kPollRead);
    return d;
}

// The device at address 1 answers, as a worker polling one device keeps it:
// by the link's last answer.
MetricsState Answering() {
    MetricsState s;
    s.devices.push_back(AnsweringDevice(1));
    s.link.portName = "/dev/ttyUSB0";
    s.link.slave = 1;
    s.link.lastAnswer = kPollRead + 200ms;
    s.link.lastFullPoll = kPollTime;
    s.now = kPollRead + 250ms;
    return s;
}

// A later poll at `when` in which the named groups failed.
GroupReads ThenFailing(GroupReads reads, GroupReads::TimePoint when, std::initializer_list<std::string_view> names) {
    GroupReads poll = GroupReads::AllRead(when);
    for (const std::string_view name : names)
        poll.Record(test::GroupNamed(name), false, when);
    reads.Take(poll);
    return reads;
}

struct StateCase {
    const char* name;
    MetricsState state;
    SampleMap expected; // the samples of the families that follow the device's state
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

const std::set<std::string> kStateFamilies{"qvm_temperature_celsius", "qvm_relative_humidity_percent", "qvm_relay_on",
                                           "qvm_device_answering", "qvm_last_full_poll_timestamp_seconds"};

std::vector<StateCase> StateCases() {
    const SampleMap relays{{"qvm_relay_on{slave=\"1\",relay=\"1\"}", "1"},
                           {"qvm_relay_on{slave=\"1\",relay=\"2\"}", "0"}};
    const SampleMap answeringAt{{"qvm_device_answering{slave=\"1\"}", "1"},
                                {"qvm_last_full_poll_timestamp_seconds{slave=\"all\"}", "1765800000.5"}};
    const auto with = [](SampleMap a, const SampleMap& b) {
        a.insert(b.begin(), b.end());
        return a;
    };

    StateCase valid{"valid reading", Answering(), {}};
    valid.expected = with(with(relays, answeringAt),
                          {{"qvm_temperature_celsius{slave=\"1\"}", "23.5"}, {"qvm_relative_humidity_percent{slave=\"1\"}", "45"}});

    StateCase belowZero{"below zero", Answering(), {}};
    belowZero.state.devices[0].image.temperature = -10;
    belowZero.expected =
        with(with(relays, answeringAt), {{"qvm_temperature_celsius{slave=\"1\"}", "-1"}, {"qvm_relative_humidity_percent{slave=\"1\"}", "45"}});

    StateCase fahrenheit{"Fahrenheit shown, Celsius reported", Answering(), {}};
    fahrenheit.state.devices[0].image.tunit = 1;
    fahrenheit.state.devices[0].image.temperature = 725;
    fahrenheit.expected = with(with(relays, answeringAt),
                               {{"qvm_temperature_celsius{slave=\"1\"}", "22.5"}, {"qvm_relative_humidity_percent{slave=\"1\"}", "45"}});

    StateCase noReading{"9999 after a worker error", Answering(), with(relays, answeringAt)};
    noReading.state.devices[0].image.temperature = kNoReading;
    noReading.state.devices[0].image.humidity = kNoReading;

    StateCase oneNoReading{"only humidity 9999", Answering(), {}};
    oneNoReading.state.devices[0].image.humidity = kNoReading;
    oneNoReading.expected = with(with(relays, answeringAt), {{"qvm_temperature_celsius{slave=\"1\"}", "23.5"}});

    StateCase lost{"link lost, last values still in the image",
                   Answering(),
                   {{"qvm_device_answering{slave=\"1\"}", "0"},
                    {"qvm_last_full_poll_timestamp_seconds{slave=\"all\"}", "1765800000.5"}}};
    lost.state.now = *lost.state.link.lastAnswer + LinkState::kAnsweringWindow;

    // Replies lost since do not make the device silent while it answered
    // within the window; readings read in the latest poll stay.
    StateCase noisy{"noisy line, last answer 9.9 s ago", Answering(), valid.expected};
    noisy.state.now = *noisy.state.link.lastAnswer + LinkState::kAnsweringWindow - 100ms;

    StateCase before{"before the first decode", Listed(), {{"qvm_device_answering{slave=\"1\"}", "0"}}};

    // Answering is judged by the link; a value also needs its own group read
    // in the latest poll, which a reopened port has not yet done.
    StateCase reopened{"port reopened, nothing read yet", Answering(), answeringAt};
    reopened.state.devices[0].reads = GroupReads();

    StateCase relaysNotRead{"relay group not read in the latest poll", Answering(), {}};
    relaysNotRead.state.devices[0].reads = ThenFailing(relaysNotRead.state.devices[0].reads, kPollRead + 1s, {"SET_100_116"});
    relaysNotRead.expected =
        with(answeringAt, {{"qvm_temperature_celsius{slave=\"1\"}", "23.5"}, {"qvm_relative_humidity_percent{slave=\"1\"}", "45"}});

    return {valid, belowZero, fahrenheit, noReading, oneNoReading, lost, noisy, before, reopened, relaysNotRead};
}

class MetricsStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(MetricsStates, ReadingsAndRelaysOnlyWhileValid) {
    const StateCase& c = GetParam();
    EXPECT_EQ(Only(SamplesOf(MetricsDocument(c.state)), kStateFamilies), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, MetricsStates, ::testing::ValuesIn(StateCases()),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// Several devices on one line, each by its own presence: an absent one
// keeps answering 0 and has no readings, whatever its image still holds.
struct LineCase {
    const char* name;
    DevicePresence presence5; // of the device at address 5; 1 and 9 answer
    SampleMap expected5;      // the samples labelled slave="5"
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

const std::set<std::string> kDeviceFamilies{"qvm_temperature_celsius", "qvm_relative_humidity_percent",
                                            "qvm_relay_on", "qvm_device_answering", "qvm_device_info",
                                            "qvm_register_group_read_age_seconds"};

MetricsState ThreeDevices(const DevicePresence& presence5) {
    MetricsState s;
    s.link.portName = "tcp://gw:502";
    s.link.slave = 9; // the version read last: no device's answer but its own counts
    s.link.lastAnswer = kPollRead + 200ms;
    s.now = kPollRead + 250ms;
    const DevicePresence answering{std::nullopt, kPollRead + 100ms};
    for (const std::uint8_t slave : {1, 5, 9}) {
        s.devices.push_back(AnsweringDevice(slave));
        s.devices.back().presence = slave == 5 ? presence5 : answering;
    }
    s.devices[1].image.temperature = 190;
    return s;
}

// Only the samples labelled with the slave.
SampleMap OfSlave(const SampleMap& samples, const std::string& slave) {
    SampleMap kept;
    for (const auto& [key, value] : samples)
        if (key.find("{slave=\"" + slave + "\"") != std::string::npos)
            kept[key] = value;
    return kept;
}

std::vector<LineCase> LineCases() {
    const std::string info5 = "qvm_device_info{slave=\"5\",firmware=\"2.10\",model=\"TH-20\",port=\"tcp://gw:502\"}";
    SampleMap answering5{{"qvm_temperature_celsius{slave=\"5\"}", "19"},
                         {"qvm_relative_humidity_percent{slave=\"5\"}", "45"},
                         {"qvm_relay_on{slave=\"5\",relay=\"1\"}", "1"},
                         {"qvm_relay_on{slave=\"5\",relay=\"2\"}", "0"},
                         {"qvm_device_answering{slave=\"5\"}", "1"},
                         {info5, "1"}};
    const SampleMap silent5{{"qvm_device_answering{slave=\"5\"}", "0"}, {info5, "1"}};
    const auto now = kPollRead + 250ms;
    return {
        {"answering", {std::nullopt, now - 1s}, answering5},
        {"absent, answered a moment before it was given up", {std::chrono::system_clock::time_point{}, now - 1s},
         silent5},
        {"quiet for the whole window", {std::nullopt, now - LinkState::kAnsweringWindow}, silent5},
        // The link answered (device 9 did), which says nothing of device 5.
        {"never answered", {}, silent5},
    };
}

class MetricsLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(MetricsLine, EachDeviceByItsOwnPresence) {
    const LineCase& c = GetParam();
    const SampleMap samples = Only(SamplesOf(MetricsDocument(ThreeDevices(c.presence5))), kDeviceFamilies);
    SampleMap expected = c.expected5;
    for (const auto& [key, value] : OfSlave(samples, "5"))
        if (key.starts_with("qvm_register_group_read_age_seconds"))
            expected[key] = value; // the ages of its last reads, read or not now
    EXPECT_EQ(OfSlave(samples, "5"), expected);
    for (const std::string other : {"1", "9"}) {
        EXPECT_EQ(OfSlave(samples, other).at("qvm_device_answering{slave=\"" + other + "\"}"), "1");
        EXPECT_EQ(OfSlave(samples, other).at("qvm_temperature_celsius{slave=\"" + other + "\"}"), "23.5");
    }
    EXPECT_EQ(OfSlave(samples, "all"), SampleMap{}) << "no device family is the line's";
}

INSTANTIATE_TEST_SUITE_P(Table, MetricsLine, ::testing::ValuesIn(LineCases()),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// The line's families are labelled slave="all" on any number of devices,
// none included.
TEST(MetricsDocument, LineFamiliesAreTheWholeLines) {
    for (const MetricsState& s : {MetricsState{}, ThreeDevices({})}) {
        const SampleMap line =
            Only(SamplesOf(MetricsDocument(s)), {"qvm_link_requests_total", "qvm_writes_accepted_total"});
        EXPECT_EQ(line, (SampleMap{{"qvm_link_requests_total{slave=\"all\"}", "0"},
                                   {"qvm_writes_accepted_total{slave=\"all\"}", "0"}}));
    }
}

// Each family is announced once, with HELP and TYPE, before its samples;
// counters end in _total, and every sample line has the text format's shape.
TEST(MetricsDocument, EveryFamilyHasHelpAndTypeBeforeItsSamples) {
    std::istringstream lines(MetricsDocument(Answering()));
    const std::regex help(R"(# HELP (qvm_[a-z_]+) [^\n\\]+)");
    const std::regex type(R"(# TYPE (qvm_[a-z_]+) (gauge|counter))");
    const std::regex sample(R"((qvm_[a-z_]+)(\{[a-z_]+="[^"]*"(,[a-z_]+="[^"]*")*\})? -?[0-9]+(\.[0-9]+)?)");
    std::set<std::string> announced;
    std::string current;
    std::smatch m;
    for (std::string line, helped; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        if (std::regex_match(line, m, help)) {
            EXPECT_TRUE(announced.insert(m[1]).second) << "announced twice";
            helped = m[1];
        } else if (std::regex_match(line, m, type)) {
            EXPECT_EQ(m[1], helped) << "TYPE right after its HELP";
            EXPECT_EQ(m[2] == "counter", std::string(m[1]).ends_with("_total"));
            current = m[1];
        } else {
            ASSERT_TRUE(std::regex_match(line, m, sample));
            EXPECT_EQ(m[1], current) << "a sample outside its family";
        }
    }
    EXPECT_EQ(announced.size(), 14u) << "families are announced even without samples";
}

// Each group read since the port was opened, by its name in the log, with
// the seconds since its last read: a failing group grows old.
TEST(MetricsDocument, GroupReadAges) {
    MetricsState s = Answering();
    s.devices[0].reads = ThenFailing(GroupReads(), kPollRead, {"SET_1003", "SET_2000_2006"});
    s.devices[0].reads = ThenFailing(s.devices[0].reads, kPollRead + 10s, {"SET_1003", "10"});
    s.now = kPollRead + 12500ms;
    const SampleMap ages = Only(SamplesOf(MetricsDocument(s)), {"qvm_register_group_read_age_seconds"});
    EXPECT_EQ(ages.size(), kRegisterGroups.size() - 1) << "SET_1003 never read";
    EXPECT_FALSE(ages.contains("qvm_register_group_read_age_seconds{slave=\"1\",group=\"SET_1003\"}"));
    EXPECT_EQ(ages.at("qvm_register_group_read_age_seconds{slave=\"1\",group=\"10\"}"), "12.5");
    EXPECT_EQ(ages.at("qvm_register_group_read_age_seconds{slave=\"1\",group=\"SET_2000_2006\"}"), "2.5");
    EXPECT_EQ(ages.at("qvm_register_group_read_age_seconds{slave=\"1\",group=\"0\"}"), "2.5");
    EXPECT_TRUE(Only(SamplesOf(MetricsDocument(Listed())), {"qvm_register_group_read_age_seconds"}).empty());
}

// The share of replies lost is that of the latest requests, so a line that
// turned clean shows 0 again; a request never sent loses nothing.
TEST(MetricsDocument, RepliesLostOfTheLatestRequests) {
    const auto lostRatio = [](const LinkMonitor& link) {
        MetricsState s;
        s.link = link.State();
        return Only(SamplesOf(MetricsDocument(s)), {"qvm_link_replies_lost_ratio"});
    };
    LinkMonitor link;
    EXPECT_EQ(lostRatio(link), SampleMap{}) << "absent before any request";
    const GroupReads::TimePoint when{};
    for (int n = 0; n < 40; ++n)
        link.Record(n % 4 == 3 ? TransactionOutcome::BadCrc : TransactionOutcome::Ok, when);
    link.Record(TransactionOutcome::NoPort, when);
    link.Record(TransactionOutcome::NotSent, when);
    link.Record(TransactionOutcome::Exception, when);
    link.Record(TransactionOutcome::Timeout, when);
    EXPECT_EQ(lostRatio(link), (SampleMap{{"qvm_link_replies_lost_ratio{slave=\"all\"}", "0.2619047619047619"}})) << "11 of 42";
    for (int n = 0; n < 99; ++n)
        link.Record(TransactionOutcome::Ok, when);
    EXPECT_EQ(lostRatio(link), (SampleMap{{"qvm_link_replies_lost_ratio{slave=\"all\"}", "0.01"}})) << "the timeout is the oldest left";
    link.Record(TransactionOutcome::Ok, when);
    EXPECT_EQ(lostRatio(link), (SampleMap{{"qvm_link_replies_lost_ratio{slave=\"all\"}", "0"}}));
}

TEST(MetricsDocument, CountersOfTheLinkTheWritesAndTheWrongPasswords) {
    MetricsState s;
    s.link.statistics = {.requests = 1000, .timeouts = 7, .badReplies = 3, .platformFailures = 2, .noPort = 1,
                          .exceptions = 4};
    s.writes = {.accepted = 12, .written = 9, .failed = 2};
    s.wrongPasswords = 42;
    EXPECT_EQ(Only(SamplesOf(MetricsDocument(s)), {"qvm_link_requests_total", "qvm_link_errors_total",
                                                    "qvm_writes_accepted_total", "qvm_writes_written_total",
                                                    "qvm_writes_failed_total", "qvm_web_wrong_passwords_total"}),
              (SampleMap{{"qvm_link_requests_total{slave=\"all\"}", "1000"},
                         {"qvm_link_errors_total{slave=\"all\",kind=\"timeout\"}", "7"},
                         {"qvm_link_errors_total{slave=\"all\",kind=\"bad_reply\"}", "3"},
                         {"qvm_link_errors_total{slave=\"all\",kind=\"platform_failure\"}", "2"},
                         {"qvm_link_errors_total{slave=\"all\",kind=\"no_port\"}", "1"},
                         {"qvm_link_errors_total{slave=\"all\",kind=\"exception\"}", "4"},
                         {"qvm_writes_accepted_total{slave=\"all\"}", "12"},
                         {"qvm_writes_written_total{slave=\"all\"}", "9"},
                         {"qvm_writes_failed_total{slave=\"all\"}", "2"},
                         {"qvm_web_wrong_passwords_total{slave=\"all\"}", "42"}}));
    EXPECT_TRUE(Only(SamplesOf(MetricsDocument(MetricsState{})), {"qvm_web_wrong_passwords_total"}).empty())
        << "not counted on loopback";
}

// Device texts are the device's own 8-bit bytes: the label values escape
// what the format needs and come out as UTF-8 whatever the bytes.
TEST(MetricsDocument, InfoLabelsAreEscapedAndUtf8) {
    const struct {
        const char* name;
        std::string firmware; // as stored, quotes included
        std::string port;
        std::string expectedFirmware;
        std::string expectedPort;
    } cases[] = {
        {"plain", "\"2.10\"", "/dev/ttyUSB0", "2.10", "/dev/ttyUSB0"},
        {"quote, backslash, line feed", "\"2.1\"0\\x\n\"", "/dev/a\"b", "2.1\\\"0\\\\x\\n", "/dev/a\\\"b"},
        {"Latin-1 byte", "\"2\xB0\"", "/dev/ttyUSB0", "2\xC2\xB0", "/dev/ttyUSB0"},
        {"UTF-8 kept", "\"caf\xC3\xA9\"", "/dev/serial/by-id/\xC3\xA9", "caf\xC3\xA9", "/dev/serial/by-id/\xC3\xA9"},
        {"broken UTF-8 read as Latin-1", "\"\xC3(\xE0\x80\xAF\"", "/dev/x\xED\xA0\x80",
         "\xC3\x83(\xC3\xA0\xC2\x80\xC2\xAF", "/dev/x\xC3\xAD\xC2\xA0\xC2\x80"},
        {"cut sequence at the end", "\"v\xE2\x82\"", "/dev/x", "v\xC3\xA2\xC2\x82", "/dev/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MetricsState s = Answering();
        s.devices[0].image.firmware = c.firmware;
        s.devices[0].image.model = "\"TH-20\"";
        s.link.portName = c.port;
        s.devices[0].slave = 247;
        const SampleMap info = Only(SamplesOf(MetricsDocument(s)), {"qvm_device_info"});
        EXPECT_EQ(info, (SampleMap{{"qvm_device_info{slave=\"247\",firmware=\"" + c.expectedFirmware +
                                        "\",model=\"TH-20\",port=\"" + c.expectedPort + "\"}",
                                    "1"}}));
    }
    EXPECT_TRUE(Only(SamplesOf(MetricsDocument(Listed())), {"qvm_device_info"}).empty())
        << "no info before the version is read";
}

} // namespace
} // namespace qvm::web
