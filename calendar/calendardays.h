// The BusinessCalendarDays collection: a calendar's rules as a live collection of
// BusinessCalendarDay objects over the calendar's days bag. Enumeration, counting, access by
// position and deletion are the property-bag collection's; this class adds rules (validated,
// written field by field, removed again when a step fails) and hands out group IDs from the
// counter kept in the days bag.
#pragma once
#include <memory>
#include <optional>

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
    // bag itself (whose group-ID counter is created as 0 when it has none) and the calendar's
    // locale. Called once, before the collection is handed out.
    HRESULT InitCollection(CComPtr<IBagCollection>& bagColl, CComPtr<IPropBag>& daysBag, LCID locale);
    // The same for days that an owner may replace between calls: every call works on the days
    // the source gives at its time; `now` is what it gave at this one.
    HRESULT InitCollection(std::shared_ptr<BagSource> source, const BagBinding& now, LCID locale);

    // The next group ID of the days: the counter stored in the days bag goes up by one (never to
    // 255, which the stored form reads as 0) and is written back, all under the bag's lock. E_FAIL
    // when the collection has no counter (a clone, or a collection made by the class factory) or
    // the counter is at the top of its range; a counter that cannot be read or written back hands
    // out nothing.
    HRESULT AllocateNextGroupID(const BagBinding& days, LONG* pID);

    STDMETHODIMP Add(LONG StartDay, LONG StartMonth, LONG StartYear, LONG EndDay, LONG EndMonth, LONG EndYear,
                     InfoStoreWeekDay DayOfWeek, LONG WeekOfMonth, LONG GroupID,
                     ISBusinessCalendarDay** pDay) override;
    STDMETHODIMP get_NextGroupID(LONG* pVal) override;

private:
    // Creates the counter as 0 in a days bag that has none.
    static HRESULT EnsureGroupCounter(const BagBinding& days);
    // The days as they are now, pinned for this thread, with an empty item appended after reading
    // the count they had before (where the new item stands if the count cannot be read after the
    // append). E_FAIL, nothing appended, when a fresh group is wanted and there is no counter, or
    // the collection is bound to nothing.
    HRESULT AppendItem(bool freshGroup, std::optional<BagPin>& pin, LONG& countBefore);
    // get_NextGroupID's work on the days as they are now.
    HRESULT NextGroupID(LONG* pID);
    // Removes the item at the position; the error information of the failure that led here is
    // what the caller sees afterwards.
    void RollBack(LONG position);

    // Whether InitCollection gave this collection the group counter: only the Calendar's own
    // collection hands out fresh groups.
    bool m_hasGroupCounter = false;
};
