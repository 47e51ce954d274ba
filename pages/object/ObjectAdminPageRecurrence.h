// The recurrence tab's vocabulary and its two translations: the form speaks a form type
// ("n", "o", "d", "w", "m", "c") and an interval code ("1"-"10"), the repository a schedule type
// with its fields. The recurrence page translates the stored schedule into the form
// (MapScheduleToForm), the submission translates the posted form back (MapFormToSchedule); both
// read the same tables, so the two directions cannot drift apart.
#pragma once
#include <cstdint>
#include <vector>

#include "com/wintypes.h"

struct ISSchedulingInfo;
#include "morlib/sdate.h"
#include "morlib/swcharstring.h"

// ---- weekdays ---------------------------------------------------------------------------------

// The form numbers weekdays 0-6 from Monday to Sunday; run-day entries 1-7 from Sunday to Saturday.
// A form code outside 0-6 gives 0 (any day).
LONG WeekdayFormCodeToDayOfWeek(LONG formCode);
// The form code of a DayOfWeek 1-7; -1 for any other value.
LONG DayOfWeekToWeekdayFormCode(LONG dayOfWeek);

// ---- form to schedule -------------------------------------------------------------------------

// What a posted form type and interval ask the submission to write.
enum class RecurrenceChoice {
    RunNow,        // type 0, run now, end ten years on; no begin or end read
    Once,          // type 0 with the posted begin and end
    EveryDay,      // type 2, days 1
    HoursMinutes,  // type 1, hours "X", minutes "N"
    EveryXDays,    // type 2, days "X"
    Weekdays,      // type 8, one entry per checked weekday
    NthDay,        // type 5, day of month "day"
    WeekdayOfWeek, // type 8, one entry: weekday "day3" in week "day2"
    EveryXMonths,  // type 4, months "month_n"
    FirstMonday,   // type 6
    LastDay,       // type 7
    ByCalendar,    // type 9, calendar template "calendar_selected", end time 23:59
    Kept,          // form type "k": the stored schedule's kind and run days stay as stored
    NoRecurrence,  // type 0, run now false, begin and end posted (an unknown interval of form type "m";
                   // a form type the form does not offer)
    Refused,       // form type "d" with an interval it does not know: nothing is saved
};

// The form type is compared ignoring case, the interval exactly.
RecurrenceChoice MapFormToSchedule(const MorLib400::SWCharString& formType, const MorLib400::SWCharString& interval);
// Form type "n", ignoring case: the one type whose interval is not read.
bool IsRunNowFormType(const MorLib400::SWCharString& formType);
// Form type "c", ignoring case: the end time is 23:59 and not read.
bool IsCalendarFormType(const MorLib400::SWCharString& formType);
// The form type of a stored schedule that no choice of the form shows as it is (Kept).
inline constexpr char16_t kKeptFormType[] = u"k";

// ---- schedule to form -------------------------------------------------------------------------

// One run-day entry as the form reads it.
struct RecurrenceEntry {
    LONG weekNumber = 0;
    LONG dayOfWeek = 0;
    bool dated = false;  // a start or an end day of its own, which no choice of the form writes

    bool operator==(const RecurrenceEntry&) const = default;
};

// The run-day entries of the schedule in list order; false with the failure when the list or an
// entry cannot be read.
bool ReadRunDayEntries(ISSchedulingInfo* schedule, std::vector<RecurrenceEntry>& entries, HRESULT& failure);

// What the stored schedule contributes to the form.
struct RecurrenceScheduleFacts {
    LONG type = 0;
    bool rightNow = false;
    SHORT intervalDays = 0, intervalHours = 0, intervalMinutes = 0, intervalNthDay = 0;
    LONG intervalMonths = 0;
    LONG calendarTemplate = -1;
    bool withEvents = false;  // at least one wait-for or triggered event
    std::vector<RecurrenceEntry> entries;  // read for types 3 and 8 only
};

// The form's values; the texts start at the form's defaults.
struct RecurrenceForm {
    MorLib400::SWCharString formType, interval;
    MorLib400::SWCharString days = u"1", hours = u"1", minutes = u"0", months = u"1";
    MorLib400::SWCharString week = u"1", weekdayCode = u"0", dayOfMonth = u"15";
    bool weekdays[7] = {};  // Monday .. Sunday
    LONG calendarTemplate = -1;
};

// Fills the form from the schedule. A schedule that no choice of the form would write back as it
// is stored (a type the form has no choice for; run-day entries of a type 3 or 8 schedule that are
// none, dated, on a weekday outside 1-7, or more than one choice's worth) takes the form type
// kKeptFormType with interval "1" ("2" with events), and the submission leaves it as stored.
void MapScheduleToForm(const RecurrenceScheduleFacts& schedule, RecurrenceForm& form);
// Whether MapScheduleToForm shows the schedule as kept.
bool IsKeptSchedule(const RecurrenceScheduleFacts& schedule);

// URL keys "type", "interval", "retryCount", "retryInterval" of a form not yet saved: taken only
// when the type is one of the six form types or kKeptFormType (which the page takes only for a
// schedule it shows as kept), the interval empty or "1"-"10" and both retry
// values decimal 32-bit numbers.
bool AcceptUrlRecurrence(const MorLib400::SWCharString& type, const MorLib400::SWCharString& interval,
                         const MorLib400::SWCharString& retryCount, const MorLib400::SWCharString& retryInterval,
                         LONG& retries, LONG& retryIntervalValue);

// ---- year view and month keys -----------------------------------------------------------------

// "yyyy" + "_" + month, without leading zeros: "2005_3" for any day of March 2005.
MorLib400::SWCharString FormatMonthKey(const MorLib400::SDate& date);
// The 1st of the key's month; today (local) for a key that is malformed or names no month of the
// years 1 to 9999.
MorLib400::SDate ParseMonthKey(const MorLib400::SWCharString& key);
