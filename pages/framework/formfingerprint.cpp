// Form fingerprints (64-bit FNV-1a over typed, length-prefixed pieces) and the page that refuses
// a stale form.
#include "formfingerprint.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>

#include "BasicPageRequest.h"
#include "atl/atlbase.h"
#include "morlib/morlib.h"
#include "morlib/sresstring.h"
#include "pageassert.h"
#include "pageframe.h"
#include "pagetext.h"
#include "requesttext.h"

using MorLib400::SWCharString;

namespace {

constexpr int kTplChangedMeanwhile = 11968;
constexpr int kTplTakenBefore = 11969;
// What each piece is, mixed in before it, so that pieces of one kind never read as another.
enum Piece : unsigned char { kText = 1, kNumber, kReal, kEmpty, kBagStart, kBagEnd, kUnreadable, kOther };

}  // namespace

void FormFingerprint::Mix(const void* bytes, size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        // One FNV-1a step per byte: xor the byte in, then multiply by the 64-bit FNV prime,
        // wrapping on overflow.
        m_hash ^= p[i];
        m_hash *= 1099511628211ull;
    }
}

FormFingerprint& FormFingerprint::Add(const char16_t* text) { return Add(SWCharString(text)); }

// The whole text, what follows a NUL included.
FormFingerprint& FormFingerprint::Add(const SWCharString& text) {
    const std::u16string& whole = text.str();
    const unsigned char kind = kText;
    const uint64_t size = whole.size();
    Mix(&kind, 1);
    // The length goes in before the units, so "ab" then "c" hashes apart from "a" then "bc"; units
    // and length are mixed as in-memory bytes, tying the result to the host's byte order.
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
        return Add(value.bstrVal ? SWCharString(value.bstrVal, SysStringLen(value.bstrVal)) : SWCharString());
    case VT_BOOL:
        // Booleans and every integer width widen to one 64-bit number, so VT_BOOL true, VT_I2 1
        // and VT_I4 1 mix the same bytes.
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
    // Items are fetched by 1-based index; the first one that cannot be read ends the bag with the
    // unreadable mark and no end mark, so a bag failing part way hashes apart from one read fully.
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<IPropBagProperty> property;
        CComBSTR name;
        CComVariant value;
        if (FAILED(bag->get_Item(CComVariant(i), &property)) || !property || FAILED(property->get_Name(&name)) ||
            FAILED(property->get_Value(&value)))
            return Unreadable();
        // Each property mixes its name and value, then its nested bag, if any, recursively inside
        // its own start and end marks.
        Add(name.m_str ? SWCharString(name.m_str, name.Length()) : SWCharString()).Add(value);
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
    // Sixteen lowercase hex digits, most significant nibble first: a hash of 0x1f gives
    // "000000000000001f".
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
    // Only text exactly as Text writes it counts; uppercase or a shorter text is refused.
    if (ReadUrlText(urlData, kFingerprintKey, text) != RequestText::Text || text.length() != 16) return false;
    for (char16_t c : text.str())
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    fingerprint = text;
    return true;
}

}  // namespace

SWCharString CarriedFingerprintPart(IUrlData* urlData, const char16_t* pageCommand, const FormFingerprint& storedNow) {
    SWCharString command, carried;
    // When the request carries this page's own command and a well-formed fingerprint, that one is
    // passed on rather than one computed from what is stored now.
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
    // A refused fingerprint counts as stale, not absent; a text is compared with stored.Text()
    // character for character.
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

namespace {

// A notice page (`page`): `message` and a link to `url` labelled `linkText`.
HRESULT WriteNoticePage(int page, IRequest* request, IResponseWriter* writer, const SWCharString& url, int message,
                        int linkText) {
    if (!writer) return E_POINTER;
    CComPtr<IHttpHeader> header;
    // No-cache headers are set only when the writer also exposes IHttpHeader; the page is written
    // either way.
    if (SUCCEEDED(writer->QueryInterface(IID_IHttpHeader, reinterpret_cast<void**>(&header))))
        SetNoCacheHeadersAndDate(header);
    SWCharString directory;
    HRESULT hr = S_OK;
    if (!ReadPageDirectory(request, writer, directory, hr)) return hr;
    MorLib400::SResString text = LoadHTMLTemplate(page);
    // The template's slots take, in order, the page directory, the message, the link URL and the
    // link label, each escaped by Html.
    text << directory << Html(MorLib400::SResManager::LoadStringW(message)) << Html(url)
         << Html(MorLib400::SResManager::LoadStringW(linkText));
    return writer->Write(CComBSTR(text.ToString().str()));
}

}  // namespace

HRESULT WriteChangedMeanwhilePage(IRequest* request, IResponseWriter* writer, const SWCharString& reloadURL,
                                  int message, int linkText) {
    return WriteNoticePage(kTplChangedMeanwhile, request, writer, reloadURL, message, linkText);
}

HRESULT WriteTakenBeforePage(IRequest* request, IResponseWriter* writer, const SWCharString& url, int message,
                             int linkText) {
    return WriteNoticePage(kTplTakenBefore, request, writer, url, message, linkText);
}

// ---- draws taken once ---------------------------------------------------------------------------

namespace {

// The session value of a draw: VT_NULL while a post that claimed it is being saved, none once given
// back (setting VT_EMPTY drops the name, so a draw given back takes no room in the session), and
// "<made> <posted fingerprint>" once saved.
constexpr char16_t kDrawKey[] = u"form draw ";
// How long a second post waits for the first one's save before it answers without its outcome.
constexpr auto kLongestWait = std::chrono::minutes(2);

// Claims and their ends, across the requests of every session: one lock makes "is it free? then
// it is mine" one step, and the condition tells a waiting post that a claim ended.
std::mutex& DrawLock() {
    static std::mutex lock;
    return lock;
}
std::condition_variable& DrawEnded() {
    static std::condition_variable ended;
    return ended;
}

bool IsHexDigits(const SWCharString& text) {
    if (text.length() != 16) return false;
    for (char16_t c : text.str())
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

}  // namespace

SWCharString NewDrawPart() {
    // Each thread seeds its own 64-bit Mersenne Twister once from random_device, so drawing needs
    // no lock.
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    uint64_t value = random();
    std::u16string draw(16, u'0');
    // Fills from the last digit toward the first, one nibble per step, giving the 16-digit form
    // Text writes, which UrlFingerprint and IsHexDigits accept.
    for (int i = 15; i >= 0; --i, value >>= 4) draw[size_t(i)] = kDigits[value & 0xF];
    return SWCharString(u"&") + SWCharString(kFingerprintKey) + SWCharString(u"=") + SWCharString(draw);
}

DrawClaim::DrawClaim(IRequest* request, IUrlData* urlData) {
    SWCharString draw;
    switch (ReadUrlText(urlData, kFingerprintKey, draw)) {
    case RequestText::Absent:
        return;
    case RequestText::Refused:
        m_outcome = Refused;
        return;
    case RequestText::Text:
        break;
    }
    if (!IsHexDigits(draw)) {
        m_outcome = Refused;
        return;
    }
    if (!request || FAILED(request->QueryInterface(IID_ISessionData, reinterpret_cast<void**>(&m_session))) ||
        !m_session)
        return;
    m_key = SWCharString(kDrawKey) + draw;
    const CComBSTR key(m_key.str());
    // The deadline is fixed once, so spurious wakeups and notifications for other draws do not
    // stretch the two-minute wait.
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    std::unique_lock<std::mutex> lock(DrawLock());
    for (;;) {
        CComVariant value;
        const HRESULT read = m_session->GetValue(key, &value);
        // A free draw (nothing stored, or the read failed) is claimed by storing VT_NULL under the
        // lock, so two posts of one draw cannot both claim it.
        if (FAILED(read) || value.vt == VT_EMPTY) {
            VARIANT claimed;
            VariantInit(&claimed);
            claimed.vt = VT_NULL;
            // If the claim cannot be stored the session is released and the outcome left as it
            // was, so Done and the destructor do nothing.
            if (FAILED(m_session->SetValue(key, claimed))) {
                m_session.Release();  // nothing to claim in: taken as it comes
                return;
            }
            m_outcome = Claimed;
            return;
        }
        if (value.vt == VT_BSTR) {
            const std::u16string text = value.bstrVal ? std::u16string(value.bstrVal, SysStringLen(value.bstrVal))
                                                      : std::u16string();
            const size_t blank = text.find(u' ');
            long made = 0;
            // A saved record splits at its first blank: "42 0123456789abcdef" gives made 42 and
            // posted "0123456789abcdef"; a record that does not parse still counts as taken, with
            // made and posted unchanged.
            if (blank != std::u16string::npos &&
                MorLib400::SWCharStringConv::FromString(SWCharString(text.substr(0, blank)), made)) {
                m_made = LONG(made);
                m_posted = SWCharString(text.substr(blank + 1));
            }
            m_outcome = Taken;
            return;
        }
        // Being saved: its end decides.
        if (DrawEnded().wait_until(lock, deadline) == std::cv_status::timeout) {
            // At the deadline the draw counts as taken without the other post's outcome.
            m_outcome = Taken;
            return;
        }
    }
}

void DrawClaim::Done(LONG made, const SWCharString& posted) {
    // Only the claiming post records the draw, as the made value and the posted text joined by one
    // blank, the form the constructor splits.
    if (m_outcome != Claimed) return;
    const SWCharString record = Decimal(made) + SWCharString(u" ") + posted;
    {
        std::lock_guard<std::mutex> lock(DrawLock());
        if (FAILED(m_session->SetValue(CComBSTR(m_key.str()), CComVariant(CComBSTR(record.str())))))
            PageAssert(__LINE__, "SUCCEEDED(session->SetValue(draw, made))");
    }
    m_outcome = Taken;
    m_made = made;
    m_posted = posted;
    // Waiters are woken after the lock is released and then read the record instead of VT_NULL.
    DrawEnded().notify_all();
}

DrawClaim::~DrawClaim() {
    // A claim never finished with Done is given back by storing VT_EMPTY, so a waiting post reads
    // the draw as free and claims it itself.
    if (m_outcome != Claimed) return;
    {
        std::lock_guard<std::mutex> lock(DrawLock());
        VARIANT free;
        VariantInit(&free);
        if (FAILED(m_session->SetValue(CComBSTR(m_key.str()), free)))
            PageAssert(__LINE__, "SUCCEEDED(session->SetValue(draw, empty))");
    }
    DrawEnded().notify_all();
}
