// The plug-in base's string helper.
#include "BaseInfoObject.h"

// The length is passed explicitly, so characters after an embedded null are kept.
BSTR StringToBSTR(const MorLib400::SWCharString& text) {
    return SysAllocStringLen(text.c_str(), UINT(text.length()));
}

HRESULT StringToBSTR(const MorLib400::SWCharString& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = StringToBSTR(text);
    // A null allocation result becomes E_OUTOFMEMORY.
    return *out ? S_OK : E_OUTOFMEMORY;
}
