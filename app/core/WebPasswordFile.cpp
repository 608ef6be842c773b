#include "WebPasswordFile.h"

#include "WebPassword.h"

#include <stdexcept>

namespace qvm {
namespace {

// The password of the file's first line, which must be a strong one.
std::string PasswordOf(const std::string& text, const std::filesystem::path& file) {
    std::string password = text.substr(0, text.find_first_of("\r\n"));
    if (const auto weak = web::WeakPasswordReason(password))
        throw std::runtime_error("The web password in \"" + file.string() + "\" " + *weak +
                                 ". Delete the file to have the program make a new one.");
    return password;
}

} // namespace

std::string KeptWebPassword(const std::filesystem::path& file) {
    if (const auto kept = ReadPrivateFile(file))
        return PasswordOf(*kept, file);
    std::string made = web::NewWebPassword();
    if (CreatePrivateFile(file, made + "\n"))
        return made;
    // Another start of the program made it meanwhile.
    if (const auto kept = ReadPrivateFile(file))
        return PasswordOf(*kept, file);
    throw std::runtime_error("The web password file \"" + file.string() + "\" came and went while it was read. " +
                             "Start the program again.");
}

} // namespace qvm
