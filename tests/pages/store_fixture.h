// Page tests on a repository in memory, for every page room: the recording request of
// PageFixture over a store with the base data (SeededStoreFixture) or with the object pages' demo
// data as well (DemoStoreFixture); objects stored by the repository itself, and the store and
// its objects as a user sees them.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "pages/basicpage_fixture.h"
#include "platform/repository/session_store.h"
#include "repository/objects/infostore.h"
#include "repository/seed/objectpagesseed.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "test_text.h"
#include "uvohelper/propnames.h"

// A store in memory with the base data. Failures injected into the repository are cleared around
// each test.
class SeededStoreFixture : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        repository::ClearRepositoryFailures();
        repository::ResetRepositoryCallCounts();
        ASSERT_EQ(repository::RepositoryHost::Open(":memory:", host), S_OK);
        ASSERT_EQ(repository::SeedBaseForTesting(*host), S_OK);
    }
    void TearDown() override {
        repository::ClearRepositoryFailures();
        repository::SetQueryBatchLimitForTesting(0);
        kept.clear();
        host.reset();
        PageFixture::TearDown();
    }

    // An object the repository stores itself, in the folder `parentId` (and with an owner when
    // `ownerId` is not 0).
    struct NewObject {
        std::u16string progId, title;
        LONG parentId;
        LONG ownerId = 0;
    };
    // Stored by the repository itself in one commit; the new IDs in order.
    std::vector<LONG> Store(const std::vector<NewObject>& objects) {
        std::vector<CComPtr<repository::RepositoryInfoObject>> made;
        std::vector<IUnknown*> raw;
        std::vector<LONG> ids;
        for (const NewObject& wanted : objects) {
            CComPtr<repository::RepositoryInfoObject> object;
            EXPECT_EQ(host->Repository().NewObject(wanted.progId, wanted.title, object), S_OK);
            object->put_Property(CComBSTR(WP_QO_PARENTID_W), CComVariant(wanted.parentId));
            if (wanted.ownerId) object->put_Property(CComBSTR(WP_QO_OWNERID_W), CComVariant(wanted.ownerId));
            ids.push_back(object->Id());
            raw.push_back(static_cast<ISInfoObject*>(object.p));
            made.push_back(object);
        }
        EXPECT_EQ(host->Repository().Commit(raw), S_OK);
        return ids;
    }

    // A new session of `user`.
    CComPtr<ISEnterpriseSession> Logon(const std::u16string& user) {
        CComPtr<ISEnterpriseSession> session;
        EXPECT_EQ(host->Logon(user, session), S_OK) << testtext::Utf8(user);
        return session;
    }
    // The InfoStore of the session, or of a new session of `user`.
    static CComPtr<ISInfoStore> StoreOf(ISEnterpriseSession* session) { return repotest::StoreOf(session); }
    CComPtr<ISInfoStore> StoreOf(const std::u16string& user) { return repotest::StoreOf(*host, user); }
    // The InfoStore of a new session of the administrator.
    CComPtr<ISInfoStore> AdminStore() { return StoreOf(u"Administrator"); }
    // The ID of the first object the query answers to the administrator; 0 when there is none.
    LONG FirstId(const std::u16string& query) { return repotest::FirstId(AdminStore(), query); }
    // The object `id` as `user` reads it with the given columns; the query's collection, which the
    // object needs while it is used, stays with the fixture.
    CComPtr<ISInfoObject> ObjectAs(const std::u16string& user, LONG id, const std::u16string& columns = u"QO_ID") {
        CComPtr<ISInfoObjects> found;
        const std::u16string query =
            u"SELECT " + columns + u" FROM VY_INFOOBJECTS WHERE QO_ID=" + testtext::Decimal(id);
        EXPECT_EQ(StoreOf(user)->Query(CComBSTR(query.c_str()), &found), S_OK);
        CComPtr<ISInfoObject> object;
        if (found) {
            EXPECT_EQ(found->get_Item(CComVariant(LONG(1)), &object), S_OK);
        }
        kept.push_back(found);
        return object;
    }

    std::unique_ptr<repository::RepositoryHost> host;
    // Query answers whose objects the test still uses.
    std::vector<CComPtr<ISInfoObjects>> kept;
};

// The base data, the calendar the demo's schedules name, and the object pages' demo data
// (reports, instances, destinations, categories).
class DemoStoreFixture : public SeededStoreFixture {
protected:
    void SetUp() override {
        SeededStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        CComPtr<repository::RepositoryInfoObject> calendar;
        ASSERT_EQ(host->Repository().NewObject(u"KorvaneEnterprise.Calendar", u"Business days 2008", calendar), S_OK);
        calendar->put_ParentID(22);
        ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(calendar.p)), S_OK);
        ASSERT_EQ(repository::SeedObjectPagesDemo(host->Repository()), S_OK);
    }
};
