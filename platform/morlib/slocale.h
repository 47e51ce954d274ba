// The base library's locale texts: names of months and weekdays by locale ID.
//
// A locale is looked up by its language: the exact locale first, then its primary language (the
// low ten bits), so 0x0807 reads as German like 0x0407. The neutral and default locales (0x0000,
// 0x0400, 0x0800) and any language without names of its own read as English.
#pragma once
#include "com/wintypes.h"
#include "morlib/swcharstring.h"

namespace MorLib400 {

class SLocale {
public:
    // The full name of month 1-12 ("March"); empty for any other number.
    static SWCharString GetMonthString(long month, unsigned long locale);
    // The full name of a weekday numbered 1 = Sunday to 7 = Saturday ("Tuesday" for 3), the
    // numbering of SDate::GetDayOfWeek plus one; empty for any other number.
    static SWCharString GetWeekdayString(long weekday, unsigned long locale);
};

}  // namespace MorLib400
