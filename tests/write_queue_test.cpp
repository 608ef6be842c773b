/*
 * Tests the write queue through its public calls. Writes to the same register and device merge, a
 * full queue refuses new ones, writes are taken in order of first acceptance, and they expire by
 * their acceptance time. Each write's outcome is counted. A clock lambda given to the constructor
 * lets the expiry tests move time by hand. The last test pushes from three threads while one
 * thread takes.
 */
#include "WriteQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qvm {
namespace {

using Result = WriteQueue::Result;

TEST(WriteQueue, KeepsOrderAndMergesWritesToTheSameRegister) {
    WriteQueue q;
    EXPECT_FALSE(q.WriteRequest());
    EXPECT_EQ(q.Push({2000, 5}), Result::Queued);
    EXPECT_EQ(q.Push({101, 1}), Result::Queued);
    // The value -15 overwrites the 5 already queued for 2000, so the queue still holds two writes.
    EXPECT_EQ(q.Push({2000, -15}), Result::Replaced);
    EXPECT_TRUE(q.WriteRequest());

    const auto first = q.Take();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->WriteRegister, 2000) << "the merged write keeps its place";
    EXPECT_EQ(first->WriteValue, -15);
    EXPECT_EQ(q.Take()->WriteRegister, 101);
    EXPECT_FALSE(q.Take());
    EXPECT_FALSE(q.WriteRequest());
}

TEST(WriteQueue, TheSameRegisterOfTwoDevicesIsTwoWrites) {
    WriteQueue q;
    // The slave number is part of the merge key: register 2000 of slave 1 and of slave 5 are
    // separate entries.
    EXPECT_EQ(q.Push({.WriteRegister = 2000, .WriteValue = 5, .slave = 1}), Result::Queued);
    EXPECT_EQ(q.Push({.WriteRegister = 2000, .WriteValue = 7, .slave = 5}), Result::Queued);
    EXPECT_EQ(q.Push({.WriteRegister = 2000, .WriteValue = 9, .slave = 1}), Result::Replaced);
    const auto first = q.Take();
    EXPECT_EQ(first->slave, 1);
    EXPECT_EQ(first->WriteValue, 9);
    EXPECT_EQ(q.Take()->slave, 5);
}

TEST(WriteQueue, FullQueueRefusesNewRegistersButStillMerges) {
    WriteQueue q;
    for (int i = 0; i < static_cast<int>(WriteQueue::kCapacity); ++i)
        ASSERT_EQ(q.Push({1000 + i, i}), Result::Queued);
    // With every place taken, a write to a register not yet waiting is refused.
    EXPECT_EQ(q.Push({5000, 1}), Result::Full);
    EXPECT_EQ(q.Size(), WriteQueue::kCapacity);
    // A merge needs no new place, so it still succeeds in a full queue.
    EXPECT_EQ(q.Push({1000, 99}), Result::Replaced);
    EXPECT_EQ(q.Take()->WriteValue, 99);
    // The Take above freed one place, which is enough for 5000.
    EXPECT_EQ(q.Push({5000, 1}), Result::Queued);
}

// A write expires by the time it was accepted; a newer value for the same
// register is a new acceptance.
TEST(WriteQueue, WritesWaitingBeyondTheirLifetimeAreTakenAsExpired) {
    using namespace std::chrono_literals;
    // The lambda reads now by reference, so each later change is seen at the next Push or
    // TakeExpired.
    std::chrono::steady_clock::time_point now{};
    WriteQueue q([&] { return now; });
    q.Push({2000, 1});
    now += 4s;
    q.Push({101, 2});
    q.Push({3001, 3});
    now += 4s;
    // This new value for 101 restarts its age at 8 s. At 11 s, 2000 has waited 11 s, 3001 7 s and
    // 101 3 s.
    q.Push({101, 5});
    now += 3s;

    // Only 2000 has reached 11 s, and a write must wait longer than the lifetime to expire.
    EXPECT_TRUE(q.TakeExpired(11s).empty()) << "exactly the lifetime is not beyond it";
    const std::vector<RegisterWrite> expired = q.TakeExpired(10s);
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].WriteRegister, 2000);

    now += 4s; // 3001 waited 11 s, 101's newer value 7 s
    const std::vector<RegisterWrite> later = q.TakeExpired(10s);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].WriteRegister, 3001);
    const auto left = q.Take();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->WriteRegister, 101);
    EXPECT_EQ(left->WriteValue, 5);
    EXPECT_FALSE(q.WriteRequest());
}

// What the metrics count: a newer value for a waiting register is accepted
// again, a refused write is not; the worker tells written from failed, and
// an expired write has failed.
TEST(WriteQueue, CountsWhatBecameOfTheAcceptedWrites) {
    using namespace std::chrono_literals;
    std::chrono::steady_clock::time_point now{};
    WriteQueue q([&] { return now; });
    for (int i = 0; i < static_cast<int>(WriteQueue::kCapacity); ++i)
        q.Push({1000 + i, i});
    // A replacing push counts as accepted again, which gives kCapacity + 1 accepted writes.
    q.Push({1000, 7});
    q.Push({5000, 1});
    q.Take();
    q.Finished(true);
    q.Take();
    q.Finished(false);
    now += 11s;
    // The kCapacity - 2 writes still waiting expire and count as failed, so the failed count is 1
    // + (kCapacity - 2).
    q.TakeExpired(10s);

    const WriteCounts counts = q.Counts();
    EXPECT_EQ(counts.accepted, WriteQueue::kCapacity + 1);
    EXPECT_EQ(counts.written, 1u);
    EXPECT_EQ(counts.failed, WriteQueue::kCapacity - 1) << "one failed when sent, the rest expired";
}

// Writers on several threads, one taker: every accepted write arrives once.
TEST(WriteQueue, NoWriteIsLostBetweenThreads) {
    WriteQueue q;
    constexpr int kPerThread = 2000;
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&, t] {
            // Each register encodes its thread as t * 100000 + i. A writer that finds the queue
            // full yields and retries, so none of its writes are dropped.
            for (int i = 0; i < kPerThread; ++i)
                while (q.Push({t * 100000 + i, i}) == Result::Full)
                    std::this_thread::yield();
        });
    std::vector<int> taken(3, 0);
    // The taker spins until all 6000 writes have arrived.
    for (int received = 0; received < 3 * kPerThread;) {
        if (const auto w = q.Take()) {
            const int t = w->WriteRegister / 100000;
            EXPECT_EQ(w->WriteRegister % 100000, taken[t]) << "writes of one thread stay in order";
            ++taken[t];
            ++received;
        }
    }
    for (std::thread& w : writers)
        w.join();
    EXPECT_FALSE(q.WriteRequest());
}

} // namespace
} // namespace qvm
