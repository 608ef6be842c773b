/*
 * Turns a FileRefusal into a std::error_code in one static category whose messages name the
 * refusal, so refusals travel beside system errors.
 */
#include "FileContents.h"

#include <string>

namespace qvm {

std::error_code make_error_code(FileRefusal refusal) {
    static const struct : std::error_category {
        const char* name() const noexcept override { return "file refusal"; }
        std::string message(int code) const override {
            return static_cast<FileRefusal>(code) == FileRefusal::NotRegular ? "not a regular file" : "too large";
        }
    } category;
    return {static_cast<int>(refusal), category};
}

} // namespace qvm
