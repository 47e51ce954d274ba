// The property-bag collection: a numbered set of item bags in the repository (an IBagCollection,
// items 1..count) seen as an enumerable, indexable COM collection whose items are COM objects
// bound to the item bags. Nothing is copied: every count, read and delete goes to the bag
// collection at the time of the call, and every item object reads and writes its stored item.
//
// Derived is the concrete class (the template is its only direct base); it supplies the COM map,
// the free-threaded marshaler and the binding, once, right after creation: AttachBag for a fixed
// bag collection, or AttachSource for an owner whose property holding the items may be replaced or
// deleted between calls (each call then works on the items the owner holds at that time; while
// the owner holds none there are no items). Item is the COM class of one item; it must offer
// InitFromBag(VARIANT item, LCID locale).
//
// Locking: changes of the items that must not interleave (Delete, Clear, and a derived class's
// append followed by an address of the new item as the last one) hold the lock of the bag that
// holds the items, shared by every collection over that bag whoever made it (bagbinding.h). A
// caller that reads positions and then writes by them pins the binding (BagPin), which holds that
// lock too. Next, Skip and _NewEnum only read and take no lock: Skip reads the count once, and Next
// and _NewEnum read the items as published when the call began (a reading pin), so that a change
// made meanwhile is seen whole or not at all. The enumeration cursor is one per collection object,
// shared by every caller of that object, under a lock of the object's own.
#pragma once
#include <memory>
#include <new>

#include "atl/atlenum.h"
#include "atl/atlerrorinfo.h"
#include "bagbinding.h"
#include "com/enumvariant.h"
#include "cslock.h"
#include "morlib/sassert.h"
#include "qoarray.h"
#include "repository/propbag/propbag.h"
#include "scomobjectbase.h"
#include "sdkerrors.h"
#include "sdktrace.h"
#include "threadlocaleguard.h"

// A null out-pointer: assertion with the parameter's name, then the report with null IDs. No
// closing trace line.
#define BAGENUM_NULL_POINTER(detail)                                                                    \
    do {                                                                                                \
        if (MorLib400::ShouldAssert(__FILE__)) MorLib400::SAssert(__FILE__, __LINE__, "false", detail); \
        return ReportDornicError(GUID_NULL, GUID_NULL, SDK_MSG_INVALID_POINTER,                         \
                                 MorLib400::QOArray<MorLib400::SWCharString>(), E_POINTER);             \
    } while (0)

template <class Derived, class Item, class CollItf, class ItemItf, const CLSID* pclsid, const IID* piid,
          const GUID* plibid>
class IPropCollectionEnumImpl : public SComObjectBase,
                                public CComCoClass<Derived, pclsid>,
                                public IDispatchImpl<CollItf, piid, plibid>,
                                public ISupportErrorInfoImpl<piid> {
public:
    IPropCollectionEnumImpl() = default;
    ~IPropCollectionEnumImpl() override = default;

    // Binds the collection to a fixed bag collection (and the bag that holds its items, when the
    // derived class needs it) and takes the locale its calls run with.
    void AttachBag(CComPtr<IBagCollection> bagColl, LCID locale, CComPtr<IPropBag> bag = nullptr) {
        m_Bound = BindBag(std::move(bagColl), std::move(bag));
        SetObjectLocale(locale);
    }
    // Binds the collection to the items its owner holds at the time of each call.
    void AttachSource(std::shared_ptr<BagSource> source, LCID locale) {
        m_pSource = std::move(source);
        SetObjectLocale(locale);
    }

    // Removes every item. Nothing in the plug-in calls it.
    virtual HRESULT Clear() {
        ThreadLocaleGuard guard(this);
        SDK_TRACE_IN("IPropCollectionEnumImpl::Clear");
        BagBinding reached;
        const BagBinding* items = nullptr;
        HRESULT hr = ReachItems(false, reached, items);
        if (SUCCEEDED(hr) && items->items) {
            BagLockHold hold(*items);
            hr = items->items->Clear();
        }
        SDK_TRACE_RETURN("IPropCollectionEnumImpl::Clear", hr);
    }

    // How Delete finds the position of an item object that the bag collection does not take as
    // an index. None by default.
    virtual bool GetElementIndex(ItemItf* /*item*/, LONG* /*index*/) { return false; }

    STDMETHODIMP Next(LONG NumRequested, ItemItf** ppElements, LONG* pNumberReturned) override {
        ThreadLocaleGuard guard(this);
        SDK_TRACE_IN("IPropCollectionEnumImpl::Next", NumRequested);
        if (!ppElements) BAGENUM_NULL_POINTER("Invalid pointer ppElements");
        if (NumRequested != 1 && !pNumberReturned) {
            SDK_TRACE_OUT("IPropCollectionEnumImpl::Next", E_POINTER, NumRequested);
            return ReportDornicError(*pclsid, *piid, SDK_MSG_INVALID_POINTER,
                                     MorLib400::QOArray<MorLib400::SWCharString>(), E_POINTER);
        }
        BagBinding reached;
        const BagBinding* items = nullptr;
        HRESULT hr = ReachItems(false, reached, items);
        if (FAILED(hr)) SDK_TRACE_RETURN("IPropCollectionEnumImpl::Next", hr, NumRequested);
        // The count and the items read below are of the same bag, as published at this moment: a
        // change made meanwhile, through this collection or straight on the bag, is not seen.
        BagPin pin(PinKey(), *items, BagPin::kReading);
        CSLock cursorLock(m_CursorLock);
        LONG total = 0;
        hr = ReadItemCount(*items, total);
        if (FAILED(hr)) SDK_TRACE_RETURN("IPropCollectionEnumImpl::Next", hr, NumRequested);

        const LONG start = m_Cursor;
        LONG delivered = 0;
        while (m_Cursor < total && delivered < NumRequested) {
            ItemItf* item = nullptr;
            hr = static_cast<CollItf*>(this)->get_Item(CComVariant(LONG(m_Cursor + 1)), &item);
            if (FAILED(hr)) {
                // All or nothing: the caller would not know to release items of a failed call.
                for (LONG i = 0; i < delivered; ++i) {
                    if (ppElements[i]) ppElements[i]->Release();
                    ppElements[i] = nullptr;
                }
                m_Cursor = start;
                if (pNumberReturned) *pNumberReturned = 0;
                SDK_TRACE_RETURN("IPropCollectionEnumImpl::Next", hr, NumRequested);
            }
            ppElements[delivered++] = item;
            ++m_Cursor;
        }
        if (pNumberReturned) *pNumberReturned = delivered;
        if (delivered < NumRequested) {
            SDK_TRACE_OUT("IPropCollectionEnumImpl::Next", S_FALSE, NumRequested);
            hr = S_FALSE;
        }
        SDK_TRACE_RETURN("IPropCollectionEnumImpl::Next", hr, NumRequested,
                         delivered > 0 ? FormatTraceParam(ppElements) : MorLib400::SWCharString(),
                         pNumberReturned != nullptr);
    }

    STDMETHODIMP Reset() override {
        SDK_TRACE_IN("IPropCollectionEnumImpl::Reset");
        {
            CSLock cursorLock(m_CursorLock);
            m_Cursor = 0;
        }
        SDK_TRACE_RETURN("IPropCollectionEnumImpl::Reset", S_OK);
    }

    // A negative number skips to the end.
    STDMETHODIMP Skip(LONG NumSkip) override {
        ThreadLocaleGuard guard(this);
        SDK_TRACE_IN("IPropCollectionEnumImpl::Skip", NumSkip);
        BagBinding reached;
        const BagBinding* items = nullptr;
        HRESULT hr = ReachItems(false, reached, items);
        if (FAILED(hr)) SDK_TRACE_RETURN("IPropCollectionEnumImpl::Skip", hr, NumSkip);
        CSLock cursorLock(m_CursorLock);
        LONG total = 0;
        hr = ReadItemCount(*items, total);
        if (FAILED(hr)) SDK_TRACE_RETURN("IPropCollectionEnumImpl::Skip", hr, NumSkip);
        hr = S_OK;
        if (NumSkip != 0) {
            const LONG left = m_Cursor < total ? total - m_Cursor : 0;
            if (NumSkip > 0 && NumSkip <= left) {
                m_Cursor += NumSkip;
            } else {
                // After deletions the cursor may stand past the end already; it stays there.
                if (m_Cursor < total) m_Cursor = total;
                hr = S_FALSE;
            }
        }
        SDK_TRACE_RETURN("IPropCollectionEnumImpl::Skip", hr, NumSkip);
    }

    // A second cursor over the same stored items, starting where this one stands.
    STDMETHODIMP Clone(CollItf** ppIEnElements) override {
        ThreadLocaleGuard guard(this);
        SDK_TRACE_IN("IPropCollectionEnumImpl::Clone");
        if (!ppIEnElements) BAGENUM_NULL_POINTER("Invalid pointer ppIEnElements");
        *ppIEnElements = nullptr;
        CComObject<Derived>* clone = nullptr;
        const HRESULT hr = CComObject<Derived>::CreateInstance(&clone);
        if (FAILED(hr) || !clone) {
            SDK_TRACE_OUT("IPropCollectionEnumImpl::Clone", SDK_E_CREATE_FAILED);
            return ReportError(SDK_E_CREATE_FAILED, nullptr, *piid);
        }
        CComPtr<IUnknown> hold(clone->GetUnknown());
        clone->m_Bound = m_Bound;
        clone->m_pSource = m_pSource;
        {
            CSLock cursorLock(m_CursorLock);
            clone->m_Cursor = m_Cursor;
        }
        clone->SetObjectLocale(GetObjectLocale());
        clone->QueryInterface(*piid, reinterpret_cast<void**>(ppIEnElements));
        SDK_TRACE_RETURN("IPropCollectionEnumImpl::Clone", S_OK, FormatTraceParam(ppIEnElements));
    }

    STDMETHODIMP get_Count(LONG* pNElements) override {
        ThreadLocaleGuard guard(this);
        SDK_TRACE_IN("IPropCollectionEnumImpl::get_Count", pNElements ? *pNElements : LONG(0));
        if (!pNElements) BAGENUM_NULL_POINTER("Invalid pointer pNElements");
        *pNElements = 0;
        BagBinding reached;
        const BagBinding* items = nullptr;
        HRESULT hr = ReachItems(false, reached, items);
        if (SUCCEEDED(hr)) hr = items->items ? items->items->get_Count(pNElements) : S_OK;
        SDK_TRACE_RETURN("IPropCollectionEnumImpl::get_Count", hr, *pNElements);
    }

    // The index goes to the bag collection as given (ordinals count from 1). Every call makes a
    // new item object.
    STDMETHODIMP get_Item(VARIANT Index, ItemItf** pElement) override {
        ThreadLocaleGuard guard(this);
        SDK_TRACE_IN("IPropCollectionEnumImpl::get_Item", FormatTraceParam(&Index));
        if (!pElement) BAGENUM_NULL_POINTER("Invalid pointer pElement");
        *pElement = nullptr;
        BagBinding reached;
        const BagBinding* items = nullptr;
        HRESULT hr = ReachItems(false, reached, items);
        if (FAILED(hr)) SDK_TRACE_RETURN("IPropCollectionEnumImpl::get_Item", hr, FormatTraceParam(&Index));
        CComVariant item;
        hr = items->items ? items->items->get_Item(Index, &item) : SDK_E_NOT_FOUND;
        if (FAILED(hr)) SDK_TRACE_RETURN("IPropCollectionEnumImpl::get_Item", hr, FormatTraceParam(&Index));
        CComObject<Item>* object = nullptr;
        hr = CComObject<Item>::CreateInstance(&object);
        if (FAILED(hr) || !object) {
            SDK_TRACE_OUT("IPropCollectionEnumImpl::get_Item", SDK_E_CREATE_FAILED, FormatTraceParam(&Index));
            return ReportError(SDK_E_CREATE_FAILED, nullptr, *piid);
        }
        // The caller's reference holds the object from here on. An item that is no property bag
        // leaves the object unbound; it then fails its own calls.
        hr = object->QueryInterface(UUIDOF(ItemItf), reinterpret_cast<void**>(pElement));
        if (FAILED(hr) || !*pElement) {
            delete object;  // never held
            SDK_TRACE_RETURN("IPropCollectionEnumImpl::get_Item", FAILED(hr) ? hr : E_NOINTERFACE,
                             FormatTraceParam(&Index));
        }
        object->InitFromBag(item, GetObjectLocale());
        SDK_TRACE_RETURN("IPropCollectionEnumImpl::get_Item", S_OK, FormatTraceParam(&Index),
                         FormatTraceParam(pElement));
    }

    // A standard enumerator over the item objects as they are at the time of the call.
    STDMETHODIMP _NewEnum(IUnknown** pVal) override {
        ThreadLocaleGuard guard(this);
        SDK_TRACE_IN("IPropCollectionEnumImpl::_NewEnum");
        if (!pVal) BAGENUM_NULL_POINTER("Invalid pointer pVal");
        *pVal = nullptr;
        BagBinding reached;
        const BagBinding* items = nullptr;
        HRESULT hr = ReachItems(false, reached, items);
        if (FAILED(hr)) SDK_TRACE_RETURN("IPropCollectionEnumImpl::_NewEnum", hr);
        // The count and the items read below are of the same bag, as published at this moment: a
        // change made meanwhile, through this collection or straight on the bag, is not seen.
        BagPin pin(PinKey(), *items, BagPin::kReading);
        LONG total = 0;
        hr = ReadItemCount(*items, total);
        if (FAILED(hr)) SDK_TRACE_RETURN("IPropCollectionEnumImpl::_NewEnum", hr);
        // One element more than the items; a count at the top of the range has no such size.
        if (total == INT32_MAX) SDK_TRACE_RETURN("IPropCollectionEnumImpl::_NewEnum", E_OUTOFMEMORY);
        VARIANT* values = new (std::nothrow) VARIANT[size_t(total) + 1];
        if (!values) SDK_TRACE_RETURN("IPropCollectionEnumImpl::_NewEnum", E_OUTOFMEMORY);
        for (LONG i = 0; i <= total; ++i) VariantInit(&values[i]);

        using EnumVariant =
            CComObject<CComEnum<IEnumVARIANT, &IID_IEnumVARIANT, VARIANT, _Copy<VARIANT>, CComMultiThreadModel>>;
        EnumVariant* enumerator = nullptr;
        hr = EnumVariant::CreateInstance(&enumerator);
        if (FAILED(hr) || !enumerator) {
            delete[] values;
            SDK_TRACE_RETURN("IPropCollectionEnumImpl::_NewEnum", E_OUTOFMEMORY);
        }
        for (LONG i = 0; i < total && SUCCEEDED(hr); ++i) {
            ItemItf* item = nullptr;
            hr = static_cast<CollItf*>(this)->get_Item(CComVariant(LONG(i + 1)), &item);
            if (FAILED(hr)) break;
            IDispatch* dispatch = nullptr;
            if (item) item->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
            values[i].vt = VT_DISPATCH;
            values[i].pdispVal = dispatch;
            if (item) item->Release();
        }
        // The enumerator keeps copies of its own, each holding its own reference.
        if (SUCCEEDED(hr)) hr = enumerator->Init(values, values + total, nullptr, AtlFlagCopy);
        if (SUCCEEDED(hr)) hr = enumerator->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(pVal));
        if (FAILED(hr)) delete enumerator;
        for (LONG i = 0; i <= total; ++i) VariantClear(&values[i]);
        delete[] values;
        if (FAILED(hr)) SDK_TRACE_RETURN("IPropCollectionEnumImpl::_NewEnum", hr);
        SDK_TRACE_RETURN("IPropCollectionEnumImpl::_NewEnum", S_OK, FormatTraceParam(pVal));
    }

    // The VARIANT goes to the bag collection as given. An item object that the bag collection
    // does not take is looked up through GetElementIndex. The cursor is not adjusted.
    STDMETHODIMP Delete(VARIANT DayToDelete) override {
        ThreadLocaleGuard guard(this);
        SDK_TRACE_IN("IPropCollectionEnumImpl::Delete", FormatTraceParam(&DayToDelete));
        BagBinding reached;
        const BagBinding* items = nullptr;
        HRESULT hr = ReachItems(false, reached, items);
        if (FAILED(hr)) SDK_TRACE_RETURN("IPropCollectionEnumImpl::Delete", hr, FormatTraceParam(&DayToDelete));
        {
            BagLockHold hold(*items);
            hr = items->items ? items->items->Delete(DayToDelete) : SDK_E_NOT_FOUND;
            if (FAILED(hr) && DayToDelete.vt == VT_DISPATCH) {
                ItemItf* item = nullptr;
                if (DayToDelete.pdispVal)
                    DayToDelete.pdispVal->QueryInterface(UUIDOF(ItemItf), reinterpret_cast<void**>(&item));
                if (!item) hr = E_NOINTERFACE;
                else {
                    LONG index = -1;
                    if (GetElementIndex(item, &index) && items->items)
                        hr = items->items->Delete(CComVariant(index));
                    item->Release();
                }
            }
        }
        SDK_TRACE_RETURN("IPropCollectionEnumImpl::Delete", hr, FormatTraceParam(&DayToDelete));
    }

protected:
    // Reports with this class's ID and the message ID that belongs to hr; a text becomes the one
    // message argument.
    HRESULT ReportError(HRESULT hr, const OLECHAR* text, const IID& iid) {
        MorLib400::QOArray<MorLib400::SWCharString> args;
        if (text) args.Add(MorLib400::SWCharString(text));
        return ReportDornicError(*pclsid, iid, MessageIdFromHResult(hr), args, hr);
    }

    // The items a call works on, in `use`: those this thread pinned for the source (unless items
    // are to be made and the pin holds none), the source's at this time (reached into `reached`),
    // or the bag collection attached. create: see BagSource::Reach. E_FAIL for a collection bound
    // to nothing (made by the class factory, or cloned from one).
    HRESULT ReachItems(bool create, BagBinding& reached, const BagBinding*& use) {
        use = nullptr;
        if (m_pSource) {
            const BagBinding* pinned = BagPin::Find(m_pSource.get());
            if (pinned && (pinned->items || !create)) {
                use = pinned;
                return S_OK;
            }
            const HRESULT hr = m_pSource->Reach(create, reached);
            if (FAILED(hr)) return hr;
            if (create && !reached.items) return E_UNEXPECTED;
            use = &reached;
            return S_OK;
        }
        if (!m_Bound.items) return E_FAIL;
        use = &m_Bound;
        return S_OK;
    }

    // What a pin of this collection's items is keyed by: its source (none for a fixed bag
    // collection, which every call reaches the same way).
    const void* PinKey() const { return m_pSource.get(); }

    // The number of items. A failed read is a failure of the caller, not an empty collection; a
    // negative count is no count at all.
    static HRESULT ReadItemCount(const BagBinding& items, LONG& total) {
        total = 0;
        if (!items.items) return S_OK;
        const HRESULT hr = items.items->get_Count(&total);
        if (FAILED(hr)) return hr;
        return total < 0 ? E_UNEXPECTED : S_OK;
    }

    LONG m_Cursor = 0;  // under m_CursorLock

private:
    BagBinding m_Bound;                     // fixed by AttachBag; empty otherwise
    std::shared_ptr<BagSource> m_pSource;   // set by AttachSource, shared with every clone
    MorLib400::CS_Wrapper m_CursorLock;
};
