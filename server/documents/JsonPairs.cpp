/*
 * Writes a readout document from a table of JsonPair. JsonDocument opens one object and, for each
 * pair in table order, writes its key and a value text that ValueText takes from the image's field
 * and formats by the pair's ValueForm.
 */
#include "JsonPairs.h"

#include "JsonText.h"
#include "JsonWriter.h"

namespace qvm::web {
namespace {

std::string ValueText(const DATA_QVM& image, const JsonPair& pair) {
    if (const auto* member = std::get_if<std::int32_t DATA_QVM::*>(&pair.field)) {
        const std::int32_t value = image.**member;
        // Unsigned writes the same bits as uint32, so -1 gives "4294967295".
        return pair.form == ValueForm::Unsigned ? std::to_string(static_cast<std::uint32_t>(value))
                                                : std::to_string(value);
    }
    if (const auto* member = std::get_if<std::uint8_t DATA_QVM::*>(&pair.field))
        return std::to_string(image.**member);
    // Neither integer member matched, so the field is the string member.
    const std::string& text = image.*std::get<std::string DATA_QVM::*>(pair.field);
    return pair.form == ValueForm::DeviceText ? EscapedDeviceText(text) : StoredJsonText(text);
}

} // namespace

std::string JsonDocument(const DATA_QVM& image, std::span<const JsonPair> pairs) {
    JsonWriter out;
    out.Open('{');
    for (const JsonPair& pair : pairs) {
        out.Key(pair.key);
        out.Raw(ValueText(image, pair));
    }
    out.Close('}');
    return std::move(out.text);
}

} // namespace qvm::web
