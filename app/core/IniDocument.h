#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvm {

// The text of an INI file, kept line by line so that an edit changes only the
// value it sets: comments, blank lines, other sections, key order and line ends
// stay as they were. Section and key names compare without regard to case.
class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(std::string_view text);

    // The value of the first matching key, blanks around it removed.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

    // Replaces the value of the first matching key, or adds the key at the end
    // of the first matching section, or adds the section at the end of the text.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);

    std::string Text() const;

private:
    struct Line {
        std::string content;
        std::string ending; // "\n", "\r\n" or empty for a last line without one
    };

    struct KeyPosition {
        std::size_t sectionEnd; // index after the section's last key line (or its header)
        std::optional<std::size_t> keyLine;
    };

    std::optional<KeyPosition> Find(std::string_view section, std::string_view key) const;
    void InsertLine(std::size_t index, std::string content);

    std::vector<Line> lines_;
    std::string newline_ = "\n";
};

} // namespace qvm
