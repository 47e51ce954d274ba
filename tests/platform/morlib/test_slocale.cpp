// Locale facts of the six locales the console knows, and the company registry.
#include <gtest/gtest.h>

#include "morlib/registry.h"
#include "morlib/slocale.h"
#include "win32/registry.h"

using namespace MorLib400;

namespace {

// Expected facts for one LCID, with the formatted date-time and number for the instant and value
// named in the field comments.
struct LocaleRow {
    unsigned long lcid;
    bool monthBeforeYear, dayBeforeMonth;
    const char16_t* delimiter;
    // 0 where the row's dateTime uses a 24-hour clock, 1 where the marker comes before the time, 2
    // where PM follows it.
    int amPm;
    const char16_t* decimal;
    const char16_t* dateTime;  // 14 March 2008 15:05:09 UTC
    const char16_t* number;    // 1234567.891 with two decimals
};

// 0x0C07 expects the same facts as 0x0407, and 0x0416, outside the known set, the same facts as
// 0x0409.
const LocaleRow kLocales[] = {
    {0x0409, true, false, u"/", 2, u".", u"3/14/2008 3:05:09 PM", u"1,234,567.89"},
    {0x0809, true, true, u"/", 0, u".", u"14/03/2008 15:05:09", u"1,234,567.89"},
    {0x0407, true, true, u".", 0, u",", u"14.03.2008 15:05:09", u"1.234.567,89"},
    {0x040C, true, true, u"/", 0, u",", u"14/03/2008 15:05:09", u"1\u00A0234\u00A0567,89"},
    {0x0411, false, false, u"/", 0, u".", u"2008/03/14 15:05:09", u"1,234,567.89"},
    {0x0412, false, false, u"-", 1, u".", u"2008-03-14 \uC624\uD6C4 3:05:09", u"1,234,567.89"},
    {0x0C07, true, true, u".", 0, u",", u"14.03.2008 15:05:09", u"1.234.567,89"},  // German (Austria)
    {0x0416, true, false, u"/", 2, u".", u"3/14/2008 3:05:09 PM", u"1,234,567.89"},  // unknown: English
};

// Times are formatted in UTC so the expected text does not depend on the machine's zone.
TEST(SLocale, FactsPerLocale) {
    const SDateTime t(2008, 3, 14, 15, 5, 9, 0, STimeZone::TZ_UTC);
    for (const LocaleRow& row : kLocales) {
        SCOPED_TRACE(row.lcid);
        EXPECT_EQ(SLocale::PreferMonthBeforeYear(row.lcid), row.monthBeforeYear);
        EXPECT_EQ(SLocale::PreferDayBeforeMonth(row.lcid), row.dayBeforeMonth);
        EXPECT_EQ(SLocale::GetDateDelimiterForFormat(row.lcid), SWCharString(row.delimiter));
        EXPECT_EQ(SLocale::PreferAmPmBeforeTime(row.lcid), row.amPm);
        EXPECT_EQ(SLocale::GetDecimalSeparatorForNumber(row.lcid), SWCharString(row.decimal));
        EXPECT_EQ(SLocale::FormatDateTime(t, row.lcid, STimeZone::TZ_UTC), SWCharString(row.dateTime));
        SWCharString number;
        // 1234567.891 at two decimals rounds to 1234567.89. It is grouped by threes with a comma,
        // a period or, for 0x040C, a no-break space U+00A0.
        ASSERT_TRUE(SStringConvByLocale::ToString(1234567.891, 2, row.lcid, number));
        EXPECT_EQ(number, SWCharString(row.number));
    }
    // FormatTime gives only the time, on the locale's 12-hour or 24-hour clock.
    EXPECT_EQ(SLocale::FormatTime(t, 0x0409, STimeZone::TZ_UTC), SWCharString(u"3:05:09 PM"));
    EXPECT_EQ(SLocale::FormatTime(t, 0x0407, STimeZone::TZ_UTC), SWCharString(u"15:05:09"));
}

// -0.001 rounds to 0.00 without a minus sign. 999 and 1000 show that grouping starts at four
// integer digits, and zero decimals prints no decimal separator.
TEST(SLocale, NumbersByLocale) {
    struct Row {
        double value;
        int decimals;
        unsigned long lcid;
        const char16_t* out;
    };
    const Row rows[] = {
        {0.0, 2, 0x0409, u"0.00"},      {-1536.5, 2, 0x0407, u"-1.536,50"}, {-0.001, 2, 0x0409, u"0.00"},
        {999.0, 0, 0x0409, u"999"},     {1000.0, 0, 0x0409, u"1,000"},      {1.5, 2, 0x040C, u"1,50"},
    };
    for (const Row& row : rows) {
        SWCharString out;
        EXPECT_TRUE(SStringConvByLocale::ToString(row.value, row.decimals, row.lcid, out));
        EXPECT_EQ(out, SWCharString(row.out)) << row.value;
    }
    // Infinity is refused: ToString returns false and leaves the output as it was.
    SWCharString untouched(u"x");
    EXPECT_FALSE(SStringConvByLocale::ToString(1.0 / 0.0, 2, 0x0409, untouched));
    EXPECT_EQ(untouched, SWCharString(u"x"));
}

// The first tag decides in each row, with blanks trimmed and case ignored. de-CH falls back to
// 0x0407, and an unknown language such as pt falls back to 0x0409 while its language is still
// reported. An empty header or "*" gives 0x0409 with "en".
TEST(SLocale, AcceptLanguageTags) {
    struct Row {
        const char16_t* header;
        unsigned long lcid;
        const char16_t* language;
    };
    const Row rows[] = {
        {u"de-DE,de;q=0.9,en;q=0.8", 0x0407, u"de"},
        {u"en-GB", 0x0809, u"en"},
        {u"EN-us", 0x0409, u"en"},
        {u"en", 0x0409, u"en"},
        {u"fr;q=0.7", 0x040C, u"fr"},
        {u"ja-JP", 0x0411, u"ja"},
        {u" ko-KR ,en", 0x0412, u"ko"},
        {u"de-CH", 0x0407, u"de"},
        {u"pt-BR", 0x0409, u"pt"},
        {u"", 0x0409, u"en"},
        {u"*", 0x0409, u"en"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SLocale::Rfc1766ToLcid(SWCharString(row.header)), row.lcid) << SWCharString(row.header).ToUtf8();
        EXPECT_EQ(SLocale::GetLanguageFromRfc1766(SWCharString(row.header)), SWCharString(row.language))
            << SWCharString(row.header).ToUtf8();
    }
}

// GetKeyPath joins the root, the name and each appended key, skipping an empty one. ReadValue
// gives a DWORD as decimal text, a string as it is, and the default as text when the key or value
// is missing. The tree is deleted first and last so no keys outlive the test.
TEST(CompanyRegistry, KeysAndValuesAsText) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Korvane");
    CompanyRegistry admin(SWCharString(u"Enterprise"));
    admin.appendKey(SWCharString(u"Admin Plugins"));
    admin.appendKey(SWCharString());
    EXPECT_EQ(admin.GetKeyPath(), SWCharString(u"SOFTWARE\\Korvane\\Enterprise\\Admin Plugins"));
    EXPECT_EQ(admin.ReadValue(SWCharString(u"PageSize"), 50), SWCharString(u"50"));  // no key yet

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Korvane\\Enterprise\\Admin Plugins", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // sizeof text counts the terminating null of "abc".
    const DWORD size = 25;
    RegSetValueExW(key, u"PageSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), sizeof size);
    const char16_t text[] = u"abc";
    RegSetValueExW(key, u"Label", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegCloseKey(key);

    EXPECT_EQ(admin.ReadValue(SWCharString(u"PageSize"), 50), SWCharString(u"25"));
    EXPECT_EQ(admin.ReadValue(SWCharString(u"Label"), 0), SWCharString(u"abc"));
    EXPECT_EQ(admin.ReadValue(SWCharString(u"Missing"), -1), SWCharString(u"-1"));
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Korvane");
}

}  // namespace
