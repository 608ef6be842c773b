#pragma once

#include "DATA_QVM.h"

#include <span>
#include <string>
#include <string_view>

namespace qvm::web {

// How a field's value is written after its key piece.
enum class ValueForm {
    Signed,     // int32 as "%i"
    Byte,       // uint8, 0 to 255
    Unsigned,   // int32 taken as uint32, as "%u"
    Text,       // a stored JSON literal, "" while empty
    DeviceText, // firmware or model: the device's bytes, escaped
};

// One pair of a readout document: the key and the field whose value it has.
struct JsonPair {
    std::string_view key;
    ImageField field;
    ValueForm form;
};

// Each form fits the field's type: checked where a table is defined.
consteval bool FormsFitFields(std::span<const JsonPair> pairs) {
    for (const JsonPair& p : pairs) {
        const bool fits = p.field.index() == 0   ? p.form == ValueForm::Signed || p.form == ValueForm::Unsigned
                          : p.field.index() == 1 ? p.form == ValueForm::Byte
                                                 : p.form == ValueForm::Text || p.form == ValueForm::DeviceText;
        if (!fits)
            return false;
    }
    return true;
}

// The pairs in table order as one object: one line, no spaces.
std::string JsonDocument(const DATA_QVM& image, std::span<const JsonPair> pairs);

} // namespace qvm::web
