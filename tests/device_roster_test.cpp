/*
 * Tests the roster that maps slave addresses to a per-device image and presence, and keeps one
 * device chosen. Each test lists addresses with SetSlaves, then reads through Slaves, Device and
 * Chosen. An image handle taken from the roster stays readable after that device is dropped from
 * the list.
 */
#include "DeviceRoster.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvm {
namespace {

using Slaves = std::vector<std::uint8_t>;

// With nothing listed, Chosen still gives slave 0 with a non-null image, so readers need no empty
// case. Choose refuses an unlisted address and leaves slave 0 chosen.
TEST(DeviceRoster, WithNoDeviceListedServesAnImageNeverRead) {
    DeviceRoster roster;
    const RosterDevice none = roster.Chosen();
    EXPECT_EQ(none.slave, 0);
    ASSERT_TRUE(none.image);
    EXPECT_EQ(none.image->Snapshot().temperature, kNoReading);
    EXPECT_FALSE(roster.Choose(1)) << "an address not listed is not chosen";
    EXPECT_EQ(roster.Chosen().slave, 0);
}

// A device listed again keeps what was read of it; a new one starts unread,
// and never shares another's image.
TEST(DeviceRoster, ANewListKeepsTheImagesOfTheDevicesStillListed) {
    DeviceRoster roster;
    roster.SetSlaves({1, 5, 1});
    // Duplicates collapse and first appearance fixes the order, so {1,5,1} becomes {1,5}.
    EXPECT_EQ(roster.Slaves(), (Slaves{1, 5})) << "an address listed twice is one device";
    roster.Device(5)->image->Update([](DATA_QVM& d) { d.temperature = 231; });
    const auto held = roster.Device(1)->image;

    // Relisting as {9,5} keeps 5's temperature of 231. It starts 9 at kNoReading and drops 1, so
    // Device(1) is empty, yet the handle held from 1 still answers.
    roster.SetSlaves({9, 5});
    EXPECT_EQ(roster.Slaves(), (Slaves{9, 5}));
    EXPECT_EQ(roster.Device(5)->image->Snapshot().temperature, 231);
    EXPECT_EQ(roster.Device(9)->image->Snapshot().temperature, kNoReading);
    EXPECT_FALSE(roster.Device(1));
    EXPECT_EQ(held->Snapshot().temperature, kNoReading) << "a reader keeps the image it holds";
}

// The choice follows the list. Choosing 9 survives {5,9}, and when {5} drops 9, the first listed
// (5) is chosen, sharing Device(5)'s image. An empty list falls back to slave 0.
TEST(DeviceRoster, TheChosenDeviceStaysWhileListedElseTheFirstIsChosen) {
    DeviceRoster roster;
    roster.SetSlaves({1, 5, 9});
    EXPECT_EQ(roster.Chosen().slave, 1);
    EXPECT_TRUE(roster.Choose(9));
    roster.SetSlaves({5, 9});
    EXPECT_EQ(roster.Chosen().slave, 9);
    roster.SetSlaves({5});
    EXPECT_EQ(roster.Chosen().slave, 5);
    EXPECT_EQ(roster.Chosen().image, roster.Device(5)->image);
    roster.SetSlaves({});
    EXPECT_EQ(roster.Chosen().slave, 0);
}

// SetPresence for an unlisted address (7) is discarded, so 7 starts present when listed later. The
// absence set on 5, one hour past the clock's epoch, survives relisting.
TEST(DeviceRoster, PresenceIsEachDevicesOwn) {
    DeviceRoster roster;
    roster.SetSlaves({1, 5});
    DevicePresence absent;
    absent.absentSince = DevicePresence::TimePoint{} + std::chrono::hours(1);
    roster.SetPresence(5, absent);
    roster.SetPresence(7, absent); // not listed: ignored
    EXPECT_FALSE(roster.Device(1)->presence.Absent());
    EXPECT_EQ(roster.Device(5)->presence, absent);
    roster.SetSlaves({5, 7});
    EXPECT_TRUE(roster.Device(5)->presence.Absent()) << "a device listed again keeps its presence";
    EXPECT_FALSE(roster.Device(7)->presence.Absent());
}

// ServeNoReadings resets temperature and humidity of every listed device to kNoReading, here from
// 400.
TEST(DeviceRoster, ServeNoReadingsBlanksEveryDevice) {
    DeviceRoster roster;
    roster.SetSlaves({1, 5});
    for (const std::uint8_t slave : {1, 5})
        roster.Device(slave)->image->Update([](DATA_QVM& d) { d.temperature = d.humidity = 400; });
    ServeNoReadings(roster);
    for (const std::uint8_t slave : {1, 5}) {
        const DATA_QVM d = roster.Device(slave)->image->Snapshot();
        EXPECT_EQ(d.temperature, kNoReading);
        EXPECT_EQ(d.humidity, kNoReading);
    }
}

} // namespace
} // namespace qvm
