/*
 * Plans and runs the search for a device whose line settings are not known. SweepLines orders the
 * line settings (the one in use first, then a fixed table, each once). LikelyAddresses and
 * OtherAddresses split the addresses between two passes. RunLineSweep walks pass by pass, line by
 * line, address by address, calling the worker's SweepSteps to switch the line, probe, report
 * progress and announce the second pass. SweepReplyTimeoutMs, SweepProbeCount and
 * SilentSweepDuration give the cost of a sweep that finds nothing, and SweepPlaceText words the
 * place reached.
 */
#include "LineSweep.h"

#include "ModbusProtocol.h"

#include <algorithm>
#include <array>

namespace qvm {
namespace {

// Parity codes as LineSettings keeps them.
constexpr std::uint8_t kNone = 0, kOdd = 1, kEven = 2;
// The search's last address as a byte, to compare with the addresses below.
constexpr auto kLastAddress = static_cast<std::uint8_t>(kSearchLastAddress);

struct BaudParity {
    std::int32_t baud;
    std::uint8_t parity;
};

// Most used first: the Modbus default, the common alternatives, then the
// rarer rates, and odd parity, which few installations use, last.
constexpr std::array<BaudParity, 27> kSweepOrder{{
    {19200, kEven}, {9600, kNone},   {9600, kEven},   {19200, kNone},  {38400, kEven},  {38400, kNone},
    {115200, kEven}, {115200, kNone}, {57600, kEven},  {57600, kNone},  {4800, kEven},   {4800, kNone},
    {2400, kEven},  {2400, kNone},   {1200, kEven},   {1200, kNone},   {14400, kEven},  {14400, kNone},
    {19200, kOdd},  {9600, kOdd},    {38400, kOdd},   {115200, kOdd},  {57600, kOdd},   {4800, kOdd},
    {2400, kOdd},   {1200, kOdd},    {14400, kOdd},
}};

// A read of one register: the request and its reply.
constexpr int kRequestBytes = 8;
// A request of address, function, register, count and CRC is 8 bytes; a reply of address,
// function, byte count, two data bytes and CRC is 7.
constexpr int kReplyBytes = 7;

// The sweep always uses 8 data bits and one stop bit, so only baud and parity vary.
LineSettings SweepLine(std::int32_t baud, std::uint8_t parity) {
    return {.BaudRate = baud, .ParityCode = parity, .StopBitsCode = 0, .DataBits = 8};
}

} // namespace

std::vector<LineSettings> SweepLines(const LineSettings& first) {
    std::vector<LineSettings> lines;
    // `first` leads only with a positive baud and a known parity code. With 19200 even, the
    // table's own 19200 even is then skipped as a duplicate and 27 settings remain; with an
    // unlisted 250000 even there are 28.
    if (first.BaudRate > 0 && first.ParityCode <= kEven)
        lines.push_back(SweepLine(first.BaudRate, first.ParityCode));
    for (const BaudParity& bp : kSweepOrder) {
        const LineSettings line = SweepLine(bp.baud, bp.parity);
        if (std::find(lines.begin(), lines.end(), line) == lines.end())
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::uint8_t> LikelyAddresses(std::uint8_t lastUsed) {
    std::vector<std::uint8_t> addresses;
    // An address of 0 or above 247 is left out.
    if (lastUsed >= 1 && lastUsed <= kLastAddress)
        addresses.push_back(lastUsed);
    // A last-used address of 2 gives 2, 1, 3, 247; a last-used address of 0 gives 1, 2, 3, 247.
    for (const std::uint8_t a : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}, kLastAddress}) {
        if (a != lastUsed)
            addresses.push_back(a);
    }
    return addresses;
}

std::vector<std::uint8_t> OtherAddresses(const std::vector<std::uint8_t>& likely) {
    std::vector<std::uint8_t> addresses;
    // With likely {1, 2, 3, 247} this gives 4 to 246, that is 243 addresses; with an empty list it
    // gives all 247.
    for (int a = 1; a <= kLastAddress; ++a) {
        if (std::find(likely.begin(), likely.end(), a) == likely.end())
            addresses.push_back(static_cast<std::uint8_t>(a));
    }
    return addresses;
}

std::int32_t SweepReplyTimeoutMs(std::int32_t searchReplyTimeoutMs, const LineSettings& line) {
    // A start bit, the data bits, the parity bit if any, one stop bit.
    const std::int64_t bitsPerByte = 1 + line.DataBits + (line.ParityCode != kNone ? 1 : 0) + 1;
    // Worked through for 8 data bits with even parity: 11 bits per byte times 15 bytes is 165
    // bits, times 1000 for milliseconds.
    const std::int64_t bits = (kRequestBytes + kReplyBytes) * bitsPerByte * 1000;
    // Rounded up: at 9600 baud, 165000 / 9600 is 17.19, which gives 18 ms on top of the search's
    // timeout.
    return searchReplyTimeoutMs + static_cast<std::int32_t>((bits + line.BaudRate - 1) / line.BaudRate);
}

int SweepProbeCount(const LineSettings& first) {
    // The two passes together probe every address once per line setting, e.g. 27 settings times
    // 247 addresses is 6669 probes.
    return static_cast<int>(SweepLines(first).size() * OtherAddresses({}).size());
}

std::chrono::milliseconds SilentSweepDuration(const LineSettings& first,
                                              const std::function<std::int32_t(const LineSettings&)>& replyTimeoutMs) {
    const std::size_t probesPerLine = OtherAddresses({}).size();
    std::int64_t total = 0;
    for (const LineSettings& line : SweepLines(first))
        total += static_cast<std::int64_t>(probesPerLine) * replyTimeoutMs(line);
    return std::chrono::milliseconds(total);
}

std::string SweepPlaceText(const SweepPlace& place) {
    // Rounded up so the estimate never shows less than the time left: 406 s reads "6 min 46 s".
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(place.left).count();
    const std::string left = seconds >= 60
                                 ? std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s"
                                 : std::to_string(seconds) + " s";
    return "pass " + std::to_string(place.pass) + " of " + std::to_string(place.passes) + ", setting " +
           std::to_string(place.setting) + " of " + std::to_string(place.settings) + ", at most " + left + " left";
}

std::optional<SweepFound> RunLineSweep(const LineSettings& first, std::uint8_t lastUsed, const SweepSteps& steps) {
    const std::vector<LineSettings> lines = SweepLines(first);
    const std::vector<std::uint8_t> likely = LikelyAddresses(lastUsed);
    // Pass one holds the likely addresses and pass two the rest, so no address is probed twice on
    // a line.
    const std::array<std::vector<std::uint8_t>, 2> passes{likely, OtherAddresses(likely)};
    // What is left when a line of a pass is about to be tried: it and every
    // later line of that pass, then the later passes in full.
    const auto timeLeft = [&](std::size_t pass, std::size_t line) {
        std::int64_t ms = 0;
        for (std::size_t p = pass; p < passes.size(); ++p) {
            // Only the current pass starts at `line`; every later pass counts all of its lines.
            for (std::size_t n = p == pass ? line : 0; n < lines.size(); ++n)
                ms += static_cast<std::int64_t>(passes[p].size()) * steps.replyTimeoutMs(lines[n]);
        }
        return std::chrono::milliseconds(ms);
    };
    int done = 0;
    for (std::size_t pass = 0; pass < passes.size(); ++pass) {
        // Reached only when pass one returned nothing, and called before pass two's first line.
        if (pass == 1)
            steps.secondPass();
        for (std::size_t n = 0; n < lines.size(); ++n) {
            // Called before each line's probes, with the pass and setting counted from 1.
            steps.useLine(lines[n], {.pass = static_cast<int>(pass + 1),
                                     .passes = static_cast<int>(passes.size()),
                                     .setting = static_cast<int>(n + 1),
                                     .settings = static_cast<int>(lines.size()),
                                     .left = timeLeft(pass, n)});
            for (const std::uint8_t slave : passes[pass]) {
                const bool answered = steps.probe(slave);
                // Counted before the answer is checked, so the answering probe is included; `done`
                // runs across both passes up to SweepProbeCount.
                steps.progress(++done);
                // The first answer ends the sweep; no later address or line is tried.
                if (answered)
                    return SweepFound{lines[n], slave};
            }
        }
    }
    return std::nullopt;
}

} // namespace qvm
