// The repository's property bags kept in memory: the bag, its properties and the bag's numbered
// items, with real reference counts. A bag lives as long as someone holds it: deleting a
// property or an item from its bag only drops the bag's own reference.
//
// Observable for tests: every operation is counted, and any operation can be told to fail, for
// every bag (FailPropBagOperation) or for one bag (MemoryPropBag::FailOperation), optionally
// only when it concerns one name (a property name, or an item's number as text).
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "atl/atlbase.h"
#include "repository/propbag.h"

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

// One property. Its name changes only when the bag collection renumbers its items.
class MemoryPropBagProperty final : public IPropBagProperty {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

    STDMETHODIMP get_Name(BSTR* pName) override;
    STDMETHODIMP get_Value(VARIANT* pValue) override;
    STDMETHODIMP put_Value(VARIANT value) override;
    STDMETHODIMP get_Flags(LONG* pFlags) override;
    STDMETHODIMP get_NestedBag(IPropBag** ppBag) override;

    // Properties alive in the process, for leak tests.
    static long LiveCount();

private:
    friend class MemoryPropBag;
    MemoryPropBagProperty(std::u16string name, LONG flags);
    ~MemoryPropBagProperty();

    std::u16string Name() const;
    void Rename(std::u16string name);
    // Replaces value and flags; the old value is released after the lock is dropped.
    HRESULT Assign(const VARIANT& value, LONG flags);
    // The nested bag, made empty on first use when the property stands for one.
    HRESULT NestedBag(CComPtr<IPropBag>& bag);

    std::atomic<ULONG> m_refs{0};
    mutable std::mutex m_mutex;
    std::u16string m_name;
    LONG m_flags;
    VARIANT m_value;
};

// A bag; it also answers IBagCollection (the numbered-item view of the same bag).
class MemoryPropBag final : public IPropBag {
public:
    // A new empty bag, held once by the returned pointer.
    static CComPtr<MemoryPropBag> Create();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

    STDMETHODIMP get_Count(LONG* pCount) override;
    STDMETHODIMP get_Item(VARIANT nameOrPosition, IPropBagProperty** ppProperty) override;
    STDMETHODIMP Add(BSTR name, VARIANT value, LONG flags, IPropBagProperty** ppProperty) override;
    STDMETHODIMP Delete(VARIANT nameOrPosition) override;

    // The same as FailPropBagOperation, for the operations of this bag and of its bag
    // collection only.
    void FailOperation(PropBagOp op, HRESULT hr, const std::u16string& name = {}, int times = 1);

    IBagCollection* AsBagCollection() { return &m_collection; }

    // Bags alive in the process, for leak tests.
    static long LiveCount();

private:
    // IBagCollection lives in a member of its own: its get_Count and Delete have the same
    // signatures as IPropBag's and a different meaning. It shares the bag's reference count.
    class CollectionView final : public IBagCollection {
    public:
        explicit CollectionView(MemoryPropBag* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }

        STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override { return m_owner->GetTypeInfoCount(pctinfo); }
        STDMETHODIMP GetTypeInfo(UINT i, LCID l, ITypeInfo** pp) override { return m_owner->GetTypeInfo(i, l, pp); }
        STDMETHODIMP GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) override {
            return m_owner->GetIDsOfNames(r, n, c, l, d);
        }
        STDMETHODIMP Invoke(DISPID id, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e,
                            UINT* a) override {
            return m_owner->Invoke(id, r, l, f, p, v, e, a);
        }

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

    // All of these expect m_mutex held.
    HRESULT Fail(PropBagOp op, const std::u16string& name);
    MemoryPropBagProperty* Find(const std::u16string& name) const;
    HRESULT Resolve(const VARIANT& nameOrPosition, MemoryPropBagProperty*& property, std::u16string& name) const;
    CComPtr<MemoryPropBagProperty> AddOrReplace(const std::u16string& name, const VARIANT& value, LONG flags,
                                                HRESULT& hr);
    void Remove(MemoryPropBagProperty* property);
    LONG ItemCount() const;
    void WriteCount(LONG count);

    std::atomic<ULONG> m_refs{0};
    CollectionView m_collection{this};
    mutable std::recursive_mutex m_mutex;
    std::vector<CComPtr<MemoryPropBagProperty>> m_properties;  // in the order they were added
    std::unordered_map<std::u16string, MemoryPropBagProperty*> m_byName;
    mutable LONG m_itemCount = -1;  // -1: to be counted again
    std::u16string m_countKey;      // empty until the bag collection is bound
    std::vector<Fault> m_faults;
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
