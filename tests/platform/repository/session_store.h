// The repository as one of its users sees it: the InfoStore service of a logged-on session, and
// the first object a query answers.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "atl/atlbase.h"
#include "repository/objects/infostore.h"
#include "repository/repositoryhost.h"
#include "test_text.h"
#include "uvohelper/nativeservices.h"

namespace repotest {

// The InfoStore service of the session (null, with a failed expectation, when there is no
// session or the service fails).
inline CComPtr<ISInfoStore> StoreOf(ISEnterpriseSession* session) {
    CComPtr<IUnknown> service;
    EXPECT_NE(session, nullptr) << "no session";
    if (session) {
        EXPECT_EQ(session->get_Service(CComBSTR(u""), CComBSTR(NativeChar_Services::Uvoi_IInfoStore), &service), S_OK);
    }
    return CComQIPtr<ISInfoStore>(service);
}

// The InfoStore service of a new session of `user` (null, with a failed expectation, when the
// logon or the service fails).
inline CComPtr<ISInfoStore> StoreOf(repository::RepositoryHost& host, const std::u16string& user) {
    CComPtr<ISEnterpriseSession> session;
    EXPECT_EQ(host.Logon(user, session), S_OK) << testtext::Utf8(user);
    return session ? StoreOf(session) : nullptr;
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

}  // namespace repotest
