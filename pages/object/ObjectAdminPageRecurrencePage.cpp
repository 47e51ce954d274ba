// The recurrence tab's page: the object's schedule as one form (HTML 11028) in the form's own
// vocabulary, the Calendar objects a schedule can follow with a year view of the chosen one, the
// begin and end, the retries and the events. The form's scripts call the page again with the
// values of a form not yet saved in the URL; those win over the stored schedule once checked.
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ISCalendar.h"
#include "ObjectAdminPage.h"
#include "ObjectAdminPageFrame.h"
#include "ObjectAdminPageRecurrence.h"
#include "ObjectAdminPageYearView.h"
#include "adminhelper.h"
#include "adminhelperCollection.h"
#include "adminhelperPosted.h"
#include "morlib/sdatetime.h"
#include "morlib/slocale.h"
#include "morlib/sresstring.h"
#include "morlib/swebencode.h"
#include "objectrights.h"
#include "repository/objects/infostore.h"
#include "repository/services/objectkindinterfaces.h"
#include "uvohelper/propnames.h"

using MorLib400::SDate;
using MorLib400::SDateTime;
using MorLib400::SLocale;
using MorLib400::SResString;
using MorLib400::SWCharString;
using MorLib400::SWebEncode;
using namespace objectpage;

namespace {

// Name under which this page reports itself: Obtain, AnswerGeneralError, WritePage and MethodText
// all receive it, so every error from this page is reported under the same handler.
constexpr char kHandler[] = "DisplayRecurrence";

// Templates of the page and its sections.
constexpr int kTplPage = 11028;
// The type-section templates. Step 11 picks one for the form type; the kept template is filled
// with the stored schedule's type number, and the other templates are filled with the disabled
// marker.
constexpr int kTplTypeDaily = 11673, kTplTypeWeekly = 11671, kTplTypeMonthly = 11676, kTplTypeOnce = 11678;
constexpr int kTplTypeCalendar = 11921, kTplTypeKept = 13232;
// The interval-section templates. They are filled with the form's days, hours and minutes, or
// weekday checks, followed by the read-only or disabled marker.
constexpr int kTplEveryXDays = 11683, kTplHoursMinutes = 11672, kTplWeekdays = 11681;
constexpr int kTplNthDay = 11675, kTplWeekdayOfWeek = 11677, kTplEveryXMonths = 11689;
// The no-calendars template replaces the interval section when the calendar query returns no
// objects. The list template gathers the options, the year view and the date section.
constexpr int kTplNoCalendars = 11984, kTplCalendarList = 11922;
// Each option template is filled with the calendar's ID and its HTML-escaped title. The chosen
// variant marks the option that matches the calendar template in use.
constexpr int kTplCalendarOption = 11769, kTplCalendarOptionChosen = 11770;
// The calendar variant is used when the schedule follows a calendar; its end time is filled as
// 23:59 rather than the stored end time.
constexpr int kTplDates = 11986, kTplDatesCalendar = 11987;
// Chosen by SLocale::PreferAmPmBeforeTime: 1 selects the AM/PM-before template, 2 the AM/PM-after
// template, and any other value the 24-hour template.
constexpr int kTplTimeAmPmBefore = 11680, kTplTimeAmPmAfter = 11679, kTplTime24 = 11682;
constexpr int kTplEvents = 11674, kTplOption = 11228;
constexpr int kTplMaySchedule = 11768, kTplMayNotSchedule = 13028, kTplUpdate = 11985, kTplReset = 12012;
constexpr int kTplQuickScheduleBack = 12013, kTplSaveAndReturn = 12017;
constexpr int kMsgCaption = 61230, kMsgCaptionQuickSchedule = 61231, kMsgUnlistedCalendar = 49975;
// Labels for a schedule event's dependency type: one for 0, one for 1, and one for every other
// value, including -1 when no schedule event could be read.
constexpr int kMsgDependencyType0 = 49850, kMsgDependencyType1 = 49851, kMsgDependencyTypeOther = 49852;


// The calendars and the events a schedule can name, each list read whole in name order. Every
// further batch seeks beyond the last object of the batch before by its ID, so no stored name
// becomes part of a query's text.
CompleteQuery CalendarQuery() {
    // Columns, source, a fixed condition on the object kind, and name order. The condition is a
    // literal, so no posted value enters this query.
    return {SWCharString(u"QO_ID, QO_NAME, QO_DESCRIPTION, QO_TEMPLATE_DAYS"), SWCharString(u"VY_SYSTEMOBJECTS"),
            SWCharString(u"QO_PROGID = 'KorvaneEnterprise.Calendar'"), SWCharString(WP_QO_NAME_T)};
}
// Same shape as the calendar query, for event objects; step 14 reads each result through ISEvent.
CompleteQuery EventQuery() {
    return {SWCharString(u"QO_ID, QO_NAME, QO_TYPE, QO_FEATURES"), SWCharString(u"VY_SYSTEMOBJECTS"),
            SWCharString(u"QO_PROGID = 'KorvaneEnterprise.Event'"), SWCharString(WP_QO_NAME_T)};
}

// Used for values that go inside script strings (URLs, the date delimiter, the date mask). Display
// text goes through Html instead.
SWCharString Script(const SWCharString& text) { return SWebEncode::JavaScriptEncode(text); }

// Each << fills the template's next value, so the order of the streamed values must follow the
// template's own order.
SResString Template(int id) { return LoadHTMLTemplate(id); }

// A decimal 32-bit URL value; false when the key is missing or its value is no such number.
bool UrlNumber(IUrlData* urlData, const char16_t* key, int64_t minValue, int64_t maxValue, int32_t& value) {
    // On any failure the output stays untouched. For example, "13" under the month range 1..12
    // returns false and leaves value as it was.
    SWCharString text;
    int64_t read = 0;
    if (!UrlValue(urlData, key, text) || ReadPostedNumber(text, {minValue, maxValue}, read) != PostedNumber::Number)
        return false;
    // The ranges passed here all fit in 32 bits, so the cast keeps the number.
    value = int32_t(read);
    return true;
}

// A date-time from five URL keys (year, month, day, hour, minute), used only when all five are
// present, decimal and make a real local time.
bool UrlDateTime(IUrlData* urlData, const char16_t* const keys[5], SDateTime& when) {
    // Each part is first checked on its own range. A day of 31 therefore passes for any month and
    // is caught only by IsValid below.
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (!UrlNumber(urlData, keys[0], 1, 9999, year) || !UrlNumber(urlData, keys[1], 1, 12, month) ||
        !UrlNumber(urlData, keys[2], 1, 31, day) || !UrlNumber(urlData, keys[3], 0, 23, hour) ||
        !UrlNumber(urlData, keys[4], 0, 59, minute))
        return false;
    const SDateTime read(year, month, day, hour, minute, 0, 0);
    // Rejects dates that pass the per-part ranges but do not exist, such as month 2 with day 31.
    if (!read.IsValid()) return false;
    // Written only on success, so the caller can fall back to the stored date.
    when = read;
    return true;
}

// The page's language tag from the locale table (the languages the console knows), never the
// request's own text; English for any other.
const char16_t* LanguageOfLocale(unsigned long locale) {
    // Only the primary language of the LCID is compared, so every regional variant maps to the
    // same tag.
    static constexpr struct {
        unsigned long primary;
        const char16_t* tag;
    } kLanguages[] = {{0x07, u"de"}, {0x09, u"en"}, {0x0C, u"fr"}, {0x11, u"ja"}, {0x12, u"ko"}};
    // The low ten bits of an LCID are its primary language; for example 0x040C & 0x3FF = 0x0C,
    // which gives "fr".
    for (const auto& language : kLanguages)
        if ((locale & 0x3FF) == language.primary) return language.tag;
    return u"en";
}

bool InList(ISIDCollection* list, LONG id) {
    LONG found = 0;
    // The collection is keyed as "#" plus the ID (42 becomes "#42"); a successful lookup means the
    // event is in the list. A null list gives false.
    return list && SUCCEEDED(list->get_Item(CComVariant((SWCharString(u"#") + Decimal(id)).c_str()), &found));
}

}  // namespace

// Appends one entry per calendar day of the schedule and does not clear entries first. On failure,
// failure carries an HRESULT; a successful read with a null result becomes E_POINTER, so the
// caller always reports a failing code.
bool ReadRunDayEntries(ISSchedulingInfo* schedule, std::vector<RecurrenceEntry>& entries, HRESULT& failure) {
    CComPtr<ISScheduleCalendarDays> days;
    failure = schedule->get_CalendarDays(&days);
    if (FAILED(failure) || !days) {
        if (SUCCEEDED(failure)) failure = E_POINTER;
        return false;
    }
    LONG count = 0;
    // If the count cannot be read it stays 0, and the loop then adds no entries.
    if (FAILED(days->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(pCalendarDays->get_Count(&lCount))");
    // The days collection is read by 1-based index.
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ISScheduleCalendarDay> day;
        failure = days->get_Item(CComVariant(i), &day);
        if (FAILED(failure) || !day) {
            if (SUCCEEDED(failure)) failure = E_POINTER;
            return false;
        }
        RecurrenceEntry entry;
        // A failed read is asserted and the entry keeps the value it was constructed with.
        if (FAILED(day->get_WeekNumber(&entry.weekNumber)))
            PageAssert(__LINE__, "SUCCEEDED(pDay->get_WeekNumber(&lWeekNumber))");
        if (FAILED(day->get_DayOfWeek(&entry.dayOfWeek)))
            PageAssert(__LINE__, "SUCCEEDED(pDay->get_DayOfWeek(&lDayOfWeek))");
        // An entry counts as dated when any of its six start or end parts reads non-zero; failed
        // reads count as zero. IsKeptSchedule shows a schedule with dated entries as kept.
        for (HRESULT (ISScheduleCalendarDay::*part)(LONG*) :
             {&ISScheduleCalendarDay::get_StartYear, &ISScheduleCalendarDay::get_StartMonth,
              &ISScheduleCalendarDay::get_StartDay, &ISScheduleCalendarDay::get_EndYear,
              &ISScheduleCalendarDay::get_EndMonth, &ISScheduleCalendarDay::get_EndDay}) {
            LONG value = 0;
            if (SUCCEEDED((day.p->*part)(&value)) && value != 0) entry.dated = true;
        }
        entries.push_back(entry);
    }
    return true;
}

// Writes the recurrence tab. It returns true when a page, either the form or an error page, was
// written, and false when the request could not be answered at all.
bool CObjectAdminPage::DisplayRecurrence(IRequest* request, IErrorSink* errorSink) {
    const std::string method = MethodText(kHandler);
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    CComPtr<IClientData> clientData;
    // All three request interfaces are needed; Obtain reports whichever one is missing.
    if (!Obtain(request, errorSink, writer, __LINE__, kHandler) || !Obtain(request, errorSink, urlData, __LINE__, kHandler) ||
        !Obtain(request, errorSink, clientData, __LINE__, kHandler))
        return false;
    bool written = false;
    // If the headers cannot be set, the result depends on whether anything was already written.
    if (!SetHeaders(request, errorSink, writer, written)) return written;

    // Step 2: language, directory, title.
    SWCharString acceptLanguage, directory;
    {
        CComBSTR text;
        // Optional: if the header cannot be read, the text stays empty and step 13 converts it
        // into a locale.
        if (SUCCEEDED(clientData->GetAcceptLanguage(&text))) acceptLanguage = BstrText(text);
    }
    if (!PageDirectory(request, writer, directory, written)) return written;
    if (!m_pInfoObj) return AnswerGeneralError(request, errorSink, kHandler);
    SWCharString title;
    {
        CComBSTR text;
        if (FAILED(m_pInfoObj->get_Title(&text))) PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_Title(&bstrTitle))");
        title = BstrText(text);
    }

    // Step 3: the schedule and its event lists.
    auto unavailable = [&](HRESULT hr, int line) {
        SWCharString message;
        ReportHResultError(errorSink, FAILED(hr) ? hr : E_FAIL, line, method.c_str(), message);
        return SUCCEEDED(WriteErrorMessagePage(writer, message));
    };
    CComPtr<ISSchedulingInfo> schedule;
    HRESULT hr = m_pInfoObj->get_SchedulingInfo(&schedule);
    if (FAILED(hr) || !schedule) return unavailable(hr, __LINE__);
    CComPtr<ISIDCollection> waitFor, triggers;
    // Dependencies are the events the schedule waits for and dependants are the events it triggers
    // (see step 14). Both lists must exist for the page to go on.
    if (FAILED(hr = schedule->get_Dependencies(&waitFor)) || !waitFor) return unavailable(hr, __LINE__);
    if (FAILED(hr = schedule->get_Dependants(&triggers)) || !triggers) return unavailable(hr, __LINE__);
    LONG waitCount = 0, triggerCount = 0;
    if (FAILED(waitFor->get_Count(&waitCount))) PageAssert(__LINE__, "SUCCEEDED(pDependencies->get_Count(&lCount))");
    if (FAILED(triggers->get_Count(&triggerCount))) PageAssert(__LINE__, "SUCCEEDED(pDependants->get_Count(&lCount))");
    // Any event, waited for or triggered, sets withEvents, which makes MapScheduleToForm pick the
    // even interval codes. For example, one waited event on an every-day schedule gives interval
    // "2".
    const LONG scheduleEventCount = waitCount + triggerCount;

    // Step 4: what the stored schedule says.
    RecurrenceScheduleFacts facts;
    facts.withEvents = scheduleEventCount > 0;
    {
        // If the type cannot be read it stays once.
        XqScheduleType type = xqScheduleTypeOnce;
        if (FAILED(schedule->get_Type(&type))) PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_Type(&type))");
        facts.type = type;
    }
    // These may be replaced by the URL's values in step 8.
    LONG retries = 0, retryInterval = 0;
    if (FAILED(schedule->get_RetriesAllowed(&retries)))
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_RetriesAllowed(&lRetries))");
    if (FAILED(schedule->get_RetryInterval(&retryInterval)))
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_RetryInterval(&lRetryInterval))");

    // Step 5: the object's ID parameters.
    SWCharString id;
    // The id key is required; without it the missing-parameter page is written. Every link built
    // in step 15 starts from the id parameters.
    if (!UrlValue(urlData, u"id", id)) {
        ReportErrorMessage(errorSink, __LINE__, method.c_str(),
                           (SResString(kMsgMissingKey, u'%') << SWCharString(u"id")).ToString());
        return SUCCEEDED(WriteMissingParameterPage(writer, u"id"));
    }
    SWCharString idParameters;
    AddParameter(idParameters, u"id", UrlPart(id));

    // Step 6: rights and quick-schedule state.
    // A run that has started or ended is shown as it ran, with nothing to save or schedule.
    const bool finished = IsStartedOrEndedInstance();
    const bool maySchedule = !finished && MaySchedule(m_pInfoObj);
    // In quick-schedule mode the edit right is not checked, so mayEdit stays true unless the run
    // has started or ended. The reschedule flag is carried into every link.
    const bool quickSchedule = HasUrlKey(urlData, u"qsched");
    bool reschedule = false, mayEdit = true;
    SWCharString packageId;  // of the object package whose member is scheduled in the wizard
    if (quickSchedule) {
        if (HasUrlKey(urlData, u"reschedmod")) {
            reschedule = true;
            AddParameter(idParameters, u"reschedmod", u"true");
        }
        UrlValue(urlData, u"objpkgid", packageId);
    } else {
        mayEdit = MayEdit(m_pInfoObj);
    }
    if (finished) mayEdit = false;
    // When either right holds, both markers are blank and the form's inputs stay live.
    const bool enabled = maySchedule || mayEdit;
    const SWCharString disabledMarker = enabled ? u"" : u"DISABLED";
    const SWCharString readOnlyMarker = enabled ? u"" : u"READONLY";

    // Step 7: the schedule in the form's words.
    {
        VARIANT_BOOL rightNow = VARIANT_FALSE;
        if (FAILED(schedule->get_RightNow(&rightNow)))
            PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_RightNow(&vbRightNow))");
        facts.rightNow = rightNow != VARIANT_FALSE;
    }
    if (FAILED(schedule->get_IntervalDays(&facts.intervalDays)))
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_IntervalDays(&nDays))");
    if (FAILED(schedule->get_IntervalHours(&facts.intervalHours)))
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_IntervalHours(&nHours))");
    if (FAILED(schedule->get_IntervalMinutes(&facts.intervalMinutes)))
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_IntervalMinutes(&nMinutes))");
    if (FAILED(schedule->get_IntervalMonths(&facts.intervalMonths)))
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_IntervalMonths(&lMonths))");
    if (FAILED(schedule->get_IntervalNthDay(&facts.intervalNthDay)))
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_IntervalNthDay(&nNthDay))");
    // The calendar template is read here only for type 9. Step 12 reads it again when a calendar
    // form has no posted choice.
    if (facts.type == 9 && FAILED(schedule->get_CalendarTemplate(&facts.calendarTemplate)))
        PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_CalendarTemplate(&lCalendarTemplate))");
    // Only types 3 and 8 take their form from run-day entries. A failed read writes the general
    // error page instead of the form.
    if (facts.type == 3 || facts.type == 8) {
        if (!ReadRunDayEntries(schedule, facts.entries, hr)) {
            SWCharString message;
            ReportHResultError(errorSink, hr, __LINE__, method.c_str(), message);
            return SUCCEEDED(WriteGeneralErrorPage(writer));
        }
    }
    RecurrenceForm form;
    MapScheduleToForm(facts, form);

    // Step 8: a form not yet saved, when its four keys are sound.
    {
        SWCharString type, interval, count, every;
        LONG urlRetries = 0, urlRetryInterval = 0;
        // All four keys must be present and pass AcceptUrlRecurrence. The kept type is accepted
        // only when the stored schedule is itself kept, so a stored every-day schedule posted with
        // the kept type keeps its own form. Only type, interval and retries come from the URL; the
        // form's other values stay as stored.
        if (UrlValue(urlData, u"type", type) && UrlValue(urlData, u"interval", interval) &&
            UrlValue(urlData, u"retryCount", count) && UrlValue(urlData, u"retryInterval", every) &&
            AcceptUrlRecurrence(type, interval, count, every, urlRetries, urlRetryInterval) &&
            (type != SWCharString(kKeptFormType) || form.formType == SWCharString(kKeptFormType))) {
            form.formType = type;
            form.interval = interval;
            retries = urlRetries;
            retryInterval = urlRetryInterval;
        }
    }
    // Decided after the URL override, so an unsaved switch to the calendar type already shows the
    // calendar sections.
    const bool byCalendar = form.formType == SWCharString(u"c");

    // Step 9: the chosen calendar and the first month of its year view.
    SDate displayMonth = SDate::Today();
    // -1 means no calendar was posted or the posted value was not decimal; step 12 then uses the
    // stored template.
    LONG calendarTemplate = -1;
    if (byCalendar) {
        SWCharString text;
        if (UrlValue(urlData, u"calendar_selected", text) && !ReadDecimal(text, calendarTemplate)) calendarTemplate = -1;
        // ParseMonthKey falls back to today on a malformed key; "2024_7" gives the first of July
        // 2024.
        if (UrlValue(urlData, u"DisplayDate", text)) displayMonth = ParseMonthKey(text);
    }

    // Step 10: the object's collection and InfoStore.
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    // Either pointer may stay null if its read fails; infoStore is passed to GetCompleteCollection
    // as it is.
    if (FAILED(m_pInfoObj->get_ParentInfoObjects(&collection)))
        PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ParentInfoObjects(&pThisColl))");
    if (collection && FAILED(collection->get_InfoStore(&infoStore)))
        PageAssert(__LINE__, "SUCCEEDED(pThisColl->get_InfoStore(&pInfoStore))");

    // Step 11: type and interval sections.
    const SWCharString& interval = form.interval;
    // Exact string comparison, so "02" matches no code.
    auto intervalIs = [&](std::initializer_list<const char16_t*> codes) {
        for (const char16_t* code : codes)
            if (interval == SWCharString(code)) return true;
        return false;
    };
    SWCharString typeSection, intervalSection, dateSection, eventsSection;
    // Dates are shown and events hidden unless a branch below changes them.
    bool showDates = true, hideDateInputs = false, showEvents = false, noCalendars = false;
    const SWCharString& formType = form.formType;
    // Intervals 5/6 show every X days, 3/4 show hours and minutes, and 1/2 show no interval
    // section. The even codes are the with-events variants.
    if (formType == SWCharString(u"d")) {
        typeSection = (Template(kTplTypeDaily) << disabledMarker).ToString();
        if (intervalIs({u"5", u"6"}))
            intervalSection = (Template(kTplEveryXDays) << form.days << readOnlyMarker).ToString();
        else if (intervalIs({u"3", u"4"}))
            intervalSection = (Template(kTplHoursMinutes) << form.hours << form.minutes << readOnlyMarker).ToString();
        showEvents = intervalIs({u"2", u"4", u"6"});
    } else if (formType == SWCharString(u"w")) {
        typeSection = (Template(kTplTypeWeekly) << disabledMarker).ToString();
        SResString weekdays = Template(kTplWeekdays);
        // One CHECKED or blank per weekday, in form-code order from Monday (code 0) to Sunday
        // (code 6), followed by the disabled marker.
        for (bool checked : form.weekdays) weekdays << (checked ? u"CHECKED" : u"");
        intervalSection = (weekdays << disabledMarker).ToString();
        showEvents = intervalIs({u"2"});
    } else if (formType == SWCharString(u"m")) {
        typeSection = (Template(kTplTypeMonthly) << disabledMarker).ToString();
        // The nth-day and weekday-of-week sections take only the marker; their values (dayOfMonth,
        // week, weekdayCode) go into the page itself in step 16. Intervals 7 to 10 have no
        // interval section.
        if (intervalIs({u"1", u"2"})) intervalSection = (Template(kTplNthDay) << disabledMarker).ToString();
        else if (intervalIs({u"3", u"4"})) intervalSection = (Template(kTplWeekdayOfWeek) << disabledMarker).ToString();
        else if (intervalIs({u"5", u"6"}))
            intervalSection = (Template(kTplEveryXMonths) << form.months << readOnlyMarker).ToString();
        showEvents = intervalIs({u"2", u"4", u"6", u"8", u"10"});
    } else if (byCalendar) {
        // Its type and interval sections are built in step 12 once the calendars are known.
        showEvents = intervalIs({u"2"});
    } else if (formType == SWCharString(u"n")) {
        showDates = false;
    } else if (formType == SWCharString(kKeptFormType)) {
        // Shows the stored schedule type number, since the form has no words for it.
        typeSection = (Template(kTplTypeKept) << Decimal(facts.type)).ToString();
        showEvents = intervalIs({u"2"});
    } else {
        // The once type is handled here. Intervals 1 and 2 are run now (with events, as in
        // kRunNowWithEventsRow), so they have no dates; 3 and 4 are once at a date.
        typeSection = (Template(kTplTypeOnce) << disabledMarker).ToString();
        showEvents = intervalIs({u"2", u"4"});
        showDates = !intervalIs({u"1", u"2"});
    }

    // Step 12: the calendars a schedule can follow, with the chosen one's year view.
    SResString calendarList = Template(kTplCalendarList);
    if (byCalendar) {
        CComPtr<ISInfoObjects> calendars;
        SWCharString message;
        hr = GetCompleteCollection(errorSink, infoStore, CalendarQuery(), calendars, message);
        if (FAILED(hr) || !calendars) return SUCCEEDED(WriteErrorMessagePage(writer, message));
        if (FAILED(calendars->Reset())) PageAssert(__LINE__, "SUCCEEDED(pCalendars->Reset())");
        LONG count = 0;
        if (FAILED(calendars->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(pCalendars->get_Count(&lCount))");
        // With no calendars, a notice replaces the interval section, dates and events are hidden,
        // and step 15 offers no update button.
        if (count < 1) {
            intervalSection = Template(kTplNoCalendars).ToString();
            noCalendars = true;
            showDates = showEvents = false;
        } else {
            typeSection = (Template(kTplTypeCalendar) << disabledMarker).ToString();
            // No posted choice, so the stored calendar template becomes the chosen one.
            if (calendarTemplate < 0)
                if (FAILED(schedule->get_CalendarTemplate(&calendarTemplate)))
                    PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_CalendarTemplate(&lCalendarTemplate))");
            SWCharString options;
            CComPtr<ISInfoObject> chosen;
            for (LONG i = 1; i <= count; ++i) {
                CComPtr<ISInfoObject> calendar;
                // Calendars whose item, ID or title cannot be read are left out of the list.
                if (FAILED(calendars->get_Item(CComVariant(i), &calendar)) || !calendar) continue;
                LONG calendarId = 0;
                CComBSTR name;
                if (FAILED(calendar->get_ID(&calendarId)) || FAILED(calendar->get_Title(&name))) continue;
                const bool isChosen = calendarId == calendarTemplate;
                if (isChosen) chosen = calendar;
                options += (Template(isChosen ? kTplCalendarOptionChosen : kTplCalendarOption) << Decimal(calendarId)
                            << Html(BstrText(name)))
                               .ToString();
            }
            // A stored calendar the list does not hold (the user may not see it) stays chosen, so
            // that the form posts back what is stored.
            LONG storedTemplate = -1;
            // Only a stored template that is also the current choice is added. A posted ID that is
            // neither listed nor stored gets no option.
            if (!chosen && calendarTemplate > 0 && SUCCEEDED(schedule->get_CalendarTemplate(&storedTemplate)) &&
                storedTemplate == calendarTemplate)
                options += (Template(kTplCalendarOptionChosen)
                            << Decimal(calendarTemplate)
                            << Html((SResString(kMsgUnlistedCalendar, u'%') << Decimal(calendarTemplate)).ToString()))
                               .ToString();
            calendarList << options;
            // The year view needs the ISCalendar interface. Without it, the same three slots get
            // the hidden class and blanks, and the date inputs become hidden fields.
            CComQIPtr<ISCalendar> chosenCalendar(chosen);
            if (chosenCalendar) {
                CComBSTR description;
                if (FAILED(chosen->get_Description(&description)))
                    PageAssert(__LINE__, "SUCCEEDED(pCalendar->get_Description(&bstrDescription))");
                SWCharString yearView;
                CComPtr<ISEnterpriseSession> session;
                GetEnterpriseSession(&session);
                // If the year view cannot be built, it is left out and the rest of the calendar
                // section is still shown.
                if (!BuildYearViewHTML(session, chosenCalendar, displayMonth, yearView)) yearView = SWCharString();
                calendarList << u"list" << Html(BstrText(description)) << yearView;
            } else {
                if (chosen)
                    PageAssert(__LINE__, "false", "Failed to retrieve ISCalendar interface from calendar infoobject");
                calendarList << u"clsHidden" << u"" << u"";
                hideDateInputs = true;
            }
            calendarList << disabledMarker;
        }
    }

    // Step 13: begin and end.
    const unsigned long locale = SLocale::Rfc1766ToLcid(acceptLanguage);
    SWCharString delimiter, scriptMask;
    // These defaults are still streamed into the page when no dates are shown.
    bool dayFirst = false, monthFirst = true;
    if (showDates) {
        delimiter = SLocale::GetDateDelimiterForFormat(locale);
        dayFirst = SLocale::PreferDayBeforeMonth(locale);
        monthFirst = SLocale::PreferMonthBeforeYear(locale);
        // For example, dayFirst and monthFirst both true with delimiter "." give "d.M.yyyy"; both
        // false with "/" give "yyyy/M/d".
        auto mask = [&](const char16_t* d, const char16_t* m, const char16_t* y) {
            const SWCharString dayMonth = dayFirst ? SWCharString(d) + delimiter + m : SWCharString(m) + delimiter + d;
            return monthFirst ? dayMonth + delimiter + y : SWCharString(y) + delimiter + dayMonth;
        };
        const SWCharString displayMask = mask(u"d", u"M", u"yyyy");
        // The scripts' mask uses two-letter day and month fields, while the display mask drives
        // SDateTime::Format.
        scriptMask = mask(u"dd", u"mm", u"yyyy");

        static const char16_t* const kStartKeys[5] = {u"StartYear", u"StartMonth", u"StartDay", u"StartHour",
                                                      u"StartMinute"};
        static const char16_t* const kEndKeys[5] = {u"EndYear", u"EndMonth", u"EndDay", u"EndHour", u"EndMinute"};
        // A posted date-time wins only when all five of its keys are sound; otherwise the stored
        // begin or end date is used.
        auto moment = [&](const char16_t* const keys[5], bool begin) {
            SDateTime when;
            if (UrlDateTime(urlData, keys, when)) return when;
            DATE stored = 0;
            if (FAILED(begin ? schedule->get_BeginDate(&stored) : schedule->get_EndDate(&stored)))
                PageAssert(__LINE__, "SUCCEEDED(pSchedInfo->get_BeginDate(&date))");
            return MorLib400::qocDATEToSDateTime(stored);
        };
        // Begin and end are decided separately, so a posted begin can appear next to a stored end.
        const SDateTime begin = moment(kStartKeys, true), end = moment(kEndKeys, false);
        const SDateTime::Fields b = begin.GetFields(), e = end.GetFields();
        const bool calendarEnd = byCalendar;
        const int timeTemplate = [&] {
            switch (SLocale::PreferAmPmBeforeTime(locale)) {
                case 1: return kTplTimeAmPmBefore;
                case 2: return kTplTimeAmPmAfter;
                default: return kTplTime24;
            }
        }();
        // The values are streamed in the template's order; the last one makes the date inputs
        // hidden fields or text boxes.
        dateSection = (Template(calendarEnd ? kTplDatesCalendar : kTplDates)
                       << directory << long(b.hour) << long(b.minute) << begin.Format(displayMask)
                       << long(calendarEnd ? 23 : e.hour) << long(calendarEnd ? 59 : e.minute)
                       << end.Format(displayMask) << readOnlyMarker
                       << (Template(timeTemplate) << u"Start" << disabledMarker).ToString()
                       << (Template(timeTemplate) << u"End" << disabledMarker).ToString()
                       << (hideDateInputs ? u"hidden" : u"text"))
                          .ToString();
    }
    // For a calendar schedule the date section is placed inside the calendar list and then
    // cleared, so it is not shown a second time.
    if (byCalendar && !noCalendars) {
        intervalSection = (calendarList << dateSection).ToString();
        dateSection = SWCharString();
    }

    // Step 14: the events the schedule waits for and triggers.
    if (showEvents) {
        CComPtr<ISInfoObjects> events;
        SWCharString message;
        hr = GetCompleteCollection(errorSink, infoStore, EventQuery(), events, message);
        if (FAILED(hr) || !events) return SUCCEEDED(WriteErrorMessagePage(writer, message));
        if (FAILED(events->Reset())) PageAssert(__LINE__, "SUCCEEDED(pEvents->Reset())");
        LONG count = 0;
        if (FAILED(events->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(pEvents->get_Count(&lCount))");
        SWCharString waitAvailable, waitSelected, triggerAvailable, triggerSelected;
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> object;
            if (FAILED(events->get_Item(CComVariant(i), &object)) || !object) continue;
            CComQIPtr<ISEvent> event(object);
            LONG eventId = 0, eventType = 0;
            CComBSTR name;
            // Objects that are not events, or whose ID, name or type cannot be read, are skipped.
            if (!event || FAILED(object->get_ID(&eventId)) || FAILED(event->get_EventName(&name)) ||
                FAILED(event->get_EventType(&eventType)))
                continue;
            SWCharString label = BstrText(name);
            // Schedule events get their dependency type in the label and are the only ones listed
            // as triggers; any event can be waited for.
            if (eventType == kEventTypeSchedule) {
                LONG dependencyType = -1;
                CComPtr<ISScheduleEvent> scheduleEvent;
                if (SUCCEEDED(event->get_ScheduleEvent(&scheduleEvent)) && scheduleEvent)
                    if (FAILED(scheduleEvent->get_DependencyType(&dependencyType)))
                        PageAssert(__LINE__, "SUCCEEDED(pScheduleEvent->get_DependencyType(&lType))");
                const int kind = dependencyType == 0   ? kMsgDependencyType0
                                 : dependencyType == 1 ? kMsgDependencyType1
                                                       : kMsgDependencyTypeOther;
                label += SWCharString(u" (") + Message(kind) + SWCharString(u")");
            }
            const SWCharString option = (Template(kTplOption) << Decimal(eventId) << Html(label) << u"").ToString();
            (InList(waitFor, eventId) ? waitSelected : waitAvailable) += option;
            if (eventType == kEventTypeSchedule) (InList(triggers, eventId) ? triggerSelected : triggerAvailable) += option;
        }
        eventsSection = (Template(kTplEvents) << waitAvailable << waitSelected << triggerAvailable << triggerSelected
                         << disabledMarker << (enabled ? u"" : u"d") << directory)
                            .ToString();
    }

    // Step 15: links and texts.
    // A package's member keeps its package through a reload and into the submission.
    SWCharString pageParameters = idParameters;
    // packageId is read only in quick-schedule mode, so outside it no package parameter is added.
    if (!packageId.empty()) AddParameter(pageParameters, u"objpkgid", UrlPart(packageId));
    // What the form drew travels through every redraw from the user's values to its Save.
    const SWCharString fingerprint = ScheduleFingerprintPart(errorSink, ScheduleForm::Recurrence, urlData, u"recurr");
    SWCharString recurrenceURL = BuildCommandURL(request, urlData, u"recurr", pageParameters);
    // Only the reload link gets the quick-schedule key.
    if (quickSchedule) recurrenceURL += u"&qsched=true";
    recurrenceURL += fingerprint;
    const SWCharString submitURL = BuildCommandURL(request, urlData, u"set_recurr", pageParameters) + fingerprint;
    const SWCharString caption = Message(quickSchedule ? kMsgCaptionQuickSchedule : kMsgCaption);
    const SWCharString language = LanguageOfLocale(locale);
    // The form stays writable for an editor, or for a scheduler on any type except run now.
    const bool formOpen = mayEdit || (maySchedule && formType != SWCharString(u"n"));

    SWCharString scheduleButton = maySchedule ? (Template(kTplMaySchedule) << directory << u"").ToString()
                                              : (Template(kTplMayNotSchedule) << directory).ToString();
    SWCharString updateButton;
    // An update button is shown unless there are no calendars or this is a first quick schedule. A
    // first quick schedule of a package member gets save-and-return instead; an empty button hides
    // its slot.
    if (!noCalendars && !(quickSchedule && !reschedule))
        updateButton = (Template(kTplUpdate) << directory << (mayEdit ? u"" : u"d")).ToString();
    else if (!noCalendars && quickSchedule && !packageId.empty())
        // A package's member in the wizard: saved, then back to the package.
        updateButton = (Template(kTplSaveAndReturn) << directory
                        << Script(PackageMembersURL(request, urlData, packageId, u"qschedupdatecomps")))
                           .ToString();
    SWCharString resetButton;
    // The reset button is offered only outside quick-schedule mode.
    if (!quickSchedule) resetButton = (Template(kTplReset) << directory << (formOpen ? u"" : u"d")).ToString();
    SWCharString backButton;
    if (quickSchedule) {
        SWCharString parameters = idParameters;
        VARIANT_BOOL isInstance = VARIANT_FALSE;
        // An instance's back link opens its parent; any other object's back link opens the object
        // itself.
        if (SUCCEEDED(m_pInfoObj->get_Instance(&isInstance)) && isInstance != VARIANT_FALSE) {
            LONG parentId = 0;
            if (FAILED(m_pInfoObj->get_ParentID(&parentId)))
                PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ParentID(&lParentID))");
            parameters = SWCharString();
            AddParameter(parameters, u"id", Decimal(parentId));
        }
        backButton = (Template(kTplQuickScheduleBack) << directory
                      << Script(BuildInfoObjectURL(HTMLActionOpenObject, parameters)) << u"true")
                         .ToString();
    }

    // Step 16: the page.
    SResString page = Template(kTplPage);
    // Values are streamed in the page template's order. The calendar template and month key are
    // left blank unless the schedule follows a calendar.
    page << directory << language << Script(recurrenceURL) << form.dayOfMonth << form.week << form.weekdayCode
         << form.formType << form.interval << recurrenceURL << Html(title) << Script(submitURL) << typeSection
         << intervalSection << dateSection << eventsSection << Decimal(retries) << Decimal(retryInterval)
         << (byCalendar ? Decimal(calendarTemplate) : SWCharString())
         << (byCalendar ? FormatMonthKey(displayMonth) : SWCharString()) << scheduleButton << updateButton
         << (updateButton.empty() ? u"clsHidden" : u"list") << disabledMarker << resetButton
         << (formOpen ? u"" : u"READONLY") << TrueFalse(mayEdit) << TrueFalse(maySchedule) << Html(caption)
         << backButton << TrueFalse(reschedule) << TrueFalse(GetRecurrencePageFlag()) << Script(delimiter)
         << TrueFalse(dayFirst) << TrueFalse(monthFirst) << Script(scriptMask);
    // The page's result is whatever WritePage returns.
    return WritePage(writer, errorSink, page.ToString(), __LINE__, kHandler);
}
