// The BusinessCalendarDays collection's dual interface: a calendar's rules as a live collection
// of BusinessCalendarDay objects, with adding, deleting and group-ID allocation.
#pragma once
#include "ISBusinessCalendarDay.h"
#include "com/dispatch.h"
#include "repository/weekday.h"

struct ISBusinessCalendarDays : IDispatch {
    // DISPID 1; restricted, hidden. Get next business calendar day id in the collection.
    // Multiple Days can be retrieved in the same call.
    STDMETHOD(Next)(LONG NumRequested, ISBusinessCalendarDay** CalendarDay, LONG* NumberReturned) = 0;
    // DISPID 2; restricted, hidden. Reset collection enumerator to the beginning of the collection.
    STDMETHOD(Reset)() = 0;
    // DISPID 3; restricted, hidden. Skip items in the collections.
    STDMETHOD(Skip)(LONG NumDays) = 0;
    // DISPID 4; restricted, hidden. Create a copy of the BusinessCalendarDays collection.
    STDMETHOD(Clone)(ISBusinessCalendarDays** ppISCalendarDays) = 0;
    // DISPID 5: Count. Number of business calendar days in the collection.
    STDMETHOD(get_Count)(LONG* size) = 0;
    // DISPID 0 (default member): Item. Get BusinessCalendarDay given Index which can be ordinal
    // position.
    STDMETHOD(get_Item)(VARIANT Index, ISBusinessCalendarDay** calDay) = 0;
    // DISPID -4; restricted, hidden.
    STDMETHOD(_NewEnum)(IUnknown** pEnum) = 0;
    // DISPID 6. Add a new BusinessCalendar Day to the collection. Specify start date, end date and
    // weekdays. The schedule will run when all conditions are true. 0 in any parameter means all.
    // DayOfWeek, WeekOfMonth and GroupID are optional (default 0); GroupID 0 takes a fresh ID.
    STDMETHOD(Add)(LONG StartDay, LONG StartMonth, LONG StartYear, LONG EndDay, LONG EndMonth, LONG EndYear,
                   InfoStoreWeekDay DayOfWeek, LONG WeekOfMonth, LONG GroupID, ISBusinessCalendarDay** pDay) = 0;
    // DISPID 7. Delete a business calendar days from the collection. Index should be ordinal
    // position.
    STDMETHOD(Delete)(VARIANT DayToDelete) = 0;
    // DISPID 8: NextGroupID. Get next available group id.
    STDMETHOD(get_NextGroupID)(LONG* pVal) = 0;

protected:
    ~ISBusinessCalendarDays() = default;
};
COM_INTERFACE_IID(ISBusinessCalendarDays, 0x491629BC, 0x951B, 0x4862, 0xA8, 0xB8, 0x5F, 0x7A, 0xBA, 0xF3, 0x41, 0xFE);

constexpr DISPID DISPID_DAYS_NEXT = 1;
constexpr DISPID DISPID_DAYS_RESET = 2;
constexpr DISPID DISPID_DAYS_SKIP = 3;
constexpr DISPID DISPID_DAYS_CLONE = 4;
constexpr DISPID DISPID_DAYS_COUNT = 5;
constexpr DISPID DISPID_DAYS_ITEM = 0;
constexpr DISPID DISPID_DAYS_NEWENUM = -4;
constexpr DISPID DISPID_DAYS_ADD = 6;
constexpr DISPID DISPID_DAYS_DELETE = 7;
constexpr DISPID DISPID_DAYS_NEXTGROUPID = 8;
