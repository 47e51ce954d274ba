// The calendar page's construction, command dispatch and URL builders, and the small texts its
// handlers share.
#include "CalendarAdminPage.h"

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "CalendarAdminPageFrame.h"
#include "schedulecommands.h"
#include "com/varbstrcmp.h"
#include "morlib/swebencode.h"
#include "objectrights.h"
#include "requesttext.h"
#include "sourceline.h"

using MorLib400::SWCharString;

namespace calendarpage {

// Only joins the parts: the caller must already have percent-encoded `id`, as
// BuildObjectCommandURL does.
SWCharString ObjectPart(const SWCharString& id) { return SWCharString(u"id=") + id + SWCharString(u"&sysobj"); }

// Counts months from year 0 so that any move, forward or back, is one addition. For example, March
// 2024 moved by -3 gives index 2024*12+2-3 = 24287, which is year 2023, remainder 11, so December
// 2023. The result is always the 1st of its month.
MorLib400::SDate FirstOfMonthMoved(const MorLib400::SDate& date, int months) {
    const int64_t index = int64_t(date.GetYear()) * 12 + (date.GetMonth() - 1) + months;
    // Floors a negative index: -1 gives (-1-11)/12 = -1 and remainder 11, which is December of
    // year -1. Plain division would give year 0.
    const int64_t year = index >= 0 ? index / 12 : (index - 11) / 12;
    return MorLib400::SDate(int32_t(year), int32_t(index - year * 12) + 1, 1);
}

// Fills the field's name into the missing-field message resource.
SWCharString MissingFieldMessage(const SWCharString& field) {
    MorLib400::SResString message(kMsgMissingFormField);
    message << field;
    return message.ToString();
}

}  // namespace calendarpage

using namespace calendarpage;

CCalendarAdminPage::CCalendarAdminPage(ISInfoObject* infoObject) : CPluginAdminPage(infoObject) {}

CCalendarAdminPage::~CCalendarAdminPage() { m_pEnterpriseSession.Release(); }

HRESULT CCalendarAdminPage::HandleRequest(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CCalendarAdminPage::HandleRequest ";
    if (!request) return E_POINTER;
    CComPtr<IUrlData> urlData;
    HRESULT hr = ObtainFace(request, errorSink, urlData, __LINE__, kMethod);
    if (FAILED(hr)) return hr;

    SWCharString cmd;
    // Absent and Refused are told apart. With no "cmd" at all, the calendar's frame set opens with
    // its own id and the URL's tab.
    const RequestText read = ReadUrlText(urlData, u"cmd", cmd);
    if (read == RequestText::Absent) return HandleOpenCalendar(request, errorSink, -1, nullptr);
    // A command that is no text names none of these: it is left to the base page.
    if (read == RequestText::Refused) return CPluginAdminPage::HandleRequest(request, errorSink);
    // Each name is compared through VarBstrCmp with the user locale and no flags, so only an exact
    // match, case included, chooses a handler.
    const CComBSTR command(cmd.str());
    auto is = [&](const char16_t* word) {
        return VarBstrCmp(command.m_str, CComBSTR(word).m_str, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
    };
    if (is(u"open")) return HandleOpenCalendar(request, errorSink, -1, nullptr);
    if (is(u"path")) return HandleGetBreadCrumb(request, errorSink);
    if (is(u"tabf")) return HandleGetTabFrame(request, errorSink);
    // The three tab-strip commands share one handler, which is given the command itself as the tab
    // to mark.
    for (const char16_t* tab : {u"prop_tab", u"new_tab", u"dates_tab"})
        if (is(tab)) return HandleGetTabs(request, errorSink, SWCharString(tab));
    if (is(u"right_tab")) return HandleGetRightTab(request, urlData, errorSink);
    if (is(u"new")) return HandleGetProperties(request, errorSink, true);
    if (is(u"prop")) return HandleGetProperties(request, errorSink, false);
    if (is(u"set_prop")) return HandleSetProperties(request, errorSink, true);
    if (is(u"update_prop")) return HandleSetProperties(request, errorSink, false);
    if (is(u"dates")) return HandleGetDates(request, errorSink, SWCharString());
    if (is(u"update_dates")) return HandleSetDates(request, errorSink);
    // A calendar does not run: its schedule's pages answer as those of every kind that does not.
    if (IsScheduleCommand(cmd)) {
        CComPtr<IResponseWriter> writer;
        hr = ObtainFace(request, errorSink, writer, __LINE__, kMethod);
        if (FAILED(hr)) return hr;
        return WriteKindDoesNotRunPage(writer);
    }
    // Any other command, including one that matches none of the words above, is the base page's to
    // answer.
    return CPluginAdminPage::HandleRequest(request, errorSink);
}

// When the base URL cannot be built, the failure is asserted and the URL starts empty, so the
// result is only "&cmd=" + cmd (+ "&" + extra).
SWCharString CCalendarAdminPage::BuildCommandURL(IRequest* request, IUrlData* urlData, SWCharString cmd,
                                                 SWCharString extra) {
    SWCharString url, failedVariable;
    if (!BuildBasicURL(request, urlData, url, failedVariable)) {
        PageAssert(__LINE__, "CPluginAdminPage::BuildBasicURL(request, url_data, url, error)");
        url = SWCharString();
    }
    url += u"&cmd=";
    url += cmd;
    if (!extra.empty()) {
        url += u"&";
        url += extra;
    }
    return url;
}

SWCharString CCalendarAdminPage::BuildObjectCommandURL(IRequest* request, IUrlData* urlData, SWCharString cmd,
                                                       SWCharString extra) {
    SWCharString id, objectPart;
    // Without URL data or an "id" value no object part is added, and the URL is then that of
    // BuildCommandURL. With id "12" and extra "tab=x", the result ends
    // "&cmd=<cmd>&id=12&sysobj&tab=x".
    if (urlData && UrlValue(urlData, u"id", id)) objectPart = ObjectPart(MorLib400::SWebEncode::URLEncodeSimple(id));
    SWCharString url = BuildCommandURL(request, urlData, cmd, objectPart);
    if (!extra.empty()) {
        url += u"&";
        url += extra;
    }
    return url;
}

SWCharString CCalendarAdminPage::BuildNewCommandURL(IRequest* request, IUrlData* urlData, SWCharString cmd,
                                                    SWCharString extra) {
    SWCharString url, failedVariable;
    // As BuildCommandURL, but based on the new-object URL for the calendar kind; a failure
    // likewise leaves only the "&cmd=" part.
    if (!BuildNewURL(request, urlData, SWCharString(kProgIdCalendar), url, failedVariable)) {
        PageAssert(__LINE__, "CPluginAdminPage::BuildNewURL(request, url_data, PROGID_CALENDAR_T, url, error)");
        url = SWCharString();
    }
    url += u"&cmd=";
    url += cmd;
    if (!extra.empty()) {
        url += u"&";
        url += extra;
    }
    return url;
}

HRESULT CCalendarAdminPage::CachedEnterpriseSession(ISEnterpriseSession** session) {
    // Only an empty cache triggers a lookup. A failed lookup releases whatever it left, so the
    // next call tries again rather than handing out a half-made session.
    if (!m_pEnterpriseSession) {
        const HRESULT hr = GetEnterpriseSession(&m_pEnterpriseSession);
        if (FAILED(hr)) {
            m_pEnterpriseSession.Release();
            return hr;
        }
    }
    // CopyTo adds a reference for the caller; the page keeps its own until the destructor releases
    // it.
    return m_pEnterpriseSession.CopyTo(session);
}

LONG CCalendarAdminPage::CalendarId(LONG fallback) {
    LONG id = fallback;
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_ID(&id))) {
        PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ID(&id))");
        // Reset after a failed get_ID, since a failing call may still have written to `id`.
        id = fallback;
    }
    return id;
}

bool CCalendarAdminPage::MayCreateCalendar(IResponseWriter* writer, IErrorSink* errorSink, HRESULT& pageResult) {
    CComPtr<ISEnterpriseSession> session;
    // The steps run in order, and each one that refuses writes its own page into `pageResult`: an
    // error page for a missing session, the security message when the check itself fails, and the
    // access-denied page when the right is not granted.
    HRESULT hr = CachedEnterpriseSession(&session);
    if (FAILED(hr)) {
        PageAssert(__LINE__, "FALSE", "Unable to retrieve EnterpriseSession");
        pageResult = WriteErrorMessagePage(writer, MorLib400::GetCOMError(hr));
        return false;
    }
    bool granted = false;
    SWCharString message;
    hr = CBasicPage::CheckSecurity(errorSink, session, kRightAddObjects, 22, CComBSTR(kProgIdCalendar), granted,
                                   message);
    if (FAILED(hr)) {
        pageResult = WriteErrorMessagePage(writer, message);
        return false;
    }
    if (!granted) {
        pageResult = WriteAccessDeniedPage(writer);
        return false;
    }
    return true;
}
