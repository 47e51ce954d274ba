// The calendar's date views and their submission: not built yet. Until they are, "dates" and
// "update_dates" answer as a command no page handles: E_FAIL and nothing written.
#include "CalendarAdminPage.h"

HRESULT CCalendarAdminPage::HandleGetDates(IRequest*, IErrorSink*, const MorLib400::SWCharString&) { return E_FAIL; }

HRESULT CCalendarAdminPage::HandleSetDates(IRequest*, IErrorSink*) { return E_FAIL; }
