#include "PasswordCheck.h"
#include "WebFrontServer.h"
#include "WebPassword.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
        EXPECT_EQ(PasswordAnswer(c.parameterText, c.password), c.answer);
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

// The environment variable overrides the default, and is read when the
// settings are made.
TEST(WebPassword, EnvironmentOverridesTheDefault) {
    ::unsetenv("QVM_WEB_PASSWORD");
    EXPECT_EQ(WebPasswordFromEnvironment(), "vokem");
    EXPECT_EQ(WebFrontSettings{}.webPassword, "vokem");

    ::setenv("QVM_WEB_PASSWORD", "s3cret", 1);
    WebFrontSettings settings;
    ::unsetenv("QVM_WEB_PASSWORD");
    EXPECT_EQ(settings.webPassword, "s3cret");

    ::setenv("QVM_WEB_PASSWORD", "", 1);
    EXPECT_EQ(WebPasswordFromEnvironment(), "") << "set but empty still overrides";
    ::unsetenv("QVM_WEB_PASSWORD");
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

} // namespace
} // namespace qvm::web
