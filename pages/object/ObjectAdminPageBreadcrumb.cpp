// The object's breadcrumb: the folders above the object, the object itself and the label of the
// current page; adapted to a console embedded in another page (cookie "EMBED"), to the
// quick-schedule pages ("objpkgid" and "qsched") and to a page label passed as "bc".
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ObjectAdminPageFrame.h"
#include "adminhelper.h"
#include "morlib/comerror.h"

using MorLib400::GetCOMError;
using MorLib400::SResString;
using MorLib400::SWCharString;
using MorLib400::SWebEncode;
using namespace objectpage;

namespace {

// Resource numbers passed to LoadHTMLTemplate below; the last two are message numbers passed to
// Message and SResString.
constexpr int kTplCrumb = 11075;
constexpr int kTplNoFolder = 11793;
constexpr int kTplEmbedded = 12033;
constexpr int kMsgInstanceLimits = 49878;
constexpr int kMsgPackageMemberLabel = 61232;

// A title as it stands in a crumb.
SWCharString CrumbText(const SWCharString& title) { return SWebEncode::HTMLNonBreakableSpaceStippled(Html(title)); }

// The label a "bc" value names: message 49878, a message by number (61232 takes the title), or
// the value itself.
SWCharString LabelOf(const SWCharString& bc, const SWCharString& title) {
    if (bc.str() == u"inst_limit_bc") return Message(kMsgInstanceLimits);
    LONG number = 0;
    // A value that is not a plain unsigned decimal stays as the label itself. For example,
    // "Monthly" and "+12" come back as written, while "12" is looked up as message 12.
    if (!ReadDecimal(bc, number) || bc.str()[0] == u'-' || bc.str()[0] == u'+') return bc;
    // The parsed number is used as a message number, so any decimal in "bc" selects a message.
    SResString text(int(number), u'%');
    // Only this message takes an argument. Every other number gives its message text unchanged.
    if (number == kMsgPackageMemberLabel) text << title;
    return text;
}

}  // namespace

// Writes the breadcrumb for m_pInfoObj, and templateId names the template used when the folder row
// exists and the console is not embedded. It returns false when a request interface is missing or
// folder-path building fails. When headers, directory or "id" fail, it returns the helpers'
// `written` flag. Otherwise it returns the outcome of the final page write or error-page write.
bool CObjectAdminPage::HandleGetBreadCrumb2Core(IRequest* request, IErrorSink* errorSink, int templateId) {
    static constexpr char kHandler[] = "HandleGetBreadCrumb2Core";
    CComPtr<IUrlData> urlData;
    CComPtr<IResponseWriter> writer;
    CComPtr<ICookieData> cookies;
    if (!Obtain(request, errorSink, urlData, __LINE__, kHandler) || !Obtain(request, errorSink, writer, __LINE__, kHandler) ||
        !Obtain(request, errorSink, cookies, __LINE__, kHandler))
        return false;
    bool written = false;
    // Each setup helper reports through `written` whether it already sent a response, and that
    // flag becomes the result.
    if (!SetHeaders(request, errorSink, writer, written)) return written;
    SWCharString directory, id;
    if (!PageDirectory(request, writer, directory, written)) return written;
    // The "id" parameter is required, and the helper handles the reply when it is absent.
    if (!RequiredUrlValue(urlData, writer, u"id", id, written)) return written;
    const std::string method = MethodText(kHandler);
    // A repository failure: reported, then the error-message page with its text.
    auto fail = [&](HRESULT hr, int line) {
        ReportErrorMessage(errorSink, line, method.c_str(), Message(kMsgInterfaceUnavailable));
        return SUCCEEDED(WriteErrorMessagePage(writer, GetCOMError(hr)));
    };

    CComBSTR embed;
    // A cookie that is absent or unreadable counts as not embedded. Only an exact EMBED_COOKIE_ON
    // value embeds the page.
    const bool embedded =
        SUCCEEDED(cookies->GetValue(CComBSTR(u"EMBED"), &embed)) && BstrText(embed) == EMBED_COOKIE_ON;

    CComBSTR titleText;
    // The assert also fires for a null m_pInfoObj. The lookup below still guards that case with
    // E_POINTER.
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_Title(&titleText)))
        PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_Title(&bstrTitle))");
    const SWCharString title = BstrText(titleText);
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    HRESULT hr = m_pInfoObj ? m_pInfoObj->get_ParentInfoObjects(&collection) : E_POINTER;
    // A call that succeeds but returns no collection is turned into E_FAIL, so the next step never
    // dereferences null.
    if (SUCCEEDED(hr) && !collection) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = collection->get_InfoStore(&infoStore);
    if (SUCCEEDED(hr) && !infoStore) hr = E_FAIL;
    // Without its InfoStore the folder cannot be looked up: the page says why.
    if (FAILED(hr)) return fail(hr, __LINE__);

    VARIANT_BOOL instanceFlag = VARIANT_FALSE;
    // For an instance, the crumb's folder is the one holding its parent object, which is the
    // parent's ParentID. Other objects use their own ParentID.
    const bool instance = SUCCEEDED(m_pInfoObj->get_Instance(&instanceFlag)) && instanceFlag;
    LONG folderId = 0;
    if (instance) {
        CComPtr<ISInfoObject> parent;
        hr = m_pInfoObj->get_Parent(&parent);
        if (SUCCEEDED(hr) && !parent) hr = E_FAIL;
        if (SUCCEEDED(hr)) hr = parent->get_ParentID(&folderId);
        if (FAILED(hr)) return fail(hr, __LINE__);
    } else if (FAILED(m_pInfoObj->get_ParentID(&folderId))) {
        PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ParentID(&lParentId))");
        // After a failed read, folder 0 is queried, and a query with no rows leads to the
        // no-folder template.
        folderId = 0;
    }

    CComPtr<ISInfoObjects> folders;
    // Only the decimal text of a LONG enters the query, so the query text holds nothing but digits
    // from outside.
    hr = infoStore->Query(
        CComBSTR((SWCharString(u"SELECT QO_PATH, QO_PROGID FROM VY_INFOOBJECTS WHERE QO_ID=") + Decimal(folderId)).c_str()),
        &folders);
    if (SUCCEEDED(hr) && !folders) hr = E_FAIL;
    LONG rows = 0;
    if (SUCCEEDED(hr)) hr = folders->get_Count(&rows);
    if (FAILED(hr)) return fail(hr, __LINE__);

    // Quick-schedule links need both keys; either one alone gives the normal links.
    const bool quickSchedule = HasUrlKey(urlData, u"objpkgid") && HasUrlKey(urlData, u"qsched");
    SWCharString path, label = title;
    // The folder crumb is built only outside an embedded console and only when the folder row was
    // found.
    if (!embedded && rows != 0) {
        CComPtr<ISInfoObject> folder;
        // The collection is 1-based, so item 1 is the single row the QO_ID query can return.
        hr = folders->get_Item(CComVariant(LONG(1)), &folder);
        if (SUCCEEDED(hr) && !folder) hr = E_FAIL;
        if (FAILED(hr)) return fail(hr, __LINE__);
        LONG ownId = 0;
        // The result of ReadDecimal is ignored, so an "id" that is not a number passes 0 as ownId.
        ReadDecimal(id, ownId);
        bool success = true;
        // BuildFolderPath writes into `path`, and the folder's own crumb is appended after it
        // below.
        hr = BuildFolderPath(folder, 0, ownId, title, writer, errorSink, path, success, false);
        // This returns false without this method writing a page.
        if (FAILED(hr) || !success) return false;
        CComBSTR folderTitle;
        if (FAILED(folder->get_Title(&folderTitle)))
            PageAssert(__LINE__, "SUCCEEDED(pFolder->get_Title(&bstrFolderTitle))");
        SWCharString parameters;
        AddParameter(parameters, u"id", Decimal(folderId));
        SWCharString folderLink;
        // In quick schedule, the folder link reopens the quick-schedule frameset on the folder
        // with qsched=true and the Objects item. Otherwise it opens the folder with cmd=rpttp.
        if (quickSchedule) {
            AddParameter(parameters, u"qsched", SWCharString(u"true"));
            AddParameter(parameters, u"item", SWCharString(ObjectPageCommand::Objects));
            folderLink = BuildCommandURL(request, urlData, ObjectPageCommand::QuickScheduleFrameSet, parameters);
        } else {
            AddParameter(parameters, u"cmd", SWCharString(u"rpttp"));
            folderLink = BuildInfoObjectURL(HTMLActionOpenObject, parameters);
        }
        SResString crumb = LoadHTMLTemplate(kTplCrumb);
        // The crumb template takes the link first, then the encoded title.
        crumb << folderLink << CrumbText(GetDecoratedObjectTitle(folder, BstrText(folderTitle)));
        path += crumb.ToString();
    }

    SWCharString bc;
    if (UrlValue(urlData, u"bc", bc)) {
        const SWCharString bcLabel = LabelOf(bc, title);
        // On quick-schedule pages, "bc" only replaces the label and adds no crumb for the object.
        if (!quickSchedule) {
            SWCharString objectId = UrlPart(id);
            // An instance's crumb links to the object it belongs to (its ParentID) rather than to
            // the instance's own "id".
            if (instance) {
                LONG parentId = 0;
                if (FAILED(m_pInfoObj->get_ParentID(&parentId)))
                    PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ParentID(&lParentId))");
                objectId = Decimal(parentId);
            }
            SWCharString parameters;
            AddParameter(parameters, u"id", objectId);
            SWCharString bcReturn;
            // "bcreturn" is passed on as the tab the linked object page opens on.
            if (UrlValue(urlData, u"bcreturn", bcReturn)) AddParameter(parameters, u"tab", UrlPart(bcReturn));
            SResString crumb = LoadHTMLTemplate(kTplCrumb);
            crumb << BuildInfoObjectURL(HTMLActionOpenObject, parameters)
                  << CrumbText(GetDecoratedObjectTitle(m_pInfoObj, title));
            path += crumb.ToString();
        }
        label = bcLabel;
    }

    // With no folder row and no embedding, the no-folder template is used. Embedding always uses
    // the embedded template, even with no folder row. The caller's templateId applies only when a
    // folder row exists and the page is not embedded.
    SResString page = LoadHTMLTemplate(rows == 0 && !embedded ? kTplNoFolder : (embedded ? kTplEmbedded : templateId));
    // The no-folder template takes the directory first, while the other two templates take it
    // last.
    if (rows == 0 && !embedded) page << directory << Html(label) << path;
    else page << Html(label) << path << directory;
    // These three trailing fills are the same for every template.
    page << u"false" << u"" << u"";
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}
