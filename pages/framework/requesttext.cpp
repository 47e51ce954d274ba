// Request values read whole, a NUL or a lone surrogate refused.
#include "requesttext.h"

#include "atl/atlbase.h"

using MorLib400::SWCharString;

namespace {

// Whether the text is well-formed: no NUL, and every surrogate one half of a pair.
bool WellFormed(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'\0') return false;
        // A high surrogate (D800–DBFF) must be followed by a low one (DC00–DFFF). The pair is
        // stepped over together, so its low half is never seen again as a lone one. For example,
        // D83D DE00 passes, while D83D 0041 fails.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A low surrogate reached here has no high half before it.
            return false;
        }
    }
    return true;
}

RequestText Take(HRESULT read, BSTR text, SWCharString& value) {
    // A failed read is Absent whatever text came back. `value` is left untouched in every case but
    // Text.
    if (FAILED(read)) return RequestText::Absent;
    // The length comes from SysStringLen, so an embedded NUL stays in the text and is caught by
    // WellFormed instead of cutting it short.
    const std::u16string whole = text ? std::u16string(text, SysStringLen(text)) : std::u16string();
    if (!WellFormed(whole)) return RequestText::Refused;
    value = SWCharString(whole);
    return RequestText::Text;
}

}  // namespace

RequestText ReadUrlText(IUrlData* urlData, const char16_t* key, SWCharString& value, HRESULT* read) {
    CComBSTR text;
    // A null face is never called. Its E_POINTER reaches `read` and makes the answer Absent.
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
