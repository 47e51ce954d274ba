// The module's lock count, spread over threads: what one thread adds another may take, and the
// count asked for while others change it is one the count had at some instant, never a sum of
// slots read at different moments (so never 0 while something is still held).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "atl/atlmodule.h"

TEST(SpreadCount, CountsAcrossThreadsAndNeverReadsZeroWhileOneIsHeld) {
    SpreadCount count;
    count.Add();  // held until the end
    constexpr int kWorkers = 8, kRounds = 20000;
    std::atomic<bool> done{false};
    std::atomic<long> zeroSeen{0}, asked{0};
    std::thread reader([&] {
        while (!done.load()) {
            if (count.Sum() < 1) ++zeroSeen;
            ++asked;
        }
    });
    // Each worker adds in its own slot and takes what its neighbour added, in the neighbour's
    // absence: the slots go below zero and above it, their sum stays at least the held one.
    std::vector<std::atomic<long>> handed(kWorkers);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                count.Add();
                ++handed[size_t(w)];
                auto& neighbour = handed[size_t((w + 1) % kWorkers)];
                long available = neighbour.load();
                while (available > 0 && !neighbour.compare_exchange_weak(available, available - 1)) {
                }
                if (available > 0) count.Take();
            }
        });
    for (std::thread& t : workers) t.join();
    done = true;
    reader.join();
    long left = 0;
    for (auto& h : handed) left += h.load();
    EXPECT_EQ(count.Sum(), 1 + left);
    EXPECT_EQ(zeroSeen.load(), 0) << "of " << asked.load() << " counts asked";
    for (; left > 0; --left) count.Take();
    count.Take();
    EXPECT_EQ(count.Sum(), 0);
}
