/*
 * Decides whether a roster device counts as answering, and gives a field's reading only while the
 * device answers, the field's read age is Fresh and the value is not kNoReading.
 */
#include "DeviceAnswering.h"

#include "FieldReadAge.h"

namespace qvm::web {

bool DeviceAnswers(std::uint8_t slave, const DevicePresence& presence, const LinkState& link,
                   LinkState::TimePoint now) {
    if (presence.Absent())
        return false;
    if (presence.lastAnswer)
        return presence.AnswersAt(now);
    // Slave 0 never matches the link's device, so it never counts as answering this way.
    return slave != 0 && slave == link.slave && link.AnswersAt(now);
}

std::optional<std::int32_t> ValidReading(const DATA_QVM& image, const GroupReads& reads, bool answers,
                                         std::int32_t DATA_QVM::*field, GroupReads::TimePoint now) {
    const std::int32_t raw = image.*field;
    // A value that passes the device and age checks can still hold kNoReading, which yields
    // nothing.
    if (!answers || FieldReadAge(field, image, reads, now).kind != ReadAge::Kind::Fresh || raw == kNoReading)
        return std::nullopt;
    return raw;
}

} // namespace qvm::web
