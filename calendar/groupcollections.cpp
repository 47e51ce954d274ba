/*
 * Fills and copies the elements of the group-description snapshot, and registers late-bound access
 * to both group collections. Fill turns each text into a VT_BSTR slot that the collection owns;
 * CopyOut hands the caller a copy of its own, and FreeOut releases it. The Invoke helpers forward
 * IDispatch calls to the typed members. The two tables, registered at load under the plug-in's
 * type library, map Count, Item and _NewEnum to those helpers.
 */
#include "groupcollections.h"

using MorLib400::SWCharString;

HRESULT ComEnumGroupDescs::Fill(const MorLib400::QOArray<SWCharString>& texts, long locale) {
    SetObjectLocale(static_cast<unsigned long>(locale));
    const unsigned count = texts.GetSize();
    // Sizes the slot array to exactly one slot per text before any slot is filled.
    m_Values.SetSize(count, MorLib400::QOArray<CComVariant>::AutoGrow);
    for (unsigned i = 0; i < count; ++i) {
        const SWCharString& text = texts.ElementAt(int(i));
        // The length is passed, so the copy takes the whole string rather than stopping at a null
        // character.
        BSTR copy = SysAllocStringLen(text.c_str(), UINT(text.length()));
        if (!copy) {
            // No half-filled snapshot: the creator drops the collection on this failure.
            m_Values.SetSize(0);
            return E_OUTOFMEMORY;
        }
        CComVariant& value = m_Values.ElementAt(int(i));
        // Releases whatever the slot held before the new string goes in.
        value.Clear();
        value.vt = VT_BSTR;
        value.bstrVal = copy;
    }
    return S_OK;
}

HRESULT ComEnumGroupDescs::CopyOut(const CComVariant& value, BSTR* out) {
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, &value);
    // Any copy failure is reported as E_OUTOFMEMORY, and out is not written.
    if (FAILED(hr)) return E_OUTOFMEMORY;
    // The string moves to the caller; the temporary is emptied without freeing it.
    *out = copy.bstrVal;
    VariantInit(&copy);
    return S_OK;
}

void ComEnumGroupDescs::FreeOut(BSTR* out) {
    // The pointer is nulled after freeing, so a second FreeOut on the same slot frees nothing.
    SysFreeString(*out);
    *out = nullptr;
}

SWCharString ComEnumGroupDescs::FormatTraceElement(const BSTR* element) { return FormatTraceParam(*element); }

// Late-bound access: Count, Item and the enumerator, by the interfaces' DISPIDs.
namespace {

template <class Itf>
HRESULT InvokeCount(IDispatch* self, VARIANT*, VARIANT* result) {
    LONG count = 0;
    HRESULT hr = static_cast<Itf*>(self)->get_Count(&count);
    // The result VARIANT is written only on success; a failed call leaves it as it was given.
    if (SUCCEEDED(hr)) {
        result->vt = VT_I4;
        result->lVal = count;
    }
    return hr;
}

template <class Itf>
HRESULT InvokeNewEnum(IDispatch* self, VARIANT*, VARIANT* result) {
    IUnknown* enumerator = nullptr;
    HRESULT hr = static_cast<Itf*>(self)->_NewEnum(&enumerator);
    if (SUCCEEDED(hr)) {
        // The reference that _NewEnum returns passes to the result with no further AddRef.
        result->vt = VT_UNKNOWN;
        result->punkVal = enumerator;
    }
    return hr;
}

HRESULT InvokeGroupIdItem(IDispatch* self, VARIANT* args, VARIANT* result) {
    LONG id = 0;
    // The index VARIANT goes to get_Item unchanged, and the collection interprets it.
    HRESULT hr = static_cast<ISGroupIDs*>(self)->get_Item(args[0], &id);
    if (SUCCEEDED(hr)) {
        result->vt = VT_I4;
        result->lVal = id;
    }
    return hr;
}

HRESULT InvokeGroupDescItem(IDispatch* self, VARIANT* args, VARIANT* result) {
    BSTR text = nullptr;
    HRESULT hr = static_cast<ISGroupDescriptions*>(self)->get_Item(args[0], &text);
    if (SUCCEEDED(hr)) {
        result->vt = VT_BSTR;
        result->bstrVal = text;
    }
    return hr;
}

// Both tables use the same DISPIDs, and Item takes one VARIANT parameter.
const DispInterface g_groupIdsTable = {
    IID_ISGroupIDs,
    u"ISGroupIDs",
    {
        {u"Count", DISPID_GROUPS_COUNT, DISPATCH_PROPERTYGET, {}, InvokeCount<ISGroupIDs>},
        {u"Item", DISPID_GROUPS_ITEM, DISPATCH_PROPERTYGET, {{VT_VARIANT}}, InvokeGroupIdItem},
        {u"_NewEnum", DISPID_GROUPS_NEWENUM, DISPATCH_METHOD, {}, InvokeNewEnum<ISGroupIDs>},
    },
};

const DispInterface g_groupDescsTable = {
    IID_ISGroupDescriptions,
    u"ISGroupDescriptions",
    {
        {u"Count", DISPID_GROUPS_COUNT, DISPATCH_PROPERTYGET, {}, InvokeCount<ISGroupDescriptions>},
        {u"Item", DISPID_GROUPS_ITEM, DISPATCH_PROPERTYGET, {{VT_VARIANT}}, InvokeGroupDescItem},
        {u"_NewEnum", DISPID_GROUPS_NEWENUM, DISPATCH_METHOD, {}, InvokeNewEnum<ISGroupDescriptions>},
    },
};

const DispInterfaceRegistration g_groupIdsRegistration(LIBID_KorvaneCalendarPluginLib, &g_groupIdsTable);
const DispInterfaceRegistration g_groupDescsRegistration(LIBID_KorvaneCalendarPluginLib, &g_groupDescsTable);

}  // namespace
