#include "FileContents.h"

#include "UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qvm {
namespace {

namespace fs = std::filesystem;

std::error_code LastError() { return {errno, std::generic_category()}; }

std::error_code WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const auto written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// A new file beside the target, removed again unless it has been renamed.
class TemporaryFile {
public:
    TemporaryFile(const fs::path& target, mode_t mode) : descriptor_(Create(target, mode, path_, error_)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!error_ && !renamed_)
            ::unlink(path_.c_str());
    }

    std::error_code OpenError() const { return error_; }
    UniqueFd& File() { return descriptor_; }

    std::error_code RenameTo(const fs::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0)
            return LastError();
        renamed_ = true;
        return {};
    }

private:
    // Tries further names while another writer holds the one tried.
    static int Create(const fs::path& target, mode_t mode, fs::path& path, std::error_code& error) {
        static std::atomic<unsigned> counter{0};
        const auto stem = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-";
        for (;;) {
            path = target.parent_path() / (stem + std::to_string(counter++));
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0 || errno != EEXIST) {
                error = fd >= 0 ? std::error_code{} : LastError();
                return fd;
            }
        }
    }

    fs::path path_;
    std::error_code error_;
    UniqueFd descriptor_;
    bool renamed_ = false;
};

// The new file takes the old one's owner, group and permission bits: a run
// as root must not leave a user's settings file owned by root. Only root may
// give a file away, so an owner this process cannot set (it writes another
// user's file in a folder of its own) leaves the new file its writer's.
std::error_code KeepOwnerAndMode(int fd, const struct stat& existing, FileAccess access) {
    struct stat created {};
    if (::fstat(fd, &created) != 0)
        return LastError();
    if ((created.st_uid != existing.st_uid || created.st_gid != existing.st_gid) &&
        ::fchown(fd, existing.st_uid, existing.st_gid) != 0 && errno != EPERM)
        return LastError();
    // After the owner: changing it clears the set-user and set-group bits.
    if (access == FileAccess::AsBefore && ::fchmod(fd, existing.st_mode & 07777) != 0)
        return LastError();
    return {};
}

// The rename is only durable once the folder itself is flushed. The new
// content is already in place by then, so a folder that cannot be flushed
// (some file systems refuse) is not reported as a failed write.
void SyncFolder(const fs::path& folder) {
    UniqueFd descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.IsOpen())
        ::fsync(descriptor.Get());
}

} // namespace

FileContents ReadFileContents(const fs::path& file, std::size_t maxBytes) {
    // Not blocking, so that opening a FIFO does not wait for a writer.
    UniqueFd descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!descriptor.IsOpen())
        return {{}, LastError()};
    struct stat status {};
    if (::fstat(descriptor.Get(), &status) != 0)
        return {{}, LastError()};
    if (S_ISDIR(status.st_mode))
        return {{}, std::make_error_code(std::errc::is_a_directory)};
    if (!S_ISREG(status.st_mode))
        return {{}, FileRefusal::NotRegular};
    FileContents contents;
    char buffer[4096];
    for (;;) {
        const auto count = ::read(descriptor.Get(), buffer, sizeof buffer);
        if (count == 0)
            return contents;
        if (count < 0 && errno != EINTR)
            return {{}, LastError()};
        if (count > 0)
            contents.Text.append(buffer, static_cast<std::size_t>(count));
        // Checked as it is read: the file may grow after the open.
        if (contents.Text.size() > maxBytes)
            return {{}, FileRefusal::TooLarge};
    }
}

std::error_code ReplaceFileContents(const fs::path& file, std::string_view text, FileAccess access) {
    // What the name holds now, the name itself and not what a link there
    // points to: the rename below replaces that entry, never writes into it.
    struct stat existing {};
    const bool exists = ::lstat(file.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT)
        return LastError();
    if (exists && S_ISDIR(existing.st_mode))
        return std::make_error_code(std::errc::is_a_directory);
    if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return FileRefusal::NotRegular;
    TemporaryFile temporary(file, access == FileAccess::OwnerOnly ? 0600 : 0666);
    if (const auto error = temporary.OpenError())
        return error;
    auto& descriptor = temporary.File();
    if (exists && S_ISREG(existing.st_mode)) {
        if (const auto error = KeepOwnerAndMode(descriptor.Get(), existing, access))
            return error;
    }
    // The umask may have taken bits away from 0600, never added any.
    if (access == FileAccess::OwnerOnly && ::fchmod(descriptor.Get(), 0600) != 0)
        return LastError();
    if (const auto error = WriteAll(descriptor.Get(), text))
        return error;
    if (::fsync(descriptor.Get()) != 0)
        return LastError();
    if (const auto error = descriptor.Close())
        return error;
    if (const auto error = temporary.RenameTo(file))
        return error;
    SyncFolder(file.has_parent_path() ? file.parent_path() : fs::path("."));
    return {};
}

std::error_code CreateMissingFolders(const fs::path& folder) {
    if (folder.empty())
        return {};
    if (struct stat existing{}; ::stat(folder.c_str(), &existing) == 0)
        return {};
    if (errno != ENOENT)
        return LastError();
    if (const auto error = CreateMissingFolders(folder.parent_path()))
        return error;
    // Another process may have created it meanwhile, which is just as good.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return LastError();
    return {};
}

} // namespace qvm
