// What the calendar page's handlers share besides the page toolkit (the handler frame's steps,
// page text, request values and assertions, each reported at the caller's file and line): the
// calendar's constants and the small texts of its URLs and messages.
#pragma once
#include "CalendarAdminPage.h"
#include "pageassert.h"
#include "pageframe.h"
#include "pagetext.h"
#include "pagevalues.h"
#include "sourceline.h"

namespace calendarpage {

inline constexpr char16_t kProgIdCalendar[] = u"KorvaneEnterprise.Calendar";
// The calendar object without the face a handler needs.
inline constexpr int kMsgInterfaceUnavailable = 42254;
inline constexpr int kStrNewCalendarTitle = 60064;
inline constexpr int kMsgMissingFormField = 47309;

// "id=" + the id + "&sysobj".
MorLib400::SWCharString ObjectPart(const MorLib400::SWCharString& id);
// Message 47309 filled with the field's name.
MorLib400::SWCharString MissingFieldMessage(const MorLib400::SWCharString& field);
// The 1st of the month `months` after (or before) the date's month.
MorLib400::SDate FirstOfMonthMoved(const MorLib400::SDate& date, int months);

}  // namespace calendarpage
