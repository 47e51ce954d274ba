// Links out of the console: a plug-in kind's own admin pages under the web host, a server's admin
// page with the service that belongs to it, and whether an auditing server exists.
#include <climits>
#include <cwchar>
#include <string>

#include "BasicPageErrors.h"
#include "BasicPagePaths.h"
#include "adminhelper.h"
#include "adminhelperKinds.h"
#include "morlib/comerror.h"
#include "morlib/morlib.h"
#include "morlib/strace.h"
#include "morlib/swebencode.h"
#include "pageassert.h"
#include "pagetext.h"
#include "repository/objects/infostore.h"
#include "repository/services/objectkindinterfaces.h"
#include "sourceline.h"
#include "uvohelper/nativeservices.h"

using MorLib400::SWCharString;

namespace {

constexpr int kStrUnnamedServer = 47510;
constexpr int kStrCentralServerDescription = 49163;
constexpr char16_t kFriendlyNameProperty[] = u"QO_FRIENDLY_NAME";
constexpr char16_t kServerKindProperty[] = u"QO_SERVER_KIND";
// This page is appended for a Java web host; the next constant is for a .NET host, which is placed
// below the parent URL's application root.
constexpr char16_t kJavaAdminPage[] = u"AdminFrameset.jsp";
constexpr char16_t kDotNetAdminPage[] = u"Common/admin.aspx";

// Lowers text through the library's case folding; FindNoCase and the cookie-name check depend on
// it for case-insensitive matching.
std::u16string Lower(std::u16string text) {
    for (char16_t& c : text) c = MorLib400::FoldCase(c);
    return text;
}

// Uppers ASCII letters only; every other character is left as it is.
std::u16string Upper(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return text;
}

// Where `part` first occurs in `text`, ignoring case.
size_t FindNoCase(const std::u16string& text, const std::u16string& part) { return Lower(text).find(Lower(part)); }

// Converts through UTF-8 and the current C locale's multibyte rules. A buffer of the UTF-8 length
// plus one is enough, because each wide character takes at least one byte.
std::wstring Wide(const std::u16string& text) {
    std::wstring out;
    const std::string utf8 = MorLib400::Utf16ToUtf8(text);
    std::mbstate_t state{};
    const char* from = utf8.c_str();
    std::wstring buffer(utf8.size() + 1, L'\0');
    const size_t length = std::mbsrtowcs(buffer.data(), &from, buffer.size(), &state);
    if (length != size_t(-1)) return buffer.substr(0, length);
    for (char16_t c : text) out += wchar_t(c);  // not convertible in the C locale: code units as they are
    return out;
}

// A text property of the server as text; asserted when it cannot be read.
SWCharString TextProperty(ISInfoObject* object, const char16_t* name, int line) {
    // The value is converted to a BSTR, so non-text values yield their text form. Either failure
    // gives an empty string.
    CComVariant value;
    if (FAILED(object->get_Property(CComBSTR(name), &value)) || FAILED(value.ChangeType(VT_BSTR))) {
        PageAssert(line, "SUCCEEDED(pServerObj->get_Property(...))");
        return SWCharString();
    }
    return BstrText(value.bstrVal);
}

// The reason the session could not be reached: reported, and false.
bool SessionFailure(IErrorSink* errorSink, HRESULT hr, int line, SWCharString& message) {
    // The message is the COM text for hr. It goes back to the caller through `message` as well as
    // to the sink.
    message = MorLib400::GetCOMError(hr);
    ReportHelperError(errorSink, line, SWCharString(u"BuildServerUrl"), message);
    return false;
}

}  // namespace

// Reads the server variable PRUVEL_CUSTOMURL_PATH. A null request gives E_POINTER, and `path` is
// untouched on any failure.
HRESULT GetCustomURLPath(IUnknown* request, SWCharString& path) {
    CComPtr<IServerVars> variables;
    HRESULT hr = request ? request->QueryInterface(IID_IServerVars, reinterpret_cast<void**>(&variables)) : E_POINTER;
    if (FAILED(hr)) return hr;
    CComBSTR value;
    hr = variables->GetValue(CComBSTR(u"PRUVEL_CUSTOMURL_PATH"), &value);
    if (FAILED(hr)) return hr;
    path = BstrText(value);
    return S_OK;
}

// Returns the session cookie's name, which BuildPluginPageURL uses to tell which kind of web host
// serves the console.
HRESULT GetSessionCookieName(IUnknown* request, SWCharString& name) {
    CComPtr<ISessionData> session;
    HRESULT hr = request ? request->QueryInterface(IID_ISessionData, reinterpret_cast<void**>(&session)) : E_POINTER;
    if (FAILED(hr)) return hr;
    CComBSTR value;
    hr = session->GetSessionIdName(&value);
    if (FAILED(hr)) return hr;
    name = BstrText(value);
    return S_OK;
}

HRESULT BuildPluginPageURL(IUnknown* request, const SWCharString& progId, const SWCharString& parentURL, LONG id,
                           const SWCharString& javaPage, const SWCharString& dotnetPage, SWCharString& url) {
    // Kinds that are not plug-ins have no admin page, so the result is an empty URL with S_OK.
    if (!IsPluginKind(progId)) {
        url = SWCharString();
        return S_OK;
    }
    SWCharString cookie;
    HRESULT hr = GetSessionCookieName(request, cookie);
    if (FAILED(hr)) return hr;
    // The match ignores case. When neither name occurs, this is asserted, host stays 0, and the
    // .NET form below is used.
    const std::u16string lowered = Lower(cookie.str());
    int host = 0;
    if (lowered.find(u"asp.net_sessionid") != std::u16string::npos) host = DOTNET_JOV_HOST;
    else if (lowered.find(u"jsessionid") != std::u16string::npos) host = JAVA_JOV_HOST;
    else PageAssert(__LINE__, "websrvtype == DOTNET_JOV_HOST || websrvtype == JAVA_JOV_HOST");

    SWCharString custom;
    hr = GetCustomURLPath(request, custom);
    if (FAILED(hr)) return hr;
    // For a Java host the custom path and the Java page are appended to `url` as it stands.
    if (host == JAVA_JOV_HOST) {
        url += custom;
        url += javaPage;
    } else {
        std::u16string start = parentURL.str();
        if (const size_t admin = start.find(u"/admin/"); admin != std::u16string::npos) start.resize(admin + 1);
        url = SWCharString(start) + custom + dotnetPage;
    }
    // The whole parent URL is URL-encoded into the query, and "&id=" is added only for a positive
    // id.
    url += u"?parenturl=";
    url += MorLib400::SWebEncode::URLEncodeSimple(parentURL);
    if (id > 0) url += SWCharString(u"&id=") + MorLib400::SWCharStringConv::ToString(long(id));
    // hr is S_OK here, left from the successful GetCustomURLPath call.
    return hr;
}

HRESULT BuildPluginAdminURL(IUnknown* request, const SWCharString& progId, const SWCharString& parentURL, LONG id,
                            SWCharString& url) {
    return BuildPluginPageURL(request, progId, parentURL, id, SWCharString(kJavaAdminPage),
                              SWCharString(kDotNetAdminPage), url);
}

// Tries the cache service name, then the process one, ignoring case. head runs through the end of
// the matched name and tail holds the rest. Returns false, with head and tail untouched, when
// neither name occurs.
bool SplitServerName(const SWCharString& text, SWCharString& head, SWCharString& tail) {
    for (const char16_t* name : {NativeChar_Services::Uvo_Quorl21Cache, NativeChar_Services::Uvo_Quorl21Proc}) {
        const std::u16string service(name);
        const size_t at = FindNoCase(text.str(), service);
        if (at == std::u16string::npos) continue;
        head = SWCharString(text.str().substr(0, at + service.size()));
        tail = SWCharString(text.str().substr(at + service.size()));
        return true;
    }
    return false;
}

// Compares under the C locale's collation after widening both strings; a null `b` counts as empty.
// When wcscoll returns INT_MAX, the result of plain wcscmp is used instead.
int CompareCollated(const SWCharString& a, const OLECHAR* b) {
    const std::wstring left = Wide(a.str()), right = Wide(b ? std::u16string(b) : std::u16string());
    const int collated = std::wcscoll(left.c_str(), right.c_str());
    if (collated != INT_MAX) return collated;
    return std::wcscmp(left.c_str(), right.c_str());
}

HRESULT FindServerAdminService(IErrorSink* errorSink, ISEnterpriseSession* session, const SWCharString& serverName,
                               SWCharString& service) {
    if (!session) {
        PageAssert(__LINE__, "pSession != NULL");
        return E_POINTER;
    }
    // The part of the name after its last "." tells which service is the server's.
    std::u16string suffix;
    // A name without a dot leaves the suffix empty.
    if (const size_t dot = serverName.str().rfind(u'.'); dot != std::u16string::npos)
        suffix = serverName.str().substr(dot + 1);
    // A central server's services are matched by the admin service name. Otherwise, a suffix
    // containing a cache or process service name is cut down to what follows that name.
    if (suffix == NativeChar_Services::Uvo_TivServer) {
        suffix = NativeChar_Services::Uvoa_QuorlAdmin;
    } else {
        SWCharString head, tail;
        if (SplitServerName(SWCharString(suffix), head, tail)) suffix = tail.str();
    }
    // The suffix is uppercased because it is searched for inside the uppercased service names
    // below.
    suffix = Upper(suffix);

    CComPtr<IServerServices> services;
    HRESULT hr = session->GetServerServices(CComBSTR(serverName.str()), 1, &services);
    if (SUCCEEDED(hr) && !services) hr = E_FAIL;
    CComPtr<IUnknown> enumeratorUnknown;
    CComPtr<IEnumVARIANT> enumerator;
    LONG count = 0;
    if (SUCCEEDED(hr)) hr = services->get__NewEnum(&enumeratorUnknown);
    if (SUCCEEDED(hr)) hr = enumeratorUnknown ? enumeratorUnknown->QueryInterface(IID_IEnumVARIANT,
                                                                                 reinterpret_cast<void**>(&enumerator))
                                              : E_FAIL;
    if (SUCCEEDED(hr) && !enumerator) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = services->get_Count(&count);
    // A failure at any step is reported as a status HRESULT and returned; `service` is left
    // untouched.
    if (FAILED(hr)) {
        ReportStatusHResult(errorSink, hr);
        return hr;
    }
    SWCharString fallback;
    for (;;) {
        CComVariant item;
        ULONG fetched = 0;
        // Enumeration ends at the first call that does not yield exactly one item; items that are
        // not text are skipped.
        if (enumerator->Next(1, &item, &fetched) != S_OK || fetched != 1) break;
        if (item.vt != VT_BSTR) continue;
        const SWCharString name = BstrText(item.bstrVal);
        // A lone service is only recorded as the fallback, and so is the general admin service.
        // The first other name that contains the suffix is returned at once. An empty suffix is
        // contained in every name, so the first such name wins.
        if (count == 1) {
            fallback = name;
        } else if (CompareCollated(name, NativeChar_Services::Uvoa_InfoServerGeneralAdmin) == 0) {
            fallback = name;
        } else if (Upper(name.str()).find(suffix) != std::u16string::npos) {
            service = name;
            return S_OK;
        }
    }
    // With no match and no fallback the result is E_FAIL. When several fallbacks were seen, the
    // last one is used.
    if (fallback.empty()) return E_FAIL;
    service = fallback;
    return S_OK;
}

SWCharString GetServerDisplayName(BSTR displayName) {
    const SWCharString name = BstrText(displayName);
    // An empty display name is replaced by the resource text for an unnamed server.
    return name.empty() ? MorLib400::SResManager::LoadStringW(kStrUnnamedServer) : name;
}

SWCharString GetServerDisplayText(BSTR displayName, BSTR second) {
    SWCharString tail = BstrText(second);
    // A second part equal to "molv", in any case, is shown as "skeld". Example: "Srv" with "MOLV"
    // gives "Srv - skeld".
    if (tail.compareNoCase(SWCharString(u"molv")) == 0) tail = u"skeld";
    return GetServerDisplayName(displayName) + u" - " + tail;
}

bool BuildServerUrl(IUnknown* request, IErrorSink* errorSink, ISInfoObject* server, SWCharString& url,
                    SWCharString& message) {
    // A null server is reported through the same path as a session failure, with E_POINTER.
    if (!server) return SessionFailure(errorSink, E_POINTER, __LINE__, message);
    LONG id = 0;
    // Failures to read the ID, friendly name, kind or title are only asserted. Processing
    // continues with 0 or empty values.
    if (FAILED(server->get_ID(&id))) PageAssert(__LINE__, "SUCCEEDED(pServerObj->get_ID(&lID))");
    const SWCharString friendly = TextProperty(server, kFriendlyNameProperty, __LINE__);
    const SWCharString kind = TextProperty(server, kServerKindProperty, __LINE__);
    CComBSTR title;
    if (FAILED(server->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(pServerObj->get_Title(&bstrTitle))");

    CComPtr<ISInfoObjects> parents;
    CComPtr<ISInfoStore> infoStore;
    CComPtr<ISEnterpriseSession> session;
    // The session is reached through the parent collection, then its info store, then its
    // enterprise session. A null result at any step counts as E_FAIL.
    HRESULT hr = server->get_ParentInfoObjects(&parents);
    if (SUCCEEDED(hr) && !parents) hr = E_FAIL;
    if (FAILED(hr)) return SessionFailure(errorSink, hr, __LINE__, message);
    hr = parents->get_InfoStore(&infoStore);
    if (SUCCEEDED(hr) && !infoStore) hr = E_FAIL;
    if (FAILED(hr)) return SessionFailure(errorSink, hr, __LINE__, message);
    hr = infoStore->get_EnterpriseSession(&session);
    if (SUCCEEDED(hr) && !session) hr = E_FAIL;
    if (FAILED(hr)) return SessionFailure(errorSink, hr, __LINE__, message);

    SWCharString service;
    // The server's title serves as its name when looking for its admin service; no service means
    // no URL.
    if (FAILED(FindServerAdminService(errorSink, session, BstrText(title), service))) return false;

    CComBSTR description;
    // A missing description is traced and then treated as empty.
    if (FAILED(server->get_Description(&description))) {
        if (MorLib400::ShouldTrace(0, __FILE__)) MorLib400::STrace("Server description does not exist.\n");
        description = u"";
    }
    // A central server with an empty description gets the resource description instead. The kind
    // is compared ignoring case.
    if (BstrText(description).empty() && kind.compareNoCase(SWCharString(NativeChar_Services::Uvo_TivServer)) == 0)
        description = MorLib400::SResManager::LoadStringW(kStrCentralServerDescription).c_str();
    CComBSTR friendlyText(friendly.c_str());
    // The label joins the friendly name and the description and is escaped for HTML.
    const SWCharString label =
        Html(GetServerDisplayText(friendlyText, description));
    // CComQIPtr yields null when the request does not expose IRequest.
    CComQIPtr<IRequest> console(request);
    return BuildSingleServerURL(console, nullptr, BstrText(title), service, SWCharString(), id, label, url, message);
}

HRESULT IsAuditingServerPresent(ISInfoStore* infoStore, bool& present) {
    // `present` is reset first, so it is false after any failure.
    present = false;
    if (!infoStore) return E_POINTER;
    CComPtr<ISInfoObjects> result;
    HRESULT hr = infoStore->Query(
        CComBSTR(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_OBTYPE = 16 AND QO_IS_AUDITING = 1 AND "
                 u"QO_SERVER_KIND = 'molv'"),
        &result);
    if (FAILED(hr)) return hr;
    if (!result) return E_FAIL;
    LONG count = 0;
    hr = result->get_ResultCount(&count);
    if (SUCCEEDED(hr)) {
        // More than one auditing server is asserted but is still reported as present.
        if (count > 1) PageAssert(__LINE__, "count <= 1");
        present = count >= 1;
    }
    return hr;
}
