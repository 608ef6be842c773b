/*
 * Answers "/get_temp_hum.cgi" by writing the five pairs of kPairs from the image as one JSON
 * object.
 */
#include "LiveReadings.h"

#include "JsonPairs.h"

#include <array>

namespace qvm::web {
namespace {

using enum ValueForm;

constexpr std::array<JsonPair, 5> kPairs{{
    {"temperature", &DATA_QVM::temperature, Signed},
    {"humidity", &DATA_QVM::humidity, Signed},
    {"stateRe2", &DATA_QVM::stateRe2, Text},
    {"stateRe1", &DATA_QVM::stateRe1, Text},
    {"tunit", &DATA_QVM::tunit, Byte},
}};
// This fails the build if a pair's form does not fit its field's type.
static_assert(FormsFitFields(kPairs));

} // namespace

std::string GetTempHum(const DATA_QVM& image) { return JsonDocument(image, kPairs); }

} // namespace qvm::web
