// A Calendar of the plug-in's code bound to an object, with its days collection: how the tests that
// drive one Calendar from many threads make theirs.
#pragma once

#include "ComCalendar.h"
#include "atl/atlbase.h"

struct BoundCalendar {
    CComObject<CCalendar>* impl = nullptr;  // held by `calendar`
    CComPtr<ISCalendar> calendar;
    CComPtr<ISBusinessCalendarDays> days;

    // Binds a new Calendar to `object`, new or read from the store, and reads its days.
    HRESULT Bind(ISInfoObject* object, bool isNew = true) {
        HRESULT hr = CComObject<CCalendar>::CreateInstance(&impl);
        if (FAILED(hr)) return hr;
        calendar = impl;
        if (FAILED(hr = impl->Initialize(object, isNew ? VARIANT_TRUE : VARIANT_FALSE))) return hr;
        return calendar->get_Days(&days);
    }
};
