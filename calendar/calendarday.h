// The BusinessCalendarDay object: the live view of one stored rule. It keeps no copy of the
// rule: every get reads the item bag, every put writes it.
#pragma once
#include <cstddef>
#include <new>

#include "ISBusinessCalendarDay.h"
#include "atl/atlcom.h"
#include "atl/atlerrorinfo.h"
#include "calendarids.h"
#include "repository/propbag/propbag.h"
#include "scomobjectbase.h"

// Stored in place of 0 in the month, day and group keys; the year, week and weekday keys are
// removed instead.
constexpr LONG ZERO_VALUE_MARKER = 255;

class CCOMBusinessCalendarDay : public SComObjectBase,
                                public CComCoClass<CCOMBusinessCalendarDay, &CLSID_BusinessCalendarDay>,
                                public IDispatchImpl<ISBusinessCalendarDay, &IID_ISBusinessCalendarDay,
                                                     &LIBID_KorvaneCalendarPluginLib>,
                                public ISupportErrorInfoImpl<&IID_ISBusinessCalendarDay> {
public:
    CCOMBusinessCalendarDay() = default;
    ~CCOMBusinessCalendarDay() override;

    DECLARE_REGISTRY_RESOURCEID(2001)

    BEGIN_COM_MAP(CCOMBusinessCalendarDay)
    COM_INTERFACE_ENTRY(ISBusinessCalendarDay)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_ON_DEMAND_FREE_THREADED_MARSHALER()
    END_COM_MAP()

    HRESULT FinalConstruct();
    void FinalRelease();

    // A day object is made and dropped for every rule read: each thread keeps the memory of a
    // few dropped ones for its next ones, so that a read allocates nothing once under way.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;

    // Binds the object to an item bag (a VT_DISPATCH answering IPropBag) and takes the
    // caller's locale; E_FAIL and nothing stored for anything else.
    HRESULT InitFromBag(VARIANT item, LCID locale);

    STDMETHODIMP get_StartYear(LONG* pVal) override;
    STDMETHODIMP put_StartYear(LONG newVal) override;
    STDMETHODIMP get_StartMonth(LONG* pVal) override;
    STDMETHODIMP put_StartMonth(LONG newVal) override;
    STDMETHODIMP get_StartDay(LONG* pVal) override;
    STDMETHODIMP put_StartDay(LONG newVal) override;
    STDMETHODIMP get_EndYear(LONG* pVal) override;
    STDMETHODIMP put_EndYear(LONG newVal) override;
    STDMETHODIMP get_EndMonth(LONG* pVal) override;
    STDMETHODIMP put_EndMonth(LONG newVal) override;
    STDMETHODIMP get_EndDay(LONG* pVal) override;
    STDMETHODIMP put_EndDay(LONG newVal) override;
    STDMETHODIMP get_WeekNumber(LONG* pVal) override;
    STDMETHODIMP put_WeekNumber(LONG newVal) override;
    STDMETHODIMP get_DayOfWeek(InfoStoreWeekDay* pVal) override;
    STDMETHODIMP put_DayOfWeek(InfoStoreWeekDay newVal) override;
    STDMETHODIMP get_GroupID(LONG* pVal) override;
    STDMETHODIMP put_GroupID(LONG newVal) override;

protected:
    // Reads one key: 0 when it is missing or holds no number, and 0 for the marker in a marker
    // field.
    virtual HRESULT GetLongProp(BSTR key, LONG* pVal, bool zeroMarker);
    // Writes one key: 0 removes a key without marker; a value outside min..max is refused.
    virtual HRESULT SetLongProp(BSTR key, LONG value, LONG min, LONG max, bool zeroMarker);

    HRESULT ReportError(HRESULT code, const OLECHAR* text, REFIID iid);

    CComPtr<IPropBag> m_pPropBag;
};
