// The editable month's notice that taking out one of its run days bounds a recurrence without
// years: a removal rewrites such a rule into rules of the years of a window around today, so the
// rule makes no run days before or after that window from then on.
#pragma once
#include "ISCalendar.h"
#include "morlib/sdate.h"
#include "morlib/swcharstring.h"

// Whether taking out the one day `day`.`month` rewrites a valid rule without years whose day and
// month bounds are these (0 = any): every rule of whole years, and any other whose days hold the
// date. Its weekday and week are not looked at, as the removal does not look at them.
bool DayRemovalBoundsOpenRule(LONG startDay, LONG startMonth, LONG endDay, LONG endMonth, LONG day, LONG month);

// HTML 11970 for the month of `month`: its first value lists each day of the month whose removal
// bounds a rule without years, with those rules' groups ("3:1,4 4:1"); its second is the text
// (string 61220) naming the years the rules would keep. Empty when no day of the month bounds such
// a rule or the rules cannot be read.
MorLib400::SWCharString BuildOpenRuleNotice(ISCalendar* calendar, const MorLib400::SDate& month);
