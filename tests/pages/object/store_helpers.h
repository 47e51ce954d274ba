// The repository as a page test's user sees it: the InfoStore of a user's session on a seeded
// store, and the first ID a query answers.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "atl/atlbase.h"
#include "repository/seed/objectpagesseed.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "uvohelper/nativeservices.h"

namespace storehelpers {

// The InfoStore service of a new session of `user` (null, with a failed expectation, when the
// logon or the service fails).
inline CComPtr<ISInfoStore> StoreOf(repository::RepositoryHost& host, const char16_t* user) {
    CComPtr<ISEnterpriseSession> session;
    EXPECT_EQ(host.Logon(user, session), S_OK);
    CComPtr<IUnknown> service;
    if (session) {
        EXPECT_EQ(session->get_Service(CComBSTR(u""), CComBSTR(NativeChar_Services::Uvoi_IInfoStore), &service), S_OK);
    }
    return CComQIPtr<ISInfoStore>(service);
}

// The ID of the first object the query answers; 0 when there is none.
inline LONG FirstId(ISInfoStore* store, const std::u16string& query) {
    CComPtr<ISInfoObjects> found;
    CComPtr<ISInfoObject> first;
    LONG id = 0;
    if (store && SUCCEEDED(store->Query(CComBSTR(query.c_str()), &found)) && found && found->GetFirst(&first) == S_OK)
        first->get_ID(&id);
    return id;
}

// A store in memory with the base data, the calendar the demo's schedules name, and the object
// pages' demo data (reports, instances, destinations, categories).
inline void OpenDemoStore(std::unique_ptr<repository::RepositoryHost>& host) {
    ASSERT_EQ(repository::RepositoryHost::Open(":memory:", host), S_OK);
    ASSERT_EQ(repository::SeedBaseForTesting(*host), S_OK);
    CComPtr<repository::RepositoryInfoObject> calendar;
    ASSERT_EQ(host->Repository().NewObject(u"KorvaneEnterprise.Calendar", u"Business days 2008", calendar), S_OK);
    calendar->put_ParentID(22);
    ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(calendar.p)), S_OK);
    ASSERT_EQ(repository::SeedObjectPagesDemo(host->Repository()), S_OK);
}

}  // namespace storehelpers
