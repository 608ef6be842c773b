#pragma once

#include <ctime>

namespace qvm {

// The calendar fields of a time in the machine's time zone, and in UTC, by
// each platform's thread-safe conversion (the C library's own share one
// buffer among the threads that log, serve and write backups).
std::tm LocalCalendar(std::time_t time);
std::tm UtcCalendar(std::time_t time);

} // namespace qvm
