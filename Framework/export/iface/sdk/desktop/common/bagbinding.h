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
//   bag's lock is held. A reading pin (BagPin::kReading) takes no lock: readers walk side by side
//   and beside a change, and see each change whole or not at all. While a thread holds the lock,
//   what it does to the items (appends, deletes) is seen by itself alone (see IBagPublishing),
//   until its last hold ends; a reading pin keeps, for its own thread, the items published when it
//   was made, so that a walk never mixes the items before a change with those after it.
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "atl/atlbase.h"
#include "morlib/morlib.h"
#include "repository/propbag/propbag.h"

// The lock of one stored bag. Whoever changes the items takes it, and may take it again on the
// same thread (an add takes it around the append and again around the group counter); a walk that
// only reads takes none. Given the bag (anything that answers its identity), the holder has the
// bag withhold what it does to the items from every other thread until its last hold ends: a
// reader without the lock sees the holder's whole call or nothing of it.
class BagLock {
public:
    void Lock(IUnknown* bag = nullptr) {
        if (m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
            ++m_depth;
        } else {
            m_lock.lock();
            m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
            m_depth = 1;
        }
        // From the first hold that names the bag on: under holds that name none (a lock taken for
        // making a bag's property), what is added is shown at once.
        if (bag && !m_publishing &&
            SUCCEEDED(bag->QueryInterface(IID_IBagPublishing, reinterpret_cast<void**>(&m_publishing))) &&
            m_publishing)
            m_publishing->WithholdNewItems();
    }
    void Unlock() {
        if (--m_depth > 0) return;
        if (m_publishing) {
            m_publishing->PublishNewItems();
            m_publishing.Release();
        }
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_lock.unlock();
    }

private:
    std::mutex m_lock;
    std::atomic<std::thread::id> m_owner{};  // the thread holding it, set only by that thread
    int m_depth = 0;                         // its holds, read and written only by it
    CComPtr<IBagPublishing> m_publishing;    // while the holder withholds its new items; its alone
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
// outlive it. What the holder appends to the items is seen by other threads once it lets go.
class BagLockHold {
public:
    struct Unlocked {};

    explicit BagLockHold(const BagBinding& binding) : m_lock(binding.lock.get()) {
        if (m_lock) m_lock->Lock(binding.bag ? static_cast<IUnknown*>(binding.bag.p)
                                             : static_cast<IUnknown*>(binding.items.p));
    }
    // Nothing held, for a walk that only reads.
    BagLockHold(const BagBinding&, Unlocked) : m_lock(nullptr) {}
    ~BagLockHold() {
        if (m_lock) m_lock->Unlock();
    }
    BagLockHold(const BagLockHold&) = delete;
    BagLockHold& operator=(const BagLockHold&) = delete;

private:
    BagLock* m_lock;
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
    // Pins the binding for a walk that only reads: no lock is taken, and the items published now
    // are the ones this thread's calls of the bag collection read until the pin goes, whatever
    // other threads change meanwhile.
    BagPin(const void* source, BagBinding binding, Reading)
        : m_source(source), m_binding(std::move(binding)), m_hold(m_binding, BagLockHold::Unlocked{}) {
        IUnknown* bag = m_binding.bag ? static_cast<IUnknown*>(m_binding.bag.p) : static_cast<IUnknown*>(m_binding.items.p);
        if (bag && SUCCEEDED(bag->QueryInterface(IID_IBagPublishing, reinterpret_cast<void**>(&m_published))) &&
            m_published)
            m_published->PinItems();
        Push();
    }
    ~BagPin() {
        if (m_source) Top() = m_outer;
        if (m_published) m_published->UnpinItems();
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
    CComPtr<IBagPublishing> m_published;  // a reading pin's: the items it keeps for its thread
};
