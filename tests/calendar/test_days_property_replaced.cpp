// A client replaces a calendar's days property through the calendar's own Properties after the
// Calendar has answered once (and while it holds the Calendar's days collection): from then on the
// Calendar answers and writes from the property the object holds, exactly as a Calendar made over
// the object afterwards does, and the rule it then adds is what the commit stores.
//
// Fixes: the Calendar kept the days collection it had made over the first days bag; it answered
// from the old rules, a Days.Add succeeded into the old bag, and the commit stored the new bag
// without that rule.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "calendar_factory.h"
#include "calendar_rules_fixture.h"
#include "platform/repository/session_store.h"
#include "repository/propbag/bagview.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "uvohelper/propnames.h"

using namespace repository;

namespace {

constexpr char16_t kCalendarKind[] = u"KorvaneEnterprise.Calendar";
constexpr LONG kOurs = 1300, kTheirs = 1301;

// The ways a client puts other days (or none) in the calendar's place.
enum class Replacement {
    AddANewBag,           // Properties.Add with a new, empty bag
    PutAnotherCalendars,  // put_Property with the value read from another calendar
    PutAnEmptyText,       // put_Property with an empty text
    Delete,               // Properties.Delete
    AddACopy,             // Properties.Add with a copy of another calendar's days bag
};

const char* NameOf(Replacement way) {
    switch (way) {
    case Replacement::AddANewBag: return "PropertiesAddANewBag";
    case Replacement::PutAnotherCalendars: return "PutPropertyAnotherCalendarsDays";
    case Replacement::PutAnEmptyText: return "PutPropertyAnEmptyText";
    case Replacement::Delete: return "PropertiesDelete";
    case Replacement::AddACopy: return "PropertiesAddACopyOfAnotherCalendarsDays";
    }
    return "unknown";
}
void PrintTo(Replacement way, std::ostream* out) { *out << NameOf(way); }

class DaysPropertyReplaced : public ::testing::TestWithParam<Replacement> {
protected:
    void SetUp() override {
        ASSERT_EQ(RepositoryHost::Open(":memory:", host), S_OK);
        host->SetPluginFactory(&factory);
        ASSERT_EQ(SeedBaseForTesting(*host), S_OK);
        // Ours: 1-10 March 2008 and the 20th; theirs: 14-17 March in a group of its own.
        Store(kOurs, u"Ours", {calrules::Dates(1, 3, 2008, 10, 3, 2008, 1), calrules::Dates(20, 3, 2008, 20, 3, 2008, 2)});
        Store(kTheirs, u"Theirs", {calrules::Dates(14, 3, 2008, 17, 3, 2008, 3)});
        session = repotest::StoreOf(*host, u"Administrator");
        ASSERT_TRUE(session);
    }

    void Store(LONG id, const std::u16string& title, const std::vector<calrules::TestRule>& rules) {
        CComPtr<RepositoryInfoObject> object;
        ASSERT_EQ(host->Repository().NewObjectAt(id, kCalendarKind, title, object), S_OK);
        CComPtr<ISDesktopPlugin> plugin;
        ASSERT_EQ(factory.CreatePluginObject(kCalendarKind, object, true, plugin), S_OK);
        CComQIPtr<ISCalendar> calendar(plugin);
        CComPtr<ISBusinessCalendarDays> days;
        ASSERT_EQ(calendar->get_Days(&days), S_OK);
        for (const calrules::TestRule& r : rules) {
            CComPtr<ISBusinessCalendarDay> day;
            ASSERT_EQ(days->Add(r.startDay, r.startMonth, r.startYear, r.endDay, r.endMonth, r.endYear,
                                InfoStoreEveryDay, 0, r.groupID, &day),
                      S_OK);
        }
        ASSERT_EQ(host->Repository().Commit(plugin.p), S_OK);
    }

    // The calendar as a query of `store` answers it (the answer is kept for the commit).
    CComPtr<ISCalendar> Read(ISInfoStore* store, LONG id, CComPtr<ISInfoObjects>& answer) {
        answer.Release();
        CComPtr<ISInfoObject> object;
        const std::string query = "SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_ID=" + std::to_string(id);
        EXPECT_EQ(store->Query(CComBSTR(MorLib400::Utf8ToUtf16(query).c_str()), &answer), S_OK);
        if (answer) answer->get_Item(CComVariant(LONG(1)), &object);
        return CComQIPtr<ISCalendar>(object);
    }

    // A Calendar made now over the same repository object.
    CComPtr<ISCalendar> FreshOver(ISCalendar* calendar) {
        CComPtr<ISInfoObject> inner;
        EXPECT_EQ(CComQIPtr<ISDesktopPlugin>(calendar)->GetInfoObject(&inner), S_OK);
        CComPtr<ISDesktopPlugin> plugin;
        EXPECT_EQ(factory.CreatePluginObject(kCalendarKind, inner, false, plugin), S_OK);
        return CComQIPtr<ISCalendar>(plugin);
    }

    void Replace(Replacement way, ISCalendar* calendar, ISCalendar* theirs) {
        CComPtr<IPropBag> properties;
        ASSERT_EQ(calendar->get_Properties(&properties), S_OK);
        const CComBSTR key(WP_QO_TEMPLATE_DAYS_W);
        CComVariant theirDays;
        ASSERT_EQ(theirs->get_Property(key, &theirDays), S_OK);
        switch (way) {
        case Replacement::AddANewBag: {
            CComPtr<MemoryPropBag> empty = MemoryPropBag::Create();
            ASSERT_EQ(properties->Add(key, CComVariant(static_cast<IDispatch*>(empty.p)), PROPBAG_FLAG_NESTED_BAG,
                                      nullptr),
                      S_OK);
            break;
        }
        case Replacement::PutAnotherCalendars: ASSERT_EQ(calendar->put_Property(key, theirDays), S_OK); break;
        case Replacement::PutAnEmptyText: ASSERT_EQ(calendar->put_Property(key, CComVariant(u"")), S_OK); break;
        case Replacement::Delete: ASSERT_EQ(properties->Delete(CComVariant(key)), S_OK); break;
        case Replacement::AddACopy: {
            CComPtr<IPropBag> copy;
            ASSERT_EQ(CloneBag(CComQIPtr<IPropBag>(theirDays.pdispVal), copy), S_OK);
            ASSERT_EQ(properties->Add(key, CComVariant(static_cast<IDispatch*>(copy.p)), PROPBAG_FLAG_NESTED_BAG,
                                      nullptr),
                      S_OK);
            break;
        }
        }
    }

    InProcessCalendarFactory factory;
    std::unique_ptr<RepositoryHost> host;
    CComPtr<ISInfoStore> session;
};

TEST_P(DaysPropertyReplaced, AnswersWritesAndTheCommitFollowTheObjectsProperty) {
    CComPtr<ISInfoObjects> answer, theirAnswer;
    CComPtr<ISCalendar> calendar = Read(session, kOurs, answer);
    CComPtr<ISCalendar> theirs = Read(session, kTheirs, theirAnswer);
    ASSERT_TRUE(calendar && theirs);
    // A client's days collection and a clone of it, taken before the replacement.
    CComPtr<ISBusinessCalendarDays> held, heldClone;
    ASSERT_EQ(calendar->get_Days(&held), S_OK);
    ASSERT_EQ(held->Clone(&heldClone), S_OK);
    const std::string before = calrules::AnswersText(calendar);

    Replace(GetParam(), calendar, theirs);
    const std::string replaced = calrules::AnswersText(calendar);
    EXPECT_NE(replaced, before) << "the case must change what the calendar answers";
    EXPECT_EQ(replaced, calrules::AnswersText(FreshOver(calendar)));
    // The clone follows too.
    LONG count = -1, fresh = -2;
    CComPtr<ISBusinessCalendarDays> freshDays;
    ASSERT_EQ(FreshOver(calendar)->get_Days(&freshDays), S_OK);
    EXPECT_EQ(heldClone->get_Count(&count), S_OK);
    EXPECT_EQ(freshDays->get_Count(&fresh), S_OK);
    EXPECT_EQ(count, fresh);

    // A rule added through the collection the client held goes to the object's days: the next
    // answers show it, and the commit stores it.
    CComPtr<ISBusinessCalendarDay> added;
    ASSERT_EQ(held->Add(25, 3, 2008, 26, 3, 2008, InfoStoreEveryDay, 0, 0, &added), S_OK);
    const std::string withTheRule = calrules::AnswersText(calendar);
    EXPECT_EQ(withTheRule, calrules::AnswersText(FreshOver(calendar)));
    VARIANT_BOOL run = VARIANT_FALSE;
    ASSERT_EQ(calendar->RunDay(25, 3, 2008, &run), S_OK);
    EXPECT_EQ(run, VARIANT_TRUE);

    ASSERT_EQ(session->Commit(answer), S_OK);
    CComPtr<ISInfoObjects> reread;
    CComPtr<ISCalendar> stored = Read(repotest::StoreOf(*host, u"Administrator"), kOurs, reread);
    ASSERT_TRUE(stored);
    EXPECT_EQ(calrules::AnswersText(stored), calrules::AnswersText(FreshOver(calendar)));
    EXPECT_EQ(calrules::AnswersText(stored), calrules::AnswersText(calendar));
    run = VARIANT_FALSE;
    ASSERT_EQ(stored->RunDay(25, 3, 2008, &run), S_OK);
    EXPECT_EQ(run, VARIANT_TRUE) << "the rule the Calendar added is lost";
}

INSTANTIATE_TEST_SUITE_P(FiveWays, DaysPropertyReplaced,
                         ::testing::Values(Replacement::AddANewBag, Replacement::PutAnotherCalendars,
                                           Replacement::PutAnEmptyText, Replacement::Delete, Replacement::AddACopy),
                         [](const ::testing::TestParamInfo<Replacement>& info) { return NameOf(info.param); });

}  // namespace
