// The schedule of an InfoObject and its parts: run-day entries, ID lists and notifications.
#include "repository/services/scheduling.h"

#include <mutex>

#include "repository/objects/sessionobjects.h"
#include "repository/repositoryerrors.h"
#include "repository/services/viewaccess.h"
#include "uvohelper/propnames.h"

namespace repository {

namespace {

// Widens each char of the std::to_string text into one char16_t. The text holds only ASCII digits
// and a leading minus, so -7 becomes u"-7" exactly. The result is the key passed to InjectedAnswer
// for flags and object IDs.
std::u16string Decimal(LONG n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// ---- run-day entries ----

class CalendarDayView final : public ViewObject<ISScheduleCalendarDay> {
public:
    explicit CalendarDayView(CComPtr<IPropBag> item) : m_item(std::move(item)) {}
    // Each getter reads one field of the entry's bag through GetScalar. The property names are the
    // ones Add writes, so each getter returns what Add stored for that field.
    STDMETHODIMP get_StartYear(LONG* p) override { return GetScalar(m_item, WP_QO_DATES_START_YEAR_W, p); }
    STDMETHODIMP get_StartMonth(LONG* p) override { return GetScalar(m_item, WP_QO_DATES_START_MONTH_W, p); }
    STDMETHODIMP get_StartDay(LONG* p) override { return GetScalar(m_item, WP_QO_DATES_START_DAY_W, p); }
    STDMETHODIMP get_EndYear(LONG* p) override { return GetScalar(m_item, WP_QO_DATES_END_YEAR_W, p); }
    STDMETHODIMP get_EndMonth(LONG* p) override { return GetScalar(m_item, WP_QO_DATES_END_MONTH_W, p); }
    STDMETHODIMP get_EndDay(LONG* p) override { return GetScalar(m_item, WP_QO_DATES_END_DAY_W, p); }
    STDMETHODIMP get_WeekNumber(LONG* p) override { return GetScalar(m_item, WP_QO_DAYS_NTH_WEEK_W, p); }
    STDMETHODIMP get_DayOfWeek(LONG* p) override { return GetScalar(m_item, WP_QO_DAYS_OF_WEEK_W, p); }

private:
    // The entry's own bag, held by reference count. Reads go to the bag each time, so a later
    // change to it shows in the next read.
    CComPtr<IPropBag> m_item;
};

// Wraps the numbered list bag of run-day entries. Positions are 1-based, and each item comes back
// as a new CalendarDayView over that entry's bag.
class CalendarDaysView final : public ViewObject<ISScheduleCalendarDays> {
public:
    explicit CalendarDaysView(CComPtr<IPropBag> list) : m_list(std::move(list)) {}

    STDMETHODIMP get_Count(LONG* pCount) override {
        if (!pCount) return E_POINTER;
        return numbered::Count(m_list, *pCount);
    }
    STDMETHODIMP get_Item(VARIANT Index, ISScheduleCalendarDay** ppDay) override {
        if (!ppDay) return E_POINTER;
        *ppDay = nullptr;
        HRESULT hr = S_OK;
        // When InjectedAnswer returns true, the call ends with the hr it set, before the index is
        // read. kSchedCalendarDays is the key for every operation of this list.
        if (InjectedAnswer(ObjectPageOp::ListGetItem, kSchedCalendarDays, hr)) return hr;
        LONG position = 0;
        // PositionOf turns the VARIANT into a position. A VARIANT it cannot turn gives
        // DISP_E_TYPEMISMATCH instead of a lookup.
        if (!PositionOf(Index, position)) return DISP_E_TYPEMISMATCH;
        CComPtr<IPropBag> item;
        // A position past the end fails here with the list's error, and *ppDay stays null.
        if (FAILED(hr = numbered::GetBag(m_list, position, item))) return hr;
        return Make<CalendarDayView>(ppDay, std::move(item));
    }
    STDMETHODIMP Add(LONG StartDay, LONG StartMonth, LONG StartYear, LONG EndDay, LONG EndMonth, LONG EndYear,
                     LONG DayOfWeek, LONG WeekNumber, ISScheduleCalendarDay** ppDay) override {
        // The out-pointer is optional, so it is only cleared when given. A null one still lets the
        // entry be added.
        if (ppDay) *ppDay = nullptr;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListAdd, kSchedCalendarDays, hr)) return hr;
        // Pairs each argument with its property name so the loop writes all eight in one pass. The
        // parameters come as day, month, year while the getters go year, month, day; only the
        // names tie them together.
        const std::pair<const OLECHAR*, LONG> fields[] = {
            {WP_QO_DATES_START_DAY_W, StartDay}, {WP_QO_DATES_START_MONTH_W, StartMonth},
            {WP_QO_DATES_START_YEAR_W, StartYear}, {WP_QO_DATES_END_DAY_W, EndDay},
            {WP_QO_DATES_END_MONTH_W, EndMonth}, {WP_QO_DATES_END_YEAR_W, EndYear},
            {WP_QO_DAYS_OF_WEEK_W, DayOfWeek}, {WP_QO_DAYS_NTH_WEEK_W, WeekNumber},
        };
        // A field that cannot be written takes the entry out again: no half entry stays.
        CComPtr<IPropBag> item;
        // The entry bag is appended first and then filled, so the list already holds the new entry
        // while the writes run.
        if (FAILED(hr = numbered::AppendBag(m_list, item))) return hr;
        for (const auto& [name, value] : fields) {
            if (FAILED(hr = WriteBagValue(item, name, CComVariant(value)))) {
                // The appended entry is the last one, so its position equals the count: with 3
                // entries before Add, the new one is at 4 and Delete(4) removes it. The hr of the
                // failed write is returned, not that of the cleanup.
                LONG count = 0;
                numbered::Count(m_list, count);
                numbered::Delete(m_list, count);
                return hr;
            }
        }
        // With no out-pointer the entry is kept and no view is made.
        if (!ppDay) return S_OK;
        return Make<CalendarDayView>(ppDay, std::move(item));
    }
    // Later entries move down by one, so deleting position 1 again and again empties the list.
    STDMETHODIMP Delete(VARIANT Index) override {
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListDelete, kSchedCalendarDays, hr)) return hr;
        LONG position = 0;
        if (!PositionOf(Index, position)) return DISP_E_TYPEMISMATCH;
        return numbered::Delete(m_list, position);
    }

private:
    CComPtr<IPropBag> m_list;
};

// ---- ID lists ----

// The cursor and the reads both kinds of ID list share.
class IdListCore {
public:
    // m_name keys the injection of every list operation. The cursor starts at 0, before the first
    // ID.
    IdListCore(CComPtr<IPropBag> list, std::u16string name) : m_list(std::move(list)), m_name(std::move(name)) {}

    // Only single fetches are served. A Count of 1 may leave pFetched null; any other Count needs
    // pFetched and then fails with E_INVALIDARG. *pFetched is zeroed first, so every failure and
    // the end report 0 fetched.
    HRESULT Next(LONG count, LONG* pID, LONG* pFetched) {
        if (pFetched) *pFetched = 0;
        if (!pID || (count != 1 && !pFetched)) return E_POINTER;
        if (count != 1) return E_INVALIDARG;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListNext, m_name, hr)) return hr;
        // The lock makes the read at m_cursor + 1 and the advance one step, so two callers sharing
        // the view never receive the same ID.
        std::lock_guard<std::mutex> lock(m_mutex);
        CComVariant value;
        // m_cursor counts the IDs already delivered, so the next one sits at m_cursor + 1. After
        // Reset the cursor is 0 and position 1 is read.
        hr = numbered::GetValue(m_list, m_cursor + 1, VT_I4, value);
        // Running past the last position is the normal end: S_FALSE with 0 fetched. The cursor
        // stays where it is, so an ID added later is delivered by the next call.
        if (hr == PROPBAG_E_NOT_FOUND) return S_FALSE;
        if (FAILED(hr)) return hr;
        // The cursor moves only after a successful read. A failed read leaves it in place, so the
        // same position is tried again.
        ++m_cursor;
        *pID = value.lVal;
        if (pFetched) *pFetched = 1;
        return S_OK;
    }
    // Rewinds so the next Next reads position 1 again.
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cursor = 0;
    }
    HRESULT Count(LONG* pCount) {
        if (!pCount) return E_POINTER;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListCount, m_name, hr)) return hr;
        return numbered::Count(m_list, *pCount);
    }
    HRESULT Item(const VARIANT& index, LONG* pID) {
        if (!pID) return E_POINTER;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListGetItem, m_name, hr)) return hr;
        // A BSTR index is a reference by ID, handled by Find. Any other VARIANT is a 1-based
        // position.
        if (index.vt == VT_BSTR) return Find(TextOf(index.bstrVal), pID);
        LONG position = 0;
        if (!PositionOf(index, position)) return DISP_E_TYPEMISMATCH;
        CComVariant value;
        if (FAILED(hr = numbered::GetValue(m_list, position, VT_I4, value))) return hr;
        *pID = value.lVal;
        return S_OK;
    }
    HRESULT Add(LONG id) {
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListAdd, m_name, hr)) return hr;
        // Appends at the end without checking for duplicates, so the same ID can appear twice.
        return numbered::AppendValue(m_list, CComVariant(id));
    }
    HRESULT Delete(const VARIANT& index) {
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListDelete, m_name, hr)) return hr;
        LONG position = 0;
        if (!PositionOf(index, position)) return DISP_E_TYPEMISMATCH;
        // The list is changed before the cursor is adjusted, so a failed delete leaves the cursor
        // as it was.
        if (FAILED(hr = numbered::Delete(m_list, position))) return hr;
        // Example: with IDs 1 to 3 delivered (cursor 3), deleting position 2 makes the cursor 2.
        // The next Next then reads position 3, which held the fourth ID.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cursor >= position) --m_cursor;  // the IDs behind the cursor moved down
        return S_OK;
    }
    HRESULT Clear() {
        HRESULT hr = S_OK;
        // Clear uses the same injection operation as Delete. After the list is emptied the cursor
        // goes back to 0, so reading starts at position 1 of whatever is added next.
        if (InjectedAnswer(ObjectPageOp::ListDelete, m_name, hr)) return hr;
        if (FAILED(hr = numbered::Clear(m_list))) return hr;
        Reset();
        return S_OK;
    }

private:
    // "#" and a decimal ID (nothing else): S_OK with the ID when the list holds it.
    HRESULT Find(const std::u16string& reference, LONG* pID) {
        // Accepts "#" followed by 1 to 10 characters. "#", "42" and a reference of more than ten
        // digits give E_INVALIDARG.
        if (reference.size() < 2 || reference.size() > 11 || reference[0] != u'#') return E_INVALIDARG;
        // Held in long long, so ten digits (up to 9999999999) cannot overflow. A value above the
        // LONG range matches no stored ID.
        long long wanted = 0;
        for (size_t k = 1; k < reference.size(); ++k) {
            if (reference[k] < u'0' || reference[k] > u'9') return E_INVALIDARG;
            // Builds the number digit by digit: "#042" gives 0, then 4, then 42.
            wanted = wanted * 10 + (reference[k] - u'0');
        }
        LONG count = 0;
        HRESULT hr = numbered::Count(m_list, count);
        // A linear scan from position 1 in which the first match wins. The loop stops at the first
        // failed count or read.
        for (LONG k = 1; SUCCEEDED(hr) && k <= count; ++k) {
            CComVariant value;
            if (FAILED(hr = numbered::GetValue(m_list, k, VT_I4, value))) break;
            if (value.lVal == wanted) {
                *pID = value.lVal;
                return S_OK;
            }
        }
        // A failed count or read is reported as its own error. A full scan without a match gives
        // PROPBAG_E_NOT_FOUND.
        return FAILED(hr) ? hr : PROPBAG_E_NOT_FOUND;
    }

    CComPtr<IPropBag> m_list;
    const std::u16string m_name;
    // Guards only m_cursor; the list bag is read and changed without it.
    std::mutex m_mutex;
    LONG m_cursor = 0;  // IDs delivered by Next
};

// Forwards every call to its IdListCore, so this view and IDListView follow the same cursor and
// list rules. This one adds lookup and deletion.
class IDCollectionView final : public ViewObject<ISIDCollection> {
public:
    IDCollectionView(CComPtr<IPropBag> list, std::u16string name) : m_core(std::move(list), std::move(name)) {}
    STDMETHODIMP Next(LONG Count, LONG* pID, LONG* pFetched) override { return m_core.Next(Count, pID, pFetched); }
    STDMETHODIMP get_Count(LONG* pCount) override { return m_core.Count(pCount); }
    STDMETHODIMP get_Item(VARIANT Index, LONG* pID) override { return m_core.Item(Index, pID); }
    STDMETHODIMP Add(LONG ID) override { return m_core.Add(ID); }
    STDMETHODIMP Delete(VARIANT Index) override { return m_core.Delete(Index); }

private:
    IdListCore m_core;
};

// The same core as IDCollectionView, without get_Item or Delete. Reset and Clear are its only ways
// to rewind the cursor.
class IDListView final : public ViewObject<ISIDList> {
public:
    IDListView(CComPtr<IPropBag> list, std::u16string name) : m_core(std::move(list), std::move(name)) {}
    STDMETHODIMP Reset() override {
        m_core.Reset();
        return S_OK;
    }
    STDMETHODIMP get_Count(LONG* pCount) override { return m_core.Count(pCount); }
    STDMETHODIMP Clear() override { return m_core.Clear(); }
    STDMETHODIMP Next(LONG Count, LONG* pID, LONG* pFetched) override { return m_core.Next(Count, pID, pFetched); }
    STDMETHODIMP Add(LONG ID) override { return m_core.Add(ID); }

private:
    IdListCore m_core;
};

// A part of a bag handed out as a view: the nested bag `name`, made on first use.
template <class View, class Out, class... Extra>
HRESULT MakePart(IPropBag* bag, const OLECHAR* name, Out** out, Extra&&... extra) {
    // *out is cleared before the injection check and the lookup, so every failure leaves a null
    // view.
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    if (InjectedAnswer(ObjectPageOp::GetPart, name, hr)) return hr;
    CComPtr<IPropBag> part;
    // true lets GetNestedBag create the part inside the given bag, so entries added through the
    // view are stored with the object.
    if (FAILED(hr = GetNestedBag(bag, name, true, part))) return hr;
    // Any extra arguments go to the view's constructor after the part. The ID lists get their
    // stored name this way; CalendarDaysView and NotificationsView take none.
    return ViewObject<Out>::template Make<View>(out, std::move(part), std::forward<Extra>(extra)...);
}

// ---- notifications ----

HRESULT MakeDestinationList(IPropBag* list, const std::u16string& name, ISDestinations** out);

// The audit option is a scalar of the notification bag. Each destination list is a further nested
// bag under it, keyed kNotifyOnSuccess or kNotifyOnFailure.
class NotificationsView final : public ViewObject<ISNotifications> {
public:
    explicit NotificationsView(CComPtr<IPropBag> bag) : m_bag(std::move(bag)) {}
    STDMETHODIMP get_DestinationsOnSuccess(ISDestinations** pp) override { return List(kNotifyOnSuccess, pp); }
    STDMETHODIMP get_DestinationsOnFailure(ISDestinations** pp) override { return List(kNotifyOnFailure, pp); }
    STDMETHODIMP put_AuditOption(LONG Option) override { return PutScalar(m_bag, kNotifyAuditOption, Option); }
    STDMETHODIMP get_AuditOption(LONG* pOption) override { return GetScalar(m_bag, kNotifyAuditOption, pOption); }

private:
    HRESULT List(const OLECHAR* name, ISDestinations** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::GetPart, name, hr)) return hr;
        CComPtr<IPropBag> list;
        if (FAILED(hr = GetNestedBag(m_bag, name, true, list))) return hr;
        // The nested bag's name also becomes the list's injection key inside DestinationsView.
        return MakeDestinationList(list, name, out);
    }
    CComPtr<IPropBag> m_bag;
};

// The destinations of a notification list: numbered destination bags.
class DestinationsView final : public ViewObject<ISDestinations> {
public:
    DestinationsView(CComPtr<IPropBag> list, std::u16string name) : m_list(std::move(list)), m_name(std::move(name)) {}

    STDMETHODIMP get_Count(LONG* pCount) override {
        if (!pCount) return E_POINTER;
        return numbered::Count(m_list, *pCount);
    }
    STDMETHODIMP get_Item(VARIANT Index, ISDestination** ppDestination) override {
        if (!ppDestination) return E_POINTER;
        *ppDestination = nullptr;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListGetItem, m_name, hr)) return hr;
        LONG position = 0;
        if (!PositionOf(Index, position)) return DISP_E_TYPEMISMATCH;
        CComPtr<IPropBag> item;
        if (FAILED(hr = numbered::GetBag(m_list, position, item))) return hr;
        return MakeDestination(item, ppDestination);
    }
    STDMETHODIMP Add(BSTR ProgID, ISDestination** ppDestination) override {
        if (ppDestination) *ppDestination = nullptr;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListAdd, m_name, hr)) return hr;
        CComPtr<IPropBag> item;
        if (FAILED(hr = numbered::AppendBag(m_list, item))) return hr;
        // A null ProgID is stored as an empty name instead of failing. If the write fails, the
        // appended bag is removed again at the position equal to the count, as in
        // CalendarDaysView::Add.
        if (FAILED(hr = WriteBagValue(item, kDestName, CComVariant(ProgID ? ProgID : u"")))) {
            LONG count = 0;
            numbered::Count(m_list, count);
            numbered::Delete(m_list, count);
            return hr;
        }
        if (!ppDestination) return S_OK;
        return MakeDestination(item, ppDestination);
    }
    STDMETHODIMP Delete(VARIANT Index) override {
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::ListDelete, m_name, hr)) return hr;
        LONG position = 0;
        if (!PositionOf(Index, position)) return DISP_E_TYPEMISMATCH;
        return numbered::Delete(m_list, position);
    }

private:
    CComPtr<IPropBag> m_list;
    const std::u16string m_name;
};

// Defined after DestinationsView so that NotificationsView, which comes before that class, can
// still build the view through this function.
HRESULT MakeDestinationList(IPropBag* list, const std::u16string& name, ISDestinations** out) {
    return ViewObject<ISDestinations>::Make<DestinationsView>(out, CComPtr<IPropBag>(list), name);
}

// ---- the schedule ----

bool IsInstance(IPropBag* object) {
    // Only a readable VT_BOOL true counts. A missing or unconvertible flag makes the object a
    // non-instance.
    CComVariant value;
    return SUCCEEDED(ReadBagValue(object, kPropInstance, VT_BOOL, value)) && value.boolVal != VARIANT_FALSE;
}

// Pending or paused: the instance has not started.
bool IsWaiting(IPropBag* object) {
    // A missing status counts as not waiting, so an instance without a status cannot be paused or
    // resumed.
    CComVariant status;
    return SUCCEEDED(ReadBagValue(object, kPropScheduleStatus, VT_I4, status)) &&
           (status.lVal == kStatusPending || status.lVal == kStatusPaused);
}

class SchedulingInfoView final : public ViewObject<ISSchedulingInfo> {
public:
    SchedulingInfoView(CComPtr<IPropBag> schedule, CComPtr<IPropBag> object)
        : m_bag(std::move(schedule)), m_object(std::move(object)) {}

    // Hands out the schedule bag itself; CopyTo only adds a reference. Writes through it change
    // the same schedule this view reads. InjectedPart may answer instead.
    STDMETHODIMP get_Properties(IPropBag** pp) override {
        if (!pp) return E_POINTER;
        HRESULT hr = S_OK;
        if (InjectedPart(ObjectPageOp::GetPart, kPropScheduleInfo, pp, hr)) return hr;
        return m_bag.CopyTo(pp);
    }
    STDMETHODIMP get_Property(BSTR PropName, VARIANT* pValue) override {
        if (!pValue) return E_POINTER;
        // pValue is emptied first so that a failure leaves an empty VARIANT.
        VariantInit(pValue);
        const std::u16string name = TextOf(PropName);
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::GetValue, name, hr)) return hr;
        CComVariant value;
        if (FAILED(hr = ReadBagValue(m_bag, name.c_str(), VT_EMPTY, value))) return hr;
        // Detach hands the read value over to pValue and leaves value empty, so it is not freed
        // twice.
        return value.Detach(pValue);
    }

    STDMETHODIMP get_RightNow(VARIANT_BOOL* p) override { return GetFlag(m_bag, kSchedRightNow, p); }
    STDMETHODIMP put_RightNow(VARIANT_BOOL v) override { return PutFlag(m_bag, kSchedRightNow, v); }
    STDMETHODIMP get_IntervalMinutes(SHORT* p) override { return GetScalar(m_bag, kSchedIntervalMinutes, p); }
    STDMETHODIMP put_IntervalMinutes(SHORT v) override { return PutScalar(m_bag, kSchedIntervalMinutes, v); }
    STDMETHODIMP get_IntervalMonths(LONG* p) override { return GetScalar(m_bag, kSchedIntervalMonths, p); }
    STDMETHODIMP put_IntervalMonths(LONG v) override { return PutScalar(m_bag, kSchedIntervalMonths, v); }
    STDMETHODIMP get_IntervalNthDay(SHORT* p) override { return GetScalar(m_bag, kSchedIntervalNthDay, p); }
    STDMETHODIMP put_IntervalNthDay(SHORT v) override { return PutScalar(m_bag, kSchedIntervalNthDay, v); }
    STDMETHODIMP get_IntervalHours(SHORT* p) override { return GetScalar(m_bag, kSchedIntervalHours, p); }
    STDMETHODIMP put_IntervalHours(SHORT v) override { return PutScalar(m_bag, kSchedIntervalHours, v); }
    STDMETHODIMP put_BeginDate(DATE v) override { return PutScalar(m_bag, kSchedBeginDate, v); }
    STDMETHODIMP get_BeginDate(DATE* p) override { return GetScalar(m_bag, kSchedBeginDate, p); }
    STDMETHODIMP put_EndDate(DATE v) override { return PutScalar(m_bag, kSchedEndDate, v); }
    STDMETHODIMP get_EndDate(DATE* p) override { return GetScalar(m_bag, kSchedEndDate, p); }

    STDMETHODIMP put_Flags(LONG Flags) override {
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::PutFlags, Decimal(Flags), hr)) return hr;
        // Only an instance that still waits to run can be paused or resumed: one that ran, failed
        // or is running keeps its status and its record of the run.
        if (m_object && IsInstance(m_object) && !IsWaiting(m_object)) {
            // The ID only names the instance in the message and in the failure record. An
            // unreadable ID is reported as 0.
            LONG id = 0;
            CComVariant value;
            if (SUCCEEDED(ReadBagValue(m_object, WP_QO_ID_W, VT_I4, value))) id = value.lVal;
            return RecordFailure(REPOSITORY_E_NOT_PENDING,
                                 u"Instance " + Decimal(id) + u" has run or is running: it cannot be paused or resumed",
                                 {id});
        }
        // Flags are written to the schedule before the status, so a failed flag write changes
        // neither.
        if (FAILED(hr = WriteBagValue(m_bag, kSchedFlags, CComVariant(Flags)))) return hr;
        // The status is the object's own property (the instance lists query it).
        const LONG status = StatusForFlags(Flags);
        // Only 0 and 1 map to a status (9 and 8). Any other value is stored without touching the
        // status. The status is written whether or not the object is an instance, so a
        // non-instance given Flags 1 gets status 8.
        if (status < 0 || !m_object) return S_OK;
        return WriteBagValue(m_object, kPropScheduleStatus, CComVariant(status));
    }

    STDMETHODIMP put_Type(XqScheduleType v) override { return PutScalar(m_bag, kSchedType, v); }
    STDMETHODIMP get_Type(XqScheduleType* p) override { return GetScalar(m_bag, kSchedType, p); }
    STDMETHODIMP get_ServerGroupChoice(XqServerGroupChoice* p) override {
        return GetScalar(m_bag, kSchedServerGroupChoice, p);
    }
    STDMETHODIMP put_ServerGroupChoice(XqServerGroupChoice v) override {
        return PutScalar(m_bag, kSchedServerGroupChoice, v);
    }
    STDMETHODIMP get_RetryInterval(LONG* p) override { return GetScalar(m_bag, kSchedRetryInterval, p); }
    STDMETHODIMP put_RetryInterval(LONG v) override { return PutScalar(m_bag, kSchedRetryInterval, v); }
    STDMETHODIMP get_RetriesAllowed(LONG* p) override { return GetScalar(m_bag, kSchedRetriesAllowed, p); }
    STDMETHODIMP put_RetriesAllowed(LONG v) override { return PutScalar(m_bag, kSchedRetriesAllowed, v); }

    STDMETHODIMP get_Dependencies(ISIDCollection** pp) override {
        // Dependencies and dependants are separate nested bags. Each view has its own injection
        // name and its own cursor.
        return MakePart<IDCollectionView>(m_bag, kSchedDependencies, pp, std::u16string(kSchedDependencies));
    }
    STDMETHODIMP get_Dependants(ISIDCollection** pp) override {
        return MakePart<IDCollectionView>(m_bag, kSchedDependants, pp, std::u16string(kSchedDependants));
    }
    STDMETHODIMP get_CalendarDays(ISScheduleCalendarDays** pp) override {
        return MakePart<CalendarDaysView>(m_bag, kSchedCalendarDays, pp);
    }
    STDMETHODIMP get_ServerGroup(LONG* p) override { return GetScalar(m_bag, kSchedServerGroup, p); }
    STDMETHODIMP put_ServerGroup(LONG v) override { return PutScalar(m_bag, kSchedServerGroup, v); }
    // Unlike the list parts, the destination view comes from MakeDestination. Its bag is likewise
    // created in the schedule when missing.
    STDMETHODIMP get_Destination(ISDestination** pp) override {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        HRESULT hr = S_OK;
        if (InjectedAnswer(ObjectPageOp::GetPart, kSchedDestination, hr)) return hr;
        CComPtr<IPropBag> destination;
        if (FAILED(hr = GetNestedBag(m_bag, kSchedDestination, true, destination))) return hr;
        return MakeDestination(destination, pp);
    }
    STDMETHODIMP get_IntervalDays(SHORT* p) override { return GetScalar(m_bag, kSchedIntervalDays, p); }
    STDMETHODIMP put_IntervalDays(SHORT v) override { return PutScalar(m_bag, kSchedIntervalDays, v); }
    // The status is read from the object's bag, where put_Flags writes it, not from the schedule
    // bag.
    STDMETHODIMP get_Status(LONG* p) override {
        // An object that never ran has no status.
        return GetScalar(m_object, kPropScheduleStatus, p, Absent::NotFound);
    }
    STDMETHODIMP get_ErrorMessage(BSTR* p) override { return GetScalar(m_bag, kSchedErrorMessage, p); }
    STDMETHODIMP put_CalendarTemplate(LONG v) override { return PutScalar(m_bag, kSchedCalendarTemplate, v); }
    STDMETHODIMP get_CalendarTemplate(LONG* p) override { return GetScalar(m_bag, kSchedCalendarTemplate, p); }
    STDMETHODIMP get_Notifications(ISNotifications** pp) override {
        return MakePart<NotificationsView>(m_bag, kSchedNotification, pp);
    }
    STDMETHODIMP get_MultiPassObjects(ISIDList** pp) override {
        return MakePart<IDListView>(m_bag, kSchedMultiPass, pp, std::u16string(kSchedMultiPass));
    }

private:
    CComPtr<IPropBag> m_bag;     // QO_SCHEDULEINFO
    CComPtr<IPropBag> m_object;  // the object's own bag (its status)
};

}  // namespace

// Compares whole ProgIDs exactly and case-sensitively against the list. Any other kind, including
// an unknown one, counts as schedulable; an empty ProgID does not.
bool IsSchedulableKind(const std::u16string& progId) {
    static const char16_t* const kNotSchedulable[] = {
        u"KorvaneEnterprise.Folder",      u"KorvaneEnterprise.FavoritesFolder",
        u"KorvaneEnterprise.User",        u"KorvaneEnterprise.UserGroup",
        u"KorvaneEnterprise.Calendar",    u"KorvaneEnterprise.Event",
        u"KorvaneEnterprise.Server",      u"KorvaneEnterprise.ServerGroup",
        u"KorvaneEnterprise.Category",    u"KorvaneEnterprise.PersonalCategory",
        u"KorvaneEnterprise.Inbox",       u"KorvaneEnterprise.Pruvel",
        u"KorvaneEnterprise.Plugin",      kProgIdDisk,
        kProgIdFtp,                       kProgIdSmtp,
        kProgIdManaged,
    };
    if (progId.empty()) return false;
    for (const char16_t* kind : kNotSchedulable)
        if (progId == kind) return false;
    return true;
}

HRESULT GetObjectSchedulingInfo(IPropBag* objectBag, LONG objectId, ISSchedulingInfo** ppInfo) {
    if (!ppInfo) return E_POINTER;
    *ppInfo = nullptr;
    // *ppInfo is cleared before objectBag is checked, so a null bag still leaves a null
    // out-pointer.
    if (!objectBag) return E_POINTER;
    HRESULT hr = S_OK;
    // The injection key is the object ID in decimal: 42 gives u"42".
    if (InjectedAnswer(ObjectPageOp::GetSchedulingInfo, Decimal(objectId), hr)) return hr;
    CComVariant progId;
    hr = ReadBagValue(objectBag, WP_QO_PROGID_W, VT_BSTR, progId);
    // A missing ProgID is not an error. It falls through to S_FALSE below, like a kind that cannot
    // be scheduled, while other read failures are returned.
    if (FAILED(hr) && hr != PROPBAG_E_NOT_FOUND) return hr;
    if (FAILED(hr) || !IsSchedulableKind(TextOf(progId.bstrVal))) return S_FALSE;
    CComPtr<IPropBag> schedule;
    // The view also keeps the object's own bag, which get_Status and the instance checks of
    // put_Flags read.
    if (FAILED(hr = GetNestedBag(objectBag, kPropScheduleInfo, true, schedule))) return hr;
    return ViewObject<ISSchedulingInfo>::Make<SchedulingInfoView>(ppInfo, std::move(schedule),
                                                                  CComPtr<IPropBag>(objectBag));
}

HRESULT CheckScheduleHoldable(IPropBag* objectBag, std::u16string& reason) {
    // reason is emptied first so that it is empty on every S_OK.
    reason.clear();
    CComPtr<IPropBag> schedule;
    // false keeps the check from creating a schedule. An object without one, or a failed lookup,
    // passes.
    if (!objectBag || FAILED(GetNestedBag(objectBag, kPropScheduleInfo, false, schedule)) || !schedule) return S_OK;
    // A value the schedule does not hold reads as 0, as its views answer it.
    const auto number = [](IPropBag* bag, const OLECHAR* name) {
        CComVariant value;
        // Any value that converts to a double counts. A missing value or text that does not
        // convert reads 0, so a missing retry count passes while a missing day interval fails a
        // daily schedule.
        if (FAILED(ReadBagValue(bag, name, VT_EMPTY, value)) || FAILED(value.ChangeType(VT_R8))) return 0.0;
        return value.dblVal;
    };
    const auto refuse = [&](const std::u16string& why) {
        reason = why;
        return REPOSITORY_E_INVALID_SCHEDULE;
    };
    if (number(schedule, kSchedRetriesAllowed) < 0) return refuse(u"A schedule cannot retry a run fewer than 0 times");
    if (number(schedule, kSchedRetryInterval) < 0) return refuse(u"A schedule cannot wait less than 0 between retries");
    // The type is compared as a double. Types 0, 3, 6, 7 and 9 get no interval checks here.
    const double type = number(schedule, kSchedType);
    if (type == 1) {
        const double hours = number(schedule, kSchedIntervalHours), minutes = number(schedule, kSchedIntervalMinutes);
        if (hours < 0 || hours > 23) return refuse(u"An hourly schedule runs every 0 to 23 hours");
        if (minutes < 0 || minutes > 59) return refuse(u"An hourly schedule adds 0 to 59 minutes to its hours");
        // Example: hours 0 with minutes 30 pass; hours 24 or minutes 60 fail; hours 0 with minutes
        // 0 fail as an interval of no time.
        if (hours == 0 && minutes == 0) return refuse(u"An hourly schedule cannot run every 0 hours and 0 minutes");
    } else if (type == 2 && number(schedule, kSchedIntervalDays) < 1) {
        return refuse(u"A daily schedule runs every 1 day or more");
    } else if (type == 4 && number(schedule, kSchedIntervalMonths) < 1) {
        return refuse(u"A monthly schedule runs every 1 month or more");
    } else if (type == 5) {
        const double day = number(schedule, kSchedIntervalNthDay);
        // Example: a day of 31 passes, while 0 or 32 fail, as does a day that is missing and reads
        // 0.
        if (day < 1 || day > 31) return refuse(u"A schedule on a day of the month runs on day 1 to 31");
    } else if (type == 8) {
        CComPtr<IPropBag> days;
        LONG count = 0;
        // A missing or uncountable entry list passes. Unreadable entries are skipped, and the
        // first entry out of range ends the check with its reason.
        if (SUCCEEDED(GetNestedBag(schedule, kSchedCalendarDays, false, days)) && days &&
            SUCCEEDED(numbered::Count(days, count)))
            for (LONG i = 1; i <= count; ++i) {
                CComPtr<IPropBag> entry;
                if (FAILED(numbered::GetBag(days, i, entry)) || !entry) continue;
                const double weekday = number(entry, WP_QO_DAYS_OF_WEEK_W), week = number(entry, WP_QO_DAYS_NTH_WEEK_W);
                if (weekday < 0 || weekday > 7) return refuse(u"A run-day entry's weekday is 0 (any) or 1 to 7");
                if (week < 0 || week > 6) return refuse(u"A run-day entry's week is 0 (every) or 1 to 6");
            }
    }
    CComVariant now;
    // Only a readable true RightNow waives the date order below.
    const bool rightNow = SUCCEEDED(ReadBagValue(schedule, kSchedRightNow, VT_BOOL, now)) && now.boolVal != VARIANT_FALSE;
    // An end of 0 is none.
    const double end = number(schedule, kSchedEndDate);
    // Example: begin 45000 with end 44999 fails; end 0 passes whatever the begin is.
    if (!rightNow && end != 0 && end < number(schedule, kSchedBeginDate))
        return refuse(u"A schedule cannot end before it begins");
    return S_OK;
}

HRESULT MakeIDCollection(IPropBag* list, const std::u16string& name, ISIDCollection** ppList) {
    // The out-pointer is cleared when given, before a null list is rejected with E_POINTER.
    if (ppList) *ppList = nullptr;
    if (!list) return E_POINTER;
    return ViewObject<ISIDCollection>::Make<IDCollectionView>(ppList, CComPtr<IPropBag>(list), name);
}

HRESULT MakeIDList(IPropBag* list, const std::u16string& name, ISIDList** ppList) {
    if (ppList) *ppList = nullptr;
    if (!list) return E_POINTER;
    // The view takes its own reference to the list bag through the CComPtr it is built with.
    return ViewObject<ISIDList>::Make<IDListView>(ppList, CComPtr<IPropBag>(list), name);
}

// Only 1 and 0 map to statuses (8 and 9). -1, as for flags 2, tells put_Flags to leave the status
// alone.
LONG StatusForFlags(LONG flags) {
    switch (flags) {
    case 1: return kStatusPaused;
    case 0: return kStatusPending;
    default: return -1;
    }
}

}  // namespace repository
