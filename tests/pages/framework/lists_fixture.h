// A seeded repository in memory for the list helpers' tests: objects stored by the repository
// itself in one commit, the Administrator's InfoStore, the titles and IDs of a query's answer,
// and the recording request of the page tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "pages/store_fixture.h"
#include "morlib/swcharstring.h"
#include "repository/objects/infostore.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "test_text.h"
#include "uvohelper/propnames.h"

namespace liststest {

// Converts UTF-8 test text to the UTF-16 that the repository calls take, through the MorLib400
// converter.
inline std::u16string U(const std::string& s) { return MorLib400::Utf8ToUtf16(s); }
using testtext::Utf8;

// The Administrator's session and InfoStore on a seeded store.
class ListsRepositoryTest : public SeededStoreFixture {
protected:
    // Stops on a fatal failure of the base setup, so no logon is tried on a store that failed to
    // seed. A null session or InfoStore ends the test here, so every test body may use both.
    void SetUp() override {
        SeededStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        session = Logon(u"Administrator");
        ASSERT_TRUE(session);
        store = StoreOf(session);
        ASSERT_TRUE(store);
    }
    // Releases the InfoStore before the session it came from, and both before the base teardown
    // runs.
    void TearDown() override {
        store.Release();
        session.Release();
        SeededStoreFixture::TearDown();
    }

    // Stores one object through the base fixture's Store and returns the first ID that Store gives
    // back.
    LONG StoreOne(const std::u16string& progId, const std::u16string& title, LONG parentId) {
        return Store({{progId, title, parentId}}).front();
    }

    // A failing query counts as a non-fatal failure whose message carries the query in UTF-8. The
    // result is returned anyway, possibly null, so callers must check it.
    CComPtr<ISInfoObjects> Query(const std::u16string& text) {
        CComPtr<ISInfoObjects> result;
        EXPECT_EQ(store->Query(CComBSTR(text), &result), S_OK) << Utf8(text);
        return result;
    }

    // Walks the items by 1-based index from 1 to the count. A null collection or a failed count
    // gives an empty list. An unreadable item still adds 0, so positions match the collection's:
    // three items with the second failing give {first, 0, third}.
    static std::vector<LONG> IdsOf(ISInfoObjects* collection) {
        std::vector<LONG> ids;
        LONG count = 0;
        if (!collection || FAILED(collection->get_Count(&count))) return ids;
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> item;
            LONG id = 0;
            if (SUCCEEDED(collection->get_Item(CComVariant(i), &item)) && item) item->get_ID(&id);
            ids.push_back(id);
        }
        return ids;
    }
    // Same walk as IdsOf: an unreadable item still adds an entry with its title left unset, which
    // keeps positions aligned with the collection.
    static std::vector<std::string> TitlesOf(ISInfoObjects* collection) {
        std::vector<std::string> titles;
        LONG count = 0;
        if (!collection || FAILED(collection->get_Count(&count))) return titles;
        for (LONG i = 1; i <= count; ++i) {
            CComPtr<ISInfoObject> item;
            CComBSTR title;
            if (SUCCEEDED(collection->get_Item(CComVariant(i), &item)) && item) item->get_Title(&title);
            titles.push_back(Utf8(title.str()));
        }
        return titles;
    }

    CComPtr<ISEnterpriseSession> session;
    CComPtr<ISInfoStore> store;
};

// A session whose user holds the given settings (none: unset) in the given time zone.
class SettingsSession final : public ISEnterpriseSession, public ISUserInfo {
public:
    std::optional<std::u16string> objectsPerPage, maxIndexChars;
    std::u16string timeZone = u"UTC";

    // Hands out its own pointer for IUnknown, ISEnterpriseSession and ISUserInfo without counting
    // a reference; the fixed counts below make that harmless.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_ISEnterpriseSession) *ppv = static_cast<ISEnterpriseSession*>(this);
        else if (riid == IID_ISUserInfo) *ppv = static_cast<ISUserInfo*>(this);
        else *ppv = nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    // Fixed counts mean COM never deletes this object, so it must outlive every caller that holds
    // it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP get_UserInfo(ISUserInfo** out) override {
        *out = this;
        return S_OK;
    }
    STDMETHODIMP get_Locale(LCID* locale) override {
        *locale = 0x0409;
        return S_OK;
    }
    STDMETHODIMP get_Service(BSTR, BSTR, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP get_SecurityManager(ISSecurityManager**) override { return E_NOTIMPL; }
    // Allocates a new copy of timeZone on each call; the caller owns and frees it.
    STDMETHODIMP get_TimeZone(BSTR* zone) override {
        *zone = SysAllocString(timeZone.c_str());
        return S_OK;
    }
    STDMETHODIMP get_SystemProperties(IPropBag**) override { return E_NOTIMPL; }
    STDMETHODIMP GetServerServices(BSTR, LONG, IServerServices**) override { return E_NOTIMPL; }
    STDMETHODIMP get_UserId(LONG* id) override {
        *id = 12;
        return S_OK;
    }
    // Only the two setting names map to fields. Any other name, or an unset field, yields an empty
    // string with S_OK. With objectsPerPage = u"25", PLOV_ADMIN_OBJSPERPAGE yields "25", while an
    // unset PLOV_ADMIN_MAXCHARSINDEX yields "".
    STDMETHODIMP GetSetting(BSTR name, BSTR* value) override {
        const std::u16string key(name);
        const std::optional<std::u16string>& setting =
            key == u"PLOV_ADMIN_OBJSPERPAGE" ? objectsPerPage : key == u"PLOV_ADMIN_MAXCHARSINDEX" ? maxIndexChars
                                                                                                   : std::nullopt;
        *value = SysAllocString(setting ? setting->c_str() : u"");
        return S_OK;
    }
};

inline constexpr char16_t kFolderKind[] = u"KorvaneEnterprise.Folder";
inline constexpr char16_t kCalendarKind[] = u"KorvaneEnterprise.Calendar";
inline constexpr char16_t kUserKind[] = u"KorvaneEnterprise.User";
inline constexpr char16_t kGroupKind[] = u"KorvaneEnterprise.UserGroup";

}  // namespace liststest
