/*
 * Decodes the fixed header of a request frame and formats it for the report. ReadRequest fills a
 * Request from six bytes and the function table. Describe turns that Request into one text line.
 */
#include "Request.h"

#include "ModbusProtocol.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qvm::sim {
namespace {

struct Function {
    int code;
    bool write;
    RegisterKind kind;
};

constexpr std::array<Function, 3> kFunctions{{
    {kFcReadHoldingRegisters, false, RegisterKind::Holding},
    {kFcReadInputRegisters, false, RegisterKind::Input},
    {kFcWriteSingleRegister, true, RegisterKind::Holding},
}};

} // namespace

Request ReadRequest(const std::uint8_t* frame) {
    // Reads frame[0..5], so the frame must hold at least six bytes; both words are big-endian.
    const int word1 = frame[2] << 8 | frame[3];
    const int word2 = frame[4] << 8 | frame[5];
    // An unlisted function stays unknown with kind Holding, and word2 serves as both value and
    // count.
    Request r{frame[0], frame[1], word1, word2, word2, false, false, RegisterKind::Holding};
    const auto f = std::find_if(kFunctions.begin(), kFunctions.end(),
                                [&](const Function& candidate) { return candidate.code == r.function; });
    if (f != kFunctions.end()) {
        r.known = true;
        r.write = f->write;
        r.kind = f->kind;
        // A single-register write covers one register. For a read, bytes 00 64 00 0A at offsets
        // 2..5 give register 100 and count 10.
        r.count = f->write ? 1 : word2;
    }
    return r;
}

std::string Describe(const Request& r) {
    const std::string head = " fc=" + std::to_string(r.function) + " slave=" + std::to_string(r.slave);
    if (!r.known)
        return "request" + head;
    const std::string place = head + " reg=" + std::to_string(r.reg);
    return r.write ? "write" + place + " value=" + std::to_string(r.value)
                   : "read" + place + " count=" + std::to_string(r.count);
}

} // namespace qvm::sim
