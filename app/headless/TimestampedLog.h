#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace qvm {

// The headless program's log: each line on the stream with the local time in
// front ("2026-12-15 10:31:02 Search for connected devices..."), flushed at
// once so that a service manager or a pipe sees it as it happens. A text
// with CR LF inside makes two lines.
class TimestampedLog {
public:
    explicit TimestampedLog(std::FILE* stream) : stream_(stream) {}

    void Append(const std::string& text);

private:
    std::mutex mutex_;
    std::FILE* stream_;
};

} // namespace qvm
