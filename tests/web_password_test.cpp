#include "PasswordCheck.h"
#include "WebFrontServer.h"
#include "WebPassword.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace qvm::web {
namespace {

constexpr const char* kYes = R"({"pswAnswer":"yes"})";
constexpr const char* kNo = R"({"pswAnswer":"no"})";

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
    value ? ::setenv("QVM_WEB_PASSWORD", value, 1) : ::unsetenv("QVM_WEB_PASSWORD");
#endif
}

// The environment variable overrides the default, and is read when the
// settings are made.
TEST(WebPassword, EnvironmentOverridesTheDefault) {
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
    SetPasswordVariable("");
    EXPECT_EQ(WebPasswordFromEnvironment(), "");
    SetPasswordVariable(nullptr);
}

// The endpoint as a browser reaches it.
class WebPasswordEndpoint : public ::testing::Test {
protected:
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
    EXPECT_EQ(Ask("vokem", "POST", "psw:vokem", "Application/X-WWW-Form-Urlencoded; charset=utf-8"), kYes);
    EXPECT_EQ(Ask("vokem", "GET", "psw:nope"), kNo);
    EXPECT_EQ(Ask("vokem", "POST", "psw:vokem", "text/plain"), kNo) << "a body of another type arrives empty";
    EXPECT_EQ(Ask("", "POST", "psw:", "text/plain"), kNo);
}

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
    SessionGate gate{[this] { return now; }, [this] { return "token" + std::to_string(++tokens); }};
};

TEST_F(SessionGateTest, RightPasswordOpensASessionForTwelveHours) {
    const std::string cookie = gate.OpenSession();
    EXPECT_EQ(cookie, "qvm_session=token1; Max-Age=43200; Path=/; HttpOnly; SameSite=Strict");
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

    now += 12h - 1s;
    EXPECT_TRUE(gate.HasSession("qvm_session=token1"));
    now += 1s;
    EXPECT_FALSE(gate.HasSession("qvm_session=token1")) << "ended after 12 hours";
}

TEST_F(SessionGateTest, KeepsTheNewestSessions) {
    for (std::size_t i = 0; i <= SessionGate::kMaxSessions; ++i)
        gate.OpenSession();
    EXPECT_FALSE(gate.HasSession("qvm_session=token1")) << "the oldest made room";
    EXPECT_TRUE(gate.HasSession("qvm_session=token2"));
    EXPECT_TRUE(gate.HasSession("qvm_session=token" + std::to_string(SessionGate::kMaxSessions + 1)));
}

TEST_F(SessionGateTest, WrongPasswordsBeyondFiveInARowAreSlowed) {
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(gate.WrongPassword(), 0ms) << i;
    EXPECT_GE(gate.WrongPassword(), 1s);
    EXPECT_GE(gate.WrongPassword(), 1s);
    gate.OpenSession();
    EXPECT_EQ(gate.WrongPassword(), 0ms) << "the right password ends the run";
}

TEST(SessionToken, Has128RandomBits) {
    const std::string a = SessionGate::RandomToken();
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
            EXPECT_EQ(readState.body, server.Get("/get_init_temp_data.cgi").body);
        }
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
        const Headers session{{"Cookie", cookie.substr(0, cookie.find(';'))}};
        EXPECT_EQ(server.Get("/get_init_temp_data.cgi", session).status, 200);
        EXPECT_EQ(server.Get("/get_read_state.cgi", session).status, 200);
        EXPECT_EQ(server.PostForm("/setdata.cgi", "offset:-15", session).status, 200);
        EXPECT_EQ(server.writes.Size(), 1u);
        EXPECT_EQ(server.Get("/get_init_temp_data.cgi", {{"Cookie", "qvm_session=" + std::string(32, '0')}}).status,
                  401)
            << "a made-up session";
    }
}

// Guessing is slowed, but the waiting answers hold none of the five places
// that the operator's page needs.
TEST(WebSessions, SlowedWrongPasswordsLeaveTheServerFree) {
    WebFrontServer server(WebFrontSettings{"/nonexistent", "vokem", {}, true}, "0.0.0.0");
    for (int i = 0; i < SessionGate::kFreeWrongPasswords; ++i)
        server.PostForm("/password.cgi", "psw:nope");

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::future<test::HttpAnswer>> guesses;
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
