// Rights and administrator checks of the page base on the repository stand-in: membership in the
// administrators through nested groups, a right by object ID, and a right on an object the page
// holds (with the owner form).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BasicPage.h"
#include "adminhelper.h"
#include "pages/store_fixture.h"
#include "repository/objects/enterpriseerror.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "uvohelper/propnames.h"

using namespace repository;
using MorLib400::SWCharString;

namespace {

// Principals of the seeded store.
constexpr LONG kAdministrator = 12, kEditor = 30, kReader = 31, kHelpdesk = 36;
// Folder object used both as the target of the by-ID right checks and as the parent of the folder
// created in the owner-form test.
constexpr LONG kCalendarsFolder = 22;

using PageRights = SeededStoreFixture;

// Nested groups are resolved: helpdesk counts as an administrator through its group, while editor,
// reader and an ID with no system object do not, and none of these checks files a report.
TEST_F(PageRights, SeededPrincipalsThroughTheirGroups) {
    CComPtr<ISInfoStore> store = StoreOf(Logon(u"Administrator"));
    // The counters are cleared after logon, so the next assertion counts only calls made by the
    // administrator check itself.
    ResetRepositoryCallCounts();
    EXPECT_TRUE(CBasicPage::IsInAdminsitrators(store, kAdministrator, Sink()));
    // The administrator's own ID is answered without a single repository Query.
    EXPECT_EQ(RepositoryCallCount(RepositoryOp::Query), 0u);
    EXPECT_TRUE(CBasicPage::IsInAdminsitrators(store, kHelpdesk, Sink()));  // helpdesk group is in group 2
    EXPECT_FALSE(CBasicPage::IsInAdminsitrators(store, kEditor, Sink()));
    EXPECT_FALSE(CBasicPage::IsInAdminsitrators(store, kReader, Sink()));
    EXPECT_FALSE(CBasicPage::IsInAdminsitrators(store, 999999, Sink()));  // no system object
    EXPECT_TRUE(request->Reports().empty());
}

TEST_F(PageRights, AFailedLookupIsNoAdministratorAndIsReported) {
    CComPtr<ISInfoStore> store = StoreOf(Logon(u"Administrator"));
    // Makes the membership query fail, so helpdesk, an administrator only through a group, is
    // refused and one report is filed under this method's name.
    FailRepositoryOperation(RepositoryOp::Query, E_OUTOFMEMORY);
    EXPECT_FALSE(CBasicPage::IsInAdminsitrators(store, kHelpdesk, Sink()));
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"CBasicPage::IsInAdminsitrators");
    // The failure is armed again for the second call, which passes no sink.
    FailRepositoryOperation(RepositoryOp::Query, E_OUTOFMEMORY);
    // Without a sink the answer is still false, but no report is added, so the count stays at one.
    EXPECT_FALSE(CBasicPage::IsInAdminsitrators(store, kHelpdesk, nullptr));
    EXPECT_EQ(request->Reports().size(), 1u);
}

TEST_F(PageRights, CurrentUserOfTheSession) {
    EXPECT_TRUE(CBasicPage::IsCurrentUserInAdministrators(Logon(u"Administrator"), Sink()));
    EXPECT_TRUE(CBasicPage::IsCurrentUserInAdministrators(Logon(u"helpdesk"), Sink()));
    EXPECT_FALSE(CBasicPage::IsCurrentUserInAdministrators(Logon(u"reader"), Sink()));

    // Each row fails one step of reading the current user. Failures of the service or the user
    // info are reported; a failure of the user ID only yields false.
    struct Failure { RepositoryOp op; const char* name; bool reported; };
    for (const Failure& failure : {Failure{RepositoryOp::SessionGetService, "service", true},
                                   Failure{RepositoryOp::SessionGetUserInfo, "user info", true},
                                   Failure{RepositoryOp::UserGetUserId, "user id", false}}) {
        // A fresh request per row makes the report count belong to that row alone.
        ResetRequest();
        CComPtr<ISEnterpriseSession> session = Logon(u"Administrator");
        FailRepositoryOperation(failure.op, E_ACCESSDENIED);
        EXPECT_FALSE(CBasicPage::IsCurrentUserInAdministrators(session, Sink())) << failure.name;
        EXPECT_EQ(request->Reports().size(), failure.reported ? 1u : 0u) << failure.name;
        if (failure.reported) {
            EXPECT_EQ(request->Reports()[0].method, u"CBasicPage::IsCurrentUserInAdministrators");
        }
    }
}

TEST_F(PageRights, RightByObjectID) {
    CComBSTR calendar(u"KorvaneEnterprise.Calendar");
    SWCharString message;
    bool allowed = false;
    EXPECT_EQ(CBasicPage::CheckSecurity(Sink(), Logon(u"editor"), 1, kCalendarsFolder, calendar, allowed, message), S_OK);
    EXPECT_TRUE(allowed);
    // Preset to the opposite of the expected answer, so false proves the call wrote it.
    allowed = true;
    EXPECT_EQ(CBasicPage::CheckSecurity(Sink(), Logon(u"reader"), 1, kCalendarsFolder, calendar, allowed, message), S_OK);
    EXPECT_FALSE(allowed);
    EXPECT_TRUE(request->Reports().empty());

    CComPtr<ISEnterpriseSession> session = Logon(u"editor");
    // The failure is keyed to object "#22", the calendars folder.
    FailRepositoryOperation(RepositoryOp::SecurityManagerCheckRight, E_OUTOFMEMORY, u"#22");
    allowed = true;
    EXPECT_EQ(CBasicPage::CheckSecurity(Sink(), session, 1, kCalendarsFolder, calendar, allowed, message), E_OUTOFMEMORY);
    // On failure the out flag keeps its prior value, while the message takes the COM error text of
    // the HRESULT.
    EXPECT_TRUE(allowed);  // untouched
    EXPECT_EQ(message, MorLib400::GetCOMError(E_OUTOFMEMORY));
    ASSERT_EQ(request->Reports().size(), 1u);
    EXPECT_EQ(request->Reports()[0].method, u"CBasicPage::CheckSecurity");

    FailRepositoryOperation(RepositoryOp::SessionGetSecurityManager, E_ACCESSDENIED);
    EXPECT_EQ(CBasicPage::CheckSecurity(Sink(), session, 1, kCalendarsFolder, calendar, allowed, message), E_ACCESSDENIED);
    // Reports pile up on the request: the security-manager failure adds a second report to the one
    // already there.
    EXPECT_EQ(request->Reports().size(), 2u);
}

// Creates and commits a folder under the calendars folder, owned by the editor, then reads back
// the ID the commit gave it.
TEST_F(PageRights, RightOnAnObjectWithTheOwnerForm) {
    // A folder in the calendars folder, owned by the editor.
    CComPtr<RepositoryInfoObject> made;
    ASSERT_EQ(host->Repository().NewObject(u"KorvaneEnterprise.Folder", u"Editor's folder", made), S_OK);
    CComPtr<IPropBag> bag;
    ASSERT_EQ(made->get_Properties(&bag), S_OK);
    ASSERT_EQ(bag->Add(CComBSTR(WP_QO_PARENTID_W), CComVariant(kCalendarsFolder), 0, nullptr), S_OK);
    ASSERT_EQ(bag->Add(CComBSTR(WP_QO_OWNERID_W), CComVariant(kEditor), 0, nullptr), S_OK);
    ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(made.p)), S_OK);
    LONG id = 0;
    made->get_ID(&id);

    // Queries the new object by ID as the given user. The collection is handed back through the
    // reference, so the caller holds it alongside the item taken from it.
    auto objectAs = [&](const char16_t* user, CComPtr<ISInfoObjects>& collection) {
        CComPtr<ISInfoStore> store = StoreOf(Logon(user));
        const SWCharString query = SWCharString(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID=") +
                                   MorLib400::SWCharStringConv::ToString(long(id), 10);
        CComPtr<ISInfoObject> object;
        EXPECT_EQ(store->Query(CComBSTR(query.str()), &collection), S_OK);
        // A failed query leaves the collection null, and this guard keeps the item lookup from
        // running on it.
        if (collection) {
            EXPECT_EQ(collection->get_Item(CComVariant(LONG(1)), &object), S_OK);
        }
        return object;
    };
    CComPtr<ISInfoObjects> editorsAnswer, adminsAnswer;
    CComPtr<ISInfoObject> asEditor = objectAs(u"editor", editorsAnswer);
    CComPtr<ISInfoObject> asAdmin = objectAs(u"Administrator", adminsAnswer);
    ASSERT_TRUE(asEditor && asAdmin);
    EXPECT_TRUE(HasObjectRight(asEditor, 6, false));
    // With the owner flag set, right 0x20000006 holds for the editor, who owns the object, but not
    // for the administrator, who only holds it.
    EXPECT_TRUE(HasObjectRight(asEditor, 0x20000006, true));   // the editor's own object
    EXPECT_TRUE(HasObjectRight(asAdmin, 6, false));
    EXPECT_FALSE(HasObjectRight(asAdmin, 0x20000006, true));   // holds it, but owns it not

    // A null object, a failed security-info read, and a failed user-ID read in the owner form all
    // yield false.
    EXPECT_FALSE(HasObjectRight(nullptr, 6, false));
    FailRepositoryOperation(RepositoryOp::ObjGetSecurityInfo, E_ACCESSDENIED);
    EXPECT_FALSE(HasObjectRight(asAdmin, 6, false));
    FailRepositoryOperation(RepositoryOp::UserGetUserId, E_FAIL);
    EXPECT_FALSE(HasObjectRight(asEditor, 0x20000006, true));
}

// Resource 49843 of the calendar kind maps to right 0x1001. An unknown resource or a kind without
// it gives S_FALSE, and an empty plugin-info answer gives E_FAIL.
TEST_F(PageRights, CustomRightOfAKindByItsNameResource) {
    CComPtr<ISInfoStore> store = StoreOf(Logon(u"Administrator"));
    LONG right = -1;
    EXPECT_EQ(FindRightIdWithResourceId(store, CComBSTR(u"KorvaneEnterprise.Calendar"), 49843, right), S_OK);
    EXPECT_EQ(right, 0x1001);
    right = -1;
    EXPECT_EQ(FindRightIdWithResourceId(store, CComBSTR(u"KorvaneEnterprise.Calendar"), 1, right), S_FALSE);
    EXPECT_EQ(FindRightIdWithResourceId(store, CComBSTR(u"KorvaneEnterprise.Folder"), 49843, right), S_FALSE);
    // Both S_FALSE calls leave the out value at its preset -1.
    EXPECT_EQ(right, -1);
    EmptyRepositoryAnswer(RepositoryOp::PluginManagerGetPluginInfo);
    EXPECT_EQ(FindRightIdWithResourceId(store, CComBSTR(u"KorvaneEnterprise.Calendar"), 49843, right), E_FAIL);
}

// The page reads the thread's last repository failure through the server's helper class.
class ErrorReadingPage : public CBasicPage {
public:
    // The request handler is stubbed so the page class can be instantiated.
    HRESULT HandleRequest(IRequest*, IErrorSink*) override { return E_NOTIMPL; }
};

// The page copies the thread's last failure: its HRESULT, a non-empty message, and failed ID 7 as
// the item.
TEST(ExtendedErrorHelperClass, CreatedByItsClassAndReadOnce) {
    testsupport::ResetObservations();
    RepositoryFailure failure;
    failure.hr = LONG(0x80041E01);
    failure.message = u"denied";
    failure.failedIds = {7};
    SetLastRepositoryFailure(failure);
    RefCountPtr<ErrorReadingPage> page(new ErrorReadingPage());
    LONG code = 0, item = 0;
    SWCharString message;
    EXPECT_TRUE(page->GetExtendedErrorInfo(code, message, item));
    EXPECT_EQ(code, LONG(0x80041E01));
    EXPECT_EQ(item, 7);
    EXPECT_FALSE(message.empty());
    // Cleared so the stored failure cannot be read by the second page.
    ClearLastRepositoryFailure();

    // Assertion reporting is turned on for "*", so the asserts raised when helper creation fails
    // can be taken and counted.
    MorLib400::EnableAssertions("*", true);
    FailExtendedErrorHelperCreation(REGDB_E_CLASSNOTREG);
    RefCountPtr<ErrorReadingPage> second(new ErrorReadingPage());
    EXPECT_FALSE(second->GetExtendedErrorInfo(code, message, item));
    const auto asserts = MorLib400::TakeAssertionReports();
    // A failed helper creation makes the read return false with two assertion reports; the second
    // names the creation failure.
    ASSERT_EQ(asserts.size(), 2u);
    EXPECT_EQ(asserts[1].detail, "Failed to create ExtendedErrorHelper instance");
}

}  // namespace
