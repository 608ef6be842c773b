// The --url client against a hostile server on loopback: whatever the
// server sends, or however slowly, the command's memory stays bounded and
// it ends within its stated time.
#include "RunProgram.h"
#include "SettingsModel.h"
#include "WebSettingsTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace qvm {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// A server on a free loopback port that answers each connection in turn
// with its answer function, until the client goes or the server ends.
class HostileServer {
public:
    // Sends to the client; false once it has gone.
    using Send = std::function<bool(std::string_view)>;
    using Answer = std::function<void(const std::string& request, const Send& send)>;

    // Port 0 in the value-initialised address lets the system choose. The serving thread is
    // started last, so listener_ and port_ are already set when Serve first reads them.
    explicit HostileServer(Answer answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback port for the server");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // stop_ is set first so that both Serve's loop and a send loop still running see it within one
    // 50 ms poll. The thread is joined before the listener is closed, so it never polls a closed
    // descriptor.
    ~HostileServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool Stopping() const { return stop_; }

private:
    // One connection at a time: answer_ runs on this thread, so the next accept waits until the
    // answer returns or the client has gone.
    void Serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            // The 50 ms poll timeout makes the loop check stop_ again; a timeout or a poll error
            // both just go round.
            if (::poll(&waiting, 1, 50) != 1)
                continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const std::string request = Request(client);
            // send may take only part of the data, so the rest is sent until none is left.
            // MSG_NOSIGNAL turns a write to a client that has gone into an error instead of
            // SIGPIPE, and that error ends the answer with false.
            answer_(request, [&](std::string_view data) {
                while (!data.empty() && !stop_) {
                    const ssize_t sent = ::send(client, data.data(), data.size(), MSG_NOSIGNAL);
                    if (sent <= 0)
                        return false;
                    data.remove_prefix(static_cast<std::size_t>(sent));
                }
                return !stop_;
            });
            ::close(client);
        }
    }

    // The head and, for a POST, its body.
    static std::string Request(int client) {
        // Reads until the blank line that ends the head; when the connection ends first, whatever
        // arrived is returned.
        std::string request;
        char buffer[4096];
        std::size_t end = std::string::npos;
        while ((end = request.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return request;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        // 16 is the length of "Content-Length: ". With the head ending at end 100 and
        // "Content-Length: 8", reading goes on until the request holds 100 + 4 + 8 = 112
        // characters, or the client stops sending.
        const auto length = request.find("Content-Length: ");
        const std::size_t body = length == std::string::npos ? 0 : std::stoul(request.substr(length + 16));
        while (request.size() < end + 4 + body) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        return request;
    }

    Answer answer_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The head of a chunked 200 answer, to which the cases add their endless parts.
constexpr std::string_view kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// A piece, sent again and again until the client goes.
HostileServer::Answer Endless(std::string start, std::string piece) {
    // start goes out once; then piece is repeated into a block of at least 16 KiB so each send
    // moves a lot. "ext=value;" has 10 characters, so 1639 copies give 16390, the first size at or
    // above 16384.
    return [=](const std::string&, const HostileServer::Send& send) {
        if (!send(start))
            return;
        std::string block;
        while (block.size() < 16 * 1024)
            block += piece;
        // Ends only when the client has gone or the server is stopping.
        while (send(block)) {
        }
    };
}

struct HostileCase {
    std::string_view what;
    HostileServer::Answer answer;
    std::string_view reason; // how the command names it
};

// Far above what the command needs, far below what an unbounded one took.
constexpr long kMemoryGrowthKilobytes = 10 * 1024;

// A run against a server that closes without answering gives the baseline peak; each hostile case
// may grow memory over it by less than kMemoryGrowthKilobytes and must end within kWebCommandTime.
TEST(WebClientBounds, AHostileAnswerCostsLittleMemoryAndEndsTheCommandInTime) {
    // The answer sends nothing, so Serve closes the connection right after reading the request.
    const HostileServer closing([](const std::string&, const HostileServer::Send&) {});
    const test::RunResult baseline = test::RunProgram({QVM_CONFIGURATOR_PATH, "get", "--url", closing.Url()});
    ASSERT_EQ(baseline.exitCode, 1) << baseline.output;

    // "1;" opens a chunk header whose extension never ends; the trailer case ends the last chunk
    // with "0" and then never ends the trailer; "1000" is hexadecimal, 4096 bytes per chunk; the
    // slow drip sends a 1-byte chunk every 20 ms, so no single read waits long, yet the answer
    // never finishes.
    const HostileCase cases[] = {
        {"an endless chunk extension", Endless(std::string(kChunked) + "1;", "ext=value;"), "chunk header"},
        {"an endless trailer", Endless(std::string(kChunked) + "1\r\nx\r\n0\r\n", "X-Trailer: value\r\n"),
         "the trailer"},
        {"an endless head", Endless("HTTP/1.1 200 OK\r\n", "X-Header: value\r\n"), "head"},
        {"an endless body", Endless(std::string(kChunked), "1000\r\n" + std::string(4096, 'x') + "\r\n"),
         "larger than 256 KB"},
        {"a body said to be endless", Endless("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", "x"),
         "larger than 256 KB"},
        {"a slow drip",
         [](const std::string&, const HostileServer::Send& send) {
             if (!send(kChunked))
                 return;
             while (send("1\r\nx\r\n"))
                 std::this_thread::sleep_for(20ms);
         },
         "no answer within"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server for each case; its destructor stops and joins its thread before the next
        // case starts.
        const HostileServer server(c.answer);
        const auto start = Clock::now();
        const test::RunResult r = test::RunProgram({QVM_CONFIGURATOR_PATH, "get", "--url", server.Url()});
        const auto took = Clock::now() - start;
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_THAT(r.output, HasSubstr(c.reason));
        EXPECT_LT(r.peakKilobytes - baseline.peakKilobytes, kMemoryGrowthKilobytes);
        EXPECT_LT(took, kWebCommandTime);
        // Prints each case's peak, its growth over the baseline and its time, as a record beside
        // the pass or fail.
        std::printf("%-28s peak %ld KB (%+ld KB over a closed connection), %lld ms\n", std::string(c.what).c_str(),
                    r.peakKilobytes, r.peakKilobytes - baseline.peakKilobytes,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }
}

// A configurator whose readouts hold every setting, read, and that is
// busy for every write.
void BusyConfigurator(const std::string& request, const HostileServer::Send& send, Clock::duration delay) {
    // The delay comes before any answer, so each request the client makes costs at least that
    // long.
    std::this_thread::sleep_for(delay);
    if (request.starts_with("POST /setdata.cgi")) {
        send("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 5\r\n\r\nbusy\n");
        return;
    }
    if (!request.starts_with("GET /get_settings_snapshot.cgi")) {
        send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    std::string readout;
    for (const SettingRow& row : SettingRows())
        readout += (readout.empty() ? "{\"settings\":{\"" : ",\"") + std::string(row.key) + "\":0";
    readout += R"(},"read":{"unknown":[],"stale":{}},"writes":{}})";
    send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(readout.size()) + "\r\n\r\n" + readout);
}

// Retries and pauses stay within the command's time, however the server
// spreads its answers.
TEST(WebClientBounds, RetriesDoNotStretchTheCommandsTime) {
    // Both limits are 1.5 s, the figures the expected message names.
    const WebCommandTime time{1500ms, 1500ms};
    const SettingRow& row = *FindSettingRow("brlevel");
    // With no delay the busy writes end on their own; with 700 ms per answer only a few answers
    // fit in the time, so the client's own limit must stop the retries. Either way is accepted,
    // but both must end in time.
    for (const Clock::duration delay : {Clock::duration::zero(), Clock::duration(700ms)}) {
        const HostileServer server([&](const std::string& request, const HostileServer::Send& send) {
            BusyConfigurator(request, send, delay);
        });
        const auto start = Clock::now();
        try {
            const auto target = OpenWebSettingsTarget(server.Url(), "", time);
            target->Read();
            // Every write is answered 503, so the row's result must not be empty.
            EXPECT_NE(target->Write({{&row, "1"}}).front(), "");
        } catch (const TargetUnreachable& e) {
            EXPECT_THAT(e.what(), HasSubstr("did not finish within the command's time (1.5 s, and 1.5 s more"));
        }
        // A margin for a loaded machine: the time itself is never waited past.
        EXPECT_LT(Clock::now() - start, time.command + time.perWrite + 1500ms);
    }
}

} // namespace
} // namespace qvm
