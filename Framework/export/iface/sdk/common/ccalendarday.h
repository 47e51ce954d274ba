// One business-calendar day rule as a value, with its date bounds and the calendar arithmetic the
// rules need. Plain values and pure functions: no COM, no locking, no heap.
//
// Years are kept and compared as the full numbers the rule holds (up to 268435456); the date type
// carries a full 32-bit year, so a far-future year is never read as another one.
//
// Rule fields use the interface's 32-bit LONG, the width they are stored with.
#pragma once
#include "com/wintypes.h"
#include "morlib/sassert.h"
#include "morlib/sdate.h"

// Julian rule before 1582, Gregorian from 1582 on.
bool IsLeapYear(LONG year);
// Days of a month 1-12 of that year; 0 for any other month.
LONG DaysInMonth(LONG year, LONG month);
// The block of seven days counted from the 1st that holds the day: 1-7 give 1, 29-31 give 5.
inline LONG WeekOfMonth(LONG day) { return (day - 1) / 7 + 1; }
// Whether the day is one of the last seven days of the month.
bool IsInLastWeek(LONG year, LONG month, LONG day);
// Whether the eight date and pattern fields make a usable rule (the group ID is not tested).
bool IsValidDayPattern(LONG startDay, LONG startMonth, LONG startYear, LONG endDay, LONG endMonth,
                       LONG endYear, LONG dayOfWeek, LONG weekNumber);

// The start or end of a rule: day, month and year as given (0 = any) and the date they stand
// for once the zero fields are filled in.
class CCalendarDayBound {
public:
    CCalendarDayBound() = default;
    CCalendarDayBound(const CCalendarDayBound&) = default;
    CCalendarDayBound& operator=(const CCalendarDayBound&) = default;
    ~CCalendarDayBound() = default;

    // A start fills a missing year with 1972 (a leap year, so 29 February always exists), a
    // missing month with January and a missing day with the 1st; an end fills December and the
    // last day of the month.
    void Set(LONG day, LONG month, LONG year, bool isStart) {
        m_Day = day;
        m_Month = month;
        m_Year = year;
        m_Partial = year == 0 || month == 0 || day == 0;
        LONG y = year ? year : 1972;
        if (isStart) {
            m_Date.Set(y, month ? month : 1, day ? day : 1);
        } else {
            LONG m = month ? month : 12;
            m_Date.Set(y, m, day ? day : DaysInMonth(y, m));
        }
        // A rule valid as a pattern can still name a day that no month has (31 April, any year);
        // the bound keeps it and is comparable with nothing.
        if (MorLib400::ShouldAssert(__FILE__) && !m_Date.IsValid()) {
            MorLib400::SAssert(__FILE__, __LINE__, "m_Date.IsValid()");
        }
    }

    LONG GetDay() const { return m_Day; }
    LONG GetMonth() const { return m_Month; }
    LONG GetYear() const { return m_Year; }
    MorLib400::SDate GetDate() const { return m_Date; }
    bool IsPartial() const { return m_Partial; }

    // The fields as given; the filled-in dates are not compared.
    bool operator==(const CCalendarDayBound& other) const {
        return m_Year == other.m_Year && m_Month == other.m_Month && m_Day == other.m_Day;
    }

    bool IsBefore(const CCalendarDayBound& other) const { return m_Date < other.m_Date; }
    bool IsAfter(const CCalendarDayBound& other) const { return m_Date > other.m_Date; }
    // Neither overlapping nor touching: after the day that follows the other bound.
    bool IsMoreThanOneDayAfter(const CCalendarDayBound& other) const {
        return m_Date > other.m_Date + MorLib400::STimeSpan(1, 0, 0, 0, 0);
    }
    // Same zero pattern, same year where a partial bound pins a year, and both dates valid.
    bool IsComparable(const CCalendarDayBound& other) const;

private:
    LONG m_Day = 0;
    LONG m_Month = 0;
    LONG m_Year = 0;
    MorLib400::SDate m_Date;
    bool m_Partial = false;
};

class CCalendarDay {
public:
    CCalendarDay(LONG startDay, LONG startMonth, LONG startYear, LONG endDay, LONG endMonth, LONG endYear,
                 LONG dayOfWeek, LONG weekNumber, LONG groupID)
        : m_WeekNumber(weekNumber), m_DayOfWeek(dayOfWeek), m_GroupID(groupID) {
        m_Start.Set(startDay, startMonth, startYear, true);
        m_End.Set(endDay, endMonth, endYear, false);
    }
    CCalendarDay(const CCalendarDay&) = default;
    CCalendarDay& operator=(const CCalendarDay&) = default;
    ~CCalendarDay() = default;

    LONG GetStartDay() const { return m_Start.GetDay(); }
    LONG GetStartMonth() const { return m_Start.GetMonth(); }
    LONG GetStartYear() const { return m_Start.GetYear(); }
    LONG GetEndDay() const { return m_End.GetDay(); }
    LONG GetEndMonth() const { return m_End.GetMonth(); }
    LONG GetEndYear() const { return m_End.GetYear(); }
    LONG GetWeekNumber() const { return m_WeekNumber; }
    LONG GetDayOfWeek() const { return m_DayOfWeek; }
    LONG GetGroupID() const { return m_GroupID; }
    CCalendarDayBound GetStart() const { return m_Start; }
    CCalendarDayBound GetEnd() const { return m_End; }
    bool IsPartial() const { return m_Start.IsPartial() || m_End.IsPartial(); }

    // All nine values as given; the filled-in dates are not compared.
    bool operator==(const CCalendarDay& other) const;
    // Group, then start, then end (year, month, day), then week number and weekday.
    bool operator<(const CCalendarDay& other) const;

private:
    LONG m_WeekNumber;
    LONG m_DayOfWeek;
    LONG m_GroupID;
    CCalendarDayBound m_Start;
    CCalendarDayBound m_End;
};

// Extra sort orders for sorted views: 1 when a goes before b, else 0.
// Group, then start, then end, then weekday and week number.
int LessByGroupThenDates(const CCalendarDay& a, const CCalendarDay& b);
// Group, then weekday and week number, then start and end.
int LessByGroupThenWeekday(const CCalendarDay& a, const CCalendarDay& b);

// A removal reads a rule without years within a window of years around today's: this many years
// back and ahead, widened to the removed range's own years. The rule's remainders carry them.
inline constexpr LONG kOpenRuleYearsBack = 10;
inline constexpr LONG kOpenRuleYearsAhead = 50;
