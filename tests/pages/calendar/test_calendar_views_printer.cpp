// The month printer on Calendars of fixed rules: rows, fillers and first-column marks, run days
// worked out for a whole month against the Calendar's own run-day test, the grid mode, and the
// annotation of a day with its multi-day groups. Also the date value of the pages' URLs and the
// base library's date patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "CalendarPrinter.h"
#include "pages/basicpage_fixture.h"
#include "calendar/calendar_rules_fixture.h"
#include "com/dispatchstubs.h"
#include "fake_days.h"
#include "ccalendarday.h"
#include "morlib/sdatetime.h"
#include "repository/propbag/memorypropbag.h"
#include "test_support.h"
#include "uvohelper/propnames.h"
#include "win32/resources.h"

using calrules::Dates;
using calrules::Pattern;
using calrules::WithPattern;
using MorLib400::SDate;
using MorLib400::SWCharString;

namespace {

std::vector<int> Range(int from, int to) {
    std::vector<int> days;
    for (int d = from; d <= to; ++d) days.push_back(d);
    return days;
}

class ViewsRules : public calrules::CalendarRulesTest {
protected:
    void ClearRules() {
        LONG count = 0;
        ASSERT_EQ(days->get_Count(&count), S_OK);
        for (; count > 0; --count) ASSERT_EQ(days->Delete(CComVariant(LONG(1))), S_OK);
    }
};

// Cells read "[11951|day|run value|column value]", fillers "[11963|count]".
class ViewsPrinter : public ViewsRules {
protected:
    // Every row of the month, unannotated.
    std::vector<std::u16string> Rows(CCalendarMonthPrinter& printer) {
        std::vector<std::u16string> rows;
        while (printer.HasMoreWeeks()) rows.push_back(printer.PrintWeek(false).str());
        EXPECT_TRUE(printer.PrintWeek(false).empty());
        return rows;
    }
    std::vector<std::u16string> Month(int year, int month) {
        CCalendarMonthPrinter printer(SWCharString(u"[11951]"), COLOR_RUN_DAY, COLOR_NON_RUN_DAY, u"first", u"other",
                                      calendar);
        printer.BeginMonth(SDate(year, month, 17));
        return Rows(printer);
    }
    // The run days of the month as the printer shows them.
    std::vector<int> RunDays(int year, int month) {
        CCalendarMonthPrinter printer(SWCharString(u"<%1|%2>"), u"R", u"N", u"", u"", calendar);
        printer.BeginMonth(SDate(year, month, 1));
        std::u16string all;
        while (printer.HasMoreWeeks()) all += printer.PrintWeek(false).str();
        std::vector<int> days;
        const std::string text(all.begin(), all.end());
        const std::regex cell("<(\\d+)\\|R>");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), cell); it != std::sregex_iterator(); ++it)
            days.push_back(std::stoi((*it)[1]));
        return days;
    }
    static std::u16string Cell(int day, const char16_t* value, const char16_t* column = u"other") {
        return u"[11951|" + std::u16string(MorLib400::SWCharStringConv::ToString(long(day)).str()) + u"|" + value + u"|" +
               column + u"]";
    }
    EchoResources echo;
};

TEST_F(ViewsPrinter, MarchOf2008InSixRowsWithFillersAndItsRunDays) {
    AddRule(Dates(10, 3, 2008, 5, 4, 2008));
    const auto rows = Month(2008, 3);  // 1 March 2008 is a Saturday
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], u"[11963|6]" + Cell(1, COLOR_NON_RUN_DAY));  // a filler first: no first-column mark
    std::u16string second = Cell(2, COLOR_NON_RUN_DAY, u"first");
    for (int d = 3; d <= 8; ++d) second += Cell(d, COLOR_NON_RUN_DAY);
    EXPECT_EQ(rows[1], second);
    std::u16string third = Cell(9, COLOR_NON_RUN_DAY, u"first");
    for (int d = 10; d <= 15; ++d) third += Cell(d, COLOR_RUN_DAY);
    EXPECT_EQ(rows[2], third);
    EXPECT_EQ(rows[5], Cell(30, COLOR_RUN_DAY, u"first") + Cell(31, COLOR_RUN_DAY) + u"[11963|5]");
    EXPECT_EQ(RunDays(2008, 3), Range(10, 31));
    EXPECT_EQ(RunDays(2008, 4), Range(1, 5));
    EXPECT_EQ(RunDays(2009, 3), std::vector<int>{});
}

TEST_F(ViewsPrinter, MonthsThatFillTheirWeeksAndTheGridMode) {
    const auto february = Month(2009, 2);  // starts on a Sunday, 28 days
    ASSERT_EQ(february.size(), 4u);
    for (const auto& row : february) {
        EXPECT_EQ(row.find(u"[11963"), std::u16string::npos) << std::string(row.begin(), row.end());
        EXPECT_EQ(row.substr(0, 7), u"[11951|");  // every row begins with a day cell
        EXPECT_NE(row.find(u"|first]"), std::u16string::npos);
    }

    struct GridCase {
        int cells;
        bool mark;
        size_t rows;
        std::u16string lastRow;
    };
    const GridCase grids[] = {
        {35, true, 5, Cell(29, u"0", u"first") + Cell(30, u"0") + Cell(31, u"0") + Cell(32, u"0") + Cell(33, u"0") +
                          Cell(34, u"0") + Cell(35, u"0")},
        {31, true, 5, Cell(29, u"0", u"first") + Cell(30, u"0") + Cell(31, u"0") + u"[11963|4]"},
        {31, false, 5, Cell(29, u"0") + Cell(30, u"0") + Cell(31, u"0") + u"[11963|4]"},
    };
    for (const GridCase& g : grids) {
        // A grid ignores the calendar, even one with rules.
        AddRule(Pattern(0, 0));
        CCalendarMonthPrinter printer(SWCharString(u"[11951]"), u"1", u"0", u"first", u"other", calendar);
        printer.BeginMonth(SDate(2008, 3, 1));
        printer.SetGenericGrid(0, g.cells, g.mark);
        EXPECT_EQ(printer.GetLastDay(), g.cells);
        const auto rows = Rows(printer);
        ASSERT_EQ(rows.size(), g.rows) << g.cells;
        EXPECT_EQ(rows.back(), g.lastRow) << g.cells;
        EXPECT_EQ(rows[0].substr(0, 14), g.mark ? u"[11951|1|0|fir" : u"[11951|1|0|oth");
    }

    // Without a calendar a month cannot be started.
    CCalendarMonthPrinter none(SWCharString(u"[11951]"), u"1", u"0", u"", u"", nullptr);
    none.BeginMonth(SDate(2008, 3, 1));
    EXPECT_FALSE(none.HasMoreWeeks());
    EXPECT_TRUE(none.PrintWeek(true).empty());
}

// Fix: the printer took every month as unbroken, so October 1582 showed 31 cells and counted
// weekdays on from the 1st across the ten days the date type leaves out (a Friday rule painted the
// 5th, 12th, 19th and 26th). The month has 21 cells: 1-4, then 15-31, the 15th a Friday.
TEST_F(ViewsPrinter, October1582RunsFromThursdayTheFourthToFridayTheFifteenth) {
    const auto rows = Month(1582, 10);  // 1 October 1582 is a Monday
    ASSERT_EQ(rows.size(), 4u);
    std::u16string first = u"[11963|1]" + Cell(1, COLOR_NON_RUN_DAY);
    for (int d : {2, 3, 4, 15, 16}) first += Cell(d, COLOR_NON_RUN_DAY);
    EXPECT_EQ(rows[0], first);
    EXPECT_EQ(rows[1].substr(0, 24), Cell(17, COLOR_NON_RUN_DAY, u"first"));
    EXPECT_EQ(rows[3], Cell(31, COLOR_NON_RUN_DAY, u"first") + u"[11963|6]");
    CCalendarMonthPrinter printer(SWCharString(u"[11951]"), u"1", u"0", u"", u"", calendar);
    printer.BeginMonth(SDate(1582, 10, 1));
    EXPECT_EQ(printer.GetDayCount(), 21);
    EXPECT_EQ(printer.GetLastDay(), 31);

    struct Case {
        const char* what;
        calrules::TestRule rule;
        std::vector<int> days;
    };
    const Case cases[] = {
        {"Fridays", WithPattern(Dates(0, 0, 0, 0, 0, 0), 6, 0), {15, 22, 29}},
        {"Thursdays", WithPattern(Dates(0, 0, 0, 0, 0, 0), 5, 0), {4, 21, 28}},
        {"third week, by day number", Pattern(0, 3), Range(15, 21)},
        {"last seven days", Pattern(0, 6), Range(25, 31)},
        {"1 to 20 October 1582", Dates(1, 10, 1582, 20, 10, 1582), {1, 2, 3, 4, 15, 16, 17, 18, 19, 20}},
        {"days 8 to 12 of every month", Dates(8, 0, 0, 12, 0, 0), {}},
    };
    for (const Case& c : cases) {
        ClearRules();
        AddRule(c.rule);
        EXPECT_EQ(RunDays(1582, 10), c.days) << c.what;
    }
}

TEST_F(ViewsPrinter, RuleShapes) {
    struct Case {
        const char* what;
        calrules::TestRule rule;
        std::vector<std::pair<std::pair<int, int>, std::vector<int>>> months;  // (year, month) -> run days
    };
    const Case cases[] = {
        {"day 31 of every month", Dates(31, 0, 0, 31, 0, 0), {{{2008, 4}, {}}, {{2008, 5}, {31}}}},
        {"last seven days", Pattern(0, 6), {{{2008, 4}, Range(24, 30)}, {{2009, 2}, Range(22, 28)}}},
        {"second week", Pattern(0, 2), {{{2008, 2}, Range(8, 14)}}},
        {"15 March to 10 May of any year",
         Dates(15, 3, 0, 10, 5, 0),
         {{{2008, 3}, Range(15, 31)}, {{2008, 4}, Range(1, 30)}, {{2031, 5}, Range(1, 10)}, {{2031, 6}, {}}}},
        {"Tuesdays of March", WithPattern(Dates(0, 3, 0, 0, 3, 0), 3, 0), {{{2008, 3}, {4, 11, 18, 25}}}},
        {"Mondays of the last week, 2008 only",
         WithPattern(Dates(0, 0, 2008, 0, 0, 2008), 2, 6),
         {{{2008, 3}, {31}}, {{2008, 9}, {29}}, {{2009, 3}, {}}}},
        {"days 5 to 7 of months 2 to 3 in 2007 and 2008",
         Dates(5, 2, 2007, 7, 3, 2008),  // fully dated: one range
         {{{2007, 2}, Range(5, 28)}, {{2007, 12}, Range(1, 31)}, {{2008, 3}, Range(1, 7)}}},
        {"days 5 to 7 of every month in 2007 and 2008",
         Dates(5, 0, 2007, 7, 0, 2008),
         {{{2007, 2}, Range(5, 7)}, {{2008, 12}, Range(5, 7)}, {{2009, 1}, {}}}},
    };
    for (const Case& c : cases) {
        ClearRules();
        AddRule(c.rule);
        for (const auto& [month, expected] : c.months)
            EXPECT_EQ(RunDays(month.first, month.second), expected) << c.what << ", " << month.first << "-" << month.second;
    }
}

// A getter that fails counts as 0 ("any"); a rule left with a start but no end of a pair (or an
// end but no start) is reported by the pairing assertion of that pair and marks nothing.
TEST_F(ViewsPrinter, AFailingGetterCountsAsAny) {
    AddRules({WithPattern(Dates(0, 3, 0, 0, 3, 0), 3, 0), Dates(20, 3, 2008, 21, 3, 2008)});
    struct Case {
        const char* what;
        const char16_t* key;
        int failures;  // the first reads of the key that fail
        std::vector<int> days;
        std::vector<std::string> assertions;
    };
    const Case cases[] = {
        {"the weekday of the Tuesdays", WP_QO_DAYS_OF_WEEK_W, 1, Range(1, 31), {}},
        {"the start month of the Tuesdays", WP_QO_DATES_START_MONTH_W, 1, {20, 21},
         {"(startMonth == 0) == (endMonth == 0)"}},
        {"the end days of both rules", WP_QO_DATES_END_DAY_W, 2, {4, 11, 18, 25}, {"(startDay == 0) == (endDay == 0)"}},
        {"the start years of both rules", WP_QO_DATES_START_YEAR_W, 2, {4, 11, 18, 25},
         {"(startYear == 0) == (endYear == 0)"}},
    };
    for (const Case& c : cases) {
        MorLib400::EnableAssertions("*", true);
        MorLib400::TakeAssertionReports();
        repository::FailPropBagOperation(repository::PropBagOp::BagGetItem, E_ACCESSDENIED, c.key, c.failures);
        EXPECT_EQ(RunDays(2008, 3), c.days) << c.what;
        repository::ClearPropBagFailures();
        EXPECT_EQ(testsupport::AssertionConditions(), c.assertions) << c.what;
    }
    EXPECT_EQ(RunDays(2008, 3), (std::vector<int>{4, 11, 18, 20, 21, 25}));
}

// Each of the three pairs given at one end only: the page log has the pair's assertion, in the
// printer's name, and the rule marks nothing (the calendar's own test finds it invalid too).
TEST_F(ViewsPrinter, UnpairedRulesAreReportedAndMarkNothing) {
    struct Case {
        calrules::TestRule rule;
        std::vector<std::string> assertions;
    };
    const Case cases[] = {
        {Dates(0, 0, 2008, 0, 0, 0), {"(startYear == 0) == (endYear == 0)"}},
        {Dates(0, 0, 0, 0, 3, 0), {"(startMonth == 0) == (endMonth == 0)"}},
        {Dates(5, 0, 0, 0, 0, 0), {"(startDay == 0) == (endDay == 0)"}},
        {Dates(5, 3, 2008, 0, 0, 0),
         {"(startYear == 0) == (endYear == 0)", "(startMonth == 0) == (endMonth == 0)",
          "(startDay == 0) == (endDay == 0)"}},
        {Dates(1, 3, 2008, 31, 3, 2008), {}},
    };
    for (const Case& c : cases) {
        ClearRules();
        AddRule(calrules::Stored(c.rule));
        MorLib400::EnableAssertions("*", true);
        MorLib400::TakeAssertionReports();
        const std::vector<int> days = RunDays(2008, 3);
        std::vector<std::string> conditions;
        for (const auto& report : MorLib400::TakeAssertionReports()) {
            EXPECT_EQ(report.file, "CalendarPrinter.cpp");
            conditions.push_back(report.condition);
        }
        EXPECT_EQ(conditions, c.assertions) << c.rule.startDay << "." << c.rule.startMonth << "." << c.rule.startYear;
        EXPECT_EQ(days, c.assertions.empty() ? Range(1, 31) : std::vector<int>{});
    }
}

// A calendar over a fake days collection, to see what the printer does when the walk over the rules
// fails: every other calendar call is refused, and RunDay, the printer's fall-back for a day the
// walk did not reach, answers "run day" and counts its calls.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class WalkCalendar final : public DispatchStubs<ISCalendar> {
public:
    fakedays::FakeDays days;
    HRESULT daysAnswer = S_OK;
    int runDayCalls = 0;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ISCalendar) {
            *ppv = static_cast<ISCalendar*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    ISINFOOBJECT_METHODS(override { return E_NOTIMPL; });
    STDMETHODIMP get_Days(ISBusinessCalendarDays** pp) override {
        if (FAILED(daysAnswer)) return daysAnswer;
        *pp = &days;
        return S_OK;
    }
    STDMETHODIMP RunDay(LONG, LONG, LONG, VARIANT_BOOL* result) override {
        ++runDayCalls;
        *result = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP Remove(LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveGroup(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_GroupIDs(LONG, LONG, LONG, ISGroupIDs**) override { return E_NOTIMPL; }
    STDMETHODIMP get_GroupDescriptions(LONG, ISGroupDescriptions**) override { return E_NOTIMPL; }
    STDMETHODIMP MoreThanOneDay(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
};
#pragma GCC diagnostic pop

// Six rules of one March day each (2, 4, ... 12). A walk that ends early keeps the days of the rules
// read before it ended, and the days it did not reach are non-run days; a walk that cannot start
// leaves each day to RunDay.
TEST(ViewsPrinterWalk, AFailedWalkKeepsTheRulesReadBeforeIt) {
    EchoResources echo;
    struct Case {
        const char* what;
        LONG stopAt;
        HRESULT nextAnswer, resetAnswer, daysAnswer;
        std::vector<int> days;
        int runDayCalls;
    };
    const Case cases[] = {
        {"every rule read", 0, S_OK, S_OK, S_OK, {2, 4, 6, 8, 10, 12}, 0},
        {"Next fails at the fifth rule", 5, E_FAIL, S_OK, S_OK, {2, 4, 6, 8}, 0},
        {"Next fails at the fifth rule with another code", 5, E_ACCESSDENIED, S_OK, S_OK, {2, 4, 6, 8}, 0},
        {"Next ends at the fifth rule", 5, S_FALSE, S_OK, S_OK, {2, 4, 6, 8}, 0},
        {"Next fails at the first rule", 1, E_FAIL, S_OK, S_OK, {}, 0},
        {"Reset fails", 0, S_OK, E_FAIL, S_OK, Range(1, 31), 31},
        {"Days fails", 0, S_OK, S_OK, E_FAIL, Range(1, 31), 31},
    };
    for (const Case& c : cases) {
        WalkCalendar calendar;
        for (LONG day = 2; day <= 12; day += 2) calendar.days.AddRule({day, 3, 2008, day, 3, 2008, 0, 0, 1});
        calendar.days.stopAt = c.stopAt;
        calendar.days.nextAnswer = c.nextAnswer;
        calendar.days.resetAnswer = c.resetAnswer;
        calendar.daysAnswer = c.daysAnswer;
        CCalendarMonthPrinter printer(SWCharString(u"<%1|%2>"), u"R", u"N", u"", u"", &calendar);
        printer.BeginMonth(SDate(2008, 3, 1));
        std::u16string all;
        while (printer.HasMoreWeeks()) all += printer.PrintWeek(false).str();
        std::vector<int> days;
        for (int d = 1; d <= 31; ++d)
            if (all.find(std::u16string(u"<").append(MorLib400::SWCharStringConv::ToString(long(d)).str()).append(u"|R>")) !=
                std::u16string::npos)
                days.push_back(d);
        EXPECT_EQ(days, c.days) << c.what;
        EXPECT_EQ(calendar.runDayCalls, c.runDayCalls) << c.what;
    }
}

// For random valid rules and random months, the printer shows exactly the days RunDay accepts:
// in the years around today, around the calendar change of 1582 and near both ends of the years
// the pages name.
TEST_F(ViewsPrinter, AgreesWithRunDayDayByDay) {
    std::mt19937 random(20080310);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto maybe = [&](int low, int high) { return pick(0, 2) == 0 ? 0 : pick(low, high); };
    struct Era {
        int first, last;  // the years of the printed months
    };
    const Era eras[] = {{2000, 2030}, {1581, 1583}, {1, 3}, {kLastDateParamYear - 2, kLastDateParamYear}};
    int tested = 0;
    while (tested < 600) {
        const Era& era = eras[tested % 4];
        LONG sy = maybe(std::max(era.first - 1, 1), era.last), sm = maybe(1, 12), sd = maybe(1, 31);
        LONG ey = sy ? std::min<LONG>(sy + pick(0, 3), kLastDateParamYear) : 0, em = sm ? pick(sm, 12) : 0,
             ed = sd ? pick(1, 31) : 0;
        if (sm && !sy && em == sm && ed < sd) ed = sd;
        const LONG dow = maybe(1, 7), week = maybe(1, 6);
        if (!IsValidDayPattern(sd, sm, sy, ed, em, ey, dow, week)) continue;
        ++tested;
        ClearRules();
        AddRule(WithPattern(Dates(sd, sm, sy, ed, em, ey), dow, week));
        for (int m = 0; m < 3; ++m) {
            // Often a month the rule reaches, often October 1582, sometimes any month of the era.
            int year = pick(era.first, era.last), month = pick(1, 12);
            if (m == 0 && sy) year = std::clamp<int>(sy, era.first, era.last);
            if (m == 0 && sm) month = sm;
            if (m == 1 && era.first == 1581) year = 1582, month = 10;
            std::vector<int> expected;
            for (int d = 1; d <= SDate::DaysInMonth(year, month); ++d) {
                if (!SDate(year, month, d).IsValid()) continue;  // 5-14 October 1582
                VARIANT_BOOL run = VARIANT_FALSE;
                ASSERT_EQ(calendar->RunDay(d, month, year, &run), S_OK);
                if (run) expected.push_back(d);
            }
            ASSERT_EQ(RunDays(year, month), expected) << "rule " << sd << "." << sm << "." << sy << " - " << ed << "."
                                                      << em << "." << ey << " dow " << dow << " week " << week
                                                      << " in " << year << "-" << month;
        }
    }
}

// ---- annotation --------------------------------------------------------------------------------

// A description text with markup characters and some length, in a language of its own, so that the
// Calendar's descriptions (in its locale) show what the printer does with them.
const unsigned char kDutchTexts[] =
    "61005\t<b>\"%1 %2\"</b> & "
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n";
const ResourceEntry kDutch[] = {{u"STRINGS", 1, 0x0413, kDutchTexts, sizeof kDutchTexts - 1}};
ResourceTableRegistration g_dutch(kDutch, 1);

class ViewsAnnotation : public ViewsRules {
protected:
    // The annotation of 15 March 2008, "ids#descriptions#" (the sixth value is empty), from the
    // month prepared with its groups as the editable month prepares it.
    std::u16string Day15() {
        CCalendarMonthPrinter printer(SWCharString(u"(%1:%4#%5#%6)"), u"R", u"N", u"", u"", calendar);
        printer.BeginMonth(SDate(2008, 3, 1));
        std::u16string all;
        while (printer.HasMoreWeeks()) all += printer.PrintWeek(true).str();
        const size_t at = all.find(u"(15:");
        if (at == std::u16string::npos) return u"?";
        return all.substr(at + 4, all.find(u')', at) - at - 4);
    }
    // Seven rules of group 20 covering the 15th, each with its own text.
    void SevenDescriptions() {
        for (LONG i = 0; i < 7; ++i) AddRule(Dates(1, 3, 2008, 20 + i, 3, 2008, 20));
    }
};

// The Calendar's texts in a language whose one description is long and full of markup.
class ViewsAnnotationDutch : public ViewsAnnotation {
protected:
    LCID CalendarLocale() const override { return 0x0413; }
};

TEST_F(ViewsAnnotation, MultiDayGroupsAscendingWithTheirDescriptions) {
    EchoResources echo;  // each description reads "{id|...}"
    // Group 15 before 12 in the collection; a single-day group 13 on the day itself.
    AddRules({Dates(1, 3, 2008, 31, 3, 2008, 15), Dates(10, 3, 2008, 20, 3, 2008, 12),
              Dates(15, 3, 2008, 15, 3, 2008, 13), Dates(1, 1, 2008, 15, 3, 2008, 12)});
    const std::u16string cell = Day15();
    const size_t hash = cell.find(u'#');
    ASSERT_NE(hash, std::u16string::npos) << std::string(cell.begin(), cell.end());
    EXPECT_EQ(cell.substr(0, hash), u"12;15");
    // Group 12's two descriptions joined by a blank; then ";" and group 15's one.
    const std::u16string texts = cell.substr(hash + 1, cell.size() - hash - 2);
    const size_t semicolon = texts.find(u';');
    ASSERT_NE(semicolon, std::u16string::npos) << std::string(texts.begin(), texts.end());
    EXPECT_EQ(std::count(texts.begin(), texts.begin() + semicolon, u'{'), 2);
    EXPECT_EQ(texts.find(u"} {"), texts.find(u'}'));
    EXPECT_EQ(std::count(texts.begin() + semicolon, texts.end(), u'{'), 1);
    EXPECT_EQ(cell.back(), u'#');

    // Seven descriptions: five, then " ...".
    ClearRules();
    SevenDescriptions();
    const std::u16string seven = Day15();
    EXPECT_EQ(seven.substr(0, 3), u"20#");
    const std::u16string group20 = seven.substr(3, seven.size() - 4);
    EXPECT_EQ(std::count(group20.begin(), group20.end(), u'{'), 5);
    EXPECT_EQ(group20.substr(group20.size() - 5), u"} ...");
}

TEST_F(ViewsAnnotation, SingleDayGroupsAreNotListed) {
    EchoResources echo;
    AddRules({Dates(15, 3, 2008, 15, 3, 2008, 13), Dates(15, 3, 0, 15, 3, 0, 14)});
    // Group 14 covers a day in every year: more than one day.
    EXPECT_EQ(Day15().substr(0, 3), u"14#");
    days->Delete(CComVariant(LONG(2)));
    EXPECT_EQ(Day15(), u"##");
}

// Twenty groups that each span all of March: every day lists all twenty, with their texts. The
// calendar is asked about each group once for the month, so the rules read grow with the days plus
// the groups (a walk per day for its groups, two per group), not with their product (two walks per
// group on every day the group covers).
TEST_F(ViewsAnnotation, EachGroupIsAskedAboutOnceAMonth) {
    EchoResources echo;
    constexpr LONG kGroups = 20;
    for (LONG g = 1; g <= kGroups; ++g) AddRule(Dates(1, 3, 2008, 31, 3, 2008, g));
    repository::ResetPropBagCallCounts();
    CCalendarMonthPrinter printer(SWCharString(u"(%1:%4#%5#%6)"), u"R", u"N", u"", u"", calendar);
    printer.BeginMonth(SDate(2008, 3, 1));
    std::u16string all;
    while (printer.HasMoreWeeks()) all += printer.PrintWeek(true).str();
    const unsigned long reads = repository::PropBagCallCount(repository::PropBagOp::CollGetItem);

    std::u16string ids;
    for (LONG g = 1; g <= kGroups; ++g) {
        if (g > 1) ids += u";";
        ids += MorLib400::SWCharStringConv::ToString(long(g)).str();
    }
    for (int day = 1; day <= 31; ++day) {
        std::u16string open = u"(";
        open.append(MorLib400::SWCharStringConv::ToString(long(day)).str()).append(u":");
        const size_t at = all.find(open);
        ASSERT_NE(at, std::u16string::npos) << day;
        const std::u16string cell = all.substr(at + open.size(), all.find(u')', at) - at - open.size());
        EXPECT_EQ(cell.substr(0, cell.find(u'#')), ids) << day;
        EXPECT_EQ(std::count(cell.begin(), cell.end(), u'{'), kGroups) << day;
    }
    // The month's walk, one per day and two per group, each over the twenty rules; per day and
    // group it would be over twelve hundred walks.
    const unsigned long walks = 1 + 31 + 2 * kGroups;
    EXPECT_LE(reads, walks * kGroups) << reads << " rules read";
}

// Fix: the calendar's texts went into the page as they are. They are HTML-encoded now, quotes
// included, after the group's text has been cut to its length.
TEST_F(ViewsAnnotationDutch, LongTextsAreCutAndEveryTextIsEncoded) {
    SevenDescriptions();
    const std::u16string cell = Day15();
    const std::u16string texts = cell.substr(3, cell.size() - 4);
    EXPECT_EQ(cell.substr(0, 3), u"20#");
    EXPECT_EQ(texts.find_first_of(u"<>\""), std::u16string::npos) << std::string(texts.begin(), texts.end());
    // Each description is over 250 characters: four of them pass a thousand, so the fifth is left out.
    const std::u16string one = u"&lt;b&gt;&quot;";
    size_t count = 0;
    for (size_t at = texts.find(one); at != std::u16string::npos; at = texts.find(one, at + 1)) ++count;
    EXPECT_EQ(count, 4u) << std::string(texts.begin(), texts.end());
    EXPECT_EQ(texts.substr(texts.size() - 4), u" ...");
    EXPECT_NE(texts.find(u"&amp; xxx"), std::u16string::npos);
}

TEST(ViewsDateParam, FormatAndParse) {
    EXPECT_EQ(FormatDateParam(SDate(2008, 2, 5)), SWCharString(u"2008_2_5"));
    EXPECT_EQ(FormatDateParam(SDate(67544, 12, 31)), SWCharString(u"67544_12_31"));
    EXPECT_EQ(FormatDateParam(SDate(2008, 2, 30)), SWCharString());
    EXPECT_EQ(FormatDateParam(SDate()), SWCharString());
    struct Row {
        const char16_t* text;
        SDate date;  // SDate() for invalid
    };
    const Row rows[] = {
        {u"2008_2_5", SDate(2008, 2, 5)},   {u"2008_02_05", SDate(2008, 2, 5)}, {u"9999_12_31", SDate(9999, 12, 31)},
        {u"2008_2_29", SDate(2008, 2, 29)}, {u"2008_2_30", SDate()},             {u"2009_2_29", SDate()},
        {u"2008_2", SDate()},               {u"2008_2_5_1", SDate()},            {u"x_2_5", SDate()},
        {u"2008__5", SDate()},              {u"2008_2_", SDate()},               {u"", SDate()},
        {u"2008_259_5", SDate()},           {u"2008_3_261", SDate()},            {u"2008_2_100", SDate()},
        {u"0_1_1", SDate()},                {u"-5_1_1", SDate()},                {u"2008_0_1", SDate()},
        {u"4294969304_3_1", SDate()},       {u"2008_ 3_1", SDate()},             {u"10000_1_1", SDate()},
        {u"67544_3_1", SDate()},            {u"1_1_1", SDate(1, 1, 1)},
    };
    for (const Row& row : rows) {
        const SDate parsed = ParseDateParam(SWCharString(row.text));
        EXPECT_EQ(parsed, row.date) << std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text));
        EXPECT_EQ(parsed.IsValid(), row.date.IsValid());
    }
}

TEST(ViewsDatePattern, YearMonthAndDayWithoutLeadingZeros) {
    using MorLib400::FormatDate;
    EXPECT_EQ(FormatDate(SDate(2008, 3, 5), SWCharString(u"yyyy")), SWCharString(u"2008"));
    EXPECT_EQ(FormatDate(SDate(2008, 3, 5), SWCharString(u"M/d/yyyy")), SWCharString(u"3/5/2008"));
    EXPECT_EQ(FormatDate(SDate(2008, 11, 20), SWCharString(u"yyyy - ")), SWCharString(u"2008 - "));
    EXPECT_EQ(FormatDate(SDate(812, 1, 2), SWCharString(u"yyyy.MM.dd")), SWCharString(u"0812.01.02"));
    EXPECT_EQ(FormatDate(SDate(67544, 3, 1), SWCharString(u"d.M.yyyy")), SWCharString(u"1.3.67544"));
    EXPECT_EQ(FormatDate(SDate(2008, 2, 30), SWCharString(u"yyyy")), SWCharString());
}

}  // namespace
