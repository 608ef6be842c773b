#include "Metrics.h"

#include "FieldReadAge.h"
#include "JsonText.h"
#include "RegisterGroups.h"
#include "SettingsModel.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace qvm::web {
namespace {

constexpr std::string_view kContentType = "text/plain; version=0.0.4";

std::string Number(double value) {
    std::array<char, 64> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed).ptr;
    return {text.data(), end};
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

// ---- Label values -----------------------------------------------------------

// How long the well-formed UTF-8 sequence at the start of text is; 0 when
// there is none. The second byte's range depends on the first, so that
// overlong forms, surrogates and code points beyond U+10FFFF are refused.
struct Utf8Form {
    unsigned char firstLow, firstHigh, secondLow, secondHigh;
    std::size_t length;
};
constexpr std::array<Utf8Form, 8> kUtf8Forms{{
    {0xC2, 0xDF, 0x80, 0xBF, 2},
    {0xE0, 0xE0, 0xA0, 0xBF, 3},
    {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3},
    {0xEE, 0xEF, 0x80, 0xBF, 3},
    {0xF0, 0xF0, 0x90, 0xBF, 4},
    {0xF1, 0xF3, 0x80, 0xBF, 4},
    {0xF4, 0xF4, 0x80, 0x8F, 4},
}};

std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (const Utf8Form& form : kUtf8Forms) {
        if (byte(0) < form.firstLow || byte(0) > form.firstHigh)
            continue;
        if (text.size() < form.length || byte(1) < form.secondLow || byte(1) > form.secondHigh)
            return 0;
        for (std::size_t i = 2; i < form.length; ++i)
            if (byte(i) < 0x80 || byte(i) > 0xBF)
                return 0;
        return form.length;
    }
    return 0;
}

// A label value as the format wants it: UTF-8 with backslash, double quote
// and line feed escaped. Device texts are 8-bit: a byte that does not start
// a well-formed UTF-8 sequence is read as Latin-1, as the JSON documents do.
std::string LabelValue(std::string_view text) {
    std::string value;
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        std::size_t length = 1;
        if (byte == '\\')
            value += "\\\\";
        else if (byte == '"')
            value += "\\\"";
        else if (byte == '\n')
            value += "\\n";
        else if (byte < 0x80)
            value += text.front();
        else if ((length = Utf8SequenceLength(text)) != 0)
            value += text.substr(0, length);
        else {
            length = 1;
            value += static_cast<char>(0xC0 | (byte >> 6));
            value += static_cast<char>(0x80 | (byte & 0x3F));
        }
        text.remove_prefix(length);
    }
    return value;
}

// ---- Samples of each family -------------------------------------------------

// Appends the samples of one family: `{labels}` (empty for none) and value.
class Samples {
public:
    Samples(std::string& out, std::string_view name) : out_(out), name_(name) {}

    void Add(std::string_view labels, const std::string& value) {
        out_.append(name_);
        if (!labels.empty())
            out_.append("{").append(labels).append("}");
        out_.append(" ").append(value).append("\n");
    }
    void Add(const std::string& value) { Add({}, value); }

private:
    std::string& out_;
    std::string_view name_;
};

bool DeviceAnswers(const MetricsState& s) { return s.link.AnswersAt(s.now); }

// A value of the image read from the device in the latest poll, while the
// device answers: never one left from an earlier poll or never read.
bool Current(const MetricsState& s, ImageField field) {
    return DeviceAnswers(s) && FieldReadAge(field, s.image, s.reads, s.now).kind == ReadAge::Kind::Fresh;
}

// A reading in its unit on the page, while it is valid: current, and no
// "no reading" mark in the image.
std::optional<double> Reading(const MetricsState& s, std::int32_t DATA_QVM::*field) {
    const std::int32_t raw = s.image.*field;
    if (!Current(s, field) || raw == kNoReading)
        return std::nullopt;
    return static_cast<double>(raw) / kTenthsPerUnit;
}

// Fahrenheit, when the device shows that unit: every device of a fleet
// then reports in the same unit, and one alert limit fits them all.
double Celsius(double degrees, std::uint8_t tunit) {
    static const std::int32_t fahrenheit = *CodeOfName(*FindSettingRow("tunit"), "Fahrenheit");
    return tunit == fahrenheit ? (degrees - 32.0) * 5.0 / 9.0 : degrees;
}

void Temperature(const MetricsState& s, Samples& out) {
    if (const auto degrees = Reading(s, &DATA_QVM::temperature))
        out.Add(Number(Celsius(*degrees, s.image.tunit)));
}

void Humidity(const MetricsState& s, Samples& out) {
    if (const auto percent = Reading(s, &DATA_QVM::humidity))
        out.Add(Number(*percent));
}

constexpr std::array<std::pair<std::string_view, std::string DATA_QVM::*>, 2> kRelays{{
    {"relay=\"1\"", &DATA_QVM::stateRe1},
    {"relay=\"2\"", &DATA_QVM::stateRe2},
}};
constexpr std::array<std::pair<std::string_view, double>, 2> kRelayStates{{{"\"ON\"", 1.0}, {"\"OFF\"", 0.0}}};

void Relays(const MetricsState& s, Samples& out) {
    for (const auto& [labels, field] : kRelays) {
        if (!Current(s, field))
            continue;
        for (const auto& [text, value] : kRelayStates)
            if (s.image.*field == text)
                out.Add(labels, Number(value));
    }
}

void GroupReadAges(const MetricsState& s, Samples& out) {
    for (std::size_t g = 0; g < kRegisterGroups.size(); ++g)
        if (const auto read = s.reads.LastRead(g))
            out.Add("group=\"" + std::string(kRegisterGroups[g].name) + "\"",
                    Number(std::chrono::duration<double>(s.now - *read).count()));
}

void LinkRequests(const MetricsState& s, Samples& out) { out.Add(Number(s.link.statistics.requests)); }

constexpr std::array<std::pair<std::string_view, std::uint64_t LinkStatistics::*>, 5> kLinkErrorKinds{{
    {"kind=\"timeout\"", &LinkStatistics::timeouts},
    {"kind=\"bad_reply\"", &LinkStatistics::badReplies},
    {"kind=\"platform_failure\"", &LinkStatistics::platformFailures},
    {"kind=\"no_port\"", &LinkStatistics::noPort},
    {"kind=\"exception\"", &LinkStatistics::exceptions},
}};

void LinkErrors(const MetricsState& s, Samples& out) {
    for (const auto& [labels, counter] : kLinkErrorKinds)
        out.Add(labels, Number(s.link.statistics.*counter));
}

void LastFullPoll(const MetricsState& s, Samples& out) {
    if (s.link.lastFullPoll)
        out.Add(Number(std::chrono::duration<double>(s.link.lastFullPoll->time_since_epoch()).count()));
}

void Answering(const MetricsState& s, Samples& out) { out.Add(DeviceAnswers(s) ? "1" : "0"); }

void RepliesLost(const MetricsState& s, Samples& out) {
    if (s.link.recentRequests > 0)
        out.Add(Number(s.link.RecentLossShare()));
}

void DeviceInfo(const MetricsState& s, Samples& out) {
    if (s.image.firmware.empty())
        return;
    out.Add("firmware=\"" + LabelValue(Unquoted(s.image.firmware)) + "\",model=\"" +
                LabelValue(Unquoted(s.image.model)) + "\",slave=\"" + std::to_string(s.link.slave) + "\",port=\"" +
                LabelValue(s.link.portName) + "\"",
            "1");
}

template <std::uint64_t WriteCounts::*counter>
void Writes(const MetricsState& s, Samples& out) {
    out.Add(Number(s.writes.*counter));
}

void WrongPasswords(const MetricsState& s, Samples& out) {
    if (s.wrongPasswords)
        out.Add(Number(*s.wrongPasswords));
}

struct Family {
    std::string_view name;
    std::string_view type;
    std::string_view help;
    void (*samples)(const MetricsState&, Samples&);
};

constexpr std::array<Family, 14> kFamilies{{
    {"qvm_temperature_celsius", "gauge",
     "Temperature the device measures, in degrees Celsius. Its input register 0 holds tenths of a degree in the "
     "unit it shows (the page divides by 10); Fahrenheit is converted. Absent while there is no valid reading.",
     Temperature},
    {"qvm_relative_humidity_percent", "gauge",
     "Relative humidity the device measures, in percent as the page shows it. Its input register 10 holds tenths "
     "of a percent. Absent while there is no valid reading.",
     Humidity},
    {"qvm_relay_on", "gauge",
     "Relay state, 1 on and 0 off (registers 104 and 109). Absent while the device does not answer or the state "
     "was not read in the latest poll.",
     Relays},
    {"qvm_register_group_read_age_seconds", "gauge",
     "Seconds since the register group was last read from the device, by the group's name in the program's log "
     "(\"0\" is the temperature, \"10\" the humidity, \"SET_2000_2006\" display page 0). Absent for a group not read "
     "since the port was opened; a group whose reads fail grows old, and its settings are no longer current.",
     GroupReadAges},
    {"qvm_link_requests_total", "counter",
     "Transactions with the device: version reads, polls and writes, not the search's probes.", LinkRequests},
    {"qvm_link_errors_total", "counter",
     "Failed transactions with the device by kind: timeout (no full reply within the reply timeout), bad_reply (a "
     "bad CRC, or not the answer to the request), platform_failure (the port failed: the device hung up or went "
     "away), no_port (no port open), exception (the device refused the request with a Modbus exception code).",
     LinkErrors},
    {"qvm_last_full_poll_timestamp_seconds", "gauge",
     "Unix time at which the last poll that got every register group was decoded. Absent before the first.",
     LastFullPoll},
    {"qvm_device_answering", "gauge",
     "1 while the device answers: it answered a request (a refusal included) within the last 10 s, however many "
     "replies a noisy line loses besides. Else 0.",
     Answering},
    {"qvm_link_replies_lost_ratio", "gauge",
     "Share of the latest 100 requests to the device (version reads, polls, writes) that got no usable reply: a "
     "timeout, a bad CRC, not the answer, or a failed port. 0 to 1. Absent before the first request.",
     RepliesLost},
    {"qvm_device_info", "gauge",
     "The device whose version was read last: firmware, model, Modbus slave address and serial port. Always 1.",
     DeviceInfo},
    {"qvm_writes_accepted_total", "counter",
     "Register writes the web front accepted; a newer value for a register still waiting counts again.",
     Writes<&WriteCounts::accepted>},
    {"qvm_writes_written_total", "counter", "Register writes the device confirmed.", Writes<&WriteCounts::written>},
    {"qvm_writes_failed_total", "counter",
     "Register writes that failed: not confirmed, no port open, or dropped after waiting too long.",
     Writes<&WriteCounts::failed>},
    {"qvm_web_wrong_passwords_total", "counter",
     "Wrong web passwords sent to /password.cgi, slowed or not, while the pages are open to a network. Absent on "
     "loopback, where passwords are not counted.",
     WrongPasswords},
}};

} // namespace

std::string MetricsDocument(const MetricsState& state) {
    std::string text;
    for (const Family& family : kFamilies) {
        text.append("# HELP ").append(family.name).append(" ").append(family.help).append("\n");
        text.append("# TYPE ").append(family.name).append(" ").append(family.type).append("\n");
        Samples samples(text, family.name);
        family.samples(state, samples);
    }
    return text;
}

Metrics::Metrics(const DeviceRoster& roster, const LinkMonitor& link, const WriteQueue& writes,
                 const SessionGate* gate)
    : roster_(roster), link_(link), writes_(writes), gate_(gate) {}

void Metrics::operator()(HttpResponse& response) const {
    ImageSnapshot device = roster_.Chosen().image->SnapshotWithReads();
    std::optional<std::uint64_t> wrongPasswords;
    if (gate_)
        wrongPasswords = gate_->WrongPasswords();
    std::string text = MetricsDocument({std::move(device.image), link_.State(), writes_.Counts(), device.reads,
                                        std::chrono::steady_clock::now(), wrongPasswords});
    response.ContentType = kContentType;
    response.CharSet = "utf-8";
    response.ContentLength = text.size();
    response.ContentText = std::move(text);
}

} // namespace qvm::web
