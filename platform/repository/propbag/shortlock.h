// A lock for sections of a few dozen instructions (a property's value, a bag's tables): taking
// and leaving it free costs one exchange and one store, against a call and two atomic operations
// for a mutex. A waiter spins briefly, then yields its time slice.
#pragma once
#include <atomic>
#include <thread>

namespace repository {

class ShortLock {
public:
    void lock() {
        for (int tries = 0; m_held.exchange(true, std::memory_order_acquire); ++tries) {
            // Wait on a plain load, so that waiters do not keep stealing the line from the holder.
            while (m_held.load(std::memory_order_relaxed)) {
                if (++tries > 64) std::this_thread::yield();
            }
        }
    }
    bool try_lock() { return !m_held.load(std::memory_order_relaxed) && !m_held.exchange(true, std::memory_order_acquire); }
    void unlock() { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};

}  // namespace repository
