#include "calendardays.h"

#include <climits>

#include "ccalendarday.h"
#include "cslock.h"
#include "morlib/sassert.h"
#include "sdkerrors.h"
#include "sdktrace.h"
#include "threadlocaleguard.h"
#include "uvohelper/propnames.h"

// The nine values in Add's trace lines: its arguments in order, GroupID as the caller gave it.
#define ADD_TRACE_ARGS \
    StartDay, StartMonth, StartYear, EndDay, EndMonth, EndYear, int(DayOfWeek), WeekOfMonth, GroupID
static constexpr char kAdd[] = "CCOMBusinessCalendarDays::Add";

CCOMBusinessCalendarDays::~CCOMBusinessCalendarDays() { m_pMaxGroupIDProp.Release(); }

HRESULT CCOMBusinessCalendarDays::FinalConstruct() {
    return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler.p);
}

void CCOMBusinessCalendarDays::FinalRelease() { m_pUnkMarshaler.Release(); }

HRESULT CCOMBusinessCalendarDays::InitCollection(CComPtr<IBagCollection>& bagColl, CComPtr<IPropBag>& daysBag,
                                                 LCID locale) {
    AttachBag(bagColl, locale);
    CSLock lock(m_MaxGroupIDLock);
    m_pMaxGroupIDProp.Release();
    HRESULT hr = daysBag->get_Item(CComVariant(WP_QO_MAX_W), &m_pMaxGroupIDProp);
    if (FAILED(hr) || !m_pMaxGroupIDProp) {
        // A calendar that has never handed out a group ID.
        m_pMaxGroupIDProp.Release();
        m_MaxGroupID = 0;
        return daysBag->Add(CComBSTR(WP_QO_MAX_W), CComVariant(LONG(0)), 0, &m_pMaxGroupIDProp);
    }
    CComVariant value;
    hr = m_pMaxGroupIDProp->get_Value(&value);
    // A counter that holds no number, or one below 0 (no ID is handed out below 1), starts from 0.
    m_MaxGroupID = SUCCEEDED(value.ChangeType(VT_I4)) && value.lVal > 0 ? value.lVal : 0;
    return hr;
}

HRESULT CCOMBusinessCalendarDays::AllocateNextGroupID(LONG* pID) {
    CSLock lock(m_MaxGroupIDLock);
    if (!m_pMaxGroupIDProp || m_MaxGroupID == INT_MAX) return E_FAIL;
    ++m_MaxGroupID;
    // A group stored as 255 reads back as 0 (the zero marker): that ID would move a rule into
    // group 0, so it is never handed out.
    if (m_MaxGroupID == ZERO_VALUE_MARKER) ++m_MaxGroupID;
    // A failed write-back leaves the stored counter behind; the ID is handed out all the same.
    m_pMaxGroupIDProp->put_Value(CComVariant(m_MaxGroupID));
    *pID = m_MaxGroupID;
    return S_OK;
}

// Every read uses up one ID, whether or not the caller then uses it.
STDMETHODIMP CCOMBusinessCalendarDays::get_NextGroupID(LONG* pVal) {
    ThreadLocaleGuard guard(this);
    SDK_TRACE_IN("CCOMBusinessCalendarDays::get_NextGroupID", pVal ? *pVal : LONG(0));
    if (!pVal) BAGENUM_NULL_POINTER("Invalid pointer pVal");
    const HRESULT hr = AllocateNextGroupID(pVal);
    SDK_TRACE_RETURN("CCOMBusinessCalendarDays::get_NextGroupID", hr, *pVal);
}

// Adds a rule: the pattern is validated, a new item is appended and its nine fields are written
// through a day object; a failure after the append removes the item again. GroupID 0 takes a
// fresh ID from the counter (only once the other eight fields are written); any other GroupID
// is stored as given and leaves the counter alone. A collection without a counter (a clone, or
// one made by the class factory) has no fresh ID to give, and one without items adds nothing.
STDMETHODIMP CCOMBusinessCalendarDays::Add(LONG StartDay, LONG StartMonth, LONG StartYear, LONG EndDay,
                                           LONG EndMonth, LONG EndYear, InfoStoreWeekDay DayOfWeek,
                                           LONG WeekOfMonth, LONG GroupID, ISBusinessCalendarDay** pDay) {
    ThreadLocaleGuard guard(this);
    HRESULT hr = S_OK;
    SDK_TRACE_IN(kAdd, ADD_TRACE_ARGS);
    if (!pDay) BAGENUM_NULL_POINTER("Invalid pointer pDay");
    if (!IsValidDayPattern(StartDay, StartMonth, StartYear, EndDay, EndMonth, EndYear, DayOfWeek, WeekOfMonth)) {
        // The plug-in's own code goes to the trace as an unsigned number.
        const unsigned int invalidValue = static_cast<unsigned int>(SDK_E_INVALID_VALUE);
        SDK_TRACE_OUT(kAdd, invalidValue, ADD_TRACE_ARGS);
        return ReportError(SDK_E_INVALID_VALUE, u"date", IID_ISBusinessCalendarDays);
    }
    // The append, the count and a rollback address the new item as the last one: no other Add or
    // Delete on these items (through this collection or a clone) may come between them.
    CSLock lock(BagLock());
    LONG countBefore = 0;
    if (FAILED(hr = AppendItem(GroupID == 0, countBefore))) SDK_TRACE_RETURN(kAdd, hr, ADD_TRACE_ARGS);

    LONG count = 0;
    hr = get_Count(&count);
    if (FAILED(hr)) {
        // Left in place, the empty item would read as the all-zero rule: a run day on every day.
        RollBack(countBefore + 1);
        SDK_TRACE_RETURN(kAdd, hr, ADD_TRACE_ARGS);
    }

    // The new item is the last one. It is fetched as a day object, through which every field is
    // written exactly as a caller of the day object would write it.
    CComPtr<ISBusinessCalendarDay> day;
    hr = get_Item(CComVariant(count), &day);

    // Each writer stores its field by the rules of the stored form: 0 as the zero marker in the
    // month, day and group keys, as a removed key in the year, week and weekday keys. A writer
    // refuses a value outside its range and reports it naming the key; after the pattern test
    // only the group ID can be out of range (a caller's ID above 32767, or a fresh one once the
    // counter has passed it).
    if (SUCCEEDED(hr)) hr = day->put_StartDay(StartDay);
    if (SUCCEEDED(hr)) hr = day->put_StartMonth(StartMonth);
    if (SUCCEEDED(hr)) hr = day->put_StartYear(StartYear);
    if (SUCCEEDED(hr)) hr = day->put_EndDay(EndDay);
    if (SUCCEEDED(hr)) hr = day->put_EndMonth(EndMonth);
    if (SUCCEEDED(hr)) hr = day->put_EndYear(EndYear);
    if (SUCCEEDED(hr)) hr = day->put_DayOfWeek(DayOfWeek);
    if (SUCCEEDED(hr)) hr = day->put_WeekNumber(WeekOfMonth);

    if (SUCCEEDED(hr)) {
        // Taken only now, so that a rule that failed earlier uses up no ID. An ID whose own write
        // then fails stays used up: the counter only ever goes forward.
        LONG group = GroupID;
        if (group == 0) hr = AllocateNextGroupID(&group);
        if (SUCCEEDED(hr)) hr = day->put_GroupID(group);
    }

    // The caller's reference to the new rule.
    if (SUCCEEDED(hr)) hr = day->QueryInterface(IID_ISBusinessCalendarDay, reinterpret_cast<void**>(pDay));

    // No half-written rule stays behind: left in place it would read as a rule of its own, with
    // whatever fields were written so far. The failing step's report is what the caller sees.
    if (FAILED(hr)) RollBack(count);

    SDK_TRACE_RETURN(kAdd, hr, ADD_TRACE_ARGS, FormatTraceParam(pDay));
}

bool CCOMBusinessCalendarDays::HasGroupCounter() {
    CSLock lock(m_MaxGroupIDLock);
    return m_pMaxGroupIDProp != nullptr;
}

HRESULT CCOMBusinessCalendarDays::AppendItem(bool freshGroup, LONG& countBefore) {
    countBefore = 0;
    if (!m_pBagColl || (freshGroup && !HasGroupCounter())) return E_FAIL;
    HRESULT hr = m_pBagColl->get_Count(&countBefore);
    if (FAILED(hr)) return hr;
    // The bag collection hands back the new item; it is reached again by its position.
    CComPtr<IPropBag> added;
    return m_pBagColl->Add(&added);
}

void CCOMBusinessCalendarDays::RollBack(LONG position) {
    CComPtr<IErrorInfo> info;
    GetErrorInfo(0, &info);
    Delete(CComVariant(position));
    SetErrorInfo(0, info);
}

// Late-bound access: the collection's properties and methods a script reaches by name.
namespace {

ISBusinessCalendarDays* Days(IDispatch* self) { return static_cast<ISBusinessCalendarDays*>(self); }

HRESULT ReturnLong(HRESULT hr, LONG value, VARIANT* result) {
    if (SUCCEEDED(hr)) {
        result->vt = VT_I4;
        result->lVal = value;
    }
    return hr;
}

// A day object goes to the script as its IDispatch.
HRESULT ReturnDay(HRESULT hr, ISBusinessCalendarDay* day, VARIANT* result) {
    if (SUCCEEDED(hr)) {
        result->vt = VT_DISPATCH;
        result->pdispVal = day;
    } else if (day) {
        day->Release();
    }
    return hr;
}

HRESULT InvokeCount(IDispatch* self, VARIANT*, VARIANT* result) {
    LONG count = 0;
    const HRESULT hr = Days(self)->get_Count(&count);
    return ReturnLong(hr, count, result);
}

HRESULT InvokeItem(IDispatch* self, VARIANT* args, VARIANT* result) {
    ISBusinessCalendarDay* day = nullptr;
    const HRESULT hr = Days(self)->get_Item(args[0], &day);
    return ReturnDay(hr, day, result);
}

HRESULT InvokeNewEnum(IDispatch* self, VARIANT*, VARIANT* result) {
    IUnknown* enumerator = nullptr;
    const HRESULT hr = Days(self)->_NewEnum(&enumerator);
    if (SUCCEEDED(hr)) {
        result->vt = VT_UNKNOWN;
        result->punkVal = enumerator;
    }
    return hr;
}

HRESULT InvokeAdd(IDispatch* self, VARIANT* args, VARIANT* result) {
    ISBusinessCalendarDay* day = nullptr;
    const HRESULT hr = Days(self)->Add(args[0].lVal, args[1].lVal, args[2].lVal, args[3].lVal, args[4].lVal,
                                       args[5].lVal, InfoStoreWeekDay(args[6].lVal), args[7].lVal, args[8].lVal, &day);
    return ReturnDay(hr, day, result);
}

HRESULT InvokeDelete(IDispatch* self, VARIANT* args, VARIANT*) { return Days(self)->Delete(args[0]); }

HRESULT InvokeNextGroupID(IDispatch* self, VARIANT*, VARIANT* result) {
    LONG id = 0;
    const HRESULT hr = Days(self)->get_NextGroupID(&id);
    return ReturnLong(hr, id, result);
}

constexpr DispParam kLong{VT_I4, false, false, 0};
// Left out, DayOfWeek, WeekOfMonth and GroupID are 0: every weekday, every week, a fresh group.
constexpr DispParam kOptionalLong{VT_I4, true, true, 0};

const DispInterface g_daysTable{
    IID_ISBusinessCalendarDays,
    u"ISBusinessCalendarDays",
    {
        {u"Count", DISPID_DAYS_COUNT, DISPATCH_PROPERTYGET, {}, InvokeCount},
        {u"Item", DISPID_DAYS_ITEM, DISPATCH_PROPERTYGET, {{VT_VARIANT}}, InvokeItem},
        {u"_NewEnum", DISPID_DAYS_NEWENUM, DISPATCH_METHOD, {}, InvokeNewEnum},
        {u"Add",
         DISPID_DAYS_ADD,
         DISPATCH_METHOD,
         {kLong, kLong, kLong, kLong, kLong, kLong, kOptionalLong, kOptionalLong, kOptionalLong},
         InvokeAdd},
        {u"Delete", DISPID_DAYS_DELETE, DISPATCH_METHOD, {{VT_VARIANT}}, InvokeDelete},
        {u"NextGroupID", DISPID_DAYS_NEXTGROUPID, DISPATCH_PROPERTYGET, {}, InvokeNextGroupID},
    },
};

const DispInterfaceRegistration g_daysTableRegistration(LIBID_KorvaneCalendarPluginLib, &g_daysTable);

}  // namespace
