// The administration page of the Calendar kind: one object per console request, made by
// CCalendar::DoHTMLAction. It opens a calendar's frame set or dispatches on the URL's "cmd" to
// the handler that writes the breadcrumb, tab frame, tab strips or properties form, or that takes
// the posted form back into the calendar and commits it.
//
// The class is spread over several files: CalendarAdminPage.cpp (dispatch, URL builders and the
// handler frame), CalendarAdminPageFrames.cpp (frame set, breadcrumb, tabs),
// CalendarAdminPageProperties.cpp (the properties form and its submission) and
// CalendarAdminPageDates.cpp (the date views).
#pragma once
#include "PluginAdminPage.h"
#include "repository/infostore.h"

class CCalendarAdminPage : public CPluginAdminPage {
public:
    // The page works on the calendar through this InfoObject; it keeps a counted reference.
    explicit CCalendarAdminPage(ISInfoObject* infoObject);
    ~CCalendarAdminPage() override;

    // Dispatches on the URL's "cmd" (exact, case-sensitive); without "cmd" opens the frame set.
    HRESULT HandleRequest(IRequest* request, IErrorSink* errorSink) override;

    // The frame set: breadcrumb frame and tab frame. `objectId` -1 takes the calendar's own id;
    // `tab` null takes the URL's "tab", or "prop_tab".
    HRESULT HandleOpenCalendar(IRequest* request, IErrorSink* errorSink, LONG objectId, const char16_t* tab);
    HRESULT HandleGetBreadCrumb(IRequest* request, IErrorSink* errorSink);
    HRESULT HandleGetTabFrame(IRequest* request, IErrorSink* errorSink);
    HRESULT HandleGetTabs(IRequest* request, IErrorSink* errorSink, const MorLib400::SWCharString& tab);
    HRESULT HandleGetRightTab(IRequest* request, IUrlData* urlData, IErrorSink* errorSink);
    HRESULT HandleGetProperties(IRequest* request, IErrorSink* errorSink, bool newObject);
    // `newObject`: "set_prop" (a calendar being created) rather than "update_prop"; it chooses
    // the right the user must hold before anything is changed.
    HRESULT HandleSetProperties(IRequest* request, IErrorSink* errorSink, bool newObject);
    HRESULT HandleGetDates(IRequest* request, IErrorSink* errorSink, const MorLib400::SWCharString& viewType);
    HRESULT HandleSetDates(IRequest* request, IErrorSink* errorSink);

    // The page's own URL ("?action=-10005") + "&cmd=" + cmd, then "&" + extra when not empty.
    static MorLib400::SWCharString BuildCommandURL(IRequest* request, IUrlData* urlData,
                                                   MorLib400::SWCharString cmd, MorLib400::SWCharString extra);
    // As BuildCommandURL with the URL's "id" (percent-encoded) as "id=...&sysobj" before extra.
    static MorLib400::SWCharString BuildObjectCommandURL(IRequest* request, IUrlData* urlData,
                                                         MorLib400::SWCharString cmd, MorLib400::SWCharString extra);
    // The new-calendar URL ("?action=-7&obtype=KorvaneEnterprise.Calendar") + "&cmd=" + cmd and extra.
    static MorLib400::SWCharString BuildNewCommandURL(IRequest* request, IUrlData* urlData,
                                                      MorLib400::SWCharString cmd, MorLib400::SWCharString extra);

private:
    // The enterprise session, looked up once per page (a failed lookup is tried again next time).
    HRESULT CachedEnterpriseSession(ISEnterpriseSession** session);
    // Whether the user may create a calendar (right 1 on the calendars folder). When it answers
    // false it has written the page that says why and `pageResult` holds that writer's result.
    bool MayCreateCalendar(IResponseWriter* writer, IErrorSink* errorSink, HRESULT& pageResult);
    // Right 6, or right 0x20000006 as the calendar's owner.
    bool MayEditCalendar();
    // The calendar's id; `fallback` (asserted) when it cannot be read.
    LONG CalendarId(LONG fallback);

    CComPtr<ISEnterpriseSession> m_pEnterpriseSession;
};
