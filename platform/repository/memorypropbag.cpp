/*
 * Keeps the properties of a COM property bag in memory and lets tests make chosen calls fail. A
 * MemoryPropBag owns its properties in insertion order in m_properties, which gives the 1-based
 * positions, and indexes them by exact name in m_byName. Each MemoryPropBagProperty holds its
 * value in stored form, with any nested bag kept as that bag's IDispatch. The same bag also offers
 * a numbered-collection view: its items are properties named 1, 2, … that hold nested bags, and it
 * can copy their count to a bound key. Every interface call first counts itself and checks the
 * global fault list, then the bag's own list, before doing any work.
 */
#include "repository/memorypropbag.h"

#include <utility>

namespace repository {

namespace {
// Live-object counters for leak checks, raised by constructors and lowered by destructors.
std::atomic<long> g_liveBags{0};
std::atomic<long> g_liveProperties{0};
// One call counter per PropBagOp; all start at zero because the array has static storage.
std::atomic<unsigned long> g_calls[kPropBagOpCount];

struct GlobalFault {
    PropBagOp op;
    std::u16string name;
    HRESULT hr;
    // How many more matching calls fail. A value below 1 never counts down, so the fault stays
    // until it is cleared.
    int remaining;
};
std::mutex g_faultMutex;
// Built on first use, so the list is ready whatever order static initialisation runs in.
std::vector<GlobalFault>& GlobalFaults() {
    static std::vector<GlobalFault> faults;
    return faults;
}

// Counts the call and answers the fault planned for it, S_OK when there is none.
template <typename FaultList>
HRESULT TakeFault(FaultList& faults, PropBagOp op, const std::u16string& name) {
    // The first matching entry wins, and an empty name matches any name. Example: a fault planted
    // with times 2 fails two matching calls and is removed on the second, so the third call
    // succeeds.
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->op != op || (!it->name.empty() && it->name != name)) continue;
        const HRESULT hr = it->hr;
        if (it->remaining > 0 && --it->remaining == 0) faults.erase(it);
        return hr;
    }
    return S_OK;
}

HRESULT GlobalFault(PropBagOp op, const std::u16string& name) {
    // The call is counted before the fault check, so failed calls are counted too.
    g_calls[int(op)]++;
    std::lock_guard<std::mutex> lock(g_faultMutex);
    return TakeFault(GlobalFaults(), op, name);
}

std::u16string NumberText(LONG n) {
    std::u16string text;
    // Decimal text widened unit by unit: 12 gives u"12" and -3 gives u"-3".
    for (char c : std::to_string(n)) text += char16_t(c);
    return text;
}

std::u16string BstrText(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

// The number an index stands for; false when it is no number at all.
bool IndexNumber(const VARIANT& index, LONG& number) {
    VARIANT converted;
    VariantInit(&converted);
    // Any value the conversion accepts counts as a number. The double 2.0 and, where the caller
    // passes text here, the BSTR "2" both give 2.
    if (FAILED(VariantChangeType(&converted, &index, 0, VT_I4))) return false;
    number = converted.lVal;
    return true;
}

// A by-reference BSTR counts only when its pointer is set, so TextOf never reads through a null
// pbstrVal.
bool IsTextName(const VARIANT& v) {
    return v.vt == VT_BSTR || (v.vt == (VT_BSTR | VT_BYREF) && v.pbstrVal);
}

BSTR TextOf(const VARIANT& v) { return v.vt == VT_BSTR ? v.bstrVal : *v.pbstrVal; }

// A nested bag travels as the bag's IDispatch.
IDispatch* AsDispatch(IPropBag* bag) { return static_cast<IDispatch*>(bag); }

// The value a property keeps: by-reference forms are resolved, and any object that is a bag is
// kept as that bag's VT_DISPATCH so that it reads back the same way however it was given.
HRESULT StoredForm(const VARIANT& given, VARIANT& stored) {
    VariantInit(&stored);
    // Copies the value with one level of indirection resolved, adding references to any object it
    // holds.
    HRESULT hr = VariantCopyInd(&stored, &given);
    if (FAILED(hr)) return hr;
    if ((stored.vt == VT_UNKNOWN || stored.vt == VT_DISPATCH) && stored.punkVal) {
        IPropBag* bag = nullptr;
        // When the object is a bag, VariantClear drops the reference the copy took and keeps only
        // the one from the query. An object that is not a bag is kept as copied.
        if (SUCCEEDED(stored.punkVal->QueryInterface(IID_IPropBag, reinterpret_cast<void**>(&bag))) && bag) {
            VariantClear(&stored);
            stored.vt = VT_DISPATCH;
            stored.pdispVal = AsDispatch(bag);  // the reference the query added
        }
    }
    return S_OK;
}
}  // namespace

const char* PropBagOpName(PropBagOp op) {
    switch (op) {
    case PropBagOp::BagGetCount: return "IPropBag::get_Count";
    case PropBagOp::BagGetItem: return "IPropBag::get_Item";
    case PropBagOp::BagAdd: return "IPropBag::Add";
    case PropBagOp::BagDelete: return "IPropBag::Delete";
    case PropBagOp::PropGetName: return "IPropBagProperty::get_Name";
    case PropBagOp::PropGetValue: return "IPropBagProperty::get_Value";
    case PropBagOp::PropPutValue: return "IPropBagProperty::put_Value";
    case PropBagOp::PropGetFlags: return "IPropBagProperty::get_Flags";
    case PropBagOp::PropGetNestedBag: return "IPropBagProperty::get_NestedBag";
    case PropBagOp::CollGetCount: return "IBagCollection::get_Count";
    case PropBagOp::CollGetItem: return "IBagCollection::get_Item";
    case PropBagOp::CollBind: return "IBagCollection::Bind";
    case PropBagOp::CollDelete: return "IBagCollection::Delete";
    case PropBagOp::CollAdd: return "IBagCollection::Add";
    case PropBagOp::CollClear: return "IBagCollection::Clear";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

void FailPropBagOperation(PropBagOp op, HRESULT hr, const std::u16string& name, int times) {
    // With times 0 nothing is planted. A negative count fails every matching call until
    // ClearPropBagFailures.
    if (times == 0) return;
    std::lock_guard<std::mutex> lock(g_faultMutex);
    GlobalFaults().push_back({op, name, hr, times});
}

void ClearPropBagFailures() {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    GlobalFaults().clear();
}

unsigned long PropBagCallCount(PropBagOp op) { return g_calls[int(op)].load(); }

void ResetPropBagCallCounts() {
    // Sets every per-operation counter back to zero; the fault lists are left as they are.
    for (auto& c : g_calls) c = 0;
}

// ---- MemoryPropBagProperty ----------------------------------------------------------------------

MemoryPropBagProperty::MemoryPropBagProperty(std::u16string name, LONG flags)
    : m_name(std::move(name)), m_flags(flags) {
    // A new property starts empty (VT_EMPTY), which NestedBag treats as room for a fresh bag.
    VariantInit(&m_value);
    ++g_liveProperties;
}

MemoryPropBagProperty::~MemoryPropBagProperty() {
    VariantClear(&m_value);
    --g_liveProperties;
}

long MemoryPropBagProperty::LiveCount() { return g_liveProperties.load(); }

STDMETHODIMP MemoryPropBagProperty::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // IUnknown and IDispatch share the IPropBagProperty pointer, so the property has one identity.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IPropBagProperty) {
        *ppv = static_cast<IPropBagProperty*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MemoryPropBagProperty::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) MemoryPropBagProperty::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// Reached only through the vtable: the repository's scripting view is not stood in for.
STDMETHODIMP MemoryPropBagProperty::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}
STDMETHODIMP MemoryPropBagProperty::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP MemoryPropBagProperty::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return DISP_E_UNKNOWNNAME;
}
STDMETHODIMP MemoryPropBagProperty::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return DISP_E_MEMBERNOTFOUND;
}

std::u16string MemoryPropBagProperty::Name() const {
    // The name is guarded because the collection renames items under the bag's lock, and that lock
    // is not held by readers of the property.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

void MemoryPropBagProperty::Rename(std::u16string name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_name = std::move(name);
}

HRESULT MemoryPropBagProperty::Assign(const VARIANT& value, LONG flags) {
    VARIANT stored;
    // The conversion runs before the lock is taken, so its QueryInterface on the given object
    // never runs while this property's mutex is held.
    HRESULT hr = StoredForm(value, stored);
    if (FAILED(hr)) return hr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The swap leaves the previous value in stored, to be cleared outside the lock.
        std::swap(m_value, stored);
        m_flags = flags;
    }
    VariantClear(&stored);  // the old value; releasing a nested bag may free a whole tree
    return S_OK;
}

HRESULT MemoryPropBagProperty::NestedBag(CComPtr<IPropBag>& bag) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A held object that does not answer IPropBag is a type mismatch.
    if (m_value.vt == VT_DISPATCH && m_value.pdispVal)
        return m_value.pdispVal->QueryInterface(IID_IPropBag, reinterpret_cast<void**>(&bag)) == S_OK
                   ? S_OK
                   : DISP_E_TYPEMISMATCH;
    const bool empty = m_value.vt == VT_EMPTY || (m_value.vt == VT_BSTR && SysStringLen(m_value.bstrVal) == 0);
    // A fresh bag is made only when the property is flagged PROPBAG_FLAG_NESTED_BAG and its value
    // is empty or an empty string. The whole step runs under the mutex, so two callers cannot each
    // make a bag.
    if (!(m_flags & PROPBAG_FLAG_NESTED_BAG) || !empty) return DISP_E_TYPEMISMATCH;
    CComPtr<MemoryPropBag> made = MemoryPropBag::Create();
    VariantClear(&m_value);
    m_value.vt = VT_DISPATCH;
    m_value.pdispVal = AsDispatch(made);
    // After this there are two references: one kept in m_value and one handed out through bag.
    // made drops the reference from Create when it goes out of scope.
    m_value.pdispVal->AddRef();
    bag = static_cast<IPropBag*>(made.p);
    return S_OK;
}

STDMETHODIMP MemoryPropBagProperty::get_Name(BSTR* pName) {
    const std::u16string name = Name();
    // The fault check comes before the pointer check, so a planted fault wins over E_POINTER.
    // Passing the name lets a fault target one property.
    if (HRESULT hr = GlobalFault(PropBagOp::PropGetName, name); FAILED(hr)) return hr;
    if (!pName) return E_POINTER;
    *pName = SysAllocStringLen(name.data(), UINT(name.size()));
    return *pName ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP MemoryPropBagProperty::get_Value(VARIANT* pValue) {
    if (HRESULT hr = GlobalFault(PropBagOp::PropGetValue, Name()); FAILED(hr)) return hr;
    if (!pValue) return E_POINTER;
    VariantInit(pValue);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The caller gets its own copy, with a new reference to any nested bag.
    return VariantCopy(pValue, &m_value);
}

STDMETHODIMP MemoryPropBagProperty::put_Value(VARIANT value) {
    if (HRESULT hr = GlobalFault(PropBagOp::PropPutValue, Name()); FAILED(hr)) return hr;
    LONG flags;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flags stay as they were; only the value changes.
        flags = m_flags;
    }
    return Assign(value, flags);
}

STDMETHODIMP MemoryPropBagProperty::get_Flags(LONG* pFlags) {
    if (HRESULT hr = GlobalFault(PropBagOp::PropGetFlags, Name()); FAILED(hr)) return hr;
    if (!pFlags) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *pFlags = m_flags;
    return S_OK;
}

STDMETHODIMP MemoryPropBagProperty::get_NestedBag(IPropBag** ppBag) {
    if (HRESULT hr = GlobalFault(PropBagOp::PropGetNestedBag, Name()); FAILED(hr)) return hr;
    if (!ppBag) return E_POINTER;
    *ppBag = nullptr;
    CComPtr<IPropBag> bag;
    const HRESULT hr = NestedBag(bag);
    // Detach hands the caller the reference NestedBag obtained, without another AddRef.
    if (SUCCEEDED(hr)) *ppBag = bag.Detach();
    return hr;
}

// ---- MemoryPropBag ------------------------------------------------------------------------------

MemoryPropBag::MemoryPropBag() { ++g_liveBags; }

MemoryPropBag::~MemoryPropBag() { --g_liveBags; }

// The CComPtr takes the first reference to the new bag.
CComPtr<MemoryPropBag> MemoryPropBag::Create() { return CComPtr<MemoryPropBag>(new MemoryPropBag()); }

long MemoryPropBag::LiveCount() { return g_liveBags.load(); }

STDMETHODIMP MemoryPropBag::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The collection view is the m_collection member, whose pointer differs from the bag's own
    // IPropBag identity.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IPropBag)
        *ppv = static_cast<IPropBag*>(this);
    else if (riid == IID_IBagCollection)
        *ppv = static_cast<IBagCollection*>(&m_collection);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) MemoryPropBag::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) MemoryPropBag::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP MemoryPropBag::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}
STDMETHODIMP MemoryPropBag::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP MemoryPropBag::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
STDMETHODIMP MemoryPropBag::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return DISP_E_MEMBERNOTFOUND;
}

void MemoryPropBag::FailOperation(PropBagOp op, HRESULT hr, const std::u16string& name, int times) {
    if (times == 0) return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_faults.push_back({op, name, hr, times});
}

HRESULT MemoryPropBag::Fail(PropBagOp op, const std::u16string& name) {
    // The global list is checked and the call counted first. The bag's own list is checked only
    // when no global fault fires.
    HRESULT hr = GlobalFault(op, name);
    if (FAILED(hr)) return hr;
    return TakeFault(m_faults, op, name);
}

MemoryPropBagProperty* MemoryPropBag::Find(const std::u16string& name) const {
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}

HRESULT MemoryPropBag::Resolve(const VARIANT& nameOrPosition, MemoryPropBagProperty*& property,
                               std::u16string& name) const {
    property = nullptr;
    if (IsTextName(nameOrPosition)) {
        name = BstrText(TextOf(nameOrPosition));
        property = Find(name);
        // Text names are matched exactly against m_byName. When a name is missing the result is
        // PROPBAG_E_NOT_FOUND, with name already set so faults can match it.
        return property ? S_OK : PROPBAG_E_NOT_FOUND;
    }
    LONG position = 0;
    if (!IndexNumber(nameOrPosition, position)) return DISP_E_TYPEMISMATCH;
    // Positions are 1-based in insertion order. Example: with two properties, position 3 sets name
    // to "3" and gives PROPBAG_E_NOT_FOUND. A value that is not a number leaves name empty.
    if (position < 1 || size_t(position) > m_properties.size()) {
        name = NumberText(position);
        return PROPBAG_E_NOT_FOUND;
    }
    property = m_properties[size_t(position) - 1];
    name = property->Name();
    return S_OK;
}

CComPtr<MemoryPropBagProperty> MemoryPropBag::AddOrReplace(const std::u16string& name, const VARIANT& value,
                                                           LONG flags, HRESULT& hr) {
    CComPtr<MemoryPropBagProperty> property(Find(name));
    const bool isNew = !property;
    if (isNew) property = new MemoryPropBagProperty(name, flags);
    // The value is converted before a new property is linked in. A failed conversion therefore
    // leaves the bag unchanged, and the unlinked property is released along with the CComPtr. An
    // existing property keeps its position and takes the new flags.
    hr = property->Assign(value, flags);
    if (FAILED(hr)) return {};
    if (isNew) {
        m_properties.push_back(property);
        m_byName.emplace(name, property.p);
        // Any new name might be the next number, so the cached item count is dropped.
        m_itemCount = -1;
    }
    return property;
}

void MemoryPropBag::Remove(MemoryPropBagProperty* property) {
    // The name index holds raw pointers, so its entry is removed before the owning reference is
    // dropped.
    m_byName.erase(property->Name());
    for (auto it = m_properties.begin(); it != m_properties.end(); ++it)
        if (it->p == property) {
            m_properties.erase(it);  // the property goes when its last holder lets go
            break;
        }
    m_itemCount = -1;
}

LONG MemoryPropBag::ItemCount() const {
    // Counts the names 1, 2, … up to the first gap; with properties "1", "2" and "4" the count is
    // 2.
    if (m_itemCount < 0) {
        LONG n = 0;
        while (Find(NumberText(n + 1))) ++n;
        m_itemCount = n;
    }
    return m_itemCount;
}

void MemoryPropBag::WriteCount(LONG count) {
    // Nothing is written until CollBind has set a count key. The count property is an ordinary
    // property of the bag, so it also appears in get_Count and by position.
    if (m_countKey.empty()) return;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = count;
    HRESULT hr = S_OK;
    AddOrReplace(m_countKey, v, 0, hr);
}

// Counts every property, including numbered items and the count key, unlike CollGetCount.
STDMETHODIMP MemoryPropBag::get_Count(LONG* pCount) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (HRESULT hr = Fail(PropBagOp::BagGetCount, {}); FAILED(hr)) return hr;
    if (!pCount) return E_POINTER;
    *pCount = LONG(m_properties.size());
    return S_OK;
}

STDMETHODIMP MemoryPropBag::get_Item(VARIANT nameOrPosition, IPropBagProperty** ppProperty) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (ppProperty) *ppProperty = nullptr;
    MemoryPropBagProperty* property = nullptr;
    std::u16string name;
    // The lookup runs before the fault check, so a fault keyed by name also hits a lookup by
    // position.
    const HRESULT found = Resolve(nameOrPosition, property, name);
    if (HRESULT hr = Fail(PropBagOp::BagGetItem, name); FAILED(hr)) return hr;
    if (!ppProperty) return E_POINTER;
    if (FAILED(found)) return found;
    *ppProperty = property;
    property->AddRef();
    return S_OK;
}

STDMETHODIMP MemoryPropBag::Add(BSTR name, VARIANT value, LONG flags, IPropBagProperty** ppProperty) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (ppProperty) *ppProperty = nullptr;
    const std::u16string text = BstrText(name);
    if (HRESULT hr = Fail(PropBagOp::BagAdd, text); FAILED(hr)) return hr;
    // An empty or null name is refused after the fault check. An existing name is replaced in
    // place.
    if (text.empty()) return E_INVALIDARG;
    HRESULT hr = S_OK;
    CComPtr<MemoryPropBagProperty> property = AddOrReplace(text, value, flags, hr);
    if (FAILED(hr)) return hr;
    if (ppProperty) *ppProperty = property.Detach();
    return S_OK;
}

STDMETHODIMP MemoryPropBag::Delete(VARIANT nameOrPosition) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    MemoryPropBagProperty* property = nullptr;
    std::u16string name;
    const HRESULT found = Resolve(nameOrPosition, property, name);
    if (HRESULT hr = Fail(PropBagOp::BagDelete, name); FAILED(hr)) return hr;
    if (FAILED(found)) return found;
    // The property leaves the bag, though anyone still holding its pointer keeps it alive.
    Remove(property);
    return S_OK;
}

// Counts only the run of numbered items from 1, not all properties.
HRESULT MemoryPropBag::CollGetCount(LONG* pCount) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (HRESULT hr = Fail(PropBagOp::CollGetCount, {}); FAILED(hr)) return hr;
    if (!pCount) return E_POINTER;
    *pCount = ItemCount();
    return S_OK;
}

HRESULT MemoryPropBag::CollGetItem(const VARIANT& index, VARIANT* pItem) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (pItem) VariantInit(pItem);
    LONG number = 0;
    const bool isNumber = IndexNumber(index, number);
    // A fault is matched by the number's text. An index that is not a number matches only faults
    // with an empty name.
    if (HRESULT hr = Fail(PropBagOp::CollGetItem, isNumber ? NumberText(number) : std::u16string()); FAILED(hr))
        return hr;
    if (!pItem) return E_POINTER;
    if (!isNumber) return DISP_E_TYPEMISMATCH;
    // Every number up to ItemCount names a property, so the Find below cannot return null. An item
    // flagged as nested and still empty gets a bag made on first access; an item holding something
    // else fails with DISP_E_TYPEMISMATCH.
    if (number < 1 || number > ItemCount()) return PROPBAG_E_NOT_FOUND;
    CComPtr<IPropBag> bag;
    HRESULT hr = Find(NumberText(number))->NestedBag(bag);
    if (FAILED(hr)) return hr;
    pItem->vt = VT_DISPATCH;
    // The reference from NestedBag passes to the caller's VARIANT.
    pItem->pdispVal = AsDispatch(bag.Detach());
    return S_OK;
}

HRESULT MemoryPropBag::CollBind(BSTR countKey, BSTR reserved) {
    (void)reserved;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::u16string key = BstrText(countKey);
    if (HRESULT hr = Fail(PropBagOp::CollBind, key); FAILED(hr)) return hr;
    if (key.empty()) return E_INVALIDARG;
    // Only the key is stored. The count is first written by the next CollAdd, CollDelete or
    // CollClear.
    m_countKey = key;
    return S_OK;
}

HRESULT MemoryPropBag::CollDelete(const VARIANT& index) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    LONG number = 0;
    const bool isNumber = IndexNumber(index, number);
    if (HRESULT hr = Fail(PropBagOp::CollDelete, isNumber ? NumberText(number) : std::u16string()); FAILED(hr))
        return hr;
    if (!isNumber) return DISP_E_TYPEMISMATCH;
    const LONG count = ItemCount();
    if (number < 1 || number > count) return PROPBAG_E_NOT_FOUND;
    Remove(Find(NumberText(number)));
    // The items after it move down by one, so the numbers stay 1..count.
    for (LONG k = number + 1; k <= count; ++k) {
        MemoryPropBagProperty* item = Find(NumberText(k));
        // Each old name is erased before the new one is added, because emplace does not overwrite
        // and name k-1 has already been freed, either by Remove or by the previous step. Example:
        // deleting 2 of 4 renames 3 to 2 and 4 to 3.
        m_byName.erase(NumberText(k));
        item->Rename(NumberText(k - 1));
        m_byName.emplace(NumberText(k - 1), item);
    }
    m_itemCount = count - 1;
    WriteCount(count - 1);
    return S_OK;
}

HRESULT MemoryPropBag::CollAdd(IPropBag** ppItem) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (ppItem) *ppItem = nullptr;
    // ItemCount stops at the first gap, so the name count + 1 is always free and AddOrReplace
    // always adds a new property.
    const LONG count = ItemCount();
    const std::u16string name = NumberText(count + 1);
    if (HRESULT hr = Fail(PropBagOp::CollAdd, name); FAILED(hr)) return hr;
    CComPtr<MemoryPropBag> item = Create();
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = AsDispatch(item);  // borrowed: the property takes its own reference
    HRESULT hr = S_OK;
    AddOrReplace(name, value, PROPBAG_FLAG_NESTED_BAG, hr);
    if (FAILED(hr)) return hr;
    m_itemCount = count + 1;
    WriteCount(count + 1);
    // The local reference goes to the caller. Without ppItem it is released, and the property's
    // reference keeps the item alive.
    if (ppItem) *ppItem = static_cast<IPropBag*>(item.Detach());
    return S_OK;
}

HRESULT MemoryPropBag::CollClear() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (HRESULT hr = Fail(PropBagOp::CollClear, {}); FAILED(hr)) return hr;
    // Items are removed from the highest number down. Properties that are not numbered items, the
    // count key among them, stay.
    for (LONG k = ItemCount(); k >= 1; --k) Remove(Find(NumberText(k)));
    m_itemCount = 0;
    WriteCount(0);
    return S_OK;
}

// ---- walking a bag --------------------------------------------------------------------------------

HRESULT ListPropBag(IPropBag* bag, std::vector<PropBagEntry>& entries) {
    // Cleared first, so after a failure entries holds only what was read before it. The walk stops
    // at the first call that fails.
    entries.clear();
    if (!bag) return E_POINTER;
    LONG count = 0;
    HRESULT hr = bag->get_Count(&count);
    if (FAILED(hr)) return hr;
    // Walks positions 1..count through any IPropBag, not only the bags defined in this file.
    for (LONG i = 1; i <= count; ++i) {
        VARIANT position;
        VariantInit(&position);
        position.vt = VT_I4;
        position.lVal = i;
        CComPtr<IPropBagProperty> property;
        if (FAILED(hr = bag->get_Item(position, &property))) return hr;
        PropBagEntry entry;
        CComBSTR name;
        if (FAILED(hr = property->get_Name(&name))) return hr;
        entry.name = name.str();
        if (FAILED(hr = property->get_Flags(&entry.flags))) return hr;
        VARIANT value;
        VariantInit(&value);
        if (FAILED(hr = property->get_Value(&value))) return hr;
        entry.value.Clear();
        // A plain assignment moves the copy in without another VariantCopy, so value must not be
        // cleared afterwards.
        static_cast<VARIANT&>(entry.value) = value;  // takes over the copy
        // nested stays null when the object is not a bag; the query's result is not needed beyond
        // that.
        if ((value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) && value.punkVal)
            value.punkVal->QueryInterface(IID_IPropBag, reinterpret_cast<void**>(&entry.nested));
        entries.push_back(std::move(entry));
    }
    return S_OK;
}

}  // namespace repository
