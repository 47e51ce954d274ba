// The BusinessCalendarDays collection: a calendar's rules as a live collection of
// BusinessCalendarDay objects over the calendar's days bag. Enumeration, counting, access by
// position and deletion are the property-bag collection's; this class adds rules (validated,
// written field by field, removed again when a step fails) and hands out group IDs from the
// counter kept in the days bag.
#pragma once
#include "ISBusinessCalendarDays.h"
#include "bagenumimpl.h"
#include "calendarday.h"
#include "calendarids.h"
#include "morlib/morlib.h"

class CCOMBusinessCalendarDays
    : public IPropCollectionEnumImpl<CCOMBusinessCalendarDays, CCOMBusinessCalendarDay, ISBusinessCalendarDays,
                                     ISBusinessCalendarDay, &CLSID_BusinessCalendarDays, &IID_ISBusinessCalendarDays,
                                     &LIBID_KorvaneCalendarPluginLib> {
public:
    CCOMBusinessCalendarDays() = default;
    ~CCOMBusinessCalendarDays() override;

    DECLARE_REGISTRY_RESOURCEID(2002)

    BEGIN_COM_MAP(CCOMBusinessCalendarDays)
    COM_INTERFACE_ENTRY(ISBusinessCalendarDays)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler.p)
    END_COM_MAP()

    HRESULT FinalConstruct();
    void FinalRelease();

    // Binds a new collection to a calendar's days: the bag collection of the days bag, the days
    // bag itself (whose group-ID counter is loaded, or created as 0) and the calendar's locale.
    // Called once, before the collection is handed out.
    HRESULT InitCollection(CComPtr<IBagCollection>& bagColl, CComPtr<IPropBag>& daysBag, LCID locale);

    // The next group ID: the counter goes up by one (never to 255, which the stored form reads as
    // 0) and is written back at once. E_FAIL when the collection has no counter (a clone, or a
    // collection made by the class factory) or the counter is at the top of its range.
    HRESULT AllocateNextGroupID(LONG* pID);

    STDMETHODIMP Add(LONG StartDay, LONG StartMonth, LONG StartYear, LONG EndDay, LONG EndMonth, LONG EndYear,
                     InfoStoreWeekDay DayOfWeek, LONG WeekOfMonth, LONG GroupID,
                     ISBusinessCalendarDay** pDay) override;
    STDMETHODIMP get_NextGroupID(LONG* pVal) override;

private:
    bool HasGroupCounter();
    // Appends an empty item, after reading the count it had before (where the new item stands
    // if the count cannot be read after the append). E_FAIL, nothing appended, when there are no
    // items to add to, or a fresh group is wanted and there is no counter.
    HRESULT AppendItem(bool freshGroup, LONG& countBefore);
    // Removes the item at the position; the error information of the failure that led here is
    // what the caller sees afterwards.
    void RollBack(LONG position);

    CComPtr<IPropBagProperty> m_pMaxGroupIDProp;
    MorLib400::CS_Wrapper m_MaxGroupIDLock;
    LONG m_MaxGroupID = 0;
};
