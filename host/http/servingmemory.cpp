#include "servingmemory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "repository/propbag/bagmemory.h"

namespace webconsole {

namespace {

// The free memory at the top of a thread's arena kept for what it allocates next, above which the
// arena gives the rest back as it frees. Every arena keeps up to this much, and glibc's malloc_trim
// does not shrink a thread's arena at its top: at 64 MB each, every worker kept up to 64 MB between
// its pages and the event-loop threads kept the heads of a thousand connections (some 60 MB) for
// good. At a few megabytes a big page takes no longer.
constexpr int kTrimThreshold = 4 << 20;

// Rounds of giving back, numbered across the process: a worker's mark is of the round it was left in.
std::atomic<uint64_t> s_rounds{0};
thread_local uint64_t t_markRound = 0;

// Above the size from which glibc trims an arena when a block is freed.
constexpr size_t kMarkBytes = 128 << 10;

}  // namespace

void SetAllocatorForServing() {
    // A page of a big calendar builds and frees a tree of hundreds of thousands of small objects.
    // With glibc's fast bins every larger allocation after such a free walks all of them again,
    // and the page grew faster than its rules; freed small blocks are merged as they come instead.
    mallopt(M_MXFAST, 0);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    // Blocks of up to 32 MB come from the arenas too, so that a worker reuses them from page to
    // page instead of mapping and faulting them in again.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // The arenas are not capped (one a thread): eight clients drawing the 30,000-rule month took
    // 2.3 times as long with eight arenas as with one a worker.
}

namespace {
size_t PageRounded(size_t bytes) {
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}
}  // namespace

void* MapBlock(size_t bytes) {
    void* block = ::mmap(nullptr, PageRounded(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
}

void UnmapBlock(void* block, size_t bytes) noexcept {
    if (block) ::munmap(block, PageRounded(bytes));
}

size_t FreeInHeaps() { return mallinfo2().fordblks; }

size_t ResidentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

// A page being drawn, from its start to its end, whether it answers or throws.
class GiveBackWhenIdle::Drawing {
public:
    explicit Drawing(GiveBackWhenIdle& owner) : m_owner(owner) {
        std::lock_guard<std::mutex> lock(m_owner.m_mutex);
        ++m_owner.m_drawing;
        ++m_owner.m_started;
    }
    ~Drawing() {
        std::lock_guard<std::mutex> lock(m_owner.m_mutex);
        if (t_markRound != m_owner.m_round) {
            // Allocated by this worker, so in its arena (sized to make the arena trim when freed).
            if (void* mark = std::malloc(kMarkBytes)) {
                m_owner.m_marks.push_back(mark);
                t_markRound = m_owner.m_round;
            }
        }
        m_owner.m_drawnSinceGiveBack = true;
        if (--m_owner.m_drawing == 0) m_owner.m_wake.notify_all();
    }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

private:
    GiveBackWhenIdle& m_owner;
};

GiveBackWhenIdle::GiveBackWhenIdle(ConsoleApplication& pages, std::chrono::milliseconds quiet)
    : m_pages(pages), m_quiet(quiet), m_settled(ResidentBytes()), m_round(++s_rounds), m_thread([this] { Run(); }) {}

GiveBackWhenIdle::~GiveBackWhenIdle() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    for (void* mark : m_marks) std::free(mark);
}

HRESULT GiveBackWhenIdle::OpenSession(CComPtr<IUnknown>& state, std::string& error) {
    return m_pages.OpenSession(state, error);
}

ConsoleAnswer GiveBackWhenIdle::Answer(ConsoleCall& call) {
    const Drawing drawing(*this);
    return m_pages.Answer(call);
}

uint64_t GiveBackWhenIdle::GiveBacks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_giveBacks;
}

void GiveBackWhenIdle::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || m_drawing == 0; });
        if (m_stop) return;
        const uint64_t started = m_started;
        if (m_wake.wait_for(lock, m_quiet, [&] { return m_stop || m_started != started; })) continue;
        // Quiet for a moment: memory goes back after pages, or when the resident size moved without
        // one. A give-back while the event loop still freed (the connections of a crowd closing)
        // leaves free blocks inside its heap that it gives back on the next quiet moment.
        // So does memory freed since the last give-back (the resident size does not move as it is
        // freed: the blocks stay in their heap).
        if (!m_drawnSinceGiveBack) {
            const size_t resident = ResidentBytes();
            if (resident <= m_settled + kGrowthBytes && resident + kGrowthBytes >= m_settled &&
                FreeInHeaps() <= m_settledFree + kGrowthBytes)
                continue;
        }
        std::vector<void*> marks;
        marks.swap(m_marks);
        m_round = ++s_rounds;  // every worker leaves a new mark with its next page
        m_drawnSinceGiveBack = false;
        lock.unlock();
        GiveBack(std::move(marks));
        const size_t settled = ResidentBytes(), settledFree = FreeInHeaps();
        lock.lock();
        m_settled = settled;
        m_settledFree = settledFree;
        ++m_giveBacks;
    }
}

void GiveBackWhenIdle::GiveBack(std::vector<void*> marks) {
    repository::bagmemory::GiveBackSpare();     // the slabs kept for the next bags
    mallopt(M_TRIM_THRESHOLD, 0);
    for (void* mark : marks) std::free(mark);  // each arena gives back its free top
    malloc_trim(0);                             // and every free page inside its heaps
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace webconsole
