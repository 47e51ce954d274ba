// The repository services as the pages use them, on a seeded store in memory with the Calendar
// served by an in-process plug-in factory: sessions, queries whose members are plug-in objects,
// commits that check rights before anything is prepared, collections, failure injection as a
// page-side caller sees it, and the extended error information.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "calendar_factory.h"
#include "ISCalendar.h"
#include "atl/atlbase.h"
#include "calendarids.h"
#include "com/cocreate.h"
#include "com/safearray.h"
#include "module.h"
#include "morlib/swcharstring.h"
#include "platform/repository/session_store.h"
#include "repository/objects/enterpriseerror.h"
#include "repository/repositoryerrors.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "test_support.h"
#include "uvohelper/nativeservices.h"
#include "uvohelper/propnames.h"

using namespace repository;

namespace {

constexpr char16_t kCalendarKind[] = u"KorvaneEnterprise.Calendar";

std::u16string U(const std::string& s) { return MorLib400::Utf8ToUtf16(s); }

struct InfoStoreTest : ::testing::Test {
    InProcessCalendarFactory factory;
    std::unique_ptr<RepositoryHost> host;

    void SetUp() override {
        testsupport::ResetObservations();
        ClearRepositoryFailures();
        ResetRepositoryCallCounts();
        ClearLastRepositoryFailure();
        ASSERT_EQ(RepositoryHost::Open(":memory:", host), S_OK);
        host->SetPluginFactory(&factory);
        ASSERT_EQ(SeedBaseForTesting(*host), S_OK);
    }
    void TearDown() override {
        ClearRepositoryFailures();
        SetQueryBatchLimitForTesting(0);
    }

    CComPtr<ISInfoStore> StoreOf(const std::u16string& user) { return repotest::StoreOf(*host, user); }

    // A calendar stored by the repository itself (no user), with one rule and the given owner.
    LONG StoredCalendar(const std::u16string& title, LONG owner) {
        CComPtr<RepositoryInfoObject> object;
        EXPECT_EQ(host->Repository().NewObject(kCalendarKind, title, object), S_OK);
        CComPtr<ISDesktopPlugin> plugin;
        EXPECT_EQ(factory.CreatePluginObject(kCalendarKind, object, true, plugin), S_OK);
        object->put_Property(CComBSTR(WP_QO_OWNERID_W), CComVariant(owner));
        CComQIPtr<ISCalendar> calendar(plugin);
        CComPtr<ISBusinessCalendarDays> days;
        EXPECT_EQ(calendar->get_Days(&days), S_OK);
        CComPtr<ISBusinessCalendarDay> day;
        EXPECT_EQ(days->Add(1, 1, 2008, 31, 1, 2008, InfoStoreWeekDay(0), 0, 0, &day), S_OK);
        EXPECT_EQ(host->Repository().Commit(plugin.p), S_OK);
        return object->Id();
    }

    CComPtr<ISInfoObjects> Query(ISInfoStore* store, const std::string& text) {
        CComPtr<ISInfoObjects> result;
        EXPECT_EQ(store->Query(CComBSTR(U(text)), &result), S_OK) << text;
        return result;
    }

    LONG StoredRuleCount(LONG id) {
        CComPtr<RepositoryInfoObject> object;
        EXPECT_EQ(host->Repository().OpenObject(id, object), S_OK);
        CComVariant days;
        EXPECT_EQ(object->get_Property(CComBSTR(WP_QO_TEMPLATE_DAYS_W), &days), S_OK);
        CComQIPtr<IPropBag> bag(days.pdispVal);
        CComPtr<IPropBagProperty> total;
        if (!bag || FAILED(bag->get_Item(CComVariant(WP_QO_TOTAL_W), &total))) return -1;
        CComVariant value;
        total->get_Value(&value);
        return value.lVal;
    }
};

// The calendar of the query answer as the pages hold it.
CComPtr<ISCalendar> FirstCalendar(ISInfoObjects* result) {
    CComPtr<ISInfoObject> first;
    EXPECT_EQ(result->GetFirst(&first), S_OK);
    return CComQIPtr<ISCalendar>(first);
}

HRESULT AddTwoAdjacentRules(ISCalendar* calendar) {
    CComPtr<ISBusinessCalendarDays> days;
    HRESULT hr = calendar->get_Days(&days);
    CComPtr<ISBusinessCalendarDay> a, b;
    if (SUCCEEDED(hr)) hr = days->Add(1, 3, 2008, 10, 3, 2008, InfoStoreWeekDay(0), 0, 7, &a);
    if (SUCCEEDED(hr)) hr = days->Add(11, 3, 2008, 20, 3, 2008, InfoStoreWeekDay(0), 0, 7, &b);
    return hr;
}

CComVariant Ref(LONG id) { return CComVariant(MorLib400::Utf8ToUtf16("#" + std::to_string(id)).c_str()); }

LONG RuleCount(ISCalendar* calendar) {
    CComPtr<ISBusinessCalendarDays> days;
    LONG count = -1;
    if (SUCCEEDED(calendar->get_Days(&days))) days->get_Count(&count);
    return count;
}

}  // namespace

// Query answers hold plug-in objects; a reader may not change a calendar it does not own: the
// whole commit is refused before the Calendar prepares (its rules are not simplified) and the
// stored rules stay. The planner changes its own calendar.
TEST_F(InfoStoreTest, CommitChecksRightsBeforeAnythingIsPreparedOrWritten) {
    const LONG readerCannot = StoredCalendar(u"Business days", 12);
    const LONG plannersOwn = StoredCalendar(u"Planner's", 32);

    CComPtr<ISInfoStore> reader = StoreOf(u"reader");
    CComPtr<ISInfoObjects> result = Query(reader, "SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID = " +
                                                      std::to_string(readerCannot));
    CComPtr<ISCalendar> calendar = FirstCalendar(result);
    ASSERT_TRUE(calendar);
    ASSERT_EQ(AddTwoAdjacentRules(calendar), S_OK);
    EXPECT_EQ(reader->Commit(result), REPOSITORY_E_ACCESS_DENIED);
    EXPECT_EQ(RuleCount(calendar), 3);  // not simplified: PrepareForCommit did not run
    EXPECT_EQ(StoredRuleCount(readerCannot), 1);

    CComPtr<ISInfoStore> planner = StoreOf(u"planner");
    result = Query(planner, "SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_ID = " + std::to_string(plannersOwn));
    calendar = FirstCalendar(result);
    ASSERT_TRUE(calendar);
    ASSERT_EQ(AddTwoAdjacentRules(calendar), S_OK);
    EXPECT_EQ(planner->Commit(result), S_OK);
    EXPECT_EQ(StoredRuleCount(plannersOwn), 2);  // prepared: the two adjacent rules became one

    // The planner may not change the reader-refused calendar either, nor the editor's one.
    result = Query(planner, "SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_ID = " + std::to_string(readerCannot));
    CComPtr<ISInfoObject> object;
    ASSERT_EQ(result->GetFirst(&object), S_OK);
    object->put_Title(CComBSTR(u"renamed"));
    EXPECT_EQ(planner->Commit(result), REPOSITORY_E_ACCESS_DENIED);
}

// The rights of an object as the pages ask them, and the session's user information.
TEST_F(InfoStoreTest, SecurityInfoSecurityManagerAndUserInformation) {
    const LONG own = StoredCalendar(u"Planner's", 32);
    CComPtr<ISEnterpriseSession> session;
    ASSERT_EQ(host->Logon(u"planner", session), S_OK);
    CComPtr<ISSecurityManager> manager;
    ASSERT_EQ(session->get_SecurityManager(&manager), S_OK);
    const struct {
        LONG right;
        const char16_t* reference;
        LONG answer;
        HRESULT hr;
    } rows[] = {{0x20000006, u"#", 0, E_INVALIDARG},        {3, u"#22", 1, S_OK},   {1, u"#22", 0, S_OK},
                {6, u"#22", 0, S_OK},                        {3, u"#999999", 0, S_OK}, {3, u"22", 0, E_INVALIDARG},
                {3, u"#2x", 0, E_INVALIDARG}};
    for (const auto& row : rows) {
        LONG answer = -1;
        EXPECT_EQ(manager->CheckRight(row.right, CComBSTR(row.reference), CComBSTR(kCalendarKind), &answer), row.hr);
        if (SUCCEEDED(row.hr)) {
            EXPECT_EQ(answer, row.answer) << MorLib400::Utf16ToUtf8(row.reference);
        }
    }
    LONG ownAnswer = 0;
    EXPECT_EQ(manager->CheckRight(0x20000006, CComBSTR(U("#" + std::to_string(own))), CComBSTR(kCalendarKind), &ownAnswer),
              S_OK);
    EXPECT_EQ(ownAnswer, 1);

    CComPtr<ISUserInfo> user;
    ASSERT_EQ(session->get_UserInfo(&user), S_OK);
    LONG id = 0;
    EXPECT_EQ(user->get_UserId(&id), S_OK);
    EXPECT_EQ(id, 32);
    CComBSTR perPage, unset;
    EXPECT_EQ(user->GetSetting(CComBSTR(u"PLOV_ADMIN_OBJSPERPAGE"), &perPage), S_OK);
    EXPECT_EQ(perPage.str(), u"3");
    EXPECT_EQ(user->GetSetting(CComBSTR(u"PLOV_ADMIN_MAXCHARSINDEX"), &unset), S_OK);
    EXPECT_EQ(unset.str(), u"");
    LCID locale = 0;
    EXPECT_EQ(session->get_Locale(&locale), S_OK);
    EXPECT_EQ(locale, 0x0809u);

    // The helpdesk user is an administrator through its nested groups.
    CComPtr<ISEnterpriseSession> helpdesk;
    ASSERT_EQ(host->Logon(u"helpdesk", helpdesk), S_OK);
    CComPtr<ISSecurityManager> helpdeskManager;
    ASSERT_EQ(helpdesk->get_SecurityManager(&helpdeskManager), S_OK);
    LONG answer = 0;
    EXPECT_EQ(helpdeskManager->CheckRight(6, CComBSTR(u"#22"), CComBSTR(kCalendarKind), &answer), S_OK);
    EXPECT_EQ(answer, 1);

    CComPtr<ISEnterpriseSession> nobody;
    EXPECT_EQ(host->Logon(u"nobody", nobody), PROPBAG_E_NOT_FOUND);
}

// A collection's operations in the order the pages use them; members reach their collection
// only while it lives.
TEST_F(InfoStoreTest, CollectionsAndTheWeakLinkBack) {
    CComPtr<ISInfoStore> admin = StoreOf(u"Administrator");
    CComPtr<ISInfoObjects> folders =
        Query(admin, "SELECT TOP 2 QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_PARENTID = 20 ORDER BY QO_NAME");
    LONG count = 0, results = 0;
    EXPECT_EQ(folders->get_Count(&count), S_OK);
    EXPECT_EQ(folders->get_ResultCount(&results), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(results, 5);  // five groups, TOP 2
    CComPtr<ISInfoObject> item, past, next;
    EXPECT_EQ(folders->get_Item(CComVariant(LONG(2)), &item), S_OK);
    EXPECT_EQ(folders->get_Item(CComVariant(LONG(3)), &past), PROPBAG_E_NOT_FOUND);
    ULONG fetched = 0;
    EXPECT_EQ(folders->Next(1, &next, &fetched), S_OK);
    next.Release();
    EXPECT_EQ(folders->Next(1, &next, &fetched), S_OK);
    next.Release();
    EXPECT_EQ(folders->Next(1, &next, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    folders->Reset();
    EXPECT_EQ(folders->Next(1, &next, &fetched), S_OK);

    CComPtr<ISInfoObjects> parent;
    ASSERT_EQ(item->get_ParentInfoObjects(&parent), S_OK);
    EXPECT_EQ(parent.p, folders.p);
    parent.Release();
    folders.Release();
    next.Release();
    EXPECT_EQ(item->get_ParentInfoObjects(&parent), E_FAIL);  // gone, never dangling
    EXPECT_FALSE(parent);

    // COUNT answers one object holding the count; a new object of a plug-in kind is a plug-in object.
    CComPtr<ISInfoObjects> counted = Query(admin, "SELECT COUNT(QO_ID) FROM VY_SYSTEMOBJECTS WHERE QO_PARENTID = 19");
    CComPtr<ISInfoObject> answer;
    ASSERT_EQ(counted->GetFirst(&answer), S_OK);
    CComPtr<IPropBag> bag;
    ASSERT_EQ(answer->get_Properties(&bag), S_OK);
    CComPtr<IPropBagProperty> aggregate;
    ASSERT_EQ(bag->get_Item(CComVariant(WP_QO_AGGREGATE_COUNT_W), &aggregate), S_OK);
    CComPtr<IPropBag> inner;
    ASSERT_EQ(aggregate->get_NestedBag(&inner), S_OK);
    CComPtr<IPropBagProperty> idCount;
    ASSERT_EQ(inner->get_Item(CComVariant(WP_QO_ID_T), &idCount), S_OK);
    CComVariant users;
    idCount->get_Value(&users);
    EXPECT_EQ(users.lVal, 5);

    CComPtr<ISPluginManager> plugins;
    ASSERT_EQ(admin->get_PluginManager(&plugins), S_OK);
    CComPtr<ISPluginInfo> info;
    ASSERT_EQ(plugins->GetPluginInfo(CComVariant(kCalendarKind), &info), S_OK);
    LONG root = 0;
    EXPECT_EQ(info->get_RootFolderID(&root), S_OK);
    EXPECT_EQ(root, 22);
    CComPtr<IEnumVARIANT> rights;
    ASSERT_EQ(info->get_CustomRights(&rights), S_OK);
    CComVariant right;
    ULONG got = 0;
    ASSERT_EQ(rights->Next(1, &right, &got), S_OK);
    CComQIPtr<ISCustomRight> custom(right.punkVal);
    LONG resource = 0, rightId = 0;
    custom->get_ResourceID(&resource);
    custom->get_RightID(&rightId);
    EXPECT_EQ(resource, 49843);
    EXPECT_EQ(rightId, 0x1001);

    CComPtr<ISInfoObjects> fresh;
    ASSERT_EQ(admin->NewInfoObjects(&fresh), S_OK);
    CComPtr<ISInfoObject> made;
    ASSERT_EQ(fresh->Add(CComVariant(static_cast<IUnknown*>(info.p)), 0, &made), S_OK);
    EXPECT_TRUE(CComQIPtr<ISCalendar>(made));
    made->put_Title(CComBSTR(u"Made by the administrator"));
    EXPECT_EQ(admin->Commit(fresh), S_OK);
    CComPtr<ISInfoObjects> found =
        Query(admin, "SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_NAME = 'Made by the administrator'");
    CComPtr<ISInfoObject> stored;
    ASSERT_EQ(found->GetFirst(&stored), S_OK);
    CComBSTR cuid;
    EXPECT_EQ(stored->get_CUID(&cuid), S_OK);
    EXPECT_FALSE(cuid.str().empty());
    CComVariant owner;
    EXPECT_EQ(stored->get_Property(CComBSTR(WP_QO_OWNERID_W), &owner), S_OK);
    EXPECT_EQ(owner.lVal, 12);
}

// Each injected failure reaches a page-side caller (calling as the rights and home-folder
// helpers do) as that HRESULT, or as S_OK with no object, which the caller tests.
TEST_F(InfoStoreTest, InjectedFailuresAsAPageSideCallerSeesThem) {
    // The caller: IsInAdminsitrators' walk to the user's groups, and the home folder's count.
    auto pageCall = [&](ISEnterpriseSession* session) -> HRESULT {
        CComPtr<IUnknown> service;
        HRESULT hr = session->get_Service(CComBSTR(u""), CComBSTR(NativeChar_Services::Uvoi_IInfoStore), &service);
        if (FAILED(hr)) return hr;
        if (!service) return S_FALSE;
        CComQIPtr<ISInfoStore> store(service);
        if (!store) return E_NOINTERFACE;
        CComPtr<ISInfoObjects> result;
        if (FAILED(hr = store->Query(CComBSTR(u"SELECT QO_USERGROUPS FROM VY_SYSTEMOBJECTS WHERE QO_ID=36"), &result)))
            return hr;
        if (!result) return S_FALSE;  // "a call that succeeds may still give no object"
        CComPtr<ISInfoObject> user;
        if (FAILED(hr = result->get_Item(CComVariant(LONG(1)), &user))) return hr;
        if (!user) return S_FALSE;
        CComPtr<ISInfoObjects> parent;
        if (FAILED(hr = user->get_ParentInfoObjects(&parent))) return hr;
        if (!parent) return S_FALSE;
        CComPtr<ISUserInfo> info;
        if (FAILED(hr = session->get_UserInfo(&info))) return hr;
        if (!info) return S_FALSE;
        LONG id = 0;
        return info->get_UserId(&id);
    };
    CComPtr<ISEnterpriseSession> session;
    ASSERT_EQ(host->Logon(u"helpdesk", session), S_OK);
    ASSERT_EQ(pageCall(session), S_OK);

    const struct {
        RepositoryOp op;
        std::u16string key;
    } rows[] = {{RepositoryOp::SessionGetService, NativeChar_Services::Uvoi_IInfoStore},
                {RepositoryOp::Query, u"QO_USERGROUPS"},
                {RepositoryOp::CollGetItem, u"1"},
                {RepositoryOp::ObjGetParentInfoObjects, u"36"},
                {RepositoryOp::SessionGetUserInfo, u""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.op));
        FailRepositoryOperation(row.op, (HRESULT)0x80041E99, row.key);
        EXPECT_EQ(pageCall(session), (HRESULT)0x80041E99);
        EmptyRepositoryAnswer(row.op, row.key);
        EXPECT_EQ(pageCall(session), S_FALSE);
        EXPECT_EQ(pageCall(session), S_OK);  // once each
    }
    // A key that does not match leaves the call alone; counts include the injected calls.
    ResetRepositoryCallCounts();
    FailRepositoryOperation(RepositoryOp::Query, E_FAIL, u"QO_PROGID");
    EXPECT_EQ(pageCall(session), S_OK);
    EXPECT_EQ(RepositoryCallCount(RepositoryOp::Query), 1u);
    ClearRepositoryFailures();
}

// The thread's last repository failure through ExtendedErrorHelper: a message, or a commit's
// failure codes and failed objects.
TEST_F(InfoStoreTest, ExtendedErrorHelperAnswersTheLastFailure) {
    const LONG calendar = StoredCalendar(u"Business days", 12);
    CComPtr<ISInfoStore> reader = StoreOf(u"reader");
    CComPtr<ISInfoObjects> broken;
    EXPECT_EQ(reader->Query(CComBSTR(u"SELECT QO_ID FROM"), &broken), REPOSITORY_E_QUERY_SYNTAX);

    auto current = [] {
        CComPtr<IExtendedErrorHelper> helper;
        EXPECT_EQ(CoCreateInstance(CLSID_ExtendedErrorHelper, nullptr, CLSCTX_ALL, IID_IExtendedErrorHelper,
                                   reinterpret_cast<void**>(&helper)),
                  S_OK);
        CComPtr<IEnterpriseError> error;
        if (helper) {
            EXPECT_EQ(helper->get_EnterpriseError(&error), S_OK);
        }
        return error;
    };
    CComPtr<IEnterpriseError> syntax = current();
    ASSERT_TRUE(syntax);
    LONG discriminant = 0;
    syntax->get_Discriminant(&discriminant);
    EXPECT_EQ(discriminant, 1);
    CComBSTR message;
    syntax->get_Message(&message);
    EXPECT_NE(message.str().find(u"column"), std::u16string::npos);

    CComPtr<ISInfoObjects> result =
        Query(reader, "SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_ID = " + std::to_string(calendar));
    CComPtr<ISInfoObject> object;
    ASSERT_EQ(result->GetFirst(&object), S_OK);
    object->put_Title(CComBSTR(u"not the reader's"));
    EXPECT_EQ(reader->Commit(result), REPOSITORY_E_ACCESS_DENIED);
    CComPtr<IEnterpriseError> refused = current();
    ASSERT_TRUE(refused);
    refused->get_Discriminant(&discriminant);
    EXPECT_EQ(discriminant, 2);
    CComPtr<IUnknown> supplemental;
    ASSERT_EQ(refused->get_SupplErrInfo(&supplemental), S_OK);
    CComQIPtr<ISupplementalErrorInfo> info(supplemental);
    ASSERT_TRUE(info);
    CComVariant codes, items;
    ASSERT_EQ(info->get_FailureCodes(&codes), S_OK);
    ASSERT_EQ(info->get_FailedItems(&items), S_OK);
    ASSERT_EQ(codes.vt, VT_ARRAY | VT_VARIANT);
    ASSERT_EQ(items.vt, VT_ARRAY | VT_VARIANT);
    VARIANT* code = nullptr;
    VARIANT* item = nullptr;
    SafeArrayAccessData(codes.parray, reinterpret_cast<void**>(&code));
    SafeArrayAccessData(items.parray, reinterpret_cast<void**>(&item));
    EXPECT_EQ(code[0].vt, VT_I4);
    EXPECT_EQ(code[0].lVal, LONG(REPOSITORY_E_ACCESS_DENIED));
    EXPECT_EQ(item[0].lVal, calendar);
    SafeArrayUnaccessData(codes.parray);
    SafeArrayUnaccessData(items.parray);
    CComBSTR text;
    EXPECT_EQ(info->GetMessage(LONG(REPOSITORY_E_ACCESS_DENIED), &text), S_OK);
    EXPECT_FALSE(text.str().empty());

    // Its creation can be made to fail.
    FailExtendedErrorHelperCreation(E_OUTOFMEMORY);
    CComPtr<IExtendedErrorHelper> none;
    EXPECT_EQ(CoCreateInstance(CLSID_ExtendedErrorHelper, nullptr, CLSCTX_ALL, IID_IExtendedErrorHelper,
                               reinterpret_cast<void**>(&none)),
              E_OUTOFMEMORY);
    EXPECT_FALSE(none);
}

// A second seed changes nothing.
TEST_F(InfoStoreTest, ASecondSeedChangesNothing) {
    std::vector<StoredObject> before, after;
    ASSERT_EQ(host->Repository().ListObjects(u"", before), S_OK);
    ASSERT_EQ(SeedBaseForTesting(*host), S_OK);
    ASSERT_EQ(host->Repository().ListObjects(u"", after), S_OK);
    ASSERT_EQ(before.size(), after.size());
    EXPECT_GT(before.size(), 30u);
}

// Deletions wait for the commit, need right 7, take an object's instances with them and leave
// a folder that holds other objects; copies get a new ID and no CUID or owner; kinds without a
// plug-in show the platform's picture.
TEST_F(InfoStoreTest, DeletionsCopiesKindsAndPictures) {
    CComPtr<ISInfoStore> admin = StoreOf(u"Administrator");
    CComPtr<ISInfoObjects> sales = Query(admin, "SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'Sales'");
    CComPtr<ISInfoObject> folder;
    ASSERT_EQ(sales->GetFirst(&folder), S_OK);
    LONG salesId = 0;
    folder->get_ID(&salesId);
    CComBSTR kind;
    EXPECT_EQ(folder->get_Kind(&kind), S_OK);
    EXPECT_EQ(kind.str(), u"Folder");
    CComVariant picture;
    EXPECT_EQ(folder->get_Picture(2, &picture), S_OK);
    EXPECT_EQ(picture.vt, VT_ARRAY | VT_UI1);

    EXPECT_EQ(sales->Delete(CComVariant(u"#")), E_INVALIDARG);
    EXPECT_EQ(sales->Delete(CComVariant(u"#4")), PROPBAG_E_NOT_FOUND);  // not a member
    ASSERT_EQ(sales->Delete(Ref(salesId)),
              S_OK);
    EXPECT_EQ(admin->Commit(sales), REPOSITORY_E_FOLDER_NOT_EMPTY);  // Reports 2008 is in it

    CComPtr<ISInfoObject> copy;
    ASSERT_EQ(sales->AddCopy(folder, 0, &copy), S_OK);
    LONG copyId = 0;
    copy->get_ID(&copyId);
    EXPECT_NE(copyId, salesId);
    CComBSTR copyCuid;
    copy->get_CUID(&copyCuid);
    EXPECT_EQ(copyCuid.str(), u"");

    // The reader may neither delete nor add to the top of the folder tree.
    CComPtr<ISInfoStore> reader = StoreOf(u"reader");
    CComPtr<ISInfoObjects> finance = Query(reader, "SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'Finance'");
    CComPtr<ISInfoObject> financeFolder;
    ASSERT_EQ(finance->GetFirst(&financeFolder), S_OK);
    LONG financeId = 0;
    financeFolder->get_ID(&financeId);
    ASSERT_EQ(finance->Delete(Ref(financeId)),
              S_OK);
    EXPECT_EQ(reader->Commit(finance), REPOSITORY_E_ACCESS_DENIED);
    CComPtr<ISInfoObjects> stillThere = Query(admin, "SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'Finance'");
    LONG count = 0;
    stillThere->get_Count(&count);
    EXPECT_EQ(count, 1);
    // The administrator deletes the empty folder.
    CComPtr<ISInfoObject> adminFinance;
    ASSERT_EQ(stillThere->GetFirst(&adminFinance), S_OK);
    ASSERT_EQ(stillThere->Delete(Ref(financeId)),
              S_OK);
    EXPECT_EQ(admin->Commit(stillThere), S_OK);
    CComPtr<ISInfoObjects> gone = Query(admin, "SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = 'Finance'");
    gone->get_Count(&count);
    EXPECT_EQ(count, 0);
}
