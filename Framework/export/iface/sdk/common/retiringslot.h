// A pointer that readers follow without a lock while a writer now and then puts another object in
// its place: the object it puts aside is retired, and freed only once no reader can still be
// following it.
//
// A reader holds a Reading for the few steps between reading the pointer and taking what it needs
// from the object (a reference of its own, say), and no longer: while any Reading lives, the
// slot's count of readers is above zero. A writer frees what it retired when it sees that count
// at zero after its swap (a reader that comes later finds the new object); otherwise the retired
// objects wait for a later writer, a Drain or the slot's end. Readers take no lock and wait on no
// one: a Reading costs them one increment and one decrement of the count. Writers are serialised
// by the caller.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

template <class T>
class RetiringSlot {
public:
    using Freed = std::vector<std::unique_ptr<T>>;

    RetiringSlot() = default;
    ~RetiringSlot() { delete m_current.load(std::memory_order_acquire); }
    RetiringSlot(const RetiringSlot&) = delete;
    RetiringSlot& operator=(const RetiringSlot&) = delete;

    // The object in the slot as one reader found it (null: none), kept from being freed while this
    // lives.
    class Reading {
    public:
        explicit Reading(const RetiringSlot& slot) : m_readers(slot.m_readers) {
            // Counted before the pointer is read: a writer that swaps afterwards and sees the count
            // at zero knows no reader found what it put aside.
            m_readers.fetch_add(1, std::memory_order_seq_cst);
            m_object = slot.m_current.load(std::memory_order_seq_cst);
        }
        ~Reading() { m_readers.fetch_sub(1, std::memory_order_release); }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

        T* get() const { return m_object; }
        T* operator->() const { return m_object; }
        T& operator*() const { return *m_object; }
        explicit operator bool() const { return m_object != nullptr; }

    private:
        std::atomic<long>& m_readers;
        T* m_object;
    };

    // Puts `next` (null: none) in the slot and retires the object it held, then reclaims.
    void Replace(std::unique_ptr<T> next, Freed& freed) {
        if (T* previous = m_current.exchange(next.release(), std::memory_order_seq_cst))
            m_retired.emplace_back(previous);
        Reclaim(freed);
    }

    // Moves the retired objects into `freed` when no reader can follow any of them any more, for
    // the caller to destroy (after letting go of its own locks, when their destruction may take
    // them).
    void Reclaim(Freed& freed) {
        if (m_retired.empty() || m_readers.load(std::memory_order_seq_cst) != 0) return;
        for (std::unique_ptr<T>& retired : m_retired) freed.push_back(std::move(retired));
        m_retired.clear();
    }

    // The retired objects not freed yet.
    std::size_t Retired() const { return m_retired.size(); }

    // Waits until no Reading lives, then reclaims every retired object. Only for an empty slot
    // (one whose readers, finding nothing, end their Reading at once and do not begin another
    // before the caller lets them): otherwise readers that keep coming could keep it waiting.
    void Drain(Freed& freed) {
        while (m_readers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
        Reclaim(freed);
    }

private:
    std::atomic<T*> m_current{nullptr};
    mutable std::atomic<long> m_readers{0};
    Freed m_retired;  // the writers' only
};
