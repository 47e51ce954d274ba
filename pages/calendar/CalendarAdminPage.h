// The administration page of the Calendar kind: one object per console request, made by
// CCalendar::DoHTMLAction. It opens a calendar's frame set or dispatches on the URL's "cmd" to
// the handler that writes the breadcrumb, tab frame, tab strips or properties form, or that takes
// the posted form back into the calendar and commits it.
//
// The class is spread over several files: CalendarAdminPage.cpp (dispatch, URL builders and the
// handler frame), CalendarAdminPageFrames.cpp (frame set, breadcrumb, tabs),
// CalendarAdminPageProperties.cpp (the properties form and its submission),
// CalendarAdminPageDates.cpp (the date views), CalendarAdminPageEdit.cpp (the editable views),
// CalendarAdminPageSubmit.cpp (their submission) and CalendarAdminPageVersion.cpp (what the forms
// drew).
#pragma once
#include <optional>

#include "ISBusinessCalendarDays.h"
#include "ISCalendar.h"
#include "PluginAdminPage.h"
#include "formfingerprint.h"
#include "morlib/sdate.h"
#include "morlib/sstrtok.h"
#include "repository/objects/infostore.h"

class CCalendarMonthPrinter;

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

    // ---- read-only date views and what all date views share (CalendarAdminPageDates.cpp) ----
    // The year ("std_yr", twelve months from the origin month) or quarter ("std_qr") view.
    HRESULT HandleGetStandardYearly(IRequest* request, IErrorSink* errorSink, const MorLib400::SDate& viewDate,
                                    const MorLib400::SDate& originDate, const MorLib400::SWCharString& viewType);
    // The view list box (HTML 11946); false, `listBox` untouched, without the URL data.
    bool GenerateCalendarTypeListBox(IRequest* request, IErrorSink* errorSink, const MorLib400::SDate& viewDate,
                                     const MorLib400::SDate& originDate, const MorLib400::SWCharString& viewType,
                                     MorLib400::SWCharString& listBox);
    // Three months from `firstDate`'s month as one HTML 11950 row; empty without the session locale.
    MorLib400::SWCharString GenerateMonthRow(const MorLib400::SDate& firstDate, CCalendarMonthPrinter& printer,
                                             bool showYear);
    // The month's name and year (string 61209), each HTML-encoded, joined by "&nbsp;&nbsp;" in
    // the locale's order.
    static MorLib400::SWCharString GetMonthCaption(const MorLib400::SDate& date, LCID locale);
    // Today's local date; always true.
    static bool SetToday(MorLib400::SDate& date);
    // The 1st of the origin's month in the year that makes the twelve months from it hold the
    // view date's month.
    static MorLib400::SDate GetYearStartDate(const MorLib400::SDate& viewDate, const MorLib400::SDate& originDate);
    // Strings 60100-60103 for quarters 1-4; empty (asserted) otherwise.
    static MorLib400::SWCharString GetQuarterName(int quarter);
    // The session's locale, 1024 when the session cannot tell; fails without a session.
    HRESULT GetSessionLocale(LCID& locale);

    // ---- editable date views (CalendarAdminPageEdit.cpp) ----
    // One month, day by day, each day annotated with the groups of rules that cover it.
    HRESULT HandleGetModifiableMonthly(IRequest* request, IErrorSink* errorSink, const MorLib400::SDate& viewDate,
                                       const MorLib400::SDate& originDate);
    // The weekday grid ("gen_mn_wkdy") or the day grid ("gen_mn_dt") with its date range.
    HRESULT HandleGetGenericMonthly(IRequest* request, IErrorSink* errorSink, const MorLib400::SDate& viewDate,
                                    const MorLib400::SDate& originDate, const MorLib400::SWCharString& viewType);
    // The label of a weekday-grid row: weeks 1-4, or -1 for the last week; empty (asserted) else.
    static MorLib400::SWCharString GetWeekName(int week);

    // ---- run-day submission (CalendarAdminPageSubmit.cpp) ----
    // What a run-day change step answers: S_OK or its failure, and, when it wrote an error page,
    // that page's result, which HandleSetDates answers in place of the failure.
    struct ChangeStep {
        ChangeStep(HRESULT result = S_OK) : hr(result) {}
        ChangeStep(HRESULT result, HRESULT pageResult) : hr(result), page(pageResult) {}
        // The page's result when the step wrote one, else the step's own.
        HRESULT Answer() const { return page ? *page : hr; }
        friend bool operator==(const ChangeStep& step, HRESULT result) { return step.hr == result; }
        HRESULT hr;
        std::optional<HRESULT> page;
    };
    // A grid's add made again on the calendar as stored now (another save came between the first
    // one's read and its write): the page goes on with that calendar, `collection` becomes the
    // one to commit and `changed` tells whether the add changed its rules.
    ChangeStep AddToStoredCalendar(IRequest* request, IErrorSink* errorSink, bool weekdays, MorLib400::SStrTok& runDays,
                                   ISInfoStore* infoStore, CComPtr<ISInfoObjects>& collection, bool& changed);
    ChangeStep SetMonthly(IRequest* request, IErrorSink* errorSink, const MorLib400::SDate& date,
                          MorLib400::SStrTok& runDays, MorLib400::SStrTok& removedGroups, ISCalendar* calendar);
    ChangeStep SetGenericMonthlyWeekDay(IRequest* request, IErrorSink* errorSink, MorLib400::SStrTok& runDays,
                                        ISBusinessCalendarDays* days);
    ChangeStep SetGenericMonthlyDate(IRequest* request, IErrorSink* errorSink, MorLib400::SStrTok& runDays,
                                     ISBusinessCalendarDays* days);
    // An unused date comes back as the invalid SDate().
    ChangeStep GetStartEndDatesFromRequest(IRequest* request, IErrorSink* errorSink, MorLib400::SDate& start,
                                           MorLib400::SDate& end);
    // The three posted fields at full width; a date that does not exist is refused naming the
    // field out of range.
    ChangeStep GetDateFromRequest(IRequest* request, IErrorSink* errorSink, const char16_t* yearField,
                                  const char16_t* monthField, const char16_t* dayField, MorLib400::SDate& date);
    ChangeStep AddMonthlyDay(IRequest* request, IErrorSink* errorSink, const MorLib400::SDate& start,
                             const MorLib400::SDate& end, LONG day, LONG dayOfWeek, LONG weekOfMonth,
                             ISBusinessCalendarDays* days);

    // The page's own URL ("?action=-10005") + "&cmd=" + cmd, then "&" + extra when not empty.
    static MorLib400::SWCharString BuildCommandURL(IRequest* request, IUrlData* urlData,
                                                   MorLib400::SWCharString cmd, MorLib400::SWCharString extra);
    // As BuildCommandURL with the URL's "id" (percent-encoded) as "id=...&sysobj" before extra.
    static MorLib400::SWCharString BuildObjectCommandURL(IRequest* request, IUrlData* urlData,
                                                         MorLib400::SWCharString cmd, MorLib400::SWCharString extra);
    // The new-calendar URL ("?action=-7&obtype=KorvaneEnterprise.Calendar") + "&cmd=" + cmd and extra.
    static MorLib400::SWCharString BuildNewCommandURL(IRequest* request, IUrlData* urlData,
                                                      MorLib400::SWCharString cmd, MorLib400::SWCharString extra);

    // ---- what the calendar's forms drew (CalendarAdminPageVersion.cpp) ----
    // The forms that post the calendar's state: the properties form (its title and description)
    // and the month form (one month's run days and the groups named in them). The grids, which
    // add rules and draw nothing stored, carry a draw of their own (formfingerprint.h).
    enum class CalendarForm { Properties, Month };
    // The fingerprint of what the form shows of the calendar as stored (`month`: the month form's
    // month), read as the form reads it.
    FormFingerprint StoredFingerprint(CalendarForm form, const MorLib400::SDate& month);
    // "&fp=" + that fingerprint, for the form's URL.
    MorLib400::SWCharString FingerprintPart(CalendarForm form, const MorLib400::SDate& month);
    // The month form's fingerprint of the month `month` whose week rows it drew as `weeks`.
    static FormFingerprint MonthDrawFingerprint(const MorLib400::SDate& month, const MorLib400::SWCharString& weeks);
    // The rules as the days property holds them, as a fingerprint (nothing held without one).
    MorLib400::SWCharString RulesFingerprint();
    // The week rows of the month form (HTML 11953 with the annotated day cells of HTML 11954);
    // `dayCount`, when given, receives the number of the month's days.
    MorLib400::SWCharString DrawMonthWeeks(ISCalendar* calendar, const MorLib400::SDate& month,
                                           long* dayCount = nullptr);
    // Whether a submission may change the calendar: true when its fingerprint is that of the
    // calendar as stored now, or when it carries none (an address made by hand). When it was drawn
    // from something else, the page that says the calendar changed since the page was opened is
    // written, with a link to `reloadURL`, and `pageResult` holds its result.
    bool IsFormCurrent(CalendarForm form, const MorLib400::SDate& month, IRequest* request, IUrlData* urlData,
                       IResponseWriter* writer, const MorLib400::SWCharString& reloadURL, HRESULT& pageResult);
    // The page that says the calendar changed since the page was opened (HTML 11968).
    static HRESULT WriteCalendarChangedPage(IRequest* request, IResponseWriter* writer,
                                            const MorLib400::SWCharString& reloadURL);
private:
    // The enterprise session, looked up once per page (a failed lookup is tried again next time).
    HRESULT CachedEnterpriseSession(ISEnterpriseSession** session);
    // Whether the user may create a calendar (kRightAddObjects on the calendars folder). When it
    // answers false it has written the page that says why and `pageResult` holds that writer's result.
    bool MayCreateCalendar(IResponseWriter* writer, IErrorSink* errorSink, HRESULT& pageResult);
    // The calendar's id; `fallback` (asserted) when it cannot be read.
    LONG CalendarId(LONG fallback);

    CComPtr<ISEnterpriseSession> m_pEnterpriseSession;
};
