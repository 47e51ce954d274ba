// The month printer and the date value of the calendar pages' URLs.
#include "CalendarPrinter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BasicPageRequest.h"
#include "ccalendarday.h"
#include "morlib/sresstring.h"
#include "pageassert.h"
#include "pagetext.h"
#include "sourceline.h"

using MorLib400::SDate;
using MorLib400::SResString;
using MorLib400::SWCharString;

CCalendarMonthPrinter::CCalendarMonthPrinter(const SWCharString& dayTemplate, const SWCharString& runValue,
                                             const SWCharString& nonRunValue, const SWCharString& firstColumnValue,
                                             const SWCharString& otherColumnValue, ISCalendar* calendar)
    : m_DayTemplate(dayTemplate),
      m_RunValue(runValue),
      m_NonRunValue(nonRunValue),
      m_FirstColumnValue(firstColumnValue),
      m_OtherColumnValue(otherColumnValue),
      m_pCalendar(calendar),
      m_FillerTemplate(LoadHTMLTemplate(kTplPrinterFiller).GetTemplate()) {}

CCalendarMonthPrinter::~CCalendarMonthPrinter() = default;

void CCalendarMonthPrinter::BeginMonth(const SDate& date) {
    if (!m_pCalendar) return;
    m_GridMode = false;
    m_Year = date.GetYear();
    m_Month = date.GetMonth();
    // Every slot starts at -1, so numbers the month lacks or never reaches are skipped by NextDay
    // and by the rule walk; only days DaysOfMonth returns get a weekday.
    m_Weekdays.fill(-1);
    m_DayCount = 0;
    m_LastDay = 0;
    // m_LastDay ends as the highest day returned and m_DayCount as their number; they differ only
    // when the month lacks days, e.g. October 1582 gives a last day of 31 and a count of 21.
    for (int32_t day : DaysOfMonth(m_Year, m_Month)) {
        m_Weekdays[size_t(day)] = int8_t(SDate(m_Year, m_Month, day).GetDayOfWeek());
        m_LastDay = day;
        ++m_DayCount;
    }
    // Not a month: nothing to print.
    m_Day = m_DayCount > 0 ? 1 : -1;
    // Day 1's weekday is also the size of the first row's leading filler: a month starting on
    // weekday 3 opens with a 3-cell filler.
    m_FirstWeekday = m_DayCount > 0 ? m_Weekdays[1] : 0;
    m_GroupNotes.clear();
    ComputeMonthRunDays();
}

void CCalendarMonthPrinter::SetGenericGrid(int firstWeekday, int cellCount, bool markFirstColumn) {
    // m_Day of 1 makes the first PrintWeek start at cell 1.
    m_Year = m_Month = m_Day = 1;
    m_FirstWeekday = firstWeekday;
    m_LastDay = cellCount;
    m_DayCount = cellCount;
    m_MarkFirstColumn = markFirstColumn;
    m_GridMode = true;
    m_RunDays.RemoveAll();
    m_GroupNotes.clear();
}

SWCharString CCalendarMonthPrinter::Filler(int cells) const {
    SResString filler(m_FillerTemplate, u'%');
    filler << Decimal(cells);
    return filler.ToString();
}

SWCharString CCalendarMonthPrinter::PrintWeek(bool annotate) {
    if (m_Day <= 0) return SWCharString();
    SWCharString row;
    int cells = 0;
    // Only the row starting at day 1 gets a leading filler, and a month beginning on weekday 0
    // gets none.
    if (m_Day == 1 && m_FirstWeekday != 0) {
        row += Filler(m_FirstWeekday);
        cells = m_FirstWeekday;
    }
    // For a 31-day month whose day 1 is weekday 3, the rows are a 3-cell filler with days 1-4,
    // then 5-11, 12-18, 19-25, and 26-31 with a 1-cell filler. A cell gets the first-column value
    // only when no filler precedes it in its row.
    do {
        row += PrintDay(cells == 0 && m_MarkFirstColumn, annotate);
        ++cells;
    } while (m_Day <= m_LastDay && cells < 7);
    if (cells < 7) row += Filler(7 - cells);
    // -1 ends the month for HasMoreWeeks and makes later calls return empty.
    if (m_Day > m_LastDay) m_Day = -1;
    return row;
}

SWCharString CCalendarMonthPrinter::PrintDay(bool firstColumn, bool annotate) {
    if (m_Day <= 0 || m_Day > m_LastDay) return SWCharString();
    SResString cell(m_DayTemplate, u'%');
    // IsRunDay and GetDayGroups both read m_Day, so m_Day may move on only after both have run.
    cell << Decimal(m_Day) << (IsRunDay() ? m_RunValue : m_NonRunValue)
         << (firstColumn ? m_FirstColumnValue : m_OtherColumnValue);
    if (annotate) {
        SWCharString ids, descriptions;
        GetDayGroups(ids, descriptions);
        cell << ids << descriptions << SWCharString();
    }
    m_Day = NextDay(m_Day);
    return cell.ToString();
}

int32_t CCalendarMonthPrinter::NextDay(int32_t day) const {
    ++day;
    // In a grid every number up to the cell count is a cell; in a month, numbers whose weekday is
    // -1 are skipped, so day 4 of October 1582 is followed by day 15.
    if (!m_GridMode)
        while (day <= m_LastDay && m_Weekdays[size_t(day)] < 0) ++day;
    return day;
}

bool CCalendarMonthPrinter::IsRunDay() {
    if (!m_pCalendar || m_GridMode) return false;
    bool run = false;
    // The map built in BeginMonth answers first; when the rule walk could not start, the map is
    // empty and each day asks the calendar, with a failed call counting as non-run.
    if (m_RunDays.Lookup(m_Day, run)) return run;
    VARIANT_BOOL answer = VARIANT_FALSE;
    return SUCCEEDED(m_pCalendar->RunDay(m_Day, m_Month, m_Year, &answer)) && answer != VARIANT_FALSE;
}

namespace {

// One field of a rule; a getter that fails leaves it 0 (any).
template <class Value>
LONG ReadField(ISBusinessCalendarDay* day, HRESULT (STDMETHODCALLTYPE ISBusinessCalendarDay::*getter)(Value*)) {
    Value value{};
    if (FAILED((day->*getter)(&value))) return 0;
    return LONG(value);
}

// A month of the year as one number, for comparing months across years.
int64_t MonthKey(int64_t year, int64_t month) { return year * 12 + month; }

}  // namespace

void CCalendarMonthPrinter::ComputeMonthRunDays() {
    // Cleared first, so any early return leaves an empty map and IsRunDay falls back to the
    // calendar.
    m_RunDays.RemoveAll();
    if (!m_pCalendar) return;
    CComPtr<ISBusinessCalendarDays> days;
    if (FAILED(m_pCalendar->get_Days(&days)) || !days || FAILED(days->Reset())) return;
    // Each existing day is set non-run only once the walk can start, so a day no rule covers is
    // answered from the map without a call.
    for (int32_t d = 1; d <= m_LastDay; d = NextDay(d)) m_RunDays.SetAt(d, false);

    // Months become single keys, e.g. February 2008 = 2008*12+2 = 24098 and December 2007 = 24096,
    // so a range crossing a year's end compares as plain integers.
    const int64_t printed = MonthKey(m_Year, m_Month);
    for (;;) {
        CComPtr<ISBusinessCalendarDay> day;
        LONG fetched = 0;
        // A failing Next ends the walk; the days of the rules read before it stay marked.
        if (days->Next(1, &day, &fetched) != S_OK || fetched != 1 || !day) break;
        const LONG startYear = ReadField(day.p, &ISBusinessCalendarDay::get_StartYear);
        const LONG startMonth = ReadField(day.p, &ISBusinessCalendarDay::get_StartMonth);
        const LONG startDay = ReadField(day.p, &ISBusinessCalendarDay::get_StartDay);
        const LONG endYear = ReadField(day.p, &ISBusinessCalendarDay::get_EndYear);
        const LONG endMonth = ReadField(day.p, &ISBusinessCalendarDay::get_EndMonth);
        const LONG endDay = ReadField(day.p, &ISBusinessCalendarDay::get_EndDay);
        const LONG weekNumber = ReadField(day.p, &ISBusinessCalendarDay::get_WeekNumber);
        const LONG dayOfWeek = ReadField(day.p, &ISBusinessCalendarDay::get_DayOfWeek);
        // These checks only assert; IsValidDayPattern below decides whether the rule is skipped.
        if ((startYear == 0) != (endYear == 0)) PageAssert(__LINE__, "(startYear == 0) == (endYear == 0)");
        if ((startMonth == 0) != (endMonth == 0)) PageAssert(__LINE__, "(startMonth == 0) == (endMonth == 0)");
        if ((startDay == 0) != (endDay == 0)) PageAssert(__LINE__, "(startDay == 0) == (endDay == 0)");
        if (!IsValidDayPattern(startDay, startMonth, startYear, endDay, endMonth, endYear, dayOfWeek, weekNumber))
            continue;

        // A pair of 0 is the printed year or month at both ends, or the whole month's days.
        const bool yearsGiven = startYear != 0, monthsGiven = startMonth != 0, daysGiven = startDay != 0;
        const int64_t fromYear = yearsGiven ? startYear : m_Year, toYear = yearsGiven ? endYear : m_Year;
        const int64_t fromMonth = monthsGiven ? startMonth : m_Month, toMonth = monthsGiven ? endMonth : m_Month;
        const LONG fromDay = daysGiven ? startDay : 1, toDay = daysGiven ? endDay : m_LastDay;

        LONG from = 0, to = 0;
        // Example: 20 January to 10 March 2008 gives days 20 to 31 in January, all of February,
        // days 1-10 in March and nothing in other months.
        if (monthsGiven && daysGiven) {  // one continuous range: dated, or the same in every year
            const int64_t first = MonthKey(fromYear, fromMonth), last = MonthKey(toYear, toMonth);
            if (printed < first || printed > last) continue;
            from = printed == first ? fromDay : 1;
            to = printed == last ? toDay : m_LastDay;
        } else {  // each given pair holds on its own
            // Each pair bounds its own field here: months 3-5 without days make March to May whole
            // months, and days 1-10 without months give days 1-10 in every month of the years.
            if (m_Year < fromYear || m_Year > toYear || m_Month < fromMonth || m_Month > toMonth) continue;
            from = fromDay;
            to = toDay;
        }
        // Clamping keeps a bound such as day 31 inside a 30-day month, and the loop starts no
        // lower than day 1.
        to = std::min<LONG>(to, m_LastDay);
        for (LONG i = std::max<LONG>(from, 1); i <= to; ++i) {
            const int weekday = m_Weekdays[size_t(i)];
            if (weekday < 0) continue;  // a day the month lacks (5-14 October 1582)
            // Weeks and the last seven days count by day number, as the run-day test does; the
            // weekday is the date's own.
            const bool weekFits =
                weekNumber == 0 || (weekNumber == 6 ? i >= m_LastDay - 6 : WeekOfMonth(i) == weekNumber);
            // Week 6 covers days m_LastDay-6 to m_LastDay, e.g. 24 to 30 in a 30-day month. The
            // rule's weekday counts from 1 and m_Weekdays from 0, so a dayOfWeek of 1 matches
            // weekday 0.
            const bool weekdayFits = dayOfWeek == 0 || weekday + 1 == dayOfWeek;
            // Days only ever turn true, so any one covering rule makes a run day and rule order
            // does not matter.
            if (weekFits && weekdayFits) m_RunDays.SetAt(int(i), true);
        }
    }
}

void CCalendarMonthPrinter::GetDayGroups(SWCharString& ids, SWCharString& descriptions) {
    ids = SWCharString();
    descriptions = SWCharString();
    if (!m_pCalendar) return;
    CComPtr<ISGroupIDs> groups;
    if (FAILED(m_pCalendar->get_GroupIDs(m_Day, m_Month, m_Year, &groups)) || !groups) {
        PageAssert(__LINE__, "FALSE");
        return;
    }
    if (FAILED(groups->Reset())) return;
    for (;;) {
        LONG group = 0, fetched = 0;
        if (groups->Next(1, &group, &fetched) != S_OK || fetched != 1) break;
        const std::optional<SWCharString>& note = GroupNote(group);
        if (!note) continue;
        // ids and descriptions gain their ";" together, so the n-th id and the n-th description
        // belong to the same group, e.g. "3;4" paired with "text of 3;text of 4".
        if (!ids.empty()) {
            ids += u";";
            descriptions += u";";
        }
        ids += Decimal(group);
        descriptions += *note;
    }
}

const std::optional<SWCharString>& CCalendarMonthPrinter::GroupNote(LONG group) {
    const auto known = m_GroupNotes.find(group);
    if (known != m_GroupNotes.end()) return known->second;
    // The entry is inserted empty before the calendar is asked. A one-day group or a failed query
    // therefore stays cached as empty for the month, and std::map keeps the returned reference
    // valid until the map is cleared.
    std::optional<SWCharString>& note = m_GroupNotes[group];
    VARIANT_BOOL several = VARIANT_FALSE;
    if (FAILED(m_pCalendar->MoreThanOneDay(group, &several)) || several == VARIANT_FALSE) return note;
    SWCharString text;
    CComPtr<ISGroupDescriptions> texts;
    LONG count = 0;
    // If the descriptions cannot be read, the note is still set, to empty text, so the group id is
    // listed with an empty description.
    if (SUCCEEDED(m_pCalendar->get_GroupDescriptions(group, &texts)) && texts && SUCCEEDED(texts->Reset()) &&
        SUCCEEDED(texts->get_Count(&count))) {
        for (LONG i = 0; i < count; ++i) {
            // The limits are checked before each read, so text can pass kMaxGroupTextLength by the
            // last description read. " ..." is added only while descriptions remain, e.g. the
            // sixth of six.
            if (i >= kMaxGroupDescriptions || text.str().size() > kMaxGroupTextLength) {
                text += u" ...";
                break;
            }
            CComBSTR one;
            LONG got = 0;
            if (texts->Next(1, &one, &got) == S_OK && got == 1) {
                if (!text.empty()) text += u" ";
                text += BstrText(one.m_str);
            }
        }
    }
    // The texts are the calendar's and may hold markup characters; the cell places them in HTML
    // (and attributes), so they go in encoded, quotes included.
    note = Html(text);
    return note;
}

std::vector<int32_t> DaysOfMonth(int32_t year, int32_t month) {
    std::vector<int32_t> days;
    const int32_t last = SDate::DaysInMonth(year, month);
    // A number up to DaysInMonth is kept only if the date type holds it as a valid date.
    for (int32_t day = 1; day <= last; ++day)
        if (SDate(year, month, day).IsValid()) days.push_back(day);
    return days;
}

SWCharString FormatDateParam(const SDate& date) {
    if (!date.IsValid()) return SWCharString();
    return Decimal(date.GetYear()) + SWCharString(u"_") + Decimal(date.GetMonth()) + SWCharString(u"_") +
           Decimal(date.GetDay());
}

SDate ParseDateParam(const SWCharString& text) {
    const std::u16string& s = text.str();
    if (s.empty()) return SDate();
    std::vector<SWCharString> parts;
    size_t start = 0;
    for (;;) {
        // Empty parts are kept: "2008__5" gives an empty middle part and "2008_2_5_" gives four
        // parts, and both are refused below.
        const size_t end = s.find(u'_', start);
        parts.emplace_back(s.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    if (parts.size() != 3) return SDate();
    int fields[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        if (parts[i].empty() || !MorLib400::SWCharStringConv::FromString(parts[i], fields[i], 10)) return SDate();
    const int year = fields[0], month = fields[1], day = fields[2];
    // The numbers are bounded before any SDate is built; 31 passes here for every month, and the
    // IsValid test after construction then refuses e.g. 2008_4_31.
    if (year < kFirstDateParamYear || year > kLastDateParamYear || month < 1 || month > 12 || day < 1 || day > 31)
        return SDate();
    const SDate date(year, month, day);
    return date.IsValid() ? date : SDate();
}
