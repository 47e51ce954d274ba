// The Calendar's answers (run days, groups, descriptions, more than one day) read the stored rules
// at the time of each call: a change made through any call that changes them, the Calendar's, the
// collection's, a day object's, the bags' own or a write through the calendar's own Properties
// bag, is what the next answer of the same Calendar sees, exactly as a Calendar that never
// answered before sees it.
#include <functional>
#include <string>

#include "calendar_rules_fixture.h"
#include "com/dispatchstubs.h"
#include "morlib/swcharstring.h"
#include "uvohelper/propnames.h"

namespace {

using calrules::Dates;
using calrules::Pattern;
using repository::PropBagCallCount;
using repository::PropBagOp;

class AnswersFollowChanges : public calrules::CalendarRulesTest {
protected:
    static std::string Answers(ISCalendar* cal) { return calrules::AnswersText(cal); }

    // The answers of a Calendar made now over the same inner object.
    std::string FreshAnswers() {
        CComObject<CCalendar>* made = nullptr;
        EXPECT_EQ(CComObject<CCalendar>::CreateInstance(&made), S_OK);
        CComPtr<ISCalendar> fresh(made);
        EXPECT_EQ(made->Initialize(inner, VARIANT_FALSE), S_OK);
        return Answers(fresh);
    }

    // The days bag as a client reaches it through the Calendar's own Properties bag.
    CComPtr<IPropBag> DaysBag() {
        CComPtr<IPropBag> properties;
        EXPECT_EQ(calendar->get_Properties(&properties), S_OK);
        CComPtr<IPropBagProperty> property;
        if (properties) {
            EXPECT_EQ(properties->get_Item(CComVariant(WP_QO_TEMPLATE_DAYS_W), &property), S_OK);
        }
        CComPtr<IPropBag> bag;
        if (property) {
            EXPECT_EQ(property->get_NestedBag(&bag), S_OK);
        }
        return bag;
    }
    CComPtr<IBagCollection> DaysItems() {
        CComPtr<IBagCollection> items;
        DaysBag()->QueryInterface(IID_IBagCollection, reinterpret_cast<void**>(&items));
        return items;
    }
    CComPtr<IPropBag> RuleBag(LONG position) {
        CComVariant item;
        EXPECT_EQ(DaysItems()->get_Item(CComVariant(position), &item), S_OK);
        CComPtr<IPropBag> bag;
        if (item.vt == VT_DISPATCH && item.pdispVal)
            item.pdispVal->QueryInterface(IID_IPropBag, reinterpret_cast<void**>(&bag));
        return bag;
    }
    // Writes one field of an item bag as the stored form keeps it.
    static void PutField(IPropBag* rule, const char16_t* key, LONG value) {
        EXPECT_EQ(rule->Add(CComBSTR(key), CComVariant(value), 0, nullptr), S_OK);
    }
    // A new item bag holding a dated rule of the group.
    static CComPtr<IPropBag> DatedRuleBag(LONG day, LONG endDay, LONG group) {
        CComPtr<IPropBag> bag = repository::MemoryPropBag::Create().p;
        PutField(bag, WP_QO_DATES_START_DAY_W, day);
        PutField(bag, WP_QO_DATES_START_MONTH_W, 3);
        PutField(bag, WP_QO_DATES_START_YEAR_W, 2008);
        PutField(bag, WP_QO_DATES_END_DAY_W, endDay);
        PutField(bag, WP_QO_DATES_END_MONTH_W, 3);
        PutField(bag, WP_QO_DATES_END_YEAR_W, 2008);
        PutField(bag, WP_QO_GROUP_ID_W, group);
        return bag;
    }
    CComPtr<ISBusinessCalendarDay> Rule(LONG position) {
        CComPtr<ISBusinessCalendarDay> day;
        EXPECT_EQ(days->get_Item(CComVariant(position), &day), S_OK);
        return day;
    }
};

// 1-10 March, a single date on the 20th, and 11-12 March in the first group again (which
// simplification merges into the first rule).
const std::vector<calrules::TestRule> kRules = {
    Dates(1, 3, 2008, 10, 3, 2008, 1),
    Dates(20, 3, 2008, 20, 3, 2008, 2),
    Dates(11, 3, 2008, 12, 3, 2008, 1),
};

TEST_F(AnswersFollowChanges, EveryChangeOfTheRulesIsSeenByTheNextAnswer) {
    const struct {
        const char* change;
        std::function<void()> make;
    } changes[] = {
        {"Days.Add", [this] { AddRule(Dates(25, 3, 2008, 26, 3, 2008, 3)); }},
        {"Days.Delete", [this] { EXPECT_EQ(days->Delete(CComVariant(LONG(1))), S_OK); }},
        {"Day.put_StartDay", [this] { EXPECT_EQ(Rule(1)->put_StartDay(4), S_OK); }},
        {"Day.put_StartMonth", [this] { EXPECT_EQ(Rule(1)->put_StartMonth(2), S_OK); }},
        {"Day.put_StartYear", [this] { EXPECT_EQ(Rule(1)->put_StartYear(2007), S_OK); }},
        {"Day.put_EndDay", [this] { EXPECT_EQ(Rule(1)->put_EndDay(14), S_OK); }},
        {"Day.put_EndMonth", [this] { EXPECT_EQ(Rule(1)->put_EndMonth(4), S_OK); }},
        {"Day.put_EndYear", [this] { EXPECT_EQ(Rule(1)->put_EndYear(2009), S_OK); }},
        {"Day.put_DayOfWeek", [this] { EXPECT_EQ(Rule(1)->put_DayOfWeek(InfoStoreWeekDay(3)), S_OK); }},
        {"Day.put_WeekNumber", [this] { EXPECT_EQ(Rule(1)->put_WeekNumber(1), S_OK); }},
        {"Day.put_GroupID", [this] { EXPECT_EQ(Rule(1)->put_GroupID(4), S_OK); }},
        {"Calendar.Remove", [this] { EXPECT_EQ(calendar->Remove(5, 3, 2008, 6, 3, 2008), S_OK); }},
        {"Calendar.RemoveGroup", [this] { EXPECT_EQ(calendar->RemoveGroup(2), S_OK); }},
        {"Calendar.PrepareForCommit", [this] { EXPECT_EQ(calendarImpl->PrepareForCommit(0), S_OK); }},
        // The items themselves, behind the Calendar's back: a change of their number is seen.
        {"days bag Delete of an item",
         [this] { EXPECT_EQ(DaysBag()->Delete(CComVariant(u"2")), S_OK); }},
        {"item collection Add", [this] { EXPECT_EQ(DaysItems()->Add(nullptr), S_OK); }},
        {"item collection Delete", [this] { EXPECT_EQ(DaysItems()->Delete(CComVariant(LONG(3))), S_OK); }},
        {"item collection Clear", [this] { EXPECT_EQ(DaysItems()->Clear(), S_OK); }},
        // Writes through the calendar's own Properties bag, which no call of the plug-in sees.
        {"Properties: a field of rule 1 changed",
         [this] { PutField(RuleBag(1), WP_QO_DATES_START_DAY_W, 15); }},
        {"Properties: the weekday of rule 2 added", [this] { PutField(RuleBag(2), WP_QO_DAYS_OF_WEEK_W, 2); }},
        {"Properties: the group of rule 3 removed",
         [this] { EXPECT_EQ(RuleBag(3)->Delete(CComVariant(WP_QO_GROUP_ID_W)), S_OK); }},
        {"Properties: an item deleted and another added",
         [this] {
             EXPECT_EQ(DaysItems()->Delete(CComVariant(LONG(2))), S_OK);
             CComPtr<IPropBag> added;
             EXPECT_EQ(DaysItems()->Add(&added), S_OK);
             ASSERT_TRUE(added);
             PutField(added, WP_QO_DATES_START_DAY_W, 27);
             PutField(added, WP_QO_DATES_START_MONTH_W, 3);
             PutField(added, WP_QO_DATES_START_YEAR_W, 2008);
             PutField(added, WP_QO_DATES_END_DAY_W, 28);
             PutField(added, WP_QO_DATES_END_MONTH_W, 3);
             PutField(added, WP_QO_DATES_END_YEAR_W, 2008);
             PutField(added, WP_QO_GROUP_ID_W, 2);
         }},
        {"Properties: an item replaced",
         [this] {
             CComPtr<IPropBag> replacement = DatedRuleBag(22, 24, 1);
             EXPECT_EQ(DaysBag()->Add(CComBSTR(u"1"), CComVariant(static_cast<IDispatch*>(replacement.p)), 0, nullptr),
                       S_OK);
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        // A calendar of its own for each change.
        days.Release();
        calendar.Release();
        inner.Release();
        SetUp();
        AddRules(kRules);
        const std::string before = Answers(calendar);
        ASSERT_EQ(before, FreshAnswers());
        c.make();
        const std::string after = Answers(calendar);
        EXPECT_NE(after, before) << "the change must show in the answers, or the case shows nothing";
        EXPECT_EQ(after, FreshAnswers());
    }
}

// Nothing is kept between calls: the same answer asked twice reads the bags twice, each time
// the days property of the object once and the rules as much as its walk needs (RunDay stops at
// the first rule that covers the date, a rule whose weekday does not fit is left after two reads).
TEST_F(AnswersFollowChanges, EveryAnswerReadsTheBagsAtTheTimeOfTheCall) {
    AddRules(kRules);
    AddRule(Pattern(2, 0, 4));  // Mondays: left after its weekday and week on a Saturday
    const struct {
        const char* answer;
        std::function<void()> ask;
        unsigned long items, fields;
    } cases[] = {
        // 1 March 2008 is a Saturday, covered by the first rule: one rule read whole.
        {"RunDay, first rule covers", [this] { VARIANT_BOOL r; EXPECT_EQ(calendar->RunDay(1, 3, 2008, &r), S_OK); },
         1, 1 + 9},
        // 15 March 2008 (a Saturday) is covered by none: three rules whole, the Monday rule in two.
        {"RunDay, no rule covers", [this] { VARIANT_BOOL r; EXPECT_EQ(calendar->RunDay(15, 3, 2008, &r), S_OK); },
         4, 1 + 3 * 9 + 2},
        {"MoreThanOneDay", [this] { VARIANT_BOOL r; EXPECT_EQ(calendar->MoreThanOneDay(2, &r), S_OK); }, 4, 1 + 4 * 9},
        {"GroupDescriptions",
         [this] { CComPtr<ISGroupDescriptions> t; EXPECT_EQ(calendar->get_GroupDescriptions(1, &t), S_OK); }, 4, 1 + 4 * 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        for (int round = 0; round < 2; ++round) {
            repository::ResetPropBagCallCounts();
            c.ask();
            EXPECT_EQ(PropBagCallCount(PropBagOp::CollGetItem), c.items);
            EXPECT_EQ(PropBagCallCount(PropBagOp::BagGetItem), c.fields);
        }
    }
}

}  // namespace
