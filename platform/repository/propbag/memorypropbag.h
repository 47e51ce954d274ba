// The repository's property bags kept in memory: the bag, its properties and the bag's numbered
// items, with real reference counts. A bag lives as long as someone holds it: deleting a
// property or an item from its bag only drops the bag's own reference. A property lent for a plain
// value (see BagEntry) holds its bag in turn, until its last holder lets go.
//
// Observable for tests: every operation is counted, and any operation can be told to fail, for
// every bag (FailPropBagOperation) or for one bag (MemoryPropBag::FailOperation), optionally
// only when it concerns one name (a property name, or an item's number as text). Neither costs a
// read more than a counter increment while no failure is planned: the counters are spread over
// cache lines per thread, and no process-wide lock is taken.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "atl/atlbase.h"
#include "com/dispatchstubs.h"
#include "repository/propbag/bagmemory.h"
#include "repository/propbag/nameindex.h"
#include "repository/propbag/propbag.h"
#include "repository/propbag/propname.h"
#include "repository/propbag/shortlock.h"
#include "repository/propbag/slotlist.h"

namespace repository {

enum class PropBagOp {
    BagGetCount,       // IPropBag::get_Count
    BagGetItem,        // IPropBag::get_Item
    BagAdd,            // IPropBag::Add
    BagDelete,         // IPropBag::Delete
    PropGetName,       // IPropBagProperty::get_Name
    PropGetValue,      // IPropBagProperty::get_Value
    PropPutValue,      // IPropBagProperty::put_Value
    PropGetFlags,      // IPropBagProperty::get_Flags
    PropGetNestedBag,  // IPropBagProperty::get_NestedBag
    CollGetCount,      // IBagCollection::get_Count
    CollGetItem,       // IBagCollection::get_Item
    CollBind,          // IBagCollection::Bind
    CollDelete,        // IBagCollection::Delete
    CollAdd,           // IBagCollection::Add
    CollClear,         // IBagCollection::Clear
};
inline constexpr int kPropBagOpCount = int(PropBagOp::CollClear) + 1;

// "IPropBag::get_Item" and so on.
const char* PropBagOpName(PropBagOp op);

// Makes the next `times` calls of `op` (every call when times < 0) on any bag or property fail
// with hr, before they change anything. With a name, only calls that concern that name count.
void FailPropBagOperation(PropBagOp op, HRESULT hr, const std::u16string& name = {}, int times = 1);
void ClearPropBagFailures();

// How often each operation was called since the last reset, failed calls included.
unsigned long PropBagCallCount(PropBagOp op);
void ResetPropBagCallCounts();

class MemoryPropBag;
struct PropBagNumbering;
struct PropBagEntry;

// One property. A numbered item of a bag collection carries no name of its own: its name is its
// number, taken from its place among the bag's items, so deleting an item renames nothing.
class MemoryPropBagProperty final : public DispatchStubs<IPropBagProperty> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP get_Name(BSTR* pName) override;
    STDMETHODIMP get_Value(VARIANT* pValue) override;
    STDMETHODIMP put_Value(VARIANT value) override;
    STDMETHODIMP get_Flags(LONG* pFlags) override;
    STDMETHODIMP get_NestedBag(IPropBag** ppBag) override;

    // Properties alive in the process, for leak tests.
    static long LiveCount();

    static void* operator new(std::size_t bytes) { return bagmemory::Allocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept { bagmemory::Release(block, bytes); }

private:
    friend class MemoryPropBag;
    friend class BagEntry;
    MemoryPropBagProperty(PropName name, LONG flags);
    ~MemoryPropBagProperty();

    std::u16string Name() const;
    // The name under which the bag's index keeps a property that is no item (read under the
    // bag's lock: it changes only under it).
    std::u16string_view IndexedName() const { return m_name.View(); }
    // Makes the property a numbered item of the numbering (expects this lock held).
    void JoinNumbering(PropBagNumbering* numbering);
    // Replaces value and flags; the old value is released after the lock is dropped.
    HRESULT Assign(const VARIANT& value, LONG flags);
    // The same with the value handed over (left empty): a plain value is kept as it is, without
    // a copy; anything else is copied as Assign does.
    HRESULT Take(VARIANT& value, LONG flags);
    // The nested bag, made empty on first use when the property stands for one.
    HRESULT NestedBag(CComPtr<IPropBag>& bag);
    // What the bag collection hands out for the property: its nested bag as VT_DISPATCH, or a
    // copy of a plain value.
    HRESULT ItemValue(VARIANT& item);
    // Counts the call and answers a fault planned for it; the name is made only for a fault.
    HRESULT TakeFault(PropBagOp op) const;
    // A copy of the value, as get_Value gives it (neither counted nor failed).
    HRESULT CopyValue(VARIANT& value) const;
    // AddRef, unless the count is already down to 0 (a lent property on its way back to its
    // place): false then, and nothing changed.
    bool TryAddRef();

    // Laid out without holes: a bag read from the store holds one for each of its items (and for
    // every value that is not plain, or that someone asked for as a property).
    std::atomic<ULONG> m_refs{0};
    LONG m_flags;
    // The property's slots in its bag's order and item list, guarded by the bag's lock.
    uint32_t m_orderSlot = 0;
    uint32_t m_itemSlot = 0;
    mutable ShortLock m_mutex;  // guards m_flags, m_name, m_value, m_holdsBag and m_numbering; readers share it
    // The value is a nested bag held as the bag's own IDispatch (an IPropBag pointer).
    bool m_holdsBag = false;
    PropName m_name;  // empty while the property is a numbered item
    // Set while the property is a numbered item: the numbering of its bag, one reference held
    // (written holding both this lock and the numbering's).
    PropBagNumbering* m_numbering = nullptr;
    // While the property is lent by a place of its bag (see BagEntry): that bag, one reference
    // held, so that the last Release can give the value back. Null for a property that its bag
    // holds, or that never was lent. Cleared only by the bag while it holds a reference of its own.
    std::atomic<MemoryPropBag*> m_home{nullptr};
    VARIANT m_value;
};

// A bag's numbered items, shared with the items themselves so that an item held outside the bag
// can tell its number. Changed holding the bag's lock and this lock; read under either. Made
// with the bag's first item: most bags hold none.
// The items of a bag as they were published at one time: each held, so that an item deleted since
// stays readable by whoever holds the image. Never changed once made.
struct PropBagItemImage {
    std::vector<MemoryPropBagProperty*> items;  // item n is items[n - 1], one reference each

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();

private:
    std::atomic<uint32_t> m_refs{1};
};

struct PropBagNumbering {
    std::mutex mutex;
    SlotList<MemoryPropBagProperty*> items;  // item n is live entry n
    // The thread whose changes of the items the others do not see yet (none: they see every
    // change at once), and how many of the items before its first change they see meanwhile,
    // while no image is made. Both guarded by the bag's lock.
    std::thread::id withholder;
    std::size_t shown = 0;
    // The published items, made by the first reader that pins them, or by a withholding thread
    // before its first delete; one reference held. While nobody withholds it is the live items,
    // and any change drops it. Made and set under the bag's lock, shared will do (set only where
    // it is null); dropped under it alone.
    std::atomic<PropBagItemImage*> image{nullptr};
    // Walks of the whole bag waiting for a withholding thread to publish: until they have read the
    // bag, no thread begins to withhold again, so that a writer calling again and again cannot keep
    // them waiting.
    std::atomic<int> listers{0};

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    std::atomic<uint32_t> m_refs{1};  // the bag's, and one for each item
};

// One place of a bag's order list: a property object, of which the place holds one reference, or a
// plain value (a number, a date, a truth value: nothing to free) kept in the place itself with its
// name and flags. A read-in rule's seven numbers are seven plain places, not seven objects.
// Default-made: an empty place (a tombstone).
//
// Whoever asks for a plain place's property is lent one: the place then refers to the property
// without holding it, and the property (which holds its bag) keeps the name, flags and value until
// its last holder lets go; then the value goes back into the place, and the property is gone. While
// anyone holds it, every request for the place answers that same property, so that all holders
// share its value with the bag. A lent property given a value that is not plain (a text, a bag)
// stays, held by its place from then on.
class BagEntry {
public:
    BagEntry() = default;
    // The place of a property object; takes a reference.
    explicit BagEntry(MemoryPropBagProperty* object);
    // A plain value in place (IsPlain(value) must hold).
    BagEntry(PropName name, const VARIANT& value, LONG flags);
    BagEntry(BagEntry&& other) noexcept;
    BagEntry& operator=(BagEntry&& other) noexcept;
    BagEntry(const BagEntry&) = delete;
    BagEntry& operator=(const BagEntry&) = delete;
    ~BagEntry() { Free(); }

    // Whether a value is kept in place: a plain type, neither a reference nor an array.
    static bool IsPlain(const VARIANT& value);

    explicit operator bool() const { return m_kind != Kind::Empty; }
    // The property object, held or lent, or null for a plain value (or an empty place). A lent
    // one is valid while the bag's lock is held: its last Release waits for that lock.
    MemoryPropBagProperty* Object() const {
        return m_kind == Kind::Object || m_kind == Kind::Lent ? m_object : nullptr;
    }
    bool IsLent() const { return m_kind == Kind::Lent; }
    // The name the bag's index knows the place by (empty for an item). Read under the bag's lock.
    std::u16string_view IndexedName() const;
    // The property's name: an item's number comes from its bag's numbering.
    std::u16string Name() const;
    // A plain value's copy, and its replacement (value and flags); expect a plain place.
    void CopyPlain(VARIANT& value) const;
    LONG PlainFlags() const { return m_flags; }
    void SetPlain(const VARIANT& value, LONG flags);
    // The property of a place that holds one, or lends one still held, with a reference added
    // for the caller; null when one must be lent first (the bag's lock held, shared will do).
    MemoryPropBagProperty* Share() const;
    // Lends the property of a place for which Share answered null, with one reference for the
    // caller (the bag's lock held alone).
    MemoryPropBagProperty* Lend(uint32_t slot, MemoryPropBag* home);
    // The property held by the place from now on: made from a plain value, or the one lent, which
    // the place then holds (`home` is the bag's own reference the lent property held, handed to
    // the caller; null when there was none). The bag's lock held alone.
    MemoryPropBagProperty* Materialize(uint32_t slot, MemoryPropBag*& home);
    // Called by the bag, its lock held alone, once a property lent by this place has no holder
    // left: a plain value goes back into the place (the property is the caller's to delete), any
    // other is held by the place from then on. False when the place does not lend that property
    // (it was deleted, or lent anew meanwhile): the caller deletes it.
    bool TakeBack(MemoryPropBagProperty* property);

private:
    enum class Kind : uint8_t { Empty, Plain, Object, Lent };
    void Free();
    // A new property with the name, flags and value of a lent one whose last holder let go and
    // that waits for the bag's lock to come back (no one else reads it).
    static MemoryPropBagProperty* Successor(MemoryPropBagProperty* dying);

    PropName m_name;  // a plain value's
    union {
        MemoryPropBagProperty* m_object;
        int64_t m_bits = 0;  // a plain value's union, as the VARIANT held it
    };
    VARTYPE m_vt = VT_EMPTY;
    Kind m_kind = Kind::Empty;
    LONG m_flags = 0;
};

// A bag; it also answers IBagCollection (the numbered-item view of the same bag).
//
// Items are the properties named "1" to "n" (n the item count). They live in an item list by
// place; every other property is found by name in an index. The bag's order of all properties is
// a list of its own, whose places keep plain values themselves (see BagEntry). Deletes leave
// tombstones in both lists, compacted when they outnumber the live entries.
class MemoryPropBag final : public DispatchStubs<IPropBag> {
public:
    // A new empty bag, held once by the returned pointer.
    static CComPtr<MemoryPropBag> Create();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP get_Count(LONG* pCount) override;
    STDMETHODIMP get_Item(VARIANT nameOrPosition, IPropBagProperty** ppProperty) override;
    STDMETHODIMP Add(BSTR name, VARIANT value, LONG flags, IPropBagProperty** ppProperty) override;
    STDMETHODIMP Delete(VARIANT nameOrPosition) override;

    // The same as FailPropBagOperation, for the operations of this bag and of its bag
    // collection only.
    void FailOperation(PropBagOp op, HRESULT hr, const std::u16string& name = {}, int times = 1);

    IBagCollection* AsBagCollection() { return &m_collection; }

    // Add as the store rebuilds a bag it reads: the name as a view, the value handed over (and
    // left empty whatever the outcome). Counted, and failed when told, as Add.
    HRESULT AddTaken(std::u16string_view name, VARIANT& value, LONG flags);

    // Bags alive in the process, for leak tests.
    static long LiveCount();
    // Test hook: the walks of the whole bag (ListPropBag) that found another thread changing its
    // items and wait for it to publish them.
    int WholeListingsWaitingForTesting() const;

    static void* operator new(std::size_t bytes) { return bagmemory::Allocate(bytes); }
    static void operator delete(void* block, std::size_t bytes) noexcept { bagmemory::Release(block, bytes); }

private:
    // IBagCollection lives in a member of its own: its get_Count and Delete have the same
    // signatures as IPropBag's and a different meaning. It shares the bag's reference count.
    class CollectionView final : public DispatchStubs<IBagCollection> {
    public:
        explicit CollectionView(MemoryPropBag* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }

        STDMETHODIMP get_Count(LONG* pCount) override { return m_owner->CollGetCount(pCount); }
        STDMETHODIMP get_Item(VARIANT index, VARIANT* pItem) override { return m_owner->CollGetItem(index, pItem); }
        STDMETHODIMP Bind(BSTR countKey, BSTR reserved) override { return m_owner->CollBind(countKey, reserved); }
        STDMETHODIMP Delete(VARIANT index) override { return m_owner->CollDelete(index); }
        STDMETHODIMP Add(IPropBag** ppItem) override { return m_owner->CollAdd(ppItem); }
        STDMETHODIMP Clear() override { return m_owner->CollClear(); }

    private:
        MemoryPropBag* m_owner;
    };

    struct Fault {
        PropBagOp op;
        std::u16string name;
        HRESULT hr;
        int remaining;  // < 0: every call
    };

    MemoryPropBag();
    ~MemoryPropBag();

    HRESULT CollGetCount(LONG* pCount);
    HRESULT CollGetItem(const VARIANT& index, VARIANT* pItem);
    HRESULT CollBind(BSTR countKey, BSTR reserved);
    HRESULT CollDelete(const VARIANT& index);
    HRESULT CollAdd(IPropBag** ppItem);
    HRESULT CollClear();

    // IBagPublishing, made for whoever asks for it: a bag that no thread adds to pays nothing.
    class Publishing;
    void WithholdNewItems();
    void PublishNewItems();
    void PinItems();
    void UnpinItems();
    // The items this thread sees while no image stands for them: all of them, unless another
    // thread withholds its new ones.
    LONG VisibleItemCount() const;
    // The image this thread reads the items from: the one it pinned, or the published one while
    // another thread withholds its changes; null when it reads the items as they are (or another
    // thread withholds and no image is made yet: VisibleItemCount then tells how many it sees).
    // Valid while the bag's lock is held.
    const PropBagItemImage* ImageFor() const;
    // How many items this thread sees: the image's, or VisibleItemCount.
    LONG SeenItemCount() const;
    // The published items, with a reference for the caller, made when there is no image yet
    // (expects the numbering, and the lock held, shared will do).
    PropBagItemImage* PublishedImage();
    // Around every change of the item list (the lock held alone): before it, a withheld change
    // keeps the published items in an image; after it, a change shown at once drops the image.
    void BeforeItemsChange();
    void AfterItemsChange();
    void DropImage();

    // The bag's lock for a call that only reads: shared with other readers, unless a fault is
    // planned for this bag (answering it changes the bag's list of faults).
    class ReadHold {
    public:
        explicit ReadHold(MemoryPropBag& bag)
            : m_lock(bag.m_mutex), m_alone(bag.m_faultPlanned.load(std::memory_order_acquire)) {
            if (m_alone)
                m_lock.lock();
            else
                m_lock.lock_shared();
        }
        ~ReadHold() {
            if (m_alone)
                m_lock.unlock();
            else
                m_lock.unlock_shared();
        }
        ReadHold(const ReadHold&) = delete;
        ReadHold& operator=(const ReadHold&) = delete;

        // Whether the lock is held alone (a fault is planned for the bag, or it was upgraded).
        bool Alone() const { return m_alone; }
        // Holds the lock alone from now on, when that is possible without letting go of it.
        bool TryUpgrade() { return m_alone || (m_alone = m_lock.try_upgrade()); }

    private:
        ShortLock& m_lock;
        bool m_alone;
    };

    // All of these expect the bag's lock held (shared, for those that only read). A slot is a
    // place in the order list; kNoSlot is none.
    static constexpr std::size_t kNoSlot = SIZE_MAX;
    // Counts the call and answers a fault planned for it; name() is called only when a fault
    // is planned somewhere.
    template <class MakeName>
    HRESULT Fail(PropBagOp op, MakeName name);
    std::size_t Find(std::u16string_view name) const;
    HRESULT Resolve(const VARIANT& nameOrPosition, std::size_t& slot) const;
    std::u16string ResolvedName(const VARIANT& nameOrPosition, std::size_t slot) const;
    // Whether a slot found by the name is an item that another thread is still adding.
    bool WithheldByName(std::u16string_view name) const;
    // The bag's properties as a walk through its interface lists them (counted, and failed when
    // told, as that walk is), read in one hold of the lock, once no other thread withholds
    // changes of the items: a state the bag was in, never a mix of two.
    friend HRESULT ListPropBag(IPropBag* bag, std::vector<PropBagEntry>& entries);
    HRESULT ListWhole(std::vector<PropBagEntry>& entries);
    // The property object of a slot, made from its plain value when it has none, and held by the
    // slot from now on (the lock held alone).
    MemoryPropBagProperty* ObjectAt(std::size_t slot);
    // The property of a slot with a reference for the caller: the one there is, or one lent (the
    // lock held alone).
    MemoryPropBagProperty* HandOut(std::size_t slot);
    // The last Release of a property lent by this bag (takes the lock).
    friend class MemoryPropBagProperty;
    void TakeBack(MemoryPropBagProperty* property);
    // takeValue: the value is handed over (see MemoryPropBagProperty::Take) instead of copied.
    // The property's slot, kNoSlot with hr set when it fails.
    std::size_t AddOrReplace(std::u16string_view name, const VARIANT& value, LONG flags, HRESULT& hr,
                             bool takeValue = false);
    void AppendItem(MemoryPropBagProperty* property);
    // Takes a property out of the bag; it keeps its last name for whoever still holds it.
    void Remove(std::size_t slot);
    void RemoveItem(std::size_t number);
    // Gives an item leaving the bag its number as its name; expects the numbering's lock held.
    void Detach(MemoryPropBagProperty* property, std::size_t number);
    void CompactIfSparse();
    LONG ItemCount() const { return m_numbering ? LONG(m_numbering->items.LiveCount()) : 0; }
    // The numbering, made with the first item.
    PropBagNumbering& Numbering();
    // Names are found by walking the order list while the bag holds no items and at most this many
    // properties (a rule's bag holds nine); beyond that, and once it holds items, by the index.
    static constexpr std::size_t kWalkedNames = 12;
    void ActivateIndex();
    // Puts a property just appended to the order list into the index, when there is one.
    void IndexName(std::size_t slot);
    // Puts every named slot into the active index again (after the slots moved).
    void Reindex();
    // A property that is no item, by name.
    std::size_t FindNamed(std::u16string_view name) const;
    void WriteCount(LONG count);

    std::atomic<ULONG> m_refs{0};
    mutable ShortLock m_mutex;  // the bag's lock: every operation holds it, shared when it only reads
    std::atomic<bool> m_faultPlanned{false};  // set for good with the first fault planned for the bag
    CollectionView m_collection{this};
    PropBagNumbering* m_numbering = nullptr;  // one reference held; null while the bag never held an item
    SlotList<BagEntry> m_order;  // every property, in the order added
    NameIndex m_byName;          // every property but the items, once active
    PropName m_countKey;  // empty until the bag collection is bound
    std::unique_ptr<std::vector<Fault>> m_faults;  // made with the first fault planned for the bag
};

// One property of a bag as a walk over the bag sees it: `nested` is set when the value is a
// nested bag (the value then holds the same bag as VT_DISPATCH).
struct PropBagEntry {
    std::u16string name;
    LONG flags = 0;
    CComVariant value;
    CComPtr<IPropBag> nested;
};
// The properties of any IPropBag in the bag's order, through its interface alone.
HRESULT ListPropBag(IPropBag* bag, std::vector<PropBagEntry>& entries);

}  // namespace repository
