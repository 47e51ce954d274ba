// The object administration page and its shared helpers.
#include "ObjectAdminPage.h"

using MorLib400::SWCharString;
using MorLib400::SWCharStringConv;

// For action 5 and parameters "id=7" this gives "infoobject.tzq?action=5&id=7"; with empty
// parameters no "&" is added.
SWCharString BuildInfoObjectURL(LONG action, const SWCharString& parameters) {
    SWCharString url(u"infoobject.tzq?action=");
    url += SWCharStringConv::ToString(long(action));
    if (!parameters.empty()) {
        url += u'&';
        url += parameters;
    }
    return url;
}

HRESULT GetPropValue(IPropBag* bag, const VARIANT& name, VARIANT* value) {
    if (!bag || !value) return E_POINTER;
    CComPtr<IPropBagProperty> property;
    HRESULT hr = bag->get_Item(name, &property);
    if (FAILED(hr)) return hr;
    // A lookup that succeeds without a property still counts as a failure, so the read below never
    // goes through a null pointer.
    if (!property) return E_FAIL;
    CComVariant read;
    hr = property->get_Value(&read);
    if (FAILED(hr)) return hr;
    // The caller's old value is freed first; Detach then moves the read value into it.
    VariantClear(value);
    return read.Detach(value);
}

HRESULT GetPropValue(IPropBag* bag, const SWCharString& name, VARIANT* value) {
    CComVariant key(name.c_str());
    return GetPropValue(bag, key, value);
}
