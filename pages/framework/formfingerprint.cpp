// Form fingerprints (64-bit FNV-1a over typed, length-prefixed pieces) and the page that refuses
// a stale form.
#include "formfingerprint.h"

#include <cstring>

#include "BasicPageRequest.h"
#include "atl/atlbase.h"
#include "morlib/morlib.h"
#include "morlib/sresstring.h"
#include "pageframe.h"
#include "pagetext.h"
#include "requesttext.h"

using MorLib400::SWCharString;

namespace {

constexpr int kTplChangedMeanwhile = 11968;
// What each piece is, mixed in before it, so that pieces of one kind never read as another.
enum Piece : unsigned char { kText = 1, kNumber, kReal, kEmpty, kBagStart, kBagEnd, kUnreadable, kOther };

}  // namespace

void FormFingerprint::Mix(const void* bytes, size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        m_hash ^= p[i];
        m_hash *= 1099511628211ull;
    }
}

FormFingerprint& FormFingerprint::Add(const SWCharString& text) { return Add(text.c_str()); }

FormFingerprint& FormFingerprint::Add(const char16_t* text) {
    const std::u16string whole = text ? std::u16string(text) : std::u16string();
    const unsigned char kind = kText;
    const uint64_t size = whole.size();
    Mix(&kind, 1);
    Mix(&size, sizeof size);
    Mix(whole.data(), whole.size() * sizeof(char16_t));
    return *this;
}

FormFingerprint& FormFingerprint::Add(int64_t number) {
    const unsigned char kind = kNumber;
    Mix(&kind, 1);
    Mix(&number, sizeof number);
    return *this;
}

FormFingerprint& FormFingerprint::Add(double number) {
    const unsigned char kind = kReal;
    Mix(&kind, 1);
    Mix(&number, sizeof number);
    return *this;
}

FormFingerprint& FormFingerprint::Add(const VARIANT& value) {
    switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL: {
        const unsigned char kind = kEmpty;
        Mix(&kind, 1);
        return *this;
    }
    case VT_BSTR:
        return Add(value.bstrVal ? std::u16string(value.bstrVal, SysStringLen(value.bstrVal)).c_str() : u"");
    case VT_BOOL:
        return Add(int64_t(value.boolVal != VARIANT_FALSE));
    case VT_I2:
        return Add(int64_t(value.iVal));
    case VT_I4:
        return Add(int64_t(value.lVal));
    case VT_I8:
        return Add(int64_t(value.llVal));
    case VT_R8:
    case VT_DATE:
        return Add(value.dblVal);
    default: {
        // A kind of value no form shows: its type alone.
        const unsigned char kind = kOther;
        Mix(&kind, 1);
        Mix(&value.vt, sizeof value.vt);
        return *this;
    }
    }
}

FormFingerprint& FormFingerprint::AddBag(IPropBag* bag) {
    unsigned char kind = kBagStart;
    Mix(&kind, 1);
    LONG count = 0;
    if (!bag || FAILED(bag->get_Count(&count))) return Unreadable();
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<IPropBagProperty> property;
        CComBSTR name;
        CComVariant value;
        if (FAILED(bag->get_Item(CComVariant(i), &property)) || !property || FAILED(property->get_Name(&name)) ||
            FAILED(property->get_Value(&value)))
            return Unreadable();
        Add(name.m_str ? name.m_str : u"").Add(value);
        CComPtr<IPropBag> nested;
        if (SUCCEEDED(property->get_NestedBag(&nested)) && nested) AddBag(nested);
    }
    kind = kBagEnd;
    Mix(&kind, 1);
    return *this;
}

FormFingerprint& FormFingerprint::Unreadable() {
    const unsigned char kind = kUnreadable;
    Mix(&kind, 1);
    return *this;
}

SWCharString FormFingerprint::Text() const {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string text(16, u'0');
    for (int i = 0; i < 16; ++i) text[size_t(i)] = kDigits[(m_hash >> (60 - 4 * i)) & 0xF];
    return SWCharString(text);
}

SWCharString FingerprintPart(const FormFingerprint& fingerprint) {
    return SWCharString(u"&") + SWCharString(kFingerprintKey) + SWCharString(u"=") + fingerprint.Text();
}

namespace {

// The URL's fingerprint when it holds one as FormFingerprint::Text writes it.
bool UrlFingerprint(IUrlData* urlData, SWCharString& fingerprint) {
    SWCharString text;
    if (ReadUrlText(urlData, kFingerprintKey, text) != RequestText::Text || text.length() != 16) return false;
    for (char16_t c : text.str())
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    fingerprint = text;
    return true;
}

}  // namespace

SWCharString CarriedFingerprintPart(IUrlData* urlData, const char16_t* pageCommand, const FormFingerprint& storedNow) {
    SWCharString command, carried;
    if (ReadUrlText(urlData, u"cmd", command) == RequestText::Text && command == SWCharString(pageCommand) &&
        UrlFingerprint(urlData, carried))
        return SWCharString(u"&") + SWCharString(kFingerprintKey) + SWCharString(u"=") + carried;
    return FingerprintPart(storedNow);
}

SWCharString PassedFingerprintPart(IUrlData* urlData) {
    SWCharString carried;
    if (!UrlFingerprint(urlData, carried)) return SWCharString();
    return SWCharString(u"&") + SWCharString(kFingerprintKey) + SWCharString(u"=") + carried;
}

FingerprintCheck CheckFingerprint(IUrlData* urlData, const FormFingerprint& stored) {
    SWCharString posted;
    switch (ReadUrlText(urlData, kFingerprintKey, posted)) {
    case RequestText::Absent:
        return FingerprintCheck::Absent;
    case RequestText::Refused:
        return FingerprintCheck::Stale;
    case RequestText::Text:
        break;
    }
    return posted == stored.Text() ? FingerprintCheck::Current : FingerprintCheck::Stale;
}

HRESULT WriteChangedMeanwhilePage(IRequest* request, IResponseWriter* writer, const SWCharString& reloadURL,
                                  int message, int linkText) {
    if (!writer) return E_POINTER;
    CComPtr<IHttpHeader> header;
    if (SUCCEEDED(writer->QueryInterface(IID_IHttpHeader, reinterpret_cast<void**>(&header))))
        SetNoCacheHeadersAndDate(header);
    SWCharString directory;
    HRESULT hr = S_OK;
    if (!ReadPageDirectory(request, writer, directory, hr)) return hr;
    MorLib400::SResString page = LoadHTMLTemplate(kTplChangedMeanwhile);
    page << directory << Html(MorLib400::SResManager::LoadStringW(message)) << Html(reloadURL)
         << Html(MorLib400::SResManager::LoadStringW(linkText));
    return writer->Write(CComBSTR(page.ToString().str()));
}
