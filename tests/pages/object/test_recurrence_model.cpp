// The recurrence tab's vocabulary without a page: weekday numbering, both mapping tables, posted
// numbers, month keys, and the run-day entries in words (the same sentences as the Calendar's).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObjectAdminPageRecurrence.h"
#include "ObjectAdminPageRunDays.h"
#include "adminhelperPosted.h"
#include "pages/basicpage_fixture.h"
#include "morlib/sdate.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/services/scheduling.h"
#include "repository/propbag/bagview.h"
#include "test_text.h"
#include "uvohelper/propnames.h"

using MorLib400::SDate;
using MorLib400::SWCharString;

namespace {

using testtext::Utf8;

// ---- weekdays ----

TEST(RecurrWeekdays, FormCodesAndDayOfWeekAreInverse) {
    // Checks the recurrence tab's helpers against literal expectations, building no page except
    // where the run-day HTML needs the page fixture's sink and request. The form-to-schedule and
    // schedule-to-form tests are table driven. Each row goes through MapFormToSchedule or
    // MapScheduleToForm, and the whole result is compared in one string so every field is covered.
    // The month-key tests pin today to 14 Dec 2026, so every fallback equals a known date. The
    // run-day tests fill a calendar-day list taken from an in-memory property bag, and the
    // expected texts show message ids with their arguments as "{id|...}".
    const LONG expected[] = {2, 3, 4, 5, 6, 7, 1};
    // Form code 0 maps to day-of-week 2 and code 6 wraps to 1, so code n becomes n+2 except for
    // the last one. GetWeekdayListText below names 2 Monday and 1 Sunday, so the form counts from
    // Monday and the stored numbering from Sunday. Checking both calls on the same pair proves
    // that they invert each other on these seven values.
    for (LONG code = 0; code < 7; ++code) {
        EXPECT_EQ(WeekdayFormCodeToDayOfWeek(code), expected[code]) << code;
        EXPECT_EQ(DayOfWeekToWeekdayFormCode(expected[code]), code) << code;
    }
    // Outside 0 to 6 the form code yields 0, the same value that GetWeekdayListText(0) turns into
    // the list of all seven days.
    for (LONG outside : {-1, 7, 100}) EXPECT_EQ(WeekdayFormCodeToDayOfWeek(outside), 0) << outside;
    // The reverse call refuses with -1 rather than 0, and it refuses 0 as well, so a day-of-week
    // of 0 has no single checkbox.
    for (LONG outside : {0, 8, -3}) EXPECT_EQ(DayOfWeekToWeekdayFormCode(outside), -1) << outside;
}

// ---- form to schedule ----

struct FormCase {
    // The posted type and interval exactly as the form sends them, and the choice
    // MapFormToSchedule must return for them.
    const char16_t* type;
    const char16_t* interval;
    RecurrenceChoice choice;
};

TEST(RecurrFormToSchedule, TypeIgnoresCaseIntervalIsExact) {
    // Type letters match in either case ("N", "O", "D", "C" and "K" behave like lower case), but
    // the interval must be the exact digits: " 1" and "01" are refused for "d". An interval
    // outside a type's codes does not fail the same way everywhere: "d" 7 is Refused while "m" 11
    // is NoRecurrence. Under "o", 1 and 2 mean run now while 3 or empty means once. "c" ignores
    // its interval, and unknown, empty or doubled letters give NoRecurrence.
    const FormCase cases[] = {
        {u"n", u"", RecurrenceChoice::RunNow},          {u"N", u"7", RecurrenceChoice::RunNow},
        {u"o", u"1", RecurrenceChoice::RunNow},         {u"O", u"2", RecurrenceChoice::RunNow},
        {u"o", u"3", RecurrenceChoice::Once},           {u"o", u"", RecurrenceChoice::Once},
        {u"d", u"1", RecurrenceChoice::EveryDay},       {u"d", u"2", RecurrenceChoice::EveryDay},
        {u"d", u"4", RecurrenceChoice::HoursMinutes},   {u"D", u"5", RecurrenceChoice::EveryXDays},
        {u"d", u"7", RecurrenceChoice::Refused},        {u"d", u" 1", RecurrenceChoice::Refused},
        {u"d", u"01", RecurrenceChoice::Refused},       {u"w", u"9", RecurrenceChoice::Weekdays},
        {u"m", u"2", RecurrenceChoice::NthDay},         {u"m", u"3", RecurrenceChoice::WeekdayOfWeek},
        {u"m", u"6", RecurrenceChoice::EveryXMonths},   {u"m", u"7", RecurrenceChoice::FirstMonday},
        {u"m", u"10", RecurrenceChoice::LastDay},       {u"m", u"11", RecurrenceChoice::NoRecurrence},
        {u"c", u"", RecurrenceChoice::ByCalendar},      {u"C", u"5", RecurrenceChoice::ByCalendar},
        {u"x", u"1", RecurrenceChoice::NoRecurrence},   {u"", u"", RecurrenceChoice::NoRecurrence},
        {u"nn", u"", RecurrenceChoice::NoRecurrence},   {u"k", u"1", RecurrenceChoice::Kept},
        {u"K", u"", RecurrenceChoice::Kept},
    };
    // Failure messages print both inputs through Utf8 so the failing row is visible.
    for (const FormCase& c : cases)
        EXPECT_EQ(MapFormToSchedule(c.type, c.interval), c.choice)
            << Utf8(c.type) << " / " << Utf8(c.interval);
    // The single-purpose checks keep the same case rule: "N" counts as run now, while a doubled
    // "cc" is not a calendar type.
    EXPECT_TRUE(IsRunNowFormType(u"N"));
    EXPECT_TRUE(IsCalendarFormType(u"C"));
    EXPECT_FALSE(IsCalendarFormType(u"cc"));
}

// ---- schedule to form ----

struct ScheduleCase {
    const char* name;
    // Input to MapScheduleToForm; only the members a case sets differ from their defaults.
    RecurrenceScheduleFacts facts;
    const char16_t* formType;
    const char16_t* interval;
    const char16_t* extra;  // "days hours minutes months week weekdayCode dayOfMonth checks"
};

// Flattens the form's numeric fields in the order given on ScheduleCase::extra and appends one
// mark per weekday checkbox, 'x' for checked and '.' for not, so a case compares the whole form in
// one string. For example, checks on the first and last box give "x.....x".
std::u16string Extra(const RecurrenceForm& f) {
    std::u16string checks;
    for (bool on : f.weekdays) checks += on ? u'x' : u'.';
    return f.days.str() + u" " + f.hours.str() + u" " + f.minutes.str() + u" " + f.months.str() + u" " +
           f.week.str() + u" " + f.weekdayCode.str() + u" " + f.dayOfMonth.str() + u" " + checks;
}

// Sets only the schedule type and the event flag, the two inputs most cases vary; callers then set
// the members their case needs.
RecurrenceScheduleFacts Facts(LONG type, bool events = false) {
    RecurrenceScheduleFacts f;
    f.type = type;
    f.withEvents = events;
    return f;
}

TEST(RecurrScheduleToForm, EveryTypeWithAndWithoutEvents) {
    std::vector<ScheduleCase> cases;
    // What every case without its own extra expects: days 1, hours 1, minutes 0, months 1, week 1,
    // weekday code 0, day of month 15 and no weekday checked.
    const std::u16string defaults = u"1 1 0 1 1 0 15 .......";
    // A null extra means the case expects defaults; the lambda appends to cases by reference.
    auto add = [&](const char* name, RecurrenceScheduleFacts f, const char16_t* type, const char16_t* interval,
                   const char16_t* extra = nullptr) { cases.push_back({name, f, type, interval, extra}); };
    // With events the same schedule yields a different interval code: once goes from 3 to 4 here,
    // and by calendar below gives 2.
    add("once", Facts(0), u"o", u"3");
    add("once, events", Facts(0, true), u"o", u"4");
    auto now = Facts(0);
    now.rightNow = true;
    add("run now", now, u"n", u"");
    now.withEvents = true;
    // Run now without events is type "n" with an empty interval, but with events it is "o" with
    // interval 2, which MapFormToSchedule reads back as RunNow.
    add("run now, events", now, u"o", u"2");
    auto hourly = Facts(1);
    // The comma operator sets both members; they land in the hours and minutes slots of extra (3
    // and 45) while days keeps its 1.
    hourly.intervalHours = 3, hourly.intervalMinutes = 45;
    add("hourly", hourly, u"d", u"3", u"1 3 45 1 1 0 15 .......");
    auto daily = Facts(2);
    // An interval of 0 days shows the same as 1, with the days field left at its default 1.
    add("days 0", daily, u"d", u"1");
    daily.intervalDays = 1;
    add("days 1", daily, u"d", u"1");
    daily.intervalDays = 7;
    daily.withEvents = true;
    // Seven days with events gives interval 6 and writes 7 into the days slot.
    add("days 7, events", daily, u"d", u"6", u"7 1 0 1 1 0 15 .......");
    auto weekly = Facts(3);
    // Entries are {week, day-of-week}: day-of-week 2 becomes form code 0 and 1 becomes code 6, so
    // the first and last boxes are checked.
    weekly.entries = {{0, 2}, {0, 1}};
    add("type 3", weekly, u"w", u"1", u"1 1 0 1 1 0 15 x.....x");
    auto monthly = Facts(4, true);
    monthly.intervalMonths = 3;
    // Three months lands in the fourth slot of extra.
    add("months", monthly, u"m", u"6", u"1 1 0 3 1 0 15 .......");
    auto nth = Facts(5);
    nth.intervalNthDay = 20;
    // The nth day replaces the default 15 in the day-of-month slot.
    add("nth day", nth, u"m", u"1", u"1 1 0 1 1 0 20 .......");
    add("first Monday", Facts(6), u"m", u"7");
    add("last day", Facts(7, true), u"m", u"10");
    auto sunday = Facts(8);
    sunday.entries = {{2, 1}};
    // Week 2 goes to the week slot, and day-of-week 1 is converted by DayOfWeekToWeekdayFormCode
    // to 6.
    add("week 2 Sunday", sunday, u"m", u"3", u"1 1 0 1 2 6 15 .......");
    auto weekdays = Facts(8);
    // Type 8 with only week-0 entries is shown as weekly: day-of-week 3 and 7 become codes 1 and
    // 5, giving ".x...x.".
    weekdays.entries = {{0, 3}, {0, 7}};
    add("weekdays", weekdays, u"w", u"1", u"1 1 0 1 1 0 15 .x...x.");
    add("by calendar", Facts(9, true), u"c", u"2");

    // What no choice of the form writes back as stored is shown as kept, never as another kind.
    add("unknown type", Facts(12), u"k", u"1");
    add("unknown type, events", Facts(-1, true), u"k", u"2");
    // Each kept case below is a stored shape that the weekly or monthly form cannot reproduce; the
    // interval still follows events, 1 without and 2 with.
    add("type 8 without entries", Facts(8), u"k", u"1");
    add("type 3 without entries", Facts(3, true), u"k", u"2");
    auto mixed = Facts(8, true);
    mixed.entries = {{0, 2}, {3, 4}};
    add("weekly and monthly entries", mixed, u"k", u"2");
    auto twoMonthly = Facts(8);
    twoMonthly.entries = {{1, 2}, {3, 4}};
    add("two week-of-month entries", twoMonthly, u"k", u"1");
    auto anyDay = Facts(8);
    // Day-of-week 0 has no checkbox, so one such entry makes the whole list kept.
    anyDay.entries = {{0, 3}, {0, 0}};
    add("an entry on any weekday", anyDay, u"k", u"1");
    auto dated = Facts(8);
    // The third member marks an entry as dated, which no weekday box can express.
    dated.entries = {{0, 3}, {0, 4, true}};
    add("a dated entry", dated, u"k", u"1");
    auto weekOfType3 = Facts(3);
    // Type 3 takes only week-0 entries, so an entry in week 2 keeps the schedule.
    weekOfType3.entries = {{2, 3}};
    add("type 3 with an entry in a week", weekOfType3, u"k", u"1");

    for (const ScheduleCase& c : cases) {
        // A fresh form per case, so no value carries over from the previous case.
        RecurrenceForm form;
        MapScheduleToForm(c.facts, form);
        EXPECT_EQ(form.formType.str(), std::u16string(c.formType)) << c.name;
        EXPECT_EQ(form.interval.str(), std::u16string(c.interval)) << c.name;
        EXPECT_EQ(Extra(form), c.extra ? std::u16string(c.extra) : defaults) << c.name;
    }
}

TEST(RecurrScheduleToForm, UrlKeysTakenOnlyWhenAllFourAreSound) {
    // One URL's type, interval, retry count and retry interval, and whether all four are accepted
    // together.
    struct Row {
        const char16_t *type, *interval, *count, *every;
        bool taken;
    } rows[] = {
        {u"c", u"2", u"3", u"10", true},   {u"n", u"", u"0", u"-5", true},    {u"m", u"10", u"1", u"1", true},
        {u"\"><b>", u"1", u"1", u"1", false}, {u"C", u"1", u"1", u"1", false}, {u"d", u"11", u"1", u"1", false},
        {u"d", u"0", u"1", u"1", false},   {u"d", u"01", u"1", u"1", false},  {u"d", u"1;x", u"1", u"1", false},
        {u"d", u"1", u"x", u"1", false},   {u"d", u"1", u"1", u"", false},    {u"d", u"1", u"1", u"9999999999", false},
        {u"k", u"2", u"0", u"0", true},    {u"K", u"1", u"0", u"0", false},
    };
    // Accepted rows include a negative every and a zero count, so those values are checked only as
    // numbers. Refused rows include markup as a type and an upper-case "C" or "K", so case matters
    // here, unlike in MapFormToSchedule. Interval 11, 0, "01" or "1;x", a count that is no number,
    // an empty every and 9999999999, which is too wide, are refused as well.
    for (const Row& r : rows) {
        // Both outputs start at -7, so a refused call that still wrote them would show.
        LONG count = -7, every = -7;
        EXPECT_EQ(AcceptUrlRecurrence(r.type, r.interval, r.count, r.every, count, every), r.taken)
            << Utf8(r.type) << "/" << Utf8(r.interval) << "/" << Utf8(r.count) << "/" << Utf8(r.every);
        if (r.taken) {
            int64_t c = 0, e = 0;
            // On acceptance the outputs must equal what ReadPostedNumber yields for the same text
            // under FieldRanges::Long, so both readers agree; for example, every "-5" must give
            // -5.
            ReadPostedNumber(r.count, FieldRanges::Long, c);
            ReadPostedNumber(r.every, FieldRanges::Long, e);
            EXPECT_EQ(count, c);
            EXPECT_EQ(every, e);
        } else {
            // A refusal leaves count as it was.
            EXPECT_EQ(count, -7);
        }
    }
}

// ---- month keys ----

class RecurrMonthKeys : public ::testing::Test {
protected:
    // Pins today so the fallback for a bad key is a known date; TearDown unpins it so later tests
    // see the real clock.
    void SetUp() override { SDate::SetTodayForTesting(SDate(2026, 12, 14)); }
    void TearDown() override { SDate::SetTodayForTesting(std::nullopt); }
};

TEST_F(RecurrMonthKeys, MalformedKeysAreToday) {
    const SDate today(2026, 12, 14);
    // Each key lacks a part, has text around a number, or is out of range: month 0, 13 or 257, or
    // year 0, 10000 or 65537. All give today itself, 14 Dec, not a first of month.
    for (const char16_t* key : {u"2005", u"2005_", u"x_3", u"2005_13", u"2005_0", u"2005_257", u"0_3", u"10000_1",
                                u"_3", u"", u"2005_3x", u"2005_ 3", u"65537_3"})
        EXPECT_EQ(ParseMonthKey(key), today) << Utf8(key);
    // A sound key gives the first day of its month, and year 9999 with month 12 is still accepted.
    EXPECT_EQ(ParseMonthKey(u"2005_3"), SDate(2005, 3, 1));
    EXPECT_EQ(ParseMonthKey(u"9999_12"), SDate(9999, 12, 1));
    // A third part is refused rather than read as a day.
    EXPECT_EQ(ParseMonthKey(u"2005_3_7"), today);
}

TEST_F(RecurrMonthKeys, FormatNamesTheMonthAndRoundTrips) {
    // The day is dropped, so 1 and 31 March share "2005_3", and the month has no leading zero.
    EXPECT_EQ(FormatMonthKey(SDate(2005, 3, 1)).str(), u"2005_3");
    EXPECT_EQ(FormatMonthKey(SDate(2005, 3, 31)).str(), u"2005_3");
    EXPECT_EQ(FormatMonthKey(SDate(2005, 12, 9)).str(), u"2005_12");
    // A round trip keeps the year and month and moves the day to 1.
    EXPECT_EQ(ParseMonthKey(FormatMonthKey(SDate(1999, 11, 30))), SDate(1999, 11, 1));
}

// ---- run-day entries in words ----

TEST(RecurrRunDayTexts, WeekdayList) {
    // Zero lists all seven days starting with Monday; 1 to 7 name one day each, 1 being Sunday and
    // 7 Saturday; 8 and -1 give empty text.
    EXPECT_EQ(GetWeekdayListText(0).str(), u"Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday");
    EXPECT_EQ(GetWeekdayListText(3).str(), u"Tuesday");
    EXPECT_EQ(GetWeekdayListText(1).str(), u"Sunday");
    EXPECT_EQ(GetWeekdayListText(7).str(), u"Saturday");
    EXPECT_EQ(GetWeekdayListText(8).str(), u"");
    EXPECT_EQ(GetWeekdayListText(-1).str(), u"");
}

struct EntryCase {
    const char* name;
    // The eight numbers in DescribeScheduleCalendarDay's argument order; 0 means the part is not
    // set.
    LONG startDay, startMonth, startYear, endDay, endMonth, endYear, weekNumber, dayOfWeek;
    const char16_t* text;
};

TEST(RecurrRunDayTexts, DescribeEachShape) {
    // Echo resources make each message render as its id and arguments, so the expected texts below
    // show "{id|...}".
    EchoResources echo;
    // Which message is chosen depends on which parts are set. A full date pair, a day with years,
    // a day alone, months with a week, months with a week and weekday, a yearly date range with a
    // weekday, and years alone each give a different id. Week 9 is no week word, so its slot is
    // left empty while the rest of the text is still built.
    const EntryCase cases[] = {
        {"one dated day", 5, 6, 2004, 5, 6, 2004, 0, 0, u"{61055|June|5|2004|June|5|2004}"},
        {"dated range", 5, 6, 2004, 7, 6, 2004, 0, 0, u"{61005|June|5|2004|June|7|2004}"},
        {"same day of every month, years", 5, 0, 2004, 5, 0, 2006, 0, 0, u"{61065|{61105}|{61105}|2004|2006}"},
        {"days of every month", 15, 0, 0, 15, 0, 0, 0, 0, u"{61070|{61115}|{61115}}"},
        {"months, last week", 0, 3, 0, 0, 5, 0, 6, 0, u"{61027|March|May}"},
        {"months, second week", 0, 3, 0, 0, 5, 0, 2, 0, u"{61028|March|May|{61102}}"},
        {"months, last Monday", 0, 3, 0, 0, 5, 0, 6, 2, u"{61026|March|May|{61132}|Monday}"},
        {"yearly, Fridays", 1, 4, 0, 30, 9, 0, 0, 6, u"{61009|April|1|September|30|Friday}"},
        {"years", 0, 0, 2004, 0, 0, 2006, 0, 0, u"{61035|2004|2006}"},
        {"bad week word", 0, 3, 0, 0, 5, 0, 9, 2, u"{61026|March|May||Monday}"},
    };
    // Each case passes 1024 as the last argument, under which these English names appear.
    for (const EntryCase& c : cases)
        EXPECT_EQ(DescribeScheduleCalendarDay(c.startDay, c.startMonth, c.startYear, c.endDay, c.endMonth,
                                              c.endYear, c.weekNumber, c.dayOfWeek, 1024)
                      .str(),
                  std::u16string(c.text))
            << c.name;
    // Month and weekday names follow the locale.
    EXPECT_EQ(DescribeScheduleCalendarDay(0, 3, 0, 0, 5, 0, 0, 2, 0x0407).str(), u"{61029|März|Mai|Montag}");
}

// Gives the run-day HTML a real entry list. SetUp writes a report prog id into an in-memory bag,
// reads scheduling info from it and keeps its calendar-day list; each test then fills the list
// with Add and reads the result with Html.
class RecurrRunDayEntries : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        bag = static_cast<IPropBag*>(repository::MemoryPropBag::Create());
        ASSERT_EQ(repository::WriteBagValue(bag, WP_QO_PROGID_W, CComVariant(u"KorvaneEnterprise.Report")), S_OK);
        ASSERT_EQ(repository::GetObjectSchedulingInfo(bag, 12, &info), S_OK);
        ASSERT_EQ(info->get_CalendarDays(&days), S_OK);
    }
    // The parameters come in the entry's own order, with dayOfWeek before week as days->Add takes
    // them.
    void Add(LONG sd, LONG sm, LONG sy, LONG ed, LONG em, LONG ey, LONG dayOfWeek, LONG week) {
        ASSERT_EQ(days->Add(sd, sm, sy, ed, em, ey, dayOfWeek, week, nullptr), S_OK);
    }
    std::u16string Html() {
        // The text starts as "untouched", so an empty result proves that the builder overwrote it.
        SWCharString html(u"untouched");
        EXPECT_TRUE(BuildRunDayEntriesHTML(Sink(), info, 1024, html));
        return html.str();
    }
    CComPtr<IPropBag> bag;
    CComPtr<ISSchedulingInfo> info;
    CComPtr<ISScheduleCalendarDays> days;
};

TEST_F(RecurrRunDayEntries, BlocksInOrderAndDatedEntriesDescribed) {
    // An empty list still succeeds and writes empty text, not the sentinel.
    EXPECT_EQ(Html(), u"");  // no entries: no block
    // Day-of-week 2 in week 6 forms the only block, with the weekday named and the week number as
    // an argument.
    Add(0, 0, 0, 0, 0, 0, 2, 6);
    EXPECT_EQ(Html(), u"[11633|<tr><td class='list'>{48036|Monday|6}</td></tr>]");

    // Dated entries, in index order, go to the last block; a day of every month is described.
    Add(15, 0, 0, 15, 0, 0, 0, 0);
    // Week-0 weekday entries (Tuesday, then day 0 as all seven days) form their own block ahead of
    // the week block, even though the week entry was added first.
    Add(0, 0, 0, 0, 0, 0, 3, 0);
    // A year range with a weekday is dated and is described with the years and the weekday.
    Add(0, 0, 2004, 0, 0, 2006, 2, 0);
    Add(0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Html(),
              u"[11632|<tr><td class='list'>Tuesday</td></tr>"
              u"<tr><td class='list'>Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday</td></tr>]"
              u"[11633|<tr><td class='list'>{48036|Monday|6}</td></tr>]"
              u"[11633|<tr><td class='list'>{61070|{61115}|{61115}}</td></tr>"
              u"<tr><td class='list'>{61034|2004|2006|Monday}</td></tr>]");
}

// Day 15 with week 0 and day-of-week 0 goes only to the dated block, not the weekday block,
// although its week is 0.
TEST_F(RecurrRunDayEntries, OnlyDayFifteenIsDescribedNotListedAsWeekZero) {
    Add(15, 0, 0, 15, 0, 0, 0, 0);
    EXPECT_EQ(Html(), u"[11633|<tr><td class='list'>{61070|{61115}|{61115}}</td></tr>]");
}

// Without a week entry only the weekday and dated blocks are written.
TEST_F(RecurrRunDayEntries, WeekdayAndDatedWithoutWeekBlock) {
    Add(0, 0, 0, 0, 0, 0, 5, 0);
    Add(5, 6, 2004, 5, 6, 2004, 0, 0);
    EXPECT_EQ(Html(), u"[11632|<tr><td class='list'>Thursday</td></tr>]"
                      u"[11633|<tr><td class='list'>{61055|June|5|2004|June|5|2004}</td></tr>]");
}

TEST_F(RecurrRunDayEntries, UnreadableListIsReportedAndLeavesTheTextAlone) {
    SWCharString html(u"untouched");
    // A null scheduling info fails, leaves the text as it was and records a report on the request.
    EXPECT_FALSE(BuildRunDayEntriesHTML(Sink(), nullptr, 1024, html));
    EXPECT_EQ(html.str(), u"untouched");
    EXPECT_FALSE(request->Reports().empty());
}

}  // namespace
