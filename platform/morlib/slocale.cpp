/*
 * Looks up English or German month and weekday names by the primary language of a locale ID, with
 * English as the fallback.
 */
#include "morlib/slocale.h"

namespace MorLib400 {
namespace {

struct LocaleNames {
    unsigned long language;  // primary language ID
    const char16_t* months[12];
    const char16_t* weekdays[7];  // Sunday first
};

constexpr unsigned long kLangEnglish = 0x09;

const LocaleNames kNames[] = {
    {kLangEnglish,
     {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September",
      u"October", u"November", u"December"},
     {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"}},
    {0x07,
     {u"Januar", u"Februar", u"M\u00e4rz", u"April", u"Mai", u"Juni", u"Juli", u"August", u"September",
      u"Oktober", u"November", u"Dezember"},
     {u"Sonntag", u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag"}},
};

const LocaleNames& NamesFor(unsigned long locale) {
    // The low ten bits are matched, so 0x0407 and 0x0807 both give 0x07; only the language counts.
    const unsigned long language = locale & 0x3FF;
    for (const LocaleNames& names : kNames)
        if (names.language == language) return names;
    // The first entry, English, serves every language missing from the table.
    return kNames[0];
}

}  // namespace

SWCharString SLocale::GetMonthString(long month, unsigned long locale) {
    if (month < 1 || month > 12) return SWCharString();
    return SWCharString(NamesFor(locale).months[month - 1]);
}

SWCharString SLocale::GetWeekdayString(long weekday, unsigned long locale) {
    if (weekday < 1 || weekday > 7) return SWCharString();
    // Numbering starts at 1 for Sunday, so index weekday - 1 into the Sunday-first list.
    return SWCharString(NamesFor(locale).weekdays[weekday - 1]);
}

}  // namespace MorLib400
