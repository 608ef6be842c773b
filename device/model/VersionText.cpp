/*
 * Splits the version text at its first CR into firmware and model, each wrapped in double quotes.
 */
#include "VersionText.h"

#include <algorithm>

namespace qvm {
namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

} // namespace

VersionText SplitVersionText(std::string_view text) {
    const std::size_t cr = text.find('\r');
    if (cr == std::string_view::npos)
        return {Quoted(text), Quoted("")};
    // Skips the CR and the byte after it; min turns a CR at the very end of the text into an empty
    // model.
    std::string model(text.substr(std::min(cr + 2, text.size())));
    std::replace_if(
        model.begin(), model.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return {Quoted(text.substr(0, cr)), Quoted(model)};
}

} // namespace qvm
