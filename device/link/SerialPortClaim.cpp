#include "SerialPortClaim.h"

#include "PrintableText.h"
#include "SmallFileText.h"
#include "UniqueFd.h"
#include "WholeNumber.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <memory>
#include <system_error>

namespace qvm {
namespace {

namespace fs = std::filesystem;

// The pseudo-terminal multiplexer (/dev/ptmx): every master side is open on it.
const dev_t kPtmx = makedev(5, 2);

enum class LockOwner { None, Live, Dead };

// Lock files hold a PID in eleven bytes; anything far longer is no lock.
constexpr std::size_t kMaxLockBytes = 128;

// A lock file's text, read so that nothing in the lock folder (which every
// user may write to) can block or mislead the reader: never waiting on a
// FIFO or device, never following a link, never reading more than a lock
// holds. For a file that is not there: no text and no reason; for one that
// cannot be read: no text and the reason, in words for the log.
struct LockFileText {
    std::optional<std::string> text;
    std::string unreadable;
};

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

LockFileText ReadLockFile(const fs::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!fd.IsOpen()) {
        if (errno == ENOENT)
            return {};
        return {std::nullopt, errno == ELOOP ? "a symbolic link" : std::strerror(errno)};
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0)
        return {std::nullopt, std::strerror(errno)};
    if (!S_ISREG(status.st_mode))
        return {std::nullopt, KindOf(status.st_mode)};
    std::string text(kMaxLockBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t count = ::read(fd.Get(), text.data() + got, text.size() - got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return {std::nullopt, std::strerror(errno)};
        if (count == 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    if (got > kMaxLockBytes)
        return {std::nullopt, "larger than " + std::to_string(kMaxLockBytes) + " bytes"};
    text.resize(got);
    return {std::move(text), {}};
}

// The PID of a lock file in the ten-character ASCII form; nothing when the
// text is anything else.
std::optional<pid_t> LockPid(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    pid_t pid = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data() + first, end, pid);
    if (error != std::errc() || pid <= 0 || std::any_of(last, end, [](char c) { return c != '\n' && c != ' '; }))
        return std::nullopt;
    return pid;
}

// Far longer than any program's name.
constexpr std::size_t kProcessNameChars = 64;

// A process's program name: the file name of its first argument, as
// "comm" cuts names to 15 characters ("qvm-configurato"); "comm" for a
// process without arguments. Any process may name itself anything, so the
// name comes printable.
std::string ProcessName(const fs::path& processDir) {
    std::string name;
    std::istringstream arguments(SmallFileText(processDir / "cmdline"));
    if (std::getline(arguments, name, '\0') && !name.empty())
        return PrintableText(fs::path(name).filename().string(), kProcessNameChars);
    std::istringstream in(SmallFileText(processDir / "comm"));
    std::getline(in, name);
    return PrintableText(name, kProcessNameChars);
}

struct LockState {
    LockOwner owner = LockOwner::None;
    std::string unreadable; // why a lock that counts as live could not be read
    std::string holder;     // the live process it names, as "name, pid N"; "" when unknown
};

LockState OwnerOf(const fs::path& lockFile) {
    LockFileText lock = ReadLockFile(lockFile);
    if (!lock.text && lock.unreadable.empty())
        return {};
    // A lock that cannot be read (or is still being written) is honoured.
    if (!lock.text)
        return {LockOwner::Live, "lock file " + lockFile.string() + " cannot be read: " + lock.unreadable, {}};
    const auto pid = LockPid(*lock.text);
    if (!pid)
        return {LockOwner::Live, {}, {}};
    // EPERM: the process lives, under another user.
    if (::kill(*pid, 0) != 0 && errno != EPERM)
        return {LockOwner::Dead, {}, {}};
    const std::string name = ProcessName(fs::path("/proc") / std::to_string(*pid));
    return {LockOwner::Live, {}, name.empty() ? std::string() : name + ", pid " + std::to_string(*pid)};
}

std::string LockText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// Writes our lock as a whole: a file of our own, linked into place, so that
// no other program ever reads it half written and only one of two racing
// programs gets the name.
enum class Written { Ours, Taken, Refused };

// Eight random bytes in hex: a name nobody can plant a link or file under
// beforehand, in a folder every user may write to.
std::string RandomSuffix() {
    std::array<unsigned char, 8> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t count = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return {};
        got += static_cast<std::size_t>(count);
    }
    std::string hex;
    char cell[3];
    for (const unsigned char byte : bytes) {
        std::snprintf(cell, sizeof cell, "%02x", byte);
        hex += cell;
    }
    return hex;
}

// A file of our own, new and not reached through a link; a name taken
// meanwhile (by chance or by another user) gets another try.
UniqueFd CreateTemporaryLock(const fs::path& folder, const std::string& name, fs::path& temporary) {
    constexpr int kTries = 4;
    for (int i = 0; i < kTries; ++i) {
        const std::string suffix = RandomSuffix();
        if (suffix.empty())
            return {};
        temporary = folder / ("LTMP." + suffix + "." + name);
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.IsOpen() || errno != EEXIST)
            return fd;
    }
    return {};
}

Written WriteLock(const fs::path& folder, const std::string& name) {
    const fs::path lockFile = folder / name;
    // Named after the device too: two ports may be claimed at once.
    fs::path temporary;
    UniqueFd fd = CreateTemporaryLock(folder, name, temporary);
    if (!fd.IsOpen())
        return Written::Refused;
    // Readable by every program whatever our umask: they read the PID in it.
    ::fchmod(fd.Get(), 0644);
    const std::string text = LockText(::getpid());
    const bool whole = ::write(fd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    fd.Reset();
    const bool linked = whole && ::link(temporary.c_str(), lockFile.c_str()) == 0;
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked)
        return Written::Ours;
    return whole && linkError == EEXIST ? Written::Taken : Written::Refused;
}

// The folders as distinct places: /var/lock and /run/lock are often one.
std::vector<fs::path> DistinctFolders(const std::vector<fs::path>& folders) {
    std::vector<fs::path> distinct;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        const fs::path place = fs::weakly_canonical(folder, ec);
        const fs::path& key = ec ? folder : place;
        if (std::find(distinct.begin(), distinct.end(), key) == distinct.end())
            distinct.push_back(key);
    }
    return distinct;
}

// N of /dev/pts/N.
std::optional<unsigned> PtyIndex(const fs::path& devicePath) {
    if (devicePath.parent_path() != "/dev/pts")
        return std::nullopt;
    const std::string name = devicePath.filename().string();
    return ParseWholeNumber<unsigned>(name);
}

// The pseudo-terminal a master-side descriptor serves, from its fdinfo.
std::optional<unsigned> MasterIndex(const fs::path& fdinfo) {
    std::istringstream in(SmallFileText(fdinfo));
    std::string key;
    unsigned index = 0;
    while (in >> key) {
        if (key == "tty-index:" && in >> index)
            return index;
    }
    return std::nullopt;
}

} // namespace

std::vector<fs::path> SystemLockFolders() { return {"/run/lock", "/var/lock"}; }

std::vector<fs::path> LockFolders() {
    if (const char* folder = std::getenv(kLockFolderVariable); folder != nullptr && *folder != '\0')
        return {folder};
    return SystemLockFolders();
}

std::string UucpLockName(const fs::path& device) {
    const fs::path below = device.lexically_relative("/dev");
    std::string name = below.empty() || *below.begin() == ".." ? device.filename().string() : below.string();
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

LockClaim ClaimUucpLock(const fs::path& device, const std::vector<fs::path>& folders) {
    const std::string name = UucpLockName(device);
    const std::vector<fs::path> distinct = DistinctFolders(folders);
    for (const fs::path& folder : distinct) {
        LockState state = OwnerOf(folder / name);
        switch (state.owner) {
        case LockOwner::Live:
            return {true, {}, std::move(state.unreadable), std::move(state.holder)};
        case LockOwner::Dead:
            ::unlink((folder / name).c_str());
            break;
        case LockOwner::None:
            break;
        }
    }
    // A folder we may not write to (a user outside the lock folder's group)
    // gets no lock of ours; the port is still used, and others' locks were
    // still honoured above.
    for (const fs::path& folder : distinct) {
        switch (WriteLock(folder, name)) {
        case Written::Ours:
            return {false, folder / name, {}, {}};
        case Written::Taken:
            if (LockState state = OwnerOf(folder / name); state.owner != LockOwner::Dead)
                return {true, {}, std::move(state.unreadable), std::move(state.holder)};
            break;
        case Written::Refused:
            break;
        }
    }
    return {};
}

void ReleaseUucpLock(const fs::path& lockFile) {
    if (lockFile.empty())
        return;
    const LockFileText lock = ReadLockFile(lockFile);
    if (lock.text && LockPid(*lock.text) == ::getpid())
        ::unlink(lockFile.c_str());
}

std::optional<std::string> OtherOpener(dev_t device, const fs::path& devicePath) {
    const std::optional<unsigned> pty = PtyIndex(devicePath);
    const std::string self = std::to_string(::getpid());
    std::error_code ec;
    for (auto process = fs::directory_iterator("/proc", ec); !ec && process != fs::directory_iterator();
         process.increment(ec)) {
        const std::string pid = process->path().filename().string();
        if (pid == self || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // Another user's descriptors cannot be listed without root: such a
        // process is only found by its lock file, if it keeps one.
        const std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir((process->path() / "fd").c_str()), ::closedir);
        if (!fds)
            continue;
        bool holds = false;
        std::vector<std::string> masters;
        while (const dirent* fd = ::readdir(fds.get())) {
            struct stat target {};
            if (fd->d_name[0] == '.' || ::fstatat(::dirfd(fds.get()), fd->d_name, &target, 0) != 0 ||
                !S_ISCHR(target.st_mode))
                continue;
            holds = holds || target.st_rdev == device;
            if (pty && target.st_rdev == kPtmx)
                masters.emplace_back(fd->d_name);
        }
        const auto servesOurs = [&](const std::string& fd) {
            return MasterIndex(process->path() / "fdinfo" / fd) == pty;
        };
        if (holds && std::none_of(masters.begin(), masters.end(), servesOurs))
            return ProcessName(process->path()) + ", pid " + pid;
    }
    return std::nullopt;
}

} // namespace qvm
