#include "SettingsWrite.h"

#include "IntegerText.h"
#include "SettingsModel.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace qvm::web {
namespace {

// The new content the value text asks for; empty when the field keeps its
// own. A choice sent by name between two names takes any text but the first
// as the second; in a longer list an unknown name changes nothing. Every
// other setting comes as a whole number (tenths for a tenths setting).
// A number the endpoint cannot read throws InvalidIntegerValue.
std::optional<std::int32_t> Converted(const SettingRow& row, std::string_view valueText) {
    if (row.kind == SettingKind::Choice && row.sentByName) {
        if (row.names.size() == 2)
            return valueText == row.names[0] ? 0 : 1;
        return CodeOfName(row, valueText);
    }
    return StrToInt(valueText);
}

// What the field holds for a value: the number for a 32-bit field, its low
// 8 bits for an 8-bit one, with the device's habit for a sensor connection.
std::int32_t Kept(const SettingRow& row, std::int32_t value) {
    const std::int32_t stored = std::visit(
        [&](auto member) -> std::int32_t {
            using Value = std::remove_reference_t<decltype(DATA_QVM{}.*member)>;
            return static_cast<Value>(value);
        },
        row.field);
    return row.quirk == Quirk::OneKeptAsThree && stored == 1 ? 3 : stored;
}

// What the field holds once the request is applied.
std::int32_t Stored(const DATA_QVM& image, const SettingRow& row, std::optional<std::int32_t> converted) {
    return Kept(row, converted ? *converted : ReadoutValue(row, image));
}

std::int32_t ValueWritten(const SettingRow& row, std::int32_t stored) {
    if (row.letters.empty())
        return stored;
    const auto index = std::min(static_cast<std::size_t>(stored), row.letters.size() - 1);
    return static_cast<unsigned char>(row.letters[index]);
}

Refusal QueueFull() {
    return {503, "503 Busy: " + std::to_string(WriteQueue::kCapacity) +
                     " register writes are waiting for the device; try again"};
}

} // namespace

std::optional<std::int32_t> ValueTaken(const SettingRow& row, std::string_view valueText) {
    try {
        if (const std::optional<std::int32_t> converted = Converted(row, valueText))
            return Kept(row, *converted);
    } catch (const InvalidIntegerValue&) {
        // The endpoint refuses it, and changes nothing.
    }
    return std::nullopt;
}

EndpointAnswer SetData(std::string_view parameterText, DeviceImage& image, WriteQueue& writes) {
    const std::size_t colon = parameterText.find(':');
    if (colon == std::string_view::npos)
        return std::string();
    const SettingRow* row = FindSettingRow(parameterText.substr(0, colon));
    if (row == nullptr)
        return std::string();
    const std::optional<std::int32_t> converted = Converted(*row, parameterText.substr(colon + 1));

    // The image keeps the device's value: the write's state says where it
    // stands until a read brings the value back. The state changes only
    // when the queue has taken the write, under the image's lock, so a
    // refused write leaves no trace (lock order: image, then queue). A
    // display value goes to the page that display_mode selects once the
    // writes before it are done.
    return image.UpdateWrites([&](const DATA_QVM& d, WriteStates& states) -> EndpointAnswer {
        const std::int32_t stored = Stored(d, *row, converted);
        const auto displayMode = static_cast<std::uint8_t>(states.DisplayModeComing().value_or(d.display_mode));
        RegisterWrite write{RegisterFor(*row, displayMode), ValueWritten(*row, stored)};
        const int page = row->paged ? SelectedDisplayPage(displayMode) : -1;
        write.ticket = states.NewTicket();
        if (writes.Push(write) == WriteQueue::Result::Full)
            return QueueFull();
        WriteState state;
        state.ticket = write.ticket;
        state.value = stored;
        state.page = page;
        state.reg = write.WriteRegister;
        state.written = static_cast<std::uint16_t>(write.WriteValue);
        state.queued = std::chrono::steady_clock::now();
        states.Queued(*row, std::move(state));
        return std::string();
    });
}

} // namespace qvm::web
