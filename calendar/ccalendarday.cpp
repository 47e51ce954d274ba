/*
 * Date arithmetic for calendar rules: leap years, month lengths, the last-week test, the check
 * that a rule's nine fields form a valid pattern, and the orderings of rules. The natural order
 * drives operator== and operator<, and so the ordered sets of rules. The two LessBy functions sort
 * the same nine fields in other orders, and they differ only in where the weekday and the week sit
 * among the keys.
 */
#include "ccalendarday.h"

#include <array>

using MorLib400::SDate;

bool IsLeapYear(LONG year) {
    // Before 1582 every fourth year is a leap year. From 1582 on, a century year must also divide
    // by 400: 1500 is leap, 1900 is not, 2000 is.
    if (year < 1582) return year % 4 == 0;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

LONG DaysInMonth(LONG year, LONG month) {
    static const LONG kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month outside 1-12 has 0 days, so IsInLastWeek is then false for every positive day.
    if (month < 1 || month > 12) return 0;
    if (month == 2 && IsLeapYear(year)) return 29;
    return kDays[month - 1];
}

bool IsInLastWeek(LONG year, LONG month, LONG day) {
    LONG days = DaysInMonth(year, month);
    // The last seven days of the month: in April (30 days) days 24 to 30, in a leap February days
    // 23 to 29.
    return days - 7 < day && day <= days;
}

bool IsValidDayPattern(LONG startDay, LONG startMonth, LONG startYear, LONG endDay, LONG endMonth, LONG endYear,
                       LONG dayOfWeek, LONG weekNumber) {
    const LONG kMaxYear = 0x10000000;
    if (dayOfWeek < 0 || dayOfWeek > 7) return false;
    if (weekNumber < 0 || weekNumber > 6) return false;
    // A field is either "any" at both ends or set at both ends.
    if ((startYear == 0) != (endYear == 0)) return false;
    if ((startMonth == 0) != (endMonth == 0)) return false;
    if ((startDay == 0) != (endDay == 0)) return false;
    if (startYear < 0 || startYear > kMaxYear || endYear < 0 || endYear > kMaxYear) return false;
    if (startMonth < 0 || startMonth > 12 || endMonth < 0 || endMonth > 12) return false;
    if (startDay < 0 || startDay > 31 || endDay < 0 || endDay > 31) return false;
    // February 30 and 31 are refused in every shape, even one without a year.
    if ((startMonth == 2 && startDay >= 30) || (endMonth == 2 && endDay >= 30)) return false;

    if (startYear != 0 && startMonth != 0 && startDay != 0) {
        SDate start(startYear, startMonth, startDay);
        SDate end(endYear, endMonth, endDay);
        // Only the full-date shape is checked against the real calendar. A start after the end is
        // refused; an equal start and end pass.
        return start.IsValid() && end.IsValid() && !(start > end);
    }
    if (startYear != 0) {
        // Each field on its own: June 2008 to March 2009 is not a range of this shape.
        if (startYear > endYear) return false;
        if (startMonth != 0 && startMonth > endMonth) return false;
        if (startDay != 0 && startDay > endDay) return false;
        return true;
    }
    // With no year, the months may not wrap past December. Within one month, or with both months
    // 0, the days may not run backward; in different months the days are not compared.
    if (startMonth > endMonth) return false;
    return startMonth != endMonth || startDay <= endDay;
}

bool CCalendarDayBound::IsComparable(const CCalendarDayBound& other) const {
    if ((m_Year == 0) != (other.m_Year == 0) || (m_Month == 0) != (other.m_Month == 0) ||
        (m_Day == 0) != (other.m_Day == 0))
        return false;
    // A year with a month or a day pins the range to that year; years alone order themselves.
    if (m_Partial && m_Year != 0 && (m_Month != 0 || m_Day != 0) && m_Year != other.m_Year) return false;
    // Both dates must also be valid for the two bounds to be ordered at all.
    return m_Date.IsValid() && other.m_Date.IsValid();
}

namespace {

using Keys = std::array<LONG, 9>;

// std::array compares field by field, so the group decides first, then start, end, week and
// weekday.
Keys NaturalKeys(const CCalendarDay& d) {
    return {d.GetGroupID(),  d.GetStartYear(), d.GetStartMonth(), d.GetStartDay(), d.GetEndYear(),
            d.GetEndMonth(), d.GetEndDay(),    d.GetWeekNumber(), d.GetDayOfWeek()};
}

Keys GroupThenDatesKeys(const CCalendarDay& d) {
    return {d.GetGroupID(),  d.GetStartYear(), d.GetStartMonth(), d.GetStartDay(),  d.GetEndYear(),
            d.GetEndMonth(), d.GetEndDay(),    d.GetDayOfWeek(),  d.GetWeekNumber()};
}

Keys GroupThenWeekdayKeys(const CCalendarDay& d) {
    return {d.GetGroupID(),   d.GetDayOfWeek(), d.GetWeekNumber(), d.GetStartYear(), d.GetStartMonth(),
            d.GetStartDay(), d.GetEndYear(),   d.GetEndMonth(),   d.GetEndDay()};
}

}  // namespace

// Two rules are equal exactly when all nine fields are equal.
bool CCalendarDay::operator==(const CCalendarDay& other) const { return NaturalKeys(*this) == NaturalKeys(other); }

bool CCalendarDay::operator<(const CCalendarDay& other) const { return NaturalKeys(*this) < NaturalKeys(other); }

// Returns 1 when a sorts before b, else 0, so two equal rules give 0 both ways.
int LessByGroupThenDates(const CCalendarDay& a, const CCalendarDay& b) {
    return GroupThenDatesKeys(a) < GroupThenDatesKeys(b) ? 1 : 0;
}

int LessByGroupThenWeekday(const CCalendarDay& a, const CCalendarDay& b) {
    return GroupThenWeekdayKeys(a) < GroupThenWeekdayKeys(b) ? 1 : 0;
}
