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
#include "morlib/swebencode.h"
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

SWCharString BuildOpenRuleNotice(const std::vector<StoredRule>& rules, const SDate& month) {
    const std::vector<int32_t> monthDays = DaysOfMonth(month.GetYear(), month.GetMonth());
    std::map<int32_t, std::set<LONG>> bounding;  // day -> groups of the rules it bounds
    for (const StoredRule& rule : rules) {
        if (rule.startYear != 0 || !rule.IsValid()) continue;
        for (int32_t day : monthDays)
            if (DayRemovalBoundsOpenRule(rule.startDay, rule.startMonth, rule.endDay, rule.endMonth, day,
                                         month.GetMonth()))
                bounding[day].insert(rule.groupID);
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
    notice << list << MorLib400::SWebEncode::HTMLEncode(text.ToString());
    return notice.ToString();
}
