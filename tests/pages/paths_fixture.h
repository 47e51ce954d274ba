// The store of the breadcrumb, kind icon and favourites tests: a seeded repository in memory with
// the Calendar served by the plug-in's own code, the recording request with echo templates, and
// an InfoStore that records the query texts the pages send (and can answer a query with an empty
// collection).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calendar_factory.h"
#include "BasicPagePaths.h"
#include "atl/atlbase.h"
#include "basicpage_fixture.h"
#include "calendarids.h"
#include "module.h"
#include "platform/repository/recording_store.h"
#include "platform/repository/session_store.h"
#include "repository/objects/infostore.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "test_text.h"
#include "uvohelper/propnames.h"

namespace pathstest {

inline constexpr char16_t kCalendarKind[] = u"KorvaneEnterprise.Calendar";

using CalendarFactory = InProcessCalendarFactory;
using testtext::Decimal;
using testtext::Utf8;

// Echo forms of the crumbs.
inline std::u16string Link(const std::u16string& url, const std::u16string& label) {
    return u"[11075|" + url + u"|" + label + u"]";
}
inline std::u16string Root(LONG id, const std::u16string& label) {
    return u"[11942|" + Decimal(id) + u"|" + label + u"]";
}
inline std::u16string FolderLink(LONG id) { return u"infoobject.tzq?action=-10005&id=" + Decimal(id); }

// The object with ID `id` as `user`'s session reads it from VY_SYSTEMOBJECTS (null when it is not
// answered); `answer` keeps the query's collection, which the object needs while it is used.
inline CComPtr<ISInfoObject> SystemObjectAs(repository::RepositoryHost& host, const char16_t* user, LONG id,
                                            CComPtr<ISInfoObjects>& answer) {
    CComPtr<ISInfoStore> store = repotest::StoreOf(host, user);
    answer.Release();
    CComPtr<ISInfoObject> object;
    const std::u16string query = u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_ID=" + Decimal(id);
    if (store && SUCCEEDED(store->Query(CComBSTR(query.c_str()), &answer)) && answer) {
        EXPECT_EQ(answer->get_Item(CComVariant(LONG(1)), &object), S_OK);
    }
    return object;
}

class PathsStoreFixture : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        repository::ClearRepositoryFailures();
        repository::ResetRepositoryCallCounts();
        ResetPluginRootFolderNamesForTesting();
        ASSERT_EQ(repository::RepositoryHost::Open(":memory:", host), S_OK);
        host->SetPluginFactory(&factory);
        ASSERT_EQ(repository::SeedBaseForTesting(*host), S_OK);
    }
    void TearDown() override {
        repository::ClearRepositoryFailures();
        repository::SetQueryBatchLimitForTesting(0);
        ResetPluginRootFolderNamesForTesting();
        store.Release();
        PageFixture::TearDown();
    }

    // The recording InfoStore of the user's session (replacing the one before).
    repotest::RecordingStore* StoreOf(const char16_t* user) {
        CComPtr<ISInfoStore> inner = repotest::StoreOf(*host, user);
        store.Release();
        if (!inner) return nullptr;
        CComPtr<repotest::RecordingStore> made = repotest::RecordingStore::Create(inner);
        recorder = made.p;
        store = made.p;
        return recorder;
    }

    // A stored object; values are top-level properties; a negative ID takes the next free one.
    LONG Make(LONG id, const std::u16string& progId, const std::u16string& title, LONG parent,
              std::vector<std::pair<std::u16string, CComVariant>> values = {}) {
        CComPtr<repository::RepositoryInfoObject> made;
        const HRESULT hr = id < 0 ? host->Repository().NewObject(progId, title, made)
                                  : host->Repository().NewObjectAt(id, progId, title, made);
        EXPECT_EQ(hr, S_OK);
        if (!made) return -1;
        CComPtr<IPropBag> bag;
        EXPECT_EQ(made->get_Properties(&bag), S_OK);
        values.emplace_back(WP_QO_PARENTID_W, CComVariant(parent));
        for (const auto& [name, value] : values) EXPECT_EQ(bag->Add(CComBSTR(name.c_str()), value, 0, nullptr), S_OK);
        EXPECT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(made.p)), S_OK);
        LONG madeId = 0;
        made->get_ID(&madeId);
        return madeId;
    }

    // The object as the store's user sees it (from the given view).
    CComPtr<ISInfoObject> Fetch(LONG id, const char16_t* view = u"VY_INFOOBJECTS", const char16_t* columns = u"QO_ID, QO_NAME, QO_PARENTID, QO_PROGID, QO_KIND, QO_CUID, QO_PATH") {
        CComPtr<ISInfoObject> object;
        const std::u16string text =
            u"SELECT " + std::u16string(columns) + u" FROM " + view + u" WHERE QO_ID=" + Decimal(id);
        CComPtr<ISInfoObjects> result;
        EXPECT_EQ(store->Query(CComBSTR(text.c_str()), &result), S_OK);
        if (result) result->get_Item(CComVariant(LONG(1)), &object);
        held.push_back(result);
        return object;
    }

    std::u16string Text() const { return request->WrittenText(); }

    CalendarFactory factory;
    std::unique_ptr<repository::RepositoryHost> host;
    CComPtr<ISInfoStore> store;
    repotest::RecordingStore* recorder = nullptr;
    std::vector<CComPtr<ISInfoObjects>> held;
};

}  // namespace pathstest
