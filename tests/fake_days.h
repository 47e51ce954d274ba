// A days collection over fixed rules, for the tests of the code that reads a calendar's rules
// through ISBusinessCalendarDays: its day objects' getters can be made to fail, its enumeration
// can be made to fail or end at a given rule, and it records the changes asked of it (and makes
// none). The objects live on the test's stack; their reference counts are only observed. Neither
// answers late-bound calls.
#pragma once
#include <vector>

#include "ISBusinessCalendarDays.h"
#include "com/dispatchstubs.h"

namespace fakedays {

// The nine fields of a rule in the order of the collection's Add.
struct Fields {
    LONG sd = 0, sm = 0, sy = 0, ed = 0, em = 0, ey = 0;
    LONG dow = 0, week = 0, group = 0;
};

class FakeDay final : public DispatchStubs<ISBusinessCalendarDay> {
public:
    // Every getter fails with `failure` when it is a failure.
    FakeDay(const Fields& fields, HRESULT failure) : m_fields(fields), m_failure(failure) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ISBusinessCalendarDay) {
            *ppv = static_cast<ISBusinessCalendarDay*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP get_StartYear(LONG* p) override { return Get(m_fields.sy, p); }
    STDMETHODIMP get_StartMonth(LONG* p) override { return Get(m_fields.sm, p); }
    STDMETHODIMP get_StartDay(LONG* p) override { return Get(m_fields.sd, p); }
    STDMETHODIMP get_EndYear(LONG* p) override { return Get(m_fields.ey, p); }
    STDMETHODIMP get_EndMonth(LONG* p) override { return Get(m_fields.em, p); }
    STDMETHODIMP get_EndDay(LONG* p) override { return Get(m_fields.ed, p); }
    STDMETHODIMP get_WeekNumber(LONG* p) override { return Get(m_fields.week, p); }
    STDMETHODIMP get_DayOfWeek(InfoStoreWeekDay* p) override {
        LONG v = 0;
        const HRESULT hr = Get(m_fields.dow, &v);
        *p = InfoStoreWeekDay(v);
        return hr;
    }
    STDMETHODIMP get_GroupID(LONG* p) override { return Get(m_fields.group, p); }
    STDMETHODIMP put_StartYear(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP put_StartMonth(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP put_StartDay(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP put_EndYear(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP put_EndMonth(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP put_EndDay(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP put_WeekNumber(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP put_DayOfWeek(InfoStoreWeekDay) override { return E_NOTIMPL; }
    STDMETHODIMP put_GroupID(LONG) override { return E_NOTIMPL; }

private:
    // A failing getter leaves 0, as the real ones do.
    HRESULT Get(LONG value, LONG* p) {
        *p = FAILED(m_failure) ? 0 : value;
        return FAILED(m_failure) ? m_failure : S_OK;
    }

    Fields m_fields;
    HRESULT m_failure;
    ULONG m_refs = 1;
};

class FakeDays final : public DispatchStubs<ISBusinessCalendarDays> {
public:
    std::vector<FakeDay*> items;  // owned
    int adds = 0, deletes = 0;
    // Next on the item of this 1-based position answers nextAnswer and delivers nothing (0: never).
    LONG stopAt = 0;
    HRESULT nextAnswer = E_FAIL;
    HRESULT resetAnswer = S_OK;

    FakeDays() = default;
    FakeDays(const FakeDays&) = delete;
    FakeDays& operator=(const FakeDays&) = delete;
    ~FakeDays() {
        for (FakeDay* d : items) delete d;
    }
    void AddRule(const Fields& fields, HRESULT failure = S_OK) { items.push_back(new FakeDay(fields, failure)); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ISBusinessCalendarDays) {
            *ppv = static_cast<ISBusinessCalendarDays*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // One item at a time, as the code under test asks.
    STDMETHODIMP Next(LONG count, ISBusinessCalendarDay** pp, LONG* fetched) override {
        if (fetched) *fetched = 0;
        if (count != 1) return E_NOTIMPL;
        if (stopAt != 0 && m_cursor + 1 == stopAt) return nextAnswer;
        if (m_cursor >= LONG(items.size())) return S_FALSE;
        *pp = items[size_t(m_cursor++)];
        (*pp)->AddRef();
        if (fetched) *fetched = 1;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        if (SUCCEEDED(resetAnswer)) m_cursor = 0;
        return resetAnswer;
    }
    STDMETHODIMP Skip(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(ISBusinessCalendarDays**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Count(LONG* p) override {
        *p = LONG(items.size());
        return S_OK;
    }
    STDMETHODIMP get_Item(VARIANT index, ISBusinessCalendarDay** pp) override {
        if (index.vt != VT_I4 || index.lVal < 1 || index.lVal > LONG(items.size())) return E_INVALIDARG;
        *pp = items[size_t(index.lVal - 1)];
        (*pp)->AddRef();
        return S_OK;
    }
    STDMETHODIMP _NewEnum(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP Add(LONG, LONG, LONG, LONG, LONG, LONG, InfoStoreWeekDay, LONG, LONG,
                     ISBusinessCalendarDay**) override {
        ++adds;
        return E_NOTIMPL;
    }
    STDMETHODIMP Delete(VARIANT) override {
        ++deletes;
        return E_NOTIMPL;
    }
    STDMETHODIMP get_NextGroupID(LONG*) override { return E_NOTIMPL; }

private:
    LONG m_cursor = 0;
};

}  // namespace fakedays
