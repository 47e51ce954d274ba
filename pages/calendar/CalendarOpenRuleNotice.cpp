// The editable month's notice of the rules without years that a removal of a day would bound.
#include "CalendarOpenRuleNotice.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "BasicPageRequest.h"
#include "CalendarPrinter.h"
#include "ccalendarday.h"
#include "morlib/sresstring.h"
#include "pagetext.h"

using MorLib400::SDate;
using MorLib400::SResString;
using MorLib400::SWCharString;

namespace {

constexpr int kTplOpenRuleNotice = 11970;
constexpr int kStrOpenRuleNotice = 61220;

// A month-and-day pair, month first, for comparing dates within a year.
int64_t MonthDay(LONG month, LONG day) { return int64_t(month) * 100 + day; }

}  // namespace

bool DayRemovalBoundsOpenRule(LONG startDay, LONG startMonth, LONG endDay, LONG endMonth, LONG day, LONG month) {
    if (startDay == 0 && startMonth == 0) return true;  // every day of every year
    if (startMonth == 0) return startDay <= day && day <= endDay;
    if (startDay == 0) return startMonth <= month && month <= endMonth;
    return MonthDay(startMonth, startDay) <= MonthDay(month, day) && MonthDay(month, day) <= MonthDay(endMonth, endDay);
}

SWCharString BuildOpenRuleNotice(ISCalendar* calendar, const SDate& month) {
    if (!calendar) return SWCharString();
    CComPtr<ISBusinessCalendarDays> days;
    if (FAILED(calendar->get_Days(&days)) || !days || FAILED(days->Reset())) return SWCharString();

    const std::vector<int32_t> monthDays = DaysOfMonth(month.GetYear(), month.GetMonth());
    std::map<int32_t, std::set<LONG>> bounding;  // day -> groups of the rules it bounds
    for (;;) {
        CComPtr<ISBusinessCalendarDay> rule;
        LONG fetched = 0;
        if (days->Next(1, &rule, &fetched) != S_OK || fetched != 1 || !rule) break;
        LONG sd = 0, sm = 0, sy = 0, ed = 0, em = 0, ey = 0, week = 0, group = 0;
        InfoStoreWeekDay weekday = InfoStoreEveryDay;
        // A rule that cannot be read whole is left out: the removal the notice warns of refuses it.
        if (FAILED(rule->get_StartYear(&sy)) || FAILED(rule->get_EndYear(&ey)) || sy != 0 ||
            FAILED(rule->get_StartDay(&sd)) || FAILED(rule->get_StartMonth(&sm)) || FAILED(rule->get_EndDay(&ed)) ||
            FAILED(rule->get_EndMonth(&em)) || FAILED(rule->get_WeekNumber(&week)) ||
            FAILED(rule->get_DayOfWeek(&weekday)) || FAILED(rule->get_GroupID(&group)))
            continue;
        if (!IsValidDayPattern(sd, sm, sy, ed, em, ey, LONG(weekday), week)) continue;
        for (int32_t day : monthDays)
            if (DayRemovalBoundsOpenRule(sd, sm, ed, em, day, month.GetMonth())) bounding[day].insert(group);
    }
    if (bounding.empty()) return SWCharString();

    SWCharString list;
    for (const auto& [day, groups] : bounding) {
        if (!list.empty()) list += u" ";
        list += Decimal(day) + SWCharString(u":");
        bool first = true;
        for (LONG group : groups) {
            if (!first) list += u",";
            list += Decimal(group);
            first = false;
        }
    }
    // The window of the removal, widened to the month's own year as the removal widens it.
    const int64_t thisYear = SDate::Today().GetYear(), year = month.GetYear();
    const auto clamp = [](int64_t y) { return long(std::clamp<int64_t>(y, 1, kLastDateParamYear)); };
    SResString text(kStrOpenRuleNotice);
    text << Decimal(clamp(std::min(thisYear - kOpenRuleYearsBack, year)))
         << Decimal(clamp(std::max(thisYear + kOpenRuleYearsAhead, year)));
    SResString notice = LoadHTMLTemplate(kTplOpenRuleNotice);
    notice << list << Html(text.ToString());
    return notice.ToString();
}
