/*
 * Turns a row's send text into a code, by its position among the row's names or by parsing it as
 * an integer. It then narrows the code through the type of the row's member and applies the row's
 * quirk.
 */
#include "ReadBackValue.h"

#include "IntegerText.h"

#include <algorithm>
#include <type_traits>

namespace qvm {

std::optional<std::int32_t> ReadBackValue(const SettingRow& row, std::string_view sendText) {
    std::optional<std::int32_t> code;
    if (row.kind == SettingKind::Choice && row.sentByName) {
        const auto name = std::find(row.names.begin(), row.names.end(), sendText);
        if (name != row.names.end())
            code = static_cast<std::int32_t>(name - row.names.begin());
        else if (row.quirk == Quirk::NonZeroIsSecondName)
            code = 1;
    } else {
        code = web::ParseInteger(sendText);
    }
    if (!code)
        return std::nullopt;
    // The cast to the member's own type wraps the code to that width, so 300 becomes 44 if the
    // member is an unsigned 8-bit field.
    const std::int32_t stored = std::visit(
        [&](auto member) -> std::int32_t {
            using Value = std::remove_reference_t<decltype(DATA_QVM{}.*member)>;
            return static_cast<Value>(*code);
        },
        row.field);
    if (row.quirk == Quirk::OneKeptAsThree && stored == 1)
        return 3;
    if (row.quirk == Quirk::NonZeroIsSecondName && stored != 0)
        return 1;
    return stored;
}

} // namespace qvm
