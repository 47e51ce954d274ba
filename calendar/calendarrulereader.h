// Reading a stored rule's nine fields through its day object, with one failure policy for every
// caller: a field that cannot be read fails the reading. Counting it as 0 would widen the rule
// (an unread weekday makes "Tuesdays of March" every day of March, unread dates make it every
// day), so an answer built on it would be wrong, and a rewrite would delete or replace rules on
// its account.
#pragma once
#include "ISBusinessCalendarDay.h"
#include "ccalendarday.h"

// The nine fields of one stored rule as plain values.
struct StoredRule {
    LONG startDay = 0, startMonth = 0, startYear = 0;
    LONG endDay = 0, endMonth = 0, endYear = 0;
    LONG dayOfWeek = 0, weekNumber = 0, groupID = 0;

    bool IsValid() const {
        return IsValidDayPattern(startDay, startMonth, startYear, endDay, endMonth, endYear, dayOfWeek, weekNumber);
    }
};

// The fields in their stored order, which is the order of a whole read.
enum class RuleField { StartDay, StartMonth, StartYear, EndDay, EndMonth, EndYear, DayOfWeek, WeekNumber, GroupID };

// What a reader does with a field it cannot read: fail (every caller that answers or writes
// anything), or leave the field 0 and go on (only the diagnostic dump of the rules).
enum class FieldFailure { Fail, ReadAsZero };

// Reads all nine fields in stored order. With FieldFailure::Fail the first failing field ends the
// reading: its code is returned and, when failedField is given, the field is named there. With
// ReadAsZero every field is tried and the first failure is still returned.
HRESULT ReadStoredRule(ISBusinessCalendarDay* day, StoredRule& rule, FieldFailure policy = FieldFailure::Fail,
                       RuleField* failedField = nullptr);

// The weekday and week of the month only, for a walk that leaves a rule whose pattern does not
// fit after two reads; ReadRuleDatesAndGroup reads the other seven. Both fail at the first field
// that cannot be read.
HRESULT ReadRulePattern(ISBusinessCalendarDay* day, StoredRule& rule);
HRESULT ReadRuleDatesAndGroup(ISBusinessCalendarDay* day, StoredRule& rule);
