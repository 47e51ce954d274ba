// The base library's date and time span: validity, the continuous day line across the 1582
// calendar change, arithmetic, weekdays, full 32-bit years and the settable "today".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "morlib/sdate.h"

using MorLib400::SDate;
using MorLib400::STimeSpan;

namespace {

// The arguments are days, hours, minutes, seconds and milliseconds, as the span tests below show.
const STimeSpan kOneDay(1, 0, 0, 0, 0);

// Prints year-month-day without zero padding, for failure messages only.
std::string Text(const SDate& d) {
    return std::to_string(d.GetYear()) + "-" + std::to_string(d.GetMonth()) + "-" + std::to_string(d.GetDay());
}

// The next valid date found by stepping the fields, the way a person reads a calendar.
SDate NextByFields(SDate d) {
    // Steps the day number and carries into the month and year past 31, then repeats until IsValid
    // accepts the date. From 2007-2-28 it tries 2-29, 2-30 and 2-31 before reaching 3-1. From
    // 1582-10-4 it passes over the ten dropped days to 10-15.
    do {
        int32_t y = d.GetYear(), m = d.GetMonth(), day = d.GetDay() + 1;
        if (day > 31) {
            day = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
        d.Set(y, m, day);
    } while (!d.IsValid());
    return d;
}

}  // namespace

// The rows show Julian leap years before the 1582 change (1500 leap) and Gregorian ones after it
// (1700 and 1900 not leap). October 5 to 14 of 1582 do not exist. Year 0 and negative years follow
// the same four-year rule (0 and -4 leap). The full 32-bit year is used.
TEST(SDateValidity, Table) {
    struct Row {
        int32_t y, m, d;
        bool valid;
    } rows[] = {
        {2008, 2, 29, true},   {2007, 2, 29, false},  {1900, 2, 29, false}, {2000, 2, 29, true},
        {1500, 2, 29, true},   {1581, 2, 29, false},  {1580, 2, 29, true},  {1700, 2, 29, false},
        {2008, 4, 31, false},  {2008, 4, 30, true},   {2008, 1, 31, true},  {2008, 12, 31, true},
        {2008, 0, 1, false},   {2008, 13, 1, false},  {2008, 1, 0, false},  {2008, 1, 32, false},
        {2008, -1, 1, false},  {2008, 1, -1, false},  {2008, 1, 257, false},  // no 8-bit wrap to day 1
        {1582, 10, 4, true},   {1582, 10, 5, false},  {1582, 10, 10, false}, {1582, 10, 14, false},
        {1582, 10, 15, true},  {1582, 10, 31, true},  {1582, 2, 29, false},
        {67544, 2, 29, true},  // leap in its own right
        {67500, 2, 29, false},  // not leap, though the year read as 16 bits (1964) is
        {0, 2, 29, true},      {-4, 2, 29, true},     {-1, 2, 29, false},
        {std::numeric_limits<int32_t>::max(), 12, 31, true},
        {std::numeric_limits<int32_t>::min(), 1, 1, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(SDate(r.y, r.m, r.d).IsValid(), r.valid) << r.y << "-" << r.m << "-" << r.d;
    }
    // A default-constructed date is invalid.
    EXPECT_FALSE(SDate().IsValid());
}

TEST(SDateValidity, LeapDayExistsExactlyInLeapYears) {
    // The range covers negative years and both calendars.
    for (int32_t y = -2100; y <= 3000; ++y) {
        EXPECT_EQ(SDate(y, 2, 29).IsValid(), SDate::IsLeapYear(y)) << y;
        EXPECT_EQ(SDate::DaysInMonth(y, 2), SDate::IsLeapYear(y) ? 29 : 28) << y;
    }
}

TEST(SDateValidity, SetReplacesAllFields) {
    SDate d;
    d.Set(67544, 3, 14);
    EXPECT_EQ(d.GetYear(), 67544);
    EXPECT_EQ(d.GetMonth(), 3);
    EXPECT_EQ(d.GetDay(), 14);
    SDate copy = d;
    EXPECT_EQ(copy, d);
    d.Set(2008, 3, 14);
    EXPECT_NE(copy, d);
}

// Each row is checked in four ways: from plus span, to minus span, the difference of the dates,
// and the compound operators there and back. The 1582-10-1 plus 20 row lands on 10-31, because the
// dropped days are skipped.
TEST(SDateArithmetic, AddAndSubtractDays) {
    struct Row {
        SDate from;
        int64_t days;
        SDate to;
    } rows[] = {
        {{2008, 2, 28}, 1, {2008, 2, 29}},     {{2007, 2, 28}, 1, {2007, 3, 1}},
        {{2008, 12, 31}, 1, {2009, 1, 1}},     {{2008, 3, 1}, -1, {2008, 2, 29}},
        {{1900, 2, 28}, 1, {1900, 3, 1}},      {{1500, 2, 28}, 1, {1500, 2, 29}},
        {{1582, 10, 4}, 1, {1582, 10, 15}},    {{1582, 10, 15}, -1, {1582, 10, 4}},
        {{1582, 10, 1}, 20, {1582, 10, 31}},   {{2008, 1, 1}, 366, {2009, 1, 1}},
        {{2009, 1, 1}, -366, {2008, 1, 1}},    {{2008, 3, 14}, 0, {2008, 3, 14}},
        {{67544, 12, 31}, 1, {67545, 1, 1}},   {{67544, 2, 28}, 1, {67544, 2, 29}},
        {{1, 1, 1}, -1, {0, 12, 31}},          {{0, 3, 1}, -1, {0, 2, 29}},
        {{2000, 1, 1}, 146097, {2400, 1, 1}},  // one Gregorian cycle
        {{1000, 1, 1}, 1461, {1004, 1, 1}},    // one Julian cycle
    };
    for (const Row& r : rows) {
        STimeSpan span(r.days, 0, 0, 0, 0);
        EXPECT_EQ(r.from + span, r.to) << Text(r.from) << " + " << r.days;
        EXPECT_EQ(r.to - span, r.from) << Text(r.to) << " - " << r.days;
        EXPECT_EQ(r.to - r.from, span) << Text(r.to) << " - " << Text(r.from);
        SDate moved = r.from;
        moved += span;
        EXPECT_EQ(moved, r.to);
        moved -= span;
        EXPECT_EQ(moved, r.from);
    }
}

TEST(SDateArithmetic, OneDayStepsWalkTheCalendarAcrossTheChange) {
    // Every day from 1580 to 1585, including the leap days and the ten dropped days of 1582.
    SDate d(1580, 1, 1);
    while (d < SDate(1585, 1, 1)) {
        SDate next = d + kOneDay;
        ASSERT_EQ(next, NextByFields(d)) << Text(d);
        ASSERT_EQ(next - d, kOneDay) << Text(d);
        ASSERT_EQ(next - kOneDay, d) << Text(d);
        d = next;
    }
}

TEST(SDateArithmetic, DayNumbersRoundTrip) {
    // Steps of 7 cover about 6500 years either side of day 0 while keeping the loop short.
    for (int64_t n = -1200000; n <= 1200000; n += 7) {
        SDate d = SDate::FromDayNumber(n);
        ASSERT_TRUE(d.IsValid()) << n;
        ASSERT_EQ(d.ToDayNumber(), n) << n;
    }
    // Day 0 is 1970-01-01, the same epoch std::chrono uses below.
    EXPECT_EQ(SDate(1970, 1, 1).ToDayNumber(), 0);
}

// From the first Gregorian day onward, both day numbers and weekdays must match std::chrono's
// proleptic Gregorian calendar. c_encoding also counts from 0 for Sunday.
TEST(SDateArithmetic, GregorianPartAgreesWithChrono) {
    using namespace std::chrono;
    const sys_days epoch = sys_days{year{1970} / January / 1};
    for (sys_days day = sys_days{year{1582} / October / 15}; day < sys_days{year{2500} / January / 1};
         day += days{3}) {
        year_month_day ymd{day};
        SDate d(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
        ASSERT_EQ(d.ToDayNumber(), (day - epoch).count()) << Text(d);
        ASSERT_EQ(d.GetDayOfWeek(), static_cast<int>(weekday{day}.c_encoding())) << Text(d);
    }
}

// Arithmetic that leaves the 32-bit year range, or that starts from an invalid date, gives an
// invalid date. A difference involving an invalid date is the zero span.
TEST(SDateArithmetic, InvalidDatesAndOverflowGiveInvalidResults) {
    const int32_t maxYear = std::numeric_limits<int32_t>::max();
    const int32_t minYear = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(SDate(maxYear, 12, 30) + kOneDay, SDate(maxYear, 12, 31));
    EXPECT_FALSE((SDate(maxYear, 12, 31) + kOneDay).IsValid());
    EXPECT_FALSE((SDate(minYear, 1, 1) - kOneDay).IsValid());
    EXPECT_FALSE((SDate(2008, 1, 1) + STimeSpan(std::numeric_limits<int64_t>::max(), 0, 0, 0, 0)).IsValid());
    EXPECT_FALSE((SDate(2008, 1, 1) - STimeSpan(std::numeric_limits<int64_t>::max(), 0, 0, 0, 0)).IsValid());
    EXPECT_FALSE((SDate(2008, 4, 31) + kOneDay).IsValid());
    EXPECT_FALSE((SDate(1582, 10, 10) + kOneDay).IsValid());
    EXPECT_EQ(SDate(2008, 4, 31) - SDate(2008, 4, 1), STimeSpan());
    EXPECT_EQ(SDate(2008, 4, 1) - SDate(), STimeSpan());
}

// Parts are normalised into one length, so 25 hours equal one day and one hour. GetDays truncates
// toward zero: -25 hours gives -1 and 47:59:59.999 gives 1.
TEST(SDateArithmetic, SpanPartsAndTruncation) {
    EXPECT_EQ(STimeSpan(0, 25, 0, 0, 0), STimeSpan(1, 1, 0, 0, 0));
    EXPECT_EQ(STimeSpan(0, 0, 0, 86400, 0), kOneDay);
    EXPECT_EQ(STimeSpan(2, -24, 0, 0, 0), kOneDay);
    EXPECT_EQ(STimeSpan(0, -25, 0, 0, 0).GetDays(), -1);
    EXPECT_EQ(STimeSpan(0, 47, 59, 59, 999).GetDays(), 1);
    EXPECT_LT(STimeSpan(0, 23, 59, 59, 999), kOneDay);
    EXPECT_GT(STimeSpan(1, 0, 0, 0, 1), kOneDay);
    EXPECT_EQ(-(-STimeSpan(3, 4, 5, 6, 7)), STimeSpan(3, 4, 5, 6, 7));
    EXPECT_EQ(STimeSpan(1, 12, 0, 0, 0) + STimeSpan(0, 12, 0, 0, 0), STimeSpan(2, 0, 0, 0, 0));
    EXPECT_EQ(STimeSpan(1, 0, 0, 0, 0) - STimeSpan(0, 1, 0, 0, 0), STimeSpan(0, 23, 0, 0, 0));
    // A date moves by whole days only.
    EXPECT_EQ(SDate(2008, 3, 14) + STimeSpan(0, 23, 59, 59, 999), SDate(2008, 3, 14));
    EXPECT_EQ(SDate(2008, 3, 14) + STimeSpan(0, 36, 0, 0, 0), SDate(2008, 3, 15));
    EXPECT_EQ(SDate(2008, 3, 14) - STimeSpan(0, 36, 0, 0, 0), SDate(2008, 3, 13));
    // Spans of dates compare as day counts.
    EXPECT_GT(SDate(2008, 3, 3) - SDate(2008, 3, 1), kOneDay);
    EXPECT_EQ(SDate(2008, 3, 1) - SDate(2008, 3, 3), STimeSpan(-2, 0, 0, 0, 0));
}

// Dates order by time, so the year-67544 rows sort after 2008. The invalid April 31 still sorts
// before May 1.
TEST(SDateOrder, Table) {
    struct Row {
        SDate a, b;
        int order;  // -1: a before b, 0: same, 1: a after b
    } rows[] = {
        {{2008, 3, 14}, {2008, 3, 15}, -1}, {{2008, 3, 14}, {2008, 4, 1}, -1},  {{2008, 12, 31}, {2009, 1, 1}, -1},
        {{2008, 3, 14}, {2008, 3, 14}, 0},  {{67544, 1, 1}, {2008, 1, 1}, 1},   {{40000, 1, 1}, {30000, 1, 1}, 1},
        {{1582, 10, 4}, {1582, 10, 15}, -1}, {{-1, 12, 31}, {0, 1, 1}, -1},     {{2008, 4, 31}, {2008, 5, 1}, -1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.a < r.b, r.order < 0) << Text(r.a) << " vs " << Text(r.b);
        EXPECT_EQ(r.a > r.b, r.order > 0) << Text(r.a) << " vs " << Text(r.b);
        EXPECT_EQ(r.a == r.b, r.order == 0) << Text(r.a) << " vs " << Text(r.b);
        EXPECT_EQ(r.b < r.a, r.order > 0) << Text(r.a) << " vs " << Text(r.b);
    }
}

TEST(SDateWeekday, Table) {
    struct Row {
        SDate date;
        int weekday;  // 0 = Sunday
    } rows[] = {
        {{1970, 1, 1}, 4},  {{2008, 3, 14}, 5}, {{2000, 1, 1}, 6},  {{2024, 2, 29}, 4}, {{2008, 1, 1}, 2},
        {{1752, 9, 14}, 4}, {{1582, 10, 4}, 4}, {{1582, 10, 15}, 5}, {{1, 1, 1}, 6},    {{0, 1, 1}, 4},
        {{67544, 1, 1}, 6}, {{67544, 3, 14}, 2},  // 400-year cycles: as 1944, not as 2008
    };
    for (const Row& r : rows) EXPECT_EQ(r.date.GetDayOfWeek(), r.weekday) << Text(r.date);
    // An invalid date has weekday -1.
    EXPECT_EQ(SDate(2008, 2, 30).GetDayOfWeek(), -1);
}

// The year 67544 keeps its full value and does not wrap to 2008. Its weekday follows the 400-year
// cycle instead.
TEST(SDateLargeYear, NotConfusedWithTheYearItWrapsTo) {
    SDate big(67544, 3, 14), small(2008, 3, 14);
    EXPECT_EQ(big.GetYear(), 67544);
    EXPECT_NE(big, small);
    EXPECT_GT(big, small);
    EXPECT_NE(big.GetDayOfWeek(), small.GetDayOfWeek());
    // 65536 years = 163 Gregorian cycles and 336 years more.
    using namespace std::chrono;
    // The 336 extra years are counted with chrono from 2008-3-14 to 2344-3-14.
    int64_t rest = (sys_days{year{2344} / March / 14} - sys_days{year{2008} / March / 14}).count();
    EXPECT_EQ(big - small, STimeSpan(163 * int64_t{146097} + rest, 0, 0, 0, 0));
    EXPECT_EQ(small + (big - small), big);
    SDate huge(268435456, 12, 31);
    EXPECT_EQ(huge + kOneDay, SDate(268435457, 1, 1));
}

// Each test starts with no CALHOST_TODAY and no test date, so Today follows the clock. The
// caller's environment value is put back afterwards.
class SDateToday : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* v = std::getenv("CALHOST_TODAY")) m_saved = v;
        unsetenv("CALHOST_TODAY");
        SDate::SetTodayForTesting(std::nullopt);
    }
    void TearDown() override {
        SDate::SetTodayForTesting(std::nullopt);
        if (m_saved)
            setenv("CALHOST_TODAY", m_saved->c_str(), 1);
        else
            unsetenv("CALHOST_TODAY");
    }
    // The local calendar date, built the same way Today is expected to read the clock.
    static SDate ClockToday() {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return SDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    }
    // Reads the clock before and after Today, so a midnight passing between the reads still
    // matches one of them.
    static void ExpectClock() {
        SDate before = ClockToday();
        SDate today = SDate::Today();
        SDate after = ClockToday();
        EXPECT_TRUE(today == before || today == after) << Text(today);
    }
    std::optional<std::string> m_saved;
};

TEST_F(SDateToday, ClockByDefault) {
    ExpectClock();
    EXPECT_TRUE(SDate::Today().IsValid());
}

// A test date set in code wins over the environment. Once it is cleared, the environment value
// applies.
TEST_F(SDateToday, TestDateWinsUntilCleared) {
    setenv("CALHOST_TODAY", "1999-12-31", 1);
    SDate::SetTodayForTesting(SDate(67544, 2, 29));
    EXPECT_EQ(SDate::Today(), SDate(67544, 2, 29));
    SDate::SetTodayForTesting(std::nullopt);
    EXPECT_EQ(SDate::Today(), SDate(1999, 12, 31));
}

// The environment value is used only when it is year-month-day joined by single hyphens and names
// a valid date that fits the year range. Single-digit fields are allowed. Anything else falls back
// to the clock.
TEST_F(SDateToday, EnvironmentFixesTodayWhenItIsAValidDate) {
    struct Row {
        const char* text;
        std::optional<SDate> date;
    } rows[] = {
        {"2008-03-14", SDate(2008, 3, 14)}, {"2008-2-29", SDate(2008, 2, 29)}, {"67544-01-01", SDate(67544, 1, 1)},
        {"2007-02-29", std::nullopt},       {"2008-03-14x", std::nullopt},    {"2008/03/14", std::nullopt},
        {"", std::nullopt},                 {"2008-03", std::nullopt},        {"2008--3-14", std::nullopt},
        {"99999999999-01-01", std::nullopt},
    };
    for (const Row& r : rows) {
        setenv("CALHOST_TODAY", r.text, 1);
        if (r.date)
            EXPECT_EQ(SDate::Today(), *r.date) << r.text;
        else
            ExpectClock();
    }
}
