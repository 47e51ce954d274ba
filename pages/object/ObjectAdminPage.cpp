// The object administration page: the handler frame's steps in its handlers' terms, the class
// constants, construction, the command dispatch and the URL builders.
#include "ObjectAdminPage.h"

#include <string>

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ObjectAdminPageDestPages.h"
#include "ObjectAdminPageFrame.h"
#include "schedulecommands.h"
#include "sourceline.h"
#include "uvohelper/propnames.h"

using MorLib400::SWCharString;

// ---------------------------------------------------------------------------------------------
// The handler frame

namespace objectpage {

// Reports name the handler as "CObjectAdminPage::" followed by the handler's name. The string
// lives only for the caller's full expression, so WritePage passes its c_str() within that one
// call.
std::string MethodText(const char* handler) { return std::string("CObjectAdminPage::") + handler; }

// These helpers turn the frame's HRESULT into two answers. The return says whether the handler
// goes on; `written` says whether a page reached the writer. After a failed header step, `written`
// is true only when the general error page went out.
bool SetHeaders(IRequest* request, IErrorSink* errorSink, IResponseWriter* writer, bool& written) {
    HRESULT pageResult = S_OK;
    if (SetPageHeaders(request, errorSink, writer, pageResult)) return true;
    written = SUCCEEDED(pageResult);
    return false;
}

// The same shape for the page directory. On failure the missing-parameter page is the answer, and
// `written` holds whether it was written.
bool PageDirectory(IRequest* request, IResponseWriter* writer, SWCharString& directory, bool& written) {
    HRESULT pageResult = S_OK;
    if (ReadPageDirectory(request, writer, directory, pageResult)) return true;
    written = SUCCEEDED(pageResult);
    return false;
}

bool WritePage(IResponseWriter* writer, IErrorSink* errorSink, const SWCharString& page, SourceLine line,
               const char* handler) {
    return SUCCEEDED(WritePageOnce(writer, errorSink, page, line, MethodText(handler).c_str()));
}

bool RequiredUrlValue(IUrlData* urlData, IResponseWriter* writer, const char16_t* key, SWCharString& value,
                      bool& written) {
    // A missing or refused value gets the missing-parameter page naming `key`, and `value` is left
    // untouched.
    if (UrlValue(urlData, key, value)) return true;
    written = SUCCEEDED(WriteMissingParameterPage(writer, SWCharString(key)));
    return false;
}

// The id must be present and read as a signed 32-bit decimal. The parsed number serves only as a
// check; the caller keeps the text in `id`. An id such as "12a" gets the general error page.
bool RequiredDecimalId(IUrlData* urlData, IResponseWriter* writer, SWCharString& id, bool& written) {
    if (!RequiredUrlValue(urlData, writer, u"id", id, written)) return false;
    LONG number = 0;
    if (ReadDecimal(id, number)) return true;
    written = SUCCEEDED(WriteGeneralErrorPage(writer));
    return false;
}

// Pairs are joined with '&' only between them: adding a=1 and then b=2 to an empty string gives
// "a=1&b=2". The value goes in as given, so a value that needs encoding must pass through UrlPart
// first.
void AddParameter(SWCharString& parameters, const char16_t* key, const SWCharString& value) {
    if (!parameters.empty()) parameters += u'&';
    parameters += key;
    parameters += u'=';
    parameters += value;
}

// When no writer can be had, nothing is written and the answer is false. Otherwise the answer is
// whether the general error page was written.
bool AnswerGeneralError(IRequest* request, IErrorSink* errorSink, const char* handler) {
    CComPtr<IResponseWriter> writer;
    if (!Obtain(request, errorSink, writer, __LINE__, handler)) return false;
    return SUCCEEDED(WriteGeneralErrorPage(writer));
}

}  // namespace objectpage

using namespace objectpage;

// ---------------------------------------------------------------------------------------------
// The page class: constants, construction, dispatch, URL builders

const SWCharString CObjectAdminPage::EMBED_COOKIE_ON(u"1");
const SWCharString CObjectAdminPage::MONTH_KEY_SEPARATOR(u"_");
// Markup already: two non-breaking space entities.
const SWCharString CObjectAdminPage::YEAR_VIEW_CELL_SPACER(u"&nbsp;&nbsp;");

CObjectAdminPage::CObjectAdminPage(ISInfoObject* infoObject) : CPluginAdminPage(infoObject) {}

CObjectAdminPage::~CObjectAdminPage() = default;

namespace {

using Handler = bool (CObjectAdminPage::*)(IRequest*, IErrorSink*);

// The words of the pages' links and our words for the handlers no link names, with the handler
// each leads to. The tab strips ("<tab>_tab") and the categories are dispatched beside it.
// What a command asks of the object before its handler runs: nothing, that it runs (a schedule
// tab), or that it runs and its schedule may still change (a schedule tab's save).
enum class Gate { None, Runs, ScheduleChanges };
// One dispatch row: the word matched exactly against the URL's cmd, the member handler it calls,
// and the gate checked before that handler runs.
struct CommandRow {
    const char16_t* word;
    Handler handler;
    Gate gate = Gate::None;
};
namespace cmd = ObjectPageCommand;
// Rows are searched in order, and the first row whose word matches wins. A word not found here
// falls through to the categories, then the tab strips, then the base class. The static_cast picks
// one overload of HandleGetTabFrameSet as the Handler type.
const CommandRow kCommands[] = {
    {cmd::BreadCrumb, &CObjectAdminPage::HandleGetBreadCrumb2},
    {cmd::TabFrameSet, static_cast<Handler>(&CObjectAdminPage::HandleGetTabFrameSet)},
    {cmd::QuickScheduleFrameSet, &CObjectAdminPage::HandleGetQuickScheduleFrameSet},
    {cmd::QuickScheduleContent, &CObjectAdminPage::HandleGetQuickScheduleContentFrameset},
    {cmd::QuickScheduleMenu, &CObjectAdminPage::HandleGetQuickScheduleMenu},
    {cmd::Recurrence, &CObjectAdminPage::DisplayRecurrence, Gate::Runs},
    {cmd::SetRecurrence, &CObjectAdminPage::SubmitRecurrence, Gate::ScheduleChanges},
    {cmd::ProcessingInfo, &CObjectAdminPage::HandleGetProcessingInfo, Gate::Runs},
    {cmd::SetProcessingInfo, &CObjectAdminPage::HandleSetProcessingInfo, Gate::ScheduleChanges},
    {cmd::InstanceProperty, &CObjectAdminPage::HandleGetInstanceProperty},
    {cmd::Destination, &CObjectAdminPage::HandleGetDestination, Gate::Runs},
    {cmd::SetDestination, &CObjectAdminPage::HandleSetDestination, Gate::ScheduleChanges},
    {cmd::InboxList, &CObjectAdminPage::HandleGetInboxList, Gate::Runs},
    {cmd::ScheduleFor, &CObjectAdminPage::HandleGetScheduleFor, Gate::Runs},
    {cmd::SetScheduleFor, &CObjectAdminPage::HandleSetScheduleFor, Gate::ScheduleChanges},
    {cmd::ScheduleForList, &CObjectAdminPage::HandleGetScheduleForList, Gate::Runs},
    {cmd::Notification, &CObjectAdminPage::HandleGetNotification, Gate::Runs},
    {cmd::SetNotification, &CObjectAdminPage::HandleUpdateNotification, Gate::ScheduleChanges},
    {cmd::Instances, &CObjectAdminPage::HandleGetInstances},
    {cmd::NewObjectBreadCrumb, &CObjectAdminPage::HandleGetNewObjectBreadCrumb},
    {cmd::NewObjectBottomFrame, &CObjectAdminPage::HandleGetNewObjectBottomFrame},
    {cmd::InstancePropertyFrameSet, &CObjectAdminPage::HandleGetInstancePropertyFrameSet},
    {cmd::SendToFrameSet, &CObjectAdminPage::HandleSendToFrmset},
    {cmd::PauseInstances, &CObjectAdminPage::HandlePauseInstances},
    {cmd::ResumeInstances, &CObjectAdminPage::HandleResumeInstances},
    {cmd::ScheduleNow, &CObjectAdminPage::HandleScheduleNow},
    {cmd::Properties, &CObjectAdminPage::HandleGetObjectProperties},
    {cmd::Category, &CObjectAdminPage::HandleGetCategoryChoice},
    {cmd::Objects, &CObjectAdminPage::HandleGetObjects},
    {cmd::CategoryEditor, &CObjectAdminPage::HandleGetCategoryEditor},
    {cmd::SetCategories, &CObjectAdminPage::HandleSetCategories},
};

// The tabs whose strips "<tab>_tab" answer: every tab a tab frame set names, those that open
// console pages of their own (rights, instance limits) included.
const char16_t* const kTabIds[] = {u"prop",         u"recurr", u"dest",    u"notification", u"get_proc",
                                   u"schedulefor",  u"inst",   u"corpcat", u"perscat",      u"category",
                                   u"rights",       u"instance_limits"};

// Handlers answer whether a page was written; this maps that answer to the HRESULT the request
// returns.
HRESULT Answered(bool written) { return written ? S_OK : E_FAIL; }

constexpr int kMsgRunStaysAsItRan = 49996;

}  // namespace

// An exact match against kTabIds, the same list the tab-strip dispatch uses.
bool objectpage::IsObjectTab(const SWCharString& tab) {
    for (const char16_t* known : kTabIds)
        if (tab.str() == known) return true;
    return false;
}

HRESULT CObjectAdminPage::HandleRequest(IRequest* request, IErrorSink* errorSink) {
    if (!request) return E_POINTER;
    CComPtr<IUrlData> urlData;
    // Without the URL face cmd cannot be read and no writer has been had yet, so only
    // E_NOINTERFACE is returned.
    if (!Obtain(request, errorSink, urlData, __LINE__, "HandleRequest")) return E_NOINTERFACE;
    SWCharString word;
    // An absent cmd and a refused one, for example a cmd holding a NUL, both open the object
    // itself.
    if (!UrlValue(urlData, u"cmd", word)) return Answered(HandleOpenObject(request, errorSink));
    for (const CommandRow& row : kCommands) {
        if (word.str() != row.word) continue;
        if (row.gate != Gate::None) {
            // Before anything is read or posted: a kind that does not run has no schedule to show or
            // change, and the schedule of a run that has started or ended stays as it ran.
            const bool runs = ObjectRuns();
            // A Runs gate stops only a kind with no schedule. A ScheduleChanges gate also stops an
            // instance whose status is neither pending nor paused. For example, a save on a paused
            // instance passes, while one on a started instance gets message kMsgRunStaysAsItRan.
            if (!runs || (row.gate == Gate::ScheduleChanges && IsStartedOrEndedInstance())) {
                CComPtr<IResponseWriter> writer;
                if (!Obtain(request, errorSink, writer, __LINE__, "HandleRequest")) return E_NOINTERFACE;
                return Answered(SUCCEEDED(runs ? WriteErrorMessagePage(writer, Message(kMsgRunStaysAsItRan))
                                               : WriteKindDoesNotRunPage(writer)));
            }
        }
        // Once a row matches, its handler's answer is final; no later row and no fallback is
        // tried.
        return Answered((this->*row.handler)(request, errorSink));
    }
    // Corporate and personal categories share one handler, with the scope passed as a word.
    if (word.str() == cmd::CorporateCategories) return Answered(GetCategories(request, errorSink, SWCharString(u"corporate")));
    if (word.str() == cmd::PersonalCategories) return Answered(GetCategories(request, errorSink, SWCharString(u"personal")));
    if (word.str() == cmd::NewObjectCategories) {
        // The int answer is mapped: 1 is success, a negative value is taken as an HRESULT and
        // passed on, and anything else becomes E_FAIL. For example, 0 gives E_FAIL.
        const int result = GetNewObjectCategoryProperties(request, errorSink);
        return result == 1 ? S_OK : (result < 0 ? HRESULT(result) : E_FAIL);
    }
    for (const char16_t* tab : kTabIds)
        if (word.str() == (SWCharString(tab) + cmd::TabStripSuffix).str()) return Answered(HandleGetObjectTabs(request, errorSink, tab));
    // Any word still unmatched is the base page's to answer.
    return CPluginAdminPage::HandleRequest(request, errorSink);
}

bool CObjectAdminPage::ObjectRuns() {
    CComPtr<ISSchedulingInfo> schedule;
    // An object runs when it has scheduling info. No object, a failed read or a null scheduling
    // object all count as not running.
    return m_pInfoObj && SUCCEEDED(m_pInfoObj->get_SchedulingInfo(&schedule)) && schedule;
}

bool CObjectAdminPage::IsStartedOrEndedInstance() {
    VARIANT_BOOL instance = VARIANT_FALSE;
    // Only an instance can be started or ended. A non-instance, or one whose instance flag cannot
    // be read, answers false, so its schedule may still change.
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_Instance(&instance)) || instance == VARIANT_FALSE) return false;
    CComPtr<ISSchedulingInfo> schedule;
    LONG status = -1;
    // A status that cannot be read is not taken for one that may still change.
    if (FAILED(m_pInfoObj->get_SchedulingInfo(&schedule)) || !schedule || FAILED(schedule->get_Status(&status)))
        return true;
    // Pending and paused are the only statuses whose schedule may still change; every other status
    // counts as started or ended.
    return status != kInstanceStatusPending && status != kInstanceStatusPaused;
}

SWCharString CObjectAdminPage::BuildCommandURL(IRequest* request, IUrlData* urlData, const SWCharString& cmdWord) {
    SWCharString url, failedVariable;
    // When the basic URL cannot be built, the failure is asserted and the URL starts empty, so the
    // result is only "&cmd=" and the word.
    if (!BuildBasicURL(request, urlData, url, failedVariable)) {
        PageAssert(__LINE__, "CPluginAdminPage::BuildBasicURL(request, url_data, url, error)");
        url = SWCharString();
    }
    url += u"&cmd=";
    url += cmdWord;
    return url;
}

SWCharString CObjectAdminPage::BuildCommandURL(IRequest* request, IUrlData* urlData, const SWCharString& cmdWord,
                                               const SWCharString& parameters) {
    SWCharString url = BuildCommandURL(request, urlData, cmdWord);
    // `parameters` is appended after '&' as given, so it must already be a query fragment, for
    // example one built with AddParameter.
    url += u'&';
    url += parameters;
    return url;
}

SWCharString CObjectAdminPage::BuildOptionHTML(const SWCharString& label, const SWCharString& value, bool selected) {
    MorLib400::SResString option = LoadHTMLTemplate(11228);
    // The template is filled with the encoded value, then the encoded label, then SELECTED or
    // nothing.
    option << Html(value) << Html(label) << (selected ? u"SELECTED" : u"");
    return option;
}

SWCharString CObjectAdminPage::GetDecoratedObjectTitle(ISInfoObject* object, const SWCharString& title) {
    CComVariant progId;
    // A missing object, a failed read, or a ProgID that is not a string is asserted and leaves the
    // title as it is.
    if (!object || FAILED(object->get_Property(CComBSTR(WP_QO_PROGID_W), &progId)) || progId.vt != VT_BSTR) {
        PageAssert(__LINE__, "SUCCEEDED(pObject->get_Property(CComBSTR(WP_QO_PROGID_W), &vProgID))");
        return title;
    }
    // A null BSTR compares as empty. Only an exact match of this one ProgID puts the title in
    // square brackets, so "Sales" becomes "[Sales]".
    if (std::u16string(progId.bstrVal ? progId.bstrVal : u"") == u"KorvaneEnterprise.ObjectPackage")
        return SWCharString(u"[") + title + u"]";
    return title;
}

bool CObjectAdminPage::GetRecurrencePageFlag() { return true; }

bool CObjectAdminPage::GetFileNameIdOptionFlag() { return true; }

bool CObjectAdminPage::HandleOpenObject(IRequest* request, IErrorSink* errorSink) {
    // -1 and nullptr go to the full overload as the object ID and its last argument.
    return HandleOpenObject(request, errorSink, -1, nullptr);
}

bool CObjectAdminPage::HandleOpenObject(IRequest* request, IErrorSink* errorSink, LONG objectId) {
    return HandleOpenObject(request, errorSink, objectId, nullptr);
}

bool CObjectAdminPage::HandleGetBreadCrumb2(IRequest* request, IErrorSink* errorSink) {
    return HandleGetBreadCrumb2Core(request, errorSink, 11006);
}

bool CObjectAdminPage::GetSubmitCollection(CComPtr<ISInfoObjects>& collection, CComPtr<ISInfoStore>& infoStore) {
    // Both out-parameters are filled from the page's object through destpages::ObjectCollection,
    // and its answer is returned.
    return destpages::ObjectCollection(m_pInfoObj, collection, infoStore);
}
