// The Calendar's group descriptions (one sentence per template, values in their places, names in
// the calendar's locale) and its more-than-one-day test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calendar_rules_fixture.h"
#include "calendarids.h"
#include "groupcollections.h"
#include "groupdescriptionids.h"
#include "morlib/slocale.h"
#include "morlib/sresstring.h"
#include "sdkerrors.h"

using namespace calrules;
using repository::FailPropBagOperation;
using repository::PropBagOp;

namespace {

// Weekday numbers as the Calendar takes them: 1 is Sunday through 7 is Saturday, so kMon (2)
// yields "Monday" in the texts below. A zero in a weekday slot means the rule names no weekday.
constexpr LONG kSun = 1, kMon = 2, kTue = 3, kWed = 4, kThu = 5, kFri = 6, kSat = 7;

// Reads the collection through its 1-based get_Item, from 1 to get_Count, so the texts come back
// in the collection's order.
std::vector<std::u16string> TextsOf(ISGroupDescriptions* descs) {
    std::vector<std::u16string> out;
    LONG count = 0;
    EXPECT_EQ(descs->get_Count(&count), S_OK);
    for (LONG i = 1; i <= count; ++i) {
        // Starts as null so an item that yields no string can be told apart and stored as an empty
        // text.
        BSTR text = nullptr;
        EXPECT_EQ(descs->get_Item(CComVariant(i), &text), S_OK);
        // Copies by SysStringLen rather than up to the first zero, so the whole BSTR is kept; a
        // null BSTR becomes an empty string. The copy is made before SysFreeString releases the
        // buffer.
        out.push_back(text ? std::u16string(text, SysStringLen(text)) : std::u16string());
        SysFreeString(text);
    }
    return out;
}

// Adds a helper that asks the fixture's Calendar for one group's descriptions and returns them as
// plain texts.
class DescriptionsTest : public CalendarRulesTest {
protected:
    std::vector<std::u16string> Describe(LONG group) {
        CComPtr<ISGroupDescriptions> descs;
        EXPECT_EQ(calendar->get_GroupDescriptions(group, &descs), S_OK);
        // If the call fails and leaves the collection null, the failed EXPECT is already recorded,
        // and an empty list keeps the caller's comparison meaningful.
        return descs ? TextsOf(descs) : std::vector<std::u16string>{};
    }
};

// ---- one row per template ----

struct DescriptionRow {
    // Row label, used for the printed parameter and as the generated test name, so it must be
    // unique and contain only letters and digits.
    const char* name;
    TestRule rule;
    // The template resource the rule's shape must choose, checked against
    // GroupDescriptionTemplateId directly.
    LONG templateId;
    // The whole sentence expected in the 0x0409 locale, with every value already put in place.
    const char16_t* text;
};

// Lets gtest print a row by its name instead of dumping the struct's bytes when a case fails.
std::ostream& operator<<(std::ostream& os, const DescriptionRow& row) { return os << row.name; }

const TestRule kDated = Dates(10, 3, 2008, 5, 4, 2009);   // March 10, 2008 - April 5, 2009
const TestRule kYearly = Dates(10, 3, 0, 20, 4, 0);       // March 10 - April 20, every year
// A zero leaves a field open. kDaysOfYears, for example, is days 5 to 10 of any month in the years
// 2007 to 2008, and kMonths is June to August of any year.
const TestRule kDaysOfYears = Dates(5, 0, 2007, 10, 0, 2008);
const TestRule kDays = Dates(21, 0, 0, 23, 0, 0);
const TestRule kMonthsOfYears = Dates(0, 2, 1999, 0, 11, 2003);
const TestRule kMonths = Dates(0, 6, 0, 0, 8, 0);
const TestRule kYears = Dates(0, 0, 2010, 0, 0, 2012);
const TestRule kAny = Dates(0, 0, 0, 0, 0, 0);

// The rows are grouped by which of day, month and year are set (S) or open (0). Inside each group,
// WithPattern adds a weekday and a week number: week 6 means the last week, and weekday 0 with
// week 6 means the last seven days.
std::vector<DescriptionRow> DescriptionRows() {
    return {
        // S S S: one range of dates.
        {"DatedWeekdayInWeek", WithPattern(kDated, kMon, 2), 61001,
         u"Every Monday in the 2nd week of the month, from March 10, 2008 to April 5, 2009"},
        {"DatedWeekdayInLastWeek", WithPattern(kDated, kFri, 6), 61001,
         u"Every Friday in the last week of the month, from March 10, 2008 to April 5, 2009"},
        {"DatedLastSevenDays", WithPattern(kDated, 0, 6), 61002,
         u"Every day of the last seven days of the month, from March 10, 2008 to April 5, 2009"},
        {"DatedWeek", WithPattern(kDated, 0, 3), 61003,
         u"Every day of the 3rd week of the month, from March 10, 2008 to April 5, 2009"},
        {"DatedWeekday", WithPattern(kDated, kTue, 0), 61004, u"Every Tuesday from March 10, 2008 to April 5, 2009"},
        {"DatedEveryDay", kDated, 61005, u"Every day from March 10, 2008 to April 5, 2009"},
        {"DatedSingleDay", Dates(3, 3, 2008, 3, 3, 2008), 61055, u"On March 3, 2008"},
        {"DatedSingleDayWithWeekday", WithPattern(Dates(3, 3, 2008, 3, 3, 2008), kMon, 0), 61004,
         u"Every Monday from March 3, 2008 to March 3, 2008"},
        // S S 0: the same month-and-day range every year.
        {"YearlyWeekdayInWeek", WithPattern(kYearly, kSat, 1), 61006,
         u"Every Saturday in the 1st week of the month, every year from March 10 to April 20"},
        {"YearlyLastSevenDays", WithPattern(kYearly, 0, 6), 61007,
         u"Every day of the last seven days of the month, every year from March 10 to April 20"},
        {"YearlyWeek", WithPattern(kYearly, 0, 4), 61008,
         u"Every day of the 4th week of the month, every year from March 10 to April 20"},
        {"YearlyWeekday", WithPattern(kYearly, kSun, 0), 61009, u"Every Sunday, every year from March 10 to April 20"},
        {"YearlyEveryDay", kYearly, 61010, u"Every year from March 10 to April 20"},
        {"YearlyOneDayHasNoSingleForm", Dates(25, 12, 0, 25, 12, 0), 61010,
         u"Every year from December 25 to December 25"},
        // S 0 S: days of every month in a range of years.
        {"DaysOfYearsWeekdayInWeek", WithPattern(kDaysOfYears, kWed, 5), 61011,
         u"Every Wednesday in the 5th week of the month, from the 5th to the 10th day of each month in the years "
         u"2007 to 2008"},
        {"DaysOfYearsLastSevenDays", WithPattern(kDaysOfYears, 0, 6), 61012,
         u"Every day of the last seven days of the month, from the 5th to the 10th day of each month in the years "
         u"2007 to 2008"},
        {"DaysOfYearsWeek", WithPattern(kDaysOfYears, 0, 1), 61013,
         u"Every day of the 1st week of the month, from the 5th to the 10th day of each month in the years 2007 "
         u"to 2008"},
        {"DaysOfYearsWeekday", WithPattern(kDaysOfYears, kThu, 0), 61014,
         u"Every Thursday from the 5th to the 10th day of each month in the years 2007 to 2008"},
        {"DaysOfYearsEveryDay", kDaysOfYears, 61015, u"From the 5th to the 10th day of each month in the years 2007 to 2008"},
        {"DaysOfYearsSingleDay", Dates(5, 0, 2007, 5, 0, 2008), 61065,
         u"On the 5th day of each month in the years 2007 to 2008"},
        // S 0 0: days of every month.
        {"DaysWeekdayInWeek", WithPattern(kDays, kFri, 4), 61016,
         u"Every Friday in the 4th week of the month, from the 21st to the 23rd day of each month"},
        {"DaysLastSevenDays", WithPattern(kDays, 0, 6), 61017,
         u"Every day of the last seven days of the month, from the 21st to the 23rd day of each month"},
        {"DaysWeek", WithPattern(kDays, 0, 3), 61018,
         u"Every day of the 3rd week of the month, from the 21st to the 23rd day of each month"},
        {"DaysWeekday", WithPattern(kDays, kMon, 0), 61019, u"Every Monday from the 21st to the 23rd day of each month"},
        {"DaysEveryDay", kDays, 61020, u"From the 21st to the 23rd day of each month"},
        {"DaysSingleFirst", Dates(1, 0, 0, 1, 0, 0), 61070, u"On the 1st day of each month"},
        {"DaysSingleLast", Dates(31, 0, 0, 31, 0, 0), 61070, u"On the 31st day of each month"},
        {"DaysSingle22nd", Dates(22, 0, 0, 22, 0, 0), 61070, u"On the 22nd day of each month"},
        // 0 S S: months of a range of years.
        {"MonthsOfYearsWeekdayInWeek", WithPattern(kMonthsOfYears, kSun, 2), 61021,
         u"Every Sunday in the 2nd week of the month, in the months February to November of the years 1999 to 2003"},
        {"MonthsOfYearsLastSevenDays", WithPattern(kMonthsOfYears, 0, 6), 61022,
         u"Every day of the last seven days of the month, in the months February to November of the years 1999 to "
         u"2003"},
        {"MonthsOfYearsWeek", WithPattern(kMonthsOfYears, 0, 5), 61023,
         u"Every day of the 5th week of the month, in the months February to November of the years 1999 to 2003"},
        {"MonthsOfYearsWeekday", WithPattern(kMonthsOfYears, kSat, 0), 61024,
         u"Every Saturday in the months February to November of the years 1999 to 2003"},
        {"MonthsOfYearsEveryDay", kMonthsOfYears, 61025,
         u"Every day in the months February to November of the years 1999 to 2003"},
        // 0 S 0: months of every year.
        {"MonthsWeekdayInWeek", WithPattern(kMonths, kTue, 3), 61026,
         u"Every Tuesday in the 3rd week of the month, in the months June to August of every year"},
        {"MonthsLastSevenDays", WithPattern(kMonths, 0, 6), 61027,
         u"Every day of the last seven days of the month, in the months June to August of every year"},
        {"MonthsWeek", WithPattern(kMonths, 0, 2), 61028,
         u"Every day of the 2nd week of the month, in the months June to August of every year"},
        {"MonthsWeekday", WithPattern(kMonths, kWed, 0), 61029, u"Every Wednesday in the months June to August of every year"},
        {"MonthsEveryDay", kMonths, 61030, u"Every day in the months June to August of every year"},
        // 0 0 S: every day of a range of years.
        {"YearsWeekdayInWeek", WithPattern(kYears, kThu, 1), 61031,
         u"Every Thursday in the 1st week of the month, in the years 2010 to 2012"},
        {"YearsLastSevenDays", WithPattern(kYears, 0, 6), 61032,
         u"Every day of the last seven days of the month, in the years 2010 to 2012"},
        {"YearsWeek", WithPattern(kYears, 0, 4), 61033, u"Every day of the 4th week of the month, in the years 2010 to 2012"},
        {"YearsWeekday", WithPattern(kYears, kFri, 0), 61034, u"Every Friday in the years 2010 to 2012"},
        {"YearsEveryDay", kYears, 61035, u"Every day in the years 2010 to 2012"},
        // 0 0 0: every day.
        {"AnyWeekdayInWeek", WithPattern(kAny, kWed, 2), 61036, u"Every Wednesday in the 2nd week of the month"},
        {"AnyWeekdayInLastWeek", WithPattern(kAny, kMon, 6), 61036, u"Every Monday in the last week of the month"},
        {"AnyLastSevenDays", WithPattern(kAny, 0, 6), 61037, u"Every day of the last seven days of the month"},
        {"AnyWeek", WithPattern(kAny, 0, 3), 61038, u"Every day of the 3rd week of the month"},
        {"AnyWeekday", WithPattern(kAny, kThu, 0), 61039, u"Every Thursday"},
        {"AnyEveryDay", kAny, 61040, u"Every day"},
        // One year: named once.
        {"DaysOfOneYearSingleDay", Dates(5, 0, 2028, 5, 0, 2028), 61076, u"On the 5th day of each month in 2028"},
        {"DaysOfOneYearWeekday", WithPattern(Dates(5, 0, 2028, 10, 0, 2028), kThu, 0), 61074,
         u"Every Thursday from the 5th to the 10th day of each month in 2028"},
        {"MonthsOfOneYear", Dates(0, 2, 2028, 0, 11, 2028), 61085, u"Every day in the months February to November of 2028"},
        {"OneYearWeekdayInWeek", WithPattern(Dates(0, 0, 2028, 0, 0, 2028), kThu, 1), 61041,
         u"Every Thursday in the 1st week of the month, in 2028"},
        {"OneYearEveryDay", Dates(0, 0, 2028, 0, 0, 2028), 61045, u"Every day in 2028"},
        {"DatedWithinOneYear", Dates(10, 3, 2028, 5, 4, 2028), 61005, u"Every day from March 10, 2028 to April 5, 2028"},
        // Years beyond 16 bits are written as they are.
        {"FarYears", Dates(0, 0, 40000, 0, 0, 268435456), 61035, u"Every day in the years 40000 to 268435456"},
    };
}

// Each DescriptionRow runs as its own instance of the Calendar-backed fixture.
class DescriptionTable : public DescriptionsTest, public ::testing::WithParamInterface<DescriptionRow> {};

// Covers both the pure template choice and the full path through the Calendar, so a row can fail
// in either place.
TEST_P(DescriptionTable, OneSentenceWithTheValuesInPlace) {
    const DescriptionRow& row = GetParam();
    const TestRule& r = row.rule;
    // Hands over the rule's eight raw fields in the order the function takes them: start day,
    // month and year, then end day, month and year, then weekday and week number.
    EXPECT_EQ(GroupDescriptionTemplateId(r.startDay, r.startMonth, r.startYear, r.endDay, r.endMonth, r.endYear,
                                         r.dayOfWeek, r.weekNumber),
              row.templateId);
    // The rule in group 1 between rules of other groups.
    AddRule(Pattern(kMon, 0, 2));
    // Dates and WithPattern leave the group at 1, while the Patterns around it are in groups 2 and
    // 3, so Describe(1) also shows that other groups are filtered out.
    AddRule(r);
    AddRule(Pattern(0, 0, 3));
    EXPECT_EQ(Describe(1), std::vector<std::u16string>{row.text});
    // A valid rule must be described without any error report being raised along the way.
    EXPECT_TRUE(TakeErrorReports().empty());
}

// The name lambda turns each row's name into the test's name, for example
// Templates/DescriptionTable.DatedWeekday/0 becomes .../DatedWeekday.
INSTANTIATE_TEST_SUITE_P(Templates, DescriptionTable, ::testing::ValuesIn(DescriptionRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every template of the table has a text and takes exactly the values its row hands it. (The
// single-day forms name one day and may leave out the repeated end values.)
TEST(GroupDescriptionTexts, EveryTemplateUsesAllItsValuesAndNoMore) {
    // One template id paired with how many numbered places (%1, %2, ...) its text must contain.
    struct Uses {
        LONG id;
        int values;
    };
    std::vector<Uses> all;
    // The number of date values each shape fills in, in the table's shape order. Shape 0 has all
    // six dates set, so it takes 6 values; shape 7 has none set and takes 0.
    const int shapeValues[8] = {6, 4, 4, 2, 4, 2, 2, 0};
    for (int shape = 0; shape < 8; ++shape) {
        // Each shape's row names five templates. A weekday in a given week adds two places
        // (weekday and week), a week alone or a weekday alone adds one, and the last seven days
        // and every day add none.
        const GroupDescriptionIdRow& row = GroupDescriptionIds[shape];
        const int n = shapeValues[shape];
        // Worked example: shape 0 with a weekday in a week needs 6 + 2 = 8 places, so %1 to %8
        // must appear and %9 must not.
        all.push_back({row.weekAndWeekday, n + 2});
        all.push_back({row.lastWeek, n});
        all.push_back({row.week, n + 1});
        all.push_back({row.weekday, n + 1});
        all.push_back({row.everyDay, n});
    }
    for (const Uses& u : all) {
        // Loads the template in the 0x0409 locale, where these texts exist.
        const std::u16string text = MorLib400::SResManager::LoadStringW(int(u.id), 0x0409).str();
        ASSERT_FALSE(text.empty()) << u.id;
        // Places run from 1 to 9, which is enough because no template takes more than eight
        // values.
        for (int i = 1; i <= 9; ++i) {
            // Builds the two characters '%' and digit i. A template passes only if exactly the
            // places 1 to values appear in it.
            const bool used = text.find(std::u16string{u'%', char16_t(u'0' + i)}) != std::u16string::npos;
            EXPECT_EQ(used, i <= u.values) << u.id << " place %" << i;
        }
    }
    // The ordinal resources, numbered 1 to 32 from GroupDescriptionOrdinalBase, must each load as
    // a non-empty text.
    for (LONG n = 1; n <= 32; ++n)
        EXPECT_FALSE(MorLib400::SResManager::LoadStringW(int(GroupDescriptionOrdinalBase + n), 0x0409).empty()) << n;

    // The one-year forms take the same values and leave out the end year (place 4 of the days of
    // every month and the months, place 2 of the years); their single-day form the end day too.
    const int endYearPlace[8] = {0, 0, 4, 0, 4, 0, 2, 0};
    // Repeats the place check for the one-year forms, whose rows are kept in a separate table in
    // the same shape order.
    for (int shape = 0; shape < 8; ++shape) {
        const GroupDescriptionIdRow& row = GroupDescriptionOneYearIds[shape];
        // A shape without an every-day id has no one-year forms at all and is skipped.
        if (!row.everyDay) continue;
        const int n = shapeValues[shape];
        std::vector<std::pair<LONG, int>> forms = {
            {row.weekAndWeekday, n + 2}, {row.lastWeek, n}, {row.week, n + 1}, {row.weekday, n + 1}, {row.everyDay, n}};
        // A single-day form appears only in rows that define one, and it is checked with the
        // shape's base count n.
        if (row.singleDay) forms.push_back({row.singleDay, n});
        for (const auto& [id, values] : forms) {
            const std::u16string text = MorLib400::SResManager::LoadStringW(int(id), 0x0409).str();
            ASSERT_FALSE(text.empty()) << id;
            for (int i = 1; i <= 9; ++i) {
                const bool used = text.find(std::u16string{u'%', char16_t(u'0' + i)}) != std::u16string::npos;
                // A place is expected to be missing when it is the end year, or, for the
                // single-day form, the end day in place 2. Example: shape 2 with n = 4 uses %1 to
                // %3 and leaves out %4; its single-day form also leaves out %2.
                const bool left = i == endYearPlace[shape] || (id == row.singleDay && i == 2);
                EXPECT_EQ(used, i <= values && !left) << id << " place %" << i;
            }
        }
    }
}

// ---- which rules give texts ----

TEST_F(DescriptionsTest, ValidRulesOfTheGroupInCollectionOrder) {
    // Group 5 holds two valid rules and two rules wrapped in Stored. Pattern(kFri, 0, 6) is group
    // 6, and Pattern(0, 6, 4) is group 4.
    AddRules({Dates(0, 0, 2007, 0, 0, 2008, 5), Stored(Dates(0, 0, 2007, 0, 0, 0, 5)), Pattern(kFri, 0, 6),
              Stored(Dates(1, 12, 0, 31, 1, 0, 5)), Dates(25, 12, 0, 25, 12, 0, 5), Pattern(0, 6, 4)});
    // Only the valid rules of group 5 give texts, in the order they were added, with the Stored
    // ones left out.
    EXPECT_EQ(Describe(5), (std::vector<std::u16string>{u"Every day in the years 2007 to 2008",
                                                         u"Every year from December 25 to December 25"}));
    // Group 6 holds only the Friday pattern, which has no dates and is described as every Friday.
    EXPECT_EQ(Describe(6), std::vector<std::u16string>{u"Every Friday"});
}

TEST_F(DescriptionsTest, NothingToDescribeIsAnEmptyCollection) {
    // An empty rule collection gives an empty collection, not a failure.
    EXPECT_TRUE(Describe(1).empty());  // no rules at all
    AddRules({Pattern(kFri, 0, 2), Stored(Dates(0, 0, 2007, 0, 0, 0, 3))});
    // Pattern(kFri, 0, 2) is in group 2 and the Stored rule is in group 3, so no rule here belongs
    // to group 1.
    EXPECT_TRUE(Describe(1).empty());   // unknown group
    EXPECT_TRUE(Describe(3).empty());   // only invalid rules
    // Negative group numbers are not rejected; they simply match no rule.
    EXPECT_TRUE(Describe(-7).empty());  // any group number is accepted
    EXPECT_TRUE(TakeErrorReports().empty());
}

TEST_F(DescriptionsTest, CollectionCarriesTheCalendarsLocale) {
    AddRule(kAny);
    CComPtr<ISGroupDescriptions> descs;
    ASSERT_EQ(calendar->get_GroupDescriptions(1, &descs), S_OK);
    // Reaches the implementation class behind the interface so its locale can be read; this works
    // only while the object is that class.
    auto* impl = dynamic_cast<ComEnumGroupDescs*>(descs.p);
    ASSERT_NE(impl, nullptr);
    // 0x0409 is the fixture's default CalendarLocale; GermanDescriptionsTest overrides it.
    EXPECT_EQ(impl->GetObjectLocale(), 0x0409u);
}

TEST_F(DescriptionsTest, NullOutPointerIsReported) {
    AddRule(kAny);
    // Assertion reports are switched on for the ComCalendar category, and the second call drains
    // any earlier ones, so only this call's report is counted.
    MorLib400::EnableAssertions("ComCalendar", true);
    MorLib400::TakeAssertionReports();
    EXPECT_EQ(calendar->get_GroupDescriptions(1, nullptr), E_POINTER);
    const std::vector<ErrorReportRecord> reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    // Exactly one report with message 42505 and no class id, together with one assertion naming
    // the null parameter.
    EXPECT_EQ(reports[0].messageId, 42505u);
    EXPECT_EQ(reports[0].clsid, GUID_NULL);
    const auto asserts = MorLib400::TakeAssertionReports();
    ASSERT_EQ(asserts.size(), 1u);
    EXPECT_EQ(asserts[0].detail, "Invalid pointer ppDescs");
}

TEST_F(DescriptionsTest, AFailingItemEndsTheWalkWithoutACollection) {
    AddRules({kAny, kAny});
    // An arbitrary failure code, used only to check that the Calendar passes the bag's own HRESULT
    // through unchanged.
    const HRESULT broken = HRESULT(0x80041236);
    // Makes reading item "2" of the collection fail with that code.
    FailPropBagOperation(PropBagOp::CollGetItem, broken, u"2", -1);
    // A marker value that is never dereferenced; it only shows whether the out parameter gets
    // written.
    ISGroupDescriptions* untouched = reinterpret_cast<ISGroupDescriptions*>(0x4321);
    ISGroupDescriptions* descs = untouched;
    EXPECT_EQ(calendar->get_GroupDescriptions(1, &descs), broken);
    // On failure the out parameter keeps its old value, so no half-built collection is handed out.
    EXPECT_EQ(descs, untouched);
}

TEST_F(DescriptionsTest, TracesTheGroupAndTheReturnedCollection) {
    AddRule(kAny);
    // Tracing at level 3 for ComCalendar; the take call then discards what setup already traced.
    MorLib400::EnableTracing("ComCalendar", 3);
    MorLib400::TakeTraceRecords();
    CComPtr<ISGroupDescriptions> descs;
    ASSERT_EQ(calendar->get_GroupDescriptions(1, &descs), S_OK);
    // Formats the object pointers exactly as the trace writes them, so the expected lines can be
    // built from them.
    const std::u16string self = MorLib400::SWCharStringConv::ToString(static_cast<const void*>(calendarImpl)).str();
    const std::u16string collection =
        MorLib400::SWCharStringConv::ToString(static_cast<const void*>(dynamic_cast<ComEnumGroupDescs*>(descs.p)))
            .str();
    std::vector<std::u16string> lines;
    for (const MorLib400::TraceRecord& r : MorLib400::TakeTraceRecords())
        if (r.text.find(u"[CCalendar::get_GroupDescriptions]") != std::u16string::npos) lines.push_back(r.text);
    // Expects exactly one entry line and one exit line. The entry shows "-" where the result goes,
    // and the exit shows HRESULT 0, the group and the returned collection's address.
    EXPECT_EQ(lines, (std::vector<std::u16string>{
                         u"IN:\t[CCalendar::get_GroupDescriptions]\t[" + self + u"]\t[-]\t[1]",
                         u"OUT:\t[CCalendar::get_GroupDescriptions]\t[" + self + u"]\t[0]\t[1] [" + collection + u"]"}));
}

// The names follow the calendar's locale.
class GermanDescriptionsTest : public DescriptionsTest {
protected:
    // 0x0407 is the standard LCID for German (Germany); the base fixture uses 0x0409.
    LCID CalendarLocale() const override { return 0x0407; }
};

TEST_F(GermanDescriptionsTest, MonthAndWeekdayNamesComeFromTheCalendarsLocale) {
    // A yearly range of March 10 to March 20, and Pattern(kTue, 6): Tuesday in the last week, both
    // in group 1.
    AddRules({Dates(10, 3, 0, 20, 3, 0), Pattern(kTue, 6)});
    const std::vector<std::u16string> texts = Describe(1);
    ASSERT_EQ(texts.size(), 2u);
    // Only the month and weekday names follow the locale; the sentence itself stays in the 0x0409
    // text.
    EXPECT_EQ(texts[0], u"Every year from M\u00e4rz 10 to M\u00e4rz 20");
    EXPECT_EQ(texts[1], u"Every Dienstag in the last week of the month");
}

// ---- the locale's names ----

TEST(SLocaleNames, MonthsAndWeekdaysByLocale) {
    using MorLib400::SLocale;
    struct Row {
        unsigned long locale;
        long number;
        const char16_t* month;
        const char16_t* weekday;
    };
    // Months run from 1 to 12 and weekdays from 1 to 7, so 12 gives a month but no weekday, and 0,
    // 13 and -1 give neither. 0x0400, 0x0000 and 0x0411 get the English names, and 0x0807 gets
    // German ones like 0x0407.
    const Row rows[] = {
        {0x0409, 1, u"January", u"Sunday"},     {0x0409, 7, u"July", u"Saturday"},
        {0x0409, 12, u"December", u""},         {0x0400, 3, u"March", u"Tuesday"},
        {0x0000, 5, u"May", u"Thursday"},       {0x0407, 3, u"M\u00e4rz", u"Dienstag"},
        {0x0407, 12, u"Dezember", u""},         {0x0807, 1, u"Januar", u"Sonntag"},  // Swiss German
        {0x0411, 2, u"February", u"Monday"},    // a language without names of its own
        {0x0409, 0, u"", u""},                  {0x0409, 13, u"", u""},
        {0x0409, -1, u"", u""},
    };
    // Both lookups are static and are checked with the same number for each row.
    for (const Row& r : rows) {
        EXPECT_EQ(SLocale::GetMonthString(r.number, r.locale).str(), r.month) << r.locale << " " << r.number;
        EXPECT_EQ(SLocale::GetWeekdayString(r.number, r.locale).str(), r.weekday) << r.locale << " " << r.number;
    }
}

// SResString substitutes the values in the order they are streamed, with '%' as the marker.
TEST(SResStringTemplate, FillsNumberedPlacesInOnePass) {
    using MorLib400::SResString;
    using MorLib400::SWCharString;
    struct Row {
        const char16_t* tmpl;
        std::vector<const char16_t*> values;
        const char16_t* expected;
    };
    // The rows cover out-of-order places, a value that itself looks like a place, "%%", a place
    // with no value, two-digit places and a trailing '%'.
    const Row rows[] = {
        {u"%2 before %1", {u"a", u"b"}, u"b before a"},
        {u"%1 holds %2", {u"%2", u"x"}, u"%2 holds x"},  // a value is not expanded again
        {u"100%% of %1", {u"it"}, u"100% of it"},
        {u"%1 and %3", {u"one"}, u"one and %3"},  // a missing value shows
        {u"%10|%1", {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"ten"}, u"ten|1"},
        {u"%1%", {u"x"}, u"x%"},
    };
    for (const Row& r : rows) {
        // The second argument picks the marker character used in the template.
        SResString text(SWCharString(r.tmpl), u'%');
        for (const char16_t* v : r.values) text << v;
        EXPECT_EQ(text.ToString().str(), r.expected) << SWCharString(r.tmpl).ToUtf8();
    }
    // Numbers stream in as their decimal text, with the sign kept for both long and int values.
    SResString numbers(SWCharString(u"%1/%2"), u'%');
    numbers << 2008L << -5;
    EXPECT_EQ(numbers.ToString().str(), u"2008/-5");
}

// ---- more than one day ----

struct MoreThanOneDayRow {
    const char* name;
    std::vector<TestRule> rules;
    LONG group;
    bool expected;
};

std::ostream& operator<<(std::ostream& os, const MoreThanOneDayRow& row) { return os << row.name; }

// One date, March 3, 2008, in group 1; it is the one case that counts as a single day.
const TestRule kMarch3 = Dates(3, 3, 2008, 3, 3, 2008);

// Worked cases: a span of two days, two rules (even if they name the same date) and any rule open
// in day, month or year all answer true. A single date, with or without a weekday, answers false,
// and rules that are not valid are ignored.
std::vector<MoreThanOneDayRow> MoreThanOneDayRows() {
    return {
        {"OneSingleDate", {kMarch3}, 1, false},
        {"TwoDays", {Dates(3, 3, 2008, 4, 3, 2008)}, 1, true},
        {"TwoSingleDates", {kMarch3, Dates(17, 4, 2008, 17, 4, 2008)}, 1, true},
        {"TheSameSingleDateTwice", {kMarch3, kMarch3}, 1, true},
        {"FifteenthOfEveryMonth", {Dates(15, 0, 0, 15, 0, 0)}, 1, true},
        {"EveryMondayOfAnyDate", {Pattern(kMon, 0)}, 1, true},
        {"YearlySingleDay", {Dates(25, 12, 0, 25, 12, 0)}, 1, true},
        {"SingleDateWithWeekdayStillOneDay", {WithPattern(kMarch3, kFri, 0)}, 1, false},
        {"SingleDateAndInvalidRule", {kMarch3, Stored(Dates(0, 0, 2007, 0, 0, 0))}, 1, false},
        {"SingleDateAndInvalidDatedRule", {kMarch3, Stored(Dates(5, 3, 2008, 3, 3, 2008))}, 1, false},
        {"SingleDateAmongOtherGroups", {Dates(4, 3, 2008, 4, 3, 2008, 2), kMarch3, Pattern(0, 0, 3)}, 1, false},
        {"SingleDateThenSpan", {kMarch3, Dates(1, 1, 2009, 2, 1, 2009)}, 1, true},
        {"AcrossTheReform", {Dates(4, 10, 1582, 15, 10, 1582)}, 1, true},
        {"UnknownGroup", {kMarch3, Pattern(0, 0, 2)}, 9, false},
        {"NoRules", {}, 1, false},
    };
}

// Each MoreThanOneDayRow runs in a fresh Calendar fixture.
class MoreThanOneDayTable : public CalendarRulesTest, public ::testing::WithParamInterface<MoreThanOneDayRow> {};

TEST_P(MoreThanOneDayTable, AnswersByTheGroupsRules) {
    const MoreThanOneDayRow& row = GetParam();
    AddRules(row.rules);
    MorLib400::EnableAssertions("ComCalendar", true);
    MorLib400::TakeAssertionReports();
    // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so the comparison below fails unless the call
    // writes its answer.
    VARIANT_BOOL result = 7;
    ASSERT_EQ(calendar->MoreThanOneDay(row.group, &result), S_OK);
    EXPECT_EQ(result, row.expected ? VARIANT_TRUE : VARIANT_FALSE);
    // No case in the table may raise an error report or an assertion, including the invalid and
    // unknown-group ones.
    EXPECT_TRUE(TakeErrorReports().empty());
    EXPECT_TRUE(MorLib400::TakeAssertionReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Groups, MoreThanOneDayTable, ::testing::ValuesIn(MoreThanOneDayRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// A null out pointer returns E_POINTER and raises one report that carries the same code.
TEST_F(CalendarRulesTest, MoreThanOneDayNullOutPointerIsReported) {
    AddRule(kMarch3);
    EXPECT_EQ(calendar->MoreThanOneDay(1, nullptr), E_POINTER);
    const std::vector<ErrorReportRecord> reports = TakeErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].messageId, 42505u);
    EXPECT_EQ(reports[0].hr, E_POINTER);
}

TEST_F(CalendarRulesTest, MoreThanOneDayStopsAtTheRuleThatSettlesIt) {
    // Group 1 gets kMarch3, then item 3 (May 1 to 9), which settles the answer as true. Item 2
    // belongs to group 2, and item 4 repeats kMarch3.
    AddRules({kMarch3, Pattern(0, 0, 2), Dates(1, 5, 2008, 9, 5, 2008), kMarch3});
    const HRESULT broken = HRESULT(0x80041237);
    // A rule after the deciding one cannot be read: it is never asked for.
    FailPropBagOperation(PropBagOp::CollGetItem, broken, u"4", -1);
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(calendar->MoreThanOneDay(1, &result), S_OK);
    // True comes from the span at item 3, without item 4 being read.
    EXPECT_EQ(result, VARIANT_TRUE);
    // A rule before it is: the failure ends the call and the answer stays false.
    repository::ClearPropBagFailures();
    // Now item "2" fails, before any rule of group 1 has settled the answer.
    FailPropBagOperation(PropBagOp::CollGetItem, broken, u"2", -1);
    // Starts true so the test can see the call reset it.
    result = VARIANT_TRUE;
    // The bag's failure code is returned as is.
    EXPECT_EQ(calendar->MoreThanOneDay(1, &result), broken);
    // The call writes false before walking the items, so a failed walk never leaves the caller's
    // old value.
    EXPECT_EQ(result, VARIANT_FALSE);
}

TEST_F(CalendarRulesTest, MoreThanOneDayTracesGroupAndAnswer) {
    // A two-day span in group 4, so the traced answer is true.
    AddRule(Dates(3, 3, 2008, 4, 3, 2008, 4));
    MorLib400::EnableTracing("ComCalendar", 3);
    MorLib400::TakeTraceRecords();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(calendar->MoreThanOneDay(4, &result), S_OK);
    const std::u16string self = MorLib400::SWCharStringConv::ToString(static_cast<const void*>(calendarImpl)).str();
    std::vector<std::u16string> lines;
    for (const MorLib400::TraceRecord& r : MorLib400::TakeTraceRecords())
        if (r.text.find(u"[CCalendar::MoreThanOneDay]") != std::u16string::npos) lines.push_back(r.text);
    // The entry line shows the group and the out value as passed in (false); the exit line shows
    // HRESULT 0 and the answer, true.
    EXPECT_EQ(lines, (std::vector<std::u16string>{
                         u"IN:\t[CCalendar::MoreThanOneDay]\t[" + self + u"]\t[-]\t[4] [false]",
                         u"OUT:\t[CCalendar::MoreThanOneDay]\t[" + self + u"]\t[0]\t[4] [true]"}));
}

}  // namespace
