// The web server's port: strict when given, else 80 or the first free of
// 8080 to 8089, with the log line that says why and where.
#include "HttpServer.h"
#include "WebPortFallback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace qvm {
namespace {

using ::testing::HasSubstr;

// One row of the table: the port passed in (nullopt asks for the fallback), how the fake listener
// answers each port, the ports it must be asked for in order, the expected log note, and a piece
// of the expected error text.
struct FallbackCase {
    const char* name;
    std::optional<std::uint16_t> given;
    std::map<std::uint16_t, std::errc> refusals; // every other port listens
    // The whole sequence of listen attempts is compared, so an extra or a missing attempt fails
    // the case.
    std::vector<std::uint16_t> tried;
    std::string note;   // empty: none
    const char* thrown; // nullptr: listens
};

TEST(WebPortFallback, TakesTheFirstFreeFallbackPortOnlyWhenNoneWasGiven) {
    using enum std::errc;
    // Words that differ between the platforms: "Port 80 needs root" on Linux.
    const std::string refused = PrivilegedPortRefusal(80);
    // Port 80 and each of 8080 to 8089 answer address_in_use, so the search runs past the end of
    // the range after 11 attempts.
    std::map<std::uint16_t, std::errc> allTaken{{80, address_in_use}};
    for (std::uint16_t port = 8080; port <= 8089; ++port)
        allTaken[port] = address_in_use;
    // A permission error on 80 (permission_denied or operation_not_permitted) or address_in_use
    // moves on to 8080, but on a fallback port only address_in_use moves on. A given port is never
    // replaced, and address_not_available on 80 stops at once. For example, "80 refused, 8080
    // taken" tries 80, 8080 and 8081, and its note names 8081.
    const FallbackCase cases[] = {
        {"80 free", std::nullopt, {}, {80}, "", nullptr},
        {"80 refused",
         std::nullopt,
         {{80, permission_denied}},
         {80, 8080},
         refused + "; the pages are on http://localhost:8080",
         nullptr},
        {"80 and 8080 taken",
         std::nullopt,
         {{80, address_in_use}, {8080, address_in_use}},
         {80, 8080, 8081},
         "Port 80 is in use by another program; the pages are on http://localhost:8081",
         nullptr},
        {"80 refused, 8080 taken",
         std::nullopt,
         {{80, operation_not_permitted}, {8080, address_in_use}},
         {80, 8080, 8081},
         refused + "; the pages are on http://localhost:8081",
         nullptr},
        {"80 taken, 8080 refused for another reason",
         std::nullopt,
         {{80, address_in_use}, {8080, permission_denied}},
         {80, 8080},
         "",
         "refused 8080."},
        {"given port taken", 8080, {{8080, address_in_use}}, {8080}, "", "8080"},
        {"given 80 refused", 80, {{80, permission_denied}}, {80}, "", "80"},
        {"every port taken",
         std::nullopt,
         allTaken,
         {80, 8080, 8081, 8082, 8083, 8084, 8085, 8086, 8087, 8088, 8089},
         "",
         "Ports 8080 to 8089 are in use too."},
        {"foreign address", std::nullopt, {{80, address_not_available}}, {80}, "", "80"},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> tried;
        // The port is recorded before the refusal check, so a refused port still shows in `tried`.
        // The message "refused N." lets a case check that the listener's own error came through.
        const auto listen = [&](std::uint16_t port) {
            tried.push_back(port);
            if (const auto refusal = c.refusals.find(port); refusal != c.refusals.end())
                throw web::HttpServerError("refused " + std::to_string(port) + ".",
                                           std::make_error_code(refusal->second));
        };
        // A throwing case must leave through HttpServerError; listening instead counts as a
        // failure, and the message need only contain c.thrown.
        if (c.thrown) {
            try {
                ListenOnWebPort(c.given, listen);
                ADD_FAILURE() << "listened";
            } catch (const web::HttpServerError& e) {
                EXPECT_THAT(e.what(), HasSubstr(c.thrown));
            }
        } else {
            // A missing note compares as the empty string, so "80 free" expects no note.
            const auto note = ListenOnWebPort(c.given, listen);
            EXPECT_EQ(note.value_or(""), c.note);
        }
        // This is checked after both branches, so a throwing case must also have tried exactly its
        // listed ports.
        EXPECT_EQ(tried, c.tried);
    }
}

} // namespace
} // namespace qvm
