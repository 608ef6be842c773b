// How fast clients can guess the web password of a server opened to a
// network, and whether the operator and a browser still get in meanwhile.
// The password check runs as "/password.cgi" runs it there (the session
// gate's throttle and the exact comparison, with a count of the passwords
// compared) behind the real HTTP server with the network listen's rules, on
// 127.0.0.1; the clients are loopback addresses (127.0.x.y) acting as hosts
// elsewhere. Each attack is bounded in time and its guesses give up on an
// answer after 150 ms. Prints:
//   - passwords compared a second from one address, and from 300 addresses
//     in turn, once their free tries are spent;
//   - the expected time to guess a password the program makes, at the best
//     rate measured;
//   - how often the operator's right password, from an address of its own,
//     is accepted within 2 s during the flood from 300 addresses;
//   - how many of 36 pages a browser from a new address gets while 20 peers
//     each hold their places with slow heads and slow bodies.
//
//   password_guess_bench [SECONDS]   (each attack's length, default 20)
#include "HttpClient.h"
#include "HttpServer.h"
#include "PasswordCheck.h"
#include "SessionGate.h"
#include "WebPassword.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qvm;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kConnections = 8;
constexpr auto kGiveUp = 150ms;
constexpr int kRotatingAddresses = 300;

// 127.0.1.1 and on: a client address for each n.
std::string ClientAddress(int n, int third = 1) {
    return "127.0." + std::to_string(third + n / 250) + "." + std::to_string(n % 250 + 1);
}

web::HttpServerOptions NetworkOptions() {
    web::HttpServerOptions options;
    options.port = 0;
    options.networkRules = true;
    return options;
}

// The password server: only POST /password.cgi, answered as on a network.
class PasswordServer {
public:
    explicit PasswordServer(std::string password)
        : password_(std::move(password)),
          server_(NetworkOptions(),
                  [this](const web::HttpRequest& request, web::HttpResponse& response) { Answer(request, response); }) {
        server_.Start();
    }

    std::uint16_t Port() const { return server_.Port(); }
    long Compared() const { return compared_; }

private:
    void Answer(const web::HttpRequest& request, web::HttpResponse& response) {
        auto outcome = gate_.CheckPassword(request.PeerAddress, [&] {
            ++compared_;
            return web::PasswordIsExactly(request.FormParams, password_);
        });
        response.Delay = outcome.delay;
        response.SetCookie = std::move(outcome.setCookie);
        response.ContentText = web::PasswordAnswer(outcome.right);
    }

    std::string password_;
    web::SessionGate gate_;
    std::atomic<long> compared_{0};
    web::HttpServer server_;
};

// One password on a new connection; true only for an answer "yes" within
// patience.
bool Try(std::uint16_t port, const std::string& from, const std::string& password,
         std::chrono::milliseconds patience = kGiveUp) {
    try {
        test::RawHttpConnection connection(port, "127.0.0.1", from);
        connection.Send(test::RequestBytes("POST", "/password.cgi",
                                           {{"Content-Type", "application/x-www-form-urlencoded"}}, "psw:" + password));
        const auto answer = connection.ReadUntilClosed(patience);
        return answer && answer->find("\"yes\"") != std::string::npos;
    } catch (const std::exception&) {
        return false; // refused or reset
    }
}

struct Flood {
    double comparedPerSecond = 0;
    int operatorIn = 0;
    int operatorTries = 0;
};

// Wrong passwords from the addresses in turn on parallel connections for
// length, after their free tries; with operatorTries, the operator sends
// the right password from an address of its own that many times, evenly.
Flood Attack(const char* title, int addresses, std::chrono::seconds length, int operatorTries = 0) {
    const std::string password = web::NewWebPassword();
    PasswordServer server(password);
    for (int a = 0; a < addresses; ++a)
        for (int i = 0; i < web::PasswordThrottle::kFreeWrongPasswords; ++i)
            Try(server.Port(), ClientAddress(a), "wrong");

    const long comparedBefore = server.Compared();
    const auto start = Clock::now();
    std::atomic<int> next{0};
    std::atomic<long> sent{0};
    std::vector<std::thread> connections;
    for (int i = 0; i < kConnections; ++i)
        connections.emplace_back([&] {
            while (Clock::now() - start < length) {
                Try(server.Port(), ClientAddress(next++ % addresses), "guess" + std::to_string(sent++));
            }
        });
    Flood flood;
    flood.operatorTries = operatorTries;
    for (int i = 0; i < operatorTries; ++i) {
        std::this_thread::sleep_until(start + length * (i + 1) / (operatorTries + 1));
        const auto asked = Clock::now();
        if (Try(server.Port(), ClientAddress(i, 200), password, 2s) && Clock::now() - asked <= 2s)
            ++flood.operatorIn;
    }
    for (auto& connection : connections)
        connection.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long compared = server.Compared() - comparedBefore - flood.operatorIn;
    flood.comparedPerSecond = compared / seconds;
    std::printf("%s: %ld guesses sent, %ld compared in %.1f s after the free tries: %.2f a second in all, "
                "%.3f a second per address\n",
                title, sent.load(), compared, seconds, flood.comparedPerSecond, flood.comparedPerSecond / addresses);
    return flood;
}

// How many of 36 pages a browser from a new address gets while peers each
// hold their two places and more with requests that never end.
int BrowserDuringSlowPeers(int peers) {
    web::HttpServer server(NetworkOptions(), [](const web::HttpRequest&, web::HttpResponse& response) {
        response.ContentText = "ok";
    });
    server.Start();
    std::vector<std::unique_ptr<test::RawHttpConnection>> slow;
    for (int peer = 0; peer < peers; ++peer)
        for (int i = 0; i < 2; ++i) {
            slow.push_back(std::make_unique<test::RawHttpConnection>(server.Port(), "127.0.0.1", ClientAddress(peer)));
            slow.back()->Send("POST /slow HTTP/1.1\r\nHost: x\r\n");
            slow.push_back(std::make_unique<test::RawHttpConnection>(server.Port(), "127.0.0.1", ClientAddress(peer)));
            slow.back()->Send("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nab");
        }
    int answered = 0;
    for (int page = 0; page < 36; ++page) {
        try {
            answered += test::Exchange(server.Port(), test::RequestBytes("GET", "/page"), "127.0.0.1",
                                       ClientAddress(0, 220))
                            .body == "ok";
        } catch (const std::exception&) {
        }
    }
    return answered;
}

} // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::max(1, std::atoi(argv[1])) : 20);
    std::printf("%d parallel connections, each guess giving up after %lld ms, %lld s an attack\n", kConnections,
                static_cast<long long>(kGiveUp.count()), static_cast<long long>(length.count()));
    const Flood one = Attack("one address", 1, length);
    const Flood many = Attack("300 addresses in turn, the operator 10 times", kRotatingAddresses, length, 10);
    const double best = std::max(one.comparedPerSecond, many.comparedPerSecond);
    const double bits = 4 * 5 * std::log2(31.0);
    const double years = std::pow(2.0, bits - 1) / std::max(best, 1e-9) / (365.25 * 24 * 3600);
    std::printf("a made password (%.1f bits) at %.2f compared a second: half its space takes %.3g years\n", bits, best,
                years);
    std::printf("the operator's right password within 2 s during the flood: %d of %d\n", many.operatorIn,
                many.operatorTries);
    for (const int peers : {3, 20})
        std::printf("a browser from a new address while %d peers send slowly: %d of 36 pages\n", peers,
                    BrowserDuringSlowPeers(peers));
    return 0;
}
