/*
 * Builds the Prometheus text answer of "/metrics". Metrics::operator() copies the roster's images
 * with their reads, the link's state, the write counts and the gate's wrong-password count into
 * one MetricsState, using a single now. MetricsDocument then walks kFamilies in order. For each
 * family it writes the HELP and TYPE lines and calls the family's sample function either once per
 * device or once for the whole line. Device texts pass through LabelValue so every label is
 * well-formed UTF-8.
 */
#include "Metrics.h"

#include "DeviceAnswering.h"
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
#include <variant>
#include <vector>

namespace qvm::web {
namespace {

// Prometheus' text exposition format, version 0.0.4.
constexpr std::string_view kContentType = "text/plain; version=0.0.4";

std::string Number(double value) {
    std::array<char, 64> text{};
    // Fixed notation never uses an exponent, so 21.5 is written as "21.5" and a large count as
    // plain digits.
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
// Each row is a lead-byte range, the range its second byte must fall in, and the sequence length.
// For example, 0xED allows only 0x80 to 0x9F next, which keeps out the surrogates.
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
    // Callers pass a text that is not empty, so byte(0) always exists.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (const Utf8Form& form : kUtf8Forms) {
        if (byte(0) < form.firstLow || byte(0) > form.firstHigh)
            continue;
        // The length check comes before byte(1), so a sequence cut off at the end of the text is
        // refused without reading past it.
        if (text.size() < form.length || byte(1) < form.secondLow || byte(1) > form.secondHigh)
            return 0;
        // The third and fourth bytes, when present, must be continuation bytes, 0x80 to 0xBF.
        for (std::size_t i = 2; i < form.length; ++i)
            if (byte(i) < 0x80 || byte(i) > 0xBF)
                return 0;
        return form.length;
    }
    // A lead byte that is in no row, such as 0x80 to 0xC1 or 0xF5 and above, starts no sequence.
    return 0;
}

// A label value as the format wants it: UTF-8 with backslash, double quote
// and line feed escaped. Device texts are 8-bit: a byte that does not start
// a well-formed UTF-8 sequence is read as Latin-1, as the JSON documents do.
std::string LabelValue(std::string_view text) {
    std::string value;
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        // Most branches consume one byte. The UTF-8 branch sets length to the whole sequence.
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
            // The failed test in the condition left length at 0, so it is set back to one byte.
            length = 1;
            // A lone Latin-1 byte is re-encoded as two UTF-8 bytes. For example, 0xE9 not followed
            // by a continuation byte becomes 0xC3 0xA9.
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
    // The Samples object keeps a reference to the output text, so it must not outlive that string.
    Samples(std::string& out, std::string_view name) : out_(out), name_(name) {}

    // For example, with the name qvm_relay_on, labels slave="5",relay="1" and value 1, this writes
    // qvm_relay_on{slave="5",relay="1"} 1 on its own line.
    void Add(std::string_view labels, const std::string& value) {
        out_.append(name_);
        if (!labels.empty())
            out_.append("{").append(labels).append("}");
        out_.append(" ").append(value).append("\n");
    }
    // With no labels the sample is written as the name, a space and the value.
    void Add(const std::string& value) { Add({}, value); }

private:
    std::string& out_;
    std::string_view name_;
};

// One device's samples.
struct DeviceSamples {
    // These references point into the MetricsState that MetricsDocument was given, which outlives
    // every DeviceSamples built from it.
    const MetricsState& state;
    const DeviceMetrics& device;
    // Worked out once per device in MetricsDocument, and shared by all families.
    bool answers;
    std::string slaveLabel; // slave="5"

    // The labels of a sample of the device: its address first.
    std::string Labels(std::string_view more = {}) const {
        // For example, a slaveLabel of slave="5" and more of relay="1" give slave="5",relay="1".
        return more.empty() ? slaveLabel : slaveLabel + "," + std::string(more);
    }
};

// For example, slave "5" becomes slave="5", and kWholeLineSlave becomes slave="all".
std::string SlaveLabel(std::string_view slave) { return "slave=\"" + std::string(slave) + "\""; }

// A value of the image read from the device in the latest poll, while the
// device answers: never one left from an earlier poll or never read.
bool Current(const DeviceSamples& d, ImageField field) {
    // Only a Fresh read age counts, and only while the device answers. Unknown and stale fields
    // give no sample.
    return d.answers && FieldReadAge(field, d.device.image, d.device.reads, d.state.now).kind == ReadAge::Kind::Fresh;
}

// A reading in its unit on the page, while it is valid: current, and no
// "no reading" mark in the image.
std::optional<double> Reading(const DeviceSamples& d, std::int32_t DATA_QVM::*field) {
    const auto tenths = ValidReading(d.device.image, d.device.reads, d.answers, field, d.state.now);
    if (!tenths)
        return std::nullopt;
    // The image holds tenths, so the reading is the tenths divided by kTenthsPerUnit.
    return static_cast<double>(*tenths) / kTenthsPerUnit;
}

// Fahrenheit, when the device shows that unit: every device of a fleet
// then reports in the same unit, and one alert limit fits them all.
double Celsius(double degrees, std::uint8_t tunit) {
    // The Fahrenheit code is looked up on the first call and kept. This relies on the "tunit" row
    // existing and having that name.
    static const std::int32_t fahrenheit = *CodeOfName(*FindSettingRow("tunit"), "Fahrenheit");
    // For example, 77 degrees with the Fahrenheit code becomes (77 - 32) * 5 / 9 = 25. Any other
    // code leaves the value as it is.
    return tunit == fahrenheit ? (degrees - 32.0) * 5.0 / 9.0 : degrees;
}

void Temperature(const DeviceSamples& d, Samples& out) {
    if (const auto degrees = Reading(d, &DATA_QVM::temperature))
        out.Add(d.Labels(), Number(Celsius(*degrees, d.device.image.tunit)));
}

void Humidity(const DeviceSamples& d, Samples& out) {
    if (const auto percent = Reading(d, &DATA_QVM::humidity))
        out.Add(d.Labels(), Number(*percent));
}

// The relay label and the image field of each relay, relay 1 first.
constexpr std::array<std::pair<std::string_view, std::string DATA_QVM::*>, 2> kRelays{{
    {"relay=\"1\"", &DATA_QVM::stateRe1},
    {"relay=\"2\"", &DATA_QVM::stateRe2},
}};
// The stored relay states are JSON literals with their quotes. A state equal to neither text gives
// no sample.
constexpr std::array<std::pair<std::string_view, double>, 2> kRelayStates{{{"\"ON\"", 1.0}, {"\"OFF\"", 0.0}}};

void Relays(const DeviceSamples& d, Samples& out) {
    for (const auto& [labels, field] : kRelays) {
        if (!Current(d, field))
            continue;
        for (const auto& [text, value] : kRelayStates)
            if (d.device.image.*field == text)
                out.Add(d.Labels(labels), Number(value));
    }
}

void GroupReadAges(const DeviceSamples& d, Samples& out) {
    // Groups never read give no sample. The age is the fractional seconds between the group's last
    // read and the state's now.
    for (std::size_t g = 0; g < kRegisterGroups.size(); ++g)
        if (const auto read = d.device.reads.LastRead(g))
            out.Add(d.Labels("group=\"" + std::string(kRegisterGroups[g].name) + "\""),
                    Number(std::chrono::duration<double>(d.state.now - *read).count()));
}

// Every polled device gets a sample, 1 or 0.
void Answering(const DeviceSamples& d, Samples& out) { out.Add(d.Labels(), d.answers ? "1" : "0"); }

void DeviceInfo(const DeviceSamples& d, Samples& out) {
    const DATA_QVM& image = d.device.image;
    // Until firmware holds a value there is no info sample. A model that is still empty is written
    // as an empty label.
    if (image.firmware.empty())
        return;
    // The quotes around the stored literals are removed before escaping, so the labels hold the
    // bare device texts.
    out.Add(d.Labels("firmware=\"" + LabelValue(Unquoted(image.firmware)) + "\",model=\"" +
                     LabelValue(Unquoted(image.model)) + "\",port=\"" + LabelValue(d.state.link.portName) + "\""),
            "1");
}

// The line's and the program's samples.
struct LineSamples {
    const MetricsState& state;
    // Built from kWholeLineSlave, the same for every line-wide family.
    std::string labels; // slave="all"
};

void LinkRequests(const LineSamples& l, Samples& out) { out.Add(l.labels, Number(l.state.link.statistics.requests)); }

// Each error kind's label and the LinkStatistics counter it reports. Each kind gives a sample even
// at zero.
constexpr std::array<std::pair<std::string_view, std::uint64_t LinkStatistics::*>, 5> kLinkErrorKinds{{
    {"kind=\"timeout\"", &LinkStatistics::timeouts},
    {"kind=\"bad_reply\"", &LinkStatistics::badReplies},
    {"kind=\"platform_failure\"", &LinkStatistics::platformFailures},
    {"kind=\"no_port\"", &LinkStatistics::noPort},
    {"kind=\"exception\"", &LinkStatistics::exceptions},
}};

void LinkErrors(const LineSamples& l, Samples& out) {
    for (const auto& [kind, counter] : kLinkErrorKinds)
        out.Add(l.labels + "," + std::string(kind), Number(l.state.link.statistics.*counter));
}

void LastFullPoll(const LineSamples& l, Samples& out) {
    // There is no sample before the first full poll. The value is the time point's seconds since
    // its clock's epoch.
    if (l.state.link.lastFullPoll)
        out.Add(l.labels, Number(std::chrono::duration<double>(l.state.link.lastFullPoll->time_since_epoch()).count()));
}

void RepliesLost(const LineSamples& l, Samples& out) {
    // Without any recent request there is no share to report, so the sample is left out.
    if (l.state.link.recentRequests > 0)
        out.Add(l.labels, Number(l.state.link.RecentLossShare()));
}

// One instantiation per WriteCounts counter gives kFamilies a plain function pointer for each
// write family.
template <std::uint64_t WriteCounts::*counter>
void Writes(const LineSamples& l, Samples& out) {
    out.Add(l.labels, Number(l.state.writes.*counter));
}

void WrongPasswords(const LineSamples& l, Samples& out) {
    // Empty when no gate is set, as on loopback, and then the family has no sample.
    if (l.state.wrongPasswords)
        out.Add(l.labels, Number(*l.state.wrongPasswords));
}

// One metric family: the name, the type and the help line written above its samples.
struct Family {
    std::string_view name;
    std::string_view type;
    std::string_view help;
    // A family of each device's samples, or one of the line's.
    std::variant<void (*)(const DeviceSamples&, Samples&), void (*)(const LineSamples&, Samples&)> samples;
};

// The output follows this order. A family whose function adds no sample still writes its HELP and
// TYPE lines.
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
     "Transactions with the line's devices: version reads, polls and writes, not the search's probes. The whole "
     "line's: slave=\"all\".",
     LinkRequests},
    {"qvm_link_errors_total", "counter",
     "Failed transactions with the device by kind: timeout (no full reply within the reply timeout), bad_reply (a "
     "bad CRC, or not the answer to the request), platform_failure (the port failed: the device hung up or went "
     "away), no_port (no port open), exception (the device refused the request with a Modbus exception code). The "
     "whole line's: slave=\"all\".",
     LinkErrors},
    {"qvm_last_full_poll_timestamp_seconds", "gauge",
     "Unix time at which the last poll that got every register group of a device was decoded. Absent before the "
     "first. The whole line's: slave=\"all\".",
     LastFullPoll},
    {"qvm_device_answering", "gauge",
     "1 while the device answers: it answered a request (a refusal included) within the last 10 s, however many "
     "replies a noisy line loses besides. Else 0, also while the program has given it up as absent. One sample "
     "for each polled device.",
     Answering},
    {"qvm_link_replies_lost_ratio", "gauge",
     "Share of the latest 100 requests on the line (version reads, polls, writes) that got no usable reply: a "
     "timeout, a bad CRC, not the answer, or a failed port. 0 to 1. Absent before the first request. The whole "
     "line's: slave=\"all\".",
     RepliesLost},
    {"qvm_device_info", "gauge",
     "A polled device whose version was read: firmware, model, and the serial port or gateway of its line. "
     "Always 1.",
     DeviceInfo},
    {"qvm_writes_accepted_total", "counter",
     "Register writes the web front accepted, for all devices (slave=\"all\"); a newer value for a register still "
     "waiting counts again.",
     Writes<&WriteCounts::accepted>},
    {"qvm_writes_written_total", "counter", "Register writes the devices confirmed (slave=\"all\").",
     Writes<&WriteCounts::written>},
    {"qvm_writes_failed_total", "counter",
     "Register writes that failed: not confirmed, no port open, or dropped after waiting too long (slave=\"all\").",
     Writes<&WriteCounts::failed>},
    {"qvm_web_wrong_passwords_total", "counter",
     "Wrong web passwords sent to /password.cgi, slowed or not, while the pages are open to a network. Absent on "
     "loopback, where passwords are not counted. The program's: slave=\"all\".",
     WrongPasswords},
}};

} // namespace

// Device labels and answer flags are worked out before the family loop, so each is computed once
// per device rather than once per family.
std::string MetricsDocument(const MetricsState& state) {
    std::vector<DeviceSamples> devices;
    for (const DeviceMetrics& device : state.devices)
        devices.push_back({state, device, DeviceAnswers(device.slave, device.presence, state.link, state.now),
                           SlaveLabel(std::to_string(device.slave))});
    const LineSamples line{state, SlaveLabel(kWholeLineSlave)};
    std::string text;
    for (const Family& family : kFamilies) {
        text.append("# HELP ").append(family.name).append(" ").append(family.help).append("\n");
        text.append("# TYPE ").append(family.name).append(" ").append(family.type).append("\n");
        Samples samples(text, family.name);
        // Alternative 0 is called for every device in poll order. Alternative 1 is called once
        // with the line's samples.
        if (const auto* ofDevice = std::get_if<0>(&family.samples))
            for (const DeviceSamples& device : devices)
                (*ofDevice)(device, samples);
        else
            std::get<1>(family.samples)(line, samples);
    }
    return text;
}

Metrics::Metrics(const DeviceRoster& roster, const LinkMonitor& link, const WriteQueue& writes,
                 const SessionGate* gate)
    : roster_(roster), link_(link), writes_(writes), gate_(gate) {}

void Metrics::operator()(HttpResponse& response) const {
    // A single now is taken here, so every age and freshness check in the document is measured
    // from the same moment.
    MetricsState state{{}, link_.State(), writes_.Counts(), std::chrono::steady_clock::now(), std::nullopt};
    for (const RosterDevice& device : roster_.Devices()) {
        // The image and its read times come from one snapshot, so the freshness checks match the
        // values shown.
        ImageSnapshot snapshot = device.image->SnapshotWithReads();
        state.devices.push_back({device.slave, std::move(snapshot.image), snapshot.reads, device.presence});
    }
    // Without a gate, wrongPasswords stays empty and the wrong-password family has no sample.
    if (gate_)
        state.wrongPasswords = gate_->WrongPasswords();
    std::string text = MetricsDocument(state);
    response.ContentType = kContentType;
    response.CharSet = "utf-8";
    // The length is the byte count of the text that is about to be moved in.
    response.ContentLength = text.size();
    response.ContentText = std::move(text);
}

} // namespace qvm::web
