// The memory of bags and their properties. An object read from the store, or filled rule by rule,
// is tens of thousands of small objects made together and released together: they are carved one
// after the other from slabs of 64 KB, each thread from a slab of its own, and a slab whose last
// object is released is kept for the next objects (up to kSpareBytes of them) instead of going
// back to the system and being faulted in again. A block costs no header, and the objects of one
// bag lie next to each other.
//
// Under the address sanitizer a block is poisoned from its release, so that a use after release is
// still caught.
#pragma once
#include <cstddef>

namespace repository::bagmemory {

// A block of `bytes` (at most kLargestBlock), aligned for any object; throws std::bad_alloc.
void* Allocate(std::size_t bytes);
// Releases a block of `bytes` that Allocate gave, from any thread.
void Release(void* block, std::size_t bytes) noexcept;

// Hands the spare slabs back to the system (after a load).
void GiveBackSpare() noexcept;
// Spare slabs kept, and slabs in use, for tests.
std::size_t SpareSlabs() noexcept;
std::size_t SlabsInUse() noexcept;

inline constexpr std::size_t kSlabBytes = 64 << 10;
inline constexpr std::size_t kLargestBlock = 1024;
inline constexpr std::size_t kSpareBytes = 32 << 20;

}  // namespace repository::bagmemory
