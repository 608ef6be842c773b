/*
 * Turns a text file of initial register values into RegisterSetting records. ReadRegisterFile
 * strips comments, skips blank lines and tags each remaining line with its file and line number.
 * It hands that line to ParseLine, which splits off an optional slave prefix and kind prefix
 * before parsing the register and the value.
 */
#include "RegisterFile.h"

#include "NumberText.h"
#include "UsageError.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace qvm::sim {
namespace {

constexpr std::array<std::pair<std::string_view, RegisterKind>, 2> kKindPrefixes{{
    {"holding:", RegisterKind::Holding},
    {"input:", RegisterKind::Input},
}};

RegisterSetting ParseLine(const std::string& text, const std::string& where) {
    std::istringstream words(text);
    std::string reg, value, extra;
    words >> reg >> value >> extra;
    // An empty value means the line had fewer than two words; a non-empty extra means it had more
    // than two.
    if (value.empty() || !extra.empty())
        throw UsageError(where + ": expected '[SLAVE/][holding:|input:]REGISTER VALUE', got '" + text + "'");

    std::string_view regText = reg;
    std::optional<int> slave;
    // The slave prefix must be 1 to 247. It is removed before the kind prefix is looked for, so
    // "3/input:..." works.
    if (const std::size_t slash = regText.find('/'); slash != std::string_view::npos) {
        const auto number = ParseNumber(regText.substr(0, slash), 1, 247);
        if (!number)
            throw UsageError(where + ": bad slave '" + std::string(regText.substr(0, slash)) + "' (1 to 247)");
        slave = static_cast<int>(*number);
        regText.remove_prefix(slash + 1);
    }
    RegisterKind kind = RegisterKind::Holding;
    for (const auto& [prefix, prefixKind] : kKindPrefixes) {
        if (regText.starts_with(prefix)) {
            kind = prefixKind;
            regText.remove_prefix(prefix.size());
        }
    }
    const auto regNumber = ParseNumber(regText, 0, 65535);
    if (!regNumber)
        throw UsageError(where + ": bad register '" + reg + "'");
    const auto valueNumber = ParseNumber(value, -32768, 65535);
    if (!valueNumber)
        throw UsageError(where + ": bad value '" + value + "' (-32768 to 65535)");
    // For "3/input:0x10 -5" this yields input register 16 for slave 3, holding 65531, the 16-bit
    // form of -5.
    return {kind, static_cast<int>(*regNumber), static_cast<std::uint16_t>(*valueNumber), slave, where};
}

} // namespace

std::vector<RegisterSetting> ReadRegisterFile(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw UsageError("cannot read registers file " + path + ": " + std::strerror(errno));
    std::vector<RegisterSetting> settings;
    std::string line;
    // The line number counts every line read, including skipped ones, so messages point at the
    // actual line.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = line.substr(0, line.find('#'));
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        settings.push_back(ParseLine(text, path + ":" + std::to_string(number)));
    }
    return settings;
}

} // namespace qvm::sim
