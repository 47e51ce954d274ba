// One calendar rule in words, shared by the Calendar's group descriptions and the object pages'
// run-day entry lists, so that both say the same thing of the same rule.
#include "ruledescription.h"

#include "groupdescriptionids.h"
#include "morlib/sassert.h"
#include "morlib/slocale.h"

using MorLib400::SLocale;
using MorLib400::SResString;
using MorLib400::SWCharString;

SWCharString GetRuleDayOrdinalText(LONG n) {
    // Day n maps to resource GroupDescriptionOrdinalBase + n; callers pass a day of 1-31 or a week
    // of 1-5.
    return SResString(int(GroupDescriptionOrdinalBase + n), u'%').ToString();
}

SWCharString GetRuleWeekOfMonthText(LONG week, const char* assertSource) {
    // Weeks 1-5 reuse the day ordinals, so week 2 and day 2 read as the same word.
    if (week >= 1 && week <= 5) return GetRuleDayOrdinalText(week);
    if (week == 6) return SResString(int(GroupDescriptionLastWeekId), u'%').ToString();
    // Any other week raises an assert where assertSource allows one, then yields an empty text.
    if (MorLib400::ShouldAssert(assertSource))
        MorLib400::SAssert(assertSource, __LINE__, "false", "Invalid week of month number");
    return SWCharString();
}

// The templates for the last seven days say so themselves and take no week word.
void AppendRuleWeekSuffix(SResString& text, LONG P, LONG weekNumber, LONG dayOfWeek, LONG locale,
                          const char* assertSource) {
    // P chooses what follows the shape's values: a week word and a weekday name, a week word
    // alone, a weekday name alone, or nothing for the every-day pattern.
    switch (P) {
        case kPatternWeekAndWeekday:
            text << GetRuleWeekOfMonthText(weekNumber, assertSource)
                 << SLocale::GetWeekdayString(dayOfWeek, (unsigned long)locale);
            break;
        case kPatternWeek:
            if (weekNumber != 6) text << GetRuleWeekOfMonthText(weekNumber, assertSource);
            break;
        case kPatternWeekday:
            text << SLocale::GetWeekdayString(dayOfWeek, (unsigned long)locale);
            break;
        default:
            break;
    }
}

SWCharString DescribeRule(const RuleDescriptionFields& f, LONG locale, const char* assertSource) {
    const unsigned long loc = (unsigned long)locale;
    // The template alone decides range against single day and one year against a range of years;
    // the values appended below are the same for every form of a shape.
    const LONG id = GroupDescriptionTemplateId(f.startDay, f.startMonth, f.startYear, f.endDay, f.endMonth,
                                               f.endYear, f.dayOfWeek, f.weekNumber);
    SResString text(int(id), u'%');
    // Values are streamed in the order of the template's placeholders. For example, months 3-5 of
    // 2007-2008 has no day, so its shape index is 4, and it streams March, May, 2007, 2008.
    switch (GroupDescriptionShapeIndex(f.startDay, f.startMonth, f.startYear)) {
        case 0:  // S S S
            text << SLocale::GetMonthString(f.startMonth, loc) << f.startDay << f.startYear
                 << SLocale::GetMonthString(f.endMonth, loc) << f.endDay << f.endYear;
            break;
        case 1:  // S S 0
            text << SLocale::GetMonthString(f.startMonth, loc) << f.startDay << SLocale::GetMonthString(f.endMonth, loc)
                 << f.endDay;
            break;
        case 2:  // S 0 S
            text << GetRuleDayOrdinalText(f.startDay) << GetRuleDayOrdinalText(f.endDay) << f.startYear << f.endYear;
            break;
        case 3:  // S 0 0
            text << GetRuleDayOrdinalText(f.startDay) << GetRuleDayOrdinalText(f.endDay);
            break;
        case 4:  // 0 S S
            text << SLocale::GetMonthString(f.startMonth, loc) << SLocale::GetMonthString(f.endMonth, loc)
                 << f.startYear << f.endYear;
            break;
        case 5:  // 0 S 0
            text << SLocale::GetMonthString(f.startMonth, loc) << SLocale::GetMonthString(f.endMonth, loc);
            break;
        case 6:  // 0 0 S
            text << f.startYear << f.endYear;
            break;
        default:  // 0 0 0: no values
            break;
    }
    // The week and weekday values always come after the range values.
    AppendRuleWeekSuffix(text, GroupDescriptionPatternOf(f.weekNumber, f.dayOfWeek), f.weekNumber, f.dayOfWeek,
                         locale, assertSource);
    return text.ToString();
}
