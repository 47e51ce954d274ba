// The recurrence page's year view of a Calendar: twelve months of its run days from a first month.
#pragma once
#include "ISCalendar.h"
#include "morlib/sdate.h"
#include "morlib/swcharstring.h"

struct ISEnterpriseSession;

// HTML 11981 with the twelve month blocks (HTML 11982 of HTML 11962 rows of HTML 11951 cells,
// run days "#7fff00"), the year label ("2005" or "2005 - 2006") and the month keys of the first
// month a year earlier and a year later. Month names in the session's locale (1024 when it cannot
// tell). False, `html` untouched, without a session or a calendar.
bool BuildYearViewHTML(ISEnterpriseSession* session, ISCalendar* calendar, const MorLib400::SDate& firstMonth,
                       MorLib400::SWCharString& html);
