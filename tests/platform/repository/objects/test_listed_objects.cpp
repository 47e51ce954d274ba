// The objects of a query's answer name themselves from their listing and read their properties
// (a calendar's rules among them) only when something more is asked, also when gathered into
// another collection, as they are stored then: the changed-meanwhile check counts from that read,
// and an object deleted before it is read fails what needs its properties and is never written
// back.
#include <gtest/gtest.h>

#include "calendar_factory.h"
#include "ISCalendar.h"
#include "atl/atlbase.h"
#include "calendarids.h"
#include "module.h"
#include "morlib/swcharstring.h"
#include "platform/repository/session_store.h"
#include "repository/repositoryerrors.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "repository/store/sqlitestore.h"
#include "uvohelper/propnames.h"

using namespace repository;

namespace {

constexpr char16_t kCalendarKind[] = u"KorvaneEnterprise.Calendar";

std::u16string Text(const CComBSTR& b) { return b.m_str ? std::u16string(b.m_str, b.Length()) : std::u16string(); }

class ListedObjects : public ::testing::Test {
protected:
    InProcessCalendarFactory factory;
    std::unique_ptr<RepositoryHost> host;
    LONG calendarId = 0;

    void SetUp() override {
        ASSERT_EQ(RepositoryHost::Open(":memory:", host), S_OK);
        host->SetPluginFactory(&factory);
        ASSERT_EQ(SeedBaseForTesting(*host), S_OK);
        // A calendar of one rule, with a description.
        CComPtr<RepositoryInfoObject> object;
        ASSERT_EQ(host->Repository().NewObject(kCalendarKind, u"Shifts", object), S_OK);
        CComPtr<ISDesktopPlugin> plugin;
        ASSERT_EQ(factory.CreatePluginObject(kCalendarKind, object, true, plugin), S_OK);
        object->put_Description(CComBSTR(u"Late and early"));
        CComQIPtr<ISCalendar> calendar(plugin);
        CComPtr<ISBusinessCalendarDays> days;
        CComPtr<ISBusinessCalendarDay> day;
        ASSERT_EQ(calendar->get_Days(&days), S_OK);
        ASSERT_EQ(days->Add(1, 1, 2008, 31, 1, 2008, InfoStoreWeekDay(0), 0, 0, &day), S_OK);
        ASSERT_EQ(host->Repository().Commit(plugin.p), S_OK);
        calendarId = object->Id();
    }

    CComPtr<ISInfoStore> Store() { return repotest::StoreOf(*host, u"Administrator"); }

    // The calendar (or another object) as a query lists it, and its collection.
    CComPtr<ISInfoObject> Listed(ISInfoStore* store, CComPtr<ISInfoObjects>& collection, LONG id = 0) {
        const std::u16string text = u"SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS, VY_SYSTEMOBJECTS WHERE QO_ID = " +
                                    MorLib400::Utf8ToUtf16(std::to_string(id ? id : calendarId));
        EXPECT_EQ(store->Query(CComBSTR(text.c_str()), &collection), S_OK);
        CComPtr<ISInfoObject> object;
        if (collection) {
            EXPECT_EQ(collection->GetFirst(&object), S_OK);
        }
        return object;
    }

    HRESULT Rules(ISInfoObject* object) {
        CComVariant days;
        return object->get_Property(CComBSTR(WP_QO_TEMPLATE_DAYS_W), &days);
    }

    // Another session renames the calendar.
    void RenameElsewhere(const char16_t* title) {
        CComPtr<ISInfoStore> other = Store();
        CComPtr<ISInfoObjects> collection;
        CComPtr<ISInfoObject> object = Listed(other, collection);
        ASSERT_TRUE(object);
        ASSERT_EQ(object->put_Title(CComBSTR(title)), S_OK);
        ASSERT_EQ(other->Commit(collection), S_OK);
    }

    std::u16string StoredTitle() {
        CComPtr<RepositoryInfoObject> stored;
        if (FAILED(host->Repository().OpenObject(calendarId, stored))) return u"(none)";
        CComBSTR title;
        stored->get_Title(&title);
        return Text(title);
    }
};

TEST_F(ListedObjects, NameFromTheListingAndReadTheRulesOnlyWhenAsked) {
    CComPtr<ISInfoStore> store = Store();
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoObject> calendar = Listed(store, collection);
    ASSERT_TRUE(calendar);
    EXPECT_TRUE(CComQIPtr<ISCalendar>(calendar)) << "a plug-in object, as before";
    // The node tree goes behind the store's back: what was read with the query stays, what was
    // not read is gone.
    sqlite3* db = nullptr;
    ASSERT_EQ(host->Repository().Database(db), S_OK);
    ASSERT_TRUE(store::Exec(db, ("DELETE FROM properties WHERE object_id = " + std::to_string(calendarId)).c_str()));
    // Gathered into another collection (twice: held once), as a list read in batches does: that
    // reads nothing either.
    CComPtr<ISInfoObjects> gathered;
    ASSERT_EQ(store->NewInfoObjects(&gathered), S_OK);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(gathered->Add(CComVariant(static_cast<IUnknown*>(calendar.p)), 0, nullptr), S_OK);
    LONG held = 0;
    EXPECT_EQ(gathered->get_Count(&held), S_OK);
    EXPECT_EQ(held, 1);

    LONG id = 0, parent = 0;
    LCID locale = 0;
    CComBSTR title, description, kind, progId;
    EXPECT_EQ(calendar->get_ID(&id), S_OK);
    EXPECT_EQ(calendar->get_Title(&title), S_OK);
    EXPECT_EQ(calendar->get_Description(&description), S_OK);
    EXPECT_EQ(calendar->get_Kind(&kind), S_OK);
    EXPECT_EQ(calendar->get_ProgID(&progId), S_OK);
    EXPECT_EQ(calendar->get_ParentID(&parent), S_OK);
    EXPECT_EQ(calendar->get_Locale(&locale), S_OK);
    EXPECT_EQ(id, calendarId);
    EXPECT_EQ(Text(title), u"Shifts");
    EXPECT_EQ(Text(description), u"Late and early");
    EXPECT_EQ(Text(kind), u"Calendar");
    EXPECT_EQ(Text(progId), kCalendarKind);
    EXPECT_EQ(parent, 22);
    EXPECT_EQ(locale, LCID(0x0409));
    EXPECT_EQ(Rules(calendar), PROPBAG_E_NOT_FOUND) << "the rules were not read with the query";
}

// A title and description are stored whole, what follows a NUL included, and a listing names its
// object by them.
TEST_F(ListedObjects, TextsOfTheListingAreWhole) {
    const std::u16string title(u"Shifts\0late", 11), description(u"before\0after NUL", 16);
    {
        CComPtr<ISInfoStore> store = Store();
        CComPtr<ISInfoObjects> collection;
        CComPtr<ISInfoObject> calendar = Listed(store, collection);
        ASSERT_TRUE(calendar);
        ASSERT_EQ(calendar->put_Title(CComBSTR(title)), S_OK);
        ASSERT_EQ(calendar->put_Description(CComBSTR(description)), S_OK);
        ASSERT_EQ(store->Commit(collection), S_OK);
    }
    CComPtr<ISInfoStore> store = Store();
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoObject> calendar = Listed(store, collection);
    ASSERT_TRUE(calendar);
    CComBSTR listedTitle, listedDescription;
    EXPECT_EQ(calendar->get_Title(&listedTitle), S_OK);
    EXPECT_EQ(calendar->get_Description(&listedDescription), S_OK);
    EXPECT_EQ(Text(listedTitle), title);
    EXPECT_EQ(Text(listedDescription), description);
}

TEST_F(ListedObjects, ReadWhenFirstNeededSoTheChangedMeanwhileCheckCountsFromThere) {
    CComPtr<ISInfoStore> store = Store();
    {
        // Listed, then changed elsewhere, then read: the newest is read and written over.
        CComPtr<ISInfoObjects> collection;
        CComPtr<ISInfoObject> calendar = Listed(store, collection);
        ASSERT_TRUE(calendar);
        RenameElsewhere(u"Night shifts");
        ASSERT_EQ(Rules(calendar), S_OK);
        CComBSTR title;
        ASSERT_EQ(calendar->get_Title(&title), S_OK);
        EXPECT_EQ(Text(title), u"Night shifts");
        ASSERT_EQ(calendar->put_Description(CComBSTR(u"Nights")), S_OK);
        EXPECT_EQ(store->Commit(collection), S_OK);
        EXPECT_EQ(StoredTitle(), u"Night shifts");
    }
    {
        // Read, then changed elsewhere: the commit is refused.
        CComPtr<ISInfoObjects> collection;
        CComPtr<ISInfoObject> calendar = Listed(store, collection);
        ASSERT_EQ(Rules(calendar), S_OK);
        RenameElsewhere(u"Day shifts");
        ASSERT_EQ(calendar->put_Description(CComBSTR(u"Days")), S_OK);
        EXPECT_EQ(store->Commit(collection), REPOSITORY_E_CHANGED_MEANWHILE);
        EXPECT_EQ(StoredTitle(), u"Day shifts");
    }
    {
        // Listed and deleted unread: the deletion counts from the listing.
        CComPtr<ISInfoObjects> collection;
        CComPtr<ISInfoObject> calendar = Listed(store, collection);
        RenameElsewhere(u"Shifts again");
        ASSERT_EQ(collection->Delete(CComVariant((u"#" + MorLib400::Utf8ToUtf16(std::to_string(calendarId))).c_str())),
                  S_OK);
        EXPECT_EQ(store->Commit(collection), REPOSITORY_E_CHANGED_MEANWHILE);
        CComPtr<ISInfoObjects> fresh;
        ASSERT_TRUE(Listed(store, fresh));
        ASSERT_EQ(fresh->Delete(CComVariant((u"#" + MorLib400::Utf8ToUtf16(std::to_string(calendarId))).c_str())),
                  S_OK);
        EXPECT_EQ(store->Commit(fresh), S_OK);
        EXPECT_EQ(StoredTitle(), u"(none)");
    }
}

TEST_F(ListedObjects, AnObjectDeletedBeforeItIsReadFailsWhatNeedsItAndIsNeverWrittenBack) {
    CComPtr<ISInfoStore> store = Store();
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoObject> calendar = Listed(store, collection);
    ASSERT_TRUE(calendar);
    {
        CComPtr<ISInfoStore> other = Store();
        CComPtr<ISInfoObjects> doomed;
        ASSERT_TRUE(Listed(other, doomed));
        ASSERT_EQ(doomed->Delete(CComVariant((u"#" + MorLib400::Utf8ToUtf16(std::to_string(calendarId))).c_str())),
                  S_OK);
        ASSERT_EQ(other->Commit(doomed), S_OK);
    }
    CComBSTR title;
    EXPECT_EQ(calendar->get_Title(&title), S_OK);
    EXPECT_EQ(Text(title), u"Shifts") << "the listing still names it";
    EXPECT_EQ(Rules(calendar), PROPBAG_E_NOT_FOUND);
    EXPECT_EQ(calendar->put_Description(CComBSTR(u"back?")), PROPBAG_E_NOT_FOUND);
    EXPECT_EQ(Rules(calendar), PROPBAG_E_NOT_FOUND) << "and again";
    EXPECT_TRUE(FAILED(store->Commit(collection)));
    EXPECT_EQ(StoredTitle(), u"(none)");
}

TEST_F(ListedObjects, AnObjectThatCannotBeReadIsNeverWrittenOverTheStoredOne) {
    constexpr LONG kFolder = 22;  // no plug-in prepares it for the commit
    CComPtr<ISInfoStore> store = Store();
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoObject> folder = Listed(store, collection, kFolder);
    ASSERT_TRUE(folder);
    // A node whose parent is missing: the stored object cannot be read back.
    sqlite3* db = nullptr;
    ASSERT_EQ(host->Repository().Database(db), S_OK);
    const std::string id = std::to_string(kFolder);
    ASSERT_TRUE(store::Exec(db, ("UPDATE properties SET parent_node = 99999 WHERE object_id = " + id +
                                 " AND node = (SELECT MAX(node) FROM properties WHERE object_id = " + id + ")")
                                    .c_str()));
    auto rows = [&] {
        store::Statement count(db, "SELECT COUNT(*), SUM(length(value)) FROM properties WHERE object_id = ?1");
        count.BindInt(1, kFolder);
        count.Step();
        return std::make_pair(sqlite3_column_int64(count.get(), 0), sqlite3_column_int64(count.get(), 1));
    };
    const auto before = rows();
    EXPECT_EQ(folder->put_Description(CComBSTR(u"over it")), E_FAIL);
    EXPECT_EQ(store->Commit(collection), E_FAIL);
    EXPECT_EQ(rows(), before) << "the stored rows stay as they were";
}

}  // namespace
