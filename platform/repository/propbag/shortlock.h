// A lock for sections of a few dozen instructions (a property's value, a bag's tables), taken
// either by one writer or by any number of readers at once: readers never wait for each other,
// only while a writer holds it. A writer that asks goes first: readers that come after it wait,
// so that a stream of readers cannot keep it out. A waiter spins briefly, then yields its time
// slice. Four bytes, free of any other state.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

namespace repository {

class ShortLock {
public:
    // Exclusive: for whoever changes what the lock guards.
    void lock() {
        int tries = 0;
        for (uint32_t state = m_state.load(std::memory_order_relaxed);;) {
            if (!(state & kWriter) &&
                m_state.compare_exchange_weak(state, state | kWriter, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                break;
            Pause(tries);
            state = m_state.load(std::memory_order_relaxed);
        }
        // The writer's bit keeps new readers out; those inside finish their few instructions.
        while ((m_state.load(std::memory_order_acquire) & ~kWriter) != 0) Pause(tries);
    }
    bool try_lock() {
        uint32_t free = 0;
        return m_state.compare_exchange_strong(free, kWriter, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() { m_state.fetch_and(~kWriter, std::memory_order_release); }

    // Shared: for whoever only reads.
    void lock_shared() {
        int tries = 0;
        for (;;) {
            if (!(m_state.fetch_add(kReader, std::memory_order_acquire) & kWriter)) return;
            m_state.fetch_sub(kReader, std::memory_order_relaxed);
            while (m_state.load(std::memory_order_relaxed) & kWriter) Pause(tries);
        }
    }
    void unlock_shared() { m_state.fetch_sub(kReader, std::memory_order_release); }
    // Turns the caller's shared hold into the lock alone when it is the only reader and no writer
    // waits; false, still shared, otherwise. Nothing changed meanwhile when it succeeds.
    bool try_upgrade() {
        uint32_t alone = kReader;
        return m_state.compare_exchange_strong(alone, kWriter, std::memory_order_acquire, std::memory_order_relaxed);
    }

private:
    static constexpr uint32_t kWriter = 1;
    static constexpr uint32_t kReader = 2;

    // Spins with the processor's pause hint for about as long as a holder's few dozen instructions
    // take when it has to wait for memory (a few microseconds), and only then yields: on a busy
    // machine a yield hands the rest of the time slice to another process, so a waiter that
    // yields at once pays far more than the hold it waits for.
    static void Pause(int& tries) {
        if (++tries <= kSpins) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__)
            asm volatile("yield" ::: "memory");
#endif
            return;
        }
        std::this_thread::yield();
    }
    static constexpr int kSpins = 256;

    std::atomic<uint32_t> m_state{0};  // kWriter, plus kReader for each reader inside
};

// Holds a lock shared for a scope.
class SharedHold {
public:
    explicit SharedHold(ShortLock& lock) : m_lock(lock) { m_lock.lock_shared(); }
    ~SharedHold() { m_lock.unlock_shared(); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

private:
    ShortLock& m_lock;
};

}  // namespace repository
