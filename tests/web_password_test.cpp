/*
 * Tests the web password check, and the sessions and throttle that guard a server open to a
 * network. Pure functions such as PasswordMatches, ContainsInConstantTime and PeerKey are checked
 * by tables. SessionGate and PasswordThrottle take an injected clock, and the gate also takes a
 * token maker, so expiry, hold-backs and reports are traced in exact time steps. The
 * WebFrontServer tests send requests through its test interface and set clientAddress to act as
 * different peers. They time the answers with the real clock, because a held-back answer really
 * waits before it arrives.
 */
#include "PasswordCheck.h"
#include "PasswordThrottle.h"
#include "PeerKey.h"
#include "WebFrontServer.h"
#include "WebPassword.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvm::web {
namespace {

// The exact response bodies of /password.cgi for a right and a wrong password.
constexpr const char* kYes = R"({"pswAnswer":"yes"})";
constexpr const char* kNo = R"({"pswAnswer":"no"})";

// A yes needs the text to contain "psw:" followed by the password, anywhere, with any text after
// it, compared byte for byte. A change of case, a space or a percent-encoded colon all fail. With
// an empty password only "psw:" itself must appear, so an empty text is refused but "abc psw:x"
// passes.
TEST(WebPassword, AnswersWhetherTheTextHoldsThePrefixedPassword) {
    const struct {
        std::string parameterText;
        std::string password;
        const char* answer;
    } cases[] = {
        {"psw:vokem", "vokem", kYes},
        {"x=1&psw:vokem&y=2", "vokem", kYes},
        {"psw:vokemvokem", "vokem", kYes},
        {"psw:psw:vokem", "vokem", kYes},
        {"psw:VOKEM", "vokem", kNo},
        {"PSW:vokem", "vokem", kNo},
        {"psw:voke", "vokem", kNo},
        {"vokem", "vokem", kNo},
        {"psw: vokem", "vokem", kNo},
        {"psw%3Avokem", "vokem", kNo},
        {"", "vokem", kNo},
        {"", "", kNo},
        {"psw:", "", kYes},
        {"abc psw:x", "", kYes},
        {"psw", "", kNo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.parameterText + "' against '" + c.password + "'");
        EXPECT_EQ(PasswordAnswer(PasswordMatches(c.parameterText, c.password)), c.answer);
    }
}

// Zero bytes inside either string count as ordinary bytes, so lengths come from the std::string
// objects, not from a terminator.
TEST(WebPassword, ConstantTimeSearchFindsEveryPlace) {
    EXPECT_TRUE(ContainsInConstantTime("abc", "abc"));
    EXPECT_TRUE(ContainsInConstantTime("xxabc", "abc"));
    EXPECT_TRUE(ContainsInConstantTime("abcxx", "abc"));
    EXPECT_FALSE(ContainsInConstantTime("xxab", "abc"));
    EXPECT_FALSE(ContainsInConstantTime("ab", "abc"));
    EXPECT_TRUE(ContainsInConstantTime(std::string("a\0b", 3), std::string("\0b", 2)));
    EXPECT_FALSE(ContainsInConstantTime(std::string("ab\0", 3), std::string("b\0\0", 3)))
        << "bytes beyond the text never match, not even zero bytes";
}

// The password variable set, or removed (nullptr). Windows' C library has no
// setenv, and an empty value removes the variable there.
void SetPasswordVariable(const char* value) {
#ifdef _WIN32
    ::_putenv_s("QVM_WEB_PASSWORD", value ? value : "");
#else
    // The last argument of setenv, 1, overwrites any value already set.
    value ? ::setenv("QVM_WEB_PASSWORD", value, 1) : ::unsetenv("QVM_WEB_PASSWORD");
#endif
}

// The environment variable overrides the default, and is read when the
// settings are made.
TEST(WebPassword, EnvironmentOverridesTheDefault) {
    // With the variable unset the default is "vokem". Unsetting the variable right after building
    // the settings requires that the value is taken at construction, not read later.
    SetPasswordVariable(nullptr);
    EXPECT_EQ(WebPasswordFromEnvironment(), "vokem");
    EXPECT_EQ(WebFrontSettings{}.webPassword, "vokem");

    SetPasswordVariable("s3cret");
    WebFrontSettings settings;
    SetPasswordVariable(nullptr);
    EXPECT_EQ(settings.webPassword, "s3cret");
}

TEST(WebPassword, EmptyVariableStillOverrides) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no empty environment variable: setting one removes it";
#endif
    // A variable that is set but empty still counts as set: the empty string replaces the default.
    SetPasswordVariable("");
    EXPECT_EQ(WebPasswordFromEnvironment(), "");
    SetPasswordVariable(nullptr);
}

// The endpoint as a browser reaches it.
class WebPasswordEndpoint : public ::testing::Test {
protected:
    // Builds a new server for each call, so no state carries between calls. It sends the
    // parameters as a GET query or as a POST body of the given type, and requires status 200 and a
    // Content-Length equal to the body's size.
    static std::string Ask(const std::string& password, const std::string& method, const std::string& parameters,
                           const std::string& contentType = "application/x-www-form-urlencoded") {
        WebFrontServer server(WebFrontSettings{"/nonexistent", password, {}});
        const test::HttpAnswer answer =
            method == "GET" ? server.Get("/password.cgi?" + parameters)
                            : server.Send("POST", "/password.cgi", {{"Content-Type", contentType}}, parameters);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.Header("Content-Length"), std::to_string(answer.body.size()));
        return answer.body;
    }
};

TEST_F(WebPasswordEndpoint, GetAndFormPostAnswerAlike) {
    EXPECT_EQ(Ask("vokem", "GET", "psw:vokem"), kYes);
    EXPECT_EQ(Ask("vokem", "POST", "psw:vokem"), kYes);
    // The form content type is recognised whatever its case, and with a charset parameter after
    // it.
    EXPECT_EQ(Ask("vokem", "POST", "psw:vokem", "Application/X-WWW-Form-Urlencoded; charset=utf-8"), kYes);
    EXPECT_EQ(Ask("vokem", "GET", "psw:nope"), kNo);
    EXPECT_EQ(Ask("vokem", "POST", "psw:vokem", "text/plain"), kNo) << "a body of another type arrives empty";
    // Even an empty password isn't matched when the body is ignored, because the empty text lacks
    // "psw:".
    EXPECT_EQ(Ask("", "POST", "psw:", "text/plain"), kNo);
}

// 190 x's plus the 9 characters of "psw:vokem" end at character 199 and match. With 191 x's the
// final "m" falls at 200 and the password is missed. Since "psw:" takes 4 of the 199, a
// 195-character password is the longest that can match.
TEST_F(WebPasswordEndpoint, OnlyTheFirst199CharactersAreSearched) {
    EXPECT_EQ(Ask("vokem", "GET", std::string(190, 'x') + "psw:vokem"), kYes);
    EXPECT_EQ(Ask("vokem", "GET", std::string(191, 'x') + "psw:vokem"), kNo);

    const std::string longest(195, 'p');
    EXPECT_EQ(Ask(longest, "GET", "psw:" + longest), kYes);
    const std::string tooLong(196, 'p');
    EXPECT_EQ(Ask(tooLong, "GET", "psw:" + tooLong), kNo) << "a password over 195 characters is never found";
}

// ---- a server opened to a network: sessions ----

using namespace std::chrono_literals;

class SessionGateTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point now{};
    int tokens = 0;
    // Time stands still unless a test moves now, and the tokens come out as token1, token2 and so
    // on, so cookies can be compared exactly.
    SessionGate gate{[this] { return now; }, [this] { return "token" + std::to_string(++tokens); }};
};

TEST_F(SessionGateTest, RightPasswordOpensASessionForTwelveHours) {
    const std::string cookie = gate.OpenSession();
    // Max-Age 43200 is 12 hours in seconds.
    EXPECT_EQ(cookie, "qvm_session=token1; Max-Age=43200; Path=/; HttpOnly; SameSite=Strict");
    // The session cookie must appear under its exact, case-sensitive name, among any other
    // cookies, with exactly the issued token. An earlier cookie of the same name with another
    // value does not hide it.
    const struct {
        const char* header;
        bool session;
    } cases[] = {
        {"qvm_session=token1", true},
        {"theme=dark; qvm_session=token1; lang=en", true},
        {"qvm_session=other; qvm_session=token1", true},
        {"qvm_session=token2", false},
        {"qvm_session=token", false},
        {"qvm_session=token12", false},
        {"Qvm_session=token1", false},
        {"xqvm_session=token1", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gate.HasSession(c.header), c.session) << c.header;

    // A session stays open until 12 hours have passed: one second before that it still works, and
    // at exactly 12 hours it is closed.
    now += 12h - 1s;
    EXPECT_TRUE(gate.HasSession("qvm_session=token1"));
    now += 1s;
    EXPECT_FALSE(gate.HasSession("qvm_session=token1")) << "ended after 12 hours";
}

TEST_F(SessionGateTest, KeepsTheNewestSessions) {
    // Opens kMaxSessions + 1 sessions, token1 up to token(kMaxSessions+1), so exactly one must be
    // dropped, and it must be the first.
    for (std::size_t i = 0; i <= SessionGate::kMaxSessions; ++i)
        gate.OpenSession();
    EXPECT_FALSE(gate.HasSession("qvm_session=token1")) << "the oldest made room";
    EXPECT_TRUE(gate.HasSession("qvm_session=token2"));
    EXPECT_TRUE(gate.HasSession("qvm_session=token" + std::to_string(SessionGate::kMaxSessions + 1)));
}

// ---- how fast passwords are compared on a network ----

class PasswordThrottleTest : public ::testing::Test {
protected:
    // One password sent through the throttle, and what must come of it. The expected fields say
    // whether the comparer ran, what the answer is, and whether the delay is kHeldBackDelay rather
    // than zero.
    struct Step {
        const char* what;
        std::chrono::milliseconds advance; // of the clock, before the password
        std::string peer;
        bool right;    // the password sent
        bool compared; // expected
        bool answer;   // expected
        bool slowed;   // expected: the answer waits the held-back delay
    };

    void Run(const std::vector<Step>& steps) { Run(steps, throttle); }

    // Moves the clock before each step, then checks one password with a comparer that records
    // being called. This lets a step require that a held-back check never compares.
    void Run(const std::vector<Step>& steps, PasswordThrottle& on) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            now += step.advance;
            bool compared = false;
            const auto verdict = on.Check(step.peer, [&] {
                compared = true;
                return step.right;
            });
            EXPECT_EQ(compared, step.compared);
            EXPECT_EQ(verdict.right, step.answer);
            EXPECT_EQ(verdict.delay, step.slowed ? PasswordThrottle::kHeldBackDelay : 0ms);
        }
    }

    // Five wrong tries, each compared and answered at once; the next wrong one from that peer is
    // held back.
    std::vector<Step> FiveWrong(const std::string& peer) {
        return std::vector<Step>(5, Step{"a free wrong try", 0ms, peer, false, true, false, false});
    }

    std::chrono::steady_clock::time_point now{};
    PasswordThrottle throttle{[this] { return now; }};
};

// Times count from the five free tries at 0. The checks at 0 and 0.5 s fall within a second of the
// last compared try and are not compared; the one at 1.0 s is compared. Then the check at 1.999 s
// is skipped and the one at 2.0 s is compared. Every held-back answer carries the delay, even a
// right one, and only a right password ends the hold-back.
TEST_F(PasswordThrottleTest, AfterFiveWrongOnePasswordASecondIsComparedAndEveryAnswerWaits) {
    std::vector<Step> steps = FiveWrong("192.0.2.7");
    steps.insert(steps.end(), {
        {"right, within the second: not compared", 0ms, "192.0.2.7", true, false, false, true},
        {"wrong, within the second", 500ms, "192.0.2.7", false, false, false, true},
        {"wrong, a second on: compared, and as slow", 500ms, "192.0.2.7", false, true, false, true},
        {"right, within the next second", 999ms, "192.0.2.7", true, false, false, true},
        {"right, a second on: yes, as slow as a wrong one", 1ms, "192.0.2.7", true, true, true, true},
        {"the right one freed the address", 0ms, "192.0.2.7", false, true, false, false},
    });
    Run(steps);
}

TEST_F(PasswordThrottleTest, OtherAddressesKeepGettingIn) {
    std::vector<Step> steps = FiveWrong("192.0.2.7");
    steps.insert(steps.end(), {
        {"the guesser is held back", 0ms, "192.0.2.7", false, false, false, true},
        {"the operator elsewhere gets in at once", 1s, "192.0.2.8", true, true, true, false},
        {"also over IPv6", 0ms, "2001:db8::1", true, true, true, false},
    });
    Run(steps);
}

// A right password never waits for others: whoever floods the server, the
// operator's address is compared at once.
TEST_F(PasswordThrottleTest, NoLimitIsSharedBetweenAddresses) {
    // Twenty addresses each reach their hold-back before the operator's address sends its first
    // password.
    std::vector<Step> steps;
    for (int i = 0; i < 20; ++i) {
        const std::string peer = "198.51.100." + std::to_string(i);
        for (const Step& step : FiveWrong(peer))
            steps.push_back(step);
        steps.push_back({"held back", 0ms, peer, false, false, false, true});
    }
    steps.push_back({"the operator from another address", 0ms, "192.0.2.8", true, true, true, false});
    Run(steps);
}

// The table forgets by last sight and never forgets a held-back address
// while its hold-back lasts: an address that comes back after many others is
// still held back.
TEST_F(PasswordThrottleTest, AHeldBackAddressIsRememberedWhateverComesBetween) {
    // Runs once with 255 other addresses and once with more than the table holds, each other
    // address making one wrong try. The first address, held back and the earliest seen, must still
    // be refused without a comparison.
    for (const std::size_t others : {std::size_t{255}, PasswordThrottle::kMaxClients + 10}) {
        SCOPED_TRACE(std::to_string(others) + " other addresses between");
        PasswordThrottle fresh{[this] { return now; }};
        std::vector<Step> steps = FiveWrong("192.0.2.7");
        for (std::size_t i = 0; i < others; ++i)
            steps.push_back({"another address", 0ms, "10." + std::to_string(i / 65536) + "." +
                                                      std::to_string(i / 256 % 256) + "." + std::to_string(i % 256),
                             false, true, false, false});
        steps.push_back({"the first address again", 0ms, "192.0.2.7", true, false, false, true});
        Run(steps, fresh);
    }
}

// When the table is full, the address seen longest ago goes, whenever it
// was first seen.
TEST_F(PasswordThrottleTest, ForgetsTheAddressSeenLongestAgo) {
    std::vector<Step> steps;
    for (int i = 0; i < 3; ++i)
        steps.push_back({"three wrong from the first", 0ms, "192.0.2.7", false, true, false, false});
    for (std::size_t i = 0; i + 1 < PasswordThrottle::kMaxClients; ++i) {
        steps.push_back({"another address", 0ms, "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                         false, true, false, false});
        if (i == 100)
            steps.push_back({"the first, seen again: its fourth", 0ms, "192.0.2.7", false, true, false, false});
    }
    steps.insert(steps.end(), {
        {"a newcomer makes 10.0.0.0 go", 0ms, "203.0.113.1", false, true, false, false},
        {"the first was kept: its fifth wrong is its last free one", 0ms, "192.0.2.7", false, true, false, false},
        {"then it is held back", 0ms, "192.0.2.7", false, false, false, true},
    });
    Run(steps);
}

// From the five free tries at 0, a check at 14 min is compared but still held back, and because it
// counts as the last password, one at 28 min is held back too. Only after 15 quiet minutes, at 43
// min, is the peer free again.
TEST_F(PasswordThrottleTest, AHoldBackEndsAQuarterOfAnHourAfterTheLastPassword) {
    std::vector<Step> steps = FiveWrong("192.0.2.7");
    steps.insert(steps.end(), {
        {"still held back after 14 minutes", 14min, "192.0.2.7", false, true, false, true},
        {"and after 14 more: it kept sending", 14min, "192.0.2.7", false, true, false, true},
        {"free again after a quiet quarter of an hour", 15min, "192.0.2.7", false, true, false, false},
    });
    Run(steps);
}

// When every address remembered is held back, a newcomer is still compared,
// but its answer waits as a held-back one's does.
TEST_F(PasswordThrottleTest, ATableFullOfHeldBackAddressesStillComparesANewcomer) {
    // Every slot in the table holds an address that has used all its free tries. The newcomer is
    // still compared and answered right, but with the held-back delay.
    for (std::size_t i = 0; i < PasswordThrottle::kMaxClients; ++i)
        for (int wrong = 0; wrong < PasswordThrottle::kFreeWrongPasswords; ++wrong)
            throttle.Check("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), [] { return false; });
    Run({{"the operator", 0ms, "192.0.2.8", true, true, true, true}});
}

// Guessing as an attacker on the same network would: how many passwords are
// compared at most, with an injected clock. Each client (an IPv4 address,
// an IPv6 /64) gets its free tries, then at most one a second.
TEST(PasswordThrottleFlood, ComparesAtMostOneASecondPerClientAfterItsFreeTries) {
    // Builds distinct dotted IPv4 addresses from an index, up to 65,536 of them.
    const auto v4 = [](int i) { return "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256); };
    const struct {
        const char* what;
        std::function<std::string(int)> address; // of the i-th sender
        int senders;
        int rounds; // each sender in turn, this many times
        std::chrono::milliseconds apart;
        int clients; // the senders count as this many
    } floods[] = {
        {"1 address x 100 guesses", v4, 1, 100, 1ms, 1},
        {"1 address x 100 guesses over 20 s", v4, 1, 100, 200ms, 1},
        {"300 addresses round-robin", v4, 300, 20, 1ms, 300},
        {"2,500 addresses x 4", v4, 2500, 4, 1ms, 2500},
        {"one /64 rotating its low bits",
         [](int i) { return "2001:db8:1:2:" + std::to_string(i % 9000) + "::" + std::to_string(i % 7 + 1); }, 300,
         20, 1ms, 1},
        {"v4-mapped and plain alike", [](int i) { return i % 2 ? "::ffff:192.0.2.7" : "192.0.2.7"; }, 2, 50, 1ms,
         1},
    };
    for (const auto& flood : floods) {
        SCOPED_TRACE(flood.what);
        std::chrono::steady_clock::time_point now{};
        PasswordThrottle throttle{[&now] { return now; }};
        int compared = 0;
        for (int round = 0; round < flood.rounds; ++round)
            for (int i = 0; i < flood.senders; ++i) {
                now += flood.apart;
                throttle.Check(flood.address(i), [&] {
                    ++compared;
                    return false;
                });
            }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        // Each client may be compared no more often than it sent, and no more than its free tries
        // plus one plus the elapsed whole seconds. For example, 100 guesses 200 ms apart take 20
        // s, so at most kFreeWrongPasswords + 1 + 20 are compared. The /64 and v4-mapped cases
        // count as one client, so their senders share one allowance.
        const int perClient = std::min(flood.rounds * flood.senders / flood.clients,
                                       PasswordThrottle::kFreeWrongPasswords + 1 + static_cast<int>(seconds));
        EXPECT_LE(compared, flood.clients * perClient);
        // Every wrong password is counted, whether compared or not.
        EXPECT_EQ(throttle.WrongPasswords(), static_cast<std::uint64_t>(flood.rounds * flood.senders));
    }
}

// The operator types the right password from a fresh address while 300
// addresses guess: compared at once, every time.
TEST(PasswordThrottleFlood, TheOperatorGetsInDuringAFlood) {
    std::chrono::steady_clock::time_point now{};
    PasswordThrottle throttle{[&now] { return now; }};
    // Each round, 300 addresses send one wrong password each, so from the sixth round on all of
    // them are held back. In every round, a fresh address with the right password must still be
    // compared with no delay.
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 300; ++i) {
            now += 1ms;
            throttle.Check("10.2." + std::to_string(i / 256) + "." + std::to_string(i % 256), [] { return false; });
        }
        bool compared = false;
        const auto verdict = throttle.Check("192.0.2.200", [&] {
            compared = true;
            return true;
        });
        EXPECT_TRUE(compared);
        EXPECT_TRUE(verdict.right);
        EXPECT_EQ(verdict.delay, 0ms);
    }
}

TEST(PasswordThrottleReport, OneLineAMinuteWhileWrongPasswordsArrive) {
    std::chrono::steady_clock::time_point now{};
    PasswordThrottle throttle{[&now] { return now; }};
    EXPECT_EQ(throttle.AttackReport(), std::nullopt) << "nothing to report";
    const auto Wrong = [&](const std::string& peer, int times) {
        for (int i = 0; i < times; ++i)
            throttle.Check(peer, [] { return false; });
    };
    Wrong("192.0.2.1", 3);
    Wrong("2001:db8::1", 7);
    Wrong("2001:db8::2", 1);
    Wrong("192.0.2.2", 2);
    Wrong("192.0.2.3", 1);
    throttle.Check("192.0.2.9", [] { return true; });
    // A report comes only once a full minute has passed: at 59 s there is none, and at 60 s it
    // covers the minute. The later report counts only the new wrong password.
    now += 59s;
    EXPECT_EQ(throttle.AttackReport(), std::nullopt) << "within the minute";
    now += 1s;
    EXPECT_EQ(throttle.AttackReport(),
              "Web password: 14 wrong passwords in the last minute from 4 addresses; the most from 2001:db8::/64 (8), "
              "192.0.2.1 (3), 192.0.2.2 (2).");
    EXPECT_EQ(throttle.AttackReport(), std::nullopt) << "reported once";
    now += 10min;
    EXPECT_EQ(throttle.AttackReport(), std::nullopt) << "no wrong password since";
    Wrong("192.0.2.1", 1);
    now += 1min;
    EXPECT_EQ(throttle.AttackReport(),
              "Web password: 1 wrong password in the last minute from 1 address; the most from 192.0.2.1 (1).");
    // The running total keeps all 15 wrong passwords across both reports.
    EXPECT_EQ(throttle.WrongPasswords(), 15u);
}

// Plain IPv4 and v4-mapped IPv6 map to the same dotted key, and other IPv6 addresses map to their
// /64 prefix. Text that isn't an address, even empty text, is returned as it is.
TEST(PeerKey, CountsIpv4ByAddressAndIpv6ByItsSlash64) {
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"", ""},
        {"not an address", "not an address"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeerKey(c.address), c.key) << c.address;
}

// Passwords that arrive together on many connections get the five free
// tries between them, not five each.
TEST(PasswordThrottle, ParallelPasswordsShareTheFreeTries) {
    // Twelve threads send a wrong password from one address at the same time, using the default
    // clock. Exactly kFreeWrongPasswords may be compared, so deciding on and counting a try must
    // happen as one step.
    PasswordThrottle throttle;
    std::atomic<int> compared{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 12; ++i)
        clients.emplace_back([&] {
            throttle.Check("192.0.2.7", [&] {
                ++compared;
                return false;
            });
        });
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(compared, PasswordThrottle::kFreeWrongPasswords);
}

TEST(SessionToken, Has128RandomBits) {
    const std::string a = SessionGate::RandomToken();
    // 32 lowercase hex digits hold 128 bits, and two tokens must differ.
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}"))) << a;
    EXPECT_NE(a, SessionGate::RandomToken());
}

// The same requests against a server on loopback (nothing changes) and one
// opened to a network (the settings need a session).
TEST(WebSessions, SettingsNeedASessionOnlyWhenOpenToANetwork) {
    const Headers form{{"Content-Type", "application/x-www-form-urlencoded"}};
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "listening on 0.0.0.0" : "listening on loopback");
        WebFrontServer server(WebFrontSettings{"/nonexistent", "vokem", {}, network},
                              network ? "0.0.0.0" : "127.0.0.1");
        const int locked = network ? 401 : 200;

        EXPECT_EQ(server.Get("/get_temp_hum.cgi").status, 200) << "the live readings stay open";
        EXPECT_EQ(server.Get("/metrics").status, 200) << "so do the metrics";
        EXPECT_EQ(server.Get("/get_init_temp_data.cgi").status, locked);
        const test::HttpAnswer readState = server.Get("/get_read_state.cgi");
        EXPECT_EQ(readState.status, locked) << "what is current is as private as the settings";
        if (network) {
            // Both requests are refused with the same body, whatever each endpoint holds.
            EXPECT_EQ(readState.body, server.Get("/get_init_temp_data.cgi").body);
        }
        for (const char* writeState : {"/get_write_state.cgi", "/get_settings_snapshot.cgi"})
            EXPECT_EQ(server.Get(writeState).status, locked) << writeState << " is as private as the settings";
        const test::HttpAnswer refused = server.PostForm("/setdata.cgi", "offset:-15");
        EXPECT_EQ(refused.status, locked);
        EXPECT_EQ(server.writes.Size(), network ? 0u : 1u) << "a refused write changes nothing";
        if (network) {
            EXPECT_EQ(refused.body, "401 Unauthorized: enter the web password on the page first");
        }

        const test::HttpAnswer wrong = server.PostForm("/password.cgi", "psw:nope");
        EXPECT_EQ(wrong.body, kNo);
        EXPECT_EQ(wrong.HeaderCount("Set-Cookie"), 0u);
        const test::HttpAnswer right = server.PostForm("/password.cgi", "psw:vokem");
        EXPECT_EQ(right.body, kYes);
        const std::string cookie = right.Header("Set-Cookie");
        if (!network) {
            EXPECT_EQ(right.HeaderCount("Set-Cookie"), 0u) << "loopback works as before";
            continue;
        }
        EXPECT_TRUE(std::regex_match(
            cookie, std::regex("qvm_session=[0-9a-f]{32}; Max-Age=43200; Path=/; HttpOnly; SameSite=Strict")))
            << cookie;
        // Only the name=value part before the first ';' is sent back.
        const Headers session{{"Cookie", cookie.substr(0, cookie.find(';'))}};
        EXPECT_EQ(server.Get("/get_init_temp_data.cgi", session).status, 200);
        EXPECT_EQ(server.Get("/get_read_state.cgi", session).status, 200);
        EXPECT_EQ(server.Get("/get_write_state.cgi", session).status, 200);
        EXPECT_EQ(server.Get("/get_settings_snapshot.cgi", session).status, 200);
        EXPECT_EQ(server.PostForm("/setdata.cgi", "offset:-15", session).status, 200);
        EXPECT_EQ(server.writes.Size(), 1u);
        // A made-up token of the right length and a real token with its last digit changed must
        // both be refused, so only issued tokens open a session.
        EXPECT_EQ(server.Get("/get_init_temp_data.cgi", {{"Cookie", "qvm_session=" + std::string(32, '0')}}).status,
                  401)
            << "a made-up session";
        std::string forged = cookie.substr(0, cookie.find(';'));
        forged.back() = forged.back() == '0' ? '1' : '0';
        EXPECT_EQ(server.Get("/get_init_temp_data.cgi", {{"Cookie", forged}}).status, 401)
            << "a real session with its last digit changed";
    }
}

// On loopback the password opens nothing and the answer is as it always
// was; on a network, where it opens a session, only the exact text is right
// and one request carries one guess.
TEST(WebSessions, ANetworkListenTakesOnlyTheExactPasswordText) {
    // On loopback the substring match stays as it was. On a network only the exact text
    // "psw:vokem" is right, so one request can't carry several guesses.
    const struct {
        std::string parameterText;
        bool loopback;
        bool network;
    } cases[] = {
        {"psw:vokem", true, true},
        {"x=1&psw:vokem", true, false},
        {"psw:vokem&x=1", true, false},
        {"psw:aaapsw:vokempsw:zzz", true, false},
        {"psw:vokemvokem", true, false},
        {"psw:VOKEM", false, false},
        {"", false, false},
    };
    for (const bool network : {false, true}) {
        WebFrontServer server(WebFrontSettings{"/nonexistent", "vokem", {}, network},
                              network ? "0.0.0.0" : "127.0.0.1");
        // Each case comes from a new address, so no address uses up its free tries and the
        // throttle can't turn a yes into a no.
        int client = 10;
        for (const auto& c : cases) {
            SCOPED_TRACE((network ? "network: '" : "loopback: '") + c.parameterText + "'");
            server.clientAddress = "127.0.0." + std::to_string(client++); // no address reaches its free tries
            const test::HttpAnswer answer = server.PostForm("/password.cgi", c.parameterText);
            EXPECT_EQ(answer.body, (network ? c.network : c.loopback) ? kYes : kNo);
            EXPECT_EQ(answer.HeaderCount("Set-Cookie"), network && c.network ? 1u : 0u);
        }
    }
}

// A guesser that gives up early learns nothing: after five wrong passwords
// the right one waits as long as a wrong one, and is not even compared
// within the second after the last compared one.
TEST(WebSessions, AHeldBackAddressGetsEveryAnswerLateAndTheOperatorElsewhereGetsIn) {
    WebFrontServer server(WebFrontSettings{"/nonexistent", "vokem", {}, true}, "0.0.0.0");
    server.clientAddress = "127.0.0.2";
    for (int i = 0; i < PasswordThrottle::kFreeWrongPasswords; ++i)
        EXPECT_EQ(server.PostForm("/password.cgi", "psw:nope").body, kNo);

    const auto Timed = [&server](const char* text) {
        const auto start = std::chrono::steady_clock::now();
        test::HttpAnswer answer = server.PostForm("/password.cgi", text);
        return std::pair(std::move(answer), std::chrono::steady_clock::now() - start);
    };
    // Sent within a second of the last compared try, so it is not compared, yet it must wait as
    // long as a wrong one.
    const auto [rightEarly, rightEarlyTook] = Timed("psw:vokem");
    EXPECT_EQ(rightEarly.body, kNo) << "within the held-back second the password is not compared";
    EXPECT_GE(rightEarlyTook, 1s);
    const auto [wrong, wrongTook] = Timed("psw:nope");
    EXPECT_EQ(wrong.body, kNo);
    EXPECT_GE(wrongTook, 1s);

    // Another address is not slowed by the held-back one.
    server.clientAddress = "127.0.0.3";
    const auto [elsewhere, elsewhereTook] = Timed("psw:vokem");
    EXPECT_EQ(elsewhere.body, kYes) << "another address gets in";
    EXPECT_LT(elsewhereTook, 1s);

    server.clientAddress = "127.0.0.2";
    // More than a second has now passed since the last compared try, so the right password is
    // compared and opens a session, still with the full delay.
    const auto [right, rightTook] = Timed("psw:vokem");
    EXPECT_EQ(right.body, kYes) << "compared, a second after the last compared one";
    EXPECT_GE(rightTook, 1s) << "as slow as a wrong one";
    EXPECT_EQ(right.HeaderCount("Set-Cookie"), 1u);
    const auto [after, afterTook] = Timed("psw:nope");
    EXPECT_EQ(after.body, kNo);
    EXPECT_LT(afterTook, 1s) << "the right password freed the address";
}

// Guessing is slowed, but the waiting answers hold none of the five places
// that the operator's page needs.
TEST(WebSessions, SlowedWrongPasswordsLeaveTheServerFree) {
    // Uses up the free tries of the server's default client address, so each guess that follows is
    // held back.
    WebFrontServer server(WebFrontSettings{"/nonexistent", "vokem", {}, true}, "0.0.0.0");
    for (int i = 0; i < PasswordThrottle::kFreeWrongPasswords; ++i)
        server.PostForm("/password.cgi", "psw:nope");

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::future<test::HttpAnswer>> guesses;
    // Five guesses start 40 ms apart on their own threads, and each must wait at least a second.
    // 200 ms after the last one starts, a reading must still be served, all within the first
    // second.
    for (int i = 0; i < 5; ++i) {
        guesses.push_back(std::async(std::launch::async, [&] { return server.PostForm("/password.cgi", "psw:x"); }));
        std::this_thread::sleep_for(40ms);
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(server.Get("/get_temp_hum.cgi").status, 200) << "served while five guesses wait";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    for (auto& guess : guesses)
        EXPECT_EQ(guess.get().body, kNo);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s) << "each guess waited";
}

} // namespace
} // namespace qvm::web
