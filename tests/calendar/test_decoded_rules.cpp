// The rules the days collection decodes once for the Calendar's answers (run days, groups,
// descriptions, more than one day): a change made through any call that changes the stored rules,
// the Calendar's, the collection's, a day object's or the bags' own, is what the next answer sees,
// exactly as a Calendar that never answered before sees it.
#include <functional>
#include <string>

#include "calendar_rules_fixture.h"
#include "com/dispatchstubs.h"
#include "morlib/swcharstring.h"
#include "uvohelper/propnames.h"

namespace {

using calrules::Dates;
using repository::PropBagCallCount;
using repository::PropBagOp;

class DecodedRules : public calrules::CalendarRulesTest {
protected:
    // Everything the four answers say about March 2008 and groups 1 to 4, as one text.
    static std::string Answers(ISCalendar* cal) {
        std::string out;
        for (LONG day = 1; day <= 31; ++day) {
            VARIANT_BOOL run = VARIANT_FALSE;
            EXPECT_EQ(cal->RunDay(day, 3, 2008, &run), S_OK);
            out += run == VARIANT_TRUE ? "R" : "-";
            CComPtr<ISGroupIDs> ids;
            EXPECT_EQ(cal->get_GroupIDs(day, 3, 2008, &ids), S_OK);
            if (!ids) continue;
            for (LONG id : IdsOf(ids)) out += std::to_string(id) + ",";
            out += " ";
        }
        for (LONG group = 1; group <= 4; ++group) {
            VARIANT_BOOL several = VARIANT_FALSE;
            EXPECT_EQ(cal->MoreThanOneDay(group, &several), S_OK);
            out += "\n" + std::to_string(group) + (several == VARIANT_TRUE ? " several:" : " one:");
            CComPtr<ISGroupDescriptions> texts;
            EXPECT_EQ(cal->get_GroupDescriptions(group, &texts), S_OK);
            LONG count = 0;
            if (texts) texts->get_Count(&count);
            for (LONG i = 1; i <= count; ++i) {
                CComBSTR text;
                texts->get_Item(CComVariant(i), &text);
                out += " [" + MorLib400::Utf16ToUtf8(text.str()) + "]";
            }
        }
        return out;
    }

    // The answers of a Calendar made now over the same inner object, which has decoded nothing yet.
    std::string FreshAnswers() {
        CComObject<CCalendar>* made = nullptr;
        EXPECT_EQ(CComObject<CCalendar>::CreateInstance(&made), S_OK);
        CComPtr<ISCalendar> fresh(made);
        EXPECT_EQ(made->Initialize(inner, VARIANT_FALSE), S_OK);
        return Answers(fresh);
    }

    CComPtr<IPropBag> DaysBag() {
        CComPtr<IPropBagProperty> property;
        EXPECT_EQ(inner->properties->get_Item(CComVariant(WP_QO_TEMPLATE_DAYS_W), &property), S_OK);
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

TEST_F(DecodedRules, EveryChangeOfTheRulesIsSeenByTheNextAnswer) {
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

TEST_F(DecodedRules, AnAnswerReadsTheBagsAgainOnlyAfterAChange) {
    AddRules(kRules);
    VARIANT_BOOL run = VARIANT_FALSE;
    ASSERT_EQ(calendar->RunDay(5, 3, 2008, &run), S_OK);
    EXPECT_EQ(run, VARIANT_TRUE);

    repository::ResetPropBagCallCounts();
    ASSERT_EQ(calendar->RunDay(15, 3, 2008, &run), S_OK);
    EXPECT_EQ(run, VARIANT_FALSE);
    VARIANT_BOOL several = VARIANT_FALSE;
    ASSERT_EQ(calendar->MoreThanOneDay(2, &several), S_OK);
    EXPECT_EQ(several, VARIANT_FALSE);
    EXPECT_EQ(PropBagCallCount(PropBagOp::CollGetItem), 0u);
    EXPECT_EQ(PropBagCallCount(PropBagOp::BagGetItem), 0u);

    AddRule(Dates(15, 3, 2008, 15, 3, 2008, 2));
    repository::ResetPropBagCallCounts();
    ASSERT_EQ(calendar->RunDay(15, 3, 2008, &run), S_OK);
    EXPECT_EQ(run, VARIANT_TRUE);
    ASSERT_EQ(calendar->MoreThanOneDay(2, &several), S_OK);
    EXPECT_EQ(several, VARIANT_TRUE);
    // Four rules read once: each item and its nine fields.
    EXPECT_EQ(PropBagCallCount(PropBagOp::CollGetItem), 4u);
    EXPECT_EQ(PropBagCallCount(PropBagOp::BagGetItem), 36u);
}

}  // namespace
