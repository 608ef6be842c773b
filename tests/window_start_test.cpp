// The window's Start through the fake window on a real core, worker and
// simulated device: Start as soon as the first device found answers, while
// the search goes on; Start on an address typed before any search; and the
// device polled followed by the log, the settings file and the metrics.
#include "HttpClient.h"
#include "PortWorld.h"
#include "SettingsFile.h"
#include "SimProcess.h"
#include "SimWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>

namespace qvm {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

// The qvm_device_info sample of the metrics document; empty when none.
// The address the devices document marks as the one shown (0: none).
int ChosenDevice(std::uint16_t port) {
    const std::string body = test::Exchange(port, test::RequestBytes("GET", "/get_devices.cgi")).body;
    static const std::regex kChosen(R"("slave":(\d+),"chosen":true)");
    std::smatch m;
    return std::regex_search(body, m, kChosen) ? std::stoi(m[1]) : 0;
}

bool Listed(const test::FakeFormView& view, const std::string& address) {
    const auto it = view.items.find(FormControl::AdrBox);
    return it != view.items.end() && std::count(it->second.begin(), it->second.end(), address) > 0;
}

// How the operator comes to Start.
enum class Way {
    StartWhenOffered, // Search, then Start as soon as it comes on
    ChooseAnother,    // Search, then another address found, then Start
    TypedAddress,     // an address typed after the port scan, no Search
};

// Devices at 1 and 5 only, and a reply timeout any answer meets: walking
// every silent address would take the search some 50 s, far beyond the
// waits below, so a Start while it runs is certain to meet it running.
TEST(WindowStart, ComesOnWithTheFirstDeviceAndPollsTheOneChosen) {
    const struct {
        const char* name;
        int remembered; // the settings file's Address; 0: no file
        Way way;
        int polled;
        std::optional<int> movedTo; // chosen in the address box while polling
    } cases[] = {
        {"remembered address answers first", 5, Way::StartWhenOffered, 5, std::nullopt},
        {"another address chosen during the search", 1, Way::ChooseAnother, 5, 1},
        {"address typed before any search", 0, Way::TypedAddress, 5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::PortWorld world;
        test::SimProcess sim({"--steady", "--slaves", "1,5"});
        const std::string settings = c.remembered == 0 ? ""
                                                       : "[PC]\r\nPort=" + sim.PortPath() +
                                                             "\r\nAddress=" + std::to_string(c.remembered) + "\r\n";
        test::SimWindow w({sim.PortPath()}, settings, FastWorkerTiming().addressOpenReplyTimeoutMs);
        test::FakeFormView& view = w.view;
        ASSERT_TRUE(w.Reaches(WorkerStage::AwaitingSearch, 5s));

        if (c.way == Way::TypedAddress) {
            view.texts[FormControl::AdrBox] = std::to_string(c.polled);
            w.controls.AdrBoxChange();
            ASSERT_TRUE(w.Reaches(WorkerStage::DeviceReady, 10s)) << ::testing::PrintToString(view.log);
            EXPECT_EQ(view.controls[FormControl::BtnSearch].hint, "Search: a device is found; press Start to use it");
        } else {
            w.controls.BtnSearchClick();
            ASSERT_TRUE(w.Reaches(WorkerStage::DeviceReadySearching, 10s)) << ::testing::PrintToString(view.log);
            EXPECT_EQ(view.texts[FormControl::AdrBox], std::to_string(c.remembered)) << "asked first, and chosen";
            EXPECT_EQ(view.controls[FormControl::BtnSearch].hint,
                      "Search: still searching the addresses; press Start to use a device found");
            if (c.way == Way::ChooseAnother) {
                ASSERT_TRUE(view.ServeUntil([&] { return Listed(view, std::to_string(c.polled)); }, 10s));
                EXPECT_EQ(view.texts[FormControl::AdrBox], std::to_string(c.remembered)) << "the choice stays";
                view.texts[FormControl::AdrBox] = std::to_string(c.polled);
                w.controls.AdrBoxChange();
            }
            EXPECT_NE(view.progress, std::make_pair(0, 0)) << "the search goes on";
        }
        EXPECT_TRUE(view.controls[FormControl::BtnStart].enabled);
        EXPECT_EQ(view.controls[FormControl::BtnStart].hint, "Start");
        EXPECT_TRUE(view.reports.empty());

        w.controls.BtnStartClick();
        const std::string polling =
            "Now polling address " + std::to_string(c.polled) + " (model TH-20, firmware 2.10) on " + sim.PortPath();
        ASSERT_TRUE(w.TicksUntil([&] { return w.Lines(polling) == 1; })) << ::testing::PrintToString(view.log);
        const std::string read = "read fc=4 slave=" + std::to_string(c.polled) + " reg=0";
        EXPECT_TRUE(view.ServeUntil([&] { return sim.WaitForLine(read, 0ms); }, 10s)) << "it is polled";
        EXPECT_EQ(w.controls.Stage(), WorkerStage::DeviceReady);
        EXPECT_EQ(view.progress, std::make_pair(0, 0));
        EXPECT_EQ(view.controls[FormControl::BtnSearch].hint,
                  "Search: the device is in use; restart the program to search again");
        const auto stopped = std::count_if(view.log.begin(), view.log.end(), [](const std::string& line) {
            return std::regex_match(
                line, std::regex(R"(Search stopped by Start after \d+ of 247 addresses: 2 device\(s\) found)"));
        });
        EXPECT_EQ(stopped, c.way == Way::TypedAddress ? 0 : 1) << ::testing::PrintToString(view.log);
        for (const std::string& line : sim.Lines())
            EXPECT_EQ(line.find("slave=247"), std::string::npos) << "the search went on to the end: " << line;

        // The device polled is the one remembered and the one the documents answer for.
        ASSERT_TRUE(w.TicksUntil([&] { return SettingsFile(w.SettingsPath()).Read().Address == c.polled; }))
            << "Address=" << static_cast<int>(SettingsFile(w.SettingsPath()).Read().Address);
        EXPECT_EQ(SettingsFile(w.SettingsPath()).Read().Port, sim.PortPath());
        EXPECT_EQ(ChosenDevice(w.core.HttpPort()), c.polled);

        if (c.movedTo) {
            view.texts[FormControl::AdrBox] = std::to_string(*c.movedTo);
            w.controls.AdrBoxChange();
            const std::string moved = "Now polling address " + std::to_string(*c.movedTo) +
                                      " (model TH-20, firmware 2.10) on " + sim.PortPath();
            ASSERT_TRUE(w.TicksUntil([&] { return w.Lines(moved) == 1; })) << ::testing::PrintToString(view.log);
            ASSERT_TRUE(w.TicksUntil([&] { return SettingsFile(w.SettingsPath()).Read().Address == *c.movedTo; }));
            EXPECT_EQ(ChosenDevice(w.core.HttpPort()), *c.movedTo);
        }
        EXPECT_THAT(view.log, Contains(HasSubstr("Device found at address")));
        EXPECT_TRUE(view.reports.empty()) << ::testing::PrintToString(view.reports);
    }
}

} // namespace
} // namespace qvm
