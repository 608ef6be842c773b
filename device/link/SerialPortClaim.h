#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Linux only, for the termios serial port: how programs on Linux tell each
// other that a serial device is theirs. A port in use is left alone, its
// line untouched.
namespace qvm {

// Where UUCP lock files are kept (/var/lock is usually a link to /run/lock).
std::vector<std::filesystem::path> SystemLockFolders();

// The folder named by this environment variable takes the place of the
// system's: a test run keeps its ports' locks apart from every other
// program's, and a system that keeps locks elsewhere names its folder.
inline constexpr const char* kLockFolderVariable = "QVM_LOCK_DIR";

// The lock folders a port uses: the one kLockFolderVariable names when it
// is set and not empty, else the system's.
std::vector<std::filesystem::path> LockFolders();

// The UUCP lock file's name for a device: its path below /dev with '/' as
// '_' (LCK..ttyUSB0, LCK..pts_3); the file name for a device elsewhere.
std::string UucpLockName(const std::filesystem::path& device);

struct LockClaim {
    bool busy = false;              // a live process holds a lock on the device
    std::filesystem::path lockFile; // ours; empty when no folder would take it
    std::string unreadable;         // when busy for a lock that cannot be read: which and why
    std::string holder;             // when busy: the process, as "qvm-configurator, pid 812", if known
};

// Looks for a lock on device in every folder: one that names a live process,
// or that cannot be read, means busy; one whose process has died is removed.
// A lock is only read as a regular file of at most 128 bytes, without
// following a link or waiting: a FIFO, a link, a folder or a huge file in
// its place cannot be read, and the device counts as busy.
// Unless busy, writes this process's lock ("%10d\n", its PID) into the
// first folder that takes it, by way of a new file under a random name.
LockClaim ClaimUucpLock(const std::filesystem::path& device, const std::vector<std::filesystem::path>& folders);

// Removes our lock file, unless another process has taken the name over.
void ReleaseUucpLock(const std::filesystem::path& lockFile);

// Another process that has the device open, as /proc shows it ("agetty,
// pid 812"); nothing when there is none. For a pseudo-terminal (devicePath
// /dev/pts/N) the process that holds its master side is the far end of the
// line, a device rather than a user of the port, and does not count.
std::optional<std::string> OtherOpener(dev_t device, const std::filesystem::path& devicePath);

} // namespace qvm
