#include "RtuFraming.h"

#include "ModbusCrc16.h"
#include "ModbusProtocol.h"

#include <algorithm>

namespace qvm {
namespace {

constexpr std::size_t kReplyOffset = 256;
// Slave, function code with the exception bit, exception code, CRC: the
// shortest reply there is.
constexpr std::size_t kExceptionReplyLength = 5;
// The slave address before the PDU and the CRC after it.
constexpr std::size_t kAddressLength = 1;
constexpr std::size_t kCrcLength = 2;
// The longest reply head the transactions expect: the slave and a write's PDU.
constexpr std::size_t kMaxReplyHead = 8;

// The reply's first bytes refuse the request: its slave, and its function
// code with the exception bit set.
bool RefusesRequest(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> replyHead) {
    return reply.size() >= 2 && reply[0] == replyHead[0] && reply[1] == (replyHead[1] | kExceptionBit);
}

// The first bytes received are the request's own, and cannot be the reply's
// unless the adapter is known to echo: a write's reply is its request again.
bool BeginsAsEcho(std::span<const std::uint8_t> head, std::span<const std::uint8_t> request,
                  std::span<const std::uint8_t> replyHead, bool echoes) {
    if (!std::equal(head.begin(), head.end(), request.begin()))
        return false;
    const std::size_t common = std::min(head.size(), replyHead.size());
    return echoes || !std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(common), replyHead.begin());
}

} // namespace

RtuFraming::RtuFraming(DeviceLink& link, LineClock clock) : link_(link), clock_(std::move(clock)) {}

void RtuFraming::KeepSilence() {
    // Through a transparent gateway the gateway keeps its own line's silence:
    // it knows that line's baud rate, and frames are apart on the stream.
    if (!lastByte_ || link_.Kind().transport != LinkKind::Transport::Serial)
        return;
    const auto quietFrom = *lastByte_ + RtuFrameSilence(link_.Kind().baud);
    const auto now = clock_.now();
    if (now < quietFrom)
        clock_.wait(quietFrom - now);
}

std::span<const std::uint8_t> RtuFraming::Frame(std::uint8_t slave, std::span<const std::uint8_t> pdu) {
    FrameBuffer.fill(0);
    KeepSilence();
    std::uint8_t* f = FrameBuffer.data();
    f[0] = slave;
    std::copy(pdu.begin(), pdu.end(), f + kAddressLength);
    const std::size_t body = kAddressLength + pdu.size();
    const std::uint16_t crc = ModbusCrc16(f, body);
    f[body] = static_cast<std::uint8_t>(crc >> 8);
    f[body + 1] = static_cast<std::uint8_t>(crc);
    requestLength_ = body + kCrcLength;
    return {f, requestLength_};
}

FramedReply RtuFraming::Exchange(std::size_t replyPduLength, std::span<const std::uint8_t> replyPduHead) {
    std::array<std::uint8_t, kMaxReplyHead> headBytes{FrameBuffer[0]};
    const std::size_t headLength = kAddressLength + std::min(replyPduHead.size(), kMaxReplyHead - kAddressLength);
    std::copy_n(replyPduHead.begin(), headLength - kAddressLength, headBytes.begin() + kAddressLength);
    const std::span<const std::uint8_t> replyHead(headBytes.data(), headLength);
    const std::size_t replyLength = kAddressLength + replyPduLength + kCrcLength;

    // A byte left over from an earlier exchange (a late reply, line noise)
    // would otherwise become the first byte of this reply.
    link_.DiscardInput();
    FramedReply r;
    std::size_t received = 0;
    bool echoDropped = false;
    r.rc = link_.Send(std::span(FrameBuffer.data(), requestLength_));
    if (r.rc == kLinkOk)
        r.rc = ReceiveReply(replyLength, replyHead, received, echoDropped);
    const std::uint8_t* reply = FrameBuffer.data() + kReplyOffset;
    const bool refused = r.rc == kLinkOk && received == kExceptionReplyLength && received < replyLength;
    r.expected = refused ? received : replyLength;
    r.frame = std::span(reply, received);
    r.intact = r.rc == kLinkOk && ModbusCrc16(reply, r.expected) == 0;
    r.fromSlave = received > 0 && reply[0] == FrameBuffer[0];
    if (r.intact)
        r.pdu = std::span(reply + kAddressLength, r.expected - kAddressLength - kCrcLength);
    // What was dropped was the request itself.
    if (echoDropped)
        r.echo = std::span(FrameBuffer.data(), requestLength_);
    return r;
}

std::int32_t RtuFraming::ReceiveReply(std::size_t replyLength, std::span<const std::uint8_t> replyHead,
                                      std::size_t& received, bool& echoDropped) {
    const std::span<const std::uint8_t> request(FrameBuffer.data(), requestLength_);
    // Every reply is at least as long as an exception reply, whose function
    // code says that nothing more follows.
    const std::size_t first = std::min(replyLength, kExceptionReplyLength);
    const std::span<const std::uint8_t> head(FrameBuffer.data() + kReplyOffset, first);
    std::int32_t rc = ReceiveUpTo(first, received);
    if (rc != kLinkOk)
        return rc;
    if (BeginsAsEcho(head, request, replyHead, echoes_)) {
        echoDropped = DropEcho(received, rc);
        if (echoDropped)
            rc = ReceiveUpTo(first, received);
        if (rc != kLinkOk)
            return rc;
    } else if (!std::equal(head.begin(), head.end(), request.begin())) {
        // An echoing adapter would have handed the request back first.
        echoes_ = false;
    }
    if (received >= replyLength || RefusesRequest(head, replyHead))
        return rc;
    return ReceiveUpTo(replyLength, received);
}

std::int32_t RtuFraming::ReceiveUpTo(std::size_t upTo, std::size_t& received) {
    std::size_t got = 0;
    const std::int32_t rc = link_.Receive(std::span(FrameBuffer.data() + kReplyOffset + received, upTo - received),
                                          std::chrono::steady_clock::now() + link_.ReplyTimeout(), got);
    if (got > 0)
        lastByte_ = clock_.now();
    received += got;
    return rc;
}

bool RtuFraming::DropEcho(std::size_t& received, std::int32_t& rc) {
    const std::uint8_t* bytes = FrameBuffer.data() + kReplyOffset;
    rc = ReceiveUpTo(requestLength_, received);
    if (rc != kLinkOk || !std::equal(bytes, bytes + requestLength_, FrameBuffer.data()))
        return false;
    echoes_ = true;
    received = 0;
    return true;
}

} // namespace qvm
