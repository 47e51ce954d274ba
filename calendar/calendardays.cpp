#include "calendardays.h"

#include <climits>

#include "ccalendarday.h"
#include "morlib/sassert.h"
#include "sdkerrors.h"
#include "sdktrace.h"
#include "threadlocaleguard.h"
#include "uvohelper/propnames.h"

// The nine values in Add's trace lines: its arguments in order, GroupID as the caller gave it.
#define ADD_TRACE_ARGS \
    StartDay, StartMonth, StartYear, EndDay, EndMonth, EndYear, int(DayOfWeek), WeekOfMonth, GroupID
static constexpr char kAdd[] = "CCOMBusinessCalendarDays::Add";

CCOMBusinessCalendarDays::~CCOMBusinessCalendarDays() = default;

HRESULT CCOMBusinessCalendarDays::FinalConstruct() {
    return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pUnkMarshaler.p);
}

void CCOMBusinessCalendarDays::FinalRelease() { m_pUnkMarshaler.Release(); }

HRESULT CCOMBusinessCalendarDays::InitCollection(CComPtr<IBagCollection>& bagColl, CComPtr<IPropBag>& daysBag,
                                                 LCID locale) {
    AttachBag(bagColl, locale, daysBag);
    m_hasGroupCounter = true;
    return EnsureGroupCounter(BindBag(bagColl, daysBag));
}

HRESULT CCOMBusinessCalendarDays::InitCollection(std::shared_ptr<BagSource> source, const BagBinding& now,
                                                 LCID locale) {
    AttachSource(std::move(source), locale);
    m_hasGroupCounter = true;
    return EnsureGroupCounter(now);
}

HRESULT CCOMBusinessCalendarDays::EnsureGroupCounter(const BagBinding& days) {
    BagLockHold hold(days);
    CComPtr<IPropBagProperty> counter;
    HRESULT hr = days.bag->get_Item(CComVariant(WP_QO_MAX_W), &counter);
    // A calendar that has never handed out a group ID. A counter that is there but cannot be read
    // is not written over: the IDs it counted would be handed out again.
    if (hr == SDK_E_NOT_FOUND) return days.bag->Add(CComBSTR(WP_QO_MAX_W), CComVariant(LONG(0)), 0, nullptr);
    if (FAILED(hr) || !counter) return FAILED(hr) ? hr : E_POINTER;
    CComVariant value;
    return counter->get_Value(&value);
}

HRESULT CCOMBusinessCalendarDays::NextGroupID(LONG* pID) {
    BagBinding reached;
    const BagBinding* days = nullptr;
    const HRESULT hr = m_hasGroupCounter ? ReachItems(true, reached, days) : E_FAIL;
    return FAILED(hr) ? hr : AllocateNextGroupID(*days, pID);
}

// Every read uses up one ID, whether or not the caller then uses it.
STDMETHODIMP CCOMBusinessCalendarDays::get_NextGroupID(LONG* pVal) {
    ThreadLocaleGuard guard(this);
    SDK_TRACE_IN("CCOMBusinessCalendarDays::get_NextGroupID", pVal ? *pVal : LONG(0));
    if (!pVal) BAGENUM_NULL_POINTER("Invalid pointer pVal");
    const HRESULT hr = NextGroupID(pVal);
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
    // The append, the count and a rollback address the new item as the last one: the pin keeps out
    // every other Add or Delete on these days, and keeps the calls below on them.
    std::optional<BagPin> pin;
    LONG countBefore = 0;
    if (FAILED(hr = AppendItem(GroupID == 0, pin, countBefore))) SDK_TRACE_RETURN(kAdd, hr, ADD_TRACE_ARGS);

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
        if (group == 0) hr = AllocateNextGroupID(pin->Binding(), &group);
        if (SUCCEEDED(hr)) hr = day->put_GroupID(group);
    }

    // The caller's reference to the new rule.
    if (SUCCEEDED(hr)) hr = day->QueryInterface(IID_ISBusinessCalendarDay, reinterpret_cast<void**>(pDay));

    // No half-written rule stays behind: left in place it would read as a rule of its own, with
    // whatever fields were written so far. The failing step's report is what the caller sees.
    if (FAILED(hr)) RollBack(count);

    SDK_TRACE_RETURN(kAdd, hr, ADD_TRACE_ARGS, FormatTraceParam(pDay));
}

// The counter lives in the days bag alone: every ID is read from it and written back under the
// bag's lock, so that no collection over the same days (a second Calendar's, one made after the
// days property was replaced) hands out an ID another one handed out.
HRESULT CCOMBusinessCalendarDays::AllocateNextGroupID(const BagBinding& days, LONG* pID) {
    if (!m_hasGroupCounter || !days.bag) return E_FAIL;
    BagLockHold hold(days);
    CComPtr<IPropBagProperty> counter;
    HRESULT hr = days.bag->get_Item(CComVariant(WP_QO_MAX_W), &counter);
    if (FAILED(hr) && hr != SDK_E_NOT_FOUND) return hr;
    LONG last = 0;
    if (SUCCEEDED(hr) && counter) {
        CComVariant value;
        if (FAILED(hr = counter->get_Value(&value))) return hr;
        // A counter that holds no number, or one below 0 (no ID is handed out below 1), counts
        // from 0.
        last = SUCCEEDED(value.ChangeType(VT_I4)) && value.lVal > 0 ? value.lVal : 0;
    }
    if (last == INT_MAX) return E_FAIL;
    LONG next = last + 1;
    // A group stored as 255 reads back as 0 (the zero marker): that ID would move a rule into
    // group 0, so it is never handed out.
    if (next == ZERO_VALUE_MARKER) ++next;
    // An ID whose write-back failed would be handed out again by the next call.
    hr = counter ? counter->put_Value(CComVariant(next))
                 : days.bag->Add(CComBSTR(WP_QO_MAX_W), CComVariant(next), 0, nullptr);
    if (FAILED(hr)) return hr;
    *pID = next;
    return S_OK;
}

HRESULT CCOMBusinessCalendarDays::AppendItem(bool freshGroup, std::optional<BagPin>& pin, LONG& countBefore) {
    countBefore = 0;
    if (freshGroup && !m_hasGroupCounter) return E_FAIL;
    // Days their owner no longer holds are made as a new calendar's are.
    BagBinding reached;
    const BagBinding* days = nullptr;
    HRESULT hr = ReachItems(true, reached, days);
    if (FAILED(hr)) return hr;
    pin.emplace(PinKey(), *days);
    const BagBinding& pinned = pin->Binding();
    hr = pinned.items->get_Count(&countBefore);
    if (FAILED(hr)) return hr;
    // The bag collection hands back the new item; it is reached again by its position.
    CComPtr<IPropBag> added;
    return pinned.items->Add(&added);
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
