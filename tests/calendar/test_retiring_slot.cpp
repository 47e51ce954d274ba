// The slot a Calendar keeps its days collection in (and its days source the last days bag's lock):
// readers follow it without a lock while the Calendar, bound to another object, drops what it
// holds and, once more than four dropped objects wait for readers, waits for those readers to be
// done. Nothing a counted-in reader follows is freed under it, and everything dropped is freed
// exactly once. Built with ThreadSanitizer as well (scripts/tsan.sh); AddressSanitizer sees a
// reader that follows a freed object.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "patience.h"
#include "retiringslot.h"

namespace {

// An object that counts the live ones of its kind.
struct Counted {
    Counted(int v, std::atomic<int>& live) : value(v), alive(live) { ++alive; }
    ~Counted() { --alive; }
    int value;
    std::atomic<int>& alive;
};

// What the Calendar allows to wait for readers before it waits for them itself.
constexpr std::size_t kRetiredAtMost = 4;

TEST(RetiringSlot, MoreThanFourDroppedWhileAReaderIsCountedInWaitForIt) {
    std::atomic<int> alive{0};
    RetiringSlot<Counted> slot;
    RetiringSlot<Counted>::Freed freed;
    slot.Replace(std::make_unique<Counted>(0, alive), freed);

    // A reader counted in on object 0 until told to let go.
    std::atomic<bool> counted{false}, letGo{false}, drainStarted{false}, drained{false};
    std::atomic<int> seen{-1}, seenWhileDraining{-1};
    std::thread reader([&] {
        const RetiringSlot<Counted>::Reading reading(slot);
        seen.store(reading->value);
        counted.store(true);
        while (!letGo.load()) std::this_thread::yield();
        // The drain has begun and, this reader still counted in, cannot have ended.
        if (!drained.load()) seenWhileDraining.store(reading->value);
    });
    ASSERT_TRUE(WaitUntil([&] { return counted.load(); }));
    EXPECT_EQ(seen.load(), 0);

    // Dropped and made again, as a Calendar bound to other objects does: nothing is freed while the
    // reader is counted in.
    for (int k = 1; k <= int(kRetiredAtMost) + 1; ++k) {
        slot.Replace(nullptr, freed);
        slot.Replace(std::make_unique<Counted>(k, alive), freed);
    }
    EXPECT_TRUE(freed.empty());
    EXPECT_EQ(slot.Retired(), kRetiredAtMost + 1);
    EXPECT_EQ(alive.load(), int(kRetiredAtMost) + 2);  // the retired ones and the one in the slot

    std::thread drainer([&] {
        RetiringSlot<Counted>::Freed drainedNow;
        drainStarted.store(true);
        slot.Drain(drainedNow);
        drained.store(true);
        EXPECT_EQ(drainedNow.size(), kRetiredAtMost + 1);
    });
    ASSERT_TRUE(WaitUntil([&] { return drainStarted.load(); }));
    letGo.store(true);
    reader.join();
    drainer.join();
    EXPECT_EQ(seenWhileDraining.load(), 0) << "the drain ended while the reader was counted in";
    EXPECT_EQ(slot.Retired(), 0u);
    EXPECT_EQ(alive.load(), 1);
}

// Eight readers take what the slot holds, or make it under the lock when it holds nothing, while a
// writer drops it again and again, waiting for the readers whenever more than four dropped objects
// wait for them: every reader reads a live object (the value it was made with), and once all are
// done exactly one object is left.
TEST(RetiringSlot, ReadersBesideDropsOverAndOverReadOnlyLiveObjects) {
    constexpr int kReaders = 8;
    constexpr int kDrops = 400;
    std::atomic<int> alive{0}, made{0};
    RetiringSlot<Counted> slot;
    std::mutex lock;  // the writers' side: drops and makes
    std::atomic<bool> done{false};
    std::atomic<long> wrong{0}, reads{0};

    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t)
        readers.emplace_back([&] {
            while (!done.load()) {
                int value = -1;
                if (const RetiringSlot<Counted>::Reading reading(slot); reading) value = reading->value;
                if (value < 0) {
                    RetiringSlot<Counted>::Freed freed;  // after the lock
                    std::lock_guard<std::mutex> guard(lock);
                    if (const RetiringSlot<Counted>::Reading meanwhile(slot); meanwhile) value = meanwhile->value;
                    if (value < 0) {
                        value = made.load() + 1;
                        made.store(value);  // before any reader can find it
                        slot.Replace(std::make_unique<Counted>(value, alive), freed);
                    }
                }
                if (value <= 0 || value > made.load()) ++wrong;
                ++reads;
            }
        });
    // Each drop waits until a reader has made the object again, so that every drop puts one aside.
    long drains = 0;
    bool remade = true;
    for (int i = 0; remade && i < kDrops; ++i) {
        remade = SpinUntil([&] { return made.load() > i; });
        RetiringSlot<Counted>::Freed freed;
        std::lock_guard<std::mutex> guard(lock);
        slot.Replace(nullptr, freed);
        if (slot.Retired() > kRetiredAtMost) {
            slot.Drain(freed);
            ++drains;
        }
    }
    done.store(true);
    for (std::thread& reader : readers) reader.join();

    EXPECT_TRUE(remade) << "the readers stopped making the object";
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    RetiringSlot<Counted>::Freed freed;
    slot.Drain(freed);
    freed.clear();
    const RetiringSlot<Counted>::Reading last(slot);
    EXPECT_EQ(alive.load(), last ? 1 : 0);
    RecordProperty("drops_that_waited_for_readers", int(drains));
}

}  // namespace
