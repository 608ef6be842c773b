// Gateway port names, and the master's Modbus TCP frames byte for byte
// through the TCP link, against a gateway played by the test on loopback.
#include "GatewayName.h"
#include "ModbusException.h"
#include "ModbusMaster.h"
#include "PortLink.h"
#include "TransactionOutcome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <variant>

namespace qvm {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;

// One row of the parse table: a gateway name and the mode, host and port it must parse to.
struct NameCase {
    const char* name;
    GatewayName::Mode mode;
    const char* host;
    std::uint16_t port;
};

// Each name is checked twice: IsGatewayName must accept it, and ParseGatewayName must give the
// GatewayName alternative of its variant, whose string alternative carries the reason if it does
// not.
TEST(GatewayName, NamesGiveModeHostAndPort) {
    const NameCase cases[] = {
        {"tcp://192.168.1.20", GatewayName::Mode::ModbusTcp, "192.168.1.20", 502},
        {"tcp://gw-3.site.example:1502", GatewayName::Mode::ModbusTcp, "gw-3.site.example", 1502},
        {"rtu-tcp://10.0.0.7:4001", GatewayName::Mode::RtuOverTcp, "10.0.0.7", 4001},
        {"tcp://[fe80::1]:502", GatewayName::Mode::ModbusTcp, "fe80::1", 502},
    };
    for (const NameCase& c : cases) {
        ASSERT_TRUE(IsGatewayName(c.name)) << c.name;
        const auto parsed = ParseGatewayName(c.name);
        // On failure the message prints the reason string, so this get is evaluated only when the
        // variant holds a string.
        ASSERT_TRUE(std::holds_alternative<GatewayName>(parsed)) << c.name << ": " << std::get<std::string>(parsed);
        const GatewayName& g = std::get<GatewayName>(parsed);
        EXPECT_EQ(g.mode, c.mode) << c.name;
        EXPECT_EQ(g.host, c.host) << c.name;
        EXPECT_EQ(g.port, c.port) << c.name;
    }
    EXPECT_EQ(GatewayText(std::get<GatewayName>(ParseGatewayName("tcp://[::1]"))), "tcp://[::1]:502");
    // Serial port paths are not gateway names, and neither is an upper-case scheme or a single
    // slash after the colon.
    for (const char* serial : {"/dev/ttyUSB0", "COM5", "TCP://x", "tcp:/x"})
        EXPECT_FALSE(IsGatewayName(serial)) << serial;
}

// Each bad name must fail with a reason that holds the expected phrase. The last name carries an
// escape byte inside its host, which the reason must not pass through.
TEST(GatewayName, BadNamesSayWhatIsWrongAndPrintNoControlBytes) {
    const std::pair<const char*, const char*> cases[] = {
        {"tcp://", "the gateway's host is a name or an address"},
        {"tcp://host:0", "the TCP port is a number from 1 to 65535"},
        {"tcp://host:65536", "the TCP port is a number from 1 to 65535"},
        {"tcp://host:+502", "the TCP port is a number from 1 to 65535"},
        {"tcp://host:502/x", "the TCP port is a number from 1 to 65535"},
        {"tcp://host/x", "the gateway's host is a name or an address"},
        {"tcp://[::1]/x", "a ':' and the TCP port follow the host"},
        {"tcp://[::1:502", "has no closing ]"},
        {"tcp://[zz]:502", "not an IPv6 address"},
        {"rtu-tcp://10.0.0.7", "give the gateway's TCP port"},
        {"tcp://ho\x1b]0;st:502", "the gateway's host is a name or an address"},
    };
    for (const auto& [name, reason] : cases) {
        const auto parsed = ParseGatewayName(name);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << name;
        const std::string& why = std::get<std::string>(parsed);
        EXPECT_THAT(why, HasSubstr(reason)) << name;
        // Checked for every case, not only the one with the escape byte.
        EXPECT_EQ(why.find('\x1b'), std::string::npos) << why;
    }
}

// A gateway played by the test: listens on a free loopback port, and per
// connection reads each request and writes the replies the test gives.
class LoopbackGateway {
public:
    // The address is value-initialised, so its port is 0 and bind takes any free loopback port.
    // getsockname then reads that port back into the same address. A failure is recorded, but
    // construction goes on.
    LoopbackGateway() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "cannot listen on loopback";
        // Read after getsockname, so it holds the kernel's choice of port.
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackGateway() {
        // A peer still waiting for a request that went elsewhere ends too.
        shutdown(fd_, SHUT_RDWR);
        if (connection_ >= 0)
            shutdown(connection_, SHUT_RDWR);
        // Join before either close, so the peer thread never uses a descriptor that is already
        // closed.
        if (peer_.joinable())
            peer_.join();
        if (connection_ >= 0)
            close(connection_);
        close(fd_);
    }

    std::string Name(const char* scheme = "tcp://") const {
        return scheme + std::string("127.0.0.1:") + std::to_string(port_);
    }

    // Accepts the master, reads one request of requestLength bytes into
    // `request`, then writes each reply in turn; closes the connection when
    // hangUp is set.
    void Serve(std::size_t requestLength, std::vector<Bytes> replies, bool hangUp = false) {
        // Each call starts one peer thread. Request() must join it before the next Serve, or
        // assigning to a joinable std::thread ends the program.
        peer_ = std::thread([this, requestLength, replies = std::move(replies), hangUp] {
            // A connection is accepted only once and then reused by later Serve calls, which is
            // how the tests see one connection kept across requests.
            if (connection_ < 0)
                connection_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // Resizing to zeros first means a request cut short leaves zero bytes where nothing
            // arrived.
            request_.assign(requestLength, 0);
            std::size_t got = 0;
            while (got < requestLength) {
                const ssize_t n = read(connection_, request_.data() + got, requestLength - got);
                // End of stream or a read error ends the peer without sending any reply.
                if (n <= 0)
                    return;
                got += static_cast<std::size_t>(n);
            }
            // Each reply goes out in its own write, so a frame that is dropped and one that is
            // accepted reach the master in that order.
            for (const Bytes& reply : replies)
                if (write(connection_, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
                    return;
            // After a hang-up connection_ is -1, so the next Serve accepts a new connection.
            if (hangUp) {
                close(connection_);
                connection_ = -1;
            }
        });
    }
    // The request the last Serve read, once it has finished.
    const Bytes& Request() {
        // Precondition: a Serve has started a thread. Joining a thread that is not joinable
        // throws.
        peer_.join();
        return request_;
    }

private:
    int fd_;
    // Stays -1 until the first Serve accepts, and returns to -1 after a hang-up.
    int connection_ = -1;
    std::uint16_t port_ = 0;
    std::thread peer_;
    Bytes request_;
};

struct TcpFrameCase {
    const char* name;
    bool write;                 // function 6 of 5 into 1000, else a read of one register at 1000
    std::vector<Bytes> replies; // what the gateway sends back
    // The outcome the master must report, and the exception code it must keep (0 when there is
    // none).
    TransactionOutcome outcome;
    std::uint8_t exception;
};

// Replies are MBAP frames: transaction id, protocol id and length, two bytes each, then the unit
// id and the PDU. In "read", the length 00 05 counts unit 1, function 03, byte count 02 and the
// value 00 05. Exception replies set the high bit of the function (0x83) and carry length 3. The
// late reply has transaction id 0, so it is dropped and the one with id 1 is taken.
const TcpFrameCase kTcpFrameCases[] = {
    {"read", false, {{0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x00, 0x05}}, TransactionOutcome::Ok, 0},
    {"write_echo",
     true,
     {{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x03, 0xE8, 0x00, 0x05}},
     TransactionOutcome::Ok,
     0},
    {"late_reply_to_an_earlier_request_is_dropped",
     false,
     {{0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x00, 0x09},
      {0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x00, 0x05}},
     TransactionOutcome::Ok,
     0},
    {"device_behind_the_gateway_does_not_answer",
     false,
     {{0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x83, 0x0B}},
     TransactionOutcome::Exception,
     0x0B},
    {"gateway_has_no_path",
     false,
     {{0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x83, 0x0A}},
     TransactionOutcome::Exception,
     0x0A},
    {"another_unit",
     false,
     {{0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x02, 0x03, 0x02, 0x00, 0x05}},
     TransactionOutcome::NotTheAnswer,
     0},
    {"no_mbap_header",
     false,
     {{0x00, 0x01, 0x00, 0x07, 0x00, 0x05, 0x01, 0x03, 0x02, 0x00, 0x05}},
     TransactionOutcome::NotTheAnswer,
     0},
    {"rtu_frame_from_a_transparent_gateway",
     false,
     {{0x01, 0x03, 0x02, 0x00, 0x05, 0x78, 0x47}},
     TransactionOutcome::NotTheAnswer,
     0},
};

// gtest prints the case's name in failures instead of its bytes.
void PrintTo(const TcpFrameCase& c, std::ostream* os) { *os << c.name; }

class ModbusTcpFrames : public ::testing::TestWithParam<TcpFrameCase> {};

TEST_P(ModbusTcpFrames, SendsMbapFramesAndJudgesTheReply) {
    const TcpFrameCase& c = GetParam();
    LoopbackGateway gateway;
    PortLink link;
    // The last argument is the reply timeout in milliseconds.
    ASSERT_EQ(link.OpenPort(gateway.Name(), 19200, 2, 0, 8, 200), kLinkOk) << link.LastOpenError();
    EXPECT_EQ(link.Kind().transport, LinkKind::Transport::Tcp);
    EXPECT_EQ(link.Kind().framing, LinkKind::Framing::ModbusTcp);
    ModbusMaster master(link);
    std::vector<std::string> trace;
    master.SetTrace([&](const std::string& line) { trace.push_back(line); });
    // The request is 12 bytes: a 7-byte MBAP header and a 5-byte PDU of function, address and
    // count or value.
    gateway.Serve(12, c.replies);
    // Filled with 0xAA so that a reply which fails can be seen to leave the buffer untouched.
    std::array<std::uint8_t, 2> value{0xAA, 0xAA};
    // Unit 1, address 1000, which is 03 E8 on the wire: a read of one register with function 3, or
    // a write of the value 5.
    const std::int32_t rc =
        c.write ? master.WriteSingleRegister(5, 1, 1000) : master.ReadRegisters(value.data(), 1, 3, 1000, 1);
    const Bytes sent = c.write ? Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x06, 0x03, 0xE8, 0x00, 0x05}
                               : Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x03, 0xE8, 0x00, 0x01};
    // Request() joins the peer, so the bytes are complete before they are compared.
    EXPECT_EQ(gateway.Request(), sent) << "transaction id 1, protocol 0, length 6, unit id = slave, no CRC";
    EXPECT_EQ(master.LastOutcome(), c.outcome);
    // Ok maps to kLinkOk and Timeout to kLinkShort; every other outcome maps to kLinkFailed.
    EXPECT_EQ(rc, c.outcome == TransactionOutcome::Ok        ? kLinkOk
                  : c.outcome == TransactionOutcome::Timeout ? kLinkShort
                                                             : kLinkFailed);
    EXPECT_EQ(master.LastException(), c.exception);
    if (!c.write) {
        // On success the register's two bytes arrive in wire order, 00 05.
        EXPECT_EQ(value, (c.outcome == TransactionOutcome::Ok ? std::array<std::uint8_t, 2>{0x00, 0x05}
                                                              : std::array<std::uint8_t, 2>{0xAA, 0xAA}));
    }
    ASSERT_FALSE(trace.empty());
    // The first trace line is the request in hex after "> ". The literal is split after "0" to
    // share the function byte's first digit.
    EXPECT_EQ(trace.front(), "> 00 01 00 00 00 06 01 0" + std::string(c.write ? "6 03 E8 00 05" : "3 03 E8 00 01"));
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Table, ModbusTcpFrames, ::testing::ValuesIn(kTcpFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModbusTcpFrames, GatewayExceptionsSayWhichSideFailed) {
    EXPECT_EQ(ExceptionText(0x0A), "exception 0A, no path to the device behind the gateway");
    EXPECT_EQ(ExceptionText(0x0B), "exception 0B, no answer from the device behind the gateway");
}

// RTU over TCP: the same RTU frames as on a serial line, CRC and all, and
// no frame silence to wait out (the gateway keeps its own line's).
TEST(RtuOverTcpFrames, SendsRtuFramesOnTheStream) {
    LoopbackGateway gateway;
    PortLink link;
    ASSERT_EQ(link.OpenPort(gateway.Name("rtu-tcp://"), 19200, 2, 0, 8, 200), kLinkOk) << link.LastOpenError();
    EXPECT_EQ(link.Kind().framing, LinkKind::Framing::Rtu);
    int waits = 0;
    // The wait function only counts its calls, so waits stays 0 unless the master asks for a
    // silence between frames.
    ModbusMaster master(link, ModbusMaster::SleepFor,
                        {.now = [] { return std::chrono::steady_clock::now(); },
                         .wait = [&](std::chrono::steady_clock::duration) { ++waits; }});
    std::array<std::uint8_t, 2> value{};
    // Both rounds use the gateway's one accepted connection.
    for (int i = 0; i < 2; ++i) {
        // The RTU request is 8 bytes: unit, function, address, count and a two-byte CRC. The
        // 7-byte reply ends in its CRC.
        gateway.Serve(8, {{0x01, 0x03, 0x02, 0x00, 0x05, 0x78, 0x47}});
        EXPECT_EQ(master.ReadRegisters(value.data(), 1, 3, 1000, 1), kLinkOk);
        EXPECT_EQ(gateway.Request(), (Bytes{0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7A}));
    }
    EXPECT_EQ(value, (std::array<std::uint8_t, 2>{0x00, 0x05}));
    EXPECT_EQ(waits, 0);
}

// The network's share of a reply timeout is twice the connect's round trip,
// which took no longer than the whole open did (on a loaded machine too).
std::chrono::milliseconds NetworkShareAtMost(std::chrono::steady_clock::duration opened) {
    // Rounded up to whole milliseconds: an open of 3.2 ms gives 6.4 ms, which becomes 7 ms.
    return std::chrono::ceil<std::chrono::milliseconds>(2 * opened);
}

// A gateway that accepts and then says nothing: each read ends at the reply
// timeout, the connection stays up. One that hangs up fails the transfer,
// as a serial adapter pulled out does.
TEST(TcpLinkFailures, SilentGatewayTimesOutAndAHangUpFailsTheTransfer) {
    LoopbackGateway gateway;
    PortLink link;
    const auto opening = std::chrono::steady_clock::now();
    // A reply timeout of 150 ms. ReplyTimeout() may add the network's share, but never less than
    // this.
    ASSERT_EQ(link.OpenPort(gateway.Name(), 0, 0, 0, 8, 150), kLinkOk);
    const auto opened = std::chrono::steady_clock::now() - opening;
    EXPECT_GE(link.ReplyTimeout(), 150ms);
    EXPECT_LE(link.ReplyTimeout(), 150ms + NetworkShareAtMost(opened)) << "the network's share is the connect's";
    ModbusMaster master(link);
    std::array<std::uint8_t, 2> value{};
    // With no replies, the gateway reads the request, writes nothing and keeps the connection
    // open, so the master's read ends at its reply timeout.
    gateway.Serve(12, {});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(master.ReadRegisters(value.data(), 1, 3, 1000, 1), kLinkShort);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(master.LastOutcome(), TransactionOutcome::Timeout);
    EXPECT_GE(took, 150ms);
    // The upper bound keeps the test from passing on a wait far longer than the timeout.
    EXPECT_LT(took, 1000ms);
    // Joins the peer so that the next Serve may start a thread.
    gateway.Request();

    // This time the gateway closes after reading, so the master's read sees the end of the stream.
    gateway.Serve(12, {}, true);
    EXPECT_EQ(master.ReadRegisters(value.data(), 1, 3, 1000, 1), kLinkFailed);
    EXPECT_EQ(master.LastOutcome(), TransactionOutcome::PlatformFailure);
    gateway.Request();
    EXPECT_TRUE(link.IsOpen()) << "closing is the owner's business";
    EXPECT_EQ(link.ClosePort(), kLinkOk);
    // A second close of a link that is already closed fails.
    EXPECT_EQ(link.ClosePort(), kLinkFailed);
}

// Closing and opening the same gateway again keeps its one connection (the
// gateway played here serves only the first it accepts), with the new reply
// timeout; another gateway, or a serial port, ends it.
TEST(TcpLinkConnection, OneConnectionPerGatewayAcrossCloseAndOpen) {
    LoopbackGateway gateway;
    PortLink link;
    ModbusMaster master(link);
    std::array<std::uint8_t, 2> value{};
    // The connect is the first open's: the second takes up its connection.
    std::chrono::steady_clock::duration connectedWithin{};
    // Each reply's transaction id follows the loop, 1 then 2. The test expects the second read,
    // made over the kept connection after a close and open, to match id 2.
    for (const std::uint8_t transaction : {1, 2}) {
        const std::int32_t timeoutMs = transaction == 1 ? 150 : 1000;
        const auto opening = std::chrono::steady_clock::now();
        ASSERT_EQ(link.OpenPort(gateway.Name(), 0, 0, 0, 8, timeoutMs), kLinkOk);
        // The second open reuses the connection and can take almost no time, so the first
        // connect's time is kept as the bound.
        connectedWithin = std::max(connectedWithin, std::chrono::steady_clock::now() - opening);
        EXPECT_GE(link.ReplyTimeout(), std::chrono::milliseconds(timeoutMs));
        // The second open's reply timeout of 1000 ms is checked the same way as the first's 150
        // ms.
        EXPECT_LE(link.ReplyTimeout(), std::chrono::milliseconds(timeoutMs) + NetworkShareAtMost(connectedWithin));
        gateway.Serve(12, {{0x00, transaction, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x00, 0x05}});
        ASSERT_EQ(master.ReadRegisters(value.data(), 1, 3, 1000, 1), kLinkOk) << "served on the first connection";
        gateway.Request();
        EXPECT_EQ(link.ClosePort(), kLinkOk);
        EXPECT_FALSE(link.IsOpen());
    }
    EXPECT_TRUE(link.Gateway().Good()) << "kept while good";
    // Opening the same gateway in RTU mode must still succeed, with RTU framing.
    EXPECT_EQ(link.OpenPort(gateway.Name("rtu-tcp://"), 0, 0, 0, 8, 150), kLinkOk);
    EXPECT_EQ(link.Kind().framing, LinkKind::Framing::Rtu) << "another mode is another connection";
}

TEST(TcpLinkFailures, RefusedConnectionAndBadNameEachSayWhatToDo) {
    std::string refusedName;
    {
        // The destructor closes the listening socket, so connects to this port are refused.
        const LoopbackGateway gone;
        refusedName = gone.Name();
    }
    PortLink link;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(link.OpenPort(refusedName, 0, 0, 0, 8, 150), kLinkNoPort);
    // A refused connect fails at once, not after the connect timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kGatewayConnectTimeout);
    EXPECT_THAT(link.LastOpenError(), HasSubstr("connection refused; check the gateway's TCP port"));
    EXPECT_EQ(link.Gateway().LastRefusal(), ConnectRefusal::Refused);
    EXPECT_FALSE(link.IsOpen());

    // Names under ".invalid" never resolve, so the lookup fails.
    EXPECT_EQ(link.OpenPort("tcp://no-such-host.invalid", 0, 0, 0, 8, 150), kLinkNoPort);
    EXPECT_THAT(link.LastOpenError(), HasSubstr("no such host"));
    // The name is rejected when parsed, with the same reason as in the parse table, before any
    // connect.
    EXPECT_EQ(link.OpenPort("rtu-tcp://10.0.0.7", 0, 0, 0, 8, 150), kLinkNoPort);
    EXPECT_THAT(link.LastOpenError(), HasSubstr("give the gateway's TCP port"));
}

// A gateway that is down is tried again only after a pause that grows with
// each failed connect; an open within the pause fails at once with the
// reason of the last connect, and a connect that succeeds starts again.
TEST(TcpLinkFailures, ReconnectsAfterGrowingPauses) {
    std::string name;
    {
        const LoopbackGateway gone;
        name = gone.Name();
    }
    auto now = std::chrono::steady_clock::now();
    PortLink link;
    // The link reads time from now, which only the test moves.
    link.SetClock([&] { return now; });
    const auto open = [&] { return link.OpenPort(name, 0, 0, 0, 8, 150); };
    ASSERT_EQ(open(), kLinkNoPort);
    ASSERT_FALSE(link.WaitedOut()) << "the first connect is tried at once";
    const std::string reason = link.LastOpenError();
    std::vector<std::chrono::seconds> pauses;
    for (int failed = 0; failed < 5; ++failed) {
        std::chrono::seconds waited{0};
        // Each open inside the pause fails without connecting and counts one second. The loop ends
        // at the first open that really connects, which is refused again. For example, after the
        // first failure the open at second 0 is waited out, and the one at second 1 connects,
        // giving a pause of 1 s.
        for (; open() == kLinkNoPort && link.WaitedOut(); ++waited) {
            EXPECT_EQ(link.LastOpenError(), reason);
            now += 1s;
        }
        pauses.push_back(waited);
    }
    // The pause doubles after each failed connect and stops growing at 8 s.
    EXPECT_EQ(pauses, (std::vector<std::chrono::seconds>{1s, 2s, 4s, 8s, 8s}));
    EXPECT_THAT(link.LastOpenError(), HasSubstr("connection refused"));
}

} // namespace
} // namespace qvm
