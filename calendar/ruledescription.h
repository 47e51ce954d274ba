// One calendar rule in words: the sentence the Calendar gives for each rule of a group and the
// object pages give for each run-day entry of a schedule. The template comes from the one table
// in groupdescriptionids.h; the values are month names (in the given locale), ordinal words and
// plain numbers, followed by the week suffix of the rule's week-and-weekday pattern.
#pragma once
#include "com/wintypes.h"
#include "morlib/sresstring.h"
#include "morlib/swcharstring.h"

// The eight fields of a rule or entry; 0 means "any".
struct RuleDescriptionFields {
    LONG startDay = 0, startMonth = 0, startYear = 0;
    LONG endDay = 0, endMonth = 0, endYear = 0;
    LONG weekNumber = 0, dayOfWeek = 0;
};

// The ordinal word of day n (string 61100 + n); no range check.
MorLib400::SWCharString GetRuleDayOrdinalText(LONG n);
// The word of a week of the month: the ordinal of weeks 1-5, the "last" word for 6. Any other
// value: a non-fatal assertion ("Invalid week of month number", reported for `assertSource`) and
// the empty text.
MorLib400::SWCharString GetRuleWeekOfMonthText(LONG week, const char* assertSource);
// Appends the week suffix of pattern P: week word and weekday name (1), the week word unless the
// week is the last seven days (2), the weekday name (3), nothing (4).
void AppendRuleWeekSuffix(MorLib400::SResString& text, LONG P, LONG weekNumber, LONG dayOfWeek, LONG locale,
                          const char* assertSource);
// The whole sentence, month and weekday names in `locale`.
MorLib400::SWCharString DescribeRule(const RuleDescriptionFields& fields, LONG locale, const char* assertSource);
