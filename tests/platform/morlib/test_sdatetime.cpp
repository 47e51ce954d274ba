// Date-times: zones, OLE DATE conversions, format patterns, the current time, day 100.
#include <gtest/gtest.h>

#include <cstdlib>

#include "atl/atlbase.h"
#include "morlib/sdatetime.h"

using namespace MorLib400;

namespace {

// Day 100 stands for the month's last day, both in the constructor and in Set: 29 or 28 in
// February by leap year, otherwise 30 or 31. Any other missing day stays invalid, and so does
// month 13, even with day 100.
TEST(SDate, Day100IsTheLastDayOfTheMonth) {
    EXPECT_EQ(SDate(2008, 2, 100), SDate(2008, 2, 29));
    EXPECT_EQ(SDate(2009, 2, 100), SDate(2009, 2, 28));
    EXPECT_EQ(SDate(2008, 4, 100), SDate(2008, 4, 30));
    EXPECT_EQ(SDate(2008, 12, 100), SDate(2008, 12, 31));
    EXPECT_FALSE(SDate(2008, 2, 30).IsValid());  // any other missing day stays invalid
    EXPECT_FALSE(SDate(2008, 13, 100).IsValid());
    SDate d;
    d.Set(2008, 6, 100);
    EXPECT_EQ(d, SDate(2008, 6, 30));
}

// Offsets are in seconds east: UTC+02:00 is 2*3600 = 7200 and +0530 is 5*3600 + 30*60 = 19800. An
// empty name means the local zone, and both an unknown region and UTC+25:00 are invalid.
TEST(STimeZone, ByName) {
    struct Row {
        const char16_t* name;
        bool valid;
        bool local;
        int offset;  // seconds east, for fixed zones
    };
    const Row rows[] = {
        {u"UTC", true, false, 0},          {u"GMT", true, false, 0},
        {u"Local", true, true, 0},         {u"", true, true, 0},
        {u"UTC+02:00", true, false, 7200}, {u"GMT-5", true, false, -18000},
        {u"+0530", true, false, 19800},    {u"Mars/Olympus", false, false, 0},
        {u"UTC+25:00", false, false, 0},
    };
    for (const Row& row : rows) {
        STimeZone zone = STimeZone::FromName(SWCharString(row.name));
        EXPECT_EQ(zone.IsValid(), row.valid) << SWCharString(row.name).ToUtf8();
        EXPECT_EQ(zone.IsLocal(), row.local) << SWCharString(row.name).ToUtf8();
        if (!row.local) {
            EXPECT_EQ(zone.OffsetAtUtc(0), row.offset) << SWCharString(row.name).ToUtf8();
        }
    }
    // GetName gives back a fixed zone's name as it was written, minutes and minus sign included.
    EXPECT_EQ(STimeZone::FromName(SWCharString(u"UTC-03:30")).GetName(), SWCharString(u"UTC-03:30"));
}

// For 14:05:09.042, single letters print unpadded, doubled letters pad to two digits and SSS pads
// to three (042). h with tt uses a 12-hour clock (2 PM), and '' inside quotes stands for one
// apostrophe.
TEST(SDateTime, FormatPatterns) {
    const SDateTime t(2008, 3, 7, 14, 5, 9, 42, STimeZone::TZ_UTC);
    struct Row {
        const char16_t* pattern;
        const char16_t* out;
    };
    const Row rows[] = {
        {u"yyyy", u"2008"},
        {u"M", u"3"},
        {u"d", u"7"},
        {u"yyyy-MM-dd HH:mm:ss.SSS", u"2008-03-07 14:05:09.042"},
        {u"yyyy-MM-dd-HH-mm-ss", u"2008-03-07-14-05-09"},
        {u"h:mm tt", u"2:05 PM"},
        {u"'at' HH 'o''clock'", u"at 14 o'clock"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(t.Format(SWCharString(row.pattern), STimeZone::TZ_UTC), SWCharString(row.out))
            << SWCharString(row.pattern).ToUtf8();
    const STimeZone plusTwo = STimeZone::FromName(SWCharString(u"UTC+02:00"));
    EXPECT_EQ(t.Format(SWCharString(u"yyyy-MM-dd HH:mm"), plusTwo), SWCharString(u"2008-03-07 16:05"));
    // A default-constructed date-time formats as an empty string.
    EXPECT_EQ(SDateTime().Format(SWCharString(u"yyyy")), SWCharString());
    EXPECT_FALSE(SDateTime(2008, 2, 30, 0, 0, 0, 0).IsValid());
    EXPECT_FALSE(SDateTime(2008, 2, 3, 24, 0, 0, 0).IsValid());
}

// The whole part counts days from 30 December 1899 and the fraction is the time of day, also for
// negative values. So -1.25 is 06:00 on 29 December, and 2 + 1/86400 is 00:00:01 on 1 January
// 1900.
TEST(SDateTime, OleDateConversions) {
    struct Row {
        DATE date;
        int y, mo, d, h, mi, s;
    };
    const Row rows[] = {
        {0.0, 1899, 12, 30, 0, 0, 0},     {1.5, 1899, 12, 31, 12, 0, 0},
        {-1.25, 1899, 12, 29, 6, 0, 0},   {39517.75, 2008, 3, 10, 18, 0, 0},
        {2.0 + 1.0 / 86400.0, 1900, 1, 1, 0, 0, 1},
    };
    for (const Row& row : rows) {
        SDateTime t = qocDATEToSDateTime(row.date, STimeZone::TZ_UTC);
        ASSERT_TRUE(t.IsValid()) << row.date;
        SDateTime::Fields f = t.GetFields(STimeZone::TZ_UTC);
        EXPECT_EQ(std::vector<int>({f.year, f.month, f.day, f.hour, f.minute, f.second}),
                  std::vector<int>({row.y, row.mo, row.d, row.h, row.mi, row.s}))
            << row.date;
        EXPECT_NEAR(qocSDateTimeToDATE(t, STimeZone::TZ_UTC), row.date, 1e-8);
    }
    // A DATE is a wall-clock time of the zone it is read in.
    const STimeZone plusTwo = STimeZone::FromName(SWCharString(u"UTC+02:00"));
    // Noon read in UTC+02:00 is 10:00 UTC, and converting back in the same zone restores 39517.5.
    SDateTime noonThere = qocDATEToSDateTime(39517.5, plusTwo);
    EXPECT_EQ(noonThere.Format(SWCharString(u"HH:mm"), STimeZone::TZ_UTC), SWCharString(u"10:00"));
    EXPECT_NEAR(qocSDateTimeToDATE(noonThere, plusTwo), 39517.5, 1e-8);
    EXPECT_FALSE(qocDATEToSDateTime(1e300).IsValid());

    // A VT_DATE variant formats as yyyy-MM-dd HH:mm:ss, and an empty variant gives an empty
    // string.
    CComVariant date;
    date.vt = VT_DATE;
    date.date = 39517.75;
    EXPECT_EQ(qocVariantDateToSString(date), SWCharString(u"2008-03-10 18:00:00"));
    EXPECT_EQ(qocVariantDateToSString(CComVariant()), SWCharString());
}

// The clock hooks are set on the class, not on an instance, so each one is reset with std::nullopt
// and later tests read the real clock.
TEST(SDateTime, CurrentTimeIsTodayAtTheWallClock) {
    SDate::SetTodayForTesting(SDate(2008, 3, 10));
    const SDateTime now = SDateTime::GetCurrentDateTime();
    EXPECT_EQ(now.GetDate(), SDate(2008, 3, 10));
    // 86400000 ms is 86400 * 1000, one day, the same span as STimeSpan(1, 0, 0, 0, 0).
    const SDateTime dayAgo = now - STimeSpan(86400000LL);
    EXPECT_EQ(dayAgo.GetDate(STimeZone::TZ_UTC), now.GetDate(STimeZone::TZ_UTC) - STimeSpan(1, 0, 0, 0, 0));
    EXPECT_EQ(now - dayAgo, STimeSpan(1, 0, 0, 0, 0));
    SDate::SetTodayForTesting(std::nullopt);

    const SDateTime fixed(2010, 1, 2, 3, 4, 5, 6);
    SDateTime::SetCurrentDateTimeForTesting(fixed);
    EXPECT_EQ(SDateTime::GetCurrentDateTime(), fixed);
    SDateTime::SetCurrentDateTimeForTesting(std::nullopt);
}

}  // namespace
