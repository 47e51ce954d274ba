// Scheduling through a logged-on session on the seeded demo store: Schedule makes pending
// instances only for users with right 21, pause and resume reach the stored status, a changed
// destination needs right 62, category documents reach the category relation, passwords stay
// out of query answers, and the session answers the server lookups.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "com/enumvariant.h"
#include "host_runner.h"
#include "morlib/swcharstring.h"
#include "platform/repository/bag_dump.h"
#include "platform/repository/session_store.h"
#include "repository/propbag/bagview.h"
#include "repository/services/destinations.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/services/objectkindinterfaces.h"
#include "repository/repositoryerrors.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/services/scheduling.h"
#include "repository/services/schedulingprops.h"
#include "repository/sqliterepository.h"
#include "test_support.h"
#include "test_text.h"
#include "uvohelper/nativeservices.h"
#include "uvohelper/propnames.h"

using namespace repository;

namespace {

using repotest::DumpBag;
using testtext::Decimal;
using testtext::Utf8;

// A small store of its own: an administrator (through group 2), a user in the group that may
// schedule and change destinations in "Sales", a reader who may edit "Finance" (but not its
// destinations), a calendar, two reports with schedules and destinations, and a category folder.
class ScheduleServiceTest : public ::testing::Test {
protected:
    // Clears observations and armed failures first, so a fault left by an earlier test cannot
    // reach this store's creation; every object below is made through the host's repository.
    void SetUp() override {
        testsupport::ResetObservations();
        ClearRepositoryFailures();
        ASSERT_EQ(RepositoryHost::Open(data.path + "/repository.db", host), S_OK);
        SqliteRepository& store = host->Repository();
        std::vector<IUnknown*> all;
        // Creates and parents an object, keeps a reference in kept so it outlives SetUp, and
        // queues it in all for the single commit below; the call order fixes kept's indexes, so
        // the scheduler user is kept[2].
        auto make = [&](const char16_t* progId, const char16_t* title, LONG parent) {
            CComPtr<RepositoryInfoObject> object;
            EXPECT_EQ(store.NewObject(progId, title, object), S_OK);
            object->put_ParentID(parent);
            kept.push_back(object);
            all.push_back(static_cast<ISInfoObject*>(object.p));
            return object.p;
        };
        // Appends each group id to the principal's nested user-group list, one numbered value per
        // id.
        auto groups = [](RepositoryInfoObject* principal, std::initializer_list<LONG> ids) {
            CComPtr<IPropBag> list;
            ASSERT_EQ(GetNestedBag(principal->Bag(), WP_QO_USERGROUPS_W, true, list), S_OK);
            for (LONG id : ids) numbered::AppendValue(list, CComVariant(id));
        };
        // Each right becomes a separate ACL entry that pairs the principal with one right, so
        // granting {6, 21, 62} adds three entries.
        auto grant = [](RepositoryInfoObject* object, LONG principal, std::initializer_list<LONG> rights) {
            CComPtr<IPropBag> acl;
            ASSERT_EQ(GetNestedBag(object->Bag(), u"QO_ACL", true, acl), S_OK);
            for (LONG right : rights) {
                CComPtr<IPropBag> item;
                ASSERT_EQ(numbered::AppendBag(acl, item), S_OK);
                WriteBagValue(item, u"QO_PRINCIPAL", CComVariant(principal));
                WriteBagValue(item, u"QO_RIGHT", CComVariant(right));
            }
        };
        // The grants below use these ids before the shared commit at the end of SetUp.
        RepositoryInfoObject* schedulers = make(u"KorvaneEnterprise.UserGroup", u"Report Schedulers", 0);
        groups(make(u"KorvaneEnterprise.User", u"Administrator", 0), {2});
        groups(make(u"KorvaneEnterprise.User", u"scheduler", 0), {schedulers->Id()});
        RepositoryInfoObject* reader = make(u"KorvaneEnterprise.User", u"reader", 0);
        RepositoryInfoObject* sales = make(u"KorvaneEnterprise.Folder", u"Sales", 0);
        RepositoryInfoObject* finance = make(u"KorvaneEnterprise.Folder", u"Finance", 0);
        grant(sales, kEveryone, {3});
        // Only the schedulers group holds 21 and 62 on Sales; reader holds 6 on Finance alone,
        // which the destination test relies on.
        grant(sales, schedulers->Id(), {6, 21, 62});
        grant(finance, kEveryone, {3});
        grant(finance, reader->Id(), {6});
        calendar = make(u"KorvaneEnterprise.Calendar", u"Business days 2008", 0)->Id();
        categories = make(u"KorvaneEnterprise.Folder", u"Categories", 0)->Id();
        quarterly = make(u"KorvaneEnterprise.Category", u"Quarterly", categories)->Id();
        report = make(u"KorvaneEnterprise.Frelm", u"Sales by region", sales->Id())->Id();
        forecast = make(u"KorvaneEnterprise.Brondel", u"Quarterly forecast", finance->Id())->Id();
        // Gives both reports the same schedule and an FTP destination whose options carry
        // kPassword, the text the password test must never find in answers or rows.
        for (LONG id : {report, forecast}) {
            CComPtr<ISSchedulingInfo> schedule;
            // kept has 11 entries here, with report at index 9 and forecast at 10, so size minus 2
            // or minus 1 picks the bag the schedule is built on.
            ASSERT_EQ(GetObjectSchedulingInfo(kept[kept.size() - (id == report ? 2 : 1)]->Bag(), id, &schedule), S_OK);
            schedule->put_Type(XqScheduleType(9));
            schedule->put_CalendarTemplate(calendar);
            CComPtr<ISDestination> destination;
            ASSERT_EQ(schedule->get_Destination(&destination), S_OK);
            CComPtr<IDispatch> options;
            // The options start from an empty in-memory bag and are filled through the FTP options
            // interface before the plug-in hands them to the destination.
            ASSERT_EQ(MakeDestinationOptions(kProgIdFtp, static_cast<IPropBag*>(MemoryPropBag::Create()), &options), S_OK);
            CComQIPtr<ISFtpOptions> ftp(options);
            ftp->put_ServerName(CComBSTR(u"ftp.example.com"));
            ftp->put_Password(CComBSTR(kPassword));
            // The plug-in lives on the stack for this iteration only, and CopyFromPlugin is called
            // while it is in scope.
            KindObjectPlugin plugin(options);
            destination->put_Name(CComBSTR(kProgIdFtp));
            ASSERT_EQ(destination->CopyFromPlugin(&plugin), S_OK);
        }
        // One commit covers every object made above; the instance is committed on its own
        // afterwards, with the report's id as its parent.
        ASSERT_EQ(store.Commit(all), S_OK);
        // A pending instance of the report, as a schedule left it.
        CComPtr<RepositoryInfoObject> instance;
        ASSERT_EQ(store.NewObject(u"KorvaneEnterprise.Frelm", u"Sales by region", instance), S_OK);
        instance->put_ParentID(report);
        // Flagged as an instance with status 9, so PendingInstancesOf counts it from the start;
        // its owner kept[2] is the scheduler user, who later pauses and resumes it.
        WriteBagValue(instance->Bag(), kPropInstance, CComVariant(true));
        WriteBagValue(instance->Bag(), kPropScheduleStatus, CComVariant(LONG(9)));
        WriteBagValue(instance->Bag(), WP_QO_OWNERID_W, CComVariant(LONG(kept[2]->Id())));
        ASSERT_EQ(store.Commit(static_cast<ISInfoObject*>(instance.p)), S_OK);
        pendingInstance = instance->Id();
    }
    // Failures armed during a test are cleared again so they cannot reach the next test.
    void TearDown() override { ClearRepositoryFailures(); }

    // A destination plug-in whose options object is given.
    struct KindObjectPlugin final : ISDestinationPlugin {
        // Only get_ScheduleOptions does work; every IDispatch method answers E_NOTIMPL and
        // QueryInterface answers E_NOINTERFACE for every interface.
        explicit KindObjectPlugin(IDispatch* o) : options(o) {}
        CComPtr<IDispatch> options;
        STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        // Fixed counts make AddRef and Release no-ops, which suits an object owned by the stack:
        // no Release ever deletes it.
        STDMETHODIMP_(ULONG) AddRef() override { return 2; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
        STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
            return E_NOTIMPL;
        }
        // CopyTo adds a reference for the caller and leaves the plug-in's own options pointer in
        // place.
        STDMETHODIMP get_ScheduleOptions(IDispatch** pp) override { return options.CopyTo(pp); }
    };

    CComPtr<ISInfoStore> Logon(const std::u16string& user) { return repotest::StoreOf(*host, user); }
    // Uses EXPECT rather than ASSERT, so a failed query yields a null collection; First and Ids
    // test for null before using it.
    static CComPtr<ISInfoObjects> Query(ISInfoStore* store, const std::u16string& text) {
        CComPtr<ISInfoObjects> objects;
        EXPECT_EQ(store->Query(CComBSTR(text.c_str()), &objects), S_OK) << Utf8(text);
        return objects;
    }
    // Collections are indexed from 1; a failed query returns null, and the caller's ASSERT_TRUE
    // then stops the test.
    static CComPtr<ISInfoObject> First(ISInfoStore* store, const std::u16string& text) {
        CComPtr<ISInfoObjects> objects = Query(store, text);
        CComPtr<ISInfoObject> object;
        if (objects) {
            EXPECT_EQ(objects->get_Item(CComVariant(LONG(1)), &object), S_OK) << Utf8(text);
        }
        return object;
    }
    // Collects each row's id in answer order; a failed query gives count 0 and an empty vector.
    static std::vector<LONG> Ids(ISInfoStore* store, const std::u16string& text) {
        std::vector<LONG> ids;
        CComPtr<ISInfoObjects> objects = Query(store, text);
        LONG count = 0;
        if (objects) objects->get_Count(&count);
        for (LONG k = 1; k <= count; ++k) {
            CComPtr<ISInfoObject> object;
            EXPECT_EQ(objects->get_Item(CComVariant(k), &object), S_OK);
            LONG id = 0;
            object->get_ID(&id);
            ids.push_back(id);
        }
        return ids;
    }
    // Reads the committed object straight from the repository, not through a session, so comparing
    // two dumps shows whether a call wrote the stored object; an object that cannot be opened
    // dumps as an empty string.
    std::string StoredDump(LONG id) {
        CComPtr<RepositoryInfoObject> object;
        EXPECT_EQ(host->Repository().OpenObject(id, object), S_OK);
        return object ? DumpBag(object->Bag()) : "";
    }
    // Pending means an instance child of object with status 9; SetUp's instance makes the report's
    // count start at one.
    std::vector<LONG> PendingInstancesOf(ISInfoStore* store, LONG object) {
        return Ids(store, u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = " + Decimal(object) +
                              u" AND QO_INSTANCE = 1 AND QO_SCHEDULE_STATUS = 9");
    }

    static constexpr LONG kEveryone = 1;
    static constexpr const char16_t* kPassword = u"ftp-test-password";
    TempDataDir data;
    std::unique_ptr<RepositoryHost> host;
    std::vector<CComPtr<RepositoryInfoObject>> kept;
    // Ids of the SetUp objects; each stays 0 until SetUp assigns it.
    LONG calendar = 0, categories = 0, quarterly = 0, report = 0, forecast = 0, pendingInstance = 0;
};

TEST_F(ScheduleServiceTest, ScheduleMakesOnePendingInstanceOfAReportOnACalendar) {
    CComPtr<ISInfoStore> admin = Logon(u"Administrator");
    // Taken before scheduling: SetUp's instance is already pending, so after should hold two ids.
    const std::vector<LONG> before = PendingInstancesOf(admin, report);
    const std::string reportBefore = StoredDump(report);

    CComPtr<ISInfoStore> scheduler = Logon(u"scheduler");
    CComPtr<ISInfoObjects> objects =
        Query(scheduler, u"SELECT QO_ID, QO_SCHEDULEINFO FROM VY_INFOOBJECTS WHERE QO_ID = " + Decimal(report));
    ASSERT_TRUE(objects);
    CComPtr<ISInfoObject> object;
    ASSERT_EQ(objects->get_Item(CComVariant(LONG(1)), &object), S_OK);
    CComPtr<ISSchedulingInfo> schedule;
    ASSERT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
    LONG calendarTemplate = 0;
    EXPECT_EQ(schedule->get_CalendarTemplate(&calendarTemplate), S_OK);
    EXPECT_EQ(calendarTemplate, calendar);
    // A change made only in memory travels with the schedule, not into the report.
    ASSERT_EQ(schedule->put_RetriesAllowed(7), S_OK);

    // Schedule takes the whole collection; the scheduler holds 21 on Sales, so exactly one new
    // pending child is expected.
    ASSERT_EQ(scheduler->Schedule(objects), S_OK);
    const std::vector<LONG> after = PendingInstancesOf(admin, report);
    ASSERT_EQ(after.size(), before.size() + 1);
    // The new instance is taken to be the last id in the answer.
    const LONG instance = after.back();
    EXPECT_EQ(StoredDump(report), reportBefore) << "the report itself is not written";

    CComPtr<ISInfoObject> made = First(scheduler, u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = " + Decimal(instance));
    ASSERT_TRUE(made);
    VARIANT_BOOL isInstance = VARIANT_FALSE;
    EXPECT_EQ(made->get_Instance(&isInstance), S_OK);
    EXPECT_EQ(isInstance, VARIANT_TRUE);
    CComPtr<ISInfoObject> parent;
    ASSERT_EQ(made->get_Parent(&parent), S_OK);
    LONG parentId = 0;
    parent->get_ID(&parentId);
    EXPECT_EQ(parentId, report);
    CComVariant recurring, owner;
    EXPECT_EQ(made->get_Property(CComBSTR(kPropRecurring), &recurring), S_OK);
    // The new instance must be recurring and owned by the user who scheduled it.
    EXPECT_EQ(recurring.boolVal, VARIANT_TRUE);
    EXPECT_EQ(made->get_Property(CComBSTR(kPropOwner), &owner), S_OK);
    EXPECT_EQ(TextOf(owner.bstrVal), u"scheduler");
    CComPtr<ISSchedulingInfo> copied;
    ASSERT_EQ(made->get_SchedulingInfo(&copied), S_OK);
    LONG status = 0, retries = 0, copiedTemplate = 0;
    EXPECT_EQ(copied->get_Status(&status), S_OK);
    EXPECT_EQ(status, 9);
    EXPECT_EQ(copied->get_RetriesAllowed(&retries), S_OK);
    // 7 comes from the unsaved change above, showing that the in-memory schedule was copied rather
    // than the stored one.
    EXPECT_EQ(retries, 7);
    EXPECT_EQ(copied->get_CalendarTemplate(&copiedTemplate), S_OK);
    EXPECT_EQ(copiedTemplate, calendar);
}

// Another save of the report comes between Schedule's read and its write (held there until it is
// stored): the instance is made all the same, on the report as stored then (its new title), with
// the schedule the caller set; the report itself keeps the other save.
TEST_F(ScheduleServiceTest, AnInstanceIsMadeOnTheObjectAsStoredWhenAnotherSaveCameBetween) {
    CComPtr<ISInfoStore> admin = Logon(u"Administrator");
    const size_t before = PendingInstancesOf(admin, report).size();
    CComPtr<ISInfoStore> scheduler = Logon(u"scheduler");
    CComPtr<ISInfoObjects> objects =
        Query(scheduler, u"SELECT QO_ID, QO_SCHEDULEINFO FROM VY_INFOOBJECTS WHERE QO_ID = " + Decimal(report));
    CComPtr<ISInfoObject> object;
    ASSERT_EQ(objects->get_Item(CComVariant(LONG(1)), &object), S_OK);
    CComPtr<ISSchedulingInfo> schedule;
    ASSERT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
    ASSERT_EQ(schedule->put_RetriesAllowed(5), S_OK);

    SqliteRepository& store = host->Repository();
    // Counts every held commit, including the nested one the callback makes itself.
    int held = 0;
    store.HoldCommitsForTesting([&] {
        // Only the first hold makes the rival save; without this guard, the callback's own Commit
        // and Schedule's second attempt would run the rename again, recursively.
        if (held++ != 0) return;
        CComPtr<RepositoryInfoObject> other;
        ASSERT_EQ(store.OpenObject(report, other), S_OK);
        other->put_Title(CComBSTR(u"Renamed meanwhile"));
        ASSERT_EQ(store.Commit(static_cast<ISInfoObject*>(other.p)), S_OK);
    });
    EXPECT_EQ(scheduler->Schedule(objects), S_OK);
    // Removes the hook so that later commits, in this test or in TearDown, no longer call a lambda
    // that refers to this test's locals.
    store.HoldCommitsForTesting({});
    EXPECT_GE(held, 3);  // Schedule's commit, the other save, Schedule's commit made again

    const std::vector<LONG> after = PendingInstancesOf(admin, report);
    ASSERT_EQ(after.size(), before + 1);
    CComPtr<ISInfoObject> made =
        First(admin, u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = " + Decimal(after.back()));
    ASSERT_TRUE(made);
    CComBSTR title;
    EXPECT_EQ(made->get_Title(&title), S_OK);
    // The instance carries the title from the rival save, while its retries, checked below, still
    // come from the caller's schedule.
    EXPECT_EQ(std::u16string(title.str()), u"Renamed meanwhile");
    CComPtr<ISSchedulingInfo> copied;
    ASSERT_EQ(made->get_SchedulingInfo(&copied), S_OK);
    LONG retries = 0;
    EXPECT_EQ(copied->get_RetriesAllowed(&retries), S_OK);
    EXPECT_EQ(retries, 5);
    CComPtr<RepositoryInfoObject> stored;
    ASSERT_EQ(store.OpenObject(report, stored), S_OK);
    CComBSTR storedTitle;
    stored->get_Title(&storedTitle);
    EXPECT_EQ(std::u16string(storedTitle.str()), u"Renamed meanwhile");
}

// A schedule the store cannot hold is neither scheduled nor committed; the same schedule put right
// is both.
TEST_F(ScheduleServiceTest, AScheduleThatCannotRunIsRefusedByScheduleAndCommit) {
    CComPtr<ISInfoStore> admin = Logon(u"Administrator");
    const size_t before = PendingInstancesOf(admin, report).size();
    const std::string reportBefore = StoredDump(report);
    // Each row breaks one schedule rule, and every row is tried against both Schedule and Commit.
    struct Row {
        const char* what;
        std::function<void(ISSchedulingInfo*)> change;
    } rows[] = {
        {"60 minutes", [](ISSchedulingInfo* s) { s->put_Type(xqScheduleTypeHourly); s->put_IntervalHours(1); s->put_IntervalMinutes(60); }},
        {"25 hours", [](ISSchedulingInfo* s) { s->put_Type(xqScheduleTypeHourly); s->put_IntervalHours(25); }},
        {"no time", [](ISSchedulingInfo* s) { s->put_Type(xqScheduleTypeHourly); s->put_IntervalHours(0); s->put_IntervalMinutes(0); }},
        {"0 days", [](ISSchedulingInfo* s) { s->put_Type(xqScheduleTypeDaily); s->put_IntervalDays(0); }},
        {"0 months", [](ISSchedulingInfo* s) { s->put_Type(xqScheduleTypeMonthly); s->put_IntervalMonths(0); }},
        {"day 32", [](ISSchedulingInfo* s) { s->put_Type(xqScheduleTypeNthDay); s->put_IntervalNthDay(32); }},
        {"-1 retries", [](ISSchedulingInfo* s) { s->put_RetriesAllowed(-1); }},
        {"end before begin", [](ISSchedulingInfo* s) { s->put_BeginDate(40000.5); s->put_EndDate(40000.25); }},
        {"week 7", [](ISSchedulingInfo* s) {
             s->put_Type(xqScheduleTypeCalendar);
             CComPtr<ISScheduleCalendarDays> days;
             // The day is added only when the calendar-days collection is available; the row still
             // sets the calendar type either way.
             if (SUCCEEDED(s->get_CalendarDays(&days)) && days) days->Add(0, 0, 0, 0, 0, 0, 2, 7, nullptr);
         }},
    };
    // The report read anew, and its schedule.
    const auto read = [&](CComPtr<ISInfoObjects>& objects, CComPtr<ISSchedulingInfo>& schedule) {
        // Read anew for each pass, so a bad change from the previous row or pass never carries
        // into the next.
        objects = Query(admin, u"SELECT QO_ID, QO_SCHEDULEINFO FROM VY_INFOOBJECTS WHERE QO_ID = " + Decimal(report));
        CComPtr<ISInfoObject> object;
        ASSERT_EQ(objects->get_Item(CComVariant(LONG(1)), &object), S_OK);
        ASSERT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
    };
    for (const Row& row : rows) {
        for (bool commit : {false, true}) {
            CComPtr<ISInfoObjects> objects;
            CComPtr<ISSchedulingInfo> schedule;
            read(objects, schedule);
            // An ASSERT inside read only leaves the lambda, so a null schedule is skipped here
            // rather than dereferenced.
            if (!schedule) continue;
            row.change(schedule);
            // Both paths must answer REPOSITORY_E_INVALID_SCHEDULE and leave the pending count and
            // the stored report unchanged.
            EXPECT_EQ(commit ? admin->Commit(objects) : admin->Schedule(objects), REPOSITORY_E_INVALID_SCHEDULE)
                << row.what << (commit ? " commit" : " schedule");
            EXPECT_EQ(PendingInstancesOf(admin, report).size(), before) << row.what;
            EXPECT_EQ(StoredDump(report), reportBefore) << row.what;
        }
    }
    CComPtr<ISInfoObjects> objects;
    CComPtr<ISSchedulingInfo> schedule;
    read(objects, schedule);
    ASSERT_TRUE(schedule);
    // 23 hours 59 minutes lies just inside the bounds the rows break (60 minutes, 25 hours), so
    // this schedule is accepted.
    schedule->put_Type(xqScheduleTypeHourly);
    schedule->put_IntervalHours(23);
    schedule->put_IntervalMinutes(59);
    EXPECT_EQ(admin->Schedule(objects), S_OK);
    EXPECT_EQ(admin->Commit(objects), S_OK);
    // Only Schedule adds an instance, while Commit writes the report, so the count rises by one,
    // not two.
    EXPECT_EQ(PendingInstancesOf(admin, report).size(), before + 1);
}

TEST_F(ScheduleServiceTest, AUserWithoutTheScheduleRightGetsAccessDeniedAndNoInstance) {
    CComPtr<ISInfoStore> admin = Logon(u"Administrator");
    const size_t before = PendingInstancesOf(admin, report).size();
    CComPtr<ISInfoStore> reader = Logon(u"reader");
    // Reader reaches the report through the everyone entry on Sales but holds no 21 there.
    CComPtr<ISInfoObjects> objects = Query(reader, u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = " + Decimal(report));
    LONG count = 0;
    ASSERT_EQ(objects->get_Count(&count), S_OK);
    ASSERT_EQ(count, 1) << "the reader sees the report";
    EXPECT_EQ(reader->Schedule(objects), REPOSITORY_E_ACCESS_DENIED);
    EXPECT_EQ(PendingInstancesOf(admin, report).size(), before);

    // A copy to run now (as the run-now button makes it) needs the right on its source.
    CComPtr<ISInfoObjects> fresh;
    ASSERT_EQ(reader->NewInfoObjects(&fresh), S_OK);
    CComPtr<ISInfoObject> original, copy;
    ASSERT_EQ(objects->get_Item(CComVariant(LONG(1)), &original), S_OK);
    // A fresh collection holding a copy of the report; the check follows the copy back to its
    // source, so reader is refused again.
    ASSERT_EQ(fresh->AddCopy(original, 0, &copy), S_OK);
    EXPECT_EQ(reader->Schedule(fresh), REPOSITORY_E_ACCESS_DENIED);
    CComPtr<ISInfoStore> scheduler = Logon(u"scheduler");
    CComPtr<ISInfoObjects> schedulerFresh;
    ASSERT_EQ(scheduler->NewInfoObjects(&schedulerFresh), S_OK);
    CComPtr<ISInfoObject> schedulerCopy;
    ASSERT_EQ(schedulerFresh->AddCopy(First(scheduler, u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = " + Decimal(report)),
                                      0, &schedulerCopy),
              S_OK);
    // The scheduler holds 21 on the source, so the same kind of copy is accepted and its instance
    // is counted under the report.
    ASSERT_EQ(scheduler->Schedule(schedulerFresh), S_OK);
    EXPECT_EQ(PendingInstancesOf(admin, report).size(), before + 1) << "the instance of a copy belongs to its source";
}

TEST_F(ScheduleServiceTest, PauseAndResumeChangeTheStoredStatus) {
    CComPtr<ISInfoStore> scheduler = Logon(u"scheduler");
    // Flags 1 is expected to store status 8 and flags 0 to bring back status 9; the pairs run in
    // that order, so resume follows pause.
    for (const auto& [flags, status] : {std::pair<LONG, LONG>{1, 8}, std::pair<LONG, LONG>{0, 9}}) {
        CComPtr<ISInfoObjects> objects = Query(
            scheduler, u"SELECT TOP 1 QO_SCHEDULEINFO FROM VY_INFOOBJECTS WHERE QO_ID IN (" + Decimal(pendingInstance) + u")");
        CComPtr<ISInfoObject> object;
        ASSERT_EQ(objects->get_Item(CComVariant(LONG(1)), &object), S_OK);
        CComPtr<ISSchedulingInfo> schedule;
        ASSERT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
        ASSERT_EQ(schedule->put_Flags(flags), S_OK);
        // The status is checked through a fresh query on the store, not on the in-memory object.
        ASSERT_EQ(scheduler->Commit(objects), S_OK);
        const std::vector<LONG> found = Ids(scheduler, u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_SCHEDULE_STATUS = " +
                                                           Decimal(status) + u" AND QO_ID = " + Decimal(pendingInstance));
        EXPECT_EQ(found, std::vector<LONG>{pendingInstance}) << "flags " << flags;
    }
}

TEST_F(ScheduleServiceTest, RunsThatStartedRefuseTheFlagsAndRunAgainAsTheirObject) {
    CComPtr<ISInfoStore> scheduler = Logon(u"scheduler"), admin = Logon(u"Administrator");
    // Each started status gets its own run under the report, with a minimal daily schedule written
    // straight into its bag.
    for (LONG status : {kStatusRunning, kStatusSucceeded, kStatusFailed}) {
        CComPtr<RepositoryInfoObject> run;
        ASSERT_EQ(host->Repository().NewObject(u"KorvaneEnterprise.Frelm", u"Sales by region", run), S_OK);
        run->put_ParentID(report);
        WriteBagValue(run->Bag(), kPropInstance, CComVariant(true));
        WriteBagValue(run->Bag(), kPropScheduleStatus, CComVariant(status));
        CComPtr<IPropBag> schedule;
        ASSERT_EQ(GetNestedBag(run->Bag(), kPropScheduleInfo, true, schedule), S_OK);
        WriteBagValue(schedule, kSchedType, CComVariant(LONG(xqScheduleTypeDaily)));
        WriteBagValue(schedule, kSchedIntervalDays, CComVariant(SHORT(1)));
        ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(run.p)), S_OK);
        const std::string before = StoredDump(run->Id());
        for (LONG flags : {1, 0}) {
            CComPtr<ISInfoObjects> objects =
                Query(scheduler, u"SELECT TOP 1 QO_SCHEDULEINFO FROM VY_INFOOBJECTS WHERE QO_ID IN (" + Decimal(run->Id()) + u")");
            CComPtr<ISInfoObject> object;
            ASSERT_EQ(objects->get_Item(CComVariant(LONG(1)), &object), S_OK);
            CComPtr<ISSchedulingInfo> schedule;
            ASSERT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
            // Setting flags on a run that is not pending is refused at once; the Commit still
            // succeeds, yet it must leave the run's stored dump unchanged.
            EXPECT_EQ(schedule->put_Flags(flags), REPOSITORY_E_NOT_PENDING) << status << " " << flags;
            EXPECT_EQ(scheduler->Commit(objects), S_OK);
            EXPECT_EQ(StoredDump(run->Id()), before) << status << " " << flags;
        }

        // Run again: the copy of the run is scheduled as a run of the report.
        const size_t pending = PendingInstancesOf(admin, report).size();
        CComPtr<ISInfoObjects> fresh;
        ASSERT_EQ(scheduler->NewInfoObjects(&fresh), S_OK);
        CComPtr<ISInfoObject> copy;
        ASSERT_EQ(fresh->AddCopy(First(scheduler, u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = " + Decimal(run->Id())),
                                 0, &copy),
                  S_OK);
        // Scheduling a copy of a run makes a pending instance of the report, and none of the run
        // itself.
        ASSERT_EQ(scheduler->Schedule(fresh), S_OK);
        EXPECT_EQ(PendingInstancesOf(admin, report).size(), pending + 1) << status;
        EXPECT_TRUE(PendingInstancesOf(admin, run->Id()).empty()) << status;
    }
}

TEST_F(ScheduleServiceTest, ChangingADestinationNeedsItsOwnRight) {
    CComPtr<ISInfoStore> reader = Logon(u"reader");
    // Each call reads the forecast anew, sets retries to 4 and, when asked, also clears the
    // destination, then commits as reader.
    auto edit = [&](bool destination) {
        CComPtr<ISInfoObjects> objects = Query(reader, u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = " + Decimal(forecast));
        CComPtr<ISInfoObject> object;
        EXPECT_EQ(objects->get_Item(CComVariant(LONG(1)), &object), S_OK);
        CComPtr<ISSchedulingInfo> schedule;
        EXPECT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
        schedule->put_RetriesAllowed(4);
        if (destination) {
            CComPtr<ISDestination> d;
            EXPECT_EQ(schedule->get_Destination(&d), S_OK);
            d->Clear();
        }
        return reader->Commit(objects);
    };
    const std::string before = StoredDump(forecast);
    // Clearing the destination needs 62, which reader lacks on Finance, so the whole commit is
    // refused and nothing is stored, not even the retries change.
    EXPECT_EQ(edit(true), REPOSITORY_E_ACCESS_DENIED);
    EXPECT_EQ(StoredDump(forecast), before);
    EXPECT_EQ(edit(false), S_OK) << "the same change without the destination";
    CComPtr<ISInfoStore> scheduler = Logon(u"scheduler");
    CComPtr<ISInfoObjects> objects = Query(scheduler, u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = " + Decimal(report));
    CComPtr<ISInfoObject> object;
    ASSERT_EQ(objects->get_Item(CComVariant(LONG(1)), &object), S_OK);
    CComPtr<ISSchedulingInfo> schedule;
    ASSERT_EQ(object->get_SchedulingInfo(&schedule), S_OK);
    CComPtr<ISDestination> d;
    ASSERT_EQ(schedule->get_Destination(&d), S_OK);
    // Only the destination's name changes; the scheduler's 62 on Sales lets the commit through.
    d->put_Name(CComBSTR(kProgIdSmtp));
    EXPECT_EQ(scheduler->Commit(objects), S_OK) << "holding right 62";
}

TEST_F(ScheduleServiceTest, CategoryDocumentsReachTheCategoryRelation) {
    CComPtr<ISInfoStore> admin = Logon(u"Administrator");
    // Finds the categories under the Categories folder that are tied to document through the
    // Category-Document relation.
    auto categoriesOf = [&](LONG document) {
        return Ids(admin, u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE PARENTS(\"QO_NAME='Category-Document'\", \"QO_ID=" +
                              Decimal(document) + u"\") AND QO_ANCESTOR=" + Decimal(categories));
    };
    EXPECT_TRUE(categoriesOf(report).empty());

    CComPtr<ISInfoObjects> found =
        Query(admin, u"select QO_DOCUMENTS, QO_KIND from VY_INFOOBJECTS where QO_ID IN (" + Decimal(quarterly) + u")");
    CComPtr<ISInfoObject> category;
    ASSERT_EQ(found->get_Item(CComVariant(LONG(1)), &category), S_OK);
    CComBSTR kind;
    ASSERT_EQ(category->get_Kind(&kind), S_OK);
    EXPECT_EQ(TextOf(kind), u"Category");
    // The object from the answer must also expose ISCategory for its documents to be edited.
    CComQIPtr<ISCategory> corporate(category);
    ASSERT_TRUE(corporate);
    CComPtr<ISCategoryDocuments> documents;
    ASSERT_EQ(corporate->get_Documents(&documents), S_OK);
    ASSERT_EQ(documents->Add(report), S_OK);
    EXPECT_TRUE(categoriesOf(report).empty()) << "not before the commit";
    // Committing the collection that holds the category writes the relation, after which quarterly
    // is the report's only category.
    ASSERT_EQ(admin->Commit(found), S_OK);
    EXPECT_EQ(categoriesOf(report), std::vector<LONG>{quarterly});
}

TEST_F(ScheduleServiceTest, PasswordsStayOutOfQueryAnswersAndTheStore) {
    CComPtr<ISInfoStore> admin = Logon(u"Administrator");
    // Only non-instance objects are asked for, and both reports with their FTP destinations are
    // among them.
    CComPtr<ISInfoObjects> objects = Query(admin, u"SELECT QO_ID, QO_SCHEDULEINFO FROM VY_INFOOBJECTS WHERE QO_INSTANCE = 0");
    LONG count = 0;
    ASSERT_EQ(objects->get_Count(&count), S_OK);
    std::string dump;
    for (LONG k = 1; k <= count; ++k) {
        CComPtr<ISInfoObject> object;
        ASSERT_EQ(objects->get_Item(CComVariant(k), &object), S_OK);
        CComPtr<IPropBag> bag;
        ASSERT_EQ(object->get_Properties(&bag), S_OK);
        dump += DumpBag(bag);
    }
    // The key must be present so that the check on the next line means something: the password
    // property is answered, but not its text.
    EXPECT_NE(dump.find("QO_PASSWORD"), std::string::npos) << "the destinations are there";
    EXPECT_EQ(dump.find(Utf8(kPassword)), std::string::npos);
    // Nor in any stored row, in whatever encoding the store keeps texts.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data.path + "/repository.db").c_str(), &db), SQLITE_OK);
    std::string everything;
    // Both table names must prepare, or the ASSERT stops the test; hex() turns every value, blobs
    // included, into uppercase hexadecimal text.
    for (const char* sql : {"SELECT hex(value) FROM properties", "SELECT hex(v) FROM props"}) {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(statement) == SQLITE_ROW)
            if (const unsigned char* text = sqlite3_column_text(statement, 0)) everything += reinterpret_cast<const char*>(text);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    // Uses upper-case digits to match SQLite's hex(), so the byte 0x3A becomes "3A".
    auto hexOf = [](const std::string& bytes) {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : bytes) out += std::string{digits[c >> 4], digits[c & 15]};
        return out;
    };
    std::string utf16;
    // UTF-16 little-endian: for each code unit, the low byte comes first, then the high byte.
    for (char16_t c : std::u16string(kPassword)) utf16 += std::string{char(c & 0xFF), char(c >> 8)};
    // The password must be absent, in both its UTF-8 and its UTF-16 form, from the hex text of
    // every row read.
    EXPECT_EQ(everything.find(hexOf(Utf8(kPassword))), std::string::npos);
    EXPECT_EQ(everything.find(hexOf(utf16)), std::string::npos);
}

TEST_F(ScheduleServiceTest, TheSessionFindsAServersServicesAndMetrics) {
    CComPtr<RepositoryInfoObject> server;
    // A server object committed straight to the repository, with two service names and one metric.
    ASSERT_EQ(host->Repository().NewObject(u"KorvaneEnterprise.Server", u"node1.molv", server), S_OK);
    CComPtr<IPropBag> services, metrics;
    GetNestedBag(server->Bag(), kPropServices, true, services);
    numbered::AppendValue(services, CComVariant(u"InfoServerGeneralAdmin"));
    numbered::AppendValue(services, CComVariant(u"MolvAdmin"));
    GetNestedBag(server->Bag(), kPropMetrics, true, metrics);
    WriteBagValue(metrics, u"ISPROP_GEN_MACH_OSNAME", CComVariant(u"Linux"));
    ASSERT_EQ(host->Repository().Commit(static_cast<ISInfoObject*>(server.p)), S_OK);

    CComPtr<ISEnterpriseSession> session;
    // Logs on for a session rather than a store, because the server lookups are asked of the
    // session.
    ASSERT_EQ(host->Logon(u"Administrator", session), S_OK);
    CComPtr<IServerServices> list;
    ASSERT_EQ(session->GetServerServices(CComBSTR(u"node1.molv"), 1, &list), S_OK);
    LONG count = 0;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    // Two services were appended, so two are counted.
    EXPECT_EQ(count, 2);
    CComPtr<IUnknown> unknown;
    ASSERT_EQ(list->get__NewEnum(&unknown), S_OK);
    CComQIPtr<IEnumVARIANT> names(unknown);
    ASSERT_TRUE(names);
    CComPtr<IServerServices> none;
    // An unknown server name answers PROPBAG_E_NOT_FOUND rather than an empty list.
    EXPECT_EQ(session->GetServerServices(CComBSTR(u"no.such.server"), 1, &none), PROPBAG_E_NOT_FOUND);

    CComPtr<IUnknown> service;
    ASSERT_EQ(session->get_Service(CComBSTR(u"node1.molv"), CComBSTR(NativeChar_Services::Uvoa_InfoServerGeneralAdmin),
                                   &service),
              S_OK);
    CComQIPtr<IServerGeneralAdmin> admin(service);
    ASSERT_TRUE(admin);
    CComVariant value;
    // The metric comes from the server's metrics bag written above.
    EXPECT_EQ(admin->GetMetric(CComBSTR(u"ISPROP_GEN_MACH_OSNAME"), &value), S_OK);
    EXPECT_EQ(TextOf(value.bstrVal), u"Linux");
}

}  // namespace

