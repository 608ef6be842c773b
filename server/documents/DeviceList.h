#pragma once

#include "DeviceRoster.h"
#include "LinkMonitor.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qvm::web {

// The answer text of "/get_devices.cgi": the devices the program polls, in
// poll order, and the port or gateway they are on, one line of JSON,
//   {"port":"/dev/ttyUSB0","devices":[{"slave":1,"chosen":true,"state":"answering",
//     "model":"TH-20","firmware":"2.10","reading":{"temperature":235,"tunit":0,"humidity":450}},
//    {"slave":5,"chosen":false,"state":"absent","absentSince":"14:12:05","reading":{}}]}
// "port" is empty before a device's version was read. "state" is
// "answering" (it answered within the last 10 s), "absent" (the worker gave
// it up; "absentSince" its time of day), or "silent" (neither: not yet
// answered, or quiet for a while). "model" and "firmware" are there once
// the version was read; "reading" holds only the readings that are valid
// now, in tenths as "/get_temp_hum.cgi" gives them ("tunit" with the
// temperature), so an absent device has none.
std::string GetDevices(const std::vector<RosterDevice>& devices, std::uint8_t chosen, const LinkState& link,
                       LinkState::TimePoint now);

// A time of day as the log and the page show it: "14:12:05", local time.
std::string TimeOfDay(std::chrono::system_clock::time_point when);

} // namespace qvm::web
