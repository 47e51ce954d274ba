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

RequestText ReadUrlText(IUrlData* urlData, const char16_t* key, SWCharString& value, HRESULT* read) {
    CComBSTR text;
    const HRESULT hr = urlData ? urlData->GetValue(CComBSTR(key), &text) : E_POINTER;
    if (read) *read = hr;
    return Take(hr, text, value);
}

RequestText ReadPostText(IClientData* form, const char16_t* field, SWCharString& value, HRESULT* read) {
    CComBSTR text;
    const HRESULT hr = form ? form->GetPostValue(CComBSTR(field), &text) : E_POINTER;
    if (read) *read = hr;
    return Take(hr, text, value);
}
