// The Calendar's answers for every day of a run of months, found in one walk over its rules, for
// the date views that show many days at once. They are the answers the calendar's members give one
// call at a time, each of which walks every rule again:
//  - a day is a run day (RunDay) when it has a group;
//  - a day's groups are those of the valid rules that cover it, ascending (get_GroupIDs);
//  - a group covers more than one day (MoreThanOneDay) and has its descriptions
//    (get_GroupDescriptions), here the first few of them and their count.
// A rule that cannot be read whole is left out and counted: the run days are those of the other
// rules, while the group answers, which the single calls would refuse, are incomplete.
//
// In process only: the answer is a C++ value. The Calendar answers ICalendarSpan beside ISCalendar.
#pragma once
#include <array>
#include <map>
#include <vector>

#include "calendarrulereader.h"
#include "com/unknown.h"
#include "morlib/swcharstring.h"

struct CalendarSpanRequest {
    LONG firstYear = 0;   // 0 to the highest year a rule may name
    LONG firstMonth = 1;  // 1-12
    LONG monthCount = 1;  // 1 to kMaxMonths; the months run on across years
    bool groups = false;  // each day's groups and each group's facts, not only the run days
    LONG maxDescriptions = 0;  // with groups: the descriptions given per group (the count is whole)
    bool rules = false;        // the valid rules themselves

    static constexpr LONG kMaxMonths = 36;
};

struct CalendarSpanGroup {
    bool moreThanOneDay = false;
    std::vector<MorLib400::SWCharString> descriptions;  // the first ones, in collection order
    LONG descriptionCount = 0;                          // one per valid rule of the group
};

struct CalendarSpanMonth {
    LONG year = 0, month = 0;
    std::array<bool, 32> run{};  // by day number; false for a number the month lacks
    std::array<std::vector<LONG>, 32> groups;  // by day number, ascending (with groups only)
};

struct CalendarSpan {
    std::vector<CalendarSpanMonth> months;  // in order from the first
    // Every group that covers a day of the span (with groups only).
    std::map<LONG, CalendarSpanGroup> groups;
    // The valid rules in collection order (with rules only).
    std::vector<StoredRule> rules;
    LONG unreadRules = 0;  // rules left out because a field could not be read
};

struct ICalendarSpan : IUnknown {
    // E_INVALIDARG for a request out of range; a failure to reach the rules is returned as it is.
    STDMETHOD(AnswerSpan)(const CalendarSpanRequest* request, CalendarSpan* span) = 0;

protected:
    ~ICalendarSpan() = default;
};
COM_INTERFACE_IID(ICalendarSpan, 0x3E0B6C52, 0x9A41, 0x4F7D, 0x8C, 0x25, 0x61, 0xD4, 0x0E, 0x93, 0xB7, 0x1A);
