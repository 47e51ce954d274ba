// What a property-bag collection works on during one call, and where it finds it.
//
// - BagBinding: the numbered items (the bag collection), the bag that holds them (which may hold
//   more than the items, a counter say) and the lock of that bag.
// - BagLockOf: one lock per stored bag, whoever reaches it. Two collections over the same items
//   (made by two owners of one stored object, or by an owner and a client) serialise on it, as
//   they could not on a lock of their own.
// - BagSource: for an owner whose property holding the items may be replaced or deleted between
//   calls, the items as the owner holds them at the time of the call.
// - BagPin: held by a caller that reads items and then changes them by position: while it lives,
//   every call of a collection of its source on this thread works on the one binding, and the
//   bag's lock is held. A reading pin (BagPin::kReading) holds it shared: readers walk side by side
//   and never meet a rule that an add is still writing.
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "atl/atlbase.h"
#include "morlib/morlib.h"
#include "repository/propbag/propbag.h"
#include "repository/propbag/shortlock.h"

// The lock of one stored bag. Whoever changes the items takes it alone, and may take it again on
// the same thread (an add takes it around the append and again around the group counter). A walk
// that only reads takes it shared: readers never wait for each other, only for a change in
// progress, so that a walk never meets a rule half written or moved under it; a change that asks
// goes before readers that come after it.
class BagLock {
public:
    void Lock() {
        if (m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
            ++m_depth;
            return;
        }
        m_lock.lock();
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        m_depth = 1;
    }
    void Unlock() {
        if (--m_depth > 0) return;
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_lock.unlock();
    }
    // False, and nothing taken, when this thread holds the lock alone already.
    bool LockShared() {
        if (m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) return false;
        m_lock.lock_shared();
        return true;
    }
    void UnlockShared() { m_lock.unlock_shared(); }

private:
    repository::ShortLock m_lock;
    std::atomic<std::thread::id> m_owner{};  // the thread holding it alone, set only by that thread
    int m_depth = 0;                         // its holds, read and written only by it
};

struct BagBinding {
    CComPtr<IBagCollection> items;  // null: there are no items (the owner holds no such property)
    CComPtr<IPropBag> bag;
    std::shared_ptr<BagLock> lock;  // set whenever items is
};

// The locks of the bags someone holds a lock of, by the bags' identities.
class BagLockRegistry {
public:
    static BagLockRegistry& Instance() {
        static BagLockRegistry registry;
        return registry;
    }
    ~BagLockRegistry() { Gone() = true; }

    std::shared_ptr<BagLock> LockOf(const void* key) {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::weak_ptr<BagLock>& entry = m_locks[key];
        if (std::shared_ptr<BagLock> lock = entry.lock()) return lock;
        std::shared_ptr<BagLock> lock(new BagLock(), [key](BagLock* last) {
            // A lock dropped after the registry (at the end of the process) has no entry to remove.
            if (!Gone()) Instance().Forget(key);
            delete last;
        });
        entry = lock;
        return lock;
    }

private:
    BagLockRegistry() = default;
    // Set once the registry is destroyed; a flag without a destructor stays readable after it.
    static bool& Gone() {
        static bool gone = false;
        return gone;
    }
    void Forget(const void* key) {
        std::lock_guard<std::mutex> guard(m_mutex);
        auto it = m_locks.find(key);
        // A lock made for the same bag after this one was dropped stays.
        if (it != m_locks.end() && it->second.expired()) m_locks.erase(it);
    }

    std::mutex m_mutex;
    std::map<const void*, std::weak_ptr<BagLock>> m_locks;
};

// The lock of the bag whose COM identity `bag` answers (nothing for a null or identity-less one).
// The lock lives while someone holds it; every holder also holds the bag, so that no other bag can
// come to the same address meanwhile.
inline std::shared_ptr<BagLock> BagLockOf(IUnknown* bag) {
    CComPtr<IUnknown> identity;
    if (!bag || FAILED(bag->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return nullptr;
    return BagLockRegistry::Instance().LockOf(identity.p);
}

// The binding over a bag collection and the bag that holds its items (the bag is asked for its
// lock; without one, the bag collection is).
inline BagBinding BindBag(CComPtr<IBagCollection> items, CComPtr<IPropBag> bag) {
    BagBinding binding;
    binding.lock = BagLockOf(bag ? static_cast<IUnknown*>(bag.p) : static_cast<IUnknown*>(items.p));
    binding.items = std::move(items);
    binding.bag = std::move(bag);
    return binding;
}

class BagSource {
public:
    virtual ~BagSource() = default;
    // The items as the owner holds them now. create: when the owner holds none, they are made as
    // a new owner makes them; otherwise that is S_FALSE with a binding without items.
    virtual HRESULT Reach(bool create, BagBinding& binding) = 0;
    // The same for a caller that only reads: nothing is made or written.
    virtual HRESULT ReachToRead(BagBinding& binding) { return Reach(false, binding); }
};

// Holds a binding's lock for a scope (nothing for a binding without items); the binding must
// outlive it.
class BagLockHold {
public:
    struct Shared {};

    explicit BagLockHold(const BagBinding& binding) : m_lock(binding.lock.get()) {
        if (m_lock) m_lock->Lock();
    }
    // Shared, for a walk that only reads.
    BagLockHold(const BagBinding& binding, Shared) : m_lock(binding.lock.get()), m_shared(true) {
        if (m_lock && !m_lock->LockShared()) m_shared = false, m_lock = nullptr;
    }
    ~BagLockHold() {
        if (!m_lock) return;
        if (m_shared)
            m_lock->UnlockShared();
        else
            m_lock->Unlock();
    }
    BagLockHold(const BagLockHold&) = delete;
    BagLockHold& operator=(const BagLockHold&) = delete;

private:
    BagLock* m_lock;
    bool m_shared = false;
};

class BagPin {
public:
    struct Reading {};
    static constexpr Reading kReading{};

    // source: what the pinned calls are of (null: the lock is held, nothing is pinned).
    BagPin(const void* source, BagBinding binding)
        : m_source(source), m_binding(std::move(binding)), m_hold(m_binding) {
        Push();
    }
    // Pins the binding for a walk that only reads: the lock is held shared.
    BagPin(const void* source, BagBinding binding, Reading)
        : m_source(source), m_binding(std::move(binding)), m_hold(m_binding, BagLockHold::Shared{}) {
        Push();
    }
    ~BagPin() {
        if (m_source) Top() = m_outer;
    }
    BagPin(const BagPin&) = delete;
    BagPin& operator=(const BagPin&) = delete;

    const BagBinding& Binding() const { return m_binding; }

    // The innermost binding this thread pinned for the source; null when there is none.
    static const BagBinding* Find(const void* source) {
        for (const BagPin* pin = Top(); pin; pin = pin->m_outer)
            if (pin->m_source == source) return &pin->m_binding;
        return nullptr;
    }

private:
    void Push() {
        if (m_source) {
            m_outer = Top();
            Top() = this;
        }
    }
    static const BagPin*& Top() {
        static thread_local const BagPin* top = nullptr;
        return top;
    }

    const void* m_source;
    BagBinding m_binding;
    BagLockHold m_hold;
    const BagPin* m_outer = nullptr;
};
