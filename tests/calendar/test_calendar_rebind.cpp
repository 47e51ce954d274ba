// A Calendar bound to a second inner object answers from that object alone.
#include <gtest/gtest.h>

#include "ComCalendar.h"
#include "atl/atlbase.h"
#include "fake_infoobject.h"
#include "test_support.h"

namespace {

class CalendarRebindTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetObservations();
        CComObject<CCalendar>* made = nullptr;
        ASSERT_EQ(CComObject<CCalendar>::CreateInstance(&made), S_OK);
        impl = made;
        calendar = made;
    }
    void TearDown() override { testsupport::ResetObservations(); }

    LONG RuleCount() {
        CComPtr<ISBusinessCalendarDays> days;
        EXPECT_EQ(calendar->get_Days(&days), S_OK);
        LONG count = -1;
        if (days) {
            EXPECT_EQ(days->get_Count(&count), S_OK);
        }
        return count;
    }
    void AddJanuary2008() {
        CComPtr<ISBusinessCalendarDays> days;
        ASSERT_EQ(calendar->get_Days(&days), S_OK);
        CComPtr<ISBusinessCalendarDay> day;
        ASSERT_EQ(days->Add(1, 1, 2008, 31, 1, 2008, InfoStoreEveryDay, 0, 0, &day), S_OK);
    }
    bool RunDay(LONG d, LONG m, LONG y) {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(calendar->RunDay(d, m, y, &result), S_OK);
        return result == VARIANT_TRUE;
    }

    CCalendar* impl = nullptr;
    CComPtr<ISCalendar> calendar;
};

// Fixes: after binding B the Calendar kept A's days collection: RunDay answered from A's rules and
// Days.Add wrote into A's bag, lost when B was committed.
TEST_F(CalendarRebindTest, ADifferentInnerObjectBringsItsOwnRulesAndActions) {
    CComPtr<FakeInfoObject> a = FakeInfoObject::Create();
    CComPtr<FakeInfoObject> b = FakeInfoObject::Create();
    ASSERT_EQ(impl->Initialize(a, VARIANT_TRUE), S_OK);
    AddJanuary2008();
    CComPtr<IActionCollection> actionsOfA;
    ASSERT_EQ(impl->get_Actions(&actionsOfA), S_OK);

    ASSERT_EQ(impl->Initialize(b, VARIANT_FALSE), S_OK);
    EXPECT_FALSE(RunDay(15, 1, 2008)) << "B has no rules";
    AddJanuary2008();
    AddJanuary2008();
    EXPECT_EQ(RuleCount(), 2);
    CComPtr<IActionCollection> actionsOfB;
    ASSERT_EQ(impl->get_Actions(&actionsOfB), S_OK);
    EXPECT_EQ(actionsOfB.p, static_cast<IActionCollection*>(b->actionCollection.p));
    EXPECT_EQ(b->actionCollection->Rows().size(), a->actionCollection->Rows().size());

    // A kept its one rule; bound again, the Calendar reads it from A.
    ASSERT_EQ(impl->Initialize(a, VARIANT_FALSE), S_OK);
    EXPECT_EQ(RuleCount(), 1);
    EXPECT_TRUE(RunDay(15, 1, 2008));
}

TEST_F(CalendarRebindTest, TheSameInnerObjectKeepsTheCachedCollections) {
    CComPtr<FakeInfoObject> a = FakeInfoObject::Create();
    ASSERT_EQ(impl->Initialize(a, VARIANT_TRUE), S_OK);
    CComPtr<ISBusinessCalendarDays> first, second;
    ASSERT_EQ(calendar->get_Days(&first), S_OK);
    ASSERT_EQ(impl->Initialize(a, VARIANT_FALSE), S_OK);
    ASSERT_EQ(calendar->get_Days(&second), S_OK);
    EXPECT_EQ(first.p, second.p);
}

}  // namespace
