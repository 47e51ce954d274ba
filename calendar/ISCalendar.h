// The Calendar's dual interfaces: ISCalendarBase holds the seven calendar members alone;
// ISCalendar, the default interface of the Calendar class, first repeats the InfoObject
// members (so that one implementation answers both) and then holds the same seven.
#pragma once
#include "ISBusinessCalendarDays.h"
#include "ISGroupCollections.h"
#include "repository/objects/infoobject.h"

// The seven calendar members, in slot order; `tail` is "= 0" in an interface.
#define ISCALENDAR_METHODS(tail)                                                                       \
    /* DISPID 0x65: Days. Calendar days collection. */                                                 \
    STDMETHOD(get_Days)(ISBusinessCalendarDays * *ppDays) tail;                                        \
    /* DISPID 0x66: RunDay. Check whether a specified date is a run day. */                            \
    STDMETHOD(RunDay)(LONG inDay, LONG inMonth, LONG inYear, VARIANT_BOOL * pResult) tail;             \
    /* DISPID 0x67: Remove. Remove some run days. */                                                   \
    STDMETHOD(Remove)(LONG inStartDay, LONG inStartMonth, LONG inStartYear, LONG inEndDay, LONG inEndMonth, \
                      LONG inEndYear) tail;                                                            \
    /* DISPID 0x68: RemoveGroup. Remove a group of days. */                                            \
    STDMETHOD(RemoveGroup)(LONG GroupID) tail;                                                         \
    /* DISPID 0x69: GroupIDs. Find out specified date is in what groups. */                            \
    STDMETHOD(get_GroupIDs)(LONG inDay, LONG inMonth, LONG inYear, ISGroupIDs * *ppGroupIDs) tail;    \
    /* DISPID 0x6a: GroupDescriptions. Get group description. */                                       \
    STDMETHOD(get_GroupDescriptions)(LONG GroupID, ISGroupDescriptions * *ppDescs) tail;               \
    /* DISPID 0x6b: MoreThanOneDay. Check if a group has more than one day. */                         \
    STDMETHOD(MoreThanOneDay)(LONG GroupID, VARIANT_BOOL * pVal) tail

// ISCalendarBase Interface
struct ISCalendarBase : IDispatch {
    ISCALENDAR_METHODS(= 0);

protected:
    ~ISCalendarBase() = default;
};
COM_INTERFACE_IID(ISCalendarBase, 0x94FAA01D, 0xF58D, 0x4611, 0x97, 0xED, 0x28, 0x24, 0xCD, 0x3D, 0x2B, 0x25);

// Korvane Enterprise ISCalendar interface
struct ISCalendar : IDispatch {
    ISINFOOBJECT_METHODS(= 0);
    ISCALENDAR_METHODS(= 0);

protected:
    ~ISCalendar() = default;
};
COM_INTERFACE_IID(ISCalendar, 0x9259B558, 0x7CD9, 0x4F55, 0xBF, 0x9F, 0xA1, 0x9F, 0xEC, 0xB9, 0x43, 0xFB);

constexpr DISPID DISPID_CALENDAR_DAYS = 0x65;
constexpr DISPID DISPID_CALENDAR_RUNDAY = 0x66;
constexpr DISPID DISPID_CALENDAR_REMOVE = 0x67;
constexpr DISPID DISPID_CALENDAR_REMOVEGROUP = 0x68;
constexpr DISPID DISPID_CALENDAR_GROUPIDS = 0x69;
constexpr DISPID DISPID_CALENDAR_GROUPDESCRIPTIONS = 0x6a;
constexpr DISPID DISPID_CALENDAR_MORETHANONEDAY = 0x6b;
