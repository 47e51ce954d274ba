// The Calendar's simplification of its rules before a commit.
#define SDK_TRACE_SOURCE "calendar/ComCalendar.cpp"
#include "ComCalendar.h"

STDMETHODIMP CCalendar::PrepareForCommit(LONG) { return E_NOTIMPL; }
