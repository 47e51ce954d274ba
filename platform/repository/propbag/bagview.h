// What the repository's view objects share: a view answers an interface over a nested bag of
// its InfoObject and keeps nothing of its own, so a change lives in the object until the object's
// collection is committed, and every view of the same bag sees it at once.
//
// - typed reads and writes of one property (a value missing from the bag reads as the default
//   the caller gives; a value of another type is converted);
// - nested bags made on first use;
// - numbered lists: items "1".."n" of a bag, either plain values (IDs, texts) or nested bags,
//   with the count kept under QO_TOTAL as the repository's bag collections keep it;
// - a reference-counted base for view objects of one interface.
#pragma once
#include <atomic>
#include <string>
#include <utility>

#include "atl/atlbase.h"
#include "com/dispatchstubs.h"
#include "repository/propbag/propbag.h"

namespace repository {

// The count key of numbered lists.
inline constexpr OLECHAR kListCountKey[] = u"QO_TOTAL";

// The value of `name` converted to vt; PROPBAG_E_NOT_FOUND when the bag does not hold it.
HRESULT ReadBagValue(IPropBag* bag, const OLECHAR* name, VARTYPE vt, CComVariant& value);
// Replaces the value of `name` (its flags stay) or adds it.
HRESULT WriteBagValue(IPropBag* bag, const OLECHAR* name, const VARIANT& value);
// Whether the bag holds `name`.
bool BagHolds(IPropBag* bag, const OLECHAR* name);
// Removes `name` when it is there.
HRESULT RemoveBagValue(IPropBag* bag, const OLECHAR* name);

// The nested bag under `name`. create: made empty when missing (PROPBAG_E_NOT_FOUND otherwise).
HRESULT GetNestedBag(IPropBag* bag, const OLECHAR* name, bool create, CComPtr<IPropBag>& nested);

// Makes `to` a deep copy of `from` (nested bags copied, not shared); `to` loses what it held.
HRESULT CopyBagContents(IPropBag* from, IPropBag* to);
// Removes every property of the bag.
HRESULT EmptyBag(IPropBag* bag);
// A new in-memory bag holding a deep copy of `from`.
HRESULT CloneBag(IPropBag* from, CComPtr<IPropBag>& copy);
// Whether two bags hold the same names with equal values, nested bags compared deeply.
HRESULT BagsEqual(IPropBag* a, IPropBag* b, bool& equal);

// Items "1".."n" of a bag.
namespace numbered {
HRESULT Count(IPropBag* list, LONG& count);
HRESULT GetValue(IPropBag* list, LONG position, VARTYPE vt, CComVariant& value);
HRESULT GetBag(IPropBag* list, LONG position, CComPtr<IPropBag>& item);
HRESULT AppendValue(IPropBag* list, const VARIANT& value);
HRESULT AppendBag(IPropBag* list, CComPtr<IPropBag>& item);
// The items after `position` move down by one.
HRESULT Delete(IPropBag* list, LONG position);
HRESULT Clear(IPropBag* list);
}  // namespace numbered

// A position (VT_I4 or anything that converts to it); false for anything else.
bool PositionOf(const VARIANT& index, LONG& position);

// Texts crossing the interfaces.
HRESULT ReturnText(const std::u16string& text, BSTR* out);
std::u16string TextOf(BSTR text);

// A view object of one interface: reference count, QueryInterface for the interface, IDispatch
// and IUnknown, and IDispatch members without late binding.
template <class Itf>
class ViewObject : public DispatchStubs<Itf> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != ComInterfaceId<Itf>::value) return E_NOINTERFACE;
        *ppv = static_cast<Itf*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    // A new view handed out through `out` (which may be null: the view is then dropped).
    template <class T, class Out, class... Args>
    static HRESULT Make(Out** out, Args&&... args) {
        if (!out) return E_POINTER;
        T* view = new (std::nothrow) T(std::forward<Args>(args)...);
        if (!view) return E_OUTOFMEMORY;
        view->AddRef();
        *out = static_cast<Out*>(view);
        return S_OK;
    }

protected:
    ViewObject() = default;
    virtual ~ViewObject() = default;

private:
    std::atomic<ULONG> m_refs{0};
};

}  // namespace repository
