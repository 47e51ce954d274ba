// The date, time and number facts of the locales the console knows.
#include <cmath>
#include <cstdio>

#include "morlib/slocale.h"

namespace MorLib400 {
namespace {

// One locale's conventions. shortDate and time are patterns for SDateTime::Format, and am and pm
// are the words it writes for "tt".
struct LocaleFacts {
    unsigned long lcid;
    const char* tag;            // full tag, lower case
    const char16_t* shortDate;  // SDateTime pattern
    const char16_t* time;       // SDateTime pattern
    const char16_t* am;
    const char16_t* pm;
    int amPm;  // PreferAmPmBeforeTime
    char16_t dateDelimiter;
    char16_t decimal;
    char16_t group;
};

// The first entry is the fallback for unknown locales. The table order decides which locale a bare
// language tag gets.
const LocaleFacts kFacts[] = {
    {0x0409, "en-us", u"M/d/yyyy", u"h:mm:ss tt", u"AM", u"PM", 2, u'/', u'.', u','},
    {0x0809, "en-gb", u"dd/MM/yyyy", u"HH:mm:ss", u"AM", u"PM", 0, u'/', u'.', u','},
    {0x0407, "de-de", u"dd.MM.yyyy", u"HH:mm:ss", u"AM", u"PM", 0, u'.', u',', u'.'},
    {0x040C, "fr-fr", u"dd/MM/yyyy", u"HH:mm:ss", u"AM", u"PM", 0, u'/', u',', u'\u00A0'},
    {0x0411, "ja-jp", u"yyyy/MM/dd", u"H:mm:ss", u"\u5348\u524D", u"\u5348\u5F8C", 0, u'/', u'.', u','},
    {0x0412, "ko-kr", u"yyyy-MM-dd", u"tt h:mm:ss", u"\uC624\uC804", u"\uC624\uD6C4", 1, u'-', u'.', u','},
};

// Tries the exact ID first, then the first entry with the same low ten bits (0x0C09 gives 0x0409),
// then falls back to 0x0409.
const LocaleFacts& FactsFor(unsigned long locale) {
    for (const LocaleFacts& f : kFacts)
        if (f.lcid == locale) return f;
    for (const LocaleFacts& f : kFacts)  // the language's main locale
        if ((f.lcid & 0x3FF) == (locale & 0x3FF)) return f;
    return kFacts[0];
}

// The first tag of an Accept-Language text, trimmed and lower-cased ("de-de").
std::string FirstTag(const SWCharString& acceptLanguage) {
    // Reads up to the first comma or semicolon, drops spaces and tabs and lower-cases ASCII
    // letters: " de-DE ;q=1" gives "de-de". Any non-ASCII character gives an empty tag.
    std::string tag;
    for (char16_t c : acceptLanguage.str()) {
        if (c == u',' || c == u';') break;
        if (c == u' ' || c == u'\t') continue;
        if (c >= 0x80) return std::string();
        tag += char(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
    }
    return tag;
}

// The order of a numeric date is read from the first letter of the short-date pattern.
bool IsYearFirst(const LocaleFacts& f) { return f.shortDate[0] == u'y'; }

}  // namespace

bool SLocale::PreferMonthBeforeYear(unsigned long locale) { return !IsYearFirst(FactsFor(locale)); }

bool SLocale::PreferDayBeforeMonth(unsigned long locale) { return FactsFor(locale).shortDate[0] == u'd'; }

SWCharString SLocale::GetDateDelimiterForFormat(unsigned long locale) {
    return SWCharString(std::u16string(1, FactsFor(locale).dateDelimiter));
}

int SLocale::PreferAmPmBeforeTime(unsigned long locale) { return FactsFor(locale).amPm; }

unsigned long SLocale::Rfc1766ToLcid(const SWCharString& acceptLanguage) {
    const std::string tag = FirstTag(acceptLanguage);
    for (const LocaleFacts& f : kFacts)
        if (tag == f.tag) return f.lcid;
    // Without a dash the whole tag is the language. A two-letter language matches the first entry
    // whose tag starts with it, so "de-AT" gives 0x0407 and "en" gives 0x0409, because en-us comes
    // before en-gb. An empty tag matches nothing and gives 0x0409.
    const std::string language = tag.substr(0, tag.find('-'));
    for (const LocaleFacts& f : kFacts)
        if (language.size() == 2 && std::string(f.tag, 2) == language) return f.lcid;
    return 0x0409;
}

SWCharString SLocale::GetLanguageFromRfc1766(const SWCharString& acceptLanguage) {
    const std::string tag = FirstTag(acceptLanguage);
    const std::string language = tag.substr(0, tag.find('-'));
    // The wildcard tag is treated like an absent one.
    if (language.empty() || language == "*") return SWCharString(u"en");
    return SWCharString(language.c_str());
}

SWCharString SLocale::FormatTime(const SDateTime& time, unsigned long locale, const STimeZone& zone) {
    const LocaleFacts& f = FactsFor(locale);
    return time.Format(SWCharString(f.time), zone, SWCharString(f.am), SWCharString(f.pm));
}

SWCharString SLocale::FormatDateTime(const SDateTime& time, unsigned long locale, const STimeZone& zone) {
    const LocaleFacts& f = FactsFor(locale);
    // Format would also return empty text; checking here just skips building the pattern.
    if (!time.IsValid()) return SWCharString();
    // The pattern is the short date, a space, then the time: "M/d/yyyy h:mm:ss tt" for 0x0409.
    return time.Format(SWCharString(std::u16string(f.shortDate) + u" " + f.time), zone, SWCharString(f.am),
                       SWCharString(f.pm));
}

SWCharString SLocale::GetDecimalSeparatorForNumber(unsigned long locale) {
    return SWCharString(std::u16string(1, FactsFor(locale).decimal));
}

bool SStringConvByLocale::ToString(double value, int decimals, unsigned long locale, SWCharString& out) {
    // Below 1e21 the %f text fits buf: at most 21 whole digits, a sign, a point and 15 decimals.
    if (!std::isfinite(value) || decimals < 0 || decimals > 15 || std::fabs(value) >= 1e21) return false;
    const LocaleFacts& f = FactsFor(locale);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string plain(buf);
    // The sign is taken off here so that grouping sees only digits.
    const bool negative = plain[0] == '-';
    if (negative) plain.erase(0, 1);
    const size_t dot = plain.find('.');
    const std::string whole = plain.substr(0, dot);
    std::u16string text;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A separator goes before each digit that has a multiple of three digits after it:
        // "1234567" becomes 1,234,567.
        if (i > 0 && (whole.size() - i) % 3 == 0) text += f.group;
        text += char16_t(whole[i]);
    }
    if (dot != std::string::npos) {
        text += f.decimal;
        for (size_t i = dot + 1; i < plain.size(); ++i) text += char16_t(plain[i]);
    }
    // "-0.00" is shown as 0.00.
    bool zero = true;
    // A digit from 1 to 9 anywhere means the value is nonzero. -0.004 with 2 decimals prints as
    // "-0.00", has no such digit and loses its sign.
    for (char c : plain)
        if (c >= '1' && c <= '9') zero = false;
    out = SWCharString((negative && !zero ? u"-" : u"") + text);
    return true;
}

}  // namespace MorLib400
