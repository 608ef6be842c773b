#include "WebFrontServer.h"

#include "SettingsModel.h"
#include "SettingsModelDocument.h"
#include "WorkerTiming.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace qvm::web {
namespace {

namespace fs = std::filesystem;

// What the first group of pattern matches, at each match in text.
std::vector<std::string> Captures(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex regex(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), regex); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

// The strings of the JSON array that follows "name": in the document.
std::vector<std::string> StringArray(const std::string& document, const std::string& name) {
    const std::vector<std::string> array = Captures(document, "\"" + name + "\":\\[([^\\]]*)\\]");
    return array.empty() ? array : Captures(array.front(), "\"([^\"]*)\"");
}

// The top-level keys of a flat JSON object.
std::set<std::string> ObjectKeys(const std::string& document) {
    const std::vector<std::string> keys = Captures(document, "[{,]\"([^\"]*)\":");
    return {keys.begin(), keys.end()};
}

// The keys the served model lists and the ones the program reads and writes
// are one set: each listed key is taken by the write endpoint (one register
// write each), and each key of the readout is either listed or read-only.
TEST(WebSettingsModel, ListsExactlyTheKeysTheProgramWrites) {
    WebFrontServer server{WebFrontSettings{"/nonexistent", "vokem", {}}};
    const std::string model = server.Get("/settings-model.json").body;
    const std::vector<std::string> keys = StringArray(model, "keys");
    ASSERT_FALSE(keys.empty()) << model;

    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(server.PostForm("/setdata.cgi", key + ":1").status, 200);
        EXPECT_EQ(server.writes.Size(), 1u) << "the write endpoint takes the key";
        while (server.writes.Take()) {
        }
    }

    const std::set<std::string> listed(keys.begin(), keys.end());
    EXPECT_EQ(listed.size(), keys.size()) << "a key listed twice";
    const std::string readOnlyPart = model.substr(model.find("\"readOnly\":"));
    const std::vector<std::string> readOnlyKeys =
        Captures(readOnlyPart.substr(0, readOnlyPart.find(']')), "\"key\":\"([^\"]*)\"");
    const std::set<std::string> readOnly(readOnlyKeys.begin(), readOnlyKeys.end());
    ASSERT_FALSE(readOnly.empty());
    const std::set<std::string> readout = ObjectKeys(server.Get("/get_init_temp_data.cgi").body);
    for (const std::string& key : readout)
        EXPECT_EQ(listed.count(key) + readOnly.count(key), 1u) << key << " is neither writable nor read-only";
    for (const std::string& key : listed)
        EXPECT_EQ(readout.count(key), 1u) << key << " is not in the readout";

    // The form shows every listed key once, and the link and display keys
    // are among them.
    const std::vector<std::string> fields =
        Captures(model.substr(0, model.find("\"readOnly\":")), "\\{\"key\":\"([^\"]*)\",\"label\"");
    EXPECT_EQ(std::multiset<std::string>(fields.begin(), fields.end()),
              std::multiset<std::string>(keys.begin(), keys.end()));
    for (const char* list : {"linkKeys", "displayKeys"}) {
        for (const std::string& key : StringArray(model, list))
            EXPECT_EQ(listed.count(key), 1u) << list << ": " << key;
    }
}

// The one number that follows the first match of pattern in text.
std::optional<long> NumberAfter(const std::string& text, const std::string& pattern) {
    const std::vector<std::string> found = Captures(text, pattern + "(-?\\d+)");
    return found.empty() ? std::nullopt : std::optional(std::stol(found.front()));
}

// The page keeps no copy of the program's rules: it follows a change as
// long as the program may take to end it, knows which number is no reading
// and which page a display_mode code selects, and reads the device's habits
// with their numbers, all from the model.
TEST(WebSettingsModel, CarriesTheRulesThePageFollows) {
    const std::string& model = SettingsModelDocument();
    EXPECT_EQ(NumberAfter(model, R"("writes":\{"followLimitMs":)"), kWriteFollowLimit.count());
    EXPECT_GT(kWriteFollowLimit, 2 * WorkerTiming{}.writeLifetime)
        << "the program may take a lifetime to send a write and another for a read to report it";
    EXPECT_EQ(NumberAfter(model, R"("noReading":)"), kNoReading);

    const std::vector<std::string> byCode = Captures(model, R"("displayPages":\{"byCode":\[([^\]]*)\])");
    ASSERT_EQ(byCode.size(), 1u) << model;
    std::string expected;
    for (std::uint8_t code = 0; code < kDisplayPageCount; ++code)
        expected += (code ? "," : "") + std::to_string(SelectedDisplayPage(code));
    EXPECT_EQ(byCode.front(), expected);
    EXPECT_EQ(NumberAfter(model, R"("displayPages":\{"byCode":\[[^\]]*\],"otherwise":)"),
              SelectedDisplayPage(kDisplayPageCount));

    for (const SettingRow& row : SettingRows()) {
        SCOPED_TRACE(row.key);
        const std::string field = model.substr(model.find("{\"key\":\"" + std::string(row.key) + "\",\"label\""));
        const std::string entry = field.substr(0, field.find("\"linkCut\""));
        if (row.habit.kind == DeviceHabit::Kind::None) {
            EXPECT_EQ(entry.find("\"habit\""), std::string::npos);
            continue;
        }
        EXPECT_EQ(NumberAfter(entry, R"("habit":\{"written":)"), row.habit.written);
        EXPECT_EQ(NumberAfter(entry, R"("habit":\{"written":-?\d+,"kept":)"), row.habit.kept);
    }
}

// Like the pages, the model needs no session, also where the program
// listens on a network, and its answer carries what a page's file does.
TEST(WebSettingsModel, IsServedOpenOnANetworkListenLikeAPage) {
    const fs::path web = fs::temp_directory_path() / ("qvm-model-" + std::to_string(::getpid()));
    fs::create_directories(web);
    std::ofstream(web / "index.html") << "<html></html>";
    {
        WebFrontServer server(WebFrontSettings{web, "vokem", {}, true}, "0.0.0.0");
        ASSERT_EQ(server.Get("/get_init_temp_data.cgi").status, 401) << "the settings themselves need a session";

        const test::HttpAnswer model = server.Get("/settings-model.json");
        EXPECT_EQ(model.status, 200);
        EXPECT_EQ(model.Header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(model.HeaderCount("Set-Cookie"), 0u);
        EXPECT_EQ(server.Get("/settings-model.json").body, model.body) << "the same document every time";

        const test::HttpAnswer page = server.Get("/");
        ASSERT_EQ(page.status, 200);
        for (const char* header : {"Cache-Control", "Expires", "ETag", "Last-Modified", "X-Content-Type-Options"})
            EXPECT_EQ(model.Header(header), page.Header(header)) << header;

        EXPECT_EQ(server.PostForm("/settings-model.json", "").status, 405) << "answers GET only";
    }
    fs::remove_all(web);
}

} // namespace
} // namespace qvm::web
