// The memory of a server whose workers each draw pages of up to a hundred megabytes: how its
// allocator is set, and how what it took under a load goes back to the system once it is quiet.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "httpconsole.h"

namespace webconsole {

// Sets the allocator for serving; every setting of it is here. Called before any worker starts
// (HttpConsole::Bind does); calling it again changes nothing.
void SetAllocatorForServing();

// Blocks of at least kMappedFrom bytes, mapped from the system at their exact size (rounded up to
// pages) and given back to it the moment they are freed; smaller ones come from malloc. The read
// buffers of heads take them: a head of a megabyte grows its buffer by doubling, and with malloc
// (whose arenas keep blocks of up to 32 MB, SetAllocatorForServing) the buffers a crowd of such
// heads leaves behind stayed in the event loop's heaps, scattered, long after the heads had gone.
void* MapBlock(size_t bytes);
void UnmapBlock(void* block, size_t bytes) noexcept;
constexpr size_t kMappedFrom = 64 * 1024;

template <class T>
class MappedBlocks {
public:
    using value_type = T;
    MappedBlocks() = default;
    template <class U>
    MappedBlocks(const MappedBlocks<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
        if (n * sizeof(T) < kMappedFrom) return std::allocator<T>().allocate(n);
        return static_cast<T*>(MapBlock(n * sizeof(T)));
    }
    void deallocate(T* block, size_t n) noexcept {
        if (n * sizeof(T) < kMappedFrom) return std::allocator<T>().deallocate(block, n);
        UnmapBlock(block, n * sizeof(T));
    }
    template <class U>
    bool operator==(const MappedBlocks<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const MappedBlocks<U>&) const noexcept { return false; }
};

// The process's resident size in bytes (0 when it cannot be read).
size_t ResidentBytes();
// The bytes free inside the allocator's heaps (given back to the system or not).
size_t FreeInHeaps();

// The pages, counted as they are drawn, and a thread that gives the memory the process holds back
// to the system once no page has begun for a quiet moment: after pages were drawn, or when the
// process's resident size moved since it last gave back, or the bytes free inside its heaps grew
// (the event-loop threads read heads, which draw no page).
//
// glibc gives back the free memory inside every heap on malloc_trim, but the free top of a thread's
// own arena only when something is freed in that arena while the top is above the trim threshold.
// So each worker that drew a page leaves a mark, a block of its own arena; giving back frees the
// marks with the threshold lowered, which shrinks each worker's arena to what it still holds. The
// arenas of threads that draw no page (the event loop's) keep no more than the threshold at their
// top (SetAllocatorForServing).
class GiveBackWhenIdle : public ConsoleApplication {
public:
    static constexpr std::chrono::milliseconds kQuiet{1000};
    // A change of the resident size, without a page drawn, after which memory is given back.
    static constexpr size_t kGrowthBytes = 8 << 20;

    explicit GiveBackWhenIdle(ConsoleApplication& pages, std::chrono::milliseconds quiet = kQuiet);
    ~GiveBackWhenIdle() override;
    GiveBackWhenIdle(const GiveBackWhenIdle&) = delete;
    GiveBackWhenIdle& operator=(const GiveBackWhenIdle&) = delete;

    HRESULT OpenSession(CComPtr<IUnknown>& state, std::string& error) override;
    // The page's answer; a page that throws is counted as drawn all the same.
    ConsoleAnswer Answer(ConsoleCall& call) override;

    // Times memory was given back so far.
    uint64_t GiveBacks() const;

private:
    class Drawing;
    void Run();
    void GiveBack(std::vector<void*> marks);

    ConsoleApplication& m_pages;
    const std::chrono::milliseconds m_quiet;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_drawing = 0;
    uint64_t m_started = 0;  // pages begun so far
    bool m_drawnSinceGiveBack = false;
    bool m_stop = false;
    size_t m_settled = 0;  // the resident size after the last give-back
    size_t m_settledFree = 0;  // the bytes free inside the heaps after it
    uint64_t m_giveBacks = 0;
    std::vector<void*> m_marks;
    uint64_t m_round;  // of giving back: a worker leaves a mark once a round
    std::thread m_thread;
};

}  // namespace webconsole
