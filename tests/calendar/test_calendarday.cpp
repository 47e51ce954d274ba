// The calendar-day rule value: date functions, bound filling and tests, the validity rule and the
// three sort orders.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ccalendarday.h"
#include "morlib/sassert.h"

using MorLib400::SDate;

namespace {

// The nine values of a rule, in the constructor's order.
struct Fields {
    LONG sd, sm, sy, ed, em, ey, dow, wn, gid;
    // Passes the fields straight to the constructor, so copying kBase and changing one field gives
    // rules that differ in exactly that value.
    CCalendarDay Make() const { return CCalendarDay(sd, sm, sy, ed, em, ey, dow, wn, gid); }
};

// Builds a bound through Set so rows can be written inline. isStart decides how zero fields fill:
// 0/0/0 as a start fills to 1 January 1972, and as an end to 31 December 1972.
CCalendarDayBound Bound(LONG day, LONG month, LONG year, bool isStart = true) {
    CCalendarDayBound b;
    b.Set(day, month, year, isStart);
    return b;
}

}  // namespace

// 1500, 1100 and 1580 are leap, being divisible by 4, while 1700 and 1900 are not and 2000 is.
// Year 0 and -4 count as leap and -1 does not. The large years 67544 and 268435456 follow the same
// rule.
TEST(CalendarDayDates, IsLeapYear) {
    struct Row {
        LONG year;
        bool leap;
    } rows[] = {
        {1500, true},  {1581, false}, {1580, true},  {1582, false}, {1583, false}, {1584, true},
        {1600, true},  {1700, false}, {1900, false}, {2000, true},  {2008, true},  {2007, false},
        {1100, true},  {0, true},     {-4, true},    {-1, false},   {67544, true}, {67500, false},
        {268435456, true},
    };
    for (const Row& r : rows) EXPECT_EQ(IsLeapYear(r.year), r.leap) << r.year;
}

// Compares the rule with the library date type for every year from -2000 to 5000. It checks that
// 29 February is a date exactly in leap years and that all twelve month lengths agree. ASSERT
// stops at the first year that disagrees.
TEST(CalendarDayDates, LeapRuleAgreesWithTheDateType) {
    for (LONG y = -2000; y <= 5000; ++y) {
        ASSERT_EQ(IsLeapYear(y), SDate::IsLeapYear(y)) << y;
        ASSERT_EQ(SDate(y, 2, 29).IsValid(), IsLeapYear(y)) << y;
        for (LONG m = 1; m <= 12; ++m) ASSERT_EQ(DaysInMonth(y, m), SDate::DaysInMonth(y, m)) << y << "-" << m;
    }
}

TEST(CalendarDayDates, DaysInMonth) {
    struct Row {
        LONG year, month, days;
    } rows[] = {
        {2007, 2, 28}, {2008, 2, 29}, {1900, 2, 28}, {1500, 2, 29}, {2008, 4, 30},
        {2008, 12, 31}, {2008, 1, 31}, {1582, 10, 31}, {1972, 2, 29},
    };
    // October 1582 still counts 31 days, though the pattern check refuses dates inside that
    // month's gap.
    for (const Row& r : rows) EXPECT_EQ(DaysInMonth(r.year, r.month), r.days) << r.year << "-" << r.month;
    // Outside 1-12 there is no table entry to read.
    EXPECT_EQ(DaysInMonth(2008, 0), 0);
    EXPECT_EQ(DaysInMonth(2008, 13), 0);
}

// The week depends on the day number alone, as (day - 1) / 7 + 1. For example, day 29 gives 28 / 7
// + 1 = 5, and day 7 gives 1.
TEST(CalendarDayDates, WeekOfMonth) {
    const std::pair<LONG, LONG> rows[] = {{1, 1}, {7, 1}, {8, 2}, {14, 2}, {15, 3}, {28, 4}, {29, 5}, {31, 5}};
    for (auto [day, week] : rows) EXPECT_EQ(WeekOfMonth(day), week) << day;
}

// The last week is the month's last seven days. It starts on the 23rd in February 2008 (29 days),
// on the 22nd in February 2007 and 1900, and on the 24th in April. 31 April is not in it.
TEST(CalendarDayDates, IsInLastWeek) {
    struct Row {
        LONG year, month, day;
        bool last;
    } rows[] = {
        {2008, 2, 23, true},  {2008, 2, 22, false}, {2008, 2, 29, true},  {2007, 2, 22, true},
        {2007, 2, 21, false}, {2007, 2, 28, true},  {2008, 1, 25, true},  {2008, 1, 24, false},
        {2008, 1, 31, true},  {2008, 4, 24, true},  {2008, 4, 23, false}, {2008, 4, 31, false},
        {1500, 2, 23, true},  {1900, 2, 22, true},
    };
    for (const Row& r : rows) EXPECT_EQ(IsInLastWeek(r.year, r.month, r.day), r.last) << r.year << "-" << r.month << "-" << r.day;
}

// A start fills zero fields with month 1 and day 1; an end fills them with month 12 and the
// month's last day. A zero year becomes 1972, a leap year, so 29 February still fills to a date.
// The getters return the fields as passed, and the bound is partial whenever any field was zero.
TEST(CalendarDayBound, FillsZeroFields) {
    struct Row {
        LONG day, month, year;
        bool isStart;
        SDate date;
        bool partial;
    } rows[] = {
        {0, 0, 0, true, {1972, 1, 1}, true},        {0, 0, 0, false, {1972, 12, 31}, true},
        {0, 2, 0, false, {1972, 2, 29}, true},      {0, 2, 2007, false, {2007, 2, 28}, true},
        {0, 2, 2008, false, {2008, 2, 29}, true},   {29, 2, 0, true, {1972, 2, 29}, true},
        {0, 0, 2009, true, {2009, 1, 1}, true},     {0, 0, 2009, false, {2009, 12, 31}, true},
        {15, 0, 2009, false, {2009, 12, 15}, true}, {14, 3, 2008, true, {2008, 3, 14}, false},
        {14, 3, 2008, false, {2008, 3, 14}, false}, {0, 0, 67544, true, {67544, 1, 1}, true},
        {0, 2, 268435456, false, {268435456, 2, 29}, true},
    };
    for (const Row& r : rows) {
        CCalendarDayBound b = Bound(r.day, r.month, r.year, r.isStart);
        EXPECT_EQ(b.GetDate(), r.date) << r.day << "/" << r.month << "/" << r.year << (r.isStart ? " start" : " end");
        EXPECT_EQ(b.IsPartial(), r.partial) << r.day << "/" << r.month << "/" << r.year;
        EXPECT_EQ(b.GetDay(), r.day);
        EXPECT_EQ(b.GetMonth(), r.month);
        EXPECT_EQ(b.GetYear(), r.year);
    }
}

// The assigned bound starts from other fields, so assignment must replace the filled date and the
// partial flag along with the raw fields.
TEST(CalendarDayBound, CopyKeepsEveryField) {
    CCalendarDayBound b = Bound(0, 2, 0, false);
    CCalendarDayBound copy(b);
    CCalendarDayBound assigned = Bound(1, 1, 2000);
    assigned = b;
    for (const CCalendarDayBound* c : {&copy, &assigned}) {
        EXPECT_EQ(*c, b);
        EXPECT_EQ(c->GetDate(), SDate(1972, 2, 29));
        EXPECT_TRUE(c->IsPartial());
    }
    // Equality is on the fields as given: the same filled-in date from other fields differs.
    EXPECT_FALSE(Bound(0, 0, 0, true) == Bound(1, 1, 1972, true));
}

// Each test starts and ends with default assertion settings and an emptied report list, so an
// enabled assertion or a leftover report does not reach other tests.
class CalendarDayBoundAssertion : public ::testing::Test {
protected:
    void SetUp() override {
        MorLib400::ResetAssertionSettings();
        MorLib400::TakeAssertionReports();
    }
    void TearDown() override {
        MorLib400::ResetAssertionSettings();
        MorLib400::TakeAssertionReports();
    }
};

// With assertions on for this source, 31 April fills to a 1972 date that does not exist. It raises
// exactly one report naming the header and the failed validity condition, and the invalid date is
// kept as it is. The three bounds after it fill to real dates and raise nothing.
TEST_F(CalendarDayBoundAssertion, ReportsADateNoMonthHasAndKeepsIt) {
    MorLib400::EnableAssertions("ccalendarday", true);
    CCalendarDayBound b = Bound(31, 4, 0, true);
    auto reports = MorLib400::TakeAssertionReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].file, "ccalendarday.h");
    EXPECT_EQ(reports[0].line, 52);
    EXPECT_EQ(reports[0].condition, "m_Date.IsValid()");
    EXPECT_EQ(b.GetDate(), SDate(1972, 4, 31));
    EXPECT_FALSE(b.GetDate().IsValid());

    Bound(30, 4, 0, false);
    Bound(0, 2, 0, false);
    Bound(0, 0, 268435456, true);
    EXPECT_TRUE(MorLib400::TakeAssertionReports().empty());
}

// Under the fixture's default settings, the same non-existent date raises no report.
TEST_F(CalendarDayBoundAssertion, SilentWhenAssertionsAreOff) {
    Bound(31, 4, 0, true);
    EXPECT_TRUE(MorLib400::TakeAssertionReports().empty());
}

// Two bounds are comparable only when they set the same fields. Year-month and year-day bounds
// also need the same year, so 67544 and 2008 are refused, while year-only, month-day, full and
// all-zero bounds compare across values. A bound on 31 April is never comparable, not even with
// itself.
TEST(CalendarDayBound, IsComparable) {
    struct Row {
        const char* name;
        CCalendarDayBound a, b;
        bool comparable;
    } rows[] = {
        {"year-month, years differ", Bound(0, 5, 2008), Bound(0, 5, 2009), false},
        {"year-month, same year", Bound(0, 5, 2008), Bound(0, 7, 2008), true},
        {"year-day, years differ", Bound(5, 0, 2008), Bound(5, 0, 2009), false},
        {"year only", Bound(0, 0, 2008), Bound(0, 0, 2009), true},
        {"year only, far years", Bound(0, 0, 67544), Bound(0, 0, 2008), true},
        {"year-month, wrap-alike years", Bound(0, 5, 67544), Bound(0, 5, 2008), false},
        {"month-day", Bound(10, 5, 0), Bound(12, 6, 0), true},
        {"patterns differ", Bound(10, 0, 0), Bound(0, 5, 0), false},
        {"full dates", Bound(1, 1, 2008), Bound(1, 1, 2010), true},
        {"full against year-month", Bound(1, 1, 2008), Bound(0, 1, 2008), false},
        {"all zero", Bound(0, 0, 0), Bound(0, 0, 0, false), true},
        {"31 April", Bound(31, 4, 0), Bound(31, 4, 0), false},
        {"31 April against 30 April", Bound(31, 4, 0), Bound(30, 4, 0), false},
        {"30 April against 31 April", Bound(30, 4, 0), Bound(31, 4, 0), false},
    };
    for (const Row& r : rows) EXPECT_EQ(r.a.IsComparable(r.b), r.comparable) << r.name;
}

// IsMoreThanOneDayAfter needs at least one day between the bounds. 1 March directly follows 29
// February 2008 and 28 February 2007, and 15 October 1582 directly follows 4 October 1582. The end
// bound of year 67544 fills to 31 December, directly before 1 January 67545.
TEST(CalendarDayBound, BeforeAfterAndMoreThanOneDayAfter) {
    struct Row {
        CCalendarDayBound a, b;
        bool before, after, moreThanOneDayAfter;
    } rows[] = {
        {Bound(3, 3, 2008), Bound(1, 3, 2008), false, true, true},
        {Bound(2, 3, 2008), Bound(1, 3, 2008), false, true, false},
        {Bound(1, 3, 2008), Bound(29, 2, 2008), false, true, false},
        {Bound(1, 3, 2007), Bound(28, 2, 2007), false, true, false},
        {Bound(1, 3, 2008), Bound(1, 3, 2008), false, false, false},
        {Bound(1, 3, 2008), Bound(3, 3, 2008), true, false, false},
        {Bound(15, 10, 1582), Bound(4, 10, 1582), false, true, false},  // adjacent across the change
        {Bound(1, 1, 67545), Bound(0, 0, 67544, false), false, true, false},
        {Bound(2, 1, 67545), Bound(31, 12, 67544), false, true, true},
        {Bound(1, 1, 67544), Bound(1, 1, 2008), false, true, true},
        {Bound(1, 1, 2008), Bound(1, 1, 67544), true, false, false},
        {Bound(1, 1, 40000), Bound(1, 1, 30000), false, true, true},
    };
    for (const Row& r : rows) {
        std::string where = std::to_string(r.a.GetDay()) + "/" + std::to_string(r.a.GetMonth()) + "/" +
                            std::to_string(r.a.GetYear()) + " vs " + std::to_string(r.b.GetDay()) + "/" +
                            std::to_string(r.b.GetMonth()) + "/" + std::to_string(r.b.GetYear());
        EXPECT_EQ(r.a.IsBefore(r.b), r.before) << where;
        EXPECT_EQ(r.a.IsAfter(r.b), r.after) << where;
        EXPECT_EQ(r.a.IsMoreThanOneDayAfter(r.b), r.moreThanOneDayAfter) << where;
    }
}

struct PatternRow {
    const char* name;
    LONG sd, sm, sy, ed, em, ey, dow, wn;
    bool valid;
    // Lets gtest print a failing row by its name instead of its bytes.
    friend void PrintTo(const PatternRow& r, std::ostream* os) { *os << r.name; }
};

class CalendarDayPattern : public ::testing::TestWithParam<PatternRow> {};

TEST_P(CalendarDayPattern, IsValidDayPattern) {
    const PatternRow& r = GetParam();
    EXPECT_EQ(IsValidDayPattern(r.sd, r.sm, r.sy, r.ed, r.em, r.ey, r.dow, r.wn), r.valid);
}

// Bounds as day, month, year.
INSTANTIATE_TEST_SUITE_P(
    Rows, CalendarDayPattern,
    ::testing::Values(
        PatternRow{"all_zero", 0, 0, 0, 0, 0, 0, 0, 0, true},
        PatternRow{"weekday_7_week_6", 0, 0, 0, 0, 0, 0, 7, 6, true},
        PatternRow{"weekday_8", 0, 0, 0, 0, 0, 0, 8, 0, false},
        PatternRow{"weekday_negative", 0, 0, 0, 0, 0, 0, -1, 0, false},
        PatternRow{"week_7", 0, 0, 0, 0, 0, 0, 0, 7, false},
        PatternRow{"week_negative", 0, 0, 0, 0, 0, 0, 0, -1, false},
        PatternRow{"start_year_only", 0, 0, 2008, 0, 0, 0, 0, 0, false},
        PatternRow{"end_year_only", 0, 0, 0, 0, 0, 2008, 0, 0, false},
        PatternRow{"start_month_only", 0, 3, 0, 0, 0, 0, 0, 0, false},
        PatternRow{"end_day_only", 0, 0, 0, 5, 0, 0, 0, 0, false},
        PatternRow{"feb29_any_year", 29, 2, 0, 29, 2, 0, 0, 0, true},
        PatternRow{"feb30_any_year", 30, 2, 0, 30, 2, 0, 0, 0, false},
        PatternRow{"feb30_as_end_only", 1, 2, 0, 30, 2, 0, 0, 0, false},
        PatternRow{"feb29_2007_not_a_date", 29, 2, 2007, 1, 3, 2007, 0, 0, false},
        PatternRow{"feb29_2008", 29, 2, 2008, 1, 3, 2008, 0, 0, true},
        PatternRow{"feb29_1500_julian_leap", 29, 2, 1500, 29, 2, 1500, 0, 0, true},
        PatternRow{"feb29_1900", 29, 2, 1900, 1, 3, 1900, 0, 0, false},
        PatternRow{"gap_day_1582", 10, 10, 1582, 20, 10, 1582, 0, 0, false},
        PatternRow{"across_the_gap_1582", 4, 10, 1582, 15, 10, 1582, 0, 0, true},
        PatternRow{"year_limit", 0, 0, 268435456, 0, 0, 268435456, 0, 0, true},
        PatternRow{"year_past_limit", 0, 0, 268435457, 0, 0, 268435457, 0, 0, false},
        PatternRow{"end_year_past_limit", 0, 0, 2008, 0, 0, 268435457, 0, 0, false},
        PatternRow{"negative_years", 0, 0, -5, 0, 0, -1, 0, 0, false},
        PatternRow{"feb29_at_year_limit", 29, 2, 268435456, 29, 2, 268435456, 0, 0, true},
        PatternRow{"month_13", 1, 13, 0, 1, 13, 0, 0, 0, false},
        PatternRow{"month_negative", 1, -1, 0, 1, 1, 0, 0, 0, false},
        PatternRow{"day_32", 32, 1, 0, 32, 1, 0, 0, 0, false},
        PatternRow{"day_negative", -1, 1, 0, 1, 1, 0, 0, 0, false},
        PatternRow{"day_257", 257, 1, 2008, 257, 1, 2008, 0, 0, false},
        PatternRow{"apr31_any_year_passes", 31, 4, 0, 31, 4, 0, 0, 0, true},
        PatternRow{"apr31_2008_not_a_date", 31, 4, 2008, 31, 5, 2008, 0, 0, false},
        // Full dates: start after end.
        PatternRow{"full_in_order", 14, 3, 2008, 14, 3, 2009, 0, 0, true},
        PatternRow{"full_same_day", 14, 3, 2008, 14, 3, 2008, 0, 0, true},
        PatternRow{"full_start_after_end", 15, 3, 2008, 14, 3, 2008, 0, 0, false},
        PatternRow{"full_large_year_after_2008", 1, 1, 67544, 1, 1, 2008, 0, 0, false},
        PatternRow{"full_2008_to_large_year", 1, 1, 2008, 1, 1, 67544, 0, 0, true},
        PatternRow{"full_30000_to_40000", 1, 1, 30000, 1, 1, 40000, 0, 0, true},
        PatternRow{"full_feb29_67500_not_leap", 29, 2, 67500, 1, 3, 67500, 0, 0, false},
        PatternRow{"full_feb29_67544_leap", 29, 2, 67544, 1, 3, 67544, 0, 0, true},
        // Year with month or day: each field on its own.
        PatternRow{"year_month_across_years", 0, 6, 2008, 0, 3, 2009, 0, 0, false},
        PatternRow{"year_month_in_order", 0, 3, 2008, 0, 6, 2009, 0, 0, true},
        PatternRow{"year_month_start_year_after", 0, 3, 2009, 0, 6, 2008, 0, 0, false},
        PatternRow{"year_day_in_order", 5, 0, 2008, 10, 0, 2008, 0, 0, true},
        PatternRow{"year_day_start_after", 10, 0, 2008, 5, 0, 2009, 0, 0, false},
        PatternRow{"year_month_large_year_after", 0, 1, 67544, 0, 1, 2008, 0, 0, false},
        PatternRow{"year_only_start_after", 0, 0, 2009, 0, 0, 2008, 0, 0, false},
        PatternRow{"year_only_in_order", 0, 0, 2008, 0, 0, 2009, 0, 0, true},
        PatternRow{"year_only_large_year_after", 0, 0, 67544, 0, 0, 2008, 0, 0, false},
        // No year: months, then days within one month.
        PatternRow{"month_day_start_after_same_month", 10, 3, 0, 5, 3, 0, 0, 0, false},
        PatternRow{"month_day_later_month", 10, 3, 0, 5, 4, 0, 0, 0, true},
        PatternRow{"month_day_start_month_after", 1, 5, 0, 1, 4, 0, 0, 0, false},
        PatternRow{"month_only_start_after", 0, 5, 0, 0, 4, 0, 0, 0, false},
        PatternRow{"month_only_same", 0, 5, 0, 0, 5, 0, 0, 0, true},
        PatternRow{"day_only_start_after", 10, 0, 0, 5, 0, 0, 0, 0, false},
        PatternRow{"day_only_in_order", 5, 0, 0, 10, 0, 0, 0, 0, true}),
    [](const ::testing::TestParamInfo<PatternRow>& info) { return std::string(info.param.name); });

// The three orders, each described by the positions (in the constructor's order of Fields) of
// its nine keys, most significant first.
namespace {

// The values are the positions of Fields' members, and FieldOf uses them as array indices.
enum Key { SD, SM, SY, ED, EM, EY, DOW, WN, GID };

struct OrderCase {
    const char* name;
    bool (*less)(const CCalendarDay&, const CCalendarDay&);
    std::array<Key, 9> keys;
};

bool Natural(const CCalendarDay& a, const CCalendarDay& b) { return a < b; }
// The two free functions return 1 when a goes first. The wrappers turn that into bool, so all
// three orders share one function type.
bool ByDates(const CCalendarDay& a, const CCalendarDay& b) { return LessByGroupThenDates(a, b) == 1; }
bool ByWeekday(const CCalendarDay& a, const CCalendarDay& b) { return LessByGroupThenWeekday(a, b) == 1; }

// Natural order and group-then-dates differ only in their last two keys: natural puts the week
// number before the weekday, the dates order puts the weekday first. Group-then-weekday places
// weekday and week right after the group.
const OrderCase kOrders[] = {
    {"natural", Natural, {GID, SY, SM, SD, EY, EM, ED, WN, DOW}},
    {"group_then_dates", ByDates, {GID, SY, SM, SD, EY, EM, ED, DOW, WN}},
    {"group_then_weekday", ByWeekday, {GID, DOW, WN, SY, SM, SD, EY, EM, ED}},
};

// The array must list the members in the Key enum's order, or a test would raise the wrong field.
LONG& FieldOf(Fields& f, Key k) {
    LONG* all[] = {&f.sd, &f.sm, &f.sy, &f.ed, &f.em, &f.ey, &f.dow, &f.wn, &f.gid};
    return *all[k];
}

// Every field is nonzero, and adding one to any of them still gives a legal value, so each change
// moves a single key.
const Fields kBase{10, 5, 2008, 20, 6, 2009, 3, 2, 7};

}  // namespace

// Raising any one key of kBase must make the rule sort later, never earlier, and unequal to it; no
// rule may be less than itself.
TEST(CalendarDayOrder, EachKeyDecidesAlone) {
    for (const OrderCase& o : kOrders) {
        for (Key k : o.keys) {
            Fields lo = kBase, hi = kBase;
            ++FieldOf(hi, k);
            EXPECT_TRUE(o.less(lo.Make(), hi.Make())) << o.name << " key " << k;
            EXPECT_FALSE(o.less(hi.Make(), lo.Make())) << o.name << " key " << k;
            EXPECT_FALSE(lo.Make() == hi.Make()) << "key " << k;
        }
        EXPECT_FALSE(o.less(kBase.Make(), kBase.Make())) << o.name;
    }
}

// a is raised only on the later key and b only on the earlier one, yet a must sort first. For
// example, in natural order b has group 8 and a has year 2009, and a goes before b.
TEST(CalendarDayOrder, EarlierKeyOutranksEveryLaterOne) {
    for (const OrderCase& o : kOrders) {
        for (size_t i = 0; i < o.keys.size(); ++i) {
            for (size_t j = i + 1; j < o.keys.size(); ++j) {
                Fields a = kBase, b = kBase;
                ++FieldOf(b, o.keys[i]);  // b after a by the earlier key ...
                ++FieldOf(a, o.keys[j]);  // ... though a is after b by the later one
                EXPECT_TRUE(o.less(a.Make(), b.Make())) << o.name << " keys " << o.keys[i] << "," << o.keys[j];
                EXPECT_FALSE(o.less(b.Make(), a.Make())) << o.name << " keys " << o.keys[i] << "," << o.keys[j];
            }
        }
    }
}

TEST(CalendarDayOrder, KeysCompareAsFieldsGivenAndAsFullYears) {
    // Zero ("any") goes before every set value, whatever the filled-in date would be.
    CCalendarDay anyYear(1, 12, 0, 31, 12, 0, 0, 0, 4);
    CCalendarDay dated(1, 1, 1900, 2, 1, 1900, 0, 0, 4);
    EXPECT_TRUE(anyYear < dated);
    EXPECT_EQ(LessByGroupThenDates(anyYear, dated), 1);
    EXPECT_EQ(LessByGroupThenDates(dated, anyYear), 0);
    // Every weekday-0 day of a group goes before its weekday 1-7 days, whatever their dates.
    CCalendarDay everyDay(1, 1, 2050, 1, 1, 2050, 0, 6, 4);
    for (LONG dow = 1; dow <= 7; ++dow) {
        CCalendarDay oneDay(1, 1, 1990, 1, 1, 1990, dow, 0, 4);
        EXPECT_EQ(LessByGroupThenWeekday(everyDay, oneDay), 1) << dow;
        EXPECT_EQ(LessByGroupThenWeekday(oneDay, everyDay), 0) << dow;
    }
    // A year past 16 bits keeps its place after the year it would wrap to.
    CCalendarDay big(1, 1, 67544, 1, 1, 67544, 0, 0, 1), small(1, 1, 2008, 1, 1, 2008, 0, 0, 1);
    // 67544 is 2008 plus 65536, so a 16-bit year would equal 2008. Here it sorts after 2008 and
    // stays unequal to it.
    EXPECT_TRUE(small < big);
    EXPECT_FALSE(big < small);
    EXPECT_FALSE(big == small);
}

TEST(CalendarDayOrder, EquivalenceIsEquality) {
    // Builds 16 rules from two values each of group, year, weekday and end day. Each order must
    // call two rules equivalent only when they are equal, so a field an order ignored would show
    // up here.
    std::vector<CCalendarDay> days;
    for (LONG g : {0, 1})
        for (LONG sy : {0, 2008})
            for (LONG dow : {0, 3})
                for (LONG ed : {0, 5}) days.emplace_back(ed ? 1 : 0, 2, sy, ed, 2, sy, dow, dow ? 0 : 2, g);
    for (const OrderCase& o : kOrders) {
        for (const CCalendarDay& a : days) {
            for (const CCalendarDay& b : days) {
                bool equivalent = !o.less(a, b) && !o.less(b, a);
                EXPECT_EQ(equivalent, a == b) << o.name;
                EXPECT_FALSE(o.less(a, b) && o.less(b, a)) << o.name;
            }
        }
    }
}

TEST(CalendarDayValue, FieldsBoundsAndCopies) {
    // Zero days and years in February fill the start to 1 February 1972 and the end to 29 February
    // 1972, so the rule is partial.
    CCalendarDay d(0, 2, 0, 0, 2, 0, 5, 6, 42);
    EXPECT_EQ(d.GetStartDay(), 0);
    EXPECT_EQ(d.GetStartMonth(), 2);
    EXPECT_EQ(d.GetStartYear(), 0);
    EXPECT_EQ(d.GetEndDay(), 0);
    EXPECT_EQ(d.GetEndMonth(), 2);
    EXPECT_EQ(d.GetEndYear(), 0);
    EXPECT_EQ(d.GetDayOfWeek(), 5);
    EXPECT_EQ(d.GetWeekNumber(), 6);
    EXPECT_EQ(d.GetGroupID(), 42);
    EXPECT_TRUE(d.IsPartial());
    EXPECT_EQ(d.GetStart().GetDate(), SDate(1972, 2, 1));
    EXPECT_EQ(d.GetEnd().GetDate(), SDate(1972, 2, 29));

    CCalendarDay copy(d);
    CCalendarDay assigned(1, 1, 2000, 1, 1, 2000, 0, 0, 0);
    EXPECT_FALSE(assigned.IsPartial());
    // assigned was not partial before, so the check below shows that assignment carries the
    // partial state and the filled end date.
    assigned = d;
    for (const CCalendarDay* c : {&copy, &assigned}) {
        EXPECT_TRUE(*c == d);
        EXPECT_EQ(c->GetEnd().GetDate(), SDate(1972, 2, 29));
        EXPECT_TRUE(c->IsPartial());
    }
    // Partial when either bound is.
    EXPECT_FALSE(CCalendarDay(1, 1, 2008, 1, 1, 2008, 0, 0, 0).IsPartial());
    EXPECT_TRUE(CCalendarDay(1, 1, 2008, 0, 1, 2008, 0, 0, 0).IsPartial());
    EXPECT_TRUE(CCalendarDay(0, 1, 2008, 1, 1, 2008, 0, 0, 0).IsPartial());
    EXPECT_TRUE(CCalendarDay(1, 1, 2008, 1, 1, 2008, 0, 0, 0) == CCalendarDay(1, 1, 2008, 1, 1, 2008, 0, 0, 0));
    EXPECT_FALSE(CCalendarDay(1, 1, 2008, 1, 1, 2008, 0, 0, 0) == CCalendarDay(1, 1, 2008, 1, 1, 2008, 0, 0, 1));
}
