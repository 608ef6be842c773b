#pragma once

#include <string>
#include <string_view>

namespace qvm {

// The device's version text split into the image's two texts, each a JSON
// string literal with its quotes.
struct VersionText {
    std::string firmware;
    std::string model;
};

// text: the version registers' bytes up to the first zero byte, firmware
// version CR LF model name. The model is what follows the CR and the one
// character after it, with any further CR or LF made a space. Without a CR
// the whole text is the firmware and the model is empty.
VersionText SplitVersionText(std::string_view text);

} // namespace qvm
