// The run-day entries of a calendar-type schedule in words, for the instance pages: one sentence
// per dated entry (the Calendar's own rule descriptions), a weekday list for weekday entries and
// a week line for week-of-month entries, gathered into up to three HTML blocks.
#pragma once
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"
#include "repository/services/schedulinginterfaces.h"

// The long weekday name of a DayOfWeek 1-7 (1 = Sunday); for 0 all seven names, Monday first and
// Sunday last, joined with ", "; the empty text for any other value.
MorLib400::SWCharString GetWeekdayListText(LONG code);

// One run-day entry in words, month and weekday names in `locale`.
MorLib400::SWCharString DescribeScheduleCalendarDay(LONG startDay, LONG startMonth, LONG startYear, LONG endDay,
                                                    LONG endMonth, LONG endYear, LONG weekNumber, LONG dayOfWeek,
                                                    LONG locale);

// All entries of the schedule as table rows in up to three blocks, in this order: weekday-only
// entries (HTML 11632), week-of-month entries without dates (HTML 11633), entries with any date
// field set (HTML 11633, described by DescribeScheduleCalendarDay). A list without entries adds
// no block, except that the dated block stands once any entry is dated, even without a row.
// False after a reported failure (`html` untouched).
bool BuildRunDayEntriesHTML(IErrorSink* errorSink, ISSchedulingInfo* schedulingInfo, LONG locale,
                            MorLib400::SWCharString& html);
