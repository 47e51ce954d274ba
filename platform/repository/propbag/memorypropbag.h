// The repository's property bags kept in memory: the bag, its properties and the bag's numbered
// items, with real reference counts. A bag lives as long as someone holds it: deleting a
// property or an item from its bag only drops the bag's own reference.
//
// Each bag also answers IPropBagChangeStamp (propbagstamp.h): its stamp moves with every change
// made in it, through one of its properties, or in a bag nested in it, so that a reader may keep
// what it worked out from the bag until the stamp moves.
//
// Observable for tests: every operation is counted, and any operation can be told to fail, for
// every bag (FailPropBagOperation) or for one bag (MemoryPropBag::FailOperation), optionally
// only when it concerns one name (a property name, or an item's number as text). Neither costs a
// read more than a counter increment while no failure is planned: the counters are spread over
// cache lines per thread, and no process-wide lock is taken.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "atl/atlbase.h"
#include "com/dispatchstubs.h"
#include "repository/propbag/nameindex.h"
#include "repository/propbag/propbag.h"
#include "repository/propbag/propbagstamp.h"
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

// A bag's change stamp and the bags it is nested in, whose stamps move with it. A property keeps
// its bag's node, so that a new value moves the bag's stamp even through a property held apart.
// A bag nested in itself, or in a ring of bags, stops moving stamps a few levels up.
struct PropBagChangeNode {
    std::atomic<uint64_t> stamp{1};
    // Set for good once the bag holds an object whose changes it cannot see (an object that is
    // no bag of this kind, or a bag nested in it that holds one).
    std::atomic<bool> opaque{false};
    ShortLock mutex;  // guards the parents
    // Most bags are nested in one bag or none: the first parent needs no list.
    std::weak_ptr<PropBagChangeNode> firstParent;
    std::vector<std::weak_ptr<PropBagChangeNode>> moreParents;

    // Moves this stamp and those of the bags it is nested in; called after the change is made.
    void Touch(int depth = 0);
    void MarkOpaque(int depth = 0);
    // From now on, a change here moves the parent's stamp too.
    void AddParent(const std::shared_ptr<PropBagChangeNode>& parent);
};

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

private:
    friend class MemoryPropBag;
    friend class NameIndex<MemoryPropBagProperty>;
    MemoryPropBagProperty(std::u16string name, LONG flags, std::shared_ptr<PropBagChangeNode> owner);
    ~MemoryPropBagProperty();

    std::u16string Name() const;
    // The name under which the bag's index keeps a property that is no item (read under the
    // bag's lock: it changes only under it).
    std::u16string_view IndexedName() const { return m_name; }
    // Replaces value and flags; the old value is released after the lock is dropped. A nested bag
    // given as the value moves the bag's stamp from now on. The stamp itself moves here unless
    // the caller moves it once its whole change is made (`touch` false).
    HRESULT Assign(const VARIANT& value, LONG flags, bool touch = true);
    // The nested bag, made empty on first use when the property stands for one.
    HRESULT NestedBag(CComPtr<IPropBag>& bag);
    // What the bag collection hands out for the property: its nested bag as VT_DISPATCH, or a
    // copy of a plain value.
    HRESULT ItemValue(VARIANT& item);
    // Counts the call and answers a fault planned for it; the name is made only for a fault.
    HRESULT TakeFault(PropBagOp op) const;

    std::atomic<ULONG> m_refs{0};
    mutable ShortLock m_mutex;  // guards the four members below
    std::u16string m_name;       // empty while the property is a numbered item
    LONG m_flags;
    VARIANT m_value;
    // Set while the property is a numbered item: the numbering of its bag (written holding both
    // this lock and the numbering's).
    std::shared_ptr<PropBagNumbering> m_numbering;
    // The property's slots in its bag's order and item list, guarded by the bag's lock.
    std::size_t m_orderSlot = 0;
    std::size_t m_itemSlot = 0;
    // The change node of the bag the property was made in; it keeps it after leaving the bag.
    // Last, so that the members every read touches stay where they were.
    const std::shared_ptr<PropBagChangeNode> m_owner;
};

// A bag's numbered items, shared with the items themselves so that an item held outside the bag
// can tell its number. Changed holding the bag's lock and this lock; read under either.
struct PropBagNumbering {
    std::mutex mutex;
    SlotList<MemoryPropBagProperty*> items;  // item n is live entry n
};

// A bag; it also answers IBagCollection (the numbered-item view of the same bag).
//
// Items are the properties named "1" to "n" (n the item count). They live in an item list by
// place; every other property is found by name in an index. The bag's order of all properties is
// a list of its own. Deletes leave tombstones in both lists, compacted when they outnumber the
// live entries.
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

    // What IPropBagChangeStamp::ChangeStamp answers for this bag.
    uint64_t ChangeStamp() const;

    // Bags alive in the process, for leak tests.
    static long LiveCount();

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

    // IPropBagChangeStamp, also in a member of its own, sharing the bag's reference count.
    class StampView final : public IPropBagChangeStamp {
    public:
        explicit StampView(MemoryPropBag* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
        STDMETHODIMP_(ULONGLONG) ChangeStamp() override { return m_owner->ChangeStamp(); }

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

    // The bag behind an object, when it is one of these bags (held once more), else null.
    static CComPtr<MemoryPropBag> FromObject(IUnknown* object);
    friend class MemoryPropBagProperty;

    HRESULT CollGetCount(LONG* pCount);
    HRESULT CollGetItem(const VARIANT& index, VARIANT* pItem);
    HRESULT CollBind(BSTR countKey, BSTR reserved);
    HRESULT CollDelete(const VARIANT& index);
    HRESULT CollAdd(IPropBag** ppItem);
    HRESULT CollClear();

    // All of these expect the bag's lock held.
    // Counts the call and answers a fault planned for it; name() is called only when a fault
    // is planned somewhere.
    template <class MakeName>
    HRESULT Fail(PropBagOp op, MakeName name);
    MemoryPropBagProperty* Find(std::u16string_view name) const;
    HRESULT Resolve(const VARIANT& nameOrPosition, MemoryPropBagProperty*& property) const;
    std::u16string ResolvedName(const VARIANT& nameOrPosition, MemoryPropBagProperty* property) const;
    CComPtr<MemoryPropBagProperty> AddOrReplace(std::u16string_view name, const VARIANT& value, LONG flags,
                                                HRESULT& hr);
    void AppendItem(MemoryPropBagProperty* property);
    // Takes a property out of the bag; it keeps its last name for whoever still holds it.
    void Remove(MemoryPropBagProperty* property);
    void RemoveItem(std::size_t number);
    // Gives an item leaving the bag its number as its name; expects the numbering's lock held.
    void Detach(MemoryPropBagProperty* property, std::size_t number);
    void CompactIfSparse();
    LONG ItemCount() const { return LONG(m_numbering->items.LiveCount()); }
    void WriteCount(LONG count);

    std::atomic<ULONG> m_refs{0};
    mutable ShortLock m_mutex;  // the bag's lock: every operation holds it
    CollectionView m_collection{this};
    std::shared_ptr<PropBagNumbering> m_numbering;
    SlotList<CComPtr<MemoryPropBagProperty>> m_order;     // every property, in the order added
    NameIndex<MemoryPropBagProperty> m_byName;            // every property but the items
    std::u16string m_countKey;  // empty until the bag collection is bound
    std::vector<Fault> m_faults;
    // Last, so that the members every read touches stay where they were.
    StampView m_stamp{this};
    const std::shared_ptr<PropBagChangeNode> m_node = std::make_shared<PropBagChangeNode>();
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
