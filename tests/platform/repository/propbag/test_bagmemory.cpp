// The memory bags and properties are carved from: blocks made on one thread and released on
// another, slabs kept for the next bags up to a bound and handed back on request.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "repository/propbag/bagmemory.h"
#include "repository/propbag/memorypropbag.h"

using namespace repository;

namespace {

// Blocks of every size up to the largest, each filled with its own number, made by four threads;
// each thread's blocks are checked and released by the next thread. Once all are released and
// the threads are gone, no slab is in use beyond those in use before.
TEST(BagMemoryTest, BlocksMadeOnOneThreadAreReleasedOnAnother) {
    const std::size_t inUseBefore = bagmemory::SlabsInUse();
    constexpr int kThreads = 4, kBlocks = 5000;
    struct Block {
        unsigned char* memory;
        std::size_t bytes;
        unsigned char mark;
    };
    std::vector<std::vector<Block>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kBlocks; ++i) {
                const std::size_t bytes = 1 + std::size_t(i * 37 + t) % bagmemory::kLargestBlock;
                auto* memory = static_cast<unsigned char*>(bagmemory::Allocate(bytes));
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(memory) % alignof(std::max_align_t), 0u);
                const auto mark = static_cast<unsigned char>(i * 7 + t);
                std::memset(memory, mark, bytes);
                made[std::size_t(t)].push_back({memory, bytes, mark});
            }
        });
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (const Block& block : made[std::size_t((t + 1) % kThreads)]) {
                for (std::size_t k = 0; k < block.bytes; ++k) ASSERT_EQ(block.memory[k], block.mark);
                bagmemory::Release(block.memory, block.bytes);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(bagmemory::SlabsInUse(), inUseBefore);
    EXPECT_LE(bagmemory::SpareSlabs(), bagmemory::kSpareBytes / bagmemory::kSlabBytes);
}

// Filling bags, dropping them and filling them again takes the kept slabs, not new ones; the kept
// slabs go back to the system when asked.
TEST(BagMemoryTest, ReleasedBagsLeaveSlabsForTheNextOnesUntilGivenBack) {
    auto fill = [] {
        CComPtr<MemoryPropBag> top = MemoryPropBag::Create();
        CComPtr<IBagCollection> items;
        top->QueryInterface(IID_IBagCollection, reinterpret_cast<void**>(&items));
        for (int i = 0; i < 2000; ++i) {
            CComPtr<IPropBag> item;
            EXPECT_EQ(items->Add(&item), S_OK);
            EXPECT_EQ(item->Add(CComBSTR(u"QO_DATES_START_DAY"), CComVariant(LONG(i)), 0, nullptr), S_OK);
        }
        return top;
    };
    bagmemory::GiveBackSpare();
    fill().Release();
    const std::size_t kept = bagmemory::SpareSlabs();
    EXPECT_GT(kept, 0u);
    const std::size_t inUse = bagmemory::SlabsInUse();
    CComPtr<MemoryPropBag> again = fill();
    EXPECT_LT(bagmemory::SpareSlabs(), kept);  // taken again
    EXPECT_GT(bagmemory::SlabsInUse(), inUse);
    again.Release();
    bagmemory::GiveBackSpare();
    EXPECT_EQ(bagmemory::SpareSlabs(), 0u);
}

}  // namespace
