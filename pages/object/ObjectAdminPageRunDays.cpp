// The run-day entries of a calendar-type schedule in words. Dated entries are described by the
// same routine as the Calendar's rules (ruledescription.h), so an entry reads as the rule it
// stands for; entries without dates get the weekday list, and with a week number the week line.
#include "ObjectAdminPageRunDays.h"

#include <vector>

#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "morlib/morlib.h"
#include "morlib/slocale.h"
#include "morlib/sresstring.h"
#include "pageassert.h"
#include "ruledescription.h"
#include "sourceline.h"

using MorLib400::SLocale;
using MorLib400::SResString;
using MorLib400::SWCharString;

namespace {

constexpr int kTplWeekdayEntries = 11632;
constexpr int kTplEntries = 11633;
constexpr int kStrWeekEntry = 48036;
// Names the member that calls BuildRunDayEntriesHTML, so that every failure it reports points at
// GetRecurrPropCalendar.
constexpr char kMethod[] = "CObjectAdminPage::GetRecurrPropCalendar";

// The base library's long day name of index 0 (Sunday) .. 6 (Saturday), in the thread's
// resource language.
SWCharString GetLongDay(int index) {
    // Shifts the 0-based index to the 1-based one handed to SLocale, so index 0 (Sunday) is asked
    // for as 1 and index 6 as 7.
    return SLocale::GetWeekdayString(index + 1, MorLib400::SResManager::GetThreadLocale());
}

// Wraps the text in one list-class table cell; the text is inserted exactly as it is given.
SWCharString Row(const SWCharString& text) {
    return SWCharString(u"<tr><td class='list'>") + text + SWCharString(u"</td></tr>");
}

// One calendar-day entry read into plain fields, so each entry is queried once and then sorted and
// described from this copy; 0 in any field means "any".
struct EntryFields {
    LONG startDay = 0, startMonth = 0, startYear = 0, endDay = 0, endMonth = 0, endYear = 0;
    LONG weekNumber = 0, dayOfWeek = 0;
    // Only the six start and end fields count, not weekNumber or dayOfWeek: an entry with just
    // startMonth 3 is dated, while one with only weekNumber 2 is not.
    bool HasDate() const { return startDay || startMonth || startYear || endDay || endMonth || endYear; }
};

// A getter that fails leaves its field 0 (any).
void ReadEntry(ISScheduleCalendarDay* day, EntryFields& f) {
    // A failing getter raises PageAssert and the reading goes on, so the following fields are
    // still read.
    if (FAILED(day->get_StartDay(&f.startDay))) PageAssert(__LINE__, "SUCCEEDED(pDay->get_StartDay(&lStartDay))");
    if (FAILED(day->get_StartMonth(&f.startMonth)))
        PageAssert(__LINE__, "SUCCEEDED(pDay->get_StartMonth(&lStartMonth))");
    if (FAILED(day->get_StartYear(&f.startYear))) PageAssert(__LINE__, "SUCCEEDED(pDay->get_StartYear(&lStartYear))");
    if (FAILED(day->get_EndDay(&f.endDay))) PageAssert(__LINE__, "SUCCEEDED(pDay->get_EndDay(&lEndDay))");
    if (FAILED(day->get_EndMonth(&f.endMonth))) PageAssert(__LINE__, "SUCCEEDED(pDay->get_EndMonth(&lEndMonth))");
    if (FAILED(day->get_EndYear(&f.endYear))) PageAssert(__LINE__, "SUCCEEDED(pDay->get_EndYear(&lEndYear))");
    if (FAILED(day->get_WeekNumber(&f.weekNumber)))
        PageAssert(__LINE__, "SUCCEEDED(pDay->get_WeekNumber(&lWeekNumber))");
    if (FAILED(day->get_DayOfWeek(&f.dayOfWeek))) PageAssert(__LINE__, "SUCCEEDED(pDay->get_DayOfWeek(&lDayOfWeek))");
}

}  // namespace

// Codes 1-7 map to indexes 0-6: code 2 gives GetLongDay(1), Monday. Negative codes and codes above
// 7 fall to the empty text.
SWCharString GetWeekdayListText(LONG code) {
    if (code >= 1 && code <= 7) return GetLongDay(int(code - 1));
    if (code != 0) return SWCharString();
    SWCharString text;
    // Indexes 1 to 6 and then 0 put Sunday last.
    for (int index : {1, 2, 3, 4, 5, 6, 0}) {
        // The separator goes before every name except the first.
        if (!text.empty()) text += u", ";
        text += GetLongDay(index);
    }
    return text;
}

// Copies the eight values into RuleDescriptionFields so that a dated entry is worded by
// DescribeRule; __FILE__ is passed to it as the source for its own reports.
SWCharString DescribeScheduleCalendarDay(LONG startDay, LONG startMonth, LONG startYear, LONG endDay, LONG endMonth,
                                         LONG endYear, LONG weekNumber, LONG dayOfWeek, LONG locale) {
    RuleDescriptionFields fields;
    fields.startDay = startDay, fields.startMonth = startMonth, fields.startYear = startYear;
    fields.endDay = endDay, fields.endMonth = endMonth, fields.endYear = endYear;
    fields.weekNumber = weekNumber, fields.dayOfWeek = dayOfWeek;
    return DescribeRule(fields, locale, __FILE__);
}

bool BuildRunDayEntriesHTML(IErrorSink* errorSink, ISSchedulingInfo* schedulingInfo, LONG locale,
                            SWCharString& html) {
    // Reports hr with the caller's line and kMethod, then yields false; `html` is not touched on
    // this path.
    auto fail = [&](HRESULT hr, int line) {
        SWCharString message;
        ReportHResultError(errorSink, hr, line, kMethod, message);
        return false;
    };
    // A null scheduling info is reported as E_POINTER.
    if (!schedulingInfo) return fail(E_POINTER, __LINE__);
    CComPtr<ISScheduleCalendarDays> days;
    HRESULT hr = schedulingInfo->get_CalendarDays(&days);
    // A call that succeeds but returns no collection is reported as E_POINTER instead of its
    // success code.
    if (FAILED(hr) || !days) return fail(FAILED(hr) ? hr : E_POINTER, __LINE__);
    LONG count = 0;
    // If get_Count fails, count stays 0: the loop does not run, no block is built, and `html`
    // becomes the empty text with true returned.
    if (FAILED(days->get_Count(&count))) PageAssert(__LINE__, "SUCCEEDED(pDays->get_Count(&lCount))");

    // Every entry is read once; the three lists keep the entries in index order.
    std::vector<EntryFields> weekdayEntries, weekEntries, datedEntries;
    // The collection is indexed from 1 to count, with the index passed as a VARIANT.
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ISScheduleCalendarDay> day;
        hr = days->get_Item(CComVariant(i), &day);
        // One unreadable item aborts the whole build, and the entries already read are dropped.
        if (FAILED(hr) || !day) return fail(FAILED(hr) ? hr : E_POINTER, __LINE__);
        EntryFields f;
        ReadEntry(day, f);
        // Precedence: any date field makes the entry dated, even when it also has a week number;
        // otherwise a week number makes it a week entry; otherwise it is a weekday entry.
        if (f.HasDate()) datedEntries.push_back(f);
        else if (f.weekNumber) weekEntries.push_back(f);
        else weekdayEntries.push_back(f);
    }

    SWCharString result;
    if (!weekdayEntries.empty()) {
        SWCharString rows;
        // Each weekday entry gives one row; a dayOfWeek outside 0-7 gives a row with an empty
        // cell.
        for (const EntryFields& f : weekdayEntries) rows += Row(GetWeekdayListText(f.dayOfWeek));
        result += (LoadHTMLTemplate(kTplWeekdayEntries) << rows).ToString();
    }
    if (!weekEntries.empty()) {
        SWCharString rows;
        for (const EntryFields& f : weekEntries)
            rows += Row((SResString(kStrWeekEntry, u'%') << GetWeekdayListText(f.dayOfWeek) << long(f.weekNumber))
                            .ToString());
        // The week block and the dated block share one template.
        result += (LoadHTMLTemplate(kTplEntries) << rows).ToString();
    }
    if (!datedEntries.empty()) {
        SWCharString rows;
        for (const EntryFields& f : datedEntries) {
            const SWCharString text = DescribeScheduleCalendarDay(f.startDay, f.startMonth, f.startYear, f.endDay,
                                                                  f.endMonth, f.endYear, f.weekNumber, f.dayOfWeek,
                                                                  locale);
            // A description that comes back empty adds no row.
            if (!text.empty()) rows += Row(text);
        }
        result += (LoadHTMLTemplate(kTplEntries) << rows).ToString();
    }
    html = result;
    return true;
}

// ---- the page's members -----------------------------------------------------------------------

#include "ObjectAdminPage.h"
#include "repository/objects/infostore.h"

// Falls back to kUserDefaultLocale when there is no session or it gives no locale; otherwise the
// session's LCID is returned as a LONG.
LONG CObjectAdminPage::GetSessionLocale() {
    constexpr LONG kUserDefaultLocale = 1024;
    CComPtr<ISEnterpriseSession> session;
    LCID locale = 0;
    if (FAILED(GetEnterpriseSession(&session)) || !session || FAILED(session->get_Locale(&locale)))
        return kUserDefaultLocale;
    return LONG(locale);
}

// Describes one entry in the session's locale through the same routine the run-day page uses.
void CObjectAdminPage::DescribeCalendarDay(LONG StartDay, LONG StartMonth, LONG StartYear, LONG EndDay, LONG EndMonth,
                                           LONG EndYear, LONG WeekNumber, LONG DayOfWeek, SWCharString& text) {
    text = DescribeScheduleCalendarDay(StartDay, StartMonth, StartYear, EndDay, EndMonth, EndYear, WeekNumber,
                                       DayOfWeek, GetSessionLocale());
}

SWCharString CObjectAdminPage::GetDayOrdinalText(LONG n) { return GetRuleDayOrdinalText(n); }

// Forwards to the rule helper with this file as the source of its reports.
SWCharString CObjectAdminPage::GetWeekOfMonthText(LONG week) {
    return GetRuleWeekOfMonthText(week, __FILE__);
}

// Forwards to the rule helper with this file as the source of its reports.
void CObjectAdminPage::AppendWeekSuffix(SResString& text, LONG P, LONG WeekNumber, LONG DayOfWeek, LONG locale) {
    AppendRuleWeekSuffix(text, P, WeekNumber, DayOfWeek, locale, __FILE__);
}

bool CObjectAdminPage::GetRecurrPropCalendar(IErrorSink* errorSink, ISSchedulingInfo* schedulingInfo,
                                             SWCharString& html) {
    // The run-day HTML is built in the session's locale.
    return BuildRunDayEntriesHTML(errorSink, schedulingInfo, GetSessionLocale(), html);
}
