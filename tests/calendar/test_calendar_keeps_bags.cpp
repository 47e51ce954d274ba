// A Calendar keeps only the days it still reads. Its days change place 2,000 times, and it reads
// them after every change: the days property replaced by a new bag, deleted and made again by an
// add, or the Calendar bound to another object each time. Afterwards exactly as many bags are alive
// as after the first change: each earlier days bag, with the bags of its rules, is gone.
//
// Fixes: the Calendar kept every days bag it had read, with its rules' bags, until it went (42,001
// bags alive after 2,000 replacements).
#include <gtest/gtest.h>

#include <ostream>

#include "ComCalendar.h"
#include "atl/atlbase.h"
#include "fake_infoobject.h"
#include "repository/propbag/memorypropbag.h"
#include "uvohelper/propnames.h"

using repository::MemoryPropBag;

namespace {

constexpr int kChanges = 2000;
constexpr LONG kRules = 3;

enum class Change {
    PropertyReplaced,   // Properties.Add of the days key with a new, empty bag
    PropertyDeleted,    // Properties.Delete; the next add makes the property again
    BoundToAnotherObject,  // Initialize with a new object, the one before let go
};

const char* NameOf(Change change) {
    switch (change) {
    case Change::PropertyReplaced: return "DaysPropertyReplaced";
    case Change::PropertyDeleted: return "DaysPropertyDeletedAndMadeAgain";
    case Change::BoundToAnotherObject: return "BoundToAnotherObject";
    }
    return "unknown";
}
void PrintTo(Change change, std::ostream* out) { *out << NameOf(change); }

class CalendarKeepsBags : public ::testing::TestWithParam<Change> {
protected:
    void SetUp() override {
        CComObject<CCalendar>* made = nullptr;
        ASSERT_EQ(CComObject<CCalendar>::CreateInstance(&made), S_OK);
        impl = made;
        calendar = made;
        inner = FakeInfoObject::Create();
        ASSERT_EQ(impl->Initialize(inner, VARIANT_TRUE), S_OK);
        CComPtr<ISBusinessCalendarDays> days;  // makes the days property
        ASSERT_EQ(calendar->get_Days(&days), S_OK);
    }

    // Puts other days in the Calendar's place, the way the case says, with kRules rules of the
    // round's year, and reads them through the Calendar.
    void ChangeAndRead(int round) {
        const CComBSTR key(WP_QO_TEMPLATE_DAYS_W);
        switch (GetParam()) {
        case Change::PropertyReplaced: {
            CComPtr<MemoryPropBag> empty = MemoryPropBag::Create();
            ASSERT_EQ(inner->properties->Add(key, CComVariant(static_cast<IDispatch*>(empty.p)),
                                             PROPBAG_FLAG_NESTED_BAG, nullptr),
                      S_OK);
            break;
        }
        case Change::PropertyDeleted: ASSERT_EQ(inner->properties->Delete(CComVariant(key)), S_OK); break;
        case Change::BoundToAnotherObject:
            inner = FakeInfoObject::Create();
            ASSERT_EQ(impl->Initialize(inner, VARIANT_FALSE), S_OK);
            break;
        }
        const LONG year = 2000 + round % 100;
        CComPtr<ISBusinessCalendarDays> days;
        ASSERT_EQ(calendar->get_Days(&days), S_OK);
        for (LONG r = 1; r <= kRules; ++r) {
            CComPtr<ISBusinessCalendarDay> day;
            ASSERT_EQ(days->Add(r, 6, year, r, 6, year, InfoStoreEveryDay, 0, r, &day), S_OK);
        }
        // Each of the Calendar's readers reaches the days.
        VARIANT_BOOL run = VARIANT_FALSE;
        ASSERT_EQ(calendar->RunDay(2, 6, year, &run), S_OK);
        ASSERT_EQ(run, VARIANT_TRUE);
        CComPtr<ISGroupIDs> ids;
        ASSERT_EQ(calendar->get_GroupIDs(2, 6, year, &ids), S_OK);
        CComPtr<ISGroupDescriptions> texts;
        ASSERT_EQ(calendar->get_GroupDescriptions(2, &texts), S_OK);
        ASSERT_EQ(calendar->MoreThanOneDay(2, &run), S_OK);
        LONG count = 0;
        ASSERT_EQ(days->get_Count(&count), S_OK);
        ASSERT_EQ(count, kRules);
    }

    CCalendar* impl = nullptr;
    CComPtr<ISCalendar> calendar;
    CComPtr<FakeInfoObject> inner;
};

TEST_P(CalendarKeepsBags, OnlyTheDaysItStillReads) {
    ChangeAndRead(0);
    if (HasFatalFailure()) return;
    const long alive = MemoryPropBag::LiveCount();
    for (int round = 1; round < kChanges; ++round) {
        ChangeAndRead(round);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(MemoryPropBag::LiveCount(), alive) << "bags alive after " << kChanges << " changes";
}

INSTANTIATE_TEST_SUITE_P(ThreeChanges, CalendarKeepsBags,
                         ::testing::Values(Change::PropertyReplaced, Change::PropertyDeleted,
                                           Change::BoundToAnotherObject),
                         [](const ::testing::TestParamInfo<Change>& info) { return NameOf(info.param); });

}  // namespace
