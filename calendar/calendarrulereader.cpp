/*
 * Fills a StoredRule from a day object's getters, one field at a time. ReadField maps each field
 * to its getter. ReadFields walks a list of fields, sets any field whose getter failed to 0, keeps
 * the first failure and, under Fail, stops there. The three public readers differ only in the list
 * they pass, and only ReadStoredRule clears the rule first.
 */
#include "calendarrulereader.h"

namespace {

HRESULT ReadField(ISBusinessCalendarDay* day, StoredRule& rule, RuleField field) {
    switch (field) {
    case RuleField::StartDay: return day->get_StartDay(&rule.startDay);
    case RuleField::StartMonth: return day->get_StartMonth(&rule.startMonth);
    case RuleField::StartYear: return day->get_StartYear(&rule.startYear);
    case RuleField::EndDay: return day->get_EndDay(&rule.endDay);
    case RuleField::EndMonth: return day->get_EndMonth(&rule.endMonth);
    case RuleField::EndYear: return day->get_EndYear(&rule.endYear);
    // The getter writes an InfoStoreWeekDay, so it reads into a local and widens that to LONG only
    // on success.
    case RuleField::DayOfWeek: {
        InfoStoreWeekDay weekday = InfoStoreEveryDay;
        const HRESULT hr = day->get_DayOfWeek(&weekday);
        rule.dayOfWeek = SUCCEEDED(hr) ? LONG(weekday) : 0;
        return hr;
    }
    case RuleField::WeekNumber: return day->get_WeekNumber(&rule.weekNumber);
    case RuleField::GroupID: return day->get_GroupID(&rule.groupID);
    }
    // Reached only for a value outside the enum's nine cases.
    return E_UNEXPECTED;
}

// Reads the listed fields in order under the policy; a field that fails is left 0.
template <size_t N>
HRESULT ReadFields(ISBusinessCalendarDay* day, StoredRule& rule, const RuleField (&fields)[N], FieldFailure policy,
                   RuleField* failedField) {
    if (!day) return E_POINTER;
    HRESULT first = S_OK;
    for (RuleField field : fields) {
        const HRESULT hr = ReadField(day, rule, field);
        if (SUCCEEDED(hr)) continue;
        switch (field) {  // a getter that failed may have written its out-value all the same
        case RuleField::StartDay: rule.startDay = 0; break;
        case RuleField::StartMonth: rule.startMonth = 0; break;
        case RuleField::StartYear: rule.startYear = 0; break;
        case RuleField::EndDay: rule.endDay = 0; break;
        case RuleField::EndMonth: rule.endMonth = 0; break;
        case RuleField::EndYear: rule.endYear = 0; break;
        case RuleField::DayOfWeek: rule.dayOfWeek = 0; break;
        case RuleField::WeekNumber: rule.weekNumber = 0; break;
        case RuleField::GroupID: rule.groupID = 0; break;
        }
        // Under ReadAsZero, later failures still zero their fields but do not replace the returned
        // code or the named field.
        if (SUCCEEDED(first)) {
            first = hr;
            if (failedField) *failedField = field;
        }
        if (policy == FieldFailure::Fail) return hr;
    }
    return first;
}

// Listed in the enum's stored order, the order a whole read promises.
constexpr RuleField kAllFields[] = {RuleField::StartDay,  RuleField::StartMonth, RuleField::StartYear,
                                    RuleField::EndDay,    RuleField::EndMonth,   RuleField::EndYear,
                                    RuleField::DayOfWeek, RuleField::WeekNumber, RuleField::GroupID};
constexpr RuleField kPatternFields[] = {RuleField::WeekNumber, RuleField::DayOfWeek};
constexpr RuleField kDateAndGroupFields[] = {RuleField::StartYear, RuleField::StartMonth, RuleField::StartDay,
                                             RuleField::EndYear,   RuleField::EndMonth,   RuleField::EndDay,
                                             RuleField::GroupID};

}  // namespace

HRESULT ReadStoredRule(ISBusinessCalendarDay* day, StoredRule& rule, FieldFailure policy, RuleField* failedField) {
    // Cleared first, so under Fail every field after the one that failed reads 0, not left over
    // from an earlier rule.
    rule = StoredRule();
    return ReadFields(day, rule, kAllFields, policy, failedField);
}

// The rule is not cleared: fields outside the list, and listed ones after a failure, keep whatever
// the caller had in them.
HRESULT ReadRulePattern(ISBusinessCalendarDay* day, StoredRule& rule) {
    return ReadFields(day, rule, kPatternFields, FieldFailure::Fail, nullptr);
}

HRESULT ReadRuleDatesAndGroup(ISBusinessCalendarDay* day, StoredRule& rule) {
    return ReadFields(day, rule, kDateAndGroupFields, FieldFailure::Fail, nullptr);
}
