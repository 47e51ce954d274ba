#include "calendarday.h"

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "morlib/sassert.h"
#include "sdkerrors.h"
#include "sdktrace.h"
#include "threadlocaleguard.h"
#include "uvohelper/propnames.h"

using MorLib400::SWCharString;

// The repository and the plug-in must agree on what a missing property is.
static_assert(PROPBAG_E_NOT_FOUND == SDK_E_NOT_FOUND);

namespace {
// The interface ID that a refused put reports; it is none of the plug-in's own interfaces, and
// callers that read the error information see it as it always was.
constexpr IID IID_DayValueReport = {0xB59AA56A, 0xFE60, 0x4286, {0x98, 0xF3, 0x92, 0x30, 0x92, 0x24, 0x94, 0x3A}};

constexpr LONG MAX_YEAR = 0x10000000;
constexpr LONG MAX_MONTH = 12;
constexpr LONG MAX_DAY = 31;
constexpr LONG MAX_WEEK_NUMBER = 6;
constexpr LONG MAX_DAY_OF_WEEK = 7;
constexpr LONG MAX_GROUP_ID = 0x7FFF;

// A rule key as a BSTR that costs no allocation: the byte length sits right before the text, as
// in an allocated BSTR, so SysStringLen and every reader of the key see a BSTR like any other.
template <std::size_t N>
struct KeyBstr {
    constexpr explicit KeyBstr(const OLECHAR (&key)[N]) : bytes(UINT((N - 1) * sizeof(OLECHAR))) {
        for (std::size_t i = 0; i < N; ++i) text[i] = key[i];
    }
    BSTR Get() const { return const_cast<BSTR>(text); }

    UINT bytes;
    OLECHAR text[N]{};
};
static_assert(sizeof(UINT) == 4 && offsetof(KeyBstr<2>, text) == 4, "the length prefix must come right before the text");

// The key lent to the bag as a VARIANT: no copy, nothing to free. It is written with one 16-byte
// store where the processor has one: the VARIANT goes to the bag by value, and a copy read right
// after two smaller stores (the type, then the text) would wait for both to land.
VARIANT BorrowedName(BSTR key) {
    VARIANT name;
#if defined(__SSE2__)
    const __m128i whole = _mm_set_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(key)), VT_BSTR);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&name), whole);
#else
    name.vt = VT_BSTR;
    name.wReserved1 = name.wReserved2 = name.wReserved3 = 0;
    name.bstrVal = key;
#endif
    return name;
}
}  // namespace

CCOMBusinessCalendarDay::~CCOMBusinessCalendarDay() {
    m_pPropBag.Release();
}

namespace {
// The blocks of dropped day objects a thread keeps, all of one size (the COM object around the
// class). Trivially destructible, so that it can be reached while the thread ends; its releaser
// gives the blocks back then and closes it. Under AddressSanitizer every object gets a block of
// its own, so that a use after release is still caught.
struct DayBlocks {
    static constexpr int kKept = 32;
    void* blocks[kKept];
    int count;
    std::size_t size;
    bool closed;
};
thread_local DayBlocks t_dayBlocks{};
struct DayBlocksReleaser {
    DayBlocksReleaser() noexcept {}  // made on first use in each thread, which registers its end
    ~DayBlocksReleaser() {
        t_dayBlocks.closed = true;
        while (t_dayBlocks.count > 0) ::operator delete(t_dayBlocks.blocks[--t_dayBlocks.count]);
    }
};
thread_local DayBlocksReleaser t_dayBlocksReleaser;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepDayBlocks = false;
#else
constexpr bool kKeepDayBlocks = true;
#endif
}  // namespace

void* CCOMBusinessCalendarDay::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    DayBlocks& kept = t_dayBlocks;
    if (kKeepDayBlocks && kept.count > 0 && kept.size == size) return kept.blocks[--kept.count];
    return ::operator new(size, std::nothrow);
}

void CCOMBusinessCalendarDay::operator delete(void* block, std::size_t size) noexcept {
    DayBlocks& kept = t_dayBlocks;
    if (kKeepDayBlocks && block && !kept.closed && kept.count < DayBlocks::kKept && (kept.count == 0 || kept.size == size)) {
        (void)&t_dayBlocksReleaser;  // made on the thread's first kept block, to give them back at its end
        kept.size = size;
        kept.blocks[kept.count++] = block;
        return;
    }
    ::operator delete(block);
}

// The free-threaded marshaler is made on the first IMarshal request (see the COM map): a day
// object is made for every rule read and is seldom asked for it.
HRESULT CCOMBusinessCalendarDay::FinalConstruct() { return S_OK; }

void CCOMBusinessCalendarDay::FinalRelease() {}

HRESULT CCOMBusinessCalendarDay::InitFromBag(VARIANT item, LCID locale) {
    // Only a plain VT_DISPATCH: a by-reference item is not what the bag collection hands out.
    if (item.vt != VT_DISPATCH || !item.pdispVal) return E_FAIL;
    IPropBag* bag = nullptr;
    if (FAILED(item.pdispVal->QueryInterface(IID_IPropBag, reinterpret_cast<void**>(&bag))) || !bag) return E_FAIL;
    m_pPropBag.Attach(bag);  // the reference the query added
    SetObjectLocale(locale);
    return S_OK;
}

HRESULT CCOMBusinessCalendarDay::ReportError(HRESULT code, const OLECHAR* text, REFIID iid) {
    MorLib400::QOArray<SWCharString> args;
    if (text) args.Add(SWCharString(text));
    return ReportDornicError(CLSID_BusinessCalendarDay, iid, MessageIdFromHResult(code), args, code);
}

HRESULT CCOMBusinessCalendarDay::GetLongProp(BSTR key, LONG* pVal, bool zeroMarker) {
    ThreadLocaleGuard guard(this);
    SDK_TRACE_IN("CCOMBusinessCalendarDay::GetLongProp", FormatTraceParam(key), pVal != nullptr, zeroMarker);
    if (!pVal) {
        if (MorLib400::ShouldAssert(__FILE__)) MorLib400::SAssert(__FILE__, __LINE__, "false", "Invalid pointer pVal");
        return ReportDornicError(GUID_NULL, GUID_NULL, SDK_MSG_INVALID_POINTER, MorLib400::QOArray<SWCharString>(),
                                 E_POINTER);
    }
    *pVal = 0;
    // An object that no item bag was bound to has nothing to read.
    if (!m_pPropBag)
        SDK_TRACE_RETURN("CCOMBusinessCalendarDay::GetLongProp", E_FAIL, FormatTraceParam(key), pVal != nullptr,
                         zeroMarker);

    // A missing key is a 0 field. A bag that cannot be read is a failure of its own: taken as 0
    // it would turn a dated rule into an every-day one for whoever reads it (run-day test,
    // removal, simplification).
    HRESULT hr = S_OK;
    VARIANT value;
    value.vt = VT_EMPTY;
    // Two calls, nothing kept: the property, then its value.
    CComPtr<IPropBagProperty> property;
    HRESULT found = m_pPropBag->get_Item(BorrowedName(key), &property);
    if (FAILED(found) && found != SDK_E_NOT_FOUND) hr = found;
    else if (SUCCEEDED(found) && !property) found = SDK_E_NOT_FOUND;
    else if (SUCCEEDED(found)) hr = property->get_Value(&value);
    if (SUCCEEDED(hr) && SUCCEEDED(found)) {
        // Only a number is a value; anything else (a text, an object) reads as missing rather than
        // as the bits of whatever the VARIANT holds. A VT_I4, what the setters store, is taken as
        // it is.
        LONG number = 0;
        bool isNumber = value.vt == VT_I4;
        if (isNumber) {
            number = value.lVal;
        } else {
            CComVariant converted;
            isNumber = SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_I4));
            if (isNumber) number = converted.lVal;
            VariantClear(&value);
        }
        if (isNumber) *pVal = (zeroMarker && number == ZERO_VALUE_MARKER) ? 0 : number;
    }
    SDK_TRACE_RETURN("CCOMBusinessCalendarDay::GetLongProp", hr, FormatTraceParam(key), pVal != nullptr,
                     zeroMarker);
}

HRESULT CCOMBusinessCalendarDay::SetLongProp(BSTR key, LONG value, LONG min, LONG max, bool zeroMarker) {
    ThreadLocaleGuard guard(this);
    SDK_TRACE_IN("CCOMBusinessCalendarDay::SetLongProp", FormatTraceParam(key), value, min, max, zeroMarker);
    if (!m_pPropBag)
        SDK_TRACE_RETURN("CCOMBusinessCalendarDay::SetLongProp", E_FAIL, FormatTraceParam(key), value, min, max,
                         zeroMarker);

    if (!zeroMarker && value == 0) {
        // 0 in a field without marker is stored by leaving the key out. Removing a key that is
        // already gone is no failure; any other failure of the bag is.
        HRESULT hr = m_pPropBag->Delete(BorrowedName(key));
        if (SUCCEEDED(hr) || hr == SDK_E_NOT_FOUND) hr = S_OK;
        SDK_TRACE_RETURN("CCOMBusinessCalendarDay::SetLongProp", hr, FormatTraceParam(key), value, min, max,
                         zeroMarker);
    }

    if (value < min || value > max) {
        // The plug-in's own code goes to the trace as an unsigned number.
        if (MorLib400::SLogger::ShouldTrace(3, __FILE__))
            sdktrace::WriteLineDeferred(__FILE__, __LINE__, "OUT", "CCOMBusinessCalendarDay::SetLongProp",
                                        static_cast<const void*>(this), [&]() {
                                            return sdktrace::Parameters(
                                                MorLib400::STraceParameter(static_cast<unsigned int>(SDK_E_INVALID_VALUE)),
                                                FormatTraceParam(key), value, min, max, zeroMarker);
                                        });
        return ReportError(SDK_E_INVALID_VALUE, key, IID_DayValueReport);
    }

    CComVariant stored(LONG(zeroMarker && value == 0 ? ZERO_VALUE_MARKER : value));
    CComPtr<IPropBagProperty> property;
    const HRESULT hr = m_pPropBag->Add(key, stored, 0, &property);
    SDK_TRACE_RETURN("CCOMBusinessCalendarDay::SetLongProp", hr, FormatTraceParam(key), value, min, max, zeroMarker);
}

// The eighteen accessors: each hands one key, with its range and marker, to GetLongProp or
// SetLongProp and traces its own call around it.
#define DAY_LONG_PROPERTY(Name, keyText, maxValue, marker)                                                      \
    STDMETHODIMP CCOMBusinessCalendarDay::get_##Name(LONG* pVal) {                                              \
        SDK_TRACE_IN("CCOMBusinessCalendarDay::get_" #Name, pVal != nullptr);                                   \
        static constexpr KeyBstr key(keyText);                                                                  \
        const HRESULT hr = GetLongProp(key.Get(), pVal, marker);                                                \
        SDK_TRACE_RETURN("CCOMBusinessCalendarDay::get_" #Name, hr, pVal != nullptr);                           \
    }                                                                                                           \
    STDMETHODIMP CCOMBusinessCalendarDay::put_##Name(LONG newVal) {                                             \
        SDK_TRACE_IN("CCOMBusinessCalendarDay::put_" #Name, newVal);                                            \
        static constexpr KeyBstr key(keyText);                                                                  \
        const HRESULT hr = SetLongProp(key.Get(), newVal, 0, maxValue, marker);                                 \
        SDK_TRACE_RETURN("CCOMBusinessCalendarDay::put_" #Name, hr, newVal);                                    \
    }

DAY_LONG_PROPERTY(StartYear, WP_QO_DATES_START_YEAR_W, MAX_YEAR, false)
DAY_LONG_PROPERTY(StartMonth, WP_QO_DATES_START_MONTH_W, MAX_MONTH, true)
DAY_LONG_PROPERTY(StartDay, WP_QO_DATES_START_DAY_W, MAX_DAY, true)
DAY_LONG_PROPERTY(EndYear, WP_QO_DATES_END_YEAR_W, MAX_YEAR, false)
DAY_LONG_PROPERTY(EndMonth, WP_QO_DATES_END_MONTH_W, MAX_MONTH, true)
DAY_LONG_PROPERTY(EndDay, WP_QO_DATES_END_DAY_W, MAX_DAY, true)
DAY_LONG_PROPERTY(WeekNumber, WP_QO_DAYS_NTH_WEEK_W, MAX_WEEK_NUMBER, false)
DAY_LONG_PROPERTY(GroupID, WP_QO_GROUP_ID_W, MAX_GROUP_ID, true)

#undef DAY_LONG_PROPERTY

// The weekday travels as the repository's enumeration; its trace shows the value itself.
STDMETHODIMP CCOMBusinessCalendarDay::get_DayOfWeek(InfoStoreWeekDay* pVal) {
    SDK_TRACE_IN("CCOMBusinessCalendarDay::get_DayOfWeek", pVal ? int(*pVal) : 0);
    static constexpr KeyBstr key(WP_QO_DAYS_OF_WEEK_W);
    LONG value = 0;
    const HRESULT hr = GetLongProp(key.Get(), pVal ? &value : nullptr, false);
    if (pVal) *pVal = InfoStoreWeekDay(value);
    SDK_TRACE_RETURN("CCOMBusinessCalendarDay::get_DayOfWeek", hr, pVal ? int(*pVal) : 0);
}

STDMETHODIMP CCOMBusinessCalendarDay::put_DayOfWeek(InfoStoreWeekDay newVal) {
    SDK_TRACE_IN("CCOMBusinessCalendarDay::put_DayOfWeek", int(newVal));
    static constexpr KeyBstr key(WP_QO_DAYS_OF_WEEK_W);
    const HRESULT hr = SetLongProp(key.Get(), LONG(newVal), 0, MAX_DAY_OF_WEEK, false);
    SDK_TRACE_RETURN("CCOMBusinessCalendarDay::put_DayOfWeek", hr, int(newVal));
}

// Late-bound access to the nine properties by their DISPIDs.
namespace {

using DayGetter = HRESULT (ISBusinessCalendarDay::*)(LONG*);
using DaySetter = HRESULT (ISBusinessCalendarDay::*)(LONG);

template <DayGetter get>
HRESULT InvokeGet(IDispatch* self, VARIANT*, VARIANT* result) {
    LONG value = 0;
    const HRESULT hr = (static_cast<ISBusinessCalendarDay*>(self)->*get)(&value);
    if (SUCCEEDED(hr)) {
        result->vt = VT_I4;
        result->lVal = value;
    }
    return hr;
}

template <DaySetter put>
HRESULT InvokePut(IDispatch* self, VARIANT* args, VARIANT*) {
    return (static_cast<ISBusinessCalendarDay*>(self)->*put)(args[0].lVal);
}

HRESULT InvokeGetDayOfWeek(IDispatch* self, VARIANT*, VARIANT* result) {
    InfoStoreWeekDay value = InfoStoreEveryDay;
    const HRESULT hr = static_cast<ISBusinessCalendarDay*>(self)->get_DayOfWeek(&value);
    if (SUCCEEDED(hr)) {
        result->vt = VT_I4;
        result->lVal = LONG(value);
    }
    return hr;
}

HRESULT InvokePutDayOfWeek(IDispatch* self, VARIANT* args, VARIANT*) {
    return static_cast<ISBusinessCalendarDay*>(self)->put_DayOfWeek(InfoStoreWeekDay(args[0].lVal));
}

DispMember Get(const char16_t* name, DISPID id, DispInvoker invoke) {
    return DispMember{name, id, DISPATCH_PROPERTYGET, {}, invoke};
}
DispMember Put(const char16_t* name, DISPID id, DispInvoker invoke) {
    return DispMember{name, id, DISPATCH_PROPERTYPUT, {DispParam{VT_I4, false, false, 0}}, invoke};
}

const DispInterface g_dayTable{
    IID_ISBusinessCalendarDay,
    u"ISBusinessCalendarDay",
    {
        Get(u"StartYear", DISPID_DAY_STARTYEAR, InvokeGet<&ISBusinessCalendarDay::get_StartYear>),
        Put(u"StartYear", DISPID_DAY_STARTYEAR, InvokePut<&ISBusinessCalendarDay::put_StartYear>),
        Get(u"StartMonth", DISPID_DAY_STARTMONTH, InvokeGet<&ISBusinessCalendarDay::get_StartMonth>),
        Put(u"StartMonth", DISPID_DAY_STARTMONTH, InvokePut<&ISBusinessCalendarDay::put_StartMonth>),
        Get(u"StartDay", DISPID_DAY_STARTDAY, InvokeGet<&ISBusinessCalendarDay::get_StartDay>),
        Put(u"StartDay", DISPID_DAY_STARTDAY, InvokePut<&ISBusinessCalendarDay::put_StartDay>),
        Get(u"EndYear", DISPID_DAY_ENDYEAR, InvokeGet<&ISBusinessCalendarDay::get_EndYear>),
        Put(u"EndYear", DISPID_DAY_ENDYEAR, InvokePut<&ISBusinessCalendarDay::put_EndYear>),
        Get(u"EndMonth", DISPID_DAY_ENDMONTH, InvokeGet<&ISBusinessCalendarDay::get_EndMonth>),
        Put(u"EndMonth", DISPID_DAY_ENDMONTH, InvokePut<&ISBusinessCalendarDay::put_EndMonth>),
        Get(u"EndDay", DISPID_DAY_ENDDAY, InvokeGet<&ISBusinessCalendarDay::get_EndDay>),
        Put(u"EndDay", DISPID_DAY_ENDDAY, InvokePut<&ISBusinessCalendarDay::put_EndDay>),
        Get(u"WeekNumber", DISPID_DAY_WEEKNUMBER, InvokeGet<&ISBusinessCalendarDay::get_WeekNumber>),
        Put(u"WeekNumber", DISPID_DAY_WEEKNUMBER, InvokePut<&ISBusinessCalendarDay::put_WeekNumber>),
        Get(u"DayOfWeek", DISPID_DAY_DAYOFWEEK, InvokeGetDayOfWeek),
        Put(u"DayOfWeek", DISPID_DAY_DAYOFWEEK, InvokePutDayOfWeek),
        Get(u"GroupID", DISPID_DAY_GROUPID, InvokeGet<&ISBusinessCalendarDay::get_GroupID>),
        Put(u"GroupID", DISPID_DAY_GROUPID, InvokePut<&ISBusinessCalendarDay::put_GroupID>),
    },
};

const DispInterfaceRegistration g_dayTableRegistration(LIBID_KorvaneCalendarPluginLib, &g_dayTable);

}  // namespace
