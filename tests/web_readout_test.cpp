/*
 * Checks the JSON documents the web front serves about the device image: live readings, the
 * settings readout, which settings are unknown or stale, where each write stands, and how device
 * texts are escaped. Requests go through a WebFrontServer whose image a test fills with Update or
 * Decode before calling Get, so each body reflects one known image state. Read-state cases build a
 * GroupReads by recording polls into a worker record and taking them into an image record. Write
 * cases drive WriteStates through Queued, Sent, Answered, ReadBack and Expire in the order a write
 * passes through them.
 */
#include "GroupNamed.h"
#include "JsonText.h"
#include "ReadStateReadout.h"
#include "RegisterGroups.h"
#include "SettingsReadout.h"
#include "WebFrontServer.h"
#include "WriteStateReadout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace qvm::web {
namespace {

// Every field a distinct value, so a pair out of place shows.
DATA_QVM DecodedImage() {
    // Texts are stored with their surrounding quotes, and the readouts strip them, so "\"ON\"" is
    // sent as "ON".
    DATA_QVM d;
    d.temperature = 215;
    d.humidity = 480;
    d.stateRe1 = "\"ON\"";
    d.stateRe2 = "\"OFF\"";
    d.tunit = 1;
    d.offset = -15;
    d.dspcolor = 3;
    d.uplimit = 350;
    d.lolimit = -20;
    d.colortemp = 4;
    d.nuoflevelcoltemp = 5;
    d.blinkdisplay = 6;
    d.rele1_func = 2;
    // A negative limit is sent as the signed number -100.
    d.relay1Off = -100;
    d.relay1On = 250;
    d.relay1_OnOff = 1;
    d.offsetHu = 7;
    d.dspcolorHu = 8;
    d.uplimitHu = 900;
    d.lolimitHu = 100;
    d.colortempHu = 9;
    d.nuoflevelcolhum = 10;
    d.blinkdisplayHu = 11;
    d.rele2_func = 5;
    d.relay2Off = 300;
    d.relay2On = 400;
    d.relay2_OnOff = 12;
    d.sens1_connect = 3;
    d.sens1_id = 13;
    d.sens1_ip_address = "\"No Use\"";
    d.sens_bdrate = 14;
    d.sens_parity = 2;
    d.sens_stop_bit = 1;
    d.sens1_function = 15;
    // The settings readout sends this field as an unsigned 32-bit number: -100 comes out as 2^32 -
    // 100 = 4294967196. The 65436 below (2^16 - 100) is sent unchanged.
    d.sens1_temp_addr = -100;
    d.sens1_hum_addr = 65436;
    d.sens2_connect = 16;
    d.sens2_id = 17;
    d.sens2_ip_address = "\"No Use\"";
    d.sens2_function = 18;
    d.sens2_temp_addr = 19;
    d.sens2_hum_addr = 20;
    d.display_mode = 2;
    d.brmode = 1;
    d.brlevel = 21;
    d.addr_rs485 = 247;
    d.usb_bdrate = 22;
    d.usb_parity = 1;
    d.usb_stop_bit = 1;
    d.rs485_bdrate = 23;
    d.rs485_stop_bit = 1;
    d.mac = "\"No Use\"";
    d.ipaddress = "\"No Use\"";
    d.subnet = "\"No Use\"";
    d.gateway = "\"No Use\"";
    d.firmware = "\"V1.07\"";
    d.model = "\"QVM-TH\"";
    // bicolor is the readout's last key, so the escaping test anchors its search on it.
    d.bicolor = 255;
    // Page fields never appear in a document.
    d.mode0_offset = 12345;
    d.mode2_uplimitHu = 54321;
    return d;
}

// The documents as a browser receives them.
class WebReadouts : public ::testing::Test {
protected:
    // The image is overwritten with `shown` before the request, so the body reflects exactly that
    // state. Every document here must come back as 200 with the html content type and a
    // Content-Length equal to the body's byte count.
    std::string Fetch(std::string_view target, const DATA_QVM& shown) {
        server.image.Update([&](DATA_QVM& d) { d = shown; });
        const test::HttpAnswer answer = server.Get(target);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(answer.Header("Content-Length"), std::to_string(answer.body.size()));
        return answer.body;
    }

    // gtest builds a new fixture for each test, so each test starts from its own server and an
    // image nothing has written to.
    WebFrontServer server{WebFrontSettings{"/nonexistent", "vokem", {}}};
};

// The live readings hold five keys with stateRe2 before stateRe1, and the relay texts lose their
// stored quotes.
TEST_F(WebReadouts, LiveReadingsBytes) {
    EXPECT_EQ(Fetch("/get_temp_hum.cgi", DecodedImage()),
              R"({"temperature":215,"humidity":480,"stateRe2":"OFF","stateRe1":"ON","tunit":1})");

    DATA_QVM d = DecodedImage();
    d.temperature = -10;
    d.humidity = 9999;
    d.tunit = 0;
    // A query such as ?t=1 leaves the document unchanged, and negative readings pass as signed
    // numbers.
    EXPECT_EQ(Fetch("/get_temp_hum.cgi?t=1", d),
              R"({"temperature":-10,"humidity":9999,"stateRe2":"OFF","stateRe1":"ON","tunit":0})");
}

TEST_F(WebReadouts, LiveReadingsBeforeTheFirstDecodeSendNoReadingAndEmptyTextsAsEmptyStrings) {
    // Empty stored texts are sent as "" rather than being dropped, so the document keeps its five
    // keys.
    EXPECT_EQ(Fetch("/get_temp_hum.cgi", DATA_QVM{}),
              R"({"temperature":9999,"humidity":9999,"stateRe2":"","stateRe1":"","tunit":0})");
}

// The readout has 62 pairs in a fixed order. sens_bdrate, sens_parity and sens_stop_bit follow
// each sensor's port. sens1_port, sens2_port, rs485_parity, ip_port_serv and ip_port_mdb are 0
// because DecodedImage sets none of them.
TEST_F(WebReadouts, SettingsReadoutBytes) {
    EXPECT_EQ(Fetch("/get_init_temp_data.cgi", DecodedImage()),
              R"({"offset":-15,"tunit":1,"dspcolor":3,"uplimit":350,"lolimit":-20,"colortemp":4,)"
              R"("nuoflevelcoltemp":5,"blinkdisplay":6,"rele1_func":2,"relay1Off":-100,"relay1On":250,)"
              R"("relay1_OnOff":1,"offsetHu":7,"dspcolorHu":8,"uplimitHu":900,"lolimitHu":100,"colortempHu":9,)"
              R"("nuoflevelcolhum":10,"blinkdisplayHu":11,"rele2_func":5,"relay2Off":300,"relay2On":400,)"
              R"("relay2_OnOff":12,"sens1_connect":3,"sens1_id":13,"sens1_ip_address":"No Use","sens1_port":0,)"
              R"("sens_bdrate":14,"sens_parity":2,"sens_stop_bit":1,"sens1_function":15,)"
              R"("sens1_temp_addr":4294967196,"sens1_hum_addr":65436,"sens2_connect":16,"sens2_id":17,)"
              R"("sens2_ip_address":"No Use","sens2_port":0,"sens_bdrate":14,"sens_parity":2,"sens_stop_bit":1,)"
              R"("sens2_function":18,"sens2_temp_addr":19,"sens2_hum_addr":20,"display_mode":2,"brmode":1,)"
              R"("brlevel":21,"addr_rs485":247,"usb_bdrate":22,"usb_parity":1,"usb_stop_bit":1,"rs485_bdrate":23,)"
              R"("rs485_parity":0,"rs485_stop_bit":1,"mac":"No Use","ipaddress":"No Use","subnet":"No Use",)"
              R"("gateway":"No Use","ip_port_serv":0,"ip_port_mdb":0,"firmware":"V1.07","model":"QVM-TH",)"
              R"("bicolor":255})");
}

TEST_F(WebReadouts, SettingsReadoutBeforeTheFirstDecodeSendsEmptyTextsAsEmptyStrings) {
    // In a default image every number reads 0 and every text, firmware and model included, reads
    // "".
    EXPECT_EQ(Fetch("/get_init_temp_data.cgi", DATA_QVM{}),
              R"({"offset":0,"tunit":0,"dspcolor":0,"uplimit":0,"lolimit":0,"colortemp":0,"nuoflevelcoltemp":0,)"
              R"("blinkdisplay":0,"rele1_func":0,"relay1Off":0,"relay1On":0,"relay1_OnOff":0,"offsetHu":0,)"
              R"("dspcolorHu":0,"uplimitHu":0,"lolimitHu":0,"colortempHu":0,"nuoflevelcolhum":0,"blinkdisplayHu":0,)"
              R"("rele2_func":0,"relay2Off":0,"relay2On":0,"relay2_OnOff":0,"sens1_connect":0,"sens1_id":0,)"
              R"("sens1_ip_address":"","sens1_port":0,"sens_bdrate":0,"sens_parity":0,"sens_stop_bit":0,)"
              R"("sens1_function":0,"sens1_temp_addr":0,"sens1_hum_addr":0,"sens2_connect":0,"sens2_id":0,)"
              R"("sens2_ip_address":"","sens2_port":0,"sens_bdrate":0,"sens_parity":0,"sens_stop_bit":0,)"
              R"("sens2_function":0,"sens2_temp_addr":0,"sens2_hum_addr":0,"display_mode":0,"brmode":0,"brlevel":0,)"
              R"("addr_rs485":0,"usb_bdrate":0,"usb_parity":0,"usb_stop_bit":0,"rs485_bdrate":0,"rs485_parity":0,)"
              R"("rs485_stop_bit":0,"mac":"","ipaddress":"","subnet":"","gateway":"","ip_port_serv":0,)"
              R"("ip_port_mdb":0,"firmware":"","model":"","bicolor":0})");
}

TEST_F(WebReadouts, SettingsReadoutEscapesTheDeviceTexts) {
    DATA_QVM d = DecodedImage();
    d.firmware = R"("V1.0"7\b")"; // the device's text V1.0"7\b, stored between quotes
    d.model = "\"QVM\tTH\x01\xB0\"";
    const std::string document = Fetch("/get_init_temp_data.cgi", d);
    // The search runs from the firmware key to the end, so only the escaped texts and their
    // neighbours are pinned here.
    EXPECT_NE(document.find(R"(,"firmware":"V1.0\"7\\b","model":"QVM\tTH\u0001\u00b0","bicolor":255})"),
              std::string::npos)
        << document;
}

// ---- Which settings are current ----

using TimePoint = GroupReads::TimePoint;
// A fixed steady-clock point for the first poll, so the ages in the cases come out exact.
const TimePoint kPoll{std::chrono::seconds(5000)};

// What the image knows after a poll at `when` in which the named groups
// failed, following one at kPoll that read every group unless `firstFailed`.
GroupReads Polls(bool firstFailed, TimePoint when, std::initializer_list<std::string_view> failing) {
    // The worker record collects one poll's results and the image record takes them, once per
    // poll.
    GroupReads worker;
    GroupReads image;
    for (std::size_t g = 0; g < kRegisterGroups.size(); ++g)
        worker.Record(g, !firstFailed, kPoll);
    // The first poll is taken before the second is recorded, so the image sees two polls in turn.
    image.Take(worker);
    for (std::size_t g = 0; g < kRegisterGroups.size(); ++g)
        worker.Record(g, true, when);
    // Every group is first recorded as read at `when`; the named ones are then recorded as failed
    // at the same moment.
    for (const std::string_view name : failing)
        worker.Record(test::GroupNamed(name), false, when);
    image.Take(worker);
    return image;
}

// The settings readout's keys, each once, in its order.
std::string EveryKey() {
    // The keys come from the readout itself, so the "before any poll" expectations follow its
    // order without a second list.
    const std::string readout = GetInitTempData(DATA_QVM{});
    std::string keys;
    std::vector<std::string> seen;
    // Group 1 keeps the quotes, so the keys join straight into a JSON array; text values are not
    // followed by a colon and never match.
    const std::regex quotedKey(R"re(("[a-z0-9_A-Z]+"):)re");
    for (std::sregex_iterator key(readout.begin(), readout.end(), quotedKey), end; key != end; ++key) {
        // A repeated key, the sensor line's three, is kept only at its first position.
        if (std::find(seen.begin(), seen.end(), (*key)[1].str()) != seen.end())
            continue;
        seen.push_back((*key)[1]);
        keys += (keys.empty() ? "" : ",") + seen.back();
    }
    EXPECT_EQ(seen.size(), 59u) << "62 pairs, the sensor line's three twice";
    return keys;
}

TEST(WebReadState, KeysUnknownOrStaleInTheReadoutsOrder) {
    DATA_QVM versionRead;
    versionRead.firmware = "\"2.10\"";
    DATA_QVM pageOne = versionRead;
    pageOne.display_mode = 1;
    const TimePoint later = kPoll + std::chrono::milliseconds(1500);
    // "Groups failing after a read": the read was at kPoll and now is kPoll + 12.9 s, so the age
    // is 12, truncated. Failing SET_120_125 makes display_mode stale along with the fields of both
    // pages and the sens2 settings. With display_mode 1 the Hu fields are listed instead of the
    // temperature ones. "No version read" shows that empty firmware and model count as unknown
    // even when every group was read.
    const struct {
        const char* name;
        ImageSnapshot snapshot;
        TimePoint now;
        std::string expected;
    } cases[] = {
        {"before any poll", {DATA_QVM{}, GroupReads()}, kPoll, "{\"unknown\":[" + EveryKey() + "],\"stale\":{}}"},
        {"every group read", {versionRead, Polls(false, later, {})}, later, R"({"unknown":[],"stale":{}})"},
        // What a device spoiling every fourth reply gives, from the start.
        {"the same groups failing every cycle",
         {versionRead, Polls(true, later, {"10", "SET_1003", "SET_2000_2006", "SET_2215_2221"})},
         later,
         R"({"unknown":["offset","dspcolor","uplimit","lolimit","colortemp","nuoflevelcoltemp","blinkdisplay",)"
         R"("rs485_parity"],"stale":{}})"},
        {"page 1 shown: its group decides",
         {pageOne, Polls(true, later, {"10", "SET_1003", "SET_2000_2006", "SET_2215_2221"})},
         later,
         R"({"unknown":["offsetHu","dspcolorHu","uplimitHu","lolimitHu","colortempHu","nuoflevelcolhum",)"
         R"("blinkdisplayHu","rs485_parity"],"stale":{}})"},
        {"groups failing after a read: whole seconds since it",
         {versionRead, Polls(false, later, {"SET_1006", "SET_3000_3002"})},
         kPoll + std::chrono::milliseconds(12900),
         R"({"unknown":[],"stale":{"tunit":12,"brmode":12,"brlevel":12,"bicolor":12}})"},
        {"the display mode failing makes every active setting stale",
         {versionRead, Polls(false, later, {"SET_120_125"})},
         kPoll + std::chrono::seconds(3),
         R"({"unknown":[],"stale":{"offset":3,"dspcolor":3,"uplimit":3,"lolimit":3,"colortemp":3,)"
         R"("nuoflevelcoltemp":3,"blinkdisplay":3,"offsetHu":3,"dspcolorHu":3,"uplimitHu":3,"lolimitHu":3,)"
         R"("colortempHu":3,"nuoflevelcolhum":3,"blinkdisplayHu":3,"sens2_connect":3,"sens2_id":3,)"
         R"("sens2_function":3,"sens2_temp_addr":3,"sens2_hum_addr":3,"display_mode":3}})"},
        {"no version read", {DATA_QVM{}, Polls(false, later, {})}, later, R"({"unknown":["firmware","model"],"stale":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // GetReadState takes the current time as an argument, so ages are computed without a real
        // clock.
        EXPECT_EQ(GetReadState(c.snapshot, c.now), c.expected);
    }
}

TEST_F(WebReadouts, ReadStateIsServedFromTheImagesOwnReads) {
    // A fresh server has read nothing, so every readout key is unknown.
    EXPECT_EQ(server.Get("/get_read_state.cgi").body, "{\"unknown\":[" + EveryKey() + "],\"stale\":{}}");

    // The read is dated 30 s back on the real clock. Time passes before the request, so the
    // expected age is 30 or 31, hence the 3[01] below.
    const TimePoint read = std::chrono::steady_clock::now() - std::chrono::seconds(30);
    GroupReads poll = GroupReads::AllRead(read);
    server.image.Decode(RegisterMirror{}, poll);
    // The same record, now with SET_1006 failed, decoded a second time: tunit was read once and
    // then failed, so it turns stale.
    poll.Record(test::GroupNamed("SET_1006"), false, read);
    server.image.Decode(RegisterMirror{}, poll);
    // Non-empty firmware and model keep those two keys out of "unknown".
    server.image.Update([](DATA_QVM& d) { d.firmware = d.model = "\"x\""; });
    const test::HttpAnswer answer = server.Get("/get_read_state.cgi?t=1");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(std::regex_match(answer.body, std::regex(R"(\{"unknown":\[\],"stale":\{"tunit":3[01]\}\})")))
        << answer.body;
}

// brlevel (register 3001) holding `level` in a mirror of every group.
RegisterMirror MirrorWithLevel(std::uint8_t level) {
    RegisterMirror mirror{};
    // MirrorOffsetOf gives the register's first byte, and the value is stored high byte first, so
    // +1 is the low byte. Every other byte stays 0.
    mirror[*MirrorOffsetOf(3001, kFcReadHoldingRegisters) + 1] = level;
    return mirror;
}

// The worker's part of a write: taken, sent, and answered at `answered`.
void Answer(DeviceImage& image, std::string_view key, TimePoint answered) {
    // The ticket is found by the setting's key, then marked Sent and Answered Ok in that order, as
    // the worker would.
    image.UpdateWrites([&](const DATA_QVM&, WriteStates& states) {
        const std::uint64_t ticket = states.All().at(key).ticket;
        states.Sent(ticket);
        states.Answered(ticket, TransactionOutcome::Ok, 0, answered);
    });
}

// What the page and the commands read: the settings, what is current and
// where each write stands, all of one moment; "confirmed" only once a read
// that started after the device's answer brought the value.
TEST_F(WebReadouts, SnapshotTiesTheValueItsReadAndItsWrite) {
    const TimePoint start = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    server.image.Decode(MirrorWithLevel(5), GroupReads::AllRead(start));
    // The form body "brlevel:7" queues a write for brlevel; the image still holds 5 until a read
    // brings 7.
    ASSERT_EQ(server.PostForm("/setdata.cgi", "brlevel:7").status, 200);
    const auto brlevel = [&] {
        const std::string body = server.Get("/get_settings_snapshot.cgi").body;
        std::smatch m;
        // Captures the brlevel value and its write state; the settings come before "writes" in the
        // snapshot document.
        EXPECT_TRUE(
            std::regex_search(body, m, std::regex(R"re("brlevel":(\d+).*"writes":\{"brlevel":\{"state":"(\w+)")re")))
            << body;
        return m[1].str() + " " + m[2].str();
    };
    EXPECT_EQ(brlevel(), "5 queued") << "the image keeps the device's value";

    const TimePoint answered = start + std::chrono::seconds(2);
    Answer(server.image, "brlevel", answered);
    // A poll that started before the answer says nothing of the write, even
    // with the value in it.
    server.image.Decode(MirrorWithLevel(7), GroupReads::AllRead(answered - std::chrono::milliseconds(1)));
    EXPECT_EQ(brlevel(), "7 answered");
    // One millisecond after the answer, the read counts, and the write moves from answered to
    // confirmed.
    server.image.Decode(MirrorWithLevel(7), GroupReads::AllRead(answered + std::chrono::milliseconds(1)));
    EXPECT_EQ(brlevel(), "7 confirmed");

    const ImageSnapshot now = server.image.SnapshotWithReads();
    const TimePoint at = answered + std::chrono::seconds(1);
    // The snapshot document is exactly the three documents built from one ImageSnapshot at one
    // time, joined under "settings", "read" and "writes".
    EXPECT_EQ(GetSettingsSnapshot(now, at), "{\"settings\":" + GetInitTempData(now.image) +
                                                ",\"read\":" + GetReadState(now, at) +
                                                ",\"writes\":" + GetWriteState(now.writes, at) + "}");
}

// A write the device did not answer (or answered, with no read back for its
// lifetime) may still have reached it: it is unconfirmed until a read that
// started after it reports the register, and no time without such a read
// fails it.
TEST(WriteStatesUnanswered, UnconfirmedUntilAReadAfterItTells) {
    using namespace std::chrono_literals;
    const TimePoint t0 = std::chrono::steady_clock::now();
    const int offset = *MirrorOffsetOf(3001, kFcReadHoldingRegisters);
    const std::string noAnswer = "the device did not answer the write";
    const struct {
        TransactionOutcome outcome;
        std::uint16_t holds; // register 3001 in the read after
        WriteState::Phase end;
        std::string reason;      // while unconfirmed
        std::string finalReason; // once failed
    } cases[] = {
        {TransactionOutcome::Timeout, 7, WriteState::Phase::Confirmed, noAnswer, ""},
        {TransactionOutcome::Timeout, 5, WriteState::Phase::Failed, noAnswer, noAnswer + ", and register 3001 holds 5, not 7"},
        {TransactionOutcome::BadCrc, 7, WriteState::Phase::Confirmed, noAnswer, ""},
        {TransactionOutcome::PlatformFailure, 5, WriteState::Phase::Failed, "the port was lost during the write",
         "the port was lost during the write, and register 3001 holds 5, not 7"},
        // Answered, then no read for a while: kept as unconfirmed, not failed.
        {TransactionOutcome::Ok, 7, WriteState::Phase::Confirmed,
         "the device answered the write, but no read has reported it back", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finalReason.empty() ? c.reason : c.finalReason);
        WriteStates states;
        WriteState asked;
        asked.ticket = states.NewTicket();
        asked.value = 7;
        asked.reg = 3001;
        asked.written = 7;
        asked.queued = t0;
        states.Queued(*FindSettingRow("brlevel"), asked);
        states.Sent(asked.ticket);
        // Each case is answered at t0 + 1 s, which is the point a read must start after to count.
        states.Answered(asked.ticket, c.outcome, 0, t0 + 1s);
        const WriteState& state = states.All().at("brlevel");
        // An Ok answer stays Answered through its 10 s lifetime, the bound itself included (t0 +
        // 11 s). It only turns unconfirmed at t0 + 12 s.
        if (c.outcome == TransactionOutcome::Ok) {
            EXPECT_EQ(state.phase, WriteState::Phase::Answered);
            states.Expire(t0 + 1s + 10s, 10s);
            EXPECT_EQ(state.phase, WriteState::Phase::Answered) << "within its lifetime";
            states.Expire(t0 + 1s + 11s, 10s);
        }
        ASSERT_EQ(state.phase, WriteState::Phase::Unconfirmed);
        EXPECT_EQ(state.reason, c.reason);

        RegisterMirror mirror{};
        // The register is stored big-endian: 7 becomes the bytes 0x00 and 0x07.
        mirror[offset] = static_cast<std::uint8_t>(c.holds >> 8);
        mirror[offset + 1] = static_cast<std::uint8_t>(c.holds & 0xFF);
        // The read is dated t0 + 500 ms, after the write was queued but before its answer at t0 +
        // 1 s.
        states.ReadBack(mirror, GroupReads::AllRead(t0 + 500ms));
        EXPECT_EQ(state.phase, WriteState::Phase::Unconfirmed) << "a read that started before it tells nothing";
        states.Expire(t0 + 1h, 1s);
        EXPECT_EQ(state.phase, WriteState::Phase::Unconfirmed) << "waiting for a read fails nothing";
        // A read at t0 + 2 s starts after the answer. A register holding 7 confirms the write; a
        // register holding 5 fails it, with a reason naming the register and both values.
        states.ReadBack(mirror, GroupReads::AllRead(t0 + 2s));
        EXPECT_EQ(state.phase, c.end);
        if (c.end == WriteState::Phase::Failed) {
            EXPECT_EQ(state.reason, c.finalReason);
        }
    }
}

// Each entry carries a state, the value, a whole-second age (3 from 3.5 s) and, where given, a
// reason. Only offset has "page", since the others use -1. Exception code 3 is reported as illegal
// data value, a timeout leaves the write unconfirmed, and an Ok answer to addr_rs485 is already
// confirmed.
TEST(WebWriteState, EachSettingsLatestWriteWithItsReasonAndPage) {
    const TimePoint t0 = std::chrono::steady_clock::now();
    WriteStates states;
    const auto ask = [&](std::string_view key, int page, std::int32_t value, std::int32_t reg) {
        WriteState state;
        state.ticket = states.NewTicket();
        state.value = value;
        state.page = page;
        state.reg = reg;
        // This is the raw 16-bit word, so -15 becomes 65521 here.
        state.written = static_cast<std::uint16_t>(value);
        state.queued = t0;
        states.Queued(*FindSettingRow(key), state);
        return state.ticket;
    };
    ask("offset", 1, -15, 2015);
    const std::uint64_t level = ask("brlevel", -1, 7, 3001);
    states.Sent(level);
    states.Answered(level, TransactionOutcome::Exception, 3, t0);
    const std::uint64_t mode = ask("display_mode", -1, 2, 125);
    states.Sent(mode);
    states.Answered(mode, TransactionOutcome::Timeout, 0, t0);
    const std::uint64_t address = ask("addr_rs485", -1, 9, 1000);
    states.Sent(address);
    states.Answered(address, TransactionOutcome::Ok, 0, t0);
    EXPECT_EQ(GetWriteState(states, t0 + std::chrono::milliseconds(3500)),
              R"({"addr_rs485":{"state":"confirmed","value":9,"age":3},)"
              R"("brlevel":{"state":"failed","value":7,"age":3,"reason":"the device refused: illegal data value"},)"
              R"("display_mode":{"state":"unconfirmed","value":2,"age":3,"reason":"the device did not answer the write"},)"
              R"("offset":{"state":"queued","value":-15,"page":1,"age":3}})")
        << "a change that cuts the link is confirmed by the answer";
    // With no writes the document is an empty object.
    EXPECT_EQ(GetWriteState(WriteStates{}, t0), "{}");
}

TEST(WebJsonText, EscapesWhatJsonNeeds) {
    // The NUL case builds its string with an explicit length of 6, so the embedded \0 is kept
    // rather than ending the text.
    const struct {
        std::string stored;
        std::string sent;
    } cases[] = {
        {"", R"("")"},
        {R"("")", R"("")"},
        {R"("plain 1.2")", R"("plain 1.2")"},
        {R"("a"b")", R"("a\"b")"},
        {R"("a\b")", R"("a\\b")"},
        {"\"\b\f\n\r\t\"", R"("\b\f\n\r\t")"},
        {std::string("\"\0\x1F\x7F\xFF\"", 6), "\"\\u0000\\u001f\x7F\\u00ff\""},
        {R"("<img src=x onerror=alert(1)> & co")", R"("\u003cimg src=x onerror=alert(1)\u003e \u0026 co")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(EscapedDeviceText(c.stored), c.sent);
    }
    // StoredJsonText also strips the stored quotes, and an empty stored text is sent as "".
    EXPECT_EQ(StoredJsonText(""), R"("")");
    EXPECT_EQ(StoredJsonText(R"("ON")"), R"("ON")");
}

} // namespace
} // namespace qvm::web
