// The Calendar's answers for a span of months (one walk over its rules) against its answers one
// call at a time, on random calendars: run days against RunDay, each day's groups against
// get_GroupIDs, each group's facts against MoreThanOneDay and get_GroupDescriptions. Also what a
// span leaves out: invalid rules, rules that cannot be read (counted), requests out of range.
#include <array>
#include <random>
#include <set>

#include "calendar_rules_fixture.h"
#include "calendarspan.h"
#include "ccalendarday.h"
#include "uvohelper/propnames.h"

namespace {

using calrules::Dates;
using calrules::Stored;
using calrules::TestRule;
using calrules::WithPattern;

// 268435456, the largest year the span accepts. The last era of random calendars ends exactly on
// it, and the refused request "past the last year" starts in it.
constexpr LONG kMaxYear = 0x10000000;

// Flattens a stored rule into its nine values, in constructor order, so that two rules compare
// with one EXPECT_EQ and a mismatch prints every field.
std::array<LONG, 9> Fields(const StoredRule& r) {
    return {r.startDay, r.startMonth, r.startYear, r.endDay, r.endMonth, r.endYear, r.dayOfWeek, r.weekNumber, r.groupID};
}

class CalendarSpanTest : public calrules::CalendarRulesTest {
protected:
    // Reaches the span answer by querying the Calendar for the interface. If it is missing, the
    // test fails and E_NOINTERFACE is returned, so the caller's ASSERT also fails instead of
    // calling through a null pointer.
    HRESULT Answer(const CalendarSpanRequest& request, CalendarSpan& span) {
        CComQIPtr<ICalendarSpan> spans(calendar);
        EXPECT_TRUE(spans);
        return spans ? spans->AnswerSpan(&request, &span) : E_NOINTERFACE;
    }
    // Deletes item 1 as many times as the collection held rules. Each delete shifts the rest down,
    // so the loop empties the collection whatever its size, and does nothing on a count of zero.
    void ClearRules() {
        LONG count = 0;
        ASSERT_EQ(days->get_Count(&count), S_OK);
        for (; count > 0; --count) ASSERT_EQ(days->Delete(CComVariant(LONG(1))), S_OK);
    }
    // Reads every description of a group, 1-based, as the one-call answer gives them. A null BSTR
    // becomes an empty string so it can be compared with the span's copy. If the collection cannot
    // be read, the count stays 0 and the result is empty.
    std::vector<std::u16string> Descriptions(LONG group) {
        CComPtr<ISGroupDescriptions> texts;
        std::vector<std::u16string> out;
        EXPECT_EQ(calendar->get_GroupDescriptions(group, &texts), S_OK);
        LONG count = 0;
        if (texts) {
            EXPECT_EQ(texts->get_Count(&count), S_OK);
        }
        for (LONG i = 1; i <= count; ++i) {
            CComBSTR text;
            EXPECT_EQ(texts->get_Item(CComVariant(i), &text), S_OK);
            out.push_back(text.m_str ? text.m_str : u"");
        }
        return out;
    }
};

TEST_F(CalendarSpanTest, AgreesWithTheOneCallAnswersOnRandomCalendars) {
    // A fixed seed builds the same 120 calendars on every run, so any failure repeats.
    std::mt19937 random(20080311);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // Gives 0, the "any" value, about one time in three and otherwise a value in the range, so
    // rules mix set and open fields.
    auto maybe = [&](int low, int high) { return pick(0, 2) == 0 ? 0 : pick(low, high); };
    // The years of the rules and of the spans: today's, the change of 1582, the ends of the era.
    const std::pair<int, int> eras[] = {{2006, 2010}, {1581, 1583}, {1, 3}, {kMaxYear - 3, kMaxYear}};
    constexpr LONG kDescriptions = 3;
    for (int calendarNumber = 0; calendarNumber < 120; ++calendarNumber) {
        // Cycles through the four year ranges, giving each 30 calendars.
        const auto [first, last] = eras[calendarNumber % 4];
        ClearRules();
        const int rules = pick(1, 18);
        for (int r = 0; r < rules; ++r) {
            const LONG group = pick(1, 5);
            if (pick(0, 9) == 0) {  // a single date, so that groups of two single dates occur
                // Days stop at 28, so the single date exists in every month of every year.
                const LONG y = pick(first, last), m = pick(1, 12), d = pick(1, 28);
                AddRule(Dates(d, m, y, d, m, y, group));
                continue;
            }
            LONG sy = maybe(first, last), sm = maybe(1, 12), sd = maybe(1, 31);
            // The end year is up to two years after the start, clamped to kMaxYear. The end month
            // is never before the start month, and each end field stays 0 when its start field is
            // 0.
            LONG ey = sy ? std::min(sy + pick(0, 2), kMaxYear) : 0, em = sm ? pick(sm, 12) : 0, ed = sd ? pick(1, 31) : 0;
            // Without a year, a same-month rule whose end day comes before its start day fails the
            // pattern check. Raising the end day to the start day keeps it valid.
            if (sm && !sy && em == sm && ed < sd) ed = sd;
            const LONG dow = maybe(1, 7), week = maybe(1, 6);
            TestRule rule = WithPattern(Dates(sd, sm, sy, ed, em, ey, group), dow, week);
            // Rules that fail the check are dropped, except one in four, which is stored raw so
            // the span must leave it out.
            if (!IsValidDayPattern(sd, sm, sy, ed, em, ey, dow, week)) {
                if (pick(0, 3) == 0) AddRule(Stored(rule));  // an invalid rule stored as it is
                continue;
            }
            AddRule(rule);
        }

        CalendarSpanRequest request;
        // Leaves at least one later year when the era has one; std::max keeps the range non-empty
        // when first equals last.
        request.firstYear = pick(first, std::max(first, last - 1));
        request.firstMonth = pick(1, 12);
        request.monthCount = pick(1, 14);
        request.groups = true;
        request.maxDescriptions = kDescriptions;
        request.rules = true;
        // A span that would run past the last year is refused; start it early enough.
        while (request.firstYear + (request.firstMonth - 1 + request.monthCount - 1) / 12 > kMaxYear)
            --request.firstYear;
        CalendarSpan span;
        // The last month falls in firstYear + (firstMonth - 1 + monthCount - 1) / 12. For example,
        // year kMaxYear - 1, month 12 and 14 months give (11 + 13) / 12 = 2, which is past the
        // limit, so the loop first moved the start back to kMaxYear - 2.
        ASSERT_EQ(Answer(request, span), S_OK);
        ASSERT_EQ(span.months.size(), size_t(request.monthCount));
        // Every stored rule here can be read, invalid ones included. Invalid rules are left out
        // without being counted as unread.
        EXPECT_EQ(span.unreadRules, 0);

        std::set<LONG> shown;
        for (const CalendarSpanMonth& month : span.months) {
            // Run flags and groups are indexed by the day number itself, so slot 0 is never read.
            for (LONG day = 1; day <= 31; ++day) {
                const std::string where = "calendar " + std::to_string(calendarNumber) + ", " +
                                          std::to_string(month.year) + "-" + std::to_string(month.month) + "-" +
                                          std::to_string(day);
                // Days a month lacks, such as 30 February, must be neither run nor grouped.
                if (!MorLib400::SDate(month.year, month.month, day).IsValid()) {
                    EXPECT_FALSE(month.run[size_t(day)]) << where;
                    EXPECT_TRUE(month.groups[size_t(day)].empty()) << where;
                    continue;
                }
                VARIANT_BOOL run = VARIANT_FALSE;
                ASSERT_EQ(calendar->RunDay(day, month.month, month.year, &run), S_OK) << where;
                EXPECT_EQ(month.run[size_t(day)], run != VARIANT_FALSE) << where;
                CComPtr<ISGroupIDs> ids;
                ASSERT_EQ(calendar->get_GroupIDs(day, month.month, month.year, &ids), S_OK) << where;
                EXPECT_EQ(month.groups[size_t(day)], IdsOf(ids)) << where;
                shown.insert(month.groups[size_t(day)].begin(), month.groups[size_t(day)].end());
            }
        }
        std::set<LONG> described;
        // descriptionCount must equal the full number of texts, while descriptions holds only the
        // first kDescriptions of them, in the same order.
        for (const auto& [group, facts] : span.groups) {
            described.insert(group);
            VARIANT_BOOL several = VARIANT_FALSE;
            ASSERT_EQ(calendar->MoreThanOneDay(group, &several), S_OK);
            EXPECT_EQ(facts.moreThanOneDay, several != VARIANT_FALSE) << "group " << group;
            const std::vector<std::u16string> texts = Descriptions(group);
            EXPECT_EQ(facts.descriptionCount, LONG(texts.size())) << "group " << group;
            ASSERT_EQ(facts.descriptions.size(), std::min(texts.size(), size_t(kDescriptions))) << "group " << group;
            for (size_t i = 0; i < facts.descriptions.size(); ++i)
                EXPECT_EQ(facts.descriptions[i].str(), texts[i]) << "group " << group;
        }
        // The span describes exactly the groups that appear on its days, no more and no fewer.
        EXPECT_EQ(described, shown);

        // The valid rules, in collection order.
        LONG count = 0;
        ASSERT_EQ(days->get_Count(&count), S_OK);
        std::vector<StoredRule> valid;
        // Builds the expected list by reading each stored rule back and keeping only the valid
        // ones, in collection order, which the span's rules must follow.
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISBusinessCalendarDay> day;
            ASSERT_EQ(days->get_Item(CComVariant(i), &day), S_OK);
            StoredRule rule;
            ASSERT_EQ(ReadStoredRule(day, rule), S_OK);
            if (rule.IsValid()) valid.push_back(rule);
        }
        ASSERT_EQ(span.rules.size(), valid.size());
        for (size_t i = 0; i < valid.size(); ++i) EXPECT_EQ(Fields(span.rules[i]), Fields(valid[i])) << "rule " << i;
    }
}

TEST_F(CalendarSpanTest, RunDaysAloneUnreadableRulesAndRefusedRequests) {
    // Adds a weekday-3 rule over March of any year in group 4, and 20 to 21 March 2008 in group 5.
    AddRules({WithPattern(Dates(0, 3, 0, 0, 3, 0, 4), 3, 0), Dates(20, 3, 2008, 21, 3, 2008, 5)});
    CalendarSpanRequest request;
    request.firstYear = 2008;
    request.firstMonth = 3;
    CalendarSpan span;
    ASSERT_EQ(Answer(request, span), S_OK);  // run days alone: no groups, no rules
    // Day 4 runs through the weekday rule and day 20 through the dated one; day 5 is matched by
    // neither.
    EXPECT_TRUE(span.months[0].run[4] && span.months[0].run[20] && !span.months[0].run[5]);
    EXPECT_TRUE(span.months[0].groups[4].empty());
    EXPECT_TRUE(span.groups.empty());
    EXPECT_TRUE(span.rules.empty());

    // The first read of a weekday fails: that rule is left out and counted, the other one stays.
    repository::FailPropBagOperation(repository::PropBagOp::BagGetItem, E_ACCESSDENIED, WP_QO_DAYS_OF_WEEK_W, 1);
    request.groups = true;
    ASSERT_EQ(Answer(request, span), S_OK);
    repository::ClearPropBagFailures();
    EXPECT_EQ(span.unreadRules, 1);
    // Without the weekday rule, day 4 no longer runs. Day 20 still shows group 5, now that groups
    // are requested.
    EXPECT_FALSE(span.months[0].run[4]);
    EXPECT_EQ(span.months[0].groups[20], std::vector<LONG>{5});

    // Each request breaks one limit and must be refused with E_INVALIDARG. For example, year
    // kMaxYear, month 12 and 2 months reach (11 + 1) / 12 = 1 year past it.
    const std::pair<const char*, CalendarSpanRequest> refused[] = {
        {"month 0", {2008, 0, 1}},
        {"month 13", {2008, 13, 1}},
        {"no months", {2008, 1, 0}},
        {"too many months", {2008, 1, CalendarSpanRequest::kMaxMonths + 1}},
        {"a negative year", {-1, 1, 1}},
        {"past the last year", {kMaxYear, 12, 2}},
        {"negative descriptions", {2008, 1, 1, true, -1}},
    };
    for (const auto& [what, bad] : refused) EXPECT_EQ(Answer(bad, span), E_INVALIDARG) << what;
    CComQIPtr<ICalendarSpan> spans(calendar);
    // A null request or a null output is refused with E_POINTER, not E_INVALIDARG.
    EXPECT_EQ(spans->AnswerSpan(nullptr, &span), E_POINTER);
    EXPECT_EQ(spans->AnswerSpan(&request, nullptr), E_POINTER);
}

}  // namespace
