// The page library's helpers that work on the request or the repository: the client's code set,
// console URLs (built from the request, and an object's infoobject.tzq address), the redirect to
// the rights frameset, rights on an object, a kind's custom right, and the error report of a
// helper function.
#include "adminhelper.h"

#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "BasicPageUrls.h"
#include "adminhelperText.h"
#include "morlib/morlib.h"
#include "morlib/swebencode.h"
#include "pageassert.h"
#include "pagetext.h"
#include "repository/objects/infostore.h"
#include "sourceline.h"
#include "uvohelper/nativeservices.h"
#include "uvohelper/propnames.h"
#include "requesttext.h"

using MorLib400::SWCharString;

namespace {

// The message and template numbers below are resource IDs, loaded through the resource manager;
// RedirectToRightsFrameset uses all three.
constexpr int kMsgInterfaceUnavailable = 42254;
constexpr int kMsgPageNotWritten = 47369;
constexpr int kTplRedirect = 10014;

// The code page a client sends when it has none.
constexpr LONG COM_CODEPAGE_USERDEFAULT = -1;

// Encodes a query value byte by byte in the given code set; the URL builders pass the client's
// code set so the bytes follow the code page the request declared.
SWCharString Bytewise(const SWCharString& text, Codeset codeset) { return URLEncodeBytewise(text, codeset, false); }

}  // namespace

// Maps the client's code page to a code set: 65001, 1252 and 932 pick UTF-8, CP1252 and CP932,
// while a request that yields no client data, or any other code page, falls back to the default
// set; a failed code page read asserts.
Codeset GetRequestCodeset(IRequest* request) {
    CComQIPtr<IClientData> clientData(request);
    if (!clientData) return MorLib400::MBCSCodesetConverter::ECS_Default;
    LONG codePage = COM_CODEPAGE_USERDEFAULT;
    if (FAILED(clientData->GetCodePage(&codePage))) PageAssert(__LINE__, "SUCCEEDED(client_data->GetCodePage(&ccp))");
    switch (codePage) {
        case 65001: return MorLib400::MBCSCodesetConverter::ECS_UTF8;
        case 1252: return MorLib400::MBCSCodesetConverter::ECS_CP1252;
        case 932: return MorLib400::MBCSCodesetConverter::ECS_CP932;
        default:
            // Example: 437 asserts "Unknown codepage!" and then yields the default; -1, the
            // client's "none" value, yields the default without an assert.
            if (codePage != COM_CODEPAGE_USERDEFAULT) PageAssert(__LINE__, "ccp==COM_CODEPAGE_USERDEFAULT", "Unknown codepage!");
            return MorLib400::MBCSCodesetConverter::ECS_Default;
    }
}

// The same mapping, under the name the URL builders below call.
Codeset GetClientCodeset(IRequest* request) { return GetRequestCodeset(request); }

void ReportHelperError(IErrorSink* errorSink, SourceLine where, const SWCharString& method,
                       const SWCharString& message) {
    if (!errorSink) return;
    // The location reads "file(line)", with an empty file part when where.file is null, e.g.
    // "page.cpp(120)".
    const std::string location = std::string(where.file ? where.file : "") + "(" + std::to_string(where.line) + ")";
    errorSink->ReportError(CComBSTR(SWCharString(location.c_str()).str()), CComBSTR(method.str()),
                           CComBSTR(message.str()));
}

bool BuildAdminPageURL(IRequest* request, const SWCharString& pageName, SWCharString& url,
                       SWCharString& failedVariable) {
    // url is cleared first so that a failed directory lookup leaves it empty; failedVariable then
    // holds what GetPageDirectory put there.
    url = SWCharString();
    SWCharString directory;
    if (!GetPageDirectory(request, directory, failedVariable)) return false;
    // The server value stays empty and the service is the console's own; only the page name is
    // encoded, so page "settings" gives
    // "<directory>admin.tzq?server=&service=<service>&page=settings".
    url = directory + SWCharString(u"admin.tzq?server=&service=") + SWCharString(NativeChar_Services::Uvoa_MolvAdmin) +
          SWCharString(u"&page=") + MorLib400::SWebEncode::URLEncodeSimple(pageName);
    return true;
}

// Rebuilds the current request's own URL from its script name and path info plus its server and
// service values, leaving the page value for the caller to append.
HRESULT BuildAdminURLFromRequest(IRequest* request, IUrlData* urlData, SWCharString& url) {
    if (!urlData) return E_POINTER;
    CComBSTR pathInfo, scriptName;
    // A failure of either read is asserted and returned with url left untouched.
    HRESULT hr = urlData->GetPathInfo(&pathInfo);
    if (FAILED(hr)) {
        PageAssert(__LINE__, "FALSE");
        return hr;
    }
    hr = urlData->GetScriptName(&scriptName);
    if (FAILED(hr)) {
        PageAssert(__LINE__, "FALSE");
        return hr;
    }
    // Both values are carried on whole; one that is absent ends the URL here with the read's own
    // answer, one that holds a NUL with E_INVALIDARG.
    SWCharString server, service;
    // value points at server or service, so ReadUrlText writes straight into the string the URL is
    // built from.
    for (auto [key, value] : {std::pair{u"server", &server}, std::pair{u"service", &service}}) {
        const RequestText read = ReadUrlText(urlData, key, *value, &hr);
        if (read != RequestText::Text) {
            PageAssert(__LINE__, "FALSE");
            return read == RequestText::Absent ? hr : E_INVALIDARG;
        }
    }
    const Codeset codeset = GetClientCodeset(request);
    // The path parts go through EncodeRequestPath and the two values through the byte-wise
    // encoding in the client's code set.
    url = EncodeRequestPath(SWCharString(scriptName.str())) + EncodeRequestPath(SWCharString(pathInfo.str())) +
          SWCharString(u"?server=") + Bytewise(server, codeset) + SWCharString(u"&service=") +
          Bytewise(service, codeset) + SWCharString(u"&page=");
    // hr is whatever the last ReadUrlText call left in it.
    return hr;
}

// Builds two URLs: the server's content URL from the current request's script and path, and the
// console frameset URL that carries it as its serverurl value.
bool BuildSingleServerURL(IRequest* request, IUnknown*, const SWCharString& server, const SWCharString& service,
                          const SWCharString&, LONG id, const SWCharString& serverName, SWCharString& url,
                          SWCharString& failedVariable) {
    SWCharString script, path, requestServer;
    if (!GetInfoFromURL(request, script, path, requestServer, failedVariable)) return false;
    const Codeset codeset = GetClientCodeset(request);
    const SWCharString contentURL = script + path + SWCharString(u"?server=") + Bytewise(server, codeset) +
                                    SWCharString(u"&service=") + Bytewise(service, codeset) + SWCharString(u"&id=") +
                                    Decimal(id);
    if (!GetPageDirectory(request, url, failedVariable)) return false;
    url += u"admin.tzq?server=&service=MolvAdmin&page=";
    url += URLEncode(SWCharString(u"server"));
    url += u"&display=frameset&contentsrc=singleserver&serverurl=";
    // The whole content URL is encoded as one value, so its own "?", "&" and "=" stay inside
    // serverurl instead of splitting the outer query.
    url += Bytewise(contentURL, codeset);
    url += u"&servername=";
    url += Bytewise(serverName, codeset);
    url += u"&id=";
    url += Decimal(id);
    return true;
}

// Steps in order: the writer interface, the return URL to the console page, the rights frameset
// URL, then one redirect page; a missing request variable in either build writes the
// missing-parameter page instead and returns that write's result.
HRESULT RedirectToRightsFrameset(IRequest* request, const SWCharString& returnPage, const SWCharString& extra,
                                 LONG id, IErrorSink* errorSink) {
    if (!request) return E_POINTER;
    CComPtr<IResponseWriter> writer;
    HRESULT hr = request->QueryInterface(IID_IResponseWriter, reinterpret_cast<void**>(&writer));
    if (FAILED(hr)) {
        ReportErrorMessage(errorSink, __LINE__, "RedirectToRightsFrameset",
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        return hr;
    }
    SWCharString returnURL, failedVariable;
    if (!BuildAdminPageURL(request, returnPage, returnURL, failedVariable))
        return WriteMissingParameterPage(writer, failedVariable);
    // extra goes in raw after "&", so it must already be encoded, e.g. "id=12" gives
    // "...&page=<page>&id=12".
    if (!extra.empty()) {
        returnURL += u'&';
        returnURL += extra;
    }

    SWCharString framesetURL;
    if (!BuildRightsFramesetURL(request, id, framesetURL, failedVariable))
        return WriteMissingParameterPage(writer, failedVariable);
    framesetURL += u"&sreturn=";
    // The return URL is encoded as the single value of sreturn so its own query stays intact;
    // "&sysobj" follows as a bare flag without a value.
    framesetURL += MorLib400::SWebEncode::URLEncodeSimple(returnURL);
    framesetURL += u"&sysobj";

    // The template receives the encoded frameset URL through operator<<, and the filled page is
    // the whole response.
    MorLib400::SResString page = LoadHTMLTemplate(kTplRedirect);
    page << EncodeRedirectTarget(framesetURL);
    hr = writer->Write(CComBSTR(page.ToString().str()));
    // A failed write is reported and its HRESULT still returned.
    if (FAILED(hr))
        ReportErrorMessage(errorSink, __LINE__, "RedirectToRightsFrameset",
                           MorLib400::SResManager::LoadStringW(kMsgPageNotWritten));
    return hr;
}

// Three stages, each answering false on any failure or null: the right check on the object's
// security info, then (only with ownerOnly) the current user's ID reached through the object's
// collection, store and session, and last the object's owner ID compared with it.
bool HasObjectRight(ISInfoObject* object, LONG rightId, bool ownerOnly) {
    if (!object) return false;
    CComPtr<ISSecurityInfo> security;
    if (FAILED(object->get_SecurityInfo(&security)) || !security) return false;
    VARIANT_BOOL granted = VARIANT_FALSE;
    if (FAILED(security->CheckRight(rightId, &granted)) || granted == VARIANT_FALSE) return false;
    if (!ownerOnly) return true;

    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    CComPtr<ISEnterpriseSession> session;
    CComPtr<ISUserInfo> userInfo;
    LONG userId = 0;
    if (FAILED(object->get_ParentInfoObjects(&collection)) || !collection) return false;
    if (FAILED(collection->get_InfoStore(&infoStore)) || !infoStore) return false;
    if (FAILED(infoStore->get_EnterpriseSession(&session)) || !session) return false;
    if (FAILED(session->get_UserInfo(&userInfo)) || !userInfo) return false;
    if (FAILED(userInfo->get_UserId(&userId))) return false;

    // The owner property is requested on the object before the property bag is read for it.
    if (FAILED(object->QueryProperties(CComVariant(WP_QO_OWNERID_W)))) return false;
    CComPtr<IPropBag> properties;
    CComPtr<IPropBagProperty> ownerProperty;
    CComVariant owner;
    if (FAILED(object->get_Properties(&properties)) || !properties) return false;
    if (FAILED(properties->get_Item(CComVariant(WP_QO_OWNERID_W), &ownerProperty)) || !ownerProperty) return false;
    if (FAILED(ownerProperty->get_Value(&owner))) return false;
    // An owner of another variant type asserts and is converted to VT_I4; one that cannot convert
    // answers false.
    if (owner.vt != VT_I4) {
        PageAssert(__LINE__, "VV_VT(value) == VT_I4");
        if (FAILED(owner.ChangeType(VT_I4))) return false;
    }
    return owner.lVal == userId;
}

// Walks the kind's custom rights one at a time; the first whose resource ID equals resourceId sets
// rightId and returns that read's HRESULT. When the enumeration ends, Next's own non-S_OK result
// (such as S_FALSE) is returned and rightId keeps its value.
HRESULT FindRightIdWithResourceId(ISInfoStore* infoStore, BSTR progId, LONG resourceId, LONG& rightId) {
    if (!infoStore) return E_POINTER;
    CComPtr<ISPluginManager> manager;
    HRESULT hr = infoStore->get_PluginManager(&manager);
    if (FAILED(hr)) return hr;
    if (!manager) return E_FAIL;
    CComPtr<ISPluginInfo> info;
    hr = manager->GetPluginInfo(CComVariant(progId), &info);
    if (FAILED(hr)) return hr;
    if (!info) return E_FAIL;
    CComPtr<IEnumVARIANT> rights;
    hr = info->get_CustomRights(&rights);
    if (FAILED(hr)) return hr;
    if (!rights) return E_FAIL;
    for (;;) {
        CComVariant item;
        ULONG fetched = 0;
        hr = rights->Next(1, &item, &fetched);
        if (hr != S_OK) return hr;
        // Items that are not objects, or that do not expose ISCustomRight, are skipped.
        CComQIPtr<ISCustomRight> right(item.vt == VT_UNKNOWN || item.vt == VT_DISPATCH ? item.punkVal : nullptr);
        if (!right) continue;
        LONG id = 0;
        hr = right->get_ResourceID(&id);
        if (FAILED(hr)) return hr;
        if (id == resourceId) return right->get_RightID(&rightId);
    }
}

// Example: action 3 with "id=7" gives "infoobject.tzq?action=3&id=7"; empty parameters give
// "infoobject.tzq?action=3".
SWCharString BuildInfoObjectURL(LONG action, const SWCharString& parameters) {
    SWCharString url(u"infoobject.tzq?action=");
    url += MorLib400::SWCharStringConv::ToString(long(action));
    if (!parameters.empty()) {
        url += u'&';
        url += parameters;
    }
    return url;
}
