#include "MbapFraming.h"

#include <algorithm>
#include <chrono>

namespace qvm {
namespace {

// Transaction id, protocol id (0), length of what follows; the unit id ends
// the header, and the length counts it.
constexpr std::size_t kHeaderLength = 6;
constexpr std::size_t kUnitIdLength = 1;
constexpr std::size_t kLongestPdu = 253;
// Function code with the exception bit, exception code.
constexpr std::size_t kExceptionPduLength = 2;

std::uint16_t Field(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

void PutField(std::uint8_t* at, std::size_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

} // namespace

std::span<const std::uint8_t> MbapFraming::Frame(std::uint8_t slave, std::span<const std::uint8_t> pdu) {
    std::uint8_t* f = request_.data();
    PutField(f, ++transactionId_);
    PutField(f + 2, 0);
    PutField(f + 4, kUnitIdLength + pdu.size());
    f[kHeaderLength] = slave;
    std::copy(pdu.begin(), pdu.end(), f + kHeaderLength + kUnitIdLength);
    requestLength_ = kHeaderLength + kUnitIdLength + pdu.size();
    return {f, requestLength_};
}

FramedReply MbapFraming::Exchange(std::size_t replyPduLength, std::span<const std::uint8_t>) {
    // Whatever is left of an earlier exchange would otherwise be read as
    // this reply's header.
    link_.DiscardInput();
    FramedReply r;
    r.expected = kHeaderLength + kUnitIdLength + replyPduLength;
    r.rc = link_.Send(std::span(request_.data(), requestLength_));
    std::size_t received = 0;
    const std::uint8_t* bytes = reply_.data();
    while (r.rc == kLinkOk) {
        received = 0;
        r.rc = ReceiveUpTo(kHeaderLength + kUnitIdLength, received);
        if (r.rc != kLinkOk)
            break;
        const std::size_t length = Field(bytes + 4);
        if (Field(bytes + 2) != 0 || length <= kUnitIdLength || length > kUnitIdLength + kLongestPdu) {
            r.intact = true;
            break;
        }
        r.rc = ReceiveUpTo(kHeaderLength + length, received);
        if (r.rc != kLinkOk || Field(bytes) != transactionId_)
            continue;
        const std::size_t pduLength = length - kUnitIdLength;
        r.intact = true;
        // A PDU of another length than the request's reply or an exception
        // answers something else.
        r.fromSlave = bytes[kHeaderLength] == request_[kHeaderLength] &&
                      (pduLength == replyPduLength || pduLength == kExceptionPduLength);
        r.pdu = std::span(bytes + kHeaderLength + kUnitIdLength, pduLength);
        break;
    }
    r.frame = std::span(bytes, received);
    return r;
}

std::int32_t MbapFraming::ReceiveUpTo(std::size_t upTo, std::size_t& received) {
    std::size_t got = 0;
    const std::int32_t rc = link_.Receive(std::span(reply_.data() + received, upTo - received),
                                          std::chrono::steady_clock::now() + link_.ReplyTimeout(), got);
    received += got;
    return rc;
}

} // namespace qvm
