#include "SerialPortClaim.h"

#include "UniqueFd.h"
#include "WholeNumber.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

namespace qvm {
namespace {

namespace fs = std::filesystem;

// The pseudo-terminal multiplexer (/dev/ptmx): every master side is open on it.
const dev_t kPtmx = makedev(5, 2);

enum class LockOwner { None, Live, Dead };

std::string ReadSmallFile(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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

LockOwner OwnerOf(const fs::path& lockFile) {
    std::error_code ec;
    if (!fs::exists(lockFile, ec))
        return LockOwner::None;
    // A lock that cannot be read (or is still being written) is honoured.
    const auto pid = LockPid(ReadSmallFile(lockFile));
    if (!pid)
        return LockOwner::Live;
    // EPERM: the process lives, under another user.
    return ::kill(*pid, 0) == 0 || errno == EPERM ? LockOwner::Live : LockOwner::Dead;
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

Written WriteLock(const fs::path& folder, const std::string& name) {
    const fs::path lockFile = folder / name;
    // Named after the device too: two ports may be claimed at once.
    const fs::path temporary = folder / ("LTMP." + std::to_string(::getpid()) + "." + name);
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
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
    std::ifstream in(fdinfo);
    std::string key;
    unsigned index = 0;
    while (in >> key) {
        if (key == "tty-index:" && in >> index)
            return index;
    }
    return std::nullopt;
}

std::string ProcessName(const fs::path& processDir) {
    std::string name = ReadSmallFile(processDir / "comm");
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

} // namespace

std::vector<fs::path> SystemLockFolders() { return {"/run/lock", "/var/lock"}; }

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
        switch (OwnerOf(folder / name)) {
        case LockOwner::Live:
            return {true, {}};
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
            return {false, folder / name};
        case Written::Taken:
            if (OwnerOf(folder / name) != LockOwner::Dead)
                return {true, {}};
            break;
        case Written::Refused:
            break;
        }
    }
    return {};
}

void ReleaseUucpLock(const fs::path& lockFile) {
    if (!lockFile.empty() && LockPid(ReadSmallFile(lockFile)) == ::getpid())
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
