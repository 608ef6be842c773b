/*
 * Holds an INI text as a list of lines, each with its content and its own line ending, so that
 * Text() gives back the read bytes unchanged until something is set. Find walks the lines once to
 * locate a section and key, and both Value and SetValue go through it. SetValue edits a key line
 * in place, or adds lines through InsertLine, which keeps line endings consistent with the rest of
 * the text. Header, comment and key lines are told apart by the helpers below.
 */
#include "IniDocument.h"

#include <algorithm>
#include <cctype>

namespace qvm {
namespace {

// Spaces, tabs and the other ASCII blanks; a '\r' is a blank here too, so a stray carriage return
// inside a line is trimmed away.
constexpr std::string_view Blanks = " \t\r\v\f";

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    // The length runs from the first to the last non-blank character: "  a b  " gives first 2,
    // last 4, so "a b". An all-blank text gives an empty view.
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// ranges::equal also compares the lengths. tolower gets unsigned char values, because a negative
// char would be undefined behaviour for it.
bool SameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The name of a "[name]" header line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    // Anything after the first ']' is ignored, so "[ Main ] ; note" gives "Main", and "[]" gives
    // an empty name.
    const auto text = Trim(line);
    const auto close = text.find(']');
    if (!text.starts_with('[') || close == std::string_view::npos)
        return std::nullopt;
    return Trim(text.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
    const auto text = Trim(line);
    return text.starts_with(';') || text.starts_with('#');
}

// The key of a "key=value" line, or nothing for any other line.
std::optional<std::string_view> KeyName(std::string_view line) {
    // A commented-out "; a=1" and a line with nothing before its '=' both count as no key.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || IsComment(line))
        return std::nullopt;
    const auto key = Trim(line.substr(0, equals));
    if (key.empty())
        return std::nullopt;
    return key;
}

} // namespace

// Splits at each '\n' and keeps "\r\n" or "\n" as the line's ending. A final '\n' adds no empty
// line, and an empty text gives no lines. For "a=1\r\nb=2" the lines are {"a=1", "\r\n"} and
// {"b=2", ""}.
IniDocument::IniDocument(std::string_view text) {
    while (!text.empty()) {
        const auto newline = text.find('\n');
        if (newline == std::string_view::npos) {
            lines_.push_back({std::string(text), {}});
            break;
        }
        const bool crlf = newline > 0 && text[newline - 1] == '\r';
        const auto contentLength = crlf ? newline - 1 : newline;
        lines_.push_back({std::string(text.substr(0, contentLength)),
                          std::string(text.substr(contentLength, newline + 1 - contentLength))});
        text.remove_prefix(newline + 1);
    }
    // New lines take the first ending found in the text; a text with no line end keeps the default
    // "\n".
    const auto withEnding = std::ranges::find_if(lines_, [](const Line& l) { return !l.ending.empty(); });
    if (withEnding != lines_.end())
        newline_ = withEnding->ending;
}

// Key lines before the section, and sections of other names, are skipped. sectionEnd starts just
// after the header and moves past each key line, so blank lines or comments after the last key
// stay after keys added later.
std::optional<IniDocument::KeyPosition> IniDocument::Find(std::string_view section, std::string_view key) const {
    std::optional<KeyPosition> found;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto& content = lines_[i].content;
        if (const auto name = SectionName(content)) {
            if (found)
                return found; // only the first section of that name counts
            if (SameName(*name, section))
                found = KeyPosition{i + 1, std::nullopt};
            continue;
        }
        const auto name = KeyName(content);
        if (!found || !name)
            continue;
        found->sectionEnd = i + 1;
        if (SameName(*name, key)) {
            found->keyLine = i;
            return found;
        }
    }
    return found;
}

// The key line is known to hold an '=', since KeyName accepted it.
std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const {
    const auto position = Find(section, key);
    if (!position || !position->keyLine)
        return std::nullopt;
    const std::string_view content = lines_[*position->keyLine].content;
    return std::string(Trim(content.substr(content.find('=') + 1)));
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    const auto position = Find(section, key);
    if (position && position->keyLine) {
        auto& content = lines_[*position->keyLine].content;
        const auto equals = content.find('=');
        // Only spaces and tabs after '=' are kept, so "key = old" becomes "key = new"; a line with
        // no value, "key =", gets the value added at its end.
        const auto valueStart = content.find_first_not_of(" \t", equals + 1);
        content.replace(valueStart == std::string::npos ? content.size() : valueStart, std::string::npos, value);
        return;
    }
    const auto entry = std::string(key) + "=" + std::string(value);
    if (position) {
        InsertLine(position->sectionEnd, entry);
        return;
    }
    // A new section is set apart from non-blank text by one empty line and goes at the very end.
    if (!lines_.empty() && !Trim(lines_.back().content).empty())
        InsertLine(lines_.size(), {});
    InsertLine(lines_.size(), "[" + std::string(section) + "]");
    InsertLine(lines_.size(), entry);
}

// index must be at most the line count. A last line without an ending gets one first, so the new
// line is not joined to it; the new line always gets an ending, so the text then ends with a line
// end.
void IniDocument::InsertLine(std::size_t index, std::string content) {
    if (index > 0 && lines_[index - 1].ending.empty())
        lines_[index - 1].ending = newline_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index), Line{std::move(content), newline_});
}

std::string IniDocument::Text() const {
    std::string text;
    for (const auto& line : lines_)
        text += line.content + line.ending;
    return text;
}

} // namespace qvm
