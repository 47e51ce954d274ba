// The repository's scheduling interfaces: an object's schedule (`ISSchedulingInfo`), its run-day
// entries, its lists of IDs and its notifications. Each interface lists its operations in slot
// order; widths are those of the repository's type library (16-bit intervals, 32-bit rest).
//
// Collections are numbered from 1. A position travels as a VARIANT that converts to VT_I4.
#pragma once
#include "com/dispatch.h"
#include "repository/propbag/propbag.h"

struct ISDestination;
struct ISDestinations;

// The kind of recurrence of a schedule. 3 (weekly on the weekdays of the run-day entries) and
// 9 (on the run days of a Calendar object named by the calendar template) have no name.
enum XqScheduleType : LONG {
    xqScheduleTypeOnce = 0,
    xqScheduleTypeHourly = 1,
    xqScheduleTypeDaily = 2,
    xqScheduleTypeMonthly = 4,
    xqScheduleTypeNthDay = 5,
    xqScheduleType1stMonday = 6,
    xqScheduleTypeLastDay = 7,
    xqScheduleTypeCalendar = 8,
};

// Which job server runs a scheduled object.
enum XqServerGroupChoice : LONG {
    xqGroupFirstAvailable = 0,
    xqGroupPreferred = 1,
    xqGroupSpecified = 2,
};

// Bits of the notifications' audit option.
enum AuditOption : LONG {
    AuditOptionNone = 0,
    AuditOptionSuccess = 1,
    AuditOptionFailure = 2,
};

// One run-day entry; 0 in a field means "any". Day of week 1 = Sunday .. 7 = Saturday; week
// number 6 = the last seven days of the month.
struct ISScheduleCalendarDay : IDispatch {
    STDMETHOD(get_StartYear)(LONG* pValue) = 0;
    STDMETHOD(get_StartMonth)(LONG* pValue) = 0;
    STDMETHOD(get_StartDay)(LONG* pValue) = 0;
    STDMETHOD(get_EndYear)(LONG* pValue) = 0;
    STDMETHOD(get_EndMonth)(LONG* pValue) = 0;
    STDMETHOD(get_EndDay)(LONG* pValue) = 0;
    STDMETHOD(get_WeekNumber)(LONG* pValue) = 0;
    STDMETHOD(get_DayOfWeek)(LONG* pValue) = 0;

protected:
    ~ISScheduleCalendarDay() = default;
};
COM_INTERFACE_IID(ISScheduleCalendarDay, 0x5B0E6A31, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

// The run-day entries of a calendar-type schedule.
struct ISScheduleCalendarDays : IDispatch {
    STDMETHOD(get_Count)(LONG* pCount) = 0;
    // PROPBAG_E_NOT_FOUND past the end.
    STDMETHOD(get_Item)(VARIANT Index, ISScheduleCalendarDay** ppDay) = 0;
    // Appends an entry; the out-pointer may be null.
    STDMETHOD(Add)(LONG StartDay, LONG StartMonth, LONG StartYear, LONG EndDay, LONG EndMonth, LONG EndYear,
                   LONG DayOfWeek, LONG WeekNumber, ISScheduleCalendarDay** ppDay) = 0;
    // Removes the entry at a position; the entries after it move down by one. Lets a page that
    // writes the entries anew empty the list first.
    STDMETHOD(Delete)(VARIANT Index) = 0;

protected:
    ~ISScheduleCalendarDays() = default;
};
COM_INTERFACE_IID(ISScheduleCalendarDays, 0x5B0E6A32, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

// A list of object IDs with a cursor (events waited for or triggered, a send list).
struct ISIDCollection : IDispatch {
    // Count must be 1: the next ID, S_OK with *pFetched 1; S_FALSE with 0 at the end.
    STDMETHOD(Next)(LONG Count, LONG* pID, LONG* pFetched) = 0;
    STDMETHOD(get_Count)(LONG* pCount) = 0;
    // By 1-based position (the ID there), or by the text "#" and an ID (S_OK with that ID when
    // the list holds it); PROPBAG_E_NOT_FOUND otherwise.
    STDMETHOD(get_Item)(VARIANT Index, LONG* pID) = 0;
    STDMETHOD(Add)(LONG ID) = 0;
    // By 1-based position; the IDs after it move down by one.
    STDMETHOD(Delete)(VARIANT Index) = 0;

protected:
    ~ISIDCollection() = default;
};
COM_INTERFACE_IID(ISIDCollection, 0x5B0E6A33, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

// A list of object IDs read from its start (the principals a schedule runs for, a
// publication's documents).
struct ISIDList : IDispatch {
    STDMETHOD(Reset)() = 0;
    STDMETHOD(get_Count)(LONG* pCount) = 0;
    STDMETHOD(Clear)() = 0;
    // As ISIDCollection::Next.
    STDMETHOD(Next)(LONG Count, LONG* pID, LONG* pFetched) = 0;
    STDMETHOD(Add)(LONG ID) = 0;

protected:
    ~ISIDList() = default;
};
COM_INTERFACE_IID(ISIDList, 0x5B0E6A34, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

// What a schedule reports on: audit option bits and the destinations of the messages sent after
// successful and failed runs.
struct ISNotifications : IDispatch {
    STDMETHOD(get_DestinationsOnSuccess)(ISDestinations** ppDestinations) = 0;
    STDMETHOD(get_DestinationsOnFailure)(ISDestinations** ppDestinations) = 0;
    STDMETHOD(put_AuditOption)(LONG Option) = 0;
    STDMETHOD(get_AuditOption)(LONG* pOption) = 0;

protected:
    ~ISNotifications() = default;
};
COM_INTERFACE_IID(ISNotifications, 0x5B0E6A35, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

// The schedule of an object, or the record of an instance's run.
struct ISSchedulingInfo : IDispatch {
    STDMETHOD(get_Properties)(IPropBag** ppProperties) = 0;
    // PROPBAG_E_NOT_FOUND when the schedule holds no such property.
    STDMETHOD(get_Property)(BSTR PropName, VARIANT* pValue) = 0;
    STDMETHOD(get_RightNow)(VARIANT_BOOL* pValue) = 0;
    STDMETHOD(put_RightNow)(VARIANT_BOOL Value) = 0;
    STDMETHOD(get_IntervalMinutes)(SHORT* pValue) = 0;
    STDMETHOD(put_IntervalMinutes)(SHORT Value) = 0;
    STDMETHOD(get_IntervalMonths)(LONG* pValue) = 0;
    STDMETHOD(put_IntervalMonths)(LONG Value) = 0;
    STDMETHOD(get_IntervalNthDay)(SHORT* pValue) = 0;
    STDMETHOD(put_IntervalNthDay)(SHORT Value) = 0;
    STDMETHOD(get_IntervalHours)(SHORT* pValue) = 0;
    STDMETHOD(put_IntervalHours)(SHORT Value) = 0;
    STDMETHOD(put_BeginDate)(DATE Value) = 0;
    STDMETHOD(get_BeginDate)(DATE* pValue) = 0;
    STDMETHOD(put_EndDate)(DATE Value) = 0;
    STDMETHOD(get_EndDate)(DATE* pValue) = 0;
    // 1 pauses an instance, 0 resumes it (its status becomes 8 or 9 when it is committed).
    STDMETHOD(put_Flags)(LONG Flags) = 0;
    STDMETHOD(put_Type)(XqScheduleType Type) = 0;
    STDMETHOD(get_Type)(XqScheduleType* pType) = 0;
    STDMETHOD(get_ServerGroupChoice)(XqServerGroupChoice* pChoice) = 0;
    STDMETHOD(put_ServerGroupChoice)(XqServerGroupChoice Choice) = 0;
    STDMETHOD(get_RetryInterval)(LONG* pValue) = 0;
    STDMETHOD(put_RetryInterval)(LONG Value) = 0;
    STDMETHOD(get_RetriesAllowed)(LONG* pValue) = 0;
    STDMETHOD(put_RetriesAllowed)(LONG Value) = 0;
    STDMETHOD(get_Dependencies)(ISIDCollection** ppEvents) = 0;
    STDMETHOD(get_Dependants)(ISIDCollection** ppEvents) = 0;
    STDMETHOD(get_CalendarDays)(ISScheduleCalendarDays** ppDays) = 0;
    STDMETHOD(get_ServerGroup)(LONG* pGroupID) = 0;
    STDMETHOD(put_ServerGroup)(LONG GroupID) = 0;
    STDMETHOD(get_Destination)(ISDestination** ppDestination) = 0;
    STDMETHOD(get_IntervalDays)(SHORT* pValue) = 0;
    STDMETHOD(put_IntervalDays)(SHORT Value) = 0;
    STDMETHOD(get_Status)(LONG* pStatus) = 0;
    STDMETHOD(get_ErrorMessage)(BSTR* pMessage) = 0;
    STDMETHOD(put_CalendarTemplate)(LONG CalendarID) = 0;
    STDMETHOD(get_CalendarTemplate)(LONG* pCalendarID) = 0;
    STDMETHOD(get_Notifications)(ISNotifications** ppNotifications) = 0;
    STDMETHOD(get_MultiPassObjects)(ISIDList** ppPrincipals) = 0;

protected:
    ~ISSchedulingInfo() = default;
};
COM_INTERFACE_IID(ISSchedulingInfo, 0x32AAF68F, 0xF6DC, 0x11D2, 0x90, 0x33, 0x00, 0xA0, 0xC9, 0xDA, 0xC8, 0xC2);
