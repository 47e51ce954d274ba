// The object's frame sets and redirects: opening an object (frame set of breadcrumb and tab
// frame, or a redirect to it), the tab frame set of a tab strip and its content page, the frame
// sets of one instance's properties and of sending instances to a destination, and the two
// frames of the new-object pages.
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "BasicPageUrls.h"
#include "ObjectAdminPageFrame.h"
#include "adminhelper.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace objectpage;

namespace {

// Resource IDs for LoadHTMLTemplate and Message; the templates are filled in the order of the `<<`
// calls that follow each load.
constexpr int kTplRedirect = 10014;
constexpr int kTplObjectFrameSet = 11017;
constexpr int kTplTabFrameSet = 11029;
constexpr int kTplNewObjectBreadCrumb = 11044;
constexpr int kTplNewObjectBottomFrame = 12125;
constexpr int kMsgNoSuchInstance = 49963;

// The tabs whose content is a list or a console page of its own: their strip frame is made taller.
bool IsWideStripTab(const SWCharString& tab) {
    // The match is exact and case-sensitive against each word. "inst" is wide; "Inst" and "prop"
    // are not.
    for (const char16_t* word : {u"inst", u"rights", u"category", u"corpcat", u"perscat", u"instance_limits"})
        if (tab.str() == word) return true;
    return false;
}

// The URL's "tab" when present and not empty; otherwise "prop".
SWCharString TabOf(IUrlData* urlData) {
    SWCharString tab;
    // A "tab" that is present but empty is treated the same as a missing one.
    if (!UrlValue(urlData, u"tab", tab) || tab.empty()) tab = SWCharString(ObjectPageCommand::Properties);
    return tab;
}

}  // namespace

// When objectId is -1, the ID comes from the URL. The tab comes from `tab` when it is given,
// otherwise from the URL. The method writes the frame set of breadcrumb and tab frame set and
// returns whether a page was written. For example, objectId 12 with URL tab "inst" gives tab
// parameters "id=12&tab=inst".
bool CObjectAdminPage::HandleOpenObject(IRequest* request, IErrorSink* errorSink, LONG objectId, const char16_t* tab) {
    static constexpr char kHandler[] = "HandleOpenObject";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    bool written = false;
    // OpenHandler returns false when the frame did not open; `written` then says whether its own
    // error page got out, and that becomes the result.
    if (!OpenHandler(request, errorSink, written, __LINE__, kHandler, writer, urlData)) return written;
    SWCharString id;
    if (objectId == -1) {
        // An "id" that is present but empty counts as missing, like an absent one.
        if (!UrlValue(urlData, u"id", id) || id.empty())
            return SUCCEEDED(WriteMissingParameterPage(writer, SWCharString(u"id")));
        id = UrlPart(id);
    } else {
        // A numeric ID is written as decimal digits, so it does not go through UrlPart as a
        // URL-supplied ID does.
        id = Decimal(objectId);
    }
    // An explicit `tab` argument overrides the URL's "tab".
    const SWCharString tabId = tab ? SWCharString(tab) : TabOf(urlData);
    // An unknown tab ends the handler with the no-such-page text; the result is only whether that
    // page was written.
    if (!IsObjectTab(tabId)) return SUCCEEDED(WriteNoSuchPage(writer, ObjectMessage(kMsgNoSuchTab, tabId)));
    SWCharString tabParameters;
    AddParameter(tabParameters, u"id", id);
    AddParameter(tabParameters, u"tab", UrlPart(tabId));
    SResString page = LoadHTMLTemplate(kTplObjectFrameSet);
    // The first fill is the breadcrumb URL and the second is the tab frame set URL; the template's
    // order depends on this.
    page << Html(BuildCommandURL(request, urlData, ObjectPageCommand::BreadCrumb, SWCharString(u"id=") + id))
         << Html(BuildCommandURL(request, urlData, ObjectPageCommand::TabFrameSet, tabParameters));
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}

// Unlike the LONG overload, this one does not check the tab. It writes a redirect to the
// open-object action, whose parameters run in the order id, cmd, tab. For example,
// "id=abc&cmd=…&tab=prop".
bool CObjectAdminPage::HandleOpenObject(IRequest* request, IErrorSink* errorSink, const SWCharString& objectId,
                                        const char16_t* tab) {
    static constexpr char kHandler[] = "HandleOpenObject";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    // This handler only obtains the interfaces, without the frame-opening step, so a failure
    // returns false with no page.
    if (!ObtainAll(request, errorSink, __LINE__, kHandler, writer, urlData)) return false;
    const SWCharString tabId = tab ? SWCharString(tab) : TabOf(urlData);
    SWCharString parameters;
    AddParameter(parameters, u"id", UrlPart(objectId));
    AddParameter(parameters, u"cmd", SWCharString(ObjectPageCommand::TabFrameSet));
    AddParameter(parameters, u"tab", UrlPart(tabId));
    SResString page = LoadHTMLTemplate(kTplRedirect);
    page << EncodeRedirectTarget(BuildInfoObjectURL(HTMLActionOpenObject, parameters));
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}

// This writes a redirect to `action` that carries only the object's ID. No tab or command is
// added.
bool CObjectAdminPage::HandleOpenObject(IRequest* request, IErrorSink* errorSink, const SWCharString& objectId,
                                        HTMLActionId action) {
    static constexpr char kHandler[] = "HandleOpenObject";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    if (!ObtainAll(request, errorSink, __LINE__, kHandler, writer, urlData)) return false;
    SResString page = LoadHTMLTemplate(kTplRedirect);
    page << EncodeRedirectTarget(BuildInfoObjectURL(action, SWCharString(u"id=") + UrlPart(objectId)));
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}

bool CObjectAdminPage::HandleGetTabFrameSet(IRequest* request, IErrorSink* errorSink) {
    // The plain request never forces the tall strip; only the tab's own kind can make it tall.
    return HandleGetTabFrameSet(request, errorSink, false);
}

// `contentFlag` true makes the strip frame tall whatever the tab is.
bool CObjectAdminPage::HandleGetTabFrameSet(IRequest* request, IErrorSink* errorSink, bool contentFlag) {
    static constexpr char kHandler[] = "HandleGetTabFrameSet";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    bool written = false;
    if (!OpenHandler(request, errorSink, written, __LINE__, kHandler, writer, urlData)) return written;
    SWCharString id;
    // A missing "id" has already had the missing-parameter page written; `written` reports that
    // write.
    if (!RequiredUrlValue(urlData, writer, u"id", id, written)) return written;
    const SWCharString tab = TabOf(urlData);
    if (!IsObjectTab(tab)) return SUCCEEDED(WriteNoSuchPage(writer, ObjectMessage(kMsgNoSuchTab, tab)));
    const SWCharString idParameter = SWCharString(u"id=") + UrlPart(id);
    // The strip's command is the encoded tab name plus TabStripSuffix. For example, tab "inst"
    // gives "inst" followed by the suffix, with the ID parameter unchanged.
    const SWCharString strip =
        BuildCommandURL(request, urlData, UrlPart(tab) + ObjectPageCommand::TabStripSuffix, idParameter);

    LONG ownId = 0;
    // The rights and instance-limits URLs use this page's own object ID, not the URL's "id". If
    // there is no object or the ID cannot be read, an assertion is raised and 0 is used.
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_ID(&ownId))) {
        PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ID(&lId))");
        ownId = 0;
    }
    SWCharString content, failedVariable;
    // Two tabs build their content URL with their own builders. If a builder fails, it names the
    // variable it lacked, and that name goes into the missing-parameter page.
    if (tab.str() == u"rights" || tab.str() == u"instance_limits") {
        const bool built = tab.str() == u"rights" ? BuildRightsURL(request, ownId, content, failedVariable)
                                                  : BuildInstanceLimitsURL(request, ownId, content, failedVariable);
        if (!built) return SUCCEEDED(WriteMissingParameterPage(writer, failedVariable));
    } else {
        // Every other tab's content command is the tab name itself, with the same ID parameter as
        // the strip.
        content = BuildCommandURL(request, urlData, UrlPart(tab), idParameter);
    }
    SResString page = LoadHTMLTemplate(kTplTabFrameSet);
    // The fills go in the order tall flag ("true"/"false"), strip URL, content URL.
    page << ((contentFlag || IsWideStripTab(tab)) ? u"true" : u"false") << Html(strip) << Html(content);
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}

bool CObjectAdminPage::HandleGetInstancePropertyFrameSet(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "HandleGetInstancePropertyFrameSet";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    bool written = false;
    if (!OpenHandler(request, errorSink, written, __LINE__, kHandler, writer, urlData)) return written;
    SWCharString directory;
    // If PageDirectory fails, the handler ends and the result is whether its page was written.
    if (!PageDirectory(request, writer, directory, written)) return written;
    SWCharString instanceId, id;
    // "iid" is checked before "id". The first absent key is reported and named on the
    // missing-parameter page, so a request lacking both names only "iid".
    for (auto [key, value] : {std::pair<const char16_t*, SWCharString*>{u"iid", &instanceId}, {u"id", &id}}) {
        if (UrlValue(urlData, key, *value)) continue;
        ReportErrorMessage(errorSink, __LINE__, MethodText(kHandler).c_str(),
                           Message(kMsgMissingKey) + SWCharString(key));
        return SUCCEEDED(WriteMissingParameterPage(writer, SWCharString(key)));
    }
    // An instance of another object, or an object that is none, has no properties page here.
    if (!NamesOwnInstance(instanceId))
        return SUCCEEDED(WriteNoSuchPage(writer, ObjectMessage(kMsgNoSuchInstance, instanceId)));
    // The same parameter text serves two URLs: the property URL is built from "iid" and "id"
    // alone, and only after that are the breadcrumb's "bc" and "bcreturn" appended.
    SWCharString parameters;
    AddParameter(parameters, u"iid", UrlPart(instanceId));
    AddParameter(parameters, u"id", UrlPart(id));
    const SWCharString property = BuildCommandURL(request, urlData, ObjectPageCommand::InstanceProperty, parameters);
    // Appending after the property URL is built keeps the breadcrumb keys out of the property URL.
    // Moving these lines up would change that URL.
    AddParameter(parameters, u"bc", SWCharString(u"inst_limit_bc"));
    AddParameter(parameters, u"bcreturn", SWCharString(ObjectPageCommand::Instances));
    SResString page = LoadHTMLTemplate(kTplObjectFrameSet);
    page << Html(BuildCommandURL(request, urlData, ObjectPageCommand::BreadCrumb, parameters)) << Html(property);
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}

bool CObjectAdminPage::HandleSendToFrmset(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "HandleSendToFrmset";
    CComPtr<IUrlData> urlData;
    CComPtr<IResponseWriter> writer;
    // The URL data is obtained before the writer; both must succeed, or false is returned with no
    // page.
    if (!ObtainAll(request, errorSink, __LINE__, kHandler, urlData, writer)) return false;
    bool written = false;
    if (!SetHeaders(request, errorSink, writer, written)) return written;
    SWCharString id;
    // Only an absent "id" is rejected here; an empty one passes into the URLs.
    if (!UrlValue(urlData, u"id", id)) {
        ReportErrorMessage(errorSink, __LINE__, MethodText(kHandler).c_str(), Message(kMsgInterfaceUnavailable));
        return SUCCEEDED(WriteMissingParameterPage(writer, SWCharString(u"id")));
    }
    SWCharString breadcrumbParameters;
    AddParameter(breadcrumbParameters, u"id", UrlPart(id));
    AddParameter(breadcrumbParameters, u"bcreturn", SWCharString(ObjectPageCommand::Instances));
    AddParameter(breadcrumbParameters, u"bc", SWCharString(u"61807"));
    const SWCharString breadcrumb = BuildCommandURL(request, urlData, ObjectPageCommand::BreadCrumb, breadcrumbParameters);
    SWCharString returnParameters;
    AddParameter(returnParameters, u"id", UrlPart(id));
    AddParameter(returnParameters, u"tab", SWCharString(ObjectPageCommand::Instances));
    // The return URL opens the object on its instances tab. It is encoded with UrlPart and carried
    // as "sreturn" inside the send-to URL.
    const SWCharString returnURL = BuildInfoObjectURL(HTMLActionOpenObject, returnParameters);
    SWCharString checked;
    // A missing "checkedItems" is reported and named on the missing-parameter page before any
    // send-to URL is built.
    if (!UrlValue(urlData, u"checkedItems", checked)) {
        ReportErrorMessage(errorSink, __LINE__, MethodText(kHandler).c_str(),
                           Message(kMsgServerVariable) + SWCharString(u"checkedItems"));
        return SUCCEEDED(WriteMissingParameterPage(writer, SWCharString(u"checkedItems")));
    }
    SWCharString extra;
    AddParameter(extra, u"id", UrlPart(id));
    AddParameter(extra, u"sreturn", UrlPart(returnURL));
    AddParameter(extra, u"inst", SWCharString(u"true"));
    SWCharString sendTo, failedVariable;
    // BuildSendToURL combines the checked items with "id", "sreturn" and "inst=true". If it fails,
    // it names the variable that stopped it.
    if (!BuildSendToURL(request, checked, extra, sendTo, failedVariable))
        return SUCCEEDED(WriteMissingParameterPage(writer, failedVariable));
    SResString page = LoadHTMLTemplate(kTplObjectFrameSet);
    page << Html(breadcrumb) << Html(sendTo);
    // The page goes straight through the writer instead of WritePage, so the result is just
    // whether Write succeeded.
    return SUCCEEDED(writer->Write(CComBSTR(page.ToString().c_str())));
}

// The new-object breadcrumb frame needs only the writer. Its one fill is the page directory.
bool CObjectAdminPage::HandleGetNewObjectBreadCrumb(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "HandleGetNewObjectBreadCrumb";
    CComPtr<IResponseWriter> writer;
    if (!Obtain(request, errorSink, writer, __LINE__, kHandler)) return false;
    bool written = false;
    if (!SetHeaders(request, errorSink, writer, written)) return written;
    SWCharString directory;
    if (!PageDirectory(request, writer, directory, written)) return written;
    SResString page = LoadHTMLTemplate(kTplNewObjectBreadCrumb);
    page << directory;
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}

// The bottom frame is filled with the page directory followed by a script link that calls
// goReports on the top window.
bool CObjectAdminPage::HandleGetNewObjectBottomFrame(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "HandleGetNewObjectBottomFrame";
    CComPtr<IUrlData> urlData;
    CComPtr<IResponseWriter> writer;
    if (!ObtainAll(request, errorSink, __LINE__, kHandler, urlData, writer)) return false;
    bool written = false;
    if (!SetHeaders(request, errorSink, writer, written)) return written;
    SWCharString directory;
    if (!PageDirectory(request, writer, directory, written)) return written;
    SResString page = LoadHTMLTemplate(kTplNewObjectBottomFrame);
    page << directory << u"javascript:window.top.goReports()";
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}
