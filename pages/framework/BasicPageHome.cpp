// The user's own places: the console's home page, a home folder, the favourites folder as the
// folder browser shows it, and the number of objects a query would return.
#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPagePaths.h"
#include "BasicPageRequest.h"
#include "BasicPageUrls.h"
#include "adminhelper.h"
#include "adminhelperProperties.h"
#include "morlib/comerror.h"
#include "pageassert.h"
#include "pagetext.h"
#include "repository/objects/infostore.h"
#include "sourceline.h"
#include "uvohelper/propnames.h"

using MorLib400::SWCharString;

namespace {

constexpr int kMsgInterfaceUnavailable = 42254;
constexpr LONG kFavouritesRoot = 18;
constexpr LONG kActionOpenObject = -10005;

// Loads the resource message by its number and sends it to the error sink for the given line and
// method. The callers here ignore the HRESULT it returns and return their own.
HRESULT ReportUnavailable(IErrorSink* errorSink, int line, const char* method) {
    return ReportErrorMessage(errorSink, line, method,
                              MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
}

// A property as text; empty when it cannot be read as one.
SWCharString TextProperty(ISInfoObject* object, const char16_t* name) {
    CComVariant value;
    // A failed read and a value that cannot become a BSTR both give the empty result, so a caller
    // cannot tell a missing property from an empty one.
    if (FAILED(object->get_Property(CComBSTR(name), &value)) || FAILED(value.ChangeType(VT_BSTR))) {
        PageAssert(__LINE__, "SUCCEEDED(pObj->get_Property(...))");
        return SWCharString();
    }
    return BstrText(value.bstrVal);
}

}  // namespace

// Appends to url instead of replacing it, so url should start empty. The result is script, then
// path, then the fixed query: a script "/a" and path "/b" give
// "/a/b?draw=contentframeset&contentsrc=homepage". On false, url is untouched and failedVariable
// holds what GetInfoFromURL reported.
bool BuildHomePageURL(IRequest* request, SWCharString& url, SWCharString& failedVariable) {
    SWCharString script, path, server;
    if (!GetInfoFromURL(request, script, path, server, failedVariable)) return false;
    url += script;
    url += path;
    url += u"?draw=contentframeset&contentsrc=homepage";
    return true;
}

HRESULT CBasicPage::BuildHomeFolderURL(IUnknown* request, IErrorSink* errorSink, LONG folderId, SWCharString& url) {
    CComPtr<ICookieData> cookies;
    // A null request gives E_POINTER without a QueryInterface call. Either failure is reported
    // once, and its HRESULT is returned with url unchanged.
    const HRESULT hr =
        request ? request->QueryInterface(IID_ICookieData, reinterpret_cast<void**>(&cookies)) : E_POINTER;
    if (FAILED(hr)) {
        ReportUnavailable(errorSink, __LINE__, "CBasicPage::BuildHomeFolderURL");
        return hr;
    }
    // Replaces url. Folder 42 gives the parameter text "id=42", which is passed with
    // kActionOpenObject to BuildInfoObjectURL.
    url = BuildInfoObjectURL(kActionOpenObject, SWCharString(u"id=") + Decimal(folderId));
    return S_OK;
}

HRESULT CBasicPage::CheckAndGetFavouriteFolder(ISInfoStore* infoStore, IUnknown* request, bool& found,
                                               LONG& folderId, SWCharString& name, SWCharString& description,
                                               SWCharString& iconURL) {
    static constexpr char kMethod[] = "CBasicPage::CheckAndGetFavouriteFolder";
    // Nothing can be reported until the error sink is obtained, so its absence returns without a
    // report. The writer and URL data are then required together, and the first failure is
    // reported.
    if (!request) return E_POINTER;
    CComPtr<IErrorSink> errorSink;
    HRESULT hr = request->QueryInterface(IID_IErrorSink, reinterpret_cast<void**>(&errorSink));
    if (FAILED(hr)) return hr;
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    hr = request->QueryInterface(IID_IResponseWriter, reinterpret_cast<void**>(&writer));
    if (SUCCEEDED(hr)) hr = request->QueryInterface(IID_IUrlData, reinterpret_cast<void**>(&urlData));
    if (FAILED(hr)) {
        ReportUnavailable(errorSink, __LINE__, kMethod);
        return hr;
    }

    // folderId is reset before any lookup. Every failure below therefore leaves it at 0, except
    // the empty result, which sets -1.
    folderId = 0;
    SWCharString message;
    CComPtr<ISEnterpriseSession> session;
    hr = infoStore ? infoStore->get_EnterpriseSession(&session) : E_POINTER;
    // A successful call that hands back no session is treated as E_FAIL, so the null is never
    // dereferenced. The user and the query result below follow the same rule.
    if (SUCCEEDED(hr) && !session) hr = E_FAIL;
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
        WriteGeneralErrorPage(writer);
        return hr;
    }
    CComPtr<ISUserInfo> user;
    hr = session->get_UserInfo(&user);
    if (SUCCEEDED(hr) && !user) hr = E_FAIL;
    if (FAILED(hr)) {
        WriteGeneralErrorPage(writer);
        return hr;
    }
    LONG userId = 0;
    // A failed read only asserts. userId then stays 0, and the query matches folders owned by ID
    // 0.
    if (FAILED(user->get_UserId(&userId))) PageAssert(__LINE__, "SUCCEEDED(pUserInfo->get_UserId(&lUserID))");

    // The user's own favourites folder, and the favourites root when the user may see it.
    const SWCharString text = SWCharString(u"SELECT QO_ID, QO_NAME, QO_DESCRIPTION, QO_PROGID FROM VY_INFOOBJECTS "
                                           u"WHERE (QO_PARENTID=") +
                              Decimal(kFavouritesRoot) + u" AND QO_OWNERID=" + Decimal(userId) + u") OR QO_ID = " +
                              Decimal(kFavouritesRoot);
    // With user 7 the condition reads (QO_PARENTID=18 AND QO_OWNERID=7) OR QO_ID = 18. That
    // matches the user's folders under the root plus the root row itself, so at most two rows are
    // expected.
    CComPtr<ISInfoObjects> folders;
    hr = infoStore->Query(CComBSTR(text.str()), &folders);
    if (SUCCEEDED(hr) && !folders) hr = E_FAIL;
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
        WriteErrorMessagePage(writer, message);
        return hr;
    }
    LONG count = 0;
    if (FAILED(folders->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(pColl->get_Count(&lCount))");
    if (count > 2) PageAssert(__LINE__, "lCount <= 2");
    // When not even the root row comes back, the result is not found, folderId -1 and E_FAIL, and
    // no page is written.
    if (count <= 0) {
        found = false;
        folderId = -1;
        return E_FAIL;
    }
    for (;;) {
        CComPtr<ISInfoObject> folder;
        ULONG fetched = 0;
        hr = folders->Next(1, &folder, &fetched);
        if (FAILED(hr)) {
            WriteGeneralErrorPage(writer);
            return hr;
        }
        if (hr != S_OK || !folder) break;
        LONG id = 0;
        if (FAILED(folder->get_ID(&id))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_ID(&lID))");
        // The root row ends the search at once as not found with S_OK. This holds even if a user
        // folder read earlier in this loop has already filled name, description, folderId and
        // iconURL.
        if (id == kFavouritesRoot) {
            found = false;
            return S_OK;
        }
        CComBSTR title;
        if (FAILED(folder->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_Title(&bstrTitle))");
        name = BstrText(title.m_str);
        description = TextProperty(folder, WP_QO_DESCRIPTION_W);
        folderId = id;
        const SWCharString progId = TextProperty(folder, WP_QO_PROGID_W);
        CComBSTR kind(progId.c_str());
        CComVariant picture;
        // The session's kept GIF for this kind is fetched first, and it is stored from this folder
        // only when that fails. Only both failing asserts, and the icon URL below is built either
        // way.
        if (FAILED(RetrieveObjectGIF(request, errorSink, kind, &picture)) &&
            FAILED(StoreObjectGIF(request, errorSink, folder)))
            PageAssert(__LINE__, "Could not store object GIF");
        CComQIPtr<IRequest> console(request);
        SWCharString failedVariable;
        if (!console || !BuildCachedKindGIFURL(console, progId, iconURL, failedVariable)) {
            // One page for the caller to show: the missing parameter, and a failure so that the
            // caller writes no page of its own.
            WriteMissingParameterPage(writer, failedVariable);
            return E_FAIL;
        }
    }
    // Reached when Next stops with a success code other than S_OK, or yields no object.
    found = true;
    return S_OK;
}

// queryTail follows "SELECT COUNT(QO_ID) " directly, so it must begin with the FROM clause, for
// example "FROM VY_INFOOBJECTS WHERE QO_PARENTID=18". count is written only when the result is
// true.
bool CBasicPage::GetAggregateCount(const SWCharString& queryTail, ISInfoStore* infoStore, IErrorSink* errorSink,
                                   LONG& count, SWCharString& message) {
    static constexpr char kMethod[] = "CBasicPage::GetAggregateCount";
    // Every HRESULT failure goes through here: it is reported to the sink, message is replaced by
    // the COM error text for hr, and false is returned.
    auto failed = [&](HRESULT hr, int line) {
        ReportHResultError(errorSink, hr, line, kMethod, message);
        message = MorLib400::GetCOMError(hr);
        return false;
    };
    if (!infoStore) return failed(E_POINTER, __LINE__);
    CComPtr<ISInfoObjects> result;
    const SWCharString text = SWCharString(u"SELECT COUNT(QO_ID) ") + queryTail;
    HRESULT hr = infoStore->Query(CComBSTR(text.str()), &result);
    if (SUCCEEDED(hr) && !result) hr = E_FAIL;
    if (FAILED(hr)) return failed(hr, __LINE__);
    CComPtr<ISInfoObject> answer;
    ULONG fetched = 0;
    hr = result->Next(1, &answer, &fetched);
    if (FAILED(hr)) return failed(hr, __LINE__);
    // An empty result returns false without a report and leaves message as it was.
    if (hr != S_OK || !answer) return false;
    CComPtr<IPropBag> aggregate;
    // The count arrives as the QO_ID entry of the aggregate-count property bag on the single
    // returned object.
    hr = GetPropertyBag(answer, CComVariant(WP_QO_AGGREGATE_COUNT_W), &aggregate);
    if (SUCCEEDED(hr) && !aggregate) hr = E_FAIL;
    if (FAILED(hr)) return failed(hr, __LINE__);
    CComVariant value;
    hr = GetPropValue(aggregate, SWCharString(WP_QO_ID_T), &value);
    if (FAILED(hr)) return failed(hr, __LINE__);
    // A value of another type is asserted and then converted. If the conversion fails, false is
    // returned without a message.
    if (value.vt != VT_I4) {
        PageAssert(__LINE__, "vtCount.vt == VT_I4");
        if (FAILED(value.ChangeType(VT_I4))) return false;
    }
    count = value.lVal;
    return true;
}
