// The walk through a principal's groups that decides whether it is an administrator, over a
// small repository double: nested groups, cycles, principals without a system object, failures;
// and the answer of the security helper that grants a right.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "BasicPage.h"
#include "pages/basicpage_fixture.h"
#include "fake_infoobject.h"
#include "platform/repository/recording_store.h"
#include "repository/objects/infostore.h"
#include "uvohelper/propnames.h"

using MorLib400::SWCharString;

namespace {

// These are the fixed principals that the admin walk answers without a query. Everyone is answered
// false, and Administrators and Administrator are answered true, as FixedPrincipalsWithoutAQuery
// checks.
constexpr LONG kEveryone = 1, kAdministrators = 2, kAdministrator = 12;

// The answer of one query: no principal, or one.
class OneObjectCollection final : public ISInfoObjects {
public:
    // Holds the single object of the answer; a null object makes an empty answer with a count of
    // 0.
    explicit OneObjectCollection(CComPtr<ISInfoObject> object) : m_object(std::move(object)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_ISInfoObjects) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Starts at one reference, the one the caller gets from new. The last Release deletes the
    // object, and the private destructor leaves that as the only way to free it.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG r = --m_refs;
        if (r == 0) delete this;
        return r;
    }
    STDMETHODIMP Next(ULONG, ISInfoObject**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Reset() override { return S_OK; }
    STDMETHODIMP get_Count(LONG* count) override { *count = m_object ? 1 : 0; return S_OK; }
    // Ignores the index: any index hands out the one object, with one more reference counted.
    STDMETHODIMP get_Item(VARIANT, ISInfoObject** out) override { return m_object.CopyTo(out); }
    STDMETHODIMP Add(VARIANT, LONG, ISInfoObject**) override { return E_NOTIMPL; }
    STDMETHODIMP AddCopy(ISInfoObject*, LONG, ISInfoObject**) override { return E_NOTIMPL; }
    STDMETHODIMP Delete(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP get_InfoStore(ISInfoStore**) override { return E_NOTIMPL; }
    STDMETHODIMP get_ResultCount(LONG* count) override { return get_Count(count); }
    STDMETHODIMP Merge(ISInfoObjects*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFirst(ISInfoObject**) override { return E_NOTIMPL; }

private:
    ~OneObjectCollection() = default;
    ULONG m_refs = 1;
    CComPtr<ISInfoObject> m_object;
};

// Principals and their groups; answers exactly the query of the administrator walk.
class GroupStore final : public repotest::RecordingStore {
public:
    // A principal missing from the map has no system object, so its query answers empty. Group
    // order is kept in the answer.
    std::map<LONG, std::vector<LONG>> groups;  // a principal's system object and its groups
    std::vector<LONG> withoutGroupsProperty;   // principals whose object lacks QO_USERGROUPS
    // A failing value here makes every Query fail with it, after the text has still been recorded.
    HRESULT queryResult = S_OK;

    // Records every text, then checks that it is exactly the walk's query and reads the ID after
    // its '='. "...WHERE QO_ID=200" with groups[200] = {2} answers one object whose QO_USERGROUPS
    // lists 2; an ID not in groups answers an empty collection.
    STDMETHODIMP Query(BSTR text, ISInfoObjects** out) override {
        queries.emplace_back(text);
        if (FAILED(queryResult)) return queryResult;
        const std::u16string prefix = u"SELECT QO_USERGROUPS FROM VY_SYSTEMOBJECTS WHERE QO_ID=";
        const std::u16string query(text);
        EXPECT_EQ(query.substr(0, prefix.size()), prefix);
        int id = 0;
        EXPECT_TRUE(MorLib400::SWCharStringConv::FromString(SWCharString(query.substr(prefix.size())), id));
        *out = new OneObjectCollection(Principal(id));
        return S_OK;
    }

private:
    // Builds the principal's object: null when the ID is unmapped, without QO_USERGROUPS when it
    // is listed in withoutGroupsProperty, and otherwise with a nested bag holding the total and
    // entries "1", "2", ... in map order. Groups {1, 200} give total 2, "1" = 1 and "2" = 200.
    CComPtr<ISInfoObject> Principal(LONG id) {
        auto found = groups.find(id);
        if (found == groups.end()) return nullptr;
        CComPtr<FakeInfoObject> object = FakeInfoObject::Create();
        object->id = id;
        if (std::find(withoutGroupsProperty.begin(), withoutGroupsProperty.end(), id) != withoutGroupsProperty.end())
            return CComPtr<ISInfoObject>(object.p);
        CComPtr<IPropBagProperty> property;
        EXPECT_EQ(object->properties->Add(CComBSTR(WP_QO_USERGROUPS_W), CComVariant(u""), 0x8000000, &property), S_OK);
        CComPtr<IPropBag> bag;
        EXPECT_EQ(property->get_NestedBag(&bag), S_OK);
        bag->Add(CComBSTR(WP_QO_TOTAL_W), CComVariant(LONG(found->second.size())), 0, nullptr);
        for (size_t i = 0; i < found->second.size(); ++i)
            bag->Add(CComBSTR(MorLib400::SWCharStringConv::ToString(long(i + 1)).str()), CComVariant(found->second[i]), 0,
                     nullptr);
        return CComPtr<ISInfoObject>(object.p);
    }
};

using Administrators = PageFixture;

// Everyone stays a non-administrator even when its groups name Administrators, and none of the
// three fixed IDs causes a query.
TEST_F(Administrators, FixedPrincipalsWithoutAQuery) {
    GroupStore store;
    store.groups[kEveryone] = {kAdministrators};  // even listed among the administrators
    EXPECT_FALSE(CBasicPage::IsInAdminsitrators(&store, kEveryone, Sink()));
    EXPECT_TRUE(CBasicPage::IsInAdminsitrators(&store, kAdministrators, Sink()));
    EXPECT_TRUE(CBasicPage::IsInAdminsitrators(&store, kAdministrator, Sink()));
    EXPECT_TRUE(store.queries.empty());
}

// 100 leads through 200 to Administrators with exactly two queries, so Everyone in 100's groups is
// not queried. The chain 30, 33, 34 ends in an empty group list and gives false, and neither walk
// makes a report.
TEST_F(Administrators, NestedGroupsAreFollowed) {
    GroupStore store;
    store.groups = {{100, {kEveryone, 200}}, {200, {kAdministrators}}, {30, {33}}, {33, {34}}, {34, {}}};
    EXPECT_TRUE(CBasicPage::IsInAdminsitrators(&store, 100, Sink()));
    EXPECT_EQ(store.queries, (std::vector<std::u16string>{u"SELECT QO_USERGROUPS FROM VY_SYSTEMOBJECTS WHERE QO_ID=100",
                                                          u"SELECT QO_USERGROUPS FROM VY_SYSTEMOBJECTS WHERE QO_ID=200"}));
    EXPECT_FALSE(CBasicPage::IsInAdminsitrators(&store, 30, Sink()));
    EXPECT_TRUE(request->Reports().empty());
}

// Covers a cycle with a self-reference, a self-loop and a cycle between two groups. Each walk ends
// false and asks about no principal twice; sorting and std::unique expose any repeated query.
TEST_F(Administrators, GroupsLeadingBackEndTheWalk) {
    GroupStore store;
    store.groups = {{300, {301}}, {301, {300, 301}}, {400, {400}}, {500, {501, 502}}, {501, {502}}, {502, {501}}};
    for (LONG principal : {300, 400, 500}) {
        store.queries.clear();
        EXPECT_FALSE(CBasicPage::IsInAdminsitrators(&store, principal, Sink())) << principal;
        std::vector<std::u16string> unique(store.queries);
        std::sort(unique.begin(), unique.end());
        EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << "each principal asked once";
    }
    // A cycle before the way to the administrators does not hide it.
    store.groups[502] = {501, kAdministrators};
    EXPECT_TRUE(CBasicPage::IsInAdminsitrators(&store, 500, Sink()));
}

// A missing object, empty groups, a missing QO_USERGROUPS and a null store all answer false
// silently. Only a failing query is reported: once per call when a sink is given, and not at all
// with a null sink.
TEST_F(Administrators, NoObjectNoGroupsOrNoAnswerIsNoAdministrator) {
    GroupStore store;
    store.groups = {{40, {}}, {41, {kAdministrators}}};
    store.withoutGroupsProperty = {41};
    EXPECT_FALSE(CBasicPage::IsInAdminsitrators(&store, 999, Sink()));  // no system object
    EXPECT_FALSE(CBasicPage::IsInAdminsitrators(&store, 40, Sink()));
    EXPECT_FALSE(CBasicPage::IsInAdminsitrators(&store, 41, Sink()));
    EXPECT_FALSE(CBasicPage::IsInAdminsitrators(nullptr, 41, Sink()));
    EXPECT_TRUE(request->Reports().empty());

    store.queryResult = E_OUTOFMEMORY;
    EXPECT_FALSE(CBasicPage::IsInAdminsitrators(&store, 41, Sink()));
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"CBasicPage::IsInAdminsitrators");
    EXPECT_FALSE(CBasicPage::IsInAdminsitrators(&store, 41, nullptr));  // no sink: nothing reported
    EXPECT_EQ(request->Reports().size(), 1u);
}

// A security helper whose answer is chosen by the test (any answer but 1 denies).
struct AnsweringSecurityManager : ISSecurityManager {
    // The default of 2 denies; reference keeps the last object reference that CheckRight received.
    LONG answer = 2;
    std::u16string reference;
    // Counts no references: the manager lives inside SessionWithManager, and the fixed counts make
    // releases harmless.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_ISSecurityManager) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Always succeeds, writing the chosen answer whatever right or reference it is given.
    STDMETHODIMP CheckRight(LONG, BSTR objectReference, BSTR, LONG* out) override {
        reference = objectReference;
        *out = answer;
        return S_OK;
    }
};

// A session whose only working member is get_SecurityManager; its QueryInterface returns itself
// for any IID.
struct SessionWithManager : ISEnterpriseSession {
    AnsweringSecurityManager manager;
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override { *ppv = this; return S_OK; }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP get_UserInfo(ISUserInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Locale(LCID*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Service(BSTR, BSTR, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP get_SecurityManager(ISSecurityManager** out) override { *out = &manager; return S_OK; }
    STDMETHODIMP get_TimeZone(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_SystemProperties(IPropBag**) override { return E_NOTIMPL; }
    STDMETHODIMP GetServerServices(BSTR, LONG, IServerServices**) override { return E_NOTIMPL; }
};

// Each pass starts allowed at the opposite of the expected result, so the check passes only if
// CheckSecurity overwrites it: answers 2, 0 and -1 must clear it, and 1 must set it. The object ID
// 4711 must reach the manager as the reference "#4711".
TEST_F(Administrators, OnlyAnAnswerOfOneGrantsARight) {
    SessionWithManager session;
    SWCharString message;
    for (LONG answer : {2, 0, -1, 1}) {
        session.manager.answer = answer;
        bool allowed = answer != 1;
        EXPECT_EQ(CBasicPage::CheckSecurity(Sink(), &session, 8, 4711, CComBSTR(u"K.P"), allowed, message), S_OK);
        EXPECT_EQ(allowed, answer == 1) << answer;
        EXPECT_EQ(session.manager.reference, u"#4711");
    }
}

}  // namespace
