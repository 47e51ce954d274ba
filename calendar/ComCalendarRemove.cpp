// The Calendar's removal of run days in a date range and of whole groups.
#define SDK_TRACE_SOURCE "calendar/ComCalendar.cpp"
#include "ComCalendar.h"

STDMETHODIMP CCalendar::Remove(LONG, LONG, LONG, LONG, LONG, LONG) { return E_NOTIMPL; }

STDMETHODIMP CCalendar::RemoveGroup(LONG) { return E_NOTIMPL; }
