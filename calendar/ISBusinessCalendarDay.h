// The BusinessCalendarDay's dual interface: one stored rule, read and written field by field.
#pragma once
#include "com/dispatch.h"
#include "repository/weekday.h"

struct ISBusinessCalendarDay : IDispatch {
    // DISPID 1: StartYear, 0 (any) or a year up to 268435456.
    STDMETHOD(get_StartYear)(LONG* pVal) = 0;
    STDMETHOD(put_StartYear)(LONG newVal) = 0;
    // DISPID 2: StartMonth, 0 (any) to 12.
    STDMETHOD(get_StartMonth)(LONG* pVal) = 0;
    STDMETHOD(put_StartMonth)(LONG newVal) = 0;
    // DISPID 3: StartDay, 0 (any) to 31.
    STDMETHOD(get_StartDay)(LONG* pVal) = 0;
    STDMETHOD(put_StartDay)(LONG newVal) = 0;
    // DISPID 4: EndYear.
    STDMETHOD(get_EndYear)(LONG* pVal) = 0;
    STDMETHOD(put_EndYear)(LONG newVal) = 0;
    // DISPID 5: EndMonth.
    STDMETHOD(get_EndMonth)(LONG* pVal) = 0;
    STDMETHOD(put_EndMonth)(LONG newVal) = 0;
    // DISPID 6: EndDay.
    STDMETHOD(get_EndDay)(LONG* pVal) = 0;
    STDMETHOD(put_EndDay)(LONG newVal) = 0;
    // DISPID 7: WeekNumber: number of week in the month. 1 is the first week of the month, 5 is
    // the 5th week, 6 is the last 7 days.
    STDMETHOD(get_WeekNumber)(LONG* pVal) = 0;
    STDMETHOD(put_WeekNumber)(LONG newVal) = 0;
    // DISPID 8: DayOfWeek: specific day or all week.
    STDMETHOD(get_DayOfWeek)(InfoStoreWeekDay* pVal) = 0;
    STDMETHOD(put_DayOfWeek)(InfoStoreWeekDay newVal) = 0;
    // DISPID 9: GroupID: group id the Business Calendar day belongs to.
    STDMETHOD(get_GroupID)(LONG* pVal) = 0;
    STDMETHOD(put_GroupID)(LONG newVal) = 0;

protected:
    ~ISBusinessCalendarDay() = default;
};
COM_INTERFACE_IID(ISBusinessCalendarDay, 0xF4BEF87D, 0xB3DE, 0x435D, 0xB2, 0x76, 0xE3, 0x50, 0x87, 0x8A, 0xE0, 0x62);

constexpr DISPID DISPID_DAY_STARTYEAR = 1;
constexpr DISPID DISPID_DAY_STARTMONTH = 2;
constexpr DISPID DISPID_DAY_STARTDAY = 3;
constexpr DISPID DISPID_DAY_ENDYEAR = 4;
constexpr DISPID DISPID_DAY_ENDMONTH = 5;
constexpr DISPID DISPID_DAY_ENDDAY = 6;
constexpr DISPID DISPID_DAY_WEEKNUMBER = 7;
constexpr DISPID DISPID_DAY_DAYOFWEEK = 8;
constexpr DISPID DISPID_DAY_GROUPID = 9;
