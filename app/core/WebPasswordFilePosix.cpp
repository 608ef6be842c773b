/*
 * Keeps the web password file on POSIX. The path sits beside the settings file. Reading refuses
 * links, non-regular files, files owned by another user, files open to the group or others, and
 * anything over kMaxBytes. Creating writes a 0600 draft, syncs it and hard-links it to the name,
 * so an existing file is never overwritten. Every refusal throws std::runtime_error through Fail,
 * naming the file, the cause and a fix.
 */
#include "WebPasswordFile.h"

#include "FileContents.h"
#include "UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qvm {
namespace {

namespace fs = std::filesystem;

// A password and its line end; a longer file is not one the program wrote.
constexpr std::size_t kMaxBytes = 256;

std::string Quoted(const fs::path& file) { return "\"" + file.string() + "\""; }

[[noreturn]] void Fail(const fs::path& file, const std::string& cause, const std::string& fix) {
    throw std::runtime_error("Cannot use the web password file " + Quoted(file) + ": " + cause + ". " + fix);
}

std::string Reason(int error) { return std::generic_category().message(error); }

} // namespace

// For example "/etc/qvm/settings.ini" becomes "/etc/qvm/settings.web-password"; a name without an
// extension gets one appended.
fs::path WebPasswordFilePath(const fs::path& settingsFile) {
    fs::path file = settingsFile;
    return file.replace_extension(".web-password");
}

std::optional<std::string> ReadPrivateFile(const fs::path& file) {
    // O_NONBLOCK: a FIFO by that name must not keep the start waiting.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsOpen()) {
        // errno is saved at once, before any later call can change it.
        const int error = errno;
        if (error == ENOENT)
            return std::nullopt;
        // O_NOFOLLOW makes open fail with ELOOP when the name itself is a symbolic link.
        if (error == ELOOP)
            Fail(file, "it is a symbolic link", "Remove the link; the program then makes a file of its own.");
        Fail(file, Reason(error), "Make the file readable to this user, or delete it.");
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0)
        Fail(file, Reason(errno), "Delete the file to have the program make a new one.");
    if (!S_ISREG(status.st_mode))
        Fail(file, "it is not a regular file", "Remove it; the program then makes a file of its own.");
    // The owner is compared with the effective user id, the one whose rights the open used.
    if (status.st_uid != ::geteuid())
        Fail(file, "it belongs to another user", "Delete it to have the program make a new one.");
    // Any group or other bit counts, execute included; 0600 and 0400 pass.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        Fail(file, "others may read or change it", "Make it private with chmod 600, or delete it.");
    // One byte more than the limit is enough to spot a longer file without reading all of it: a
    // 300-byte file fills 257 bytes, the loop stops, and the file is refused.
    std::string text(kMaxBytes + 1, '\0');
    std::size_t size = 0;
    for (;;) {
        const auto got = ::read(fd.Get(), text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail(file, Reason(errno), "Delete the file to have the program make a new one.");
        // The loop ends at end of file or when the buffer is full; reads cut short by EINTR are
        // retried.
        if (got == 0 || (size += static_cast<std::size_t>(got)) == text.size())
            break;
    }
    if (size > kMaxBytes)
        Fail(file, "it holds more than a password", "Delete it to have the program make a new one.");
    text.resize(size);
    return text;
}

// Written whole to a new file beside it, then linked to the name: link()
// never replaces what is there, and a crash leaves no half-written password.
bool CreatePrivateFile(const fs::path& file, std::string_view text) {
    if (const auto error = CreateMissingFolders(file.parent_path()))
        Fail(file, "its folder cannot be made: " + error.message(), "Check the settings folder's permissions.");
    fs::path draft = file;
    draft += ".new";
    ::unlink(draft.c_str()); // the rest of a start that did not finish
    // O_EXCL with O_NOFOLLOW fails on any name that appeared since the unlink, a link included,
    // rather than writing through it.
    UniqueFd fd(::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.IsOpen())
        Fail(file, Reason(errno), "Check the settings folder's permissions.");
    std::error_code error;
    // A partial write continues from where it stopped; EINTR is retried, and any other error ends
    // the loop.
    while (!text.empty() && !error) {
        const auto written = ::write(fd.Get(), text.data(), text.size());
        if (written < 0 && errno != EINTR)
            error = {errno, std::generic_category()};
        else if (written > 0)
            text.remove_prefix(static_cast<std::size_t>(written));
    }
    if (!error && ::fsync(fd.Get()) != 0)
        error = {errno, std::generic_category()};
    // A close error is kept only when nothing failed before, so the first cause is the one
    // reported.
    if (const auto closed = fd.Close(); !error)
        error = closed;
    // link fails with EEXIST when the name exists; errno is read before the unlink below can
    // change it.
    const bool linked = !error && ::link(draft.c_str(), file.c_str()) == 0;
    const int linkError = errno;
    ::unlink(draft.c_str());
    if (error)
        Fail(file, error.message(), "Check the free space and permissions of the settings folder.");
    // The name was made by another start meanwhile; the caller then reads that file.
    if (!linked && linkError == EEXIST)
        return false;
    if (!linked)
        Fail(file, Reason(linkError), "Check the settings folder's permissions.");
    return true;
}

} // namespace qvm
