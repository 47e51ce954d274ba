// A rule field that cannot be read, through the real collection, day objects and bags: the
// Calendar's writers stop before they change anything instead of taking the field as 0.
#include <functional>

#include "calendar_rules_fixture.h"
#include "uvohelper/propnames.h"

namespace {

using calrules::Dates;

class RuleReadFailure : public calrules::CalendarRulesTest {
protected:
    // The stored rules as (start day, start month, end day, end month) in collection order.
    std::vector<std::vector<LONG>> Rules() {
        std::vector<std::vector<LONG>> out;
        LONG count = 0;
        EXPECT_EQ(days->get_Count(&count), S_OK);
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISBusinessCalendarDay> day;
            EXPECT_EQ(days->get_Item(CComVariant(i), &day), S_OK);
            LONG sd = 0, sm = 0, ed = 0, em = 0;
            day->get_StartDay(&sd);
            day->get_StartMonth(&sm);
            day->get_EndDay(&ed);
            day->get_EndMonth(&em);
            out.push_back({sd, sm, ed, em});
        }
        return out;
    }
};

TEST_F(RuleReadFailure, RemoveStopsBeforeDeletingAnything) {
    AddRules({Dates(1, 3, 2008, 31, 3, 2008), Dates(1, 5, 2008, 31, 5, 2008)});
    const auto before = Rules();
    // Every read of the start year fails: each dated rule would read as invalid and be deleted.
    repository::FailPropBagOperation(repository::PropBagOp::BagGetItem, E_ACCESSDENIED, WP_QO_DATES_START_YEAR_W, -1);
    EXPECT_EQ(calendar->Remove(10, 3, 2008, 20, 3, 2008), E_ACCESSDENIED);
    repository::ClearPropBagFailures();
    EXPECT_EQ(Rules(), before);
}

TEST_F(RuleReadFailure, SimplificationIsSkippedAndTheRulesStay) {
    AddRules({Dates(1, 3, 2008, 10, 3, 2008), Dates(11, 3, 2008, 20, 3, 2008)});
    const auto before = Rules();
    // Unreadable fields would make both rules the every-day rule and collapse the calendar. The
    // simplification stops before writing; the commit may go on with the rules as they are.
    repository::FailPropBagOperation(repository::PropBagOp::PropGetValue, E_ACCESSDENIED, WP_QO_DATES_START_DAY_W,
                                     -1);
    EXPECT_EQ(calendarImpl->PrepareForCommit(0), S_OK);
    repository::ClearPropBagFailures();
    EXPECT_EQ(Rules(), before);
    // Once the bag reads again, the two touching ranges merge as usual.
    ASSERT_EQ(calendarImpl->PrepareForCommit(0), S_OK);
    EXPECT_EQ(Rules(), (std::vector<std::vector<LONG>>{{1, 3, 20, 3}}));
}

TEST_F(RuleReadFailure, RunDayReportsTheFailureInsteadOfAnsweringForAnotherRule) {
    AddRules({Dates(1, 3, 2008, 10, 3, 2008)});
    repository::FailPropBagOperation(repository::PropBagOp::BagGetItem, E_ACCESSDENIED, WP_QO_DATES_START_YEAR_W, -1);
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(calendar->RunDay(15, 3, 2008, &result), E_ACCESSDENIED);
    repository::ClearPropBagFailures();
}

// Fixes: an unreadable weekday or week counted as 0, so "Tuesdays of March" answered every day of
// March (a Saturday as a run day, S_OK), and the descriptions and the more-than-one-day test read
// every field unchecked ("Every day ..."). Every answer now fails with the read's failure.
TEST_F(RuleReadFailure, AnUnreadableFieldFailsEveryAnswer) {
    AddRules({calrules::WithPattern(Dates(0, 3, 0, 0, 3, 0), 3, 0)});  // Tuesdays of March, group 1
    const struct {
        const char* call;
        std::function<HRESULT()> run;
    } calls[] = {
        {"RunDay", [&] {
             VARIANT_BOOL result = VARIANT_FALSE;
             return calendar->RunDay(15, 3, 2008, &result);  // a Saturday
         }},
        {"GroupIDs", [&] {
             CComPtr<ISGroupIDs> ids;
             return calendar->get_GroupIDs(15, 3, 2008, &ids);
         }},
        {"GroupDescriptions", [&] {
             CComPtr<ISGroupDescriptions> descs;
             return calendar->get_GroupDescriptions(1, &descs);
         }},
        {"MoreThanOneDay", [&] {
             VARIANT_BOOL result = VARIANT_FALSE;
             return calendar->MoreThanOneDay(1, &result);
         }},
    };
    // Answers read the rules again only after they were written: each call here is the first
    // since its rule was written again as it stands.
    auto rewrite = [&] {
        CComPtr<ISBusinessCalendarDay> day;
        ASSERT_EQ(days->get_Item(CComVariant(LONG(1)), &day), S_OK);
        ASSERT_EQ(day->put_GroupID(1), S_OK);
    };
    for (const char16_t* key : {WP_QO_DAYS_OF_WEEK_W, WP_QO_DAYS_NTH_WEEK_W}) {
        for (const auto& call : calls) {
            rewrite();
            repository::FailPropBagOperation(repository::PropBagOp::BagGetItem, E_ACCESSDENIED, key, -1);
            EXPECT_EQ(call.run(), E_ACCESSDENIED) << call.call;
            repository::ClearPropBagFailures();
            EXPECT_EQ(call.run(), S_OK) << call.call << " once the bag reads again";
        }
    }
}

}  // namespace
