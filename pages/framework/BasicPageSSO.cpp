// The single sign-on tab of an object: the longest time an entry stays in the single sign-on
// cache, shown read-only to a user who may not edit the object, and its update.
#include "BasicPageSSO.h"

#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "adminhelper.h"
#include "adminhelperPosted.h"
#include "adminhelperText.h"
#include "morlib/comerror.h"
#include "morlib/morlib.h"
#include "morlib/spath.h"
#include "objectrights.h"
#include "pageassert.h"
#include "pagetext.h"
#include "repository/repositoryerrors.h"
#include "repository/services/ssoadmin.h"
#include "requesttext.h"
#include "sourceline.h"

using MorLib400::SWCharString;

namespace {

// These are resource IDs of messages and of the tab's HTML template.
constexpr int kMsgServerVariableUnreadable = 47310;
constexpr int kMsgPageNotWritten = 47369;
constexpr int kMsgNotANumber = 46719;
constexpr int kTplSSOTab = 12078;

// A null argument: a page assertion naming it, and false.
bool Present(const void* argument, SourceLine line, const char* expression) {
    if (argument) return true;
    PageAssert(line, expression);
    return false;
}

// A null caller counts as empty. For example, "CPage" and "::UpdateSSO" give "CPage::UpdateSSO".
std::string Method(const char* caller, const char* own) { return std::string(caller ? caller : "") + own; }

}  // namespace

HRESULT GetPageDirectoryFromUrlData(IUrlData* urlData, SWCharString& directory) {
    // A null argument returns E_POINTER without an assertion.
    if (!urlData) return E_POINTER;
    CComBSTR pathInfo;
    const HRESULT hr = urlData->GetPathInfo(&pathInfo);
    if (FAILED(hr)) {
        PageAssert(__LINE__, "FALSE");
        return hr;
    }
    // PATH_INFO is encoded before it is split, so the directory put into the page carries none of
    // the requester's markup. Only the directory output is asked for.
    MorLib400::SplitPath(EncodeRequestPath(BstrText(pathInfo)), nullptr, &directory, nullptr, nullptr, u'\\');
    return hr;
}

HRESULT WriteSSOPage(ISInfoStore* infoStore, const char* caller, ISInfoObject* object, const SWCharString& id,
                     ISSOAdmin* ssoAdmin, IRequest* request, IResponseWriter* writer, IUrlData* urlData,
                     IErrorSink* errorSink) {
    // The checks stop at the first null argument, which alone is asserted. E_POINTER is then
    // returned and nothing is written. The sink and the caller name may be null.
    if (!Present(request, __LINE__, "!( pRequest == NULL)") || !Present(writer, __LINE__, "!( pWriter == NULL)") ||
        !Present(urlData, __LINE__, "!( pUrlData == NULL)") || !Present(infoStore, __LINE__, "!( pInfoStore == NULL)") ||
        !Present(object, __LINE__, "!( pInfoObject == NULL)") || !Present(ssoAdmin, __LINE__, "!( pSSOAdmin == NULL)"))
        return E_POINTER;

    SWCharString directory;
    HRESULT hr = GetPageDirectoryFromUrlData(urlData, directory);
    if (FAILED(hr)) {
        // If the directory cannot be read, the failure is reported and its HRESULT returned, and
        // no page is written.
        ReportHelperError(errorSink, __LINE__, SWCharString(Method(caller, "::WriteSSOPage").c_str()),
                          MorLib400::SResManager::LoadStringW(kMsgServerVariableUnreadable));
        return hr;
    }
    SWCharString url;
    // If the admin URL cannot be built, the result of writing the missing-parameter page is
    // returned instead.
    if (FAILED(BuildAdminURLFromRequest(request, urlData, url))) {
        const SWCharString message = MorLib400::SResManager::LoadStringW(kMsgServerVariableUnreadable);
        ReportHelperError(errorSink, __LINE__, SWCharString(Method(caller, "::WriteAuditPage").c_str()),
                          message);
        return WriteMissingParameterPage(writer, message);
    }
    // The form posts to this URL, which ends with "ssotab&cmd=updatesso&id=" and the URL-encoded
    // ID. That is how the post comes back as the update command for this object.
    url += u"ssotab&cmd=updatesso&id=";
    url += URLEncode(id);

    LONG seconds = 0;
    // If the cache time cannot be read, the tab is replaced by an error page carrying the reported
    // text.
    hr = ssoAdmin->get_MaxCacheExpiredTime(&seconds);
    if (FAILED(hr)) {
        SWCharString message;
        ReportHResultError(errorSink, hr, __LINE__, Method(caller, "::WriteAuditPage").c_str(), message);
        return WriteErrorMessagePage(writer, message);
    }
    const bool mayEdit = HoldsRight(object, kRightEdit);  // the edit right itself, not its owner form

    CComPtr<IHttpHeader> header;
    // The no-cache headers are set only when the writer also offers IHttpHeader. Otherwise the
    // page is written without them.
    if (SUCCEEDED(writer->QueryInterface(IID_IHttpHeader, reinterpret_cast<void**>(&header))))
        SetNoCacheHeadersAndDate(header);
    MorLib400::SResString page = LoadHTMLTemplate(kTplSSOTab);
    // The values fill the template's '%' markers in order: directory, edit flag as "true" or
    // "false", post URL, seconds, then "READONLY" and "d" for a user who may not edit. Their order
    // must match the template's markers.
    page << directory << (mayEdit ? u"true" : u"false") << url << long(seconds) << (mayEdit ? u"" : u"READONLY")
         << (mayEdit ? u"" : u"d");
    hr = writer->Write(CComBSTR(page.ToString().str()));
    // A failed write is reported, and its HRESULT is returned.
    if (FAILED(hr))
        ReportErrorMessage(errorSink, __LINE__, Method(caller, "::WriteAuditPage").c_str(),
                           MorLib400::SResManager::LoadStringW(kMsgPageNotWritten));
    return hr;
}

HRESULT UpdateSSO(ISInfoStore* infoStore, const char* caller, ISInfoObject* object, const SWCharString& id,
                  ISSOAdmin* ssoAdmin, IRequest* request, IResponseWriter* writer, IUrlData* urlData,
                  IClientData* clientData, IErrorSink* errorSink) {
    if (!Present(request, __LINE__, "!( pRequest == NULL)") || !Present(writer, __LINE__, "!( pWriter == NULL)") ||
        !Present(urlData, __LINE__, "!( pUrlData == NULL)") ||
        !Present(clientData, __LINE__, "!( pClientData == NULL)") ||
        !Present(infoStore, __LINE__, "!( pInfoStore == NULL)") || !Present(object, __LINE__, "!( pInfoObject == NULL)") ||
        !Present(ssoAdmin, __LINE__, "!( pSSOAdmin == NULL)"))
        return E_POINTER;

    // The same name is used to read the field and to name it on the missing-field page.
    constexpr char16_t kField[] = u"maxcacheexpiredtime";
    SWCharString text;
    // Any result other than RequestText::Text, such as an absent field, gives the missing-field
    // page.
    if (ReadPostText(clientData, kField, text) != RequestText::Text)
        return WriteMissingFormFieldPage(writer, SWCharString(kField));
    LONG seconds = 0;  // 32 bits: a wider value is no number here
    // The input is checked before the right. A user without the right who posts a bad value
    // therefore sees the form message first.
    if (!ReadPostedLong(text, FieldRanges::Long, seconds))
        return WriteFormMessagePage(writer, MorLib400::SResManager::LoadStringW(kMsgNotANumber));
    // The same right with which the tab offers the field.
    if (!HoldsRight(object, kRightEdit)) return WriteChangeDeniedPage(writer);

    // The value is set and then committed. If setting fails, the general error page is written and
    // Commit is never called.
    HRESULT hr = ssoAdmin->put_MaxCacheExpiredTime(seconds);
    if (FAILED(hr)) {
        SWCharString message;
        ReportHResultError(errorSink, hr, __LINE__, Method(caller, "::UpdateSSO").c_str(), message);
        return WriteGeneralErrorPage(writer);
    }
    hr = ssoAdmin->Commit();
    // After a successful commit the tab is written again, reading the stored value back from the
    // admin object.
    if (SUCCEEDED(hr))
        return WriteSSOPage(infoStore, caller, object, id, ssoAdmin, request, writer, urlData, errorSink);
    // An access-denied commit shows the change-denied page. Any other commit failure shows its COM
    // error text.
    if (hr == REPOSITORY_E_ACCESS_DENIED) return WriteChangeDeniedPage(writer);
    return WriteCommitErrorPage(writer, MorLib400::GetCOMError(hr));
}
