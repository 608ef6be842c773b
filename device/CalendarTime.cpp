/*
 * Converts a time to calendar fields through each platform's reentrant call,
 * `localtime_s`/`gmtime_s` on Windows and `localtime_r`/`gmtime_r` elsewhere.
 */
#include "CalendarTime.h"

namespace qvm {

std::tm LocalCalendar(std::time_t time) {
    std::tm fields{};
#ifdef _WIN32
    localtime_s(&fields, &time);
#else
    localtime_r(&time, &fields);
#endif
    return fields;
}

std::tm UtcCalendar(std::time_t time) {
    std::tm fields{};
#ifdef _WIN32
    gmtime_s(&fields, &time);
#else
    gmtime_r(&time, &fields);
#endif
    return fields;
}

} // namespace qvm
