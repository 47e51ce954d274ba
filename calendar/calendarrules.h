// How one calendar rule is tested against one date, on plain values: the weekday and week-of-month
// pattern, and the date range read by the rule's shape. The run-day walk reads a rule's fields
// through its COM object and asks these; anything holding rules as values can ask them directly.
#pragma once
#include "ccalendarday.h"
#include "com/wintypes.h"
#include "morlib/sdate.h"

// A query date with what every rule test needs of it, worked out once per query. Years are kept
// whole: a year above 32767 is that year, never another one.
struct RunDayQuery {
    LONG day = 0;
    LONG month = 0;
    LONG year = 0;
    MorLib400::SDate date;
    LONG weekday = 0;  // 1 = Sunday ... 7 = Saturday, the numbering of a rule's DayOfWeek
    LONG week = 0;     // the block of seven days counted from the 1st: 1-5

    // False when the three values are no date (31 April, 29 February of a common year).
    bool Set(LONG inDay, LONG inMonth, LONG inYear) {
        day = inDay;
        month = inMonth;
        year = inYear;
        date.Set(inYear, inMonth, inDay);
        if (!date.IsValid()) return false;
        weekday = date.GetDayOfWeek() + 1;
        week = WeekOfMonth(inDay);
        return true;
    }
};

// Whether the rule's weekday and week of month let the date through (0 = any). Week 6 stands for
// the last seven days of the month, which overlap week 4 or 5.
inline bool RulePatternFits(LONG dayOfWeek, LONG weekNumber, const RunDayQuery& q) {
    if (dayOfWeek != 0 && dayOfWeek != q.weekday) return false;
    if (weekNumber != 0 && weekNumber != q.week)
        return weekNumber == 6 && IsInLastWeek(q.year, q.month, q.day);
    return true;
}

// Whether the date lies in the rule's date range, read by the rule's shape. Meant for a rule that
// IsValidDayPattern accepts, where each end field is set exactly where its start field is.
//  - day, month and year set: one continuous range of dates;
//  - day and month set, no year: that month-and-day range in every year;
//  - any other shape: each set field holds on its own (months 3-5 of 2007-2008 are March to May
//    of each of the two years, not the months between); nothing set covers every date.
inline bool RuleRangeCovers(LONG startDay, LONG startMonth, LONG startYear, LONG endDay, LONG endMonth, LONG endYear,
                            const RunDayQuery& q) {
    using MorLib400::SDate;
    if (startDay && startMonth && startYear)
        return !(q.date < SDate(startYear, startMonth, startDay)) && !(q.date > SDate(endYear, endMonth, endDay));
    if (startDay && startMonth)
        return !(q.date < SDate(q.year, startMonth, startDay)) && !(q.date > SDate(q.year, endMonth, endDay));
    if (startYear && (q.year < startYear || q.year > endYear)) return false;
    if (startMonth && (q.month < startMonth || q.month > endMonth)) return false;
    if (startDay && (q.day < startDay || q.day > endDay)) return false;
    return true;
}
