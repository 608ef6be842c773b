/*
 * Writes the text to the stream as one line per CR LF-separated piece, each prefixed with the same
 * local timestamp, while holding the lock so that lines from different threads never interleave.
 */
#include "TimestampedLog.h"

#include "CalendarTime.h"

#include <ctime>
#include <string_view>

namespace qvm {
namespace {

std::string Timestamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = LocalCalendar(now);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace

void TimestampedLog::Append(const std::string& text) {
    const std::string stamp = Timestamp();
    const std::lock_guard lock(mutex_);
    std::string_view rest = text;
    for (;;) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        std::fprintf(stream_, "%s %.*s\n", stamp.c_str(), static_cast<int>(line.size()), line.data());
        if (end == std::string_view::npos)
            break;
        // Skips both bytes of CR LF: "a\r\nb" prints "a" then "b", and a trailing CR LF prints a
        // last empty line with its stamp.
        rest.remove_prefix(end + 2);
    }
    std::fflush(stream_);
}

} // namespace qvm
