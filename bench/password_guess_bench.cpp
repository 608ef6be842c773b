// How fast a client can guess the web password of a server opened to a
// network. The password check runs as "/password.cgi" runs it there (the
// session gate's throttle and the exact comparison, here with a count of the
// passwords compared) behind the real HTTP server. Five parallel connections
// try every three-letter password in random order and give up on an answer
// after 150 ms, first from one address, then from five. Prints the passwords
// compared per second once the free tries are spent, and how long a random
// three-letter password survived. Loopback only.
//
//   password_guess_bench [SECONDS]   (each attack's length, default 60)
#include "HttpClient.h"
#include "HttpServer.h"
#include "PasswordCheck.h"
#include "SessionGate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qvm;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kConnections = 5;
constexpr auto kGiveUp = 150ms;

std::vector<std::string> ThreeLetterPasswords() {
    std::vector<std::string> all;
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b)
            for (char c = 'a'; c <= 'z'; ++c)
                all.push_back({a, b, c});
    return all;
}

// The password server: only POST /password.cgi, answered as on a network.
class PasswordServer {
public:
    explicit PasswordServer(std::string password)
        : password_(std::move(password)),
          server_(web::HttpServerOptions{.listenAddress = "127.0.0.1", .port = 0},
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

// One guess on a new connection; true only for an answer "yes" within the
// attacker's patience.
bool Guess(std::uint16_t port, const std::string& from, const std::string& password) {
    try {
        test::RawHttpConnection connection(port, "127.0.0.1", from);
        connection.Send(test::RequestBytes("POST", "/password.cgi",
                                           {{"Content-Type", "application/x-www-form-urlencoded"}}, "psw:" + password));
        const auto answer = connection.ReadUntilClosed(kGiveUp);
        return answer && answer->find("\"yes\"") != std::string::npos;
    } catch (const std::exception&) {
        return false; // refused or reset: the server was full
    }
}

void Attack(const char* title, const std::vector<std::string>& from, std::chrono::seconds length) {
    std::mt19937 random(std::random_device{}());
    std::vector<std::string> candidates = ThreeLetterPasswords();
    std::shuffle(candidates.begin(), candidates.end(), random);
    const std::string password =
        candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(random)];
    PasswordServer server(password);

    // The free tries of every address the attack comes from, spent.
    for (const std::string& address : from)
        for (int i = 0; i < web::PasswordThrottle::kFreeWrongPasswords; ++i)
            Guess(server.Port(), address, "wrong");
    std::this_thread::sleep_for(web::PasswordThrottle::kHeldBackDelay);

    const long comparedBefore = server.Compared();
    const auto start = Clock::now();
    std::atomic<std::size_t> next{0};
    std::atomic<long> requests{0};
    std::atomic<bool> found{false};
    std::optional<Clock::duration> foundAfter;
    std::atomic_flag foundOnce = ATOMIC_FLAG_INIT;
    std::vector<std::thread> connections;
    for (int i = 0; i < kConnections; ++i)
        connections.emplace_back([&, i] {
            const std::string& address = from[static_cast<std::size_t>(i) % from.size()];
            while (!found && Clock::now() - start < length) {
                const std::size_t n = next++ % candidates.size();
                ++requests;
                if (Guess(server.Port(), address, candidates[n]) && !foundOnce.test_and_set()) {
                    foundAfter = Clock::now() - start;
                    found = true;
                }
            }
        });
    for (auto& connection : connections)
        connection.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long compared = server.Compared() - comparedBefore;
    const double rate = compared / seconds;

    std::printf("%s: %ld guesses sent, %ld compared in %.1f s: %.2f passwords compared a second\n", title,
                requests.load(), compared, seconds, rate);
    if (foundAfter)
        std::printf("  the password fell after %.1f s\n", std::chrono::duration<double>(*foundAfter).count());
    else
        std::printf("  the password survived the whole %.0f s; at this rate half of the %zu three-letter "
                    "passwords take %.0f s to try\n",
                    seconds, candidates.size(), rate > 0 ? candidates.size() / 2 / rate : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::atoi(argv[1]) : 60);
    std::printf("%d parallel connections, each giving up on an answer after %lld ms, %lld s an attack\n", kConnections,
                static_cast<long long>(kGiveUp.count()), static_cast<long long>(length.count()));
    Attack("one address", {"127.0.0.1"}, length);
    Attack("five addresses", {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}, length);
    return 0;
}
