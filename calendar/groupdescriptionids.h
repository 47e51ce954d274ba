// The resource IDs of the texts that describe one calendar rule in words, by the rule's shape
// (which of StartDay, StartMonth and StartYear are set) and its week-and-weekday pattern. The
// Calendar's group descriptions and the object pages' recurrence lists choose from this one table.
#pragma once
#include "com/wintypes.h"

// The week-and-weekday pattern of a rule.
enum GroupDescriptionPattern : int {
    kPatternWeekAndWeekday = 1,  // WeekNumber and DayOfWeek set: one weekday in one week of the month
    kPatternWeek = 2,            // WeekNumber set only: every day of one week of the month
    kPatternWeekday = 3,         // DayOfWeek set only: one weekday in every week
    kPatternEveryDay = 4,        // neither: every day
};

struct GroupDescriptionIdRow {
    LONG weekAndWeekday;  // pattern 1
    LONG lastWeek;        // pattern 2 with WeekNumber 6 (the last seven days); takes no week value
    LONG week;            // pattern 2 with WeekNumber 1-5
    LONG weekday;         // pattern 3
    LONG everyDay;        // pattern 4
    LONG singleDay;       // pattern 4 when the rule names one day; 0 for a shape without that form
};

// Rows by shape, in the order StartDay, StartMonth, StartYear (S = set, 0 = zero):
// S S S, S S 0, S 0 S, S 0 0, 0 S S, 0 S 0, 0 0 S, 0 0 0.
inline constexpr GroupDescriptionIdRow GroupDescriptionIds[8] = {
    {61001, 61002, 61003, 61004, 61005, 61055},  // one continuous range of dates
    {61006, 61007, 61008, 61009, 61010, 0},      // the same month-and-day range every year
    {61011, 61012, 61013, 61014, 61015, 61065},  // days of every month in a range of years
    {61016, 61017, 61018, 61019, 61020, 61070},  // days of every month
    {61021, 61022, 61023, 61024, 61025, 0},      // months of a range of years
    {61026, 61027, 61028, 61029, 61030, 0},      // months of every year
    {61031, 61032, 61033, 61034, 61035, 0},      // every day of a range of years
    {61036, 61037, 61038, 61039, 61040, 0},      // every day
};

// The same rows for a rule whose start and end year are one year ("in 2028", not "in the years 2028
// to 2028"): the shapes with years but no full dates. Their templates take the same values and
// leave out the end year. A row of zeros: the shape has no such form.
inline constexpr GroupDescriptionIdRow GroupDescriptionOneYearIds[8] = {
    {0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0},
    {61071, 61072, 61073, 61074, 61075, 61076},  // days of every month in one year
    {0, 0, 0, 0, 0, 0},
    {61081, 61082, 61083, 61084, 61085, 0},      // months of one year
    {0, 0, 0, 0, 0, 0},
    {61041, 61042, 61043, 61044, 61045, 0},      // every day of one year
    {0, 0, 0, 0, 0, 0},
};

// The first ordinal word: the text of day n (1-31) is string GroupDescriptionOrdinalBase + n, and
// so is week n (1-5); the last seven days of a month are GroupDescriptionLastWeekId.
inline constexpr LONG GroupDescriptionOrdinalBase = 61100;
inline constexpr LONG GroupDescriptionLastWeekId = 61132;

inline constexpr int GroupDescriptionShapeIndex(LONG startDay, LONG startMonth, LONG startYear) {
    return (startDay ? 0 : 4) + (startMonth ? 0 : 2) + (startYear ? 0 : 1);
}

inline constexpr GroupDescriptionPattern GroupDescriptionPatternOf(LONG weekNumber, LONG dayOfWeek) {
    if (weekNumber) return dayOfWeek ? kPatternWeekAndWeekday : kPatternWeek;
    return dayOfWeek ? kPatternWeekday : kPatternEveryDay;
}

// The template of a valid rule. The single-day forms: a fully dated rule whose start and end are
// the same date, and a rule of days without months whose start and end day are equal.
inline constexpr LONG GroupDescriptionTemplateId(LONG startDay, LONG startMonth, LONG startYear, LONG endDay,
                                                 LONG endMonth, LONG endYear, LONG dayOfWeek, LONG weekNumber) {
    const int shape = GroupDescriptionShapeIndex(startDay, startMonth, startYear);
    const bool oneYear = startYear != 0 && startYear == endYear && GroupDescriptionOneYearIds[shape].everyDay != 0;
    const GroupDescriptionIdRow& row = (oneYear ? GroupDescriptionOneYearIds : GroupDescriptionIds)[shape];
    switch (GroupDescriptionPatternOf(weekNumber, dayOfWeek)) {
        case kPatternWeekAndWeekday:
            return row.weekAndWeekday;
        case kPatternWeek:
            return weekNumber == 6 ? row.lastWeek : row.week;
        case kPatternWeekday:
            return row.weekday;
        case kPatternEveryDay:
            break;
    }
    bool single = false;
    if (startDay && startMonth && startYear)
        single = startYear == endYear && startMonth == endMonth && startDay == endDay;
    else if (startDay && !startMonth)
        single = startDay == endDay;
    return single && row.singleDay ? row.singleDay : row.everyDay;
}
