// The plug-in page base: URLs of the page itself, the redirect page, tabs, session lookups and the
// default request handler.
#include "PluginAdminPage.h"

#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "pageassert.h"
#include "pagetext.h"
#include "pagevalues.h"
#include "requesttext.h"
#include "repository/objects/desktopplugin.h"
#include "repository/objects/infostore.h"
#include "sourceline.h"

using MorLib400::SResString;
using MorLib400::SWCharString;

namespace {

// Resource ids: the message numbers go through SResManager or SResString, and kTplRedirect is the
// HTML template that SendRedirect fills with the encoded target.
constexpr int kMsgInterfaceUnavailable = 42254;
constexpr int kMsgPageNotWritten = 47369;
constexpr int kTplRedirect = 10014;
constexpr int kMsgNoSuchPage = 49960;
constexpr int kMsgNoPageNamed = 49961;

// The HTMLActionId values of a plug-in page request and of a new object of a kind.
constexpr LONG kActionPluginPage = -10005;
constexpr LONG kActionNewObject = -7;

// Loaded again on each call. Every failed QueryInterface in HandleRequest, SendRedirect and
// SendSeeOther reports this same text.
SWCharString InterfaceUnavailableText() { return MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable); }

// Appends SCRIPT_NAME, PATH_INFO and "?action=" + the action.
bool AppendPageURL(IRequest* request, LONG action, SWCharString& url, SWCharString& failedVariable) {
    // Nothing is appended until GetInfoFromURL succeeds, so on failure `url` keeps what the caller
    // passed and only failedVariable is set. For example, script "/console" and path "/plugin"
    // with action -10005 give "/console/plugin?action=-10005".
    SWCharString script, path, server;
    if (!GetInfoFromURL(request, script, path, server, failedVariable)) return false;
    url += script;
    url += path;
    url += u"?action=";
    url += Decimal(action);
    return true;
}

}  // namespace

CPluginAdminPage::CPluginAdminPage(ISInfoObject* infoObject) : m_pInfoObj(infoObject) {}

// CComPtr::Release drops the reference and nulls the pointer, so the member's own destructor
// releases nothing further.
CPluginAdminPage::~CPluginAdminPage() { m_pInfoObj.Release(); }

// All three faces are required before anything is written. Each failure reports through errorSink
// and returns the QueryInterface HRESULT.
HRESULT CPluginAdminPage::HandleRequest(IRequest* request, IErrorSink* errorSink) {
    if (!request) return E_POINTER;
    CComPtr<IUrlData> urlData;
    HRESULT hr = request->QueryInterface(IID_IUrlData, reinterpret_cast<void**>(&urlData));
    if (FAILED(hr)) {
        ReportErrorMessage(errorSink, __LINE__, "CPluginAdminPage::HandleRequest", InterfaceUnavailableText());
        return hr;
    }
    CComPtr<IClientData> clientData;
    hr = request->QueryInterface(IID_IClientData, reinterpret_cast<void**>(&clientData));
    if (FAILED(hr)) {
        ReportErrorMessage(errorSink, __LINE__, "CPluginAdminPage::HandleRequest", InterfaceUnavailableText());
        return hr;
    }
    CComPtr<IResponseWriter> writer;
    hr = request->QueryInterface(IID_IResponseWriter, reinterpret_cast<void**>(&writer));
    if (FAILED(hr)) {
        ReportErrorMessage(errorSink, __LINE__, "CPluginAdminPage::HandleRequest", InterfaceUnavailableText());
        return hr;
    }
    SWCharString command;
    // An absent "cmd" returns whatever the missing-parameter page returns. Any present command is
    // unhandled here: a non-empty one is named in the message, while an empty or refused one falls
    // through to a message with no detail.
    switch (ReadUrlText(urlData, u"cmd", command)) {
    case RequestText::Absent:
        return WriteMissingParameterPage(writer, SWCharString(u"cmd"));
    case RequestText::Text:
        if (!command.empty()) {
            WriteNoSuchPage(writer, ObjectMessage(kMsgNoSuchPage, command));
            return E_FAIL;
        }
        [[fallthrough]];
    case RequestText::Refused:
        WriteNoSuchPage(writer, ObjectMessage(kMsgNoPageNamed, SWCharString()));
        return E_FAIL;
    }
    // Reached only when ReadUrlText returns a value outside the three handled cases.
    return E_FAIL;
}

// The kind falls back to "object" when there is no object, get_Kind fails or the kind is empty.
// The id starts at 0 and stays 0 without an object. Arguments fill the message in order: kind, id,
// detail, so "Calendar", 42 and "xyz" become the message's three values.
SWCharString CPluginAdminPage::ObjectMessage(int messageId, const SWCharString& detail) {
    CComBSTR kind;
    LONG id = 0;
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_Kind(&kind)) || kind.Length() == 0) kind = u"object";
    if (m_pInfoObj) m_pInfoObj->get_ID(&id);
    SResString message(messageId);
    message << SWCharString(kind.m_str, kind.Length()) << Decimal(id) << detail;
    return message.ToString();
}

// The target is encoded by EncodeRedirectTarget before it enters the template. A failed write is
// reported with its own message, and its HRESULT is returned.
HRESULT CPluginAdminPage::SendRedirect(IRequest* request, IErrorSink* errorSink, const SWCharString& url) {
    if (!request) return E_POINTER;
    CComPtr<IResponseWriter> writer;
    HRESULT hr = request->QueryInterface(IID_IResponseWriter, reinterpret_cast<void**>(&writer));
    if (FAILED(hr)) {
        ReportErrorMessage(errorSink, __LINE__, "CPluginAdminPage::SendRedirect", InterfaceUnavailableText());
        return hr;
    }
    SResString page = LoadHTMLTemplate(kTplRedirect);
    page << EncodeRedirectTarget(url);
    hr = writer->Write(CComBSTR(page.ToString().str()));
    if (FAILED(hr)) {
        ReportErrorMessage(errorSink, __LINE__, "CPluginAdminPage::SendRedirect",
                           MorLib400::SResManager::LoadStringW(kMsgPageNotWritten));
        return hr;
    }
    return S_OK;
}

HRESULT CPluginAdminPage::SendSeeOther(IRequest* request, IErrorSink* errorSink, const SWCharString& url) {
    if (!request) return E_POINTER;
    CComPtr<IHttpHeader> header;
    HRESULT hr = request->QueryInterface(IID_IHttpHeader, reinterpret_cast<void**>(&header));
    if (FAILED(hr)) {
        ReportErrorMessage(errorSink, __LINE__, "CPluginAdminPage::SendSeeOther", InterfaceUnavailableText());
        return hr;
    }
    // The status only with its Location: without them the redirect page alone moves the browser on.
    if (SUCCEEDED(header->AddHeader(CComBSTR((SWCharString(u"Location: ") + EncodeLocationTarget(url)).str()))))
        header->AddHeader(CComBSTR(u"Status: 303 See Other"));
    // The body is written even when neither header was added, so the redirect page still moves the
    // browser. A failure to add the status header is ignored.
    return SendRedirect(request, errorSink, url);
}

// Walks object, parent collection, InfoStore, session. A call that succeeds but yields null
// becomes E_FAIL, and a failed call returns its own HRESULT.
HRESULT CPluginAdminPage::GetEnterpriseSession(ISEnterpriseSession** session) {
    if (!session) return E_POINTER;
    if (!m_pInfoObj) return E_FAIL;
    CComPtr<ISInfoObjects> collection;
    HRESULT hr = m_pInfoObj->get_ParentInfoObjects(&collection);
    if (FAILED(hr)) return hr;
    if (!collection) return E_FAIL;
    CComPtr<ISInfoStore> infoStore;
    hr = collection->get_InfoStore(&infoStore);
    if (FAILED(hr)) return hr;
    if (!infoStore) return E_FAIL;
    return infoStore->get_EnterpriseSession(session);
}

// A missing session asserts and counts as not an administrator, so callers need no separate error
// path.
bool CPluginAdminPage::IsAdministrator(IErrorSink* errorSink) {
    CComPtr<ISEnterpriseSession> session;
    if (FAILED(GetEnterpriseSession(&session)) || !session) {
        PageAssert(__LINE__, "SUCCEEDED(GetEnterpriseSession(&pEntSession))");
        return false;
    }
    return IsCurrentUserInAdministrators(session, errorSink);
}

bool CPluginAdminPage::BuildBasicURL(IRequest* request, IUrlData*, SWCharString& url, SWCharString& failedVariable) {
    return AppendPageURL(request, kActionPluginPage, url, failedVariable);
}

// The ProgID is appended as given. For example, "X.Y" gives "…?action=-7&obtype=X.Y".
bool CPluginAdminPage::BuildNewURL(IRequest* request, IUrlData*, const SWCharString& progId, SWCharString& url,
                                   SWCharString& failedVariable) {
    if (!AppendPageURL(request, kActionNewObject, url, failedVariable)) return false;
    url += u"&obtype=";
    url += progId;
    return true;
}

bool CPluginAdminPage::WriteTab(IRequest* request, IUrlData* urlData, const SWCharString& label, TabStatus status,
                                const SWCharString& tabParameters, SWCharString& html, bool secondRow) {
    // On any failure `html` is left untouched. Plain (unlinked) tabs use 12121/12122 and linked
    // ones 11865/11979, first row then second. A TabStatusLink in the second row therefore takes
    // 11979.
    SWCharString directory, failedVariable;
    if (!GetPageDirectory(request, directory, failedVariable)) return false;
    // A selected parent drawn in the second row has nothing to link back to.
    if (secondRow && status == TabStatusSelectedLink) status = TabStatusSelected;
    const bool plain = status == TabStatusSelected || status == TabStatusDisabled;
    const int templateId = plain ? (secondRow ? 12122 : 12121) : (secondRow ? 11979 : 11865);
    SResString tab = LoadHTMLTemplate(templateId);
    tab << directory << label;

    // Built for every status, even those that leave it out, so a URL failure makes every tab fail.
    SWCharString tabURL;
    if (!BuildBasicURL(request, urlData, tabURL, failedVariable)) return false;
    tabURL += u"&cmd=tabf&";
    tabURL += tabParameters;
    SResString link(SWCharString(u"href=\"%1\""), u'%');
    link << tabURL;

    // Each status feeds its template a marker ("s", "d" or empty) and then the link or an empty
    // value. Disabled adds one more empty value. An unknown status asserts and inserts nothing,
    // yet the tab is still appended.
    switch (status) {
        case TabStatusSelected: tab << u"s" << u""; break;
        case TabStatusLink: tab << u"" << link.ToString(); break;
        case TabStatusDisabled: tab << u"d" << u"" << u""; break;
        case TabStatusSelectedLink: tab << u"s" << link.ToString(); break;
        default: PageAssert(__LINE__, "false", "unknown TabStatus"); break;
    }
    html += tab.ToString();
    return true;
}

bool CPluginAdminPage::WriteMainTab(IRequest* request, IUrlData* urlData, const SWCharString& label,
                                    TabStatus status, const SWCharString& tabParameters, SWCharString& html) {
    return WriteTab(request, urlData, label, status, tabParameters, html, false);
}

bool CPluginAdminPage::WriteSubTab(IRequest* request, IUrlData* urlData, const SWCharString& label, TabStatus status,
                                   const SWCharString& tabParameters, SWCharString& html) {
    return WriteTab(request, urlData, label, status, tabParameters, html, true);
}

bool CPluginAdminPage::WriteSubTabAndMarkParent(IRequest* request, IUrlData* urlData, const SWCharString& label,
                                                TabStatus status, const SWCharString& tabParameters,
                                                SWCharString& html, TabStatus& parentStatus) {
    // The parent's status is only ever raised here. The parent tab must be written after its
    // sub-tabs for the mark to reach it. A selected-link sub-tab is itself drawn as plain selected
    // by WriteTab.
    if (status == TabStatusSelected || status == TabStatusSelectedLink) parentStatus = TabStatusSelectedLink;
    return WriteTab(request, urlData, label, status, tabParameters, html, true);
}

// Any missing interface or failed call yields an empty string; only the missing
// ISDesktopPluginInfo also asserts.
SWCharString CPluginAdminPage::GetDesktopPluginInfoText() {
    CComPtr<IDispatch> pluginInterface;
    CComPtr<ISDesktopPluginInfo> info;
    if (m_pInfoObj && SUCCEEDED(m_pInfoObj->get_PluginInterface(CComBSTR(u"ISDesktopPluginInfo"), &pluginInterface)) &&
        pluginInterface)
        pluginInterface->QueryInterface(IID_ISDesktopPluginInfo, reinterpret_cast<void**>(&info));
    if (!info) {
        PageAssert(__LINE__, "FALSE", "Couldn't get ISDesktopPluginInfo interface");
        return SWCharString();
    }
    CComPtr<IUnknown> patterns;
    if (FAILED(info->GetPatterns(&patterns)) || !patterns) return SWCharString();
    CComQIPtr<IEnumVARIANT> enumerator(patterns);
    if (!enumerator) return SWCharString();

    std::u16string joined;
    bool first = true;
    // Stops at the first Next that is not S_OK, which covers both the end (S_FALSE) and errors.
    // The ";" goes in before every entry after the first, even one that cannot become a string, so
    // such an entry leaves an empty slot between separators.
    for (;;) {
        CComVariant pattern;
        ULONG fetched = 0;
        if (enumerator->Next(1, &pattern, &fetched) != S_OK) break;
        if (!first) joined += u';';
        first = false;
        if (SUCCEEDED(pattern.ChangeType(VT_BSTR)) && pattern.bstrVal)
            joined.append(pattern.bstrVal, SysStringLen(pattern.bstrVal));
    }
    // Removes every "*", not just leading ones. For example, "*.rpt;*.doc" becomes ".rpt;.doc".
    std::erase(joined, u'*');
    return SWCharString(std::move(joined));
}
