// A Calendar that the main thread binds to two objects in turn while other threads call it: the
// bindings, and how a thread tells which object a call of its own may answer as. Before the first
// binding the Calendar is bound to objects[0]; binding k (k = 1, 2, ...) binds objects[k % 2].
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "ComCalendar.h"
#include "patience.h"

class Rebinding {
public:
    Rebinding(CCalendar* calendar, ISInfoObject* first, ISInfoObject* second)
        : m_calendar(calendar), m_objects{first, second} {}

    // To be read as a call begins, and given to WhollyWithin once it has ended.
    long Begin() const { return m_bindings.load(); }
    // The binding a call that began at `begun` ran wholly within (its object is ObjectOf it), or -1
    // when a binding fell within the call: it may answer as either object.
    long WhollyWithin(long begun) const { return begun == m_bindings.load() && begun % 2 == 0 ? begun / 2 : -1; }
    static int ObjectOf(long binding) { return int(binding % 2); }

    // Binds the objects in turn, `times` times. Each binding waits until `met(k)` tells that the
    // other threads' calls have met binding k, the one before it. False when they did not within
    // kPatience (no binding is made after that).
    template <class Met>
    bool BindInTurn(int times, Met met) {
        for (long k = 1; k <= times; ++k) {
            if (!SpinUntil([&] { return met(k - 1); })) return false;
            ++m_bindings;
            EXPECT_EQ(m_calendar->Initialize(m_objects[ObjectOf(k)], VARIANT_FALSE), S_OK) << "binding " << k;
            ++m_bindings;
        }
        return true;
    }
    // The bindings made.
    long Bindings() const { return m_bindings.load() / 2; }

private:
    CCalendar* const m_calendar;
    ISInfoObject* const m_objects[2];
    std::atomic<long> m_bindings{0};  // odd while a binding is under way
};

// For each of a few threads, the last binding one of its calls ran wholly within: what a binding
// waits for.
class MetBindings {
public:
    explicit MetBindings(int threads) : m_last(size_t(threads)) {
        for (std::atomic<long>& last : m_last) last.store(-1);
    }
    void Met(int thread, long binding) { m_last[size_t(thread)].store(binding); }
    bool AnyMet(long binding) const {
        return std::any_of(m_last.begin(), m_last.end(), [&](const std::atomic<long>& last) { return last.load() == binding; });
    }

private:
    std::vector<std::atomic<long>> m_last;
};
