// The quick-schedule wizard's frames: the outer frame set (breadcrumb and content frame set), the
// content frame set (menu and the current page) and the menu between the recurrence page and the
// server-group page. Every URL carries "qsched=true" and passes on "objpkgid", "item" and
// "reschedmod".
#include "BasicPageRequest.h"
#include "ObjectAdminPageFrame.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace objectpage;

namespace {

// Resource numbers: the three templates are loaded by LoadHTMLTemplate, the message numbers become
// breadcrumb labels (through Decimal) or menu option texts (through Message).
constexpr int kTplQuickScheduleFrameSet = 11067;
constexpr int kTplTabFrameSet = 11029;
constexpr int kTplQuickScheduleMenu = 12011;
constexpr int kMsgScheduleLabel = 61211;
constexpr int kMsgRecurrenceOption = 61212;
constexpr int kMsgServerGroupOption = 61213;
constexpr int kMsgPackageMemberLabel = 61232;
constexpr int kMsgRescheduleLabel = 61805;
constexpr int kMsgRescheduleModifyLabel = 61806;

// The page the wizard shows when the URL names none.
const char16_t* DefaultItem(bool package) {
    // The content frame set and the menu both fall back on this, so a URL without "item" shows and
    // highlights the same page: ProcessingInfo for a package member, Recurrence otherwise.
    return package ? ObjectPageCommand::ProcessingInfo : ObjectPageCommand::Recurrence;
}

}  // namespace

// Writes the outer frame set from a breadcrumb URL and a content URL; the result is the handler's
// written flag, returned early whenever opening the handler or reading the required "id" fails.
bool CObjectAdminPage::HandleGetQuickScheduleFrameSet(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "HandleGetQuickScheduleFrameSet";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    bool written = false;
    if (!OpenHandler(request, errorSink, written, __LINE__, kHandler, writer, urlData)) return written;
    SWCharString id;
    if (!RequiredUrlValue(urlData, writer, u"id", id, written)) return written;
    SWCharString parameters;
    AddParameter(parameters, u"id", UrlPart(id));
    AddParameter(parameters, u"qsched", SWCharString(u"true"));
    SWCharString packageId, item;
    // The breadcrumb label: an "objpkgid" in the URL always picks the package member label;
    // otherwise an instance picks the reschedule-modify label when "reschedmod" is present and the
    // reschedule label when not, and a non-instance keeps this schedule label.
    int label = kMsgScheduleLabel;
    const bool rescheduling = HasUrlKey(urlData, u"reschedmod");
    if (UrlValue(urlData, u"objpkgid", packageId)) {
        AddParameter(parameters, u"objpkgid", UrlPart(packageId));
        label = kMsgPackageMemberLabel;
    } else {
        VARIANT_BOOL instance = VARIANT_FALSE;
        // With no info object or a failed read, the assert is reported and the object is handled
        // as a non-instance, so the label stays kMsgScheduleLabel.
        if (!m_pInfoObj || FAILED(m_pInfoObj->get_Instance(&instance))) {
            PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_Instance(&vbIsInstance))");
            instance = VARIANT_FALSE;
        }
        if (instance) label = rescheduling ? kMsgRescheduleModifyLabel : kMsgRescheduleLabel;
    }
    if (UrlValue(urlData, u"item", item)) AddParameter(parameters, u"item", UrlPart(item));
    if (rescheduling) AddParameter(parameters, u"reschedmod", SWCharString(u"true"));
    // Built before "bcreturn" and "bc" are appended, so only the breadcrumb URL carries the return
    // command and the label number.
    const SWCharString content = BuildCommandURL(request, urlData, ObjectPageCommand::QuickScheduleContent, parameters);
    AddParameter(parameters, u"bcreturn", SWCharString(ObjectPageCommand::Properties));
    AddParameter(parameters, u"bc", Decimal(label));
    SResString page = LoadHTMLTemplate(kTplQuickScheduleFrameSet);
    // The template's slots take the breadcrumb URL first, then the content URL.
    page << Html(BuildCommandURL(request, urlData, ObjectPageCommand::BreadCrumb, parameters)) << Html(content);
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}

// Unlike the outer frame set, the id here must pass RequiredDecimalId; the chosen item is both the
// content frame's command and a parameter of the menu URL.
bool CObjectAdminPage::HandleGetQuickScheduleContentFrameset(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "HandleGetQuickScheduleContentFrameset";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    bool written = false;
    if (!OpenHandler(request, errorSink, written, __LINE__, kHandler, writer, urlData)) return written;
    SWCharString id, packageId, item;
    if (!RequiredDecimalId(urlData, writer, id, written)) return written;
    SWCharString parameters;
    AddParameter(parameters, u"id", UrlPart(id));
    AddParameter(parameters, u"qsched", SWCharString(u"true"));
    const bool package = UrlValue(urlData, u"objpkgid", packageId);
    if (package) AddParameter(parameters, u"objpkgid", UrlPart(packageId));
    if (HasUrlKey(urlData, u"reschedmod")) AddParameter(parameters, u"reschedmod", SWCharString(u"true"));
    if (!UrlValue(urlData, u"item", item)) item = SWCharString(DefaultItem(package));
    // The item itself becomes the command, and the URL is built before "item" is appended, so the
    // content page is not given its own name as a parameter.
    const SWCharString content = BuildCommandURL(request, urlData, UrlPart(item), parameters);
    // Only the menu URL carries the item, which lets the menu mark the page the content frame
    // shows.
    AddParameter(parameters, u"item", UrlPart(item));
    SResString page = LoadHTMLTemplate(kTplTabFrameSet);
    // The template receives the literal "true", then the menu URL, then the content URL, in that
    // order.
    page << u"true" << Html(BuildCommandURL(request, urlData, ObjectPageCommand::QuickScheduleMenu, parameters))
         << Html(content);
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}

bool CObjectAdminPage::HandleGetQuickScheduleMenu(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "HandleGetQuickScheduleMenu";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    bool written = false;
    if (!OpenHandler(request, errorSink, written, __LINE__, kHandler, writer, urlData)) return written;
    SWCharString id, packageId, item;
    if (!RequiredDecimalId(urlData, writer, id, written)) return written;
    SWCharString parameters;
    AddParameter(parameters, u"id", UrlPart(id));
    AddParameter(parameters, u"qsched", SWCharString(u"true"));
    if (HasUrlKey(urlData, u"reschedmod")) AddParameter(parameters, u"reschedmod", SWCharString(u"true"));
    const bool package = UrlValue(urlData, u"objpkgid", packageId);
    if (package) AddParameter(parameters, u"objpkgid", UrlPart(packageId));
    // Same default as the content frame set; the option URLs below are built without "item".
    if (!UrlValue(urlData, u"item", item)) item = SWCharString(DefaultItem(package));
    SWCharString directory;
    if (!PageDirectory(request, writer, directory, written)) return written;
    // Each option is marked selected when the item equals its command ignoring case, so an item
    // matching neither command leaves both options unselected.
    const SWCharString options =
        BuildOptionHTML(Message(kMsgRecurrenceOption),
                        BuildCommandURL(request, urlData, ObjectPageCommand::Recurrence, parameters),
                        item.compareNoCase(SWCharString(ObjectPageCommand::Recurrence)) == 0) +
        BuildOptionHTML(Message(kMsgServerGroupOption),
                        BuildCommandURL(request, urlData, ObjectPageCommand::ProcessingInfo, parameters),
                        item.compareNoCase(SWCharString(ObjectPageCommand::ProcessingInfo)) == 0);
    SResString page = LoadHTMLTemplate(kTplQuickScheduleMenu);
    // The page directory fills the template's first slot and the two options its second.
    page << directory << options;
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}
