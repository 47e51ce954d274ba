// The calendar's frame set, breadcrumb, tab frame and tab strips.
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "BasicPageUrls.h"
#include "CalendarAdminPage.h"
#include "CalendarAdminPageFrame.h"
#include "adminhelperPosted.h"
#include "morlib/comerror.h"
#include "objectrights.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace calendarpage;

namespace {

constexpr int kTplFrameSet = 11917;
constexpr int kTplBreadcrumb = 11916;
constexpr int kTplTabFrame = 11918;
constexpr int kTplTabStrip = 11919;
constexpr int kTplRightsTabStrip = 11990;
constexpr int kTplAdministratorsBlock = 12025;
constexpr int kMsgNoSuchTab = 49962;

// The tab the URL names, or "prop_tab".
SWCharString UrlTab(IUrlData* urlData) {
    SWCharString tab;
    if (!UrlValue(urlData, u"tab", tab) || tab.empty()) tab = SWCharString(u"prop_tab");
    return tab;
}

// The calendar's tabs: an address that names another has no page to show.
bool IsCalendarTab(const SWCharString& tab) {
    // Only these four names pass; any other tab name is rejected by both handlers that call this.
    for (const char16_t* known : {u"prop_tab", u"dates_tab", u"right_tab", u"new_tab"})
        if (tab == SWCharString(known)) return true;
    return false;
}

}  // namespace

// A non-null tabArgument takes the place of the URL's tab. An unknown tab writes a no-such-page
// reply before any URL is built.
HRESULT CCalendarAdminPage::HandleOpenCalendar(IRequest* request, IErrorSink* errorSink, LONG objectId,
                                               const char16_t* tabArgument) {
    static constexpr char kMethod[] = "CCalendarAdminPage::HandleOpenCalendar ";
    if (!request) return E_POINTER;
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    HRESULT hr = S_OK;
    if (!OpenPageFrame(request, errorSink, hr, __LINE__, kMethod, writer, urlData)) return hr;

    const SWCharString tab = tabArgument ? SWCharString(tabArgument) : UrlTab(urlData);
    if (!IsCalendarTab(tab)) return WriteNoSuchPage(writer, ObjectMessage(kMsgNoSuchTab, tab));
    const bool newCalendar = tab == SWCharString(u"new_tab");
    SWCharString objectPart;
    if (newCalendar) {
        // A new calendar has no id yet, so its breadcrumb is given as the new-calendar title
        // string through "bc".
        objectPart = SWCharString(u"bc=") + Decimal(kStrNewCalendarTitle);
    } else {
        // An objectId of -1 is replaced by CalendarId(-1) before it is formatted.
        objectPart = ObjectPart(Decimal(objectId == -1 ? CalendarId(-1) : objectId));
    }
    // The tab is URL-encoded, since it may come from the request unchanged.
    const SWCharString tabPart = objectPart + SWCharString(u"&tab=") + UrlPart(tab);

    SResString page = LoadHTMLTemplate(kTplFrameSet);
    if (newCalendar) {
        // A new calendar's frames use new-object command URLs; a stored one's frames use object
        // command URLs.
        page << BuildNewCommandURL(request, urlData, SWCharString(u"path"), objectPart)
             << BuildNewCommandURL(request, urlData, SWCharString(u"tabf"), tabPart);
    } else {
        page << BuildCommandURL(request, urlData, SWCharString(u"path"), objectPart)
             << BuildCommandURL(request, urlData, SWCharString(u"tabf"), tabPart);
    }
    return WritePageOnce(writer, errorSink, page.ToString(), __LINE__, kMethod);
}

HRESULT CCalendarAdminPage::HandleGetBreadCrumb(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CCalendarAdminPage::HandleGetBreadCrumb ";
    if (!request) return E_POINTER;
    CComPtr<IUrlData> urlData;
    CComPtr<IResponseWriter> writer;
    HRESULT hr = ObtainFaces(request, errorSink, __LINE__, kMethod, urlData, writer);
    if (FAILED(hr)) return hr;
    if (!SetPageHeaders(request, errorSink, writer, hr)) return hr;
    SWCharString directory;
    if (!ReadPageDirectory(request, writer, directory, hr)) return hr;

    // A "bc" that is not a number shows the calendar's title, as no "bc" does.
    int breadcrumbId = 0;
    SWCharString bc;
    if (UrlValue(urlData, u"bc", bc) && !MorLib400::SWCharStringConv::FromString(bc, breadcrumbId)) breadcrumbId = 0;
    SWCharString label;
    if (breadcrumbId != 0) {
        label = MorLib400::SResManager::LoadStringW(breadcrumbId);
    } else {
        CComBSTR title;
        // If the title cannot be read, the failure is asserted and the label stays empty. A null
        // title also leaves the label empty.
        if (!m_pInfoObj || FAILED(m_pInfoObj->get_Title(&title)))
            PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_Title( &title ))");
        else if (title.m_str)
            label = SWCharString(title.m_str);
    }
    SResString page = LoadHTMLTemplate(kTplBreadcrumb);
    // The label is HTML-escaped because the title is free text the user entered.
    page << directory << Html(label);
    return WritePageOnce(writer, errorSink, page.ToString(), __LINE__, kMethod);
}

HRESULT CCalendarAdminPage::HandleGetTabFrame(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CCalendarAdminPage::HandleGetTabFrame ";
    if (!request) return E_POINTER;
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    HRESULT hr = S_OK;
    if (!OpenPageFrame(request, errorSink, hr, __LINE__, kMethod, writer, urlData)) return hr;

    const SWCharString tab = UrlTab(urlData);
    // A tab the calendar does not have is a wrong address, said before anything else is read.
    if (!IsCalendarTab(tab)) return WriteNoSuchPage(writer, ObjectMessage(kMsgNoSuchTab, tab));
    SWCharString objectPart;
    LONG id = 0;
    if (tab != SWCharString(u"new_tab")) {
        // Every tab except the new one needs an id. Without one, the page names the missing "id"
        // parameter.
        SWCharString idText;
        if (!UrlValue(urlData, u"id", idText)) return WriteMissingParameterPage(writer, SWCharString(u"id"));
        // The object part uses the id text as posted, URL-encoded. The number parsed next is used
        // only by the rights URL. If parsing fails, it asserts and leaves id at 0.
        objectPart = ObjectPart(UrlPart(idText));
        if (!ReadPostedLong(idText, FieldRanges::Long, id)) PageAssert(__LINE__, "SStringConv::FromString(ssId, id)");
    }

    SResString page = LoadHTMLTemplate(kTplTabFrame);
    // Each branch streams a flag, the tab strip's URL and the content URL. Only the rights tab
    // sets the flag to true, and its content URL comes from BuildRightsURL.
    if (tab == SWCharString(u"prop_tab")) {
        page << u"false" << BuildCommandURL(request, urlData, SWCharString(u"prop_tab"), objectPart)
             << BuildCommandURL(request, urlData, SWCharString(u"prop"), objectPart);
    } else if (tab == SWCharString(u"dates_tab")) {
        page << u"false" << BuildCommandURL(request, urlData, SWCharString(u"dates_tab"), objectPart)
             << BuildCommandURL(request, urlData, SWCharString(u"dates"), objectPart);
    } else if (tab == SWCharString(u"right_tab")) {
        SWCharString rightsURL, failedVariable;
        if (!BuildRightsURL(request, id, rightsURL, failedVariable)) return WriteMissingParameterPage(writer, failedVariable);
        page << u"true" << BuildCommandURL(request, urlData, SWCharString(u"right_tab"), objectPart) << rightsURL;
    } else if (tab == SWCharString(u"new_tab")) {
        // The right to create a calendar is checked only for the new tab. A refusal is written by
        // MayCreateCalendar and returned through hr.
        if (!MayCreateCalendar(writer, errorSink, hr)) return hr;
        page << u"false" << BuildNewCommandURL(request, urlData, SWCharString(u"new_tab"), SWCharString())
             << BuildNewCommandURL(request, urlData, SWCharString(u"new"), SWCharString());
    }
    return WritePageOnce(writer, errorSink, page.ToString(), __LINE__, kMethod);
}

HRESULT CCalendarAdminPage::HandleGetTabs(IRequest* request, IErrorSink* errorSink, const SWCharString& tab) {
    static constexpr char kMethod[] = "CCalendarAdminPage::HandleGetTabs";
    if (!request) return E_POINTER;
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    HRESULT hr = S_OK;
    if (!OpenPageFrame(request, errorSink, hr, __LINE__, kMethod, writer, urlData)) return hr;
    SWCharString directory;
    if (!ReadPageDirectory(request, writer, directory, hr)) return hr;

    // Each linked tab's address is this tabf URL plus "&tab=" and the tab's name.
    const SWCharString base = BuildObjectCommandURL(request, urlData, SWCharString(u"tabf"), SWCharString());
    enum class State { Selected, Disabled, Linked };
    struct Tab {
        State state;
        const char16_t* name;
    };
    // By default the properties tab is selected and the other two are linked. dates_tab selects
    // the dates tab instead. new_tab disables the other two. Any other value, right_tab included,
    // keeps this default.
    Tab tabs[3] = {{State::Selected, u"prop_tab"}, {State::Linked, u"dates_tab"}, {State::Linked, u"right_tab"}};
    if (tab == SWCharString(u"dates_tab")) {
        tabs[0].state = State::Linked;
        tabs[1].state = State::Selected;
    } else if (tab == SWCharString(u"new_tab")) {
        tabs[1].state = State::Disabled;
        tabs[2].state = State::Disabled;
    }
    SResString page = LoadHTMLTemplate(kTplTabStrip);
    page << directory;
    for (const Tab& t : tabs) {
        // Each tab adds two values: a state letter ("s" or "d", empty when linked) and an href
        // attribute (empty unless linked).
        switch (t.state) {
            case State::Selected: page << u"s" << u""; break;
            case State::Disabled: page << u"d" << u""; break;
            case State::Linked: page << u"" << SWCharString(u"href=") + base + SWCharString(u"&tab=") + SWCharString(t.name); break;
        }
    }
    return WritePageOnce(writer, errorSink, page.ToString(), __LINE__, kMethod);
}

// This method uses the caller's urlData rather than fetching it from the request.
HRESULT CCalendarAdminPage::HandleGetRightTab(IRequest* request, IUrlData* urlData, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CCalendarAdminPage::HandleGetRightTab ";
    if (!request) return E_POINTER;
    CComPtr<IResponseWriter> writer;
    HRESULT hr = ObtainFace(request, errorSink, writer, __LINE__, kMethod);
    if (FAILED(hr)) return hr;
    if (!SetPageHeaders(request, errorSink, writer, hr)) return hr;
    SWCharString directory;
    if (!ReadPageDirectory(request, writer, directory, hr)) return hr;

    // Both links point at the tab frame of the calendar CalendarId(0), on the properties and dates
    // tabs.
    const SWCharString id = Decimal(CalendarId(0));
    const SWCharString propLink =
        BuildCommandURL(request, urlData, SWCharString(u"tabf"), SWCharString(u"tab=prop_tab&") + ObjectPart(id));
    const SWCharString datesLink =
        BuildCommandURL(request, urlData, SWCharString(u"tabf"), SWCharString(u"tab=dates_tab&") + ObjectPart(id));
    SWCharString adminBlock;
    if (IsAdministrator(errorSink)) {
        SResString block = LoadHTMLTemplate(kTplAdministratorsBlock);
        // The block's second value is always left empty here.
        block << directory << u"";
        adminBlock = block.ToString();
    }
    const bool rightsHeld = MayManageRights(m_pInfoObj);
    SResString page = LoadHTMLTemplate(kTplRightsTabStrip);
    // Users without the right to manage rights get the "d" state letter.
    page << directory << propLink << datesLink << (rightsHeld ? u"" : u"d") << adminBlock;
    return WritePageOnce(writer, errorSink, page.ToString(), __LINE__, kMethod);
}
