// The Calendar's run-day test and group lists: every rule shape and pattern against dates, the
// argument checks, the walk's failures, trace lines, and agreement day by day with a plain
// evaluation of random rules written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "calendar_rules_fixture.h"
#include "calendarids.h"
#include "groupcollections.h"
#include "sdkerrors.h"

using namespace calrules;
using repository::FailPropBagOperation;
using repository::PropBagOp;

namespace {

// One case of the run-day table: the rules to add, the date to ask about, and whether that date
// must run. The name becomes the test's name through the generator passed to
// INSTANTIATE_TEST_SUITE_P.
struct RunDayRow {
    const char* name;
    std::vector<TestRule> rules;
    LONG day, month, year;
    bool expected;
};

// Lets gtest print a failing row as its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const RunDayRow& row) { return os << row.name; }

// Weekday numbers of the rules: 1 = Sunday ... 7 = Saturday. 14 March 2008 is a Friday.
constexpr LONG kSun = 1, kMon = 2, kTue = 3, kFri = 6;

// Dates takes start day, month and year, then end day, month and year, and a 0 leaves that part
// open. This rule has no years, so it covers 10-20 March in each one.
const TestRule kYearlyMarch = Dates(10, 3, 0, 20, 3, 0);         // 10-20 March, every year
const TestRule kSpring2008 = Dates(10, 3, 2008, 5, 4, 2008);     // 10 March - 5 April 2008
const TestRule kMarToMay0708 = Dates(0, 3, 2007, 0, 5, 2008);    // March-May of 2007 and of 2008
// Days 5 to 10 of every month, but only in 2007 and 2008.
const TestRule kDays5To10In0708 = Dates(5, 0, 2007, 10, 0, 2008);
const TestRule kDays5To10 = Dates(5, 0, 0, 10, 0, 0);
const TestRule kNovDec = Dates(0, 11, 0, 0, 12, 0);
const TestRule kYears2000To2001 = Dates(0, 0, 2000, 0, 0, 2001);
// Every part is open, so the table expects this rule to cover every valid date.
const TestRule kEveryDay = Dates(0, 0, 0, 0, 0, 0);

// Week 6 rows hinge on the month's length: February 2007's last seven days are 22-28 and February
// 2008's are 23-29, so 22 February runs in 2007 and not in 2008. The far-year rows add 65536 to a
// year, so a calendar that kept only 16 bits would see 2008 again. By reference::Weekday, 14 March
// 67544 is a Tuesday, so a Friday pattern must not match it.
std::vector<RunDayRow> RunDayRows() {
    return {
        // Same month-and-day range in every year.
        {"YearlyRangeInside", {kYearlyMarch}, 15, 3, 2009, true},
        {"YearlyRangeFirstDay", {kYearlyMarch}, 10, 3, 1999, true},
        {"YearlyRangeLastDay", {kYearlyMarch}, 20, 3, 2030, true},
        {"YearlyRangeDayBefore", {kYearlyMarch}, 9, 3, 2009, false},
        {"YearlyRangeDayAfter", {kYearlyMarch}, 21, 3, 2009, false},
        {"YearlyRangeOtherMonth", {kYearlyMarch}, 15, 4, 2009, false},
        {"YearlyRangeAcrossMonths", {Dates(25, 1, 0, 5, 3, 0)}, 29, 2, 2008, true},
        {"YearlyRangeAcrossMonthsEnd", {Dates(25, 1, 0, 5, 3, 0)}, 6, 3, 2008, false},
        // One continuous range of dates.
        {"DatedRangeInside", {kSpring2008}, 31, 3, 2008, true},
        {"DatedRangeEnd", {kSpring2008}, 5, 4, 2008, true},
        {"DatedRangeAfterEnd", {kSpring2008}, 6, 4, 2008, false},
        {"DatedRangeOtherYear", {kSpring2008}, 15, 3, 2009, false},
        {"DatedRangeAcrossYears", {Dates(20, 12, 2007, 10, 1, 2008)}, 1, 1, 2008, true},
        // Months of a range of years: the months named, in each year, not the months between.
        {"MonthsOfYearsFirstYear", {kMarToMay0708}, 15, 4, 2007, true},
        {"MonthsOfYearsSecondYearStart", {kMarToMay0708}, 1, 3, 2008, true},
        {"MonthsOfYearsSecondYearEnd", {kMarToMay0708}, 31, 5, 2008, true},
        {"MonthsOfYearsMonthAfter", {kMarToMay0708}, 15, 6, 2007, false},
        {"MonthsOfYearsMonthBetween", {kMarToMay0708}, 15, 1, 2008, false},
        {"MonthsOfYearsYearAfter", {kMarToMay0708}, 15, 4, 2009, false},
        // Days of every month in a range of years; days of every month.
        {"DaysOfYearsInside", {kDays5To10In0708}, 7, 6, 2007, true},
        {"DaysOfYearsDayAfter", {kDays5To10In0708}, 11, 6, 2007, false},
        {"DaysOfYearsYearAfter", {kDays5To10In0708}, 7, 6, 2009, false},
        {"DaysOfMonthsFirst", {kDays5To10}, 5, 2, 1999, true},
        {"DaysOfMonthsBefore", {kDays5To10}, 4, 2, 1999, false},
        // Months of every year; every day of a range of years.
        {"MonthsLastDay", {kNovDec}, 31, 12, 2010, true},
        {"MonthsNextJanuary", {kNovDec}, 1, 1, 2011, false},
        {"YearsLastDay", {kYears2000To2001}, 31, 12, 2001, true},
        {"YearsNextDay", {kYears2000To2001}, 1, 1, 2002, false},
        // The all-zero rule covers every valid date, the extreme years included.
        {"AllZeroLeapDay", {kEveryDay}, 29, 2, 2008, true},
        {"AllZeroYearZero", {kEveryDay}, 1, 1, 0, true},
        {"AllZeroHighestYear", {kEveryDay}, 31, 12, 268435456, true},
        // Weeks 1-5: blocks of seven days from the 1st.
        {"Week1Day1", {Pattern(0, 1)}, 1, 5, 2008, true},
        {"Week1Day7", {Pattern(0, 1)}, 7, 5, 2008, true},
        {"Week1Day8", {Pattern(0, 1)}, 8, 5, 2008, false},
        {"Week5Day28", {Pattern(0, 5)}, 28, 5, 2008, false},
        {"Week5Day29", {Pattern(0, 5)}, 29, 5, 2008, true},
        {"Week5Day31", {Pattern(0, 5)}, 31, 5, 2008, true},
        {"Week4Day24Of31DayMonth", {Pattern(0, 4)}, 24, 1, 2008, true},
        // Week 6: the last seven days, by the length of the month.
        {"Week6Feb28Day21", {Pattern(0, 6)}, 21, 2, 2007, false},
        {"Week6Feb28Day22", {Pattern(0, 6)}, 22, 2, 2007, true},
        {"Week6Feb28Day28", {Pattern(0, 6)}, 28, 2, 2007, true},
        {"Week6Feb29Day22", {Pattern(0, 6)}, 22, 2, 2008, false},
        {"Week6Feb29Day23", {Pattern(0, 6)}, 23, 2, 2008, true},
        {"Week6Feb29Day29", {Pattern(0, 6)}, 29, 2, 2008, true},
        {"Week6Of30DaysDay23", {Pattern(0, 6)}, 23, 4, 2008, false},
        {"Week6Of30DaysDay24", {Pattern(0, 6)}, 24, 4, 2008, true},
        {"Week6Of30DaysDay30", {Pattern(0, 6)}, 30, 4, 2008, true},
        {"Week6Of31DaysDay24", {Pattern(0, 6)}, 24, 1, 2008, false},
        {"Week6Of31DaysDay25", {Pattern(0, 6)}, 25, 1, 2008, true},
        {"Week6Of31DaysDay31", {Pattern(0, 6)}, 31, 1, 2008, true},
        {"Week6Feb1900Common", {Pattern(0, 6)}, 22, 2, 1900, true},
        {"Week6Feb1900Day21", {Pattern(0, 6)}, 21, 2, 1900, false},
        // Weekdays, alone and with a week.
        {"WeekdayTuesday", {Pattern(kTue, 0)}, 11, 3, 2008, true},
        {"WeekdayNotWednesday", {Pattern(kTue, 0)}, 12, 3, 2008, false},
        {"WeekdayFriday", {Pattern(kFri, 0)}, 14, 3, 2008, true},
        {"SecondMonday", {Pattern(kMon, 2)}, 10, 3, 2008, true},
        {"SecondMondayFirstWeek", {Pattern(kMon, 2)}, 3, 3, 2008, false},
        {"SecondMondayTuesday", {Pattern(kMon, 2)}, 11, 3, 2008, false},
        {"LastFriday", {Pattern(kFri, 6)}, 28, 3, 2008, true},
        {"LastFridayNotThird", {Pattern(kFri, 6)}, 21, 3, 2008, false},
        {"WeekdayInsideDates", {WithPattern(kSpring2008, kSun, 0)}, 16, 3, 2008, true},
        {"WeekdayInsideDatesOtherDay", {WithPattern(kSpring2008, kSun, 0)}, 17, 3, 2008, false},
        // Invalid stored rules are skipped, and do not stop the walk.
        {"InvalidEndYearMissing", {Stored(Dates(0, 0, 2007, 0, 0, 0))}, 15, 6, 2007, false},
        {"InvalidYearlyWrap", {Stored(Dates(1, 12, 0, 31, 1, 0))}, 15, 12, 2007, false},
        {"InvalidEndBeforeStart", {Stored(Dates(10, 3, 2008, 5, 3, 2008))}, 7, 3, 2008, false},
        {"InvalidThenValid", {Stored(Dates(0, 0, 2007, 0, 0, 0)), kEveryDay}, 15, 6, 2007, true},
        // Years above 32767 are themselves: not 2008 again, and with their own weekdays.
        {"FarYearDated", {Dates(1, 1, 40000, 31, 12, 40000)}, 15, 6, 40000, true},
        {"FarYearIsNot2008", {kSpring2008}, 15, 3, 2008 + 65536, false},
        {"FarYearYearly", {kYearlyMarch}, 15, 3, 2008 + 65536, true},
        {"FarYearMonths", {kMarToMay0708}, 15, 4, 2007 + 65536, false},
        {"FarYearWeekday", {Pattern(kSun, 0)}, 2, 1, 40000, true},  // 2 January 40000 is a Sunday
        {"FarYearNotNarrowWeekday", {Pattern(kFri, 0)}, 14, 3, 2008 + 65536, false},
    };
}

// gtest builds a new CalendarRulesTest fixture for each row, so one row's rules never reach
// another row.
class RunDayTable : public CalendarRulesTest, public ::testing::WithParamInterface<RunDayRow> {};

TEST_P(RunDayTable, AnswersAsTheRulesSay) {
    const RunDayRow& row = GetParam();
    AddRules(row.rules);
    // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so a RunDay that returns S_OK without writing
    // its answer fails the next check.
    VARIANT_BOOL result = 7;
    ASSERT_EQ(calendar->RunDay(row.day, row.month, row.year, &result), S_OK);
    EXPECT_EQ(result, row.expected ? VARIANT_TRUE : VARIANT_FALSE);

    CComPtr<ISGroupIDs> ids;
    // The group list must agree with RunDay: group 1 alone when the date runs, an empty list when
    // it does not, and neither call may file an error report.
    ASSERT_EQ(calendar->get_GroupIDs(row.day, row.month, row.year, &ids), S_OK);
    EXPECT_EQ(IdsOf(ids), row.expected ? std::vector<LONG>{1} : std::vector<LONG>{});
    EXPECT_TRUE(TakeErrorReports().empty());
}

// The generator turns each row's name into the parameter's name, so gtest needs the names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, RunDayTable, ::testing::ValuesIn(RunDayRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- argument checks ----

struct BadArgumentRow {
    // The date passed to both calls. Some part is out of range, or the three parts make no
    // calendar date.
    LONG day, month, year;
    // The argument name the error report must carry: the first bad part in the order day, month,
    // year, or Day when each part is in range but together they make no date.
    const char16_t* named;
};

class RunDayBadArguments : public CalendarRulesTest, public ::testing::WithParamInterface<BadArgumentRow> {};

TEST_P(RunDayBadArguments, FailNamingTheFirstBadValue) {
    const BadArgumentRow& row = GetParam();
    AddRule(kEveryDay);
    // Each call must file exactly one report. Taking it clears the way, so the second call's
    // report is checked apart from the first's.
    auto expectReport = [&] {
        const std::vector<ErrorReportRecord> reports = TakeErrorReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].hr, SDK_E_INVALID_VALUE);
        EXPECT_EQ(reports[0].messageId, 42203u);
        EXPECT_EQ(reports[0].clsid, CLSID_Calendar);
        EXPECT_EQ(reports[0].iid, IID_ISCalendar);
        EXPECT_EQ(reports[0].args, std::vector<std::u16string>{row.named});
    };

    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(calendar->RunDay(row.day, row.month, row.year, &result), SDK_E_INVALID_VALUE);
    // On an invalid argument RunDay still writes VARIANT_FALSE over the caller's VARIANT_TRUE.
    EXPECT_EQ(result, VARIANT_FALSE);
    expectReport();

    // A sentinel address that is never dereferenced. When the arguments are rejected, get_GroupIDs
    // must leave the out-pointer exactly as it found it.
    ISGroupIDs* untouched = reinterpret_cast<ISGroupIDs*>(0x1234);
    ISGroupIDs* ids = untouched;
    EXPECT_EQ(calendar->get_GroupIDs(row.day, row.month, row.year, &ids), SDK_E_INVALID_VALUE);
    EXPECT_EQ(ids, untouched);
    expectReport();
}

// 29 February is rejected in 2007 and in 1900 because neither year is leap, 1900 being a century
// year not divisible by 400. Rows with several bad parts still name Day, so the day is checked
// first.
INSTANTIATE_TEST_SUITE_P(Arguments, RunDayBadArguments,
                         ::testing::Values(BadArgumentRow{0, 1, 2008, u"Day"}, BadArgumentRow{32, 1, 2008, u"Day"},
                                           BadArgumentRow{1, 0, 2008, u"Month"},
                                           BadArgumentRow{1, 13, 2008, u"Month"}, BadArgumentRow{1, 1, -1, u"Year"},
                                           BadArgumentRow{1, 1, 268435457, u"Year"},
                                           BadArgumentRow{0, 13, 2008, u"Day"},  // the first check decides
                                           BadArgumentRow{32, 1, -1, u"Day"},
                                           BadArgumentRow{31, 4, 2008, u"Day"},  // no such date
                                           BadArgumentRow{29, 2, 2007, u"Day"}, BadArgumentRow{29, 2, 1900, u"Day"},
                                           BadArgumentRow{10, 10, 1582, u"Day"}));  // skipped by the reform

// The accepted extremes: year 0 and year 268435456 pass, while -1 and 268435457 fail in the
// bad-argument table. 29 February 2008 and 31 January are real dates and must pass too.
TEST_F(CalendarRulesTest, EdgesOfTheRangesAreDates) {
    AddRule(kEveryDay);
    for (auto [d, m, y] : {std::tuple<LONG, LONG, LONG>{29, 2, 2008}, {1, 1, 0}, {31, 12, 268435456}, {31, 1, 2008}}) {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(calendar->RunDay(d, m, y, &result), S_OK) << d << "." << m << "." << y;
        EXPECT_EQ(result, VARIANT_TRUE);
    }
}

// An empty collection is not an error: RunDay answers false, and get_GroupIDs returns S_OK with an
// empty collection.
TEST_F(CalendarRulesTest, WithoutRulesNoDayRunsAndNoGroupIsListed) {
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(calendar->RunDay(14, 3, 2008, &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    CComPtr<ISGroupIDs> ids;
    ASSERT_EQ(calendar->get_GroupIDs(14, 3, 2008, &ids), S_OK);
    EXPECT_TRUE(IdsOf(ids).empty());
}

TEST_F(CalendarRulesTest, GroupIDsAreAscendingAndDistinct) {
    // Worked for Friday 14 March 2008. The March 2008 range and the Friday pattern both give 7,
    // every day gives 9, yearly 14 March gives 3, week 2 (days 8-14) gives 1, and March of each
    // year gives 2. The Monday rule misses, and the stored rule with a start year but no end year
    // is skipped. The list is therefore 1, 2, 3, 7, 9, with 7 only once.
    AddRules({Dates(1, 3, 2008, 31, 3, 2008, 7), Pattern(0, 0, 9), Dates(14, 3, 0, 14, 3, 0, 3),
              Pattern(kFri, 0, 7), Pattern(kMon, 0, 5), Stored(Dates(0, 0, 2008, 0, 0, 0, 4)), Pattern(0, 2, 1),
              Dates(0, 3, 0, 0, 3, 0, 2)});
    CComPtr<ISGroupIDs> ids;
    ASSERT_EQ(calendar->get_GroupIDs(14, 3, 2008, &ids), S_OK);
    EXPECT_EQ(IdsOf(ids), (std::vector<LONG>{1, 2, 3, 7, 9}));
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(calendar->RunDay(14, 3, 2008, &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
}

TEST_F(CalendarRulesTest, GroupIDsCollectionCarriesTheCalendarsLocale) {
    AddRule(kEveryDay);
    CComPtr<ISGroupIDs> ids;
    ASSERT_EQ(calendar->get_GroupIDs(14, 3, 2008, &ids), S_OK);
    // The returned collection must be a ComEnumGroupIDs, and its locale must be the one this
    // fixture's calendar carries.
    auto* impl = dynamic_cast<ComEnumGroupIDs*>(ids.p);
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->GetObjectLocale(), 0x0409u);
}

// ---- failures of the walk ----

TEST_F(CalendarRulesTest, RunDayStopsAtTheFirstMatchWhileGroupIDsReadsOnAndFails) {
    // Item "2" of the collection fails to load. RunDay gets its answer from rule 1 and never reads
    // item 2. get_GroupIDs must read every rule, so it returns the failure, leaves the out-pointer
    // null and files no error report.
    AddRules({kEveryDay, Pattern(0, 0, 2)});
    const HRESULT broken = HRESULT(0x80041234);
    FailPropBagOperation(PropBagOp::CollGetItem, broken, u"2", -1);

    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(calendar->RunDay(14, 3, 2008, &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);

    ISGroupIDs* ids = nullptr;
    EXPECT_EQ(calendar->get_GroupIDs(14, 3, 2008, &ids), broken);
    EXPECT_EQ(ids, nullptr);
    EXPECT_TRUE(TakeErrorReports().empty());
}

TEST_F(CalendarRulesTest, AFailingItemBeforeAnyMatchFailsRunDay) {
    // Rule 1 asks for Mondays, so on Friday 14 March the walk must go on to item 2. That item's
    // failure is returned, and the answer stays false.
    AddRules({Pattern(kMon, 0), kEveryDay});
    const HRESULT broken = HRESULT(0x80041234);
    FailPropBagOperation(PropBagOp::CollGetItem, broken, u"2", -1);
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(calendar->RunDay(14, 3, 2008, &result), broken);  // a Friday: rule 1 does not fit
    EXPECT_EQ(result, VARIANT_FALSE);
}

TEST_F(CalendarRulesTest, AFailingCountIsReturned) {
    AddRule(kEveryDay);
    const HRESULT broken = HRESULT(0x80041235);
    // The collection's count fails. Both calls return that failure unchanged, with a false answer
    // and no collection.
    FailPropBagOperation(PropBagOp::CollGetCount, broken, {}, -1);
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(calendar->RunDay(14, 3, 2008, &result), broken);
    EXPECT_EQ(result, VARIANT_FALSE);
    ISGroupIDs* ids = nullptr;
    EXPECT_EQ(calendar->get_GroupIDs(14, 3, 2008, &ids), broken);
    EXPECT_EQ(ids, nullptr);
}

TEST_F(CalendarRulesTest, NullOutPointersAreReportedBeforeAnyWalk) {
    AddRule(kEveryDay);
    // Turns assertions on, empties the assertion log and zeroes the call counts, so what follows
    // counts only these three calls.
    MorLib400::EnableAssertions("ComCalendar", true);
    MorLib400::TakeAssertionReports();
    repository::ResetPropBagCallCounts();

    EXPECT_EQ(calendar->RunDay(14, 3, 2008, nullptr), E_POINTER);
    EXPECT_EQ(calendar->get_GroupIDs(14, 3, 2008, nullptr), E_POINTER);
    // Not even bad arguments are looked at.
    EXPECT_EQ(calendar->RunDay(0, 13, -1, nullptr), E_POINTER);

    // No call read the collection's count, so the null checks come before any walk. Each of the
    // three calls files one report and one assertion naming the null parameter.
    EXPECT_EQ(repository::PropBagCallCount(PropBagOp::CollGetCount), 0u);
    const std::vector<ErrorReportRecord> reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 3u);
    for (const ErrorReportRecord& r : reports) {
        EXPECT_EQ(r.hr, E_POINTER);
        EXPECT_EQ(r.messageId, 42505u);
        EXPECT_EQ(r.clsid, GUID_NULL);
        EXPECT_EQ(r.iid, GUID_NULL);
    }
    const auto asserts = MorLib400::TakeAssertionReports();
    ASSERT_EQ(asserts.size(), 3u);
    EXPECT_EQ(asserts[0].condition, "false");
    EXPECT_EQ(asserts[0].detail, "Invalid pointer pResult");
    EXPECT_EQ(asserts[0].file, "ComCalendar.cpp");
    EXPECT_EQ(asserts[1].detail, "Invalid pointer ppGroupIDs");
}

// ---- trace lines ----

std::vector<std::u16string> LinesOf(const std::u16string& method) {
    // Takes every trace record collected so far and keeps the ComCalendar.cpp lines that name the
    // method in brackets. Because the records are taken, each call sees only lines written after
    // the previous take.
    std::vector<std::u16string> out;
    for (const MorLib400::TraceRecord& r : MorLib400::TakeTraceRecords())
        if (r.file == "ComCalendar.cpp" && r.text.find(u"[" + method + u"]") != std::u16string::npos)
            out.push_back(r.text);
    return out;
}

TEST_F(CalendarRulesTest, RunDayTracesItsArgumentsAndAnswer) {
    AddRule(Pattern(kFri, 0));
    MorLib400::EnableTracing("ComCalendar", 3);
    // Drops the lines written while the rule was added, so the first LinesOf sees only the RunDay
    // call.
    MorLib400::TakeTraceRecords();
    // The trace names the object by the address of calendarImpl. Converting it the same way here
    // builds the expected lines.
    const std::u16string self = MorLib400::SWCharStringConv::ToString(static_cast<const void*>(calendarImpl)).str();

    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(calendar->RunDay(14, 3, 2008, &result), S_OK);
    // The IN line shows the result as passed in, with [-] in place of a code. The OUT line shows
    // the returned code, 0 for S_OK, and the answer written.
    EXPECT_EQ(LinesOf(u"CCalendar::RunDay"),
              (std::vector<std::u16string>{u"IN:\t[CCalendar::RunDay]\t[" + self + u"]\t[-]\t[14] [3] [2008] [false]",
                                           u"OUT:\t[CCalendar::RunDay]\t[" + self + u"]\t[0]\t[14] [3] [2008] [true]"}));

    // result still holds true from the first call, so the IN line shows [true] and the OUT line
    // shows the false written on failure.
    EXPECT_EQ(calendar->RunDay(31, 4, 2008, &result), SDK_E_INVALID_VALUE);
    EXPECT_EQ(LinesOf(u"CCalendar::RunDay"),
              (std::vector<std::u16string>{
                  u"IN:\t[CCalendar::RunDay]\t[" + self + u"]\t[-]\t[31] [4] [2008] [true]",
                  u"OUT:\t[CCalendar::RunDay]\t[" + self + u"]\t[-2147210702]\t[31] [4] [2008] [false]"}));

    // A null out-pointer: the opening line only.
    EXPECT_EQ(calendar->RunDay(14, 3, 2008, nullptr), E_POINTER);
    // With a null out-pointer the answer bracket is empty and no OUT line follows.
    EXPECT_EQ(LinesOf(u"CCalendar::RunDay"),
              (std::vector<std::u16string>{u"IN:\t[CCalendar::RunDay]\t[" + self + u"]\t[-]\t[14] [3] [2008] []"}));
}

TEST_F(CalendarRulesTest, GroupIDsTracesTheReturnedCollection) {
    AddRule(kEveryDay);
    MorLib400::EnableTracing("ComCalendar", 3);
    MorLib400::TakeTraceRecords();
    const std::u16string self = MorLib400::SWCharStringConv::ToString(static_cast<const void*>(calendarImpl)).str();

    CComPtr<ISGroupIDs> ids;
    ASSERT_EQ(calendar->get_GroupIDs(14, 3, 2008, &ids), S_OK);
    // The OUT line names the returned collection by its address, taken here from the
    // implementation pointer.
    const std::u16string collection =
        MorLib400::SWCharStringConv::ToString(static_cast<const void*>(dynamic_cast<ComEnumGroupIDs*>(ids.p))).str();
    EXPECT_EQ(LinesOf(u"CCalendar::get_GroupIDs"),
              (std::vector<std::u16string>{
                  u"IN:\t[CCalendar::get_GroupIDs]\t[" + self + u"]\t[-]\t[14] [3] [2008]",
                  u"OUT:\t[CCalendar::get_GroupIDs]\t[" + self + u"]\t[0]\t[14] [3] [2008] [" + collection + u"]"}));

    ISGroupIDs* none = nullptr;
    // On failure the OUT line carries the code but no collection bracket.
    EXPECT_EQ(calendar->get_GroupIDs(14, 13, 2008, &none), SDK_E_INVALID_VALUE);
    EXPECT_EQ(LinesOf(u"CCalendar::get_GroupIDs"),
              (std::vector<std::u16string>{
                  u"IN:\t[CCalendar::get_GroupIDs]\t[" + self + u"]\t[-]\t[14] [13] [2008]",
                  u"OUT:\t[CCalendar::get_GroupIDs]\t[" + self + u"]\t[-2147210702]\t[14] [13] [2008]"}));
}

// ---- agreement with a plain evaluation ----

// The rules' meaning, written out on plain numbers for the Gregorian years the test uses.
namespace reference {

// Every fourth year is leap, except century years not divisible by 400, so 1900 and 2100 are
// common and 2000 is leap.
bool Leap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int MonthLength(long y, int m) {
    static const int kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m runs 1-12 and the table is indexed from 0. February alone depends on Leap.
    return m == 2 && Leap(y) ? 29 : kLength[m - 1];
}

// 1 = Sunday ... 7 = Saturday.
int Weekday(long y, int m, int d) {
    static const int kOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) y -= 1;
    // Worked for 14 March 2008: 2008 + 502 - 20 + 5 = 2495; adding kOffset[2] = 2 and the day 14
    // gives 2511; 2511 % 7 = 5, so the weekday is 6, a Friday, as the table's comment says.
    return int((y + y / 4 - y / 100 + y / 400 + kOffset[m - 1] + d) % 7) + 1;
}

// Checks the pattern first, then the date shape. A full start date compares whole dates, and a
// start day and month without a year compares month-day pairs. Otherwise each part that is set
// bounds only its own field, so March-May of 2007-2008 excludes 15 January 2008, because month 1
// is below 3.
bool Covers(const TestRule& r, long y, int m, int d) {
    if (r.dayOfWeek != 0 && r.dayOfWeek != Weekday(y, m, d)) return false;
    // Week 6 is the month's last seven days: in a 30-day month, days up to 23 fail and days 24-30
    // pass.
    if (r.weekNumber == 6 && d <= MonthLength(y, m) - 7) return false;
    // Weeks 1-5 are blocks of seven from the 1st: day 29 gives 28 / 7 + 1 = 5.
    if (r.weekNumber >= 1 && r.weekNumber <= 5 && (d - 1) / 7 + 1 != r.weekNumber) return false;
    const auto at = std::make_tuple(long(y), long(m), long(d));
    if (r.startDay && r.startMonth && r.startYear)
        return std::make_tuple(long(r.startYear), long(r.startMonth), long(r.startDay)) <= at &&
               at <= std::make_tuple(long(r.endYear), long(r.endMonth), long(r.endDay));
    if (r.startDay && r.startMonth)
        return std::make_pair(long(r.startMonth), long(r.startDay)) <= std::make_pair(long(m), long(d)) &&
               std::make_pair(long(m), long(d)) <= std::make_pair(long(r.endMonth), long(r.endDay));
    if (r.startYear && (y < r.startYear || y > r.endYear)) return false;
    if (r.startMonth && (m < r.startMonth || m > r.endMonth)) return false;
    if (r.startDay && (d < r.startDay || d > r.endDay)) return false;
    return true;
}

}  // namespace reference

// Random valid rules near a year, every shape, with weekdays and weeks now and then.
class RuleMaker {
public:
    // The seed fixes the generator, so the same rules come out on every run and a failing year
    // fails the same way again.
    RuleMaker(unsigned seed, long year) : m_random(seed), m_year(year) {}

    TestRule Make() {
        TestRule r;
        // Pick includes both ends, so 0-7 gives eight outcomes, and 7 falls to the every-day
        // default.
        switch (Pick(0, 7)) {
            case 0: {  // one range of dates: often short, sometimes across years
                long y1 = Pick(m_year - 1, m_year), y2 = Pick(m_year, m_year + 1);
                int m1 = Pick(1, 12), m2 = Pick(1, 12);
                int d1 = Pick(1, reference::MonthLength(y1, m1)), d2 = Pick(1, reference::MonthLength(y2, m2));
                // Half of these ranges are drawn again inside one month of m_year, so short ranges
                // are common.
                if (Pick(0, 1)) {
                    y1 = y2 = m_year;
                    m2 = m1;
                    d2 = Pick(1, reference::MonthLength(y2, m2));
                }
                // Swaps the whole start and end dates so the start never comes after the end, a
                // shape the table shows being skipped as invalid.
                if (std::make_tuple(y2, m2, d2) < std::make_tuple(y1, m1, d1)) {
                    std::swap(y1, y2);
                    std::swap(m1, m2);
                    std::swap(d1, d2);
                }
                r = Dates(d1, m1, y1, d2, m2, y2);
                break;
            }
            case 1: {  // a month-and-day range; days a month may lack (31 April, 29 February) included
                // m2 is at least m1, so a month-day range never wraps from December into January,
                // the stored shape the table treats as invalid.
                int m1 = Pick(1, 12), m2 = Pick(m1, 12);
                int d1 = Pick(1, m1 == 2 ? 29 : 31), d2 = Pick(1, m2 == 2 ? 29 : 31);
                // Within one month the days must be ordered as well. Across months the month
                // already orders the pair, and reference::Covers compares the pairs as plain
                // numbers, so a range ending 31 April covers all of April.
                if (m1 == m2 && d2 < d1) std::swap(d1, d2);
                r = Dates(d1, m1, 0, d2, m2, 0);
                break;
            }
            case 2: {
                // Each ranged shape draws its end from the start upward, so no end comes before
                // its start.
                int d1 = Pick(1, 31), d2 = Pick(d1, 31);
                long y1 = Pick(m_year - 2, m_year), y2 = Pick(y1, m_year + 1);
                r = Dates(d1, 0, y1, d2, 0, y2);
                break;
            }
            case 3: {
                int d1 = Pick(1, 31);
                r = Dates(d1, 0, 0, Pick(d1, 31), 0, 0);
                break;
            }
            case 4: {
                int m1 = Pick(1, 12);
                long y1 = Pick(m_year - 2, m_year + 1);
                r = Dates(0, m1, y1, 0, Pick(m1, 12), Pick(y1, m_year + 2));
                break;
            }
            case 5: {
                int m1 = Pick(1, 12);
                r = Dates(0, m1, 0, 0, Pick(m1, 12), 0);
                break;
            }
            case 6: {
                long y1 = Pick(m_year - 2, m_year + 1);
                r = Dates(0, 0, y1, 0, 0, Pick(y1, m_year + 2));
                break;
            }
            default:
                r = kEveryDay;
                break;
        }
        // Half the rules get a weekday. Pick(0, 2) is nonzero two times in three, so about a third
        // of the rules also get a week 1-6.
        r.dayOfWeek = Pick(0, 1) ? 0 : Pick(1, 7);
        r.weekNumber = Pick(0, 2) ? 0 : Pick(1, 6);
        r.groupID = Pick(1, 12);  // groups shared by several rules on purpose
        return r;
    }

private:
    // A new distribution is built on each call but draws from the shared generator, so the rules
    // depend only on the seed and the order of the calls.
    long Pick(long low, long high) { return std::uniform_int_distribution<long>(low, high)(m_random); }
    std::mt19937 m_random;
    long m_year;
};

class RunDayAgreement : public CalendarRulesTest, public ::testing::WithParamInterface<long> {};

TEST_P(RunDayAgreement, EveryDayOfTheYearAsAPlainEvaluationSays) {
    // The years include 40000 and 67544 (2008 + 65536), so the reference is also compared beyond
    // 16-bit years.
    const long year = GetParam();
    // The seed comes from the year, so each year gets its own fixed set of thirty rules. The
    // unsigned multiplication wraps, which is defined behaviour.
    RuleMaker maker(unsigned(year) * 2654435761u, year);
    std::vector<TestRule> rules;
    for (int i = 0; i < 30; ++i) rules.push_back(maker.Make());
    AddRules(rules);

    int runDays = 0;
    for (int m = 1; m <= 12; ++m) {
        for (int d = 1; d <= reference::MonthLength(year, m); ++d) {
            // A std::set keeps the expected groups ascending and each only once, the order
            // get_GroupIDs must return. Rules that share a group add it once.
            std::set<LONG> expected;
            for (const TestRule& r : rules)
                if (reference::Covers(r, year, m, d)) expected.insert(r.groupID);

            // 7 again catches an answer that was never written.
            VARIANT_BOOL result = 7;
            ASSERT_EQ(calendar->RunDay(d, m, LONG(year), &result), S_OK);
            ASSERT_EQ(result, expected.empty() ? VARIANT_FALSE : VARIANT_TRUE) << d << "." << m << "." << year;
            CComPtr<ISGroupIDs> ids;
            ASSERT_EQ(calendar->get_GroupIDs(d, m, LONG(year), &ids), S_OK);
            ASSERT_EQ(IdsOf(ids), std::vector<LONG>(expected.begin(), expected.end())) << d << "." << m << "." << year;
            // Counts the days that run, for the check below.
            runDays += !expected.empty();
        }
    }
    // Some days run, or the comparison would say little.
    EXPECT_GT(runDays, 0);
}

// Common and leap years, century years both ways, and years beyond 16 bits.
INSTANTIATE_TEST_SUITE_P(Years, RunDayAgreement,
                         ::testing::Values(2007L, 2008L, 1900L, 2000L, 2011L, 2024L, 2100L, 1999L, 40000L, 67544L));

}  // namespace
