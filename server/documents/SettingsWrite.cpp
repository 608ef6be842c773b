#include "SettingsWrite.h"

#include "IntegerText.h"
#include "SettingRegisterWrite.h"

#include <chrono>
#include <string>

namespace qvm::web {
namespace {

Refusal QueueFull() {
    return {503, "503 Busy: " + std::to_string(WriteQueue::kCapacity) +
                     " register writes are waiting for the device; try again"};
}

} // namespace

std::optional<std::int32_t> RequestedValue(const SettingRow& row, std::string_view valueText) {
    if (row.kind == SettingKind::Choice && row.sentByName) {
        if (row.names.size() == 2)
            return valueText == row.names[0] ? 0 : 1;
        return CodeOfName(row, valueText);
    }
    return StrToInt(valueText);
}

std::optional<std::int32_t> ReadoutAfterSetData(const SettingRow& row, std::string_view valueText) {
    try {
        if (const std::optional<std::int32_t> requested = RequestedValue(row, valueText))
            return ReadoutAfterWrite(row, *requested);
    } catch (const InvalidIntegerValue&) {
        // The endpoint refuses it, and changes nothing.
    }
    return std::nullopt;
}

EndpointAnswer SetData(std::string_view parameterText, const RosterDevice& device, WriteQueue& writes) {
    const std::size_t colon = parameterText.find(':');
    if (colon == std::string_view::npos)
        return std::string();
    const SettingRow* row = FindSettingRow(parameterText.substr(0, colon));
    if (row == nullptr)
        return std::string();
    const std::optional<std::int32_t> requested = RequestedValue(*row, parameterText.substr(colon + 1));

    // The image keeps the device's value: the write's state says where it
    // stands until a read brings the value back. The state changes only
    // when the queue has taken the write, under the image's lock, so a
    // refused write leaves no trace (lock order: image, then queue).
    return device.image->UpdateWrites([&](const DATA_QVM& d, WriteStates& states) -> EndpointAnswer {
        SettingRegisterWrite planned = PlanSettingWrite(*row, requested, d, states, std::chrono::steady_clock::now());
        planned.write.slave = device.slave;
        if (writes.Push(planned.write) == WriteQueue::Result::Full)
            return QueueFull();
        states.Queued(*row, std::move(planned.state));
        return std::string();
    });
}

} // namespace qvm::web
