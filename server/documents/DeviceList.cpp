/*
 * Writes the device-list JSON. For each roster device, GetDevices works out whether it answers,
 * then writes its state, its absence time if any, and its readings and version texts through
 * Reading, which takes one snapshot of the image and its read times.
 */
#include "DeviceList.h"

#include "CalendarTime.h"
#include "DeviceAnswering.h"
#include "JsonText.h"
#include "JsonWriter.h"

#include <array>
#include <ctime>
#include <string_view>
#include <utility>

namespace qvm::web {
namespace {

constexpr std::array<std::pair<std::string_view, std::string DATA_QVM::*>, 2> kVersionTexts{{
    {"model", &DATA_QVM::model},
    {"firmware", &DATA_QVM::firmware},
}};

void Reading(JsonWriter& out, const RosterDevice& device, bool answers, LinkState::TimePoint now) {
    // One snapshot gives the image and its read times from the same moment.
    const ImageSnapshot snapshot = device.image->SnapshotWithReads();
    const auto valid = [&](std::int32_t DATA_QVM::*field) {
        return ValidReading(snapshot.image, snapshot.reads, answers, field, now);
    };
    out.Key("reading");
    out.Open('{');
    // tunit is written only with a valid temperature.
    if (const auto temperature = valid(&DATA_QVM::temperature)) {
        out.Key("temperature");
        out.Number(*temperature);
        out.Key("tunit");
        out.Number(snapshot.image.tunit);
    }
    if (const auto humidity = valid(&DATA_QVM::humidity)) {
        out.Key("humidity");
        out.Number(*humidity);
    }
    out.Close('}');
    // The version texts are written after "reading" and outside it; empty ones are left out, and
    // the escaped text goes in raw.
    for (const auto& [key, field] : kVersionTexts)
        if (!(snapshot.image.*field).empty()) {
            out.Key(key);
            out.Raw(EscapedDeviceText(snapshot.image.*field));
        }
}

} // namespace

std::string TimeOfDay(std::chrono::system_clock::time_point when) {
    const std::time_t time = std::chrono::system_clock::to_time_t(when);
    const std::tm local = LocalCalendar(time);
    std::array<char, 16> text{};
    // strftime returns 0 when the text does not fit, which gives an empty string; "HH:MM:SS" needs
    // 9 of the 16 bytes.
    const std::size_t n = std::strftime(text.data(), text.size(), "%H:%M:%S", &local);
    return {text.data(), n};
}

std::string GetDevices(const std::vector<RosterDevice>& devices, std::uint8_t chosen, const LinkState& link,
                       LinkState::TimePoint now) {
    JsonWriter out;
    out.Open('{');
    out.Key("port");
    out.String(link.portName);
    out.Key("devices");
    out.Open('[');
    for (const RosterDevice& device : devices) {
        const bool answers = DeviceAnswers(device.slave, device.presence, link, now);
        out.Open('{');
        out.Key("slave");
        out.Number(device.slave);
        out.Key("chosen");
        out.Bool(device.slave == chosen);
        out.Key("state");
        // Absent comes first; a device that is not absent is answering or silent, as DeviceAnswers
        // decides.
        out.String(device.presence.Absent() ? "absent" : answers ? "answering" : "silent");
        // absentSince is written whenever it is set, apart from the state chosen above.
        if (device.presence.absentSince) {
            out.Key("absentSince");
            out.String(TimeOfDay(*device.presence.absentSince));
        }
        Reading(out, device, answers, now);
        out.Close('}');
    }
    out.Close(']');
    out.Close('}');
    return out.text;
}

} // namespace qvm::web
