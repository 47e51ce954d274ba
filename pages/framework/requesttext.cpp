// Request values read whole, a NUL refused.
#include "requesttext.h"

#include "atl/atlbase.h"

using MorLib400::SWCharString;

namespace {

RequestText Take(HRESULT read, BSTR text, SWCharString& value) {
    if (FAILED(read)) return RequestText::Absent;
    const std::u16string whole = text ? std::u16string(text, SysStringLen(text)) : std::u16string();
    if (whole.find(u'\0') != std::u16string::npos) return RequestText::Refused;
    value = SWCharString(whole);
    return RequestText::Text;
}

}  // namespace

RequestText ReadUrlText(IUrlData* urlData, const char16_t* key, SWCharString& value) {
    CComBSTR text;
    const HRESULT read = urlData ? urlData->GetValue(CComBSTR(key), &text) : E_POINTER;
    return Take(read, text, value);
}

RequestText ReadPostText(IClientData* form, const char16_t* field, SWCharString& value) {
    CComBSTR text;
    const HRESULT read = form ? form->GetPostValue(CComBSTR(field), &text) : E_POINTER;
    return Take(read, text, value);
}
