#include "repository/propbag/bagmemory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A block is readable only while it is live: a use after its release is caught as with new.
#define BAG_MEMORY_POISON(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define BAG_MEMORY_UNPOISON(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define BAG_MEMORY_POISON(at, bytes) ((void)(at), (void)(bytes))
#define BAG_MEMORY_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

namespace repository::bagmemory {

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t kMaxSpare = kSpareBytes / kSlabBytes;

// A slab starts with its count of live blocks, plus one while a thread still carves from it; it is
// aligned to its size, so a block finds its slab by its address.
struct alignas(kAlign) Slab {
    std::atomic<uint32_t> live{1};
};
static_assert(kLargestBlock + sizeof(Slab) <= kSlabBytes);

Slab* SlabOf(void* block) {
    return reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t(kSlabBytes - 1));
}

struct Slabs {
    Slabs() { spare.reserve(kMaxSpare); }
    std::mutex mutex;
    std::vector<void*> spare;  // never more than kMaxSpare
    std::atomic<std::size_t> inUse{0};
};
// Made once and never destroyed: blocks are released until the process's very end.
Slabs& TheSlabs() {
    static Slabs* slabs = new Slabs;
    return *slabs;
}

Slab* NewSlab() {
    Slabs& slabs = TheSlabs();
    void* memory = nullptr;
    {
        std::lock_guard<std::mutex> lock(slabs.mutex);
        if (!slabs.spare.empty()) {
            memory = slabs.spare.back();
            slabs.spare.pop_back();
        }
    }
    if (!memory) memory = std::aligned_alloc(kSlabBytes, kSlabBytes);
    if (!memory) throw std::bad_alloc();
    slabs.inUse.fetch_add(1, std::memory_order_relaxed);
    BAG_MEMORY_UNPOISON(memory, sizeof(Slab));
    BAG_MEMORY_POISON(static_cast<char*>(memory) + sizeof(Slab), kSlabBytes - sizeof(Slab));
    return new (memory) Slab;
}

void Drop(Slab* slab) noexcept {
    if (slab->live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    slab->~Slab();
    BAG_MEMORY_UNPOISON(slab, kSlabBytes);
    Slabs& slabs = TheSlabs();
    slabs.inUse.fetch_sub(1, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(slabs.mutex);
        if (slabs.spare.size() < kMaxSpare) {
            slabs.spare.push_back(slab);
            return;
        }
    }
    std::free(slab);
}

// The slab a thread carves from; it holds one count of it until it moves on or ends.
struct Carving {
    Slab* slab = nullptr;
    std::size_t used = 0;
    ~Carving() {
        if (slab) Drop(slab);
        slab = nullptr;
    }
};
thread_local Carving t_carving;

std::size_t Rounded(std::size_t bytes) { return (bytes + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

void* Allocate(std::size_t bytes) {
    bytes = Rounded(bytes);
    if (bytes > kLargestBlock) throw std::bad_alloc();
    Carving& carving = t_carving;
    if (!carving.slab || carving.used + bytes > kSlabBytes) {
        Slab* fresh = NewSlab();
        if (carving.slab) Drop(carving.slab);
        carving.slab = fresh;
        carving.used = sizeof(Slab);
    }
    void* block = reinterpret_cast<char*>(carving.slab) + carving.used;
    carving.used += bytes;
    carving.slab->live.fetch_add(1, std::memory_order_relaxed);
    BAG_MEMORY_UNPOISON(block, bytes);
    return block;
}

void Release(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    BAG_MEMORY_POISON(block, Rounded(bytes));
    Drop(SlabOf(block));
}

void GiveBackSpare() noexcept {
    Slabs& slabs = TheSlabs();
    std::lock_guard<std::mutex> lock(slabs.mutex);
    for (void* slab : slabs.spare) std::free(slab);
    slabs.spare.clear();
}

std::size_t SpareSlabs() noexcept {
    Slabs& slabs = TheSlabs();
    std::lock_guard<std::mutex> lock(slabs.mutex);
    return slabs.spare.size();
}

std::size_t SlabsInUse() noexcept { return TheSlabs().inUse.load(std::memory_order_relaxed); }

}  // namespace repository::bagmemory
