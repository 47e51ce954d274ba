// The simplification of a calendar's rules on commit: exact rewrites, the level-0 progress lines,
// the write-back and its failures, and a property test that the run days never change.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ComCalendar.h"
#include "atl/atlbase.h"
#include "calendarsimplify.h"
#include "fake_days.h"
#include "fake_infoobject.h"
#include "morlib/sassert.h"
#include "morlib/strace.h"
#include "repository/propbag/memorypropbag.h"
#include "test_support.h"
#include "uvohelper/propnames.h"
#include "uvohelper/reportdornicerror.h"

namespace {

using repository::PropBagOp;

// ---------------------------------------------------------------------------------------------
// Rules as the tests write and read them

struct Rule {
    // Date fields of the rule, with weekday, week of the month and group. As Covers reads them, a
    // zero date field leaves that part of the date open, a zero dow matches every weekday and a
    // zero week every week.
    LONG sd = 0, sm = 0, sy = 0, ed = 0, em = 0, ey = 0;
    LONG dow = 0, week = 0, group = 0;
    // Stored field by field into an added all-zero rule, so that a rule Add would refuse or
    // renumber (an invalid pattern, group 0) can stand in the calendar.
    bool raw = false;

    // Compares every field except raw, so a Raw input rule equals the same rule as Stored reads it
    // back, which always has raw false.
    bool operator==(const Rule& o) const {
        return sd == o.sd && sm == o.sm && sy == o.sy && ed == o.ed && em == o.em && ey == o.ey && dow == o.dow &&
               week == o.week && group == o.group;
    }
};

// Builds a rule that Add stores through the collection's own Add, with all nine fields passed at
// once.
Rule R(LONG sd, LONG sm, LONG sy, LONG ed, LONG em, LONG ey, LONG dow, LONG week, LONG group) {
    return Rule{sd, sm, sy, ed, em, ey, dow, week, group, false};
}
// Takes a copy and marks it, so the same values can be written both ways in one table.
Rule Raw(Rule r) {
    r.raw = true;
    return r;
}

// Formats a rule for failure messages; for example, R(1, 3, 2008, 31, 3, 2008, 0, 0, 1) prints as
// "(1,3,2008)-(31,3,2008) dow 0 week 0 group 1".
std::string Text(const Rule& r) {
    std::ostringstream out;
    out << "(" << r.sd << "," << r.sm << "," << r.sy << ")-(" << r.ed << "," << r.em << "," << r.ey << ") dow "
        << r.dow << " week " << r.week << " group " << r.group;
    return out.str();
}
// One indented line per rule. An empty list prints "(none)" so that an expected empty result is
// visible in the message rather than a blank.
std::string Text(const std::vector<Rule>& rules) {
    std::string out;
    for (const Rule& r : rules) out += "  " + Text(r) + "\n";
    return out.empty() ? "  (none)\n" : out;
}

// gtest looks this overload up to print Rule values in EXPECT_EQ failures, including inside
// vectors of rules.
void PrintTo(const Rule& r, std::ostream* os) { *os << Text(r); }

// A Calendar bound to a fake InfoObject, with its days collection.
class CalendarWithRules {
public:
    // Creates the fake InfoObject and the Calendar, then initialises the plugin over the fake.
    // Failures are recorded with EXPECT, and construction carries on with whatever was made.
    CalendarWithRules() {
        inner = FakeInfoObject::Create();
        CComObject<CCalendar>* made = nullptr;
        EXPECT_EQ(CComObject<CCalendar>::CreateInstance(&made), S_OK);
        // CreateInstance hands back an object with no reference taken; the reference that keeps it
        // alive is taken when the same pointer is assigned to calendar on the next line.
        object = made;
        calendar = made;
        EXPECT_EQ(plugin()->Initialize(inner, VARIANT_FALSE), S_OK);
    }

    // The interface through which the tests call Initialize and PrepareForCommit.
    ISDesktopPluginEx* plugin() { return static_cast<ISDesktopPluginEx*>(object); }

    // The days collection; the first call creates the days property.
    ISBusinessCalendarDays* Days() {
        // The collection is fetched once and cached in days. Tests that must not create the days
        // property never call this.
        if (!days) {
            EXPECT_EQ(calendar->get_Days(&days), S_OK);
        }
        return days;
    }

    ::testing::AssertionResult Add(const Rule& r) {
        CComPtr<ISBusinessCalendarDay> day;
        // The checked path: Add gets every field at once and must answer exactly S_OK, not merely
        // a success code.
        if (!r.raw) {
            const HRESULT hr = Days()->Add(r.sd, r.sm, r.sy, r.ed, r.em, r.ey, InfoStoreWeekDay(r.dow), r.week,
                                           r.group, &day);
            if (hr != S_OK) return ::testing::AssertionFailure() << "Add " << Text(r) << " gave " << std::hex << hr;
            return ::testing::AssertionSuccess();
        }
        // The raw path adds an all-zero every-day rule with the wanted group, then overwrites each
        // field with its setter. The chain stops at the first failing setter, and that HRESULT is
        // reported with the rule.
        HRESULT hr = Days()->Add(0, 0, 0, 0, 0, 0, InfoStoreEveryDay, 0, r.group, &day);
        if (SUCCEEDED(hr)) hr = day->put_StartDay(r.sd);
        if (SUCCEEDED(hr)) hr = day->put_StartMonth(r.sm);
        if (SUCCEEDED(hr)) hr = day->put_StartYear(r.sy);
        if (SUCCEEDED(hr)) hr = day->put_EndDay(r.ed);
        if (SUCCEEDED(hr)) hr = day->put_EndMonth(r.em);
        if (SUCCEEDED(hr)) hr = day->put_EndYear(r.ey);
        if (SUCCEEDED(hr)) hr = day->put_DayOfWeek(InfoStoreWeekDay(r.dow));
        if (SUCCEEDED(hr)) hr = day->put_WeekNumber(r.week);
        // The group is written again after Add, so that a group Add would renumber, such as 0,
        // ends up stored as given.
        if (SUCCEEDED(hr)) hr = day->put_GroupID(r.group);
        if (hr != S_OK) return ::testing::AssertionFailure() << "storing " << Text(r) << " gave " << std::hex << hr;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult AddAll(const std::vector<Rule>& rules) {
        // Stops at the first rule that fails and returns its message, so later rules are not
        // added.
        for (const Rule& r : rules) {
            auto added = Add(r);
            if (!added) return added;
        }
        return ::testing::AssertionSuccess();
    }

    // The stored rules in collection order.
    std::vector<Rule> Stored() {
        std::vector<Rule> rules;
        LONG count = 0;
        EXPECT_EQ(Days()->get_Count(&count), S_OK);
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISBusinessCalendarDay> day;
            EXPECT_EQ(Days()->get_Item(CComVariant(i), &day), S_OK);
            // A missing item ends the read early, so the vector can be shorter than the count.
            if (!day) break;
            Rule r;
            // Read into the enum type first, then widened to LONG to fit Rule.
            InfoStoreWeekDay dow = InfoStoreEveryDay;
            day->get_StartDay(&r.sd);
            day->get_StartMonth(&r.sm);
            day->get_StartYear(&r.sy);
            day->get_EndDay(&r.ed);
            day->get_EndMonth(&r.em);
            day->get_EndYear(&r.ey);
            day->get_DayOfWeek(&dow);
            r.dow = dow;
            day->get_WeekNumber(&r.week);
            day->get_GroupID(&r.group);
            rules.push_back(r);
        }
        return rules;
    }

    // Commits with argument 0, the same call the trace test makes with other arguments.
    HRESULT Commit() { return plugin()->PrepareForCommit(0); }

    // The fake InfoObject; tests read its properties directly to check what the commit wrote.
    CComPtr<FakeInfoObject> inner;
    CComObject<CCalendar>* object = nullptr;
    CComPtr<ISCalendar> calendar;  // keeps the object alive
    // Cached by Days; stays null until Days is first called.
    CComPtr<ISBusinessCalendarDays> days;
};

// Clears injected property-bag failures and test observations. It runs in both SetUp and TearDown,
// so a fault set by one test cannot reach the next.
void ResetRecorders() {
    repository::ClearPropBagFailures();
    testsupport::ResetObservations();
}

// The level-0 lines of the Calendar's source file, in order.
std::vector<std::u16string> ProgressLines() {
    // Takes all recorded trace lines and keeps only the level-0 ones from ComCalendar.cpp. Callers
    // take the records once beforehand, so that lines written while the rules were added are
    // dropped.
    std::vector<std::u16string> lines;
    for (const auto& record : MorLib400::TakeTraceRecords())
        if (record.level == 0 && record.file == "ComCalendar.cpp") lines.push_back(record.text);
    return lines;
}

// The lines "Before simplify" with the item count, then one per round ended with the counts given.
std::vector<std::u16string> Progress(LONG before, std::vector<unsigned> afterRounds) {
    // One label per round, five in all, so afterRounds may hold at most five counts.
    static const char16_t* const kRounds[] = {u"After 1st round, total items: ", u"After 2nd round, total items: ",
                                              u"After 3rd round, total items: ", u"After 4th round, total items: ",
                                              u"After 5th round, total items: "};
    // Widens each ASCII digit to a char16_t; for example, 12 becomes u"12".
    auto number = [](long long n) {
        const std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    };
    // Progress(2, {2, 2, 2}) gives four lines: the "Before simplify" line with 2, then the 1st,
    // 2nd and 3rd round lines, each with 2. Progress(1, {}) gives only the first line.
    std::vector<std::u16string> lines{u"Before simplify, total item: " + number(before)};
    for (size_t i = 0; i < afterRounds.size(); ++i) lines.push_back(kRounds[i] + number(afterRounds[i]));
    return lines;
}

// Each test starts and ends with cleared failures and observations.
class SimplifyTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRecorders(); }
    void TearDown() override { ResetRecorders(); }
    // Level-0 lines of the Calendar's file only (entry and closing lines are level 3).
    static void WatchProgress() { MorLib400::EnableTracing("ComCalendar", 0); }
};

// ---------------------------------------------------------------------------------------------
// Exact rewrites: input rules, the stored rules afterwards, the progress lines

struct RewriteCase {
    // Used both to name the test and to print the parameter.
    const char* name;
    // Rules in the order they are added; Raw ones are stored field by field.
    std::vector<Rule> input;
    // The rules expected in the collection after the commit, in collection order.
    std::vector<Rule> output;
    // The expected level-0 progress lines of the commit.
    std::vector<std::u16string> lines;
};

class SimplifyRewrite : public SimplifyTest, public ::testing::WithParamInterface<RewriteCase> {};

// Adds the input rules, drops the trace lines the adding wrote, and turns on level-0 tracing only
// then, so that ProgressLines sees the commit's lines alone. It then compares the stored rules
// with the expected ones, in order.
TEST_P(SimplifyRewrite, WritesTheSimplifiedRulesInSetOrder) {
    const RewriteCase& c = GetParam();
    CalendarWithRules cal;
    ASSERT_TRUE(cal.AddAll(c.input));
    MorLib400::TakeTraceRecords();
    WatchProgress();
    EXPECT_EQ(cal.Commit(), S_OK);
    EXPECT_EQ(ProgressLines(), c.lines);
    const std::vector<Rule> stored = cal.Stored();
    EXPECT_EQ(stored, c.output) << "stored:\n" << Text(stored) << "expected:\n" << Text(c.output);
}

// Seven weekday rules of March 2008.
std::vector<Rule> MarchWeekdays(std::vector<LONG> weekdays, LONG week = 0) {
    // One rule per listed weekday over 1 to 31 March 2008 in group 1; for example, {6, 0, 3} gives
    // three rules, one of them with dow 0.
    std::vector<Rule> rules;
    for (LONG d : weekdays) rules.push_back(R(1, 3, 2008, 31, 3, 2008, d, week, 1));
    return rules;
}
// Rules with one weekday for the given weeks of a range.
std::vector<Rule> Weeks(Rule dates, std::vector<LONG> weeks) {
    // dates is a copy, so setting week here does not change the caller's rule. Weeks({1, 2}) gives
    // two rules that differ only in week.
    std::vector<Rule> rules;
    for (LONG w : weeks) {
        dates.week = w;
        rules.push_back(dates);
    }
    return rules;
}
// For example, Repeat(6, 5) is {6, 6, 6, 6, 6}: five round lines, each reporting 6 items.
std::vector<unsigned> Repeat(unsigned n, size_t times) { return std::vector<unsigned>(times, n); }

// By the week test in Covers, days 1-7 are week 1 and day 29 is week 5. February 2007 has 28 days,
// so its weeks 1-4 cover every day and merge into week 0; February 2008 has a 29th, so its weeks
// 1-4 stay. A case expecting Repeat(n, 5) expects all five round lines with an unchanged count;
// shorter lists expect fewer round lines. SixWeekdaysStayInSetOrder adds weekdays 7, 6, 5, 3, 2, 1
// and expects them back as 1, 2, 3, 5, 6, 7.
const RewriteCase kRewriteCases[] = {
    // Weekday runs.
    {"SevenWeekdaysOfOneRangeBecomeOne", MarchWeekdays({1, 2, 3, 4, 5, 6, 7}), {R(1, 3, 2008, 31, 3, 2008, 0, 0, 1)},
     Progress(7, {7})},
    {"SixWeekdaysStayInSetOrder", MarchWeekdays({7, 6, 5, 3, 2, 1}), MarchWeekdays({1, 2, 3, 5, 6, 7}),
     Progress(6, Repeat(6, 5))},
    {"EveryWeekdayRuleTakesInTheWeekdaysOfItsKey", MarchWeekdays({6, 0, 3}), {R(1, 3, 2008, 31, 3, 2008, 0, 0, 1)},
     Progress(3, {3})},
    // Week runs.
    {"WeeksOneToFiveBecomeWeekZero", Weeks(R(1, 3, 2008, 31, 3, 2008, 3, 0, 1), {1, 2, 3, 4, 5}),
     {R(1, 3, 2008, 31, 3, 2008, 3, 0, 1)}, Progress(5, {5, 5})},
    {"February2007WeeksOneToFourMerge", Weeks(R(1, 2, 2007, 28, 2, 2007, 3, 0, 1), {1, 2, 3, 4}),
     {R(1, 2, 2007, 28, 2, 2007, 3, 0, 1)}, Progress(4, {4, 4})},
    {"February2008WeeksOneToFourStay", Weeks(R(1, 2, 2008, 29, 2, 2008, 3, 0, 1), {1, 2, 3, 4}),
     Weeks(R(1, 2, 2008, 29, 2, 2008, 3, 0, 1), {1, 2, 3, 4}), Progress(4, Repeat(4, 5))},
    {"FebruaryToEndOfMarchWeeksOneToFourStay", Weeks(R(1, 2, 2007, 31, 3, 2007, 3, 0, 1), {1, 2, 3, 4}),
     Weeks(R(1, 2, 2007, 31, 3, 2007, 3, 0, 1), {1, 2, 3, 4}), Progress(4, Repeat(4, 5))},
    {"FebruaryTo28MarchWeeksOneToFourMerge", Weeks(R(1, 2, 2007, 28, 3, 2007, 3, 0, 1), {1, 2, 3, 4}),
     {R(1, 2, 2007, 28, 3, 2007, 3, 0, 1)}, Progress(4, {4, 4})},
    // A range into the next year holds 29 March 2007 and more: weeks 1-4 are not every week.
    {"FebruaryIntoTheNextYearWeeksOneToFourStay", Weeks(R(1, 2, 2007, 28, 1, 2008, 3, 0, 1), {1, 2, 3, 4}),
     Weeks(R(1, 2, 2007, 28, 1, 2008, 3, 0, 1), {1, 2, 3, 4}), Progress(4, Repeat(4, 5))},
    // Ranges that join.
    {"AdjacentRangesMerge", {R(1, 3, 2008, 10, 3, 2008, 0, 0, 1), R(11, 3, 2008, 20, 3, 2008, 0, 0, 1)},
     {R(1, 3, 2008, 20, 3, 2008, 0, 0, 1)}, Progress(2, {2, 2, 2})},
    {"RangesWithAGapStay", {R(1, 3, 2008, 10, 3, 2008, 0, 0, 1), R(12, 3, 2008, 20, 3, 2008, 0, 0, 1)},
     {R(1, 3, 2008, 10, 3, 2008, 0, 0, 1), R(12, 3, 2008, 20, 3, 2008, 0, 0, 1)}, Progress(2, Repeat(2, 5))},
    {"RangeWithinARangeMerges", {R(1, 3, 2008, 10, 3, 2008, 0, 0, 1), R(5, 3, 2008, 8, 3, 2008, 0, 0, 1)},
     {R(1, 3, 2008, 10, 3, 2008, 0, 0, 1)}, Progress(2, {2, 2, 2})},
    {"RangesOfTwoGroupsStay", {R(1, 3, 2008, 10, 3, 2008, 0, 0, 1), R(11, 3, 2008, 20, 3, 2008, 0, 0, 2)},
     {R(1, 3, 2008, 10, 3, 2008, 0, 0, 1), R(11, 3, 2008, 20, 3, 2008, 0, 0, 2)}, Progress(2, Repeat(2, 5))},
    {"RangesOfTwoWeekdaysStay", {R(1, 3, 2008, 10, 3, 2008, 2, 0, 1), R(11, 3, 2008, 20, 3, 2008, 3, 0, 1)},
     {R(1, 3, 2008, 10, 3, 2008, 2, 0, 1), R(11, 3, 2008, 20, 3, 2008, 3, 0, 1)}, Progress(2, Repeat(2, 5))},
    {"MonthRangesMerge", {R(0, 3, 0, 0, 5, 0, 0, 0, 1), R(0, 6, 0, 0, 8, 0, 0, 0, 1)}, {R(0, 3, 0, 0, 8, 0, 0, 0, 1)},
     Progress(2, {2, 2, 2})},
    {"MonthRangesOfOneYearMerge", {R(0, 3, 2008, 0, 5, 2008, 0, 0, 1), R(0, 6, 2008, 0, 8, 2008, 0, 0, 1)},
     {R(0, 3, 2008, 0, 8, 2008, 0, 0, 1)}, Progress(2, {2, 2, 2})},
    // March-May of 2007 and 2008 with June-August 2008: one rule March-August 2007-2008 would
    // add June-August 2007.
    {"MonthRangesOfSeveralYearsStay", {R(0, 3, 2007, 0, 5, 2008, 0, 0, 1), R(0, 6, 2008, 0, 8, 2008, 0, 0, 1)},
     {R(0, 3, 2007, 0, 5, 2008, 0, 0, 1), R(0, 6, 2008, 0, 8, 2008, 0, 0, 1)}, Progress(2, Repeat(2, 5))},
    {"YearRangesThatTouchMerge", {R(0, 0, 2007, 0, 0, 2008, 0, 0, 1), R(0, 0, 2009, 0, 0, 2010, 0, 0, 1)},
     {R(0, 0, 2007, 0, 0, 2010, 0, 0, 1)}, Progress(2, {2, 2, 2})},
    // Days of every month: 5-10 and 20-25 leave days 11-19 out.
    {"DayRangesWithoutMonthApartStay", {R(5, 0, 0, 10, 0, 0, 0, 0, 1), R(20, 0, 0, 25, 0, 0, 0, 0, 1)},
     {R(5, 0, 0, 10, 0, 0, 0, 0, 1), R(20, 0, 0, 25, 0, 0, 0, 0, 1)}, Progress(2, Repeat(2, 5))},
    {"DayRangesWithoutMonthThatTouchMerge", {R(5, 0, 0, 10, 0, 0, 0, 0, 1), R(11, 0, 0, 25, 0, 0, 0, 0, 1)},
     {R(5, 0, 0, 25, 0, 0, 0, 0, 1)}, Progress(2, {2, 2, 2})},
    {"DayRangesOfOneYearApartStay", {R(5, 0, 2008, 10, 0, 2008, 0, 0, 1), R(20, 0, 2008, 25, 0, 2008, 0, 0, 1)},
     {R(5, 0, 2008, 10, 0, 2008, 0, 0, 1), R(20, 0, 2008, 25, 0, 2008, 0, 0, 1)}, Progress(2, Repeat(2, 5))},
    // Rules inside other rules of their group.
    {"RuleInsideAYearRangeIsDropped", {R(3, 3, 2008, 5, 3, 2008, 0, 0, 1), R(0, 0, 2007, 0, 0, 2008, 0, 0, 1)},
     {R(0, 0, 2007, 0, 0, 2008, 0, 0, 1)}, Progress(2, {2, 2, 2, 2, 1})},
    {"WeekRuleDropsARuleOfItsWeek", {R(1, 3, 2008, 31, 3, 2008, 4, 2, 1), R(0, 0, 0, 0, 0, 0, 0, 2, 1)},
     {R(0, 0, 0, 0, 0, 0, 0, 2, 1)}, Progress(2, {2, 2, 2, 2, 1})},
    {"RuleWithWeekdayAndWeekDropsNothing", {R(1, 3, 2008, 31, 3, 2008, 4, 2, 1), R(0, 0, 0, 0, 0, 0, 4, 2, 1)},
     {R(0, 0, 0, 0, 0, 0, 4, 2, 1), R(1, 3, 2008, 31, 3, 2008, 4, 2, 1)}, Progress(2, Repeat(2, 5))},
    {"DayRangeWithoutMonthDropsNoDatedRule", {R(1, 0, 0, 31, 0, 0, 0, 0, 1), R(3, 3, 2008, 5, 3, 2008, 0, 0, 1)},
     {R(1, 0, 0, 31, 0, 0, 0, 0, 1), R(3, 3, 2008, 5, 3, 2008, 0, 0, 1)}, Progress(2, Repeat(2, 5))},
    // Single dates and one-week ranges (14 March 2008 is a Friday, weekday number 6).
    {"SingleDateLosesTheWeekdayItIs", {R(14, 3, 2008, 14, 3, 2008, 6, 0, 1)}, {R(14, 3, 2008, 14, 3, 2008, 0, 0, 1)},
     Progress(1, {})},
    {"SingleDateOnAnotherWeekdayIsDropped", {R(14, 3, 2008, 14, 3, 2008, 3, 0, 1)}, {}, Progress(1, {})},
    {"SingleDateLosesItsWeek", {R(9, 3, 2008, 9, 3, 2008, 0, 2, 1)}, {R(9, 3, 2008, 9, 3, 2008, 0, 0, 1)},
     Progress(1, {})},
    {"SingleDateInAnotherWeekIsDropped", {R(9, 3, 2008, 9, 3, 2008, 0, 3, 1)}, {}, Progress(1, {})},
    {"SingleDateLosesTheLastWeek", {R(30, 4, 2008, 30, 4, 2008, 0, 6, 1)}, {R(30, 4, 2008, 30, 4, 2008, 0, 0, 1)},
     Progress(1, {})},
    {"SingleDateBeforeTheLastWeekIsDropped", {R(23, 4, 2008, 23, 4, 2008, 0, 6, 1)}, {}, Progress(1, {})},
    {"RangeWithinItsWeekLosesIt", {R(9, 3, 2008, 13, 3, 2008, 0, 2, 1)}, {R(9, 3, 2008, 13, 3, 2008, 0, 0, 1)},
     Progress(1, {})},
    {"RangeOverTwoWeeksKeepsItsWeek",
     {R(5, 3, 2008, 11, 3, 2008, 0, 1, 1), R(8, 3, 2008, 15, 3, 2008, 0, 2, 2)},
     {R(5, 3, 2008, 11, 3, 2008, 0, 1, 1), R(8, 3, 2008, 15, 3, 2008, 0, 2, 2)}, Progress(2, Repeat(2, 5))},
    // Duplicates, invalid rules, the every-day rule.
    {"EqualRulesAreWrittenOnce", {R(1, 3, 2008, 10, 3, 2008, 0, 0, 1), R(1, 3, 2008, 10, 3, 2008, 0, 0, 1)},
     {R(1, 3, 2008, 10, 3, 2008, 0, 0, 1)}, Progress(2, {})},
    {"OnlyInvalidRulesLeaveNone", {Raw(R(1, 3, 2008, 10, 3, 0, 0, 0, 1))}, {}, Progress(1, {})},
    {"OneValidRuleAmongInvalidOnesIsAddedAnew",
     {Raw(R(1, 3, 2008, 10, 3, 0, 0, 0, 1)), R(0, 6, 0, 0, 7, 0, 2, 0, 4), Raw(R(0, 0, 2009, 0, 0, 2008, 0, 0, 1))},
     {R(0, 6, 0, 0, 7, 0, 2, 0, 4)}, Progress(3, {})},
    // The every-day rule (group 0) is added with a fresh group: the counter stood at 1.
    {"EveryDayRuleCollapsesTheSet",
     {R(1, 3, 2008, 10, 3, 2008, 0, 0, 5), Raw(R(0, 0, 0, 0, 0, 0, 0, 0, 0)), R(0, 0, 2007, 0, 0, 2008, 3, 0, 7)},
     {R(0, 0, 0, 0, 0, 0, 0, 0, 2)}, {}},
    // Set order: group 0 first, each by its dates; the two group-0 rules (IDs 1 and 2 used up when
    // they were stored) get IDs 3 and 4 from the counter.
    {"WriteBackInSetOrderWithFreshGroupsForGroupZero",
     {Raw(R(1, 1, 2009, 5, 1, 2009, 0, 0, 0)), Raw(R(0, 7, 0, 0, 7, 0, 0, 0, 0)), R(1, 6, 2008, 30, 6, 2008, 0, 0, 30),
      R(0, 0, 2010, 0, 0, 2010, 0, 0, 20)},
     {R(0, 7, 0, 0, 7, 0, 0, 0, 3), R(1, 1, 2009, 5, 1, 2009, 0, 0, 4), R(0, 0, 2010, 0, 0, 2010, 0, 0, 20),
      R(1, 6, 2008, 30, 6, 2008, 0, 0, 30)},
     Progress(4, Repeat(4, 5))},
};

// Prints only the case name when gtest shows the parameter.
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

// Each instantiated test is named by its case name; all the names are letters and digits, as gtest
// test names must be.
INSTANTIATE_TEST_SUITE_P(Cases, SimplifyRewrite, ::testing::ValuesIn(kRewriteCases),
                         [](const ::testing::TestParamInfo<RewriteCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// When nothing is simplified

TEST_F(SimplifyTest, WithoutDaysPropertyNothingIsCreated) {
    // Days is never called here, so the days property does not exist before the commit. get_Item
    // answering SDK_E_NOT_FOUND shows that the commit did not create it either.
    CalendarWithRules cal;
    WatchProgress();
    EXPECT_EQ(cal.Commit(), S_OK);
    CComPtr<IPropBagProperty> property;
    EXPECT_EQ(cal.inner->properties->get_Item(CComVariant(WP_QO_TEMPLATE_DAYS_W), &property), SDK_E_NOT_FOUND);
    EXPECT_TRUE(ProgressLines().empty());
}

TEST_F(SimplifyTest, EmptyCollectionWritesNothing) {
    CalendarWithRules cal;
    // Called only for its side effect: the days property now exists with no rules.
    cal.Days();
    // Counts are reset after the property is created, so only the commit's adds and deletes are
    // counted.
    repository::ResetPropBagCallCounts();
    WatchProgress();
    EXPECT_EQ(cal.Commit(), S_OK);
    EXPECT_TRUE(ProgressLines().empty());
    EXPECT_EQ(repository::PropBagCallCount(PropBagOp::CollAdd), 0u);
    EXPECT_EQ(repository::PropBagCallCount(PropBagOp::CollDelete), 0u);
}

TEST_F(SimplifyTest, BeforeInitializeFailsAsNotInitialised) {
    // The Calendar is created but never initialised.
    CComObject<CCalendar>* made = nullptr;
    ASSERT_EQ(CComObject<CCalendar>::CreateInstance(&made), S_OK);
    CComPtr<ISCalendar> holder(made);
    // Assertions and level-3 tracing are turned on, so both the failed assertion and the entry
    // trace line are recorded.
    MorLib400::EnableAssertions("ComCalendar", true);
    MorLib400::EnableTracing("ComCalendar", 3);
    EXPECT_EQ(static_cast<ISDesktopPluginEx*>(made)->PrepareForCommit(VARIANT_TRUE), E_FAIL);

    // Expects exactly one assertion report, with the condition text "FALSE", and one error report
    // carrying the not-initialised message, the Calendar's class and interface, and E_FAIL.
    const auto asserts = MorLib400::TakeAssertionReports();
    ASSERT_EQ(asserts.size(), 1u);
    EXPECT_EQ(asserts[0].file, "ComCalendar.cpp");
    EXPECT_EQ(asserts[0].condition, "FALSE");
    const auto reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].messageId, CAL_MSG_NOT_INITIALIZED);
    EXPECT_EQ(reports[0].clsid, CLSID_Calendar);
    EXPECT_EQ(reports[0].iid, IID_ISCalendar);
    EXPECT_EQ(reports[0].hr, E_FAIL);
    // The entry line and no closing line.
    const auto lines = MorLib400::TakeTraceRecords();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.substr(0, 3), u"IN:");
}

TEST_F(SimplifyTest, TraceLinesShowTheArgumentAsATruthValue) {
    CalendarWithRules cal;
    // VARIANT_TRUE is -1. Only that value is expected to show as "true"; both 0 and 1 are expected
    // to show as "false".
    for (const LONG argument : {LONG(VARIANT_TRUE), LONG(0), LONG(1)}) {
        // Drops the previous round's lines, so each argument is checked against its own two lines.
        MorLib400::TakeTraceRecords();
        MorLib400::EnableTracing("ComCalendar", 3);
        EXPECT_EQ(cal.plugin()->PrepareForCommit(argument), S_OK);
        std::vector<std::u16string> lines;
        for (const auto& record : MorLib400::TakeTraceRecords())
            if (record.text.find(u"[CCalendar::PrepareForCommit]") != std::u16string::npos) lines.push_back(record.text);
        const std::u16string value = argument == VARIANT_TRUE ? u"true" : u"false";
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].substr(0, 3), u"IN:");
        // The entry line ends with "[-]" and the argument; the exit line checked below ends with
        // "[0]" and the argument.
        EXPECT_TRUE(lines[0].ends_with(u"\t[-]\t[" + value + u"]")) << std::string(lines[0].begin(), lines[0].end());
        EXPECT_EQ(lines[1].substr(0, 4), u"OUT:");
        EXPECT_TRUE(lines[1].ends_with(u"\t[0]\t[" + value + u"]")) << std::string(lines[1].begin(), lines[1].end());
    }
}

// ---------------------------------------------------------------------------------------------
// Failures: reading, and the write-back

// Group 1's 1-10 and 11-20 March merge; group 2's June rule stays: two rules to write back.
const std::vector<Rule> kThreeRules = {R(1, 3, 2008, 10, 3, 2008, 0, 0, 1), R(11, 3, 2008, 20, 3, 2008, 0, 0, 1),
                                       R(1, 6, 2008, 5, 6, 2008, 2, 0, 2)};
// 1-10 and 11-20 March of group 1 touch and become 1-20 March. The June rule is alone in group 2
// with weekday 2 and stays as it is.
const std::vector<Rule> kThreeRulesSimplified = {R(1, 3, 2008, 20, 3, 2008, 0, 0, 1),
                                                 R(1, 6, 2008, 5, 6, 2008, 2, 0, 2)};

// Without faults, checks the simplification that the failure tests below take as their starting
// point.
TEST_F(SimplifyTest, TheRulesAsTheTestsStoreThem) {
    CalendarWithRules cal;
    ASSERT_TRUE(cal.AddAll(kThreeRules));
    EXPECT_EQ(cal.Commit(), S_OK);
    EXPECT_EQ(cal.Stored(), kThreeRulesSimplified);
}

struct ReadFailureCase {
    const char* name;
    // The property-bag operation made to fail.
    PropBagOp op;
    // The item the failure is tied to, as a decimal string; the count case passes an empty one.
    const char16_t* itemName;
};

void PrintTo(const ReadFailureCase& c, std::ostream* os) { *os << c.name; }

class SimplifyReadFailure : public SimplifyTest, public ::testing::WithParamInterface<ReadFailureCase> {};

// With a read failing, the commit still succeeds but writes no progress lines, adds and deletes
// nothing, and leaves the three rules as stored. Call counts are reset after the rules are added,
// so the adds made while setting up are not counted.
TEST_P(SimplifyReadFailure, LeavesTheRulesAsTheyWere) {
    CalendarWithRules cal;
    ASSERT_TRUE(cal.AddAll(kThreeRules));
    repository::ResetPropBagCallCounts();
    repository::FailPropBagOperation(GetParam().op, E_ACCESSDENIED, GetParam().itemName);
    WatchProgress();
    EXPECT_EQ(cal.Commit(), S_OK);
    EXPECT_TRUE(ProgressLines().empty());
    EXPECT_EQ(repository::PropBagCallCount(PropBagOp::CollAdd), 0u);
    EXPECT_EQ(repository::PropBagCallCount(PropBagOp::CollDelete), 0u);
    EXPECT_EQ(cal.Stored(), kThreeRules);
}

// One case fails reading the count; the other fails reading item 2, after item 1 has been read.
INSTANTIATE_TEST_SUITE_P(Reading, SimplifyReadFailure,
                         ::testing::Values(ReadFailureCase{"Count", PropBagOp::CollGetCount, u""},
                                           ReadFailureCase{"SecondItem", PropBagOp::CollGetItem, u"2"}),
                         [](const ::testing::TestParamInfo<ReadFailureCase>& info) { return info.param.name; });

// The write-back adds the two new rules as items 4 and 5, then deletes items 3, 2 and 1.
struct WriteFailureCase {
    const char* name;
    // Each fault is one operation and the item name it is tied to.
    std::vector<std::pair<PropBagOp, const char16_t*>> faults;
    HRESULT result;                  // of PrepareForCommit
    std::vector<Rule> storedAfter;   // in collection order
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.name; }

class SimplifyWriteFailure : public SimplifyTest, public ::testing::WithParamInterface<WriteFailureCase> {};

// Injects all faults, commits, then clears the faults before reading back, so the read-back itself
// is not hit by them.
TEST_P(SimplifyWriteFailure, KeepsTheOriginalRulesOrFailsTheCommit) {
    const WriteFailureCase& c = GetParam();
    CalendarWithRules cal;
    ASSERT_TRUE(cal.AddAll(kThreeRules));
    for (const auto& [op, item] : c.faults) repository::FailPropBagOperation(op, E_ACCESSDENIED, item, -1);
    EXPECT_EQ(cal.Commit(), c.result);
    repository::ClearPropBagFailures();
    const std::vector<Rule> stored = cal.Stored();
    EXPECT_EQ(stored, c.storedAfter) << "stored:\n" << Text(stored);
}

// With adds of items 4 and 5 and deletes of items 3, 2 and 1: failing the delete of "4" undoes the
// first add, so AddAndItsUndoFail keeps the three old rules plus the first new one. In
// LaterDeleteFails, item 3 is already gone when deleting item 2 fails, leaving the first two old
// rules and both new ones.
INSTANTIATE_TEST_SUITE_P(
    WriteBack, SimplifyWriteFailure,
    ::testing::Values(
        // The second Add fails: the first new rule is taken out again.
        WriteFailureCase{"AddFails", {{PropBagOp::CollAdd, u"5"}}, S_OK, kThreeRules},
        WriteFailureCase{"FirstDeleteFails", {{PropBagOp::CollDelete, u"3"}}, S_OK, kThreeRules},
        // Nothing can be put back: the commit is stopped. Old and new rules stand side by side.
        WriteFailureCase{"AddAndItsUndoFail",
                         {{PropBagOp::CollAdd, u"5"}, {PropBagOp::CollDelete, u"4"}},
                         E_ACCESSDENIED,
                         {kThreeRules[0], kThreeRules[1], kThreeRules[2], kThreeRulesSimplified[0]}},
        WriteFailureCase{"LaterDeleteFails",
                         {{PropBagOp::CollDelete, u"2"}},
                         E_ACCESSDENIED,
                         {kThreeRules[0], kThreeRules[1], kThreeRulesSimplified[0], kThreeRulesSimplified[1]}}),
    [](const ::testing::TestParamInfo<WriteFailureCase>& info) { return info.param.name; });

// A day object of the fake days collection over a test rule.
fakedays::Fields Fake(const Rule& r) { return {r.sd, r.sm, r.sy, r.ed, r.em, r.ey, r.dow, r.week, r.group}; }

// Read as 0, an unreadable rule would be the every-day rule, which replaces all the others.
TEST_F(SimplifyTest, AnUnreadableRuleFailsBeforeAnythingIsWritten) {
    // A fake collection whose second rule answers E_ACCESSDENIED when read.
    fakedays::FakeDays days;
    days.AddRule(Fake(R(1, 3, 2008, 10, 3, 2008, 0, 0, 1)));
    days.AddRule(Fake(R(11, 3, 2008, 20, 3, 2008, 0, 0, 1)), E_ACCESSDENIED);
    days.AddRule(Fake(R(1, 6, 2008, 5, 6, 2008, 2, 0, 2)));
    // Set to true first, so the check below shows that the call writes false into it.
    bool mixed = true;
    EXPECT_EQ(SimplifyCalendarDays(&days, mixed), E_ACCESSDENIED);
    EXPECT_FALSE(mixed);
    // Neither adds nor deletes are made, so the read failure is caught before any write.
    EXPECT_EQ(days.adds, 0);
    EXPECT_EQ(days.deletes, 0);
}

// ---------------------------------------------------------------------------------------------
// The rule dump

TEST_F(SimplifyTest, DumpDaysWritesEveryField) {
    // Level-0 tracing is on; DumpDays writes lines with an empty source-file name, which is how
    // texts picks them out.
    CalendarWithRules cal;
    MorLib400::EnableTracing("ComCalendar", 0);
    DumpDays(cal.Days());
    // Takes the recorded lines each time it is called, so each check sees only what the DumpDays
    // call just before it wrote.
    auto texts = [] {
        std::vector<std::u16string> out;
        for (const auto& record : MorLib400::TakeTraceRecords())
            if (record.level == 0 && record.file.empty()) out.push_back(record.text);
        return out;
    };
    EXPECT_EQ(texts(), std::vector<std::u16string>{u"CalendarDays no Day"});

    // Every field is non-zero and distinct, so each dumped line can be matched to its field; the
    // week is printed as "WeekOfMonth".
    ASSERT_TRUE(cal.Add(R(1, 3, 2008, 10, 4, 2009, 5, 2, 7)));
    // Drops the lines written while the rule was added.
    MorLib400::TakeTraceRecords();
    DumpDays(cal.Days());
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"----- Item 1 ----", u"StartDay: 1", u"StartMonth: 3",
                                                    u"StartYear: 2008", u"EndDay: 10", u"EndMonth: 4",
                                                    u"EndYear: 2009", u"DayOfWeek: 5", u"WeekOfMonth: 2",
                                                    u"GroupID: 7"}));

    // The item failure stays set for the rest of this test; the count failure added next makes
    // get_Count fail, so only the count failure line is expected.
    repository::FailPropBagOperation(PropBagOp::CollGetItem, E_FAIL, u"1");
    DumpDays(cal.Days());
    EXPECT_EQ(texts(), std::vector<std::u16string>{u"CalendarDays get_Item 1 Fail"});
    repository::FailPropBagOperation(PropBagOp::CollGetCount, E_FAIL);
    DumpDays(cal.Days());
    EXPECT_EQ(texts(), std::vector<std::u16string>{u"CalendarDays fail get_Counts"});

    // Nothing without level 0.
    MorLib400::ResetTraceSettings();
    DumpDays(cal.Days());
    EXPECT_TRUE(texts().empty());
}

// ---------------------------------------------------------------------------------------------
// Property: the run days stay the same

// Days since 1 January 1970 of a Gregorian date.
long long DayNumber(long long y, unsigned m, unsigned d) {
    // Counts January and February as the last months of the previous year, so that 29 February,
    // when it exists, is the last day of the shifted year.
    y -= m <= 2;
    // Divides rounding toward minus infinity for negative years, giving the 400-year cycle the
    // date falls in.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // The day of the shifted year, with March as 0; for example, m = 4 gives (153 * 1 + 2) / 5 =
    // 31 days before April.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Tracing 1 January 1970: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097
    // + 135080 = 719468, so the result is 0.
    return era * 146097 + doe - 719468;
}

struct Date {
    LONG y, m, d;
};

Date FromDayNumber(long long z) {
    // The inverse of DayNumber: adding 719468 makes day 0 fall on 135080 days into the 1600 cycle,
    // as in the trace above.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // The number of years into the cycle, with the subtractions removing leap days before dividing
    // by 365.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // The month counted from March, 0 to 11, from the inverse of the (153 * mp + 2) / 5 formula.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next calendar year, the reverse of the shift in
    // DayNumber.
    return Date{LONG(y + (m <= 2)), LONG(m), LONG(d)};
}

// Expects m from 1 to 12. Gregorian leap years: 2008 and 2000 give February 29 days, 1900 and 2007
// give 28.
LONG MonthLength(LONG y, LONG m) {
    static const LONG kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kLength[m - 1];
}

// Whether the rule makes the date a run day: weekday (1 = Sunday), week of the month (6 = the
// last seven days), then the dates by the rule's shape.
bool Covers(const Rule& r, const Date& t) {
    const long long n = DayNumber(t.y, unsigned(t.m), unsigned(t.d));
    // Day 0 was a Thursday, so it maps to (0 + 4) % 7 + 1 = 5, with Sunday as 1. The second modulo
    // keeps negative day numbers in range. 14 March 2008 gives 6, a Friday.
    const LONG weekday = LONG(((n + 4) % 7 + 7) % 7) + 1;  // 1 January 1970 was a Thursday
    if (r.dow != 0 && r.dow != weekday) return false;
    if (r.week != 0) {
        // Week 6 is the last seven days: in April 2008, with 30 days, days 24-30, so the 30th is
        // in it and the 23rd is not. Otherwise day 9 is week (9 - 1) / 7 + 1 = 2.
        const bool inWeek = r.week == 6 ? t.d > MonthLength(t.y, t.m) - 7 : (t.d - 1) / 7 + 1 == r.week;
        if (!inWeek) return false;
    }
    // Orders dates as numbers; for example, 14 March 2008 becomes 20080314.
    auto key = [](LONG y, LONG m, LONG d) { return (long long)y * 10000 + m * 100 + d; };
    // Full start date: an inclusive run of consecutive days from the start date to the end date.
    if (r.sd && r.sm && r.sy) return key(r.sy, r.sm, r.sd) <= key(t.y, t.m, t.d) && key(t.y, t.m, t.d) <= key(r.ey, r.em, r.ed);
    // Day and month without a year: the same month-and-day span in every year, compared with the
    // year set to 0.
    if (r.sd && r.sm) return key(0, r.sm, r.sd) <= key(0, t.m, t.d) && key(0, t.m, t.d) <= key(0, r.em, r.ed);
    // Otherwise each field pair that is set limits the date by itself. For example, March-May of
    // 2007-2008 means March-May in each of those years, and days 5-10 with year 2008 means those
    // days of every month of 2008.
    if (r.sy && !(r.sy <= t.y && t.y <= r.ey)) return false;
    if (r.sm && !(r.sm <= t.m && t.m <= r.em)) return false;
    if (r.sd && !(r.sd <= t.d && t.d <= r.ed)) return false;
    return true;
}

// Random rule sets made to give every round something to do: runs of weekdays and weeks,
// ranges next to, over or inside each other, in all eight shapes, a few groups.
class RuleGenerator {
public:
    // A fixed seed makes the sequence of sets the same on every run, so a failing set number can
    // be reproduced.
    explicit RuleGenerator(unsigned seed) : m_rng(seed) {}

    // One to five families of related rules; a random rule is sometimes repeated to test
    // duplicates, and the result is shuffled so that the order of adding does not follow the
    // families.
    std::vector<Rule> MakeSet() {
        std::vector<Rule> rules;
        const int families = Uniform(1, 5);
        for (int i = 0; i < families; ++i) AddFamily(rules);
        if (!rules.empty() && Chance(15)) rules.push_back(rules[Uniform(0, int(rules.size()) - 1)]);
        std::shuffle(rules.begin(), rules.end(), m_rng);
        return rules;
    }

private:
    // Which of day, month and year are set in a rule's dates; kShapes counts the eight shapes and
    // bounds the random pick.
    enum Shape { kFull, kMonthDay, kYearMonth, kYearDay, kYear, kDay, kMonth, kNone, kShapes };

    // Both bounds are included.
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    bool Chance(int percent) { return Uniform(1, 100) <= percent; }
    // Swaps so that a start is never after its end.
    static void Order(LONG& a, LONG& b) {
        if (a > b) std::swap(a, b);
    }

    // A full-date rule over two day numbers, with weekday, week and group 0; callers set those
    // afterwards.
    Rule Full(long long first, long long last) {
        const Date s = FromDayNumber(first), e = FromDayNumber(last);
        return R(s.d, s.m, s.y, e.d, e.m, e.y, 0, 0, 0);
    }

    // Years are drawn from 2006 to 2009, inside the 2005-2010 window that the property tests
    // check.
    Rule RandomDates(Shape shape) {
        Rule r;
        switch (shape) {
        case kFull: {
            const LONG y = Uniform(2006, 2009), m = Uniform(1, 12);
            const long long first = DayNumber(y, unsigned(m), unsigned(Uniform(1, MonthLength(y, m))));
            // The five variants are a single day, up to a week, a whole month, a range from 1
            // February, and a range of 7 to 70 days.
            switch (Uniform(0, 4)) {
            case 0: return Full(first, first);
            case 1: return Full(first, first + Uniform(1, 6));
            case 2: return Full(DayNumber(y, unsigned(m), 1), DayNumber(y, unsigned(m), unsigned(MonthLength(y, m))));
            case 3: {
                const LONG fy = Uniform(2006, 2009);
                // Ends on the 27th or 28th of February, or with 30% chance of March.
                return Full(DayNumber(fy, 2, 1), DayNumber(fy, Chance(70) ? 2 : 3, unsigned(Uniform(27, 28))));
            }
            default: return Full(first, first + Uniform(7, 70));
            }
        }
        // Start and end days are only ordered when both months are the same, so 20 March to 5 June
        // is allowed.
        case kMonthDay: {
            r.sm = Uniform(1, 12);
            r.em = Uniform(1, 12);
            Order(r.sm, r.em);
            // The 31st of a 30-day month is a valid pattern; so is 29 February.
            r.sd = Uniform(1, r.sm == 2 ? 29 : 31);
            r.ed = Uniform(1, r.em == 2 ? 29 : 31);
            if (r.sm == r.em) Order(r.sd, r.ed);
            return r;
        }
        case kYearMonth:
            r.sy = Uniform(2006, 2009);
            r.ey = Chance(60) ? r.sy : Uniform(2006, 2009);
            Order(r.sy, r.ey);
            r.sm = Uniform(1, 12);
            r.em = Uniform(1, 12);
            Order(r.sm, r.em);
            return r;
        // A year range is chosen, then the day range is drawn by the kDay case below.
        case kYearDay:
            r.sy = Uniform(2006, 2009);
            r.ey = Chance(60) ? r.sy : Uniform(2006, 2009);
            Order(r.sy, r.ey);
            [[fallthrough]];
        case kDay:
            r.sd = Uniform(1, 31);
            r.ed = Uniform(1, 31);
            Order(r.sd, r.ed);
            return r;
        case kYear:
            r.sy = Uniform(2006, 2009);
            r.ey = Uniform(2006, 2009);
            Order(r.sy, r.ey);
            return r;
        case kMonth:
            r.sm = Uniform(1, 12);
            r.em = Uniform(1, 12);
            Order(r.sm, r.em);
            return r;
        // kNone gets a rule with all date fields zero.
        default: return r;
        }
    }

    // A range from 1 February to the end of February, into March, or into the next year up to
    // a 28th: weeks 1-4 are every week of it only when it has no day after the 28th.
    Rule FromFebruary() {
        const LONG y = Uniform(2006, 2009);
        // Cases 2 and 3 both take the default, so a range into the next year is drawn half the
        // time; it ends on day 1-28 of January to March.
        switch (Uniform(0, 3)) {
        case 0: return Full(DayNumber(y, 2, 1), DayNumber(y, 2, unsigned(MonthLength(y, 2))));
        case 1: return Full(DayNumber(y, 2, 1), DayNumber(y, 3, unsigned(Chance(50) ? 28 : 31)));
        default: return Full(DayNumber(y, 2, 1), DayNumber(y + 1, unsigned(Uniform(1, 3)), unsigned(Uniform(1, 28))));
        }
    }

    // A rule of the same shape that starts near where r ends (before, on, just after, or a
    // little later), or one inside r.
    Rule Near(const Rule& r, Shape shape, bool inside) {
        Rule n = r;
        // Inside: start and end are drawn within [from, to]. Otherwise start lies 3 before to 2
        // after to, kept within [lo, hi], and the span is up to 6 more; for example, to = 10 gives
        // a start from 7 to 12.
        auto shift = [&](LONG& start, LONG& end, LONG from, LONG to, LONG lo, LONG hi) {
            if (inside) {
                start = Uniform(from, to);
                end = Uniform(start, to);
            } else {
                start = std::clamp<LONG>(to + Uniform(-3, 2), lo, hi);
                end = std::clamp<LONG>(start + Uniform(0, 6), start, hi);
            }
        };
        switch (shape) {
        case kFull: {
            // Inside draws a sub-range of r's days. Otherwise the new range starts between 5 days
            // before and 2 days after r's last day and lasts up to 40 more days.
            const long long first = DayNumber(r.sy, unsigned(r.sm), unsigned(r.sd));
            const long long last = DayNumber(r.ey, unsigned(r.em), unsigned(r.ed));
            if (inside) {
                const long long s = first + Uniform(0, int(last - first));
                return Full(s, s + Uniform(0, int(last - s)));
            }
            const long long s = last + Uniform(-5, 2);
            return Full(s, s + Uniform(0, 40));
        }
        case kMonthDay:
            // A range in r's end month. When r spans one month, days are drawn from r's start day,
            // otherwise from the 1st.
            if (inside || Chance(50)) {
                n.sm = n.em = r.em;
                shift(n.sd, n.ed, r.sm == r.em ? r.sd : 1, r.ed, 1, r.em == 2 ? 29 : 31);
            } else {
                // The month after r's end, limited to December. When r already ends in December,
                // the rule becomes the single day r.ed of that month.
                n.sm = n.em = std::min<LONG>(r.em + 1, 12);
                n.sd = 1;
                n.ed = Uniform(1, 28);
                if (n.sm == r.em) n.sd = n.ed = r.ed;
            }
            return n;
        case kYearMonth:
            // Sometimes moves the near range to another single year, so the months touch but the
            // years differ.
            if (!inside && Chance(30)) {
                n.sy = n.ey = Uniform(2006, 2009);
            }
            shift(n.sm, n.em, r.sm, r.em, 1, 12);
            return n;
        case kYearDay:
        // Only the days change; any years of r are kept.
        case kDay: shift(n.sd, n.ed, r.sd, r.ed, 1, 31); return n;
        // Years may reach 2005 or 2010, the edges of the checked window.
        case kYear: shift(n.sy, n.ey, r.sy, r.ey, 2005, 2010); return n;
        case kMonth: shift(n.sm, n.em, r.sm, r.em, 1, 12); return n;
        default: return n;
        }
    }

    void AddFamily(std::vector<Rule>& rules) {
        // Full dates are drawn more often than the even spread over the eight shapes would give,
        // since more of the rounds work on them.
        const Shape shape = Chance(35) ? kFull : Shape(Uniform(0, kShapes - 1));
        const Rule dates = RandomDates(shape);
        const LONG group = Uniform(1, 3);
        auto with = [group](Rule r, LONG dow, LONG week) {
            r.dow = dow;
            r.week = week;
            r.group = group;
            return r;
        };
        // Every member of the family shares one group and, unless its pattern sets them, this
        // weekday and week.
        const LONG dow = Chance(50) ? 0 : Uniform(1, 7);
        const LONG week = Chance(60) ? 0 : Uniform(1, 6);
        switch (Uniform(0, 4)) {
        case 0:  // one rule
            rules.push_back(with(dates, dow, week));
            break;
        case 1: {  // weekdays of one key, maybe one missing, maybe with the every-weekday rule
            const LONG missing = Chance(30) ? Uniform(1, 7) : 0;
            // Starting at 0 adds the every-weekday rule; one weekday may be left out.
            for (LONG d = Chance(20) ? 0 : 1; d <= 7; ++d)
                if (d != missing) rules.push_back(with(dates, d, week));
            break;
        }
        case 2: {  // weeks of one key: 1-5, or 1-4, maybe with the last week
            // February ranges test whether weeks 1-4 are every week of the range; for them,
            // stopping at week 4 is more likely.
            const Rule weeksDates = shape == kFull && Chance(40) ? FromFebruary() : dates;
            const LONG last = Chance(weeksDates.sm == 2 ? 70 : 50) ? 4 : 5;
            const LONG missing = Chance(25) ? Uniform(1, last) : 0;
            // Starting at 0 adds the every-week rule; week 6, the last seven days, may be added as
            // well.
            for (LONG w = Chance(15) ? 0 : 1; w <= last; ++w)
                if (w != missing) rules.push_back(with(weeksDates, dow, w));
            if (Chance(30)) rules.push_back(with(weeksDates, dow, 6));
            break;
        }
        case 3: {  // a run of ranges next to or over each other
            Rule r = with(dates, dow, week);
            rules.push_back(r);
            for (int k = Uniform(1, 3); k > 0; --k) {
                // Each new range is near the previous one, so the ranges form a chain.
                r = with(Near(r, shape, false), dow, week);
                rules.push_back(r);
            }
            break;
        }
        default: {  // a rule and rules inside it, some with a narrower pattern
            // The outer rule has at most one of weekday and week set.
            const LONG outerDow = Chance(60) ? 0 : dow;
            const LONG outerWeek = outerDow != 0 ? 0 : (Chance(60) ? 0 : week);
            const Rule outer = with(dates, outerDow, outerWeek);
            rules.push_back(outer);
            for (int k = Uniform(1, 2); k > 0; --k) {
                // An inner rule keeps the outer rule's weekday or week when it has one, so its
                // pattern is the same or narrower than the outer one.
                const LONG innerDow = outerDow != 0 ? outerDow : (Chance(50) ? 0 : Uniform(1, 7));
                const LONG innerWeek = outerWeek != 0 ? outerWeek : (Chance(50) ? 0 : Uniform(1, 6));
                Rule inner = Near(outer, shape, true);
                if (shape == kYear && Chance(50)) {
                    // Any shape within the outer rule's years.
                    inner = RandomDates(Chance(50) ? kFull : kYearMonth);
                    if (inner.sy < outer.sy || inner.ey > outer.ey) inner = Near(outer, shape, true);
                }
                rules.push_back(with(inner, innerDow, innerWeek));
            }
            break;
        }
        }
    }

    // Every draw comes from this one generator, so the order of the calls fixes the sets that a
    // seed produces.
    std::mt19937 m_rng;
};

// One flag per day from first to last inclusive, true when any rule covers the date; 2005 to 2010
// gives 2191 flags.
std::vector<bool> RunDays(const std::vector<Rule>& rules, long long first, long long last) {
    std::vector<bool> days;
    for (long long n = first; n <= last; ++n) {
        const Date t = FromDayNumber(n);
        days.push_back(std::any_of(rules.begin(), rules.end(), [&](const Rule& r) { return Covers(r, t); }));
    }
    return days;
}

TEST_F(SimplifyTest, RunDaysStayTheSameForRandomRuleSets) {
    // The window reaches a year past each end of the generated years, so the test also sees rules
    // that grow past them.
    const long long first = DayNumber(2005, 1, 1), last = DayNumber(2010, 12, 31);
    RuleGenerator generator(20080314);
    size_t before = 0, after = 0;
    for (int set = 0; set < 300; ++set) {
        CalendarWithRules cal;
        ASSERT_TRUE(cal.AddAll(generator.MakeSet())) << "set " << set;
        // The rules are compared as stored, after Add, rather than as generated.
        const std::vector<Rule> stored = cal.Stored();
        ASSERT_EQ(cal.Commit(), S_OK);
        const std::vector<Rule> simplified = cal.Stored();
        before += stored.size();
        after += simplified.size();
        // The commit must never leave more rules than it found.
        ASSERT_LE(simplified.size(), stored.size());

        const std::vector<bool> expected = RunDays(stored, first, last);
        const std::vector<bool> actual = RunDays(simplified, first, last);
        for (size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] == actual[i]) continue;
            const Date t = FromDayNumber(first + (long long)i);
            // FAIL returns from the test, so only the first differing date of the set is reported.
            FAIL() << "set " << set << ": " << t.d << "." << t.m << "." << t.y << " was "
                   << (expected[i] ? "" : "not ") << "a run day before\nrules before:\n"
                   << Text(stored) << "rules after:\n"
                   << Text(simplified);
        }
    }
    // The sets do get simplified.
    EXPECT_LT(after, before);
}

// The same property when a write-back fails half-way and the commit is stopped.
TEST_F(SimplifyTest, RunDaysStayTheSameWhenTheWriteBackStopsHalfWay) {
    const long long first = DayNumber(2005, 1, 1), last = DayNumber(2010, 12, 31);
    RuleGenerator generator(4711);
    for (int set = 0; set < 40; ++set) {
        CalendarWithRules cal;
        ASSERT_TRUE(cal.AddAll(generator.MakeSet()));
        const std::vector<Rule> stored = cal.Stored();
        // Sets with fewer than two rules are skipped.
        if (stored.size() < 2) continue;
        const std::u16string failing = [&] {
            // Odd sets fail the delete of item 1 + set % size; for example, set 3 with 4 rules
            // fails deleting item "4". Even sets fail adds, with an empty item name.
            const std::string n = std::to_string(1 + set % stored.size());
            return std::u16string(n.begin(), n.end());
        }();
        repository::FailPropBagOperation(set % 2 ? PropBagOp::CollDelete : PropBagOp::CollAdd, E_ACCESSDENIED,
                                         set % 2 ? failing : std::u16string(), -1);
        // The result is not checked: whether the commit is stopped or the rules are put back, the
        // run days must stay as they were.
        cal.Commit();
        repository::ClearPropBagFailures();
        EXPECT_EQ(RunDays(cal.Stored(), first, last), RunDays(stored, first, last)) << "set " << set;
    }
}

}  // namespace
