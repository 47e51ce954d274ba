// The end every submit handler of the object page shares: run the quick schedule now, move the
// wizard on to its next page, replace an instance being rescheduled, or commit the object and show
// the page again; with the scheduling commit, its publication checks, the removal of the page's
// object and the jump to the object's page.
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ConsoleURLCheck.h"
#include "ObjectAdminPageFrame.h"
#include "morlib/comerror.h"
#include "objectrights.h"
#include "repository/services/objectkindinterfaces.h"
#include "repository/services/schedulinginterfaces.h"
#include "requesttext.h"

using MorLib400::GetCOMError;
using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace objectpage;

namespace {

constexpr int kTplRedirect = 10014;
constexpr int kMsgRequiredListEmpty = 62306;
constexpr int kMsgNoDocument = 62305;
constexpr int kMsgDocumentGone = 48086;

// The page that shows a failed commit or schedule: the change denied, or the commit error page with
// the failure's text. Sets the page-written flag.
HRESULT WriteRefusal(IResponseWriter* writer, HRESULT failure, bool& pageWritten) {
    const HRESULT page = failure == CObjectAdminPage::RepositoryAccessDenied
                             ? WriteChangeDeniedPage(writer)
                             : WriteCommitErrorPage(writer, GetCOMError(failure));
    pageWritten = SUCCEEDED(page);
    return failure;
}

// The error-message page with the text; sets the flag and answers the failure.
HRESULT WriteFailure(IResponseWriter* writer, const SWCharString& text, HRESULT failure, bool& pageWritten) {
    pageWritten = SUCCEEDED(WriteErrorMessagePage(writer, text));
    return failure;
}

// The object package a member saved inside the package's quick schedule returns to ("qschedreturn"
// with the package's ID in "objpkgid"); false when the save does not ask to return.
bool PackageToReturnTo(IUrlData* urlData, SWCharString& package) {
    return HasUrlKey(urlData, u"qschedreturn") && UrlValue(urlData, u"objpkgid", package) && !package.empty();
}

}  // namespace

bool CObjectAdminPage::SubmitTail(const SubmitContext& context, const std::function<bool()>& redisplay) {
    static constexpr char kHandler[] = "SubmitTail";
    if (!context.collection || !context.infoStore) return SUCCEEDED(WriteGeneralErrorPage(context.writer));
    SWCharString nextPage;
    // A next page holding a NUL is no address: it is not followed, and never cut to one.
    const RequestText read = ReadPostText(context.clientData, PARAM_QUICK_SCHEDULE_NEXT_PAGE_URL, nextPage);
    if (read == RequestText::Absent)
        PageAssert(__LINE__,
                   "SUCCEEDED( client_data->GetPostValue( CComBSTR(PARAM_QUICK_SCHEDULE_NEXT_PAGE_URL), &bstrNextPage) )");
    else if (read == RequestText::Refused)
        return SUCCEEDED(WriteGeneralErrorPage(context.writer));

    if (HasUrlKey(context.urlData, u"qschedrun")) {
        bool pageWritten = true;
        if (FAILED(CommitWithPublicationCheck(context.writer, context.infoStore, context.collection, pageWritten)))
            return pageWritten;
        return GoToInstancePageHelper(context.request, context.errorSink);
    }

    if (!nextPage.empty()) {
        // Only a page of this console, judged as the browser will read it: another site or a script
        // address is refused, nothing saved. The page leads to the URL judged.
        SWCharString target;
        if (!ReadConsoleRelativeURL(nextPage, context.request, target)) return SUCCEEDED(WriteGeneralErrorPage(context.writer));
        SResString page = LoadHTMLTemplate(kTplRedirect);
        page << EncodeRedirectTarget(target);
        return WritePage(context.writer, context.errorSink, page, __LINE__, kHandler);
    }

    // Rescheduling replaces an instance; on a plain object the key means nothing.
    VARIANT_BOOL instance = VARIANT_FALSE;
    if (HasUrlKey(context.urlData, u"reschedmod") && m_pInfoObj && SUCCEEDED(m_pInfoObj->get_Instance(&instance)) &&
        instance) {
        // Both rights are known before the new instance is made, so that a refusal leaves
        // everything as it was.
        const bool mayReplace =
            context.mayReplaceInstance ? *context.mayReplaceInstance : MayReplaceInstance(m_pInfoObj);
        if (!mayReplace) return SUCCEEDED(WriteAccessDeniedPage(context.writer));
        bool pageWritten = true;
        if (FAILED(CommitWithPublicationCheck(context.writer, context.infoStore, context.collection, pageWritten)) ||
            FAILED(DoDeleteHelper(context.errorSink, context.writer, context.infoStore, context.collection, pageWritten)))
            return pageWritten;
        return GoToInstancePageHelper(context.request, context.errorSink);
    }

    const HRESULT hr = context.infoStore->Commit(context.collection);
    SWCharString package;
    if (SUCCEEDED(hr) && PackageToReturnTo(context.urlData, package)) {
        // Back to the package's members; the address is made here, never taken as posted.
        return SUCCEEDED(SendRedirect(context.request, context.errorSink,
                                      PackageMembersURL(context.request, context.urlData, package, u"qschedupdatecomps")));
    }
    if (SUCCEEDED(hr)) return redisplay ? redisplay() : false;
    bool pageWritten = false;
    WriteRefusal(context.writer, hr, pageWritten);
    return pageWritten;
}

bool CObjectAdminPage::GoToInstancePageHelper(IRequest* request, IErrorSink* errorSink) {
    VARIANT_BOOL instance = VARIANT_FALSE;
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_Instance(&instance))) {
        PageAssert(__LINE__, "SUCCEEDED( m_pInfoObj->get_Instance(&vbIsInstance))");
        instance = VARIANT_FALSE;
    }
    LONG id = 0;
    if (instance) {
        if (FAILED(m_pInfoObj->get_ParentID(&id))) {
            PageAssert(__LINE__, "SUCCEEDED( m_pInfoObj->get_ParentID(&lId) )");
            id = 0;
        }
    } else if (!m_pInfoObj || FAILED(m_pInfoObj->get_ID(&id))) {
        PageAssert(__LINE__, "SUCCEEDED( m_pInfoObj->get_ID(&lId) )");
        id = 0;
    }
    return HandleOpenObject(request, errorSink, Decimal(id), HTMLActionInstances);
}

HRESULT CObjectAdminPage::DoDeleteHelper(IErrorSink* errorSink, IResponseWriter* writer, ISInfoStore* infoStore,
                                         ISInfoObjects* collection, bool& pageWritten) {
    LONG id = 0;
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_ID(&id))) PageAssert(__LINE__, "SUCCEEDED( m_pInfoObj->get_ID(&lId) )");
    HRESULT hr = collection->Delete(CComVariant((SWCharString(u"#") + Decimal(id)).c_str()));
    if (FAILED(hr)) {
        SWCharString message;
        ReportHResultError(errorSink, hr, __LINE__, MethodText("DoDeleteHelper").c_str(), message);
        pageWritten = SUCCEEDED(WriteGeneralErrorPage(writer));
        return hr;
    }
    hr = infoStore->Commit(collection);
    if (FAILED(hr)) return WriteRefusal(writer, hr, pageWritten);
    return hr;
}

HRESULT CObjectAdminPage::CommitWithPublicationCheck(IResponseWriter* writer, ISInfoStore* infoStore,
                                                     ISInfoObjects* collection, bool& pageWritten) {
    HRESULT hr = PreparePublicationCommit(writer, infoStore, collection, pageWritten);
    if (FAILED(hr)) return hr;
    hr = infoStore->Schedule(collection);
    if (FAILED(hr)) return WriteRefusal(writer, hr, pageWritten);
    return hr;
}

HRESULT CObjectAdminPage::PreparePublicationCommit(IResponseWriter* writer, ISInfoStore* infoStore,
                                                   ISInfoObjects* collection, bool& pageWritten) {
    CComPtr<ISInfoObject> object;
    HRESULT hr = collection->get_Item(CComVariant(LONG(1)), &object);
    if (SUCCEEDED(hr) && !object) hr = E_FAIL;
    if (FAILED(hr)) return WriteFailure(writer, GetCOMError(hr), hr, pageWritten);
    CComBSTR kind;
    hr = object->get_Kind(&kind);
    if (FAILED(hr)) return WriteFailure(writer, GetCOMError(hr), hr, pageWritten);
    if (!kind.m_str || std::u16string(kind.m_str) != u"Publication") return hr;
    CComPtr<ISPublication> publication;
    if (FAILED(object->QueryInterface(IID_ISPublication, reinterpret_cast<void**>(&publication))) || !publication)
        return WriteFailure(writer, GetCOMError(E_NOINTERFACE), E_NOINTERFACE, pageWritten);
    hr = CheckPublicationList(writer, infoStore, object, pageWritten);
    if (FAILED(hr)) return hr;
    return CopyPublicationProcessingInfo(writer, infoStore, object, pageWritten);
}

HRESULT CObjectAdminPage::CheckPublicationList(IResponseWriter* writer, ISInfoStore*, ISInfoObject* object,
                                               bool& pageWritten) {
    CComPtr<ISPublication> publication;
    HRESULT hr = object->QueryInterface(IID_ISPublication, reinterpret_cast<void**>(&publication));
    if (FAILED(hr)) return WriteFailure(writer, GetCOMError(hr), hr, pageWritten);
    CComPtr<ISIDList> required;
    hr = publication->get_RequiredItems(&required);
    if (SUCCEEDED(hr) && !required) hr = E_FAIL;
    if (FAILED(hr)) return WriteFailure(writer, GetCOMError(hr), hr, pageWritten);
    LONG count = 0;
    hr = required->get_Count(&count);
    if (FAILED(hr)) return WriteFailure(writer, GetCOMError(hr), hr, pageWritten);
    if (count >= 1) return hr;
    return WriteFailure(writer, Message(kMsgRequiredListEmpty), E_ABORT, pageWritten);
}

HRESULT CObjectAdminPage::CopyPublicationProcessingInfo(IResponseWriter* writer, ISInfoStore* infoStore,
                                                        ISInfoObject* object, bool& pageWritten) {
    CComPtr<ISPublication> publication;
    HRESULT hr = object->QueryInterface(IID_ISPublication, reinterpret_cast<void**>(&publication));
    if (FAILED(hr)) return WriteFailure(writer, GetCOMError(hr), hr, pageWritten);
    CComPtr<ISIDList> documents;
    hr = publication->get_Documents(&documents);
    if (SUCCEEDED(hr) && !documents) hr = E_FAIL;
    if (FAILED(hr)) return WriteFailure(writer, GetCOMError(hr), hr, pageWritten);
    LONG count = 0;
    hr = documents->get_Count(&count);
    if (FAILED(hr)) return WriteFailure(writer, GetCOMError(hr), hr, pageWritten);
    if (count < 1) return WriteFailure(writer, Message(kMsgNoDocument), E_ABORT, pageWritten);
    documents->Reset();
    LONG documentId = 0, fetched = 0;
    hr = documents->Next(1, &documentId, &fetched);
    if (FAILED(hr)) return WriteFailure(writer, GetCOMError(hr), hr, pageWritten);
    CComPtr<ISInfoObjects> found;
    hr = infoStore->Query(
        CComBSTR((SWCharString(u"select QO_ID, QO_PROCESSINFO from VY_INFOOBJECTS where QO_ID = ") + Decimal(documentId))
                     .c_str()),
        &found);
    if (SUCCEEDED(hr) && !found) hr = E_FAIL;
    if (FAILED(hr)) return WriteFailure(writer, GetCOMError(hr), hr, pageWritten);
    LONG rows = 0;
    hr = found->get_Count(&rows);
    if (FAILED(hr)) return WriteFailure(writer, GetCOMError(hr), hr, pageWritten);
    if (rows < 1) {
        SResString text(SWCharString(u"%1  %2"), u'%');
        text << Message(kMsgNoDocument) << Message(kMsgDocumentGone);
        return WriteFailure(writer, text.ToString(), E_FAIL, pageWritten);
    }
    CComPtr<ISInfoObject> document;
    hr = found->GetFirst(&document);
    if (SUCCEEDED(hr) && !document) hr = E_FAIL;
    if (FAILED(hr)) return WriteFailure(writer, GetCOMError(hr), hr, pageWritten);
    CComPtr<ISProcessingInfo> processing;
    hr = document->get_ProcessingInfo(&processing);
    if (FAILED(hr)) return WriteFailure(writer, GetCOMError(hr), hr, pageWritten);
    hr = publication->put_ProcessingInfo(processing);
    if (FAILED(hr)) return WriteFailure(writer, GetCOMError(hr), hr, pageWritten);
    return hr;
}
