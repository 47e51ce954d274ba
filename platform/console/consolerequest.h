// The console's request object: one object answering IRequest and all its faces. The HTTP adapter
// fills it from an HTTP request and turns what it recorded into the answer; unit tests fill it by
// setters and read what a page did ("the recording request").
//
// Test side: every operation is counted; Fail() makes the next calls of one operation fail before
// they change anything (optionally only for one name); RefuseInterface() makes QueryInterface for
// a face fail from every face. Form values, cookies and session values are never logged.
#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/consolesession.h"
#include "console/requestinterfaces.h"
#include "console/urlencoded.h"

namespace console {

// One value per operation of the request's faces.
enum class RequestOp {
    UrlGetValue,               // IUrlData::GetValue
    UrlGetScriptName,          // IUrlData::GetScriptName
    UrlGetPathInfo,            // IUrlData::GetPathInfo
    ClientGetPostValue,        // IClientData::GetPostValue
    ClientGetAcceptLanguage,   // IClientData::GetAcceptLanguage
    ClientGetCodePage,         // IClientData::GetCodePage
    CookieGetValue,            // ICookieData::GetValue
    ResponseWrite,             // IResponseWriter::Write
    ResponseWriteBinary,       // IResponseWriter::WriteBinary
    HeaderSetMimeType,         // IHttpHeader::SetMimeType
    HeaderSetDataDate,         // IHttpHeader::SetDataDate
    HeaderSetDataExpiry,       // IHttpHeader::SetDataExpiry
    HeaderAddHeader,           // IHttpHeader::AddHeader
    SinkReportError,           // IErrorSink::ReportError
    SinkAddMessage,            // IErrorSink::AddMessage
    SessionSetValue,           // ISessionData::SetValue
    SessionGetValue,           // ISessionData::GetValue
    SessionGetSessionIdName,   // ISessionData::GetSessionIdName
    ServerVarsGetValue,        // IServerVars::GetValue
};
inline constexpr int kRequestOpCount = int(RequestOp::ServerVarsGetValue) + 1;

// "IUrlData::GetValue" and so on.
const char* RequestOpName(RequestOp op);

struct ErrorReport {
    std::u16string location, method, message;
    friend bool operator==(const ErrorReport&, const ErrorReport&) = default;
};
struct StatusMessage {
    LONG kind;
    std::u16string message;
    friend bool operator==(const StatusMessage&, const StatusMessage&) = default;
};

class ConsoleRequest final : public IRequest {
public:
    // A new request holding one reference, with a session of its own.
    static ConsoleRequest* Create();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // ---- filling (adapter and tests) ----
    // SCRIPT_NAME and PATH_INFO; unset (the default), the getter fails with CONSOLE_E_NOTPRESENT.
    void SetScriptName(std::optional<std::u16string> value) { m_scriptName = std::move(value); }
    void SetPathInfo(std::optional<std::u16string> value) { m_pathInfo = std::move(value); }
    // Script name, path info and raw query at once.
    void SetUrl(std::u16string scriptName, std::u16string pathInfo, std::string_view query = {});
    // The raw query string ("a=1&b"), replacing earlier query values; or one value appended.
    void SetQuery(std::string_view rawQuery) { m_query = ParseUrlEncoded(rawQuery); }
    void AddQueryValue(std::u16string key, std::u16string value) { m_query.emplace_back(std::move(key), std::move(value)); }
    // A urlencoded form body, replacing earlier fields; or one field appended.
    void SetForm(std::string_view body) { m_form = ParseUrlEncoded(body); }
    void AddPostValue(std::u16string field, std::u16string value) { m_form.emplace_back(std::move(field), std::move(value)); }
    // The Cookie header, replacing earlier cookies; or one cookie appended.
    void SetCookieHeader(std::string_view header) { m_cookies = ParseCookieHeader(header); }
    void AddCookie(std::u16string name, std::u16string value) { m_cookies.emplace_back(std::move(name), std::move(value)); }
    void SetAcceptLanguage(std::u16string value) { m_acceptLanguage = std::move(value); }
    void SetCodePage(LONG codePage) { m_codePage = codePage; }
    void SetServerVariable(std::u16string name, std::u16string value);
    // The session store; requests given the same session share its values.
    void SetSession(std::shared_ptr<ConsoleSession> session) { m_session = std::move(session); }
    // Empty values come out as null BSTRs (as some consoles hand them) instead of empty texts.
    void SetNullBstrForEmpty(bool on) { m_nullForEmpty = on; }

    // ---- what the page did ----
    // The answer's bytes in order: UTF-8 of the written texts and the binary writes.
    const std::string& Body() const { return m_body; }
    // The texts written, joined, and how many Write calls there were.
    const std::u16string& WrittenText() const { return m_text; }
    int WriteCount() const { return m_writeCount; }
    const std::vector<unsigned char>& BinaryBytes() const { return m_binary; }
    const std::optional<std::u16string>& MimeType() const { return m_mimeType; }
    const std::optional<DATE>& DataDate() const { return m_dataDate; }
    const std::optional<DATE>& DataExpiry() const { return m_dataExpiry; }
    const std::vector<std::u16string>& HeaderLines() const { return m_headerLines; }
    // The status a "Status: NNN [reason]" header line set (100 to 599); the lines themselves are not
    // among HeaderLines(). Any other "Status" line is refused (E_INVALIDARG).
    const std::optional<int>& Status() const { return m_status; }
    const std::vector<ErrorReport>& Reports() const { return m_reports; }
    const std::vector<StatusMessage>& Messages() const { return m_messages; }
    ConsoleSession& Session() const { return *m_session; }
    const std::shared_ptr<ConsoleSession>& SharedSession() const { return m_session; }
    // True when the page wrote or recorded nothing at all.
    bool NothingRecorded() const;
    // Forgets what the page did (its writes, headers, status, error reports and messages), so that a
    // page can be drawn on the request again from the start; its values and its session stay.
    void ForgetWhatThePageDid();

    // ---- failures and counts ----
    // The next `times` calls of `op` (every call when times < 0) fail with hr before they change
    // anything. With a key, only calls concerning that name count: the key, field, cookie,
    // variable or session name, or for AddHeader the header's name.
    void Fail(RequestOp op, HRESULT hr, std::u16string key = {}, int times = 1);
    void ClearFailures() { m_failures.clear(); }
    // QueryInterface for that interface fails with E_NOINTERFACE from every face.
    void RefuseInterface(REFIID iid) { m_refused.push_back(iid); }
    unsigned long CallCount(RequestOp op) const { return m_calls[size_t(op)]; }
    unsigned long QueryInterfaceCount() const { return m_qiCount; }

private:
    ConsoleRequest();
    ~ConsoleRequest();

    // One face: IUnknown goes to the request, the rest to its operations below.
    template <typename Itf>
    struct Face : Itf {
        ConsoleRequest* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return owner->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return owner->Release(); }
    };
    struct UrlFace;
    struct ClientFace;
    struct CookieFace;
    struct WriterFace;
    struct HeaderFace;
    struct SinkFace;
    struct SessionFace;
    struct ServerVarsFace;

    // Counts the call and answers the injected failure, if one applies.
    HRESULT Enter(RequestOp op, std::u16string_view key = {});
    HRESULT GiveText(const std::u16string& text, BSTR* out) const;
    static const std::u16string* Find(const NameValueList& list, BSTR key);

    HRESULT UrlGetValue(BSTR key, BSTR* value);
    HRESULT UrlGetScriptName(BSTR* value);
    HRESULT UrlGetPathInfo(BSTR* value);
    HRESULT ClientGetPostValue(BSTR field, BSTR* value);
    HRESULT ClientGetAcceptLanguage(BSTR* value);
    HRESULT ClientGetCodePage(LONG* codePage);
    HRESULT CookieGetValue(BSTR name, BSTR* value);
    HRESULT ResponseWrite(BSTR text);
    HRESULT ResponseWriteBinary(const VARIANT& bytes);
    HRESULT HeaderSetMimeType(BSTR mimeType);
    HRESULT HeaderSetDataDate(DATE date);
    HRESULT HeaderSetDataExpiry(DATE date);
    HRESULT HeaderAddHeader(BSTR line);
    HRESULT SinkReportError(BSTR location, BSTR method, BSTR message);
    HRESULT SinkAddMessage(LONG kind, BSTR message);
    HRESULT SessionSetValue(BSTR name, const VARIANT& value);
    HRESULT SessionGetValue(BSTR name, VARIANT* value);
    HRESULT SessionGetSessionIdName(BSTR* name);
    HRESULT ServerVarsGetValue(BSTR name, BSTR* value);

    struct Failure {
        RequestOp op;
        HRESULT hr;
        std::u16string key;
        int times;
    };

    std::atomic<ULONG> m_refs{1};
    std::unique_ptr<UrlFace> m_url;
    std::unique_ptr<ClientFace> m_client;
    std::unique_ptr<CookieFace> m_cookie;
    std::unique_ptr<WriterFace> m_writer;
    std::unique_ptr<HeaderFace> m_header;
    std::unique_ptr<SinkFace> m_sink;
    std::unique_ptr<SessionFace> m_sessionFace;
    std::unique_ptr<ServerVarsFace> m_serverVars;

    std::optional<std::u16string> m_scriptName, m_pathInfo;
    NameValueList m_query, m_form, m_cookies, m_variables;
    std::u16string m_acceptLanguage;
    LONG m_codePage = -1;
    std::shared_ptr<ConsoleSession> m_session;
    bool m_nullForEmpty = false;

    std::string m_body;
    std::u16string m_text;
    int m_writeCount = 0;
    std::vector<unsigned char> m_binary;
    std::optional<std::u16string> m_mimeType;
    std::optional<DATE> m_dataDate, m_dataExpiry;
    std::vector<std::u16string> m_headerLines;
    std::optional<int> m_status;
    std::vector<ErrorReport> m_reports;
    std::vector<StatusMessage> m_messages;

    std::vector<Failure> m_failures;
    std::vector<IID> m_refused;
    std::array<unsigned long, kRequestOpCount> m_calls{};
    unsigned long m_qiCount = 0;
};

}  // namespace console
