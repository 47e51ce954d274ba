// The Calendar's run-day test, its group lists and the more-than-one-day test.
#define SDK_TRACE_SOURCE "calendar/ComCalendar.cpp"
#include "ComCalendar.h"

STDMETHODIMP CCalendar::RunDay(LONG, LONG, LONG, VARIANT_BOOL*) { return E_NOTIMPL; }

STDMETHODIMP CCalendar::get_GroupIDs(LONG, LONG, LONG, ISGroupIDs**) { return E_NOTIMPL; }

STDMETHODIMP CCalendar::get_GroupDescriptions(LONG, ISGroupDescriptions**) { return E_NOTIMPL; }

STDMETHODIMP CCalendar::MoreThanOneDay(LONG, VARIANT_BOOL*) { return E_NOTIMPL; }
