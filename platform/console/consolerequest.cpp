/*
 * ConsoleRequest is a reference-counted request object that a page reaches through eight interface
 * faces. Each face is a small object whose methods forward to the matching ConsoleRequest method
 * through its owner pointer. Every forwarded call first passes Enter, which counts it per
 * RequestOp and may return a failure queued by Fail. Only after that does the method read the
 * filled-in request data or record what the page wrote. ForgetWhatThePageDid clears the recorded
 * answer while the request data, session, queued failures and call counts stay, and
 * NothingRecorded tests that answer state.
 */
#include "console/consolerequest.h"

#include "com/bstr.h"
#include "com/safearray.h"
#include "morlib/swcharstring.h"

namespace console {
namespace {
// A null BSTR reads as an empty view, and the length comes from SysStringLen rather than a
// terminating zero.
std::u16string_view View(BSTR s) { return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view(); }

std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    return text;
}
std::u16string LowerAscii(std::u16string_view text) {
    std::u16string lower(text);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return lower;
}
std::u16string HeaderName(BSTR line) {
    std::u16string_view v = View(line);
    // "X-Test: 1" gives "X-Test"; when there is no colon, find returns npos and the whole line is
    // the name.
    return std::u16string(v.substr(0, v.find(u':')));
}
}  // namespace

const char* RequestOpName(RequestOp op) {
    // Names are indexed by the enum's integer value, so entries must stay in RequestOp's order; a
    // value outside the table gives "?".
    static const char* const kNames[kRequestOpCount] = {
        "IUrlData::GetValue",        "IUrlData::GetScriptName",         "IUrlData::GetPathInfo",
        "IClientData::GetPostValue", "IClientData::GetAcceptLanguage",  "IClientData::GetCodePage",
        "ICookieData::GetValue",     "IResponseWriter::Write",          "IResponseWriter::WriteBinary",
        "IHttpHeader::SetMimeType",  "IHttpHeader::SetDataDate",        "IHttpHeader::SetDataExpiry",
        "IHttpHeader::AddHeader",    "IErrorSink::ReportError",         "IErrorSink::AddMessage",
        "ISessionData::SetValue",    "ISessionData::GetValue",          "ISessionData::GetSessionIdName",
        "IServerVars::GetValue",
    };
    int i = int(op);
    return i >= 0 && i < kRequestOpCount ? kNames[i] : "?";
}

// ---- the faces: each forwards its operations to the request ----

struct ConsoleRequest::UrlFace : Face<IUrlData> {
    STDMETHODIMP GetValue(BSTR key, BSTR* value) override { return owner->UrlGetValue(key, value); }
    STDMETHODIMP GetScriptName(BSTR* value) override { return owner->UrlGetScriptName(value); }
    STDMETHODIMP GetPathInfo(BSTR* value) override { return owner->UrlGetPathInfo(value); }
};
struct ConsoleRequest::ClientFace : Face<IClientData> {
    STDMETHODIMP GetPostValue(BSTR field, BSTR* value) override { return owner->ClientGetPostValue(field, value); }
    STDMETHODIMP GetAcceptLanguage(BSTR* value) override { return owner->ClientGetAcceptLanguage(value); }
    STDMETHODIMP GetCodePage(LONG* codePage) override { return owner->ClientGetCodePage(codePage); }
};
struct ConsoleRequest::CookieFace : Face<ICookieData> {
    STDMETHODIMP GetValue(BSTR name, BSTR* value) override { return owner->CookieGetValue(name, value); }
};
struct ConsoleRequest::WriterFace : Face<IResponseWriter> {
    STDMETHODIMP Write(BSTR text) override { return owner->ResponseWrite(text); }
    STDMETHODIMP WriteBinary(VARIANT bytes) override { return owner->ResponseWriteBinary(bytes); }
};
struct ConsoleRequest::HeaderFace : Face<IHttpHeader> {
    STDMETHODIMP SetMimeType(BSTR mimeType) override { return owner->HeaderSetMimeType(mimeType); }
    STDMETHODIMP SetDataDate(DATE date) override { return owner->HeaderSetDataDate(date); }
    STDMETHODIMP SetDataExpiry(DATE date) override { return owner->HeaderSetDataExpiry(date); }
    STDMETHODIMP AddHeader(BSTR line) override { return owner->HeaderAddHeader(line); }
};
struct ConsoleRequest::SinkFace : Face<IErrorSink> {
    STDMETHODIMP ReportError(BSTR location, BSTR method, BSTR message) override {
        return owner->SinkReportError(location, method, message);
    }
    STDMETHODIMP AddMessage(LONG kind, BSTR message) override { return owner->SinkAddMessage(kind, message); }
};
struct ConsoleRequest::SessionFace : Face<ISessionData> {
    STDMETHODIMP SetValue(BSTR name, VARIANT value) override { return owner->SessionSetValue(name, value); }
    STDMETHODIMP GetValue(BSTR name, VARIANT* value) override { return owner->SessionGetValue(name, value); }
    STDMETHODIMP GetSessionIdName(BSTR* name) override { return owner->SessionGetSessionIdName(name); }
};
struct ConsoleRequest::ServerVarsFace : Face<IServerVars> {
    STDMETHODIMP GetValue(BSTR name, BSTR* value) override { return owner->ServerVarsGetValue(name, value); }
};

// ---- identity and lifetime ----

ConsoleRequest* ConsoleRequest::Create() { return new ConsoleRequest(); }

ConsoleRequest::ConsoleRequest()
    : m_url(new UrlFace), m_client(new ClientFace), m_cookie(new CookieFace), m_writer(new WriterFace),
      m_header(new HeaderFace), m_sink(new SinkFace), m_sessionFace(new SessionFace),
      m_serverVars(new ServerVarsFace), m_session(ConsoleSession::Create()) {
    // Every face must point back here before QueryInterface hands it out, because each of its
    // methods calls through owner.
    m_url->owner = m_client->owner = m_cookie->owner = m_writer->owner = this;
    m_header->owner = m_sink->owner = m_sessionFace->owner = m_serverVars->owner = this;
}

ConsoleRequest::~ConsoleRequest() = default;

STDMETHODIMP_(ULONG) ConsoleRequest::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) ConsoleRequest::Release() {
    ULONG r = --m_refs;
    // The count is read into r before the delete, so the return does not touch the freed object.
    if (r == 0) delete this;
    return r;
}

STDMETHODIMP ConsoleRequest::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Every call is counted, refused ones included, and the refused list is checked before any
    // match, so even IUnknown can be refused.
    ++m_qiCount;
    for (const IID& refused : m_refused)
        if (refused == riid) return E_NOINTERFACE;
    IUnknown* face = nullptr;
    if (riid == IID_IUnknown || riid == IID_IRequest) face = static_cast<IRequest*>(this);
    else if (riid == IID_IUrlData) face = m_url.get();
    else if (riid == IID_IClientData) face = m_client.get();
    else if (riid == IID_ICookieData) face = m_cookie.get();
    else if (riid == IID_IResponseWriter) face = m_writer.get();
    else if (riid == IID_IHttpHeader) face = m_header.get();
    else if (riid == IID_IErrorSink) face = m_sink.get();
    else if (riid == IID_ISessionData) face = m_sessionFace.get();
    else if (riid == IID_IServerVars) face = m_serverVars.get();
    if (!face) return E_NOINTERFACE;
    // Whichever face is handed out, the reference is added to the request itself.
    AddRef();
    *ppv = face;
    return S_OK;
}

// ---- filling and reading back ----

void ConsoleRequest::SetUrl(std::u16string scriptName, std::u16string pathInfo, std::string_view query) {
    m_scriptName = std::move(scriptName);
    m_pathInfo = std::move(pathInfo);
    SetQuery(query);
}

void ConsoleRequest::SetServerVariable(std::u16string name, std::u16string value) {
    // An existing name has its value replaced in place, so names set through here stay unique.
    for (auto& [n, v] : m_variables)
        if (n == name) {
            v = std::move(value);
            return;
        }
    m_variables.emplace_back(std::move(name), std::move(value));
}

bool ConsoleRequest::NothingRecorded() const {
    // m_body receives every text and binary write, so m_text and m_binary need no check of their
    // own; a write of empty text still counts through m_writeCount.
    return m_body.empty() && m_writeCount == 0 && !m_mimeType && !m_dataDate && !m_dataExpiry &&
           m_headerLines.empty() && !m_status && m_reports.empty() && m_messages.empty();
}

void ConsoleRequest::ForgetWhatThePageDid() {
    m_body.clear();
    m_text.clear();
    m_writeCount = 0;
    m_binary.clear();
    m_mimeType.reset();
    m_dataDate.reset();
    m_dataExpiry.reset();
    m_headerLines.clear();
    m_status.reset();
    m_reports.clear();
    m_messages.clear();
}

void ConsoleRequest::Fail(RequestOp op, HRESULT hr, std::u16string key, int times) {
    m_failures.push_back({op, hr, std::move(key), times});
}

HRESULT ConsoleRequest::Enter(RequestOp op, std::u16string_view key) {
    ++m_calls[size_t(op)];
    for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
        if (it->op != op || (!it->key.empty() && it->key != key)) continue;
        HRESULT hr = it->hr;
        // The call was already counted above. With times 2, a rule fails two matching calls and is
        // then erased, while a rule with times of zero or below is never erased. Rules are tried
        // in the order Fail added them, and an empty key matches any key.
        if (it->times > 0 && --it->times == 0) m_failures.erase(it);
        return hr;
    }
    return S_OK;
}

HRESULT ConsoleRequest::GiveText(const std::u16string& text, BSTR* out) const {
    // With m_nullForEmpty set, an empty text comes back as a null BSTR instead of an allocated
    // empty one.
    if (text.empty() && m_nullForEmpty) {
        *out = nullptr;
        return S_OK;
    }
    *out = SysAllocStringLen(text.data(), UINT(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

const std::u16string* ConsoleRequest::Find(const NameValueList& list, BSTR key) {
    std::u16string_view k = View(key);
    for (const auto& [name, value] : list)
        if (name == k) return &value;  // the first of equal names wins
    return nullptr;
}

// ---- reading the request ----

#define CONSOLE_ENTER_OUT(op, key, out)        \
    do {                                       \
        if (!(out)) return E_POINTER;          \
        *(out) = {};                           \
        if (HRESULT hr_ = Enter(op, key); FAILED(hr_)) return hr_; \
    } while (0)

// CONSOLE_ENTER_OUT clears the out argument before Enter, so an injected failure or
// CONSOLE_E_NOTPRESENT leaves a null BSTR; a null out pointer gives E_POINTER before the call is
// counted.
HRESULT ConsoleRequest::UrlGetValue(BSTR key, BSTR* value) {
    CONSOLE_ENTER_OUT(RequestOp::UrlGetValue, View(key), value);
    const std::u16string* v = Find(m_query, key);
    return v ? GiveText(*v, value) : CONSOLE_E_NOTPRESENT;
}

HRESULT ConsoleRequest::UrlGetScriptName(BSTR* value) {
    CONSOLE_ENTER_OUT(RequestOp::UrlGetScriptName, {}, value);
    // A script name that was never set gives CONSOLE_E_NOTPRESENT, while one set to an empty text
    // goes through GiveText.
    return m_scriptName ? GiveText(*m_scriptName, value) : CONSOLE_E_NOTPRESENT;
}

HRESULT ConsoleRequest::UrlGetPathInfo(BSTR* value) {
    CONSOLE_ENTER_OUT(RequestOp::UrlGetPathInfo, {}, value);
    return m_pathInfo ? GiveText(*m_pathInfo, value) : CONSOLE_E_NOTPRESENT;
}

HRESULT ConsoleRequest::ClientGetPostValue(BSTR field, BSTR* value) {
    CONSOLE_ENTER_OUT(RequestOp::ClientGetPostValue, View(field), value);
    const std::u16string* v = Find(m_form, field);
    return v ? GiveText(*v, value) : CONSOLE_E_NOTPRESENT;
}

HRESULT ConsoleRequest::ClientGetAcceptLanguage(BSTR* value) {
    CONSOLE_ENTER_OUT(RequestOp::ClientGetAcceptLanguage, {}, value);
    // The accept-language text is always present, so this never answers CONSOLE_E_NOTPRESENT.
    return GiveText(m_acceptLanguage, value);
}

HRESULT ConsoleRequest::ClientGetCodePage(LONG* codePage) {
    if (!codePage) return E_POINTER;
    // Unlike the text getters, this leaves the code page untouched when an injected failure
    // returns.
    if (HRESULT hr = Enter(RequestOp::ClientGetCodePage); FAILED(hr)) return hr;
    *codePage = m_codePage;
    return S_OK;
}

HRESULT ConsoleRequest::CookieGetValue(BSTR name, BSTR* value) {
    CONSOLE_ENTER_OUT(RequestOp::CookieGetValue, View(name), value);
    const std::u16string* v = Find(m_cookies, name);
    return v ? GiveText(*v, value) : CONSOLE_E_NOTPRESENT;
}

HRESULT ConsoleRequest::ServerVarsGetValue(BSTR name, BSTR* value) {
    CONSOLE_ENTER_OUT(RequestOp::ServerVarsGetValue, View(name), value);
    const std::u16string* v = Find(m_variables, name);
    return v ? GiveText(*v, value) : CONSOLE_E_NOTPRESENT;
}

// ---- the answer ----

HRESULT ConsoleRequest::ResponseWrite(BSTR text) {
    if (HRESULT hr = Enter(RequestOp::ResponseWrite); FAILED(hr)) return hr;
    std::u16string_view t = View(text);
    // The text is kept both as UTF-16 and, in m_body, as UTF-8; a null text adds nothing but still
    // counts as a write.
    m_text.append(t);
    m_body += MorLib400::Utf16ToUtf8(t);
    ++m_writeCount;
    return S_OK;
}

HRESULT ConsoleRequest::ResponseWriteBinary(const VARIANT& bytes) {
    if (HRESULT hr = Enter(RequestOp::ResponseWriteBinary); FAILED(hr)) return hr;
    if (bytes.vt != (VT_ARRAY | VT_UI1) || !bytes.parray || SafeArrayGetDim(bytes.parray) != 1)
        return DISP_E_TYPEMISMATCH;
    LONG lower = 0, upper = -1;
    // If the bound calls leave them as they are, 0 and -1 give a length of zero; bounds 1 and 4
    // give 4 bytes.
    SafeArrayGetLBound(bytes.parray, 1, &lower);
    SafeArrayGetUBound(bytes.parray, 1, &upper);
    void* data = nullptr;
    // Access and unaccess bracket the read; a failing access, which SafeArrayFailNextAccess can
    // force, returns before anything is recorded.
    if (HRESULT hr = SafeArrayAccessData(bytes.parray, &data); FAILED(hr)) return hr;
    const auto* p = static_cast<const unsigned char*>(data);
    size_t n = upper >= lower ? size_t(upper - lower + 1) : 0;
    m_binary.insert(m_binary.end(), p, p + n);
    // The raw bytes go into m_body beside the UTF-8 text, in the order the writes came.
    m_body.append(reinterpret_cast<const char*>(p), n);
    SafeArrayUnaccessData(bytes.parray);
    return S_OK;
}

HRESULT ConsoleRequest::HeaderSetMimeType(BSTR mimeType) {
    if (HRESULT hr = Enter(RequestOp::HeaderSetMimeType); FAILED(hr)) return hr;
    std::u16string_view m = View(mimeType);
    // A null type is stored as an empty one, which still counts as recorded.
    if (m.find_first_of(u"\r\n") != std::u16string_view::npos) return E_INVALIDARG;
    m_mimeType = std::u16string(m);
    return S_OK;
}

HRESULT ConsoleRequest::HeaderSetDataDate(DATE date) {
    if (HRESULT hr = Enter(RequestOp::HeaderSetDataDate); FAILED(hr)) return hr;
    m_dataDate = date;
    return S_OK;
}

HRESULT ConsoleRequest::HeaderSetDataExpiry(DATE date) {
    if (HRESULT hr = Enter(RequestOp::HeaderSetDataExpiry); FAILED(hr)) return hr;
    m_dataExpiry = date;
    return S_OK;
}

HRESULT ConsoleRequest::HeaderAddHeader(BSTR line) {
    // The failure key is the header name, so Fail can target one header such as "Status" while the
    // others pass.
    if (HRESULT hr = Enter(RequestOp::HeaderAddHeader, HeaderName(line)); FAILED(hr)) return hr;
    std::u16string_view l = View(line);
    // A line break would let a page split the answer.
    size_t colon = l.find(u':');
    // The line needs a name before its colon and no line break anywhere; failing either gives
    // E_INVALIDARG and records nothing.
    if (colon == std::u16string_view::npos || colon == 0 || l.find_first_of(u"\r\n") != std::u16string_view::npos)
        return E_INVALIDARG;
    // "Status: 303 See Other" sets the answer's status, as a CGI script sets it; it is no header of
    // the answer.
    if (LowerAscii(Trimmed(l.substr(0, colon))) == u"status") {
        const std::u16string_view value = Trimmed(l.substr(colon + 1));
        int status = 0;
        for (size_t i = 0; i < 3 && i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i)
            status = status * 10 + (value[i] - u'0');
        // The name is matched without case after trimming blanks. "303 See Other" reads 303 and
        // has a space at index 3. "30" is too short, "3030" has no space after its three digits,
        // and "99x" stops at 99, which is below 100, so all three are refused.
        if (value.size() < 3 || status < 100 || status > 599 || (value.size() > 3 && value[3] != u' '))
            return E_INVALIDARG;
        m_status = status;
        return S_OK;
    }
    // Other headers are kept verbatim and in order, repeats included.
    m_headerLines.emplace_back(l);
    return S_OK;
}

HRESULT ConsoleRequest::SinkReportError(BSTR location, BSTR method, BSTR message) {
    if (HRESULT hr = Enter(RequestOp::SinkReportError); FAILED(hr)) return hr;
    // Null arguments are stored as empty texts.
    m_reports.push_back({std::u16string(View(location)), std::u16string(View(method)), std::u16string(View(message))});
    return S_OK;
}

HRESULT ConsoleRequest::SinkAddMessage(LONG kind, BSTR message) {
    if (HRESULT hr = Enter(RequestOp::SinkAddMessage); FAILED(hr)) return hr;
    m_messages.push_back({kind, std::u16string(View(message))});
    return S_OK;
}

// ---- the session ----

HRESULT ConsoleRequest::SessionSetValue(BSTR name, const VARIANT& value) {
    if (HRESULT hr = Enter(RequestOp::SessionSetValue, View(name)); FAILED(hr)) return hr;
    // The call is counted, and can be failed by name, before the session sees the value.
    return m_session->SetValue(std::u16string(View(name)), value);
}

HRESULT ConsoleRequest::SessionGetValue(BSTR name, VARIANT* value) {
    if (!value) return E_POINTER;
    // value is set to VT_EMPTY before Enter, so an injected failure leaves an empty variant rather
    // than the caller's old contents.
    VariantInit(value);
    if (HRESULT hr = Enter(RequestOp::SessionGetValue, View(name)); FAILED(hr)) return hr;
    return m_session->GetValue(std::u16string(View(name)), value);
}

HRESULT ConsoleRequest::SessionGetSessionIdName(BSTR* name) {
    CONSOLE_ENTER_OUT(RequestOp::SessionGetSessionIdName, {}, name);
    // This goes through GiveText, so an empty session-id name also follows m_nullForEmpty.
    return GiveText(m_session->SessionIdName(), name);
}

}  // namespace console
