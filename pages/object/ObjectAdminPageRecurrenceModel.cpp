// The recurrence tab's vocabulary: the weekday numbering of the form, the table from form type and
// interval to what the submission writes, the table from schedule type to form type and interval,
// and the month keys of the year view.
#include "ObjectAdminPageRecurrence.h"

#include <algorithm>
#include <iterator>

#include "adminhelperPosted.h"
#include "pageassert.h"
#include "pagetext.h"

using MorLib400::SDate;
using MorLib400::SWCharString;

// ---- weekdays ---------------------------------------------------------------------------------

namespace {
// DayOfWeek of form codes 0 (Monday) .. 6 (Sunday).
constexpr LONG kDayOfWeekOfFormCode[7] = {2, 3, 4, 5, 6, 7, 1};
}  // namespace

LONG WeekdayFormCodeToDayOfWeek(LONG formCode) {
    return formCode >= 0 && formCode <= 6 ? kDayOfWeekOfFormCode[formCode] : 0;
}

LONG DayOfWeekToWeekdayFormCode(LONG dayOfWeek) {
    for (LONG code = 0; code < 7; ++code)
        if (kDayOfWeekOfFormCode[code] == dayOfWeek) return code;
    return -1;
}

// ---- form to schedule -------------------------------------------------------------------------

namespace {

// One row: a form type, the intervals it applies to (none listed: any interval) and the choice.
struct FormRow {
    const char16_t* formType;
    const char16_t* intervals[2];
    RecurrenceChoice choice;
};

// Rows of one form type are tried in order; the first whose intervals hold the posted interval
// wins. A form type's last row without intervals is its fallback.
constexpr FormRow kFormRows[] = {
    {u"n", {}, RecurrenceChoice::RunNow},
    {u"o", {u"1", u"2"}, RecurrenceChoice::RunNow},
    {u"o", {}, RecurrenceChoice::Once},
    {u"d", {u"1", u"2"}, RecurrenceChoice::EveryDay},
    {u"d", {u"3", u"4"}, RecurrenceChoice::HoursMinutes},
    {u"d", {u"5", u"6"}, RecurrenceChoice::EveryXDays},
    {u"d", {}, RecurrenceChoice::Refused},
    {u"w", {}, RecurrenceChoice::Weekdays},
    {u"m", {u"1", u"2"}, RecurrenceChoice::NthDay},
    {u"m", {u"3", u"4"}, RecurrenceChoice::WeekdayOfWeek},
    {u"m", {u"5", u"6"}, RecurrenceChoice::EveryXMonths},
    {u"m", {u"7", u"8"}, RecurrenceChoice::FirstMonday},
    {u"m", {u"9", u"10"}, RecurrenceChoice::LastDay},
    {u"m", {}, RecurrenceChoice::NoRecurrence},
    {u"c", {}, RecurrenceChoice::ByCalendar},
    {kKeptFormType, {}, RecurrenceChoice::Kept},
};

bool SameFormType(const SWCharString& posted, const char16_t* code) {
    return posted.compareNoCase(SWCharString(code)) == 0;
}

}  // namespace

RecurrenceChoice MapFormToSchedule(const SWCharString& formType, const SWCharString& interval) {
    for (const FormRow& row : kFormRows) {
        if (!SameFormType(formType, row.formType)) continue;
        if (!row.intervals[0]) return row.choice;
        for (const char16_t* code : row.intervals)
            if (code && interval == SWCharString(code)) return row.choice;
    }
    return RecurrenceChoice::NoRecurrence;
}

bool IsRunNowFormType(const SWCharString& formType) { return SameFormType(formType, u"n"); }
bool IsCalendarFormType(const SWCharString& formType) { return SameFormType(formType, u"c"); }

// ---- schedule to form -------------------------------------------------------------------------

namespace {

// A stored schedule type and the form type with its intervals without and with events.
struct ScheduleRow {
    LONG type;
    const char16_t* formType;
    const char16_t* intervalWithout;
    const char16_t* intervalWith;
};

// Type 0 with run now, type 2 by its days and type 8 by its entries are decided in code below;
// these rows are the plain ones and the variants those cases pick from.
constexpr ScheduleRow kOnceRow = {0, u"o", u"3", u"4"};
constexpr ScheduleRow kRunNowRow = {0, u"n", u"", u""};
constexpr ScheduleRow kRunNowWithEventsRow = {0, u"o", u"2", u"2"};
constexpr ScheduleRow kEveryDayRow = {2, u"d", u"1", u"2"};
constexpr ScheduleRow kEveryXDaysRow = {2, u"d", u"5", u"6"};
constexpr ScheduleRow kWeeklyEntryRow = {8, u"w", u"1", u"2"};
constexpr ScheduleRow kMonthlyEntryRow = {8, u"m", u"3", u"4"};
constexpr ScheduleRow kKeptRow = {-1, kKeptFormType, u"1", u"2"};
constexpr ScheduleRow kScheduleRows[] = {
    {1, u"d", u"3", u"4"}, {3, u"w", u"1", u"2"}, {4, u"m", u"5", u"6"}, {5, u"m", u"1", u"2"},
    {6, u"m", u"7", u"8"}, {7, u"m", u"9", u"10"}, {9, u"c", u"1", u"2"},
};

void TakeRow(const ScheduleRow& row, bool withEvents, RecurrenceForm& form) {
    form.formType = row.formType;
    form.interval = withEvents ? row.intervalWith : row.intervalWithout;
}

// Checks the weekday of an entry; true with its form code when it is one of 1-7.
bool WeekdayOfEntry(const RecurrenceEntry& entry, LONG& code) {
    code = DayOfWeekToWeekdayFormCode(entry.dayOfWeek);
    if (code >= 0) return true;
    PageAssert(__LINE__, "FALSE");
    return false;
}

}  // namespace

bool IsKeptSchedule(const RecurrenceScheduleFacts& s) {
    if (s.type < 0 || s.type > 9) return true;
    if (s.type != 3 && s.type != 8) return false;
    // The weekly choice writes one undated entry per weekday, the week-of-month choice one
    // undated entry in a week 1 or later; type 3 reads its entries' weekdays only.
    size_t weekly = 0, monthly = 0;
    for (const RecurrenceEntry& entry : s.entries) {
        if (entry.dated || DayOfWeekToWeekdayFormCode(entry.dayOfWeek) < 0) return true;
        ++(entry.weekNumber < 1 ? weekly : monthly);
    }
    if (s.type == 3) return weekly == 0 || monthly != 0;
    return !((weekly > 0 && monthly == 0) || (weekly == 0 && monthly == 1));
}

void MapScheduleToForm(const RecurrenceScheduleFacts& s, RecurrenceForm& form) {
    const bool events = s.withEvents;
    if (IsKeptSchedule(s)) {
        TakeRow(kKeptRow, events, form);
        return;
    }
    switch (s.type) {
        case 0:
            if (!s.rightNow) TakeRow(kOnceRow, events, form);
            else TakeRow(events ? kRunNowWithEventsRow : kRunNowRow, events, form);
            return;
        case 1:
            form.hours = Decimal(s.intervalHours);
            form.minutes = Decimal(s.intervalMinutes);
            break;
        case 2:
            if (s.intervalDays <= 1) {
                TakeRow(kEveryDayRow, events, form);
            } else {
                TakeRow(kEveryXDaysRow, events, form);
                form.days = Decimal(s.intervalDays);
            }
            return;
        case 3:
            for (const RecurrenceEntry& entry : s.entries) {
                LONG code = 0;
                if (WeekdayOfEntry(entry, code)) form.weekdays[code] = true;
            }
            break;
        case 4:
            form.months = Decimal(s.intervalMonths);
            break;
        case 5:
            form.dayOfMonth = Decimal(s.intervalNthDay);
            break;
        case 8:
            // Each entry sets type and interval anew, so the last one decides them; the checked
            // weekdays gather over all weekly entries.
            for (const RecurrenceEntry& entry : s.entries) {
                LONG code = 0;
                if (!WeekdayOfEntry(entry, code)) continue;
                if (entry.weekNumber < 1) {
                    TakeRow(kWeeklyEntryRow, events, form);
                    form.weekdays[code] = true;
                } else {
                    TakeRow(kMonthlyEntryRow, events, form);
                    form.week = Decimal(entry.weekNumber);
                    form.weekdayCode = Decimal(code);
                }
            }
            return;
        case 9:
            form.calendarTemplate = s.calendarTemplate;
            break;
        default:
            break;
    }
    for (const ScheduleRow& row : kScheduleRows) {
        if (row.type != s.type) continue;
        TakeRow(row, events, form);
        return;
    }
    TakeRow(kKeptRow, events, form);
}

bool AcceptUrlRecurrence(const SWCharString& type, const SWCharString& interval, const SWCharString& retryCount,
                         const SWCharString& retryInterval, LONG& retries, LONG& retryIntervalValue) {
    static const char16_t* const kTypes[] = {u"n", u"o", u"d", u"w", u"m", u"c", kKeptFormType};
    bool knownType = false;
    for (const char16_t* code : kTypes) knownType = knownType || type == SWCharString(code);
    if (!knownType) return false;
    if (!interval.empty()) {
        int64_t code = 0;
        if (ReadPostedNumber(interval, {1, 10}, code) != PostedNumber::Number) return false;
        if (interval != Decimal(long(code))) return false;  // "01", "+1" are no interval codes
    }
    int64_t count = 0, every = 0;
    if (ReadPostedNumber(retryCount, FieldRanges::Long, count) != PostedNumber::Number) return false;
    if (ReadPostedNumber(retryInterval, FieldRanges::Long, every) != PostedNumber::Number) return false;
    retries = LONG(count);
    retryIntervalValue = LONG(every);
    return true;
}

// ---- month keys -------------------------------------------------------------------------------

SWCharString FormatMonthKey(const SDate& date) {
    return Decimal(date.GetYear()) + SWCharString(u"_") + Decimal(date.GetMonth());
}

SDate ParseMonthKey(const SWCharString& key) {
    const std::u16string& t = key.str();
    const size_t separator = t.find(u'_');
    if (separator == std::u16string::npos || separator + 1 == t.size()) return SDate::Today();
    int64_t year = 0, month = 0;
    if (ReadPostedNumber(SWCharString(t.substr(0, separator)), {1, 9999}, year) != PostedNumber::Number ||
        ReadPostedNumber(SWCharString(t.substr(separator + 1)), {1, 12}, month) != PostedNumber::Number)
        return SDate::Today();
    return SDate(int32_t(year), int32_t(month), 1);
}
