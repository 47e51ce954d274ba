// The single sign-on tab of an object and its update: the field read-only without the edit
// right, the update refused without it, the posted value checked, the object's own refusal, and
// the tab shown again with the value read back.
#include <gtest/gtest.h>

#include <string>

#include "BasicPageSSO.h"
#include "destlib_fixture.h"
#include "morlib/comerror.h"
#include "repository/repositoryerrors.h"
#include "repository/services/ssoadmin.h"
#include "test_text.h"

using namespace repository;
using MorLib400::SWCharString;

namespace {

// Each test reads this object through As, so the tab's edit right comes from its rights: reader
// gets a read-only field, while editor and Administrator get an editable one.
constexpr LONG kCalendarsFolder = 22;  // right 6 for the calendar editors (editor), view for everyone
// The form target the tab writes: server and service come from the query that ResetRequest sets,
// and the id is the "5" that Show and Update pass.
const std::u16string kUpdateURL =
    u"/web/x/adm/cal?server=S1&service=MolvAdmin&page=ssotab&cmd=updatesso&id=5";

// Each case runs ResetRequest, then As, then Show or Update, because As binds store, object and
// sso to the logged-on user and the pages act on exactly those.
class DestLibSSO : public destlibtest::DestLibRepository {
protected:
    void SetUp() override {
        DestLibRepository::SetUp();
        ResetRequest();
    }
    // Releases the three interface pointers so that none is still held when the base tear-down
    // runs.
    void TearDown() override {
        object.Release();
        sso.Release();
        store.Release();
        DestLibRepository::TearDown();
    }
    // The server value in the query is needed to build the admin URL; UrlValuesOfTheTab shows that
    // an empty query gives the missing-parameter page instead.
    void ResetRequest() {
        PageFixture::ResetRequest();
        request->SetQuery("server=S1&service=MolvAdmin");
    }
    // Can be called again inside a loop: sso is released first because MakeSSOAdmin writes through
    // &sso, and CComPtr's operator& expects an empty pointer.
    void As(const char16_t* user) {
        CComPtr<ISEnterpriseSession> session = Logon(user);
        store = StoreOf(session);
        object = Read(store, kCalendarsFolder, u"VY_SYSTEMOBJECTS");
        ASSERT_TRUE(object);
        sso.Release();
        ASSERT_EQ(MakeSSOAdmin(session, &sso), S_OK);
    }
    HRESULT Show(ISSOAdmin* admin) {
        return WriteSSOPage(store, "CTestPage::Show", object, SWCharString(u"5"), admin, Request(), Writer(), UrlData(),
                            Sink());
    }
    HRESULT Update(ISSOAdmin* admin) {
        return UpdateSSO(store, "CTestPage::Post", object, SWCharString(u"5"), admin, Request(), Writer(), UrlData(),
                         Face<IClientData>(), Sink());
    }
    // Starts at -1 so that a failed read shows as -1 and not as a real value; the tests start from
    // 300.
    LONG Current() {
        LONG seconds = -1;
        EXPECT_EQ(sso->get_MaxCacheExpiredTime(&seconds), S_OK);
        return seconds;
    }

    CComPtr<ISInfoStore> store;
    CComPtr<ISInfoObject> object;
    CComPtr<ISSOAdmin> sso;
};

// The reader's tab carries false and READONLY; the editor's carries true with both trailing fields
// empty. Exactly one write is made.
TEST_F(DestLibSSO, ReadOnlyWithoutTheEditRight) {
    As(u"reader");
    EXPECT_EQ(Show(sso), S_OK);
    EXPECT_EQ(request->WrittenText(), u"[12078|/adm/|false|" + kUpdateURL + u"|300|READONLY|d]");
    EXPECT_EQ(request->WriteCount(), 1);

    ResetRequest();
    As(u"editor");
    EXPECT_EQ(Show(sso), S_OK);
    EXPECT_EQ(request->WrittenText(), u"[12078|/adm/|true|" + kUpdateURL + u"|300||]");
}

// Every refusal leaves 300, both in the session's admin and in the store: 99999999999 is above
// 2147483647, the largest 32-bit LONG, so it is refused like "abc".
TEST_F(DestLibSSO, ThePostedValueIsCheckedBeforeAnythingChanges) {
    struct Case {
        const char16_t* user;
        const char16_t* posted;  // null: nothing posted
        std::u16string page;
    };
    const Case cases[] = {
        {u"reader", u"600", u"[11647|/adm/]"},
        {u"Administrator", u"abc", u"[12118|/adm/|{46719}|/adm/]"},
        {u"Administrator", u"99999999999", u"[12118|/adm/|{46719}|/adm/]"},
        {u"Administrator", nullptr, u"[11244|/adm/|maxcacheexpiredtime|/adm/]"},
    };
    for (const Case& c : cases) {
        ResetRequest();
        As(c.user);
        if (c.posted) request->AddPostValue(u"maxcacheexpiredtime", c.posted);
        // The return value is not checked here; the written page is what each case compares.
        Update(sso);
        EXPECT_EQ(request->WrittenText(), c.page);
        EXPECT_EQ(Current(), 300);
        EXPECT_EQ(StoredMaxCacheExpiredTime(sso), 300);
    }
}

TEST_F(DestLibSSO, AnUpdateShowsTheTabWithTheValueReadBack) {
    As(u"Administrator");
    request->AddPostValue(u"maxcacheexpiredtime", u"600");
    EXPECT_EQ(Update(sso), S_OK);
    EXPECT_EQ(request->WrittenText(), u"[12078|/adm/|true|" + kUpdateURL + u"|600||]");
    // The value reaches the store, and the tab written after the update shows 600 read back.
    EXPECT_EQ(StoredMaxCacheExpiredTime(sso), 600);
    EXPECT_TRUE(request->Reports().empty());
}

TEST_F(DestLibSSO, RefusalsAndFailuresOfTheSingleSignOnObject) {
    struct Case {
        const char* name;
        const char16_t* user;
        RepositoryOp op;  // injected with E_OUTOFMEMORY unless the user's own commit is refused
        std::u16string page;
        const char16_t* reportedMethod;
        LONG stored;
    };
    // The message text of E_OUTOFMEMORY, as the failure pages embed it.
    const std::u16string memory = MorLib400::GetCOMError(E_OUTOFMEMORY).str();
    const Case cases[] = {
        // The editor may edit the object but not the repository's settings: the commit refuses.
        {"commit refused", u"editor", RepositoryOp(-1), u"[11647|/adm/]", nullptr, 300},
        {"commit fails", u"Administrator", SSOAdminOp::Commit, u"[11232|/adm/|" + memory + u"|/adm/]", nullptr, 300},
        {"put fails", u"Administrator", SSOAdminOp::PutMaxCacheExpiredTime, u"[11235|/adm/|/adm/]",
         u"CTestPage::Post::UpdateSSO", 300},
        {"read back fails", u"Administrator", SSOAdminOp::GetMaxCacheExpiredTime,
         u"[11233|" + memory + u"|/adm/|/adm/]", u"CTestPage::Post::WriteAuditPage", 600},
    };
    for (const Case& c : cases) {
        ResetRequest();
        // Clears the previous case's injected failure so it does not carry over into this case.
        ClearRepositoryFailures();
        As(c.user);
        // RepositoryOp(-1) means that nothing is injected, so only the user's own rights can
        // refuse the commit.
        if (c.op != RepositoryOp(-1)) FailRepositoryOperation(c.op, E_OUTOFMEMORY);
        request->AddPostValue(u"maxcacheexpiredtime", u"600");
        Update(sso);
        EXPECT_EQ(request->WrittenText(), c.page) << c.name;
        EXPECT_EQ(request->WriteCount(), 1) << c.name;
        // A failing read-back comes after the commit, so 600 is already stored; every earlier
        // failure leaves 300.
        EXPECT_EQ(StoredMaxCacheExpiredTime(sso), c.stored) << c.name;
        // The reporting method is checked only for the put and read-back cases.
        if (c.reportedMethod) {
            ASSERT_EQ(request->Reports().size(), 1u) << c.name;
            EXPECT_EQ(request->Reports()[0].method, c.reportedMethod) << c.name;
        }
    }
}

TEST_F(DestLibSSO, MissingArgumentsWriteNothing) {
    As(u"Administrator");
    request->AddPostValue(u"maxcacheexpiredtime", u"600");
    EXPECT_EQ(Show(nullptr), E_POINTER);
    EXPECT_EQ(Update(nullptr), E_POINTER);
    EXPECT_EQ(WriteSSOPage(nullptr, "CTestPage::Show", object, SWCharString(u"5"), sso, Request(), Writer(), UrlData(),
                           Sink()),
              E_POINTER);
    EXPECT_EQ(UpdateSSO(store, "CTestPage::Post", object, SWCharString(u"5"), sso, Request(), Writer(), UrlData(),
                        nullptr, Sink()),
              E_POINTER);
    // Each null argument returns E_POINTER before any page, report or write is recorded.
    EXPECT_TRUE(request->NothingRecorded());
    EXPECT_EQ(StoredMaxCacheExpiredTime(sso), 300);
}

TEST_F(DestLibSSO, UrlValuesOfTheTab) {
    As(u"Administrator");
    // The id goes into the URL encoded.
    EXPECT_EQ(WriteSSOPage(store, "CTestPage::Show", object, SWCharString(u"5&x=<1>"), sso, Request(), Writer(),
                           UrlData(), Sink()),
              S_OK);
    // "5&x=<1>" becomes 5%26x%3D%3C1%3E; the trailing bar shows that the encoded id ends the URL
    // field.
    EXPECT_NE(request->WrittenText().find(u"&cmd=updatesso&id=5%26x%3D%3C1%3E|"), std::u16string::npos)
        << testtext::Utf8(request->WrittenText());

    // Without a readable PATH_INFO: reported, no page.
    ResetRequest();
    // With PATH_INFO unreadable, Show returns E_FAIL, writes nothing and reports once.
    request->Fail(console::RequestOp::UrlGetPathInfo, E_FAIL);
    EXPECT_EQ(Show(sso), E_FAIL);
    EXPECT_EQ(request->WrittenText(), u"");
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"CTestPage::Show::WriteSSOPage");
    EXPECT_EQ(request->Reports()[0].message, u"{47310}");

    // Without a server value in the query the admin URL cannot be made: the missing-parameter page.
    ResetRequest();
    request->SetQuery("");
    // An empty query still returns S_OK, but the page written is the missing-parameter page, and
    // the report names WriteAuditPage.
    EXPECT_EQ(Show(sso), S_OK);
    EXPECT_EQ(request->WrittenText(), u"[11245|/adm/|{47310}|/adm/]");
    EXPECT_EQ(request->Reports().at(0).method, u"CTestPage::Show::WriteAuditPage");
}

}  // namespace
