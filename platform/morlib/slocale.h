// The base library's locale texts: names of months and weekdays by locale ID.
//
// A locale is looked up by its language: the exact locale first, then its primary language (the
// low ten bits), so 0x0807 reads as German like 0x0407. The neutral and default locales (0x0000,
// 0x0400, 0x0800) and any language without names of its own read as English.
#pragma once
#include "com/wintypes.h"
#include "morlib/sdatetime.h"
#include "morlib/swcharstring.h"

namespace MorLib400 {

class SLocale {
public:
    // The full name of month 1-12 ("March"); empty for any other number.
    static SWCharString GetMonthString(long month, unsigned long locale);
    // The full name of a weekday numbered 1 = Sunday to 7 = Saturday ("Tuesday" for 3), the
    // numbering of SDate::GetDayOfWeek plus one; empty for any other number.
    static SWCharString GetWeekdayString(long weekday, unsigned long locale);

    // Date and number facts, known for 0x0409 (English, US), 0x0809 (English, UK), 0x0407
    // (German), 0x040C (French), 0x0411 (Japanese) and 0x0412 (Korean); another locale of one of
    // these languages reads as its main locale, any other as 0x0409.
    // In a numeric date: the month comes before the year (M/d/yyyy, d.M.yyyy: true; yyyy/M/d:
    // false), the day before the month (d.M.yyyy: true).
    static bool PreferMonthBeforeYear(unsigned long locale);
    static bool PreferDayBeforeMonth(unsigned long locale);
    // The separator of a numeric date ("/", ".", "-").
    static SWCharString GetDateDelimiterForFormat(unsigned long locale);
    // 1: a 12-hour clock with the day-half word before the time (Korean); 2: a 12-hour clock
    // with it after the time (English, US); 0: a 24-hour clock.
    static int PreferAmPmBeforeTime(unsigned long locale);
    // The locale of the first language tag of an Accept-Language text ("de-DE,de;q=0.9" gives
    // 0x0407; "en-GB" 0x0809; a bare "en" 0x0409); 0x0409 for an empty or unknown tag.
    static unsigned long Rfc1766ToLcid(const SWCharString& acceptLanguage);
    // The lower-case primary language of the first tag ("de" for "de-DE,en;q=0.5"); "en" when
    // there is none.
    static SWCharString GetLanguageFromRfc1766(const SWCharString& acceptLanguage);
    // The time of day ("3:05:09 PM", "15:05:09"; Korean puts its day-half word first) and the short date with
    // it ("12/14/2026 3:05:09 PM", "14.12.2026 15:05:09"), in the zone.
    static SWCharString FormatTime(const SDateTime& time, unsigned long locale,
                                   const STimeZone& zone = STimeZone::TZ_Local);
    static SWCharString FormatDateTime(const SDateTime& time, unsigned long locale,
                                       const STimeZone& zone = STimeZone::TZ_Local);
    // "." or ",".
    static SWCharString GetDecimalSeparatorForNumber(unsigned long locale);
};

struct SStringConvByLocale {
    // The number with that many decimals (0 to 15), its whole part grouped by thousands, in the
    // locale's separators ("1,234.50", "1.234,50"; French groups with a no-break space). False for a value that is
    // not finite or a bad decimal count (out left as it was).
    static bool ToString(double value, int decimals, unsigned long locale, SWCharString& out);
};

}  // namespace MorLib400
