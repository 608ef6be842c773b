#pragma once

#include <string>
#include <string_view>

namespace qvm::web {

// The one way the program writes a text as a JSON string: quotes,
// backslashes and control characters escaped (\n, or \u00XX), every other
// byte as it is, so UTF-8 stays UTF-8. Boost.JSON's serialize gives the same.
std::string JsonString(std::string_view text);

// A stored text of the device image as a JSON value: the stored literal as it
// is, or "" while the field is still empty, so documents stay valid JSON.
std::string StoredJsonText(std::string_view stored);

// The bytes between a stored literal's quotes; the whole text when it is not
// quoted.
std::string_view Unquoted(std::string_view stored);

// firmware and model hold the device's own bytes between two quotes, nothing
// escaped. Returns the literal with those bytes JSON-escaped: quotes,
// backslashes and control characters, bytes above 127 as the Latin-1
// characters \u0080 to \u00ff, so any device text gives valid JSON, and
// <, > and & as \u003c, \u003e and \u0026, so it never reads as markup. An
// empty field gives "".
std::string EscapedDeviceText(std::string_view stored);

} // namespace qvm::web
