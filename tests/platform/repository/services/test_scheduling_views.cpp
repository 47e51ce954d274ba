// The repository's views of the object pages over an object's bag: every part written through
// its interface survives a commit and a fresh read, lists keep their order through adds and
// deletes, destinations trade options with the plug-ins' working copies, passwords never show
// in a stored bag or a trace, and each injected failure reaches the caller.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host_runner.h"
#include "morlib/fexourl.h"
#include "morlib/strace.h"
#include "morlib/swcharstring.h"
#include "platform/repository/bag_dump.h"
#include "platform/repository/kind_object.h"
#include "repository/propbag/bagview.h"
#include "repository/services/destinations.h"
#include "repository/services/objectfiles.h"
#include "repository/services/objectkinds.h"
#include "repository/services/scheduling.h"
#include "repository/services/schedulingprops.h"
#include "repository/services/serverlookups.h"
#include "repository/sqliterepository.h"
#include "test_support.h"
#include "test_text.h"

using namespace repository;

namespace {

using repotest::DumpBag;
using repotest::KindObject;
using testsupport::ErrorText;
using testtext::Utf8;

class SchedulingViewsTest : public ::testing::Test {
public:
    // The order matters: observations are reset and injected failures are cleared before Open, so
    // a failure left armed elsewhere cannot hit the repository's own open. ASSERT_EQ ends the test
    // at once if the store cannot be opened, because every later step needs repo.
    void SetUp() override {
        testsupport::ResetObservations();
        ClearRepositoryFailures();
        ASSERT_EQ(SqliteRepository::Open(data.path + "/repository.db", repo), S_OK);
    }
    // Injected failures are cleared again after each test, so a failure armed by one test cannot
    // reach the next test's SetUp or its calls.
    void TearDown() override { ClearRepositoryFailures(); }

    // EXPECT_EQ is used instead of ASSERT_EQ because gtest's ASSERT macros only work in functions
    // returning void. If creation fails, the returned pointer is empty and the caller carries on
    // with it.
    CComPtr<RepositoryInfoObject> NewObject(const std::u16string& progId, const std::u16string& title) {
        CComPtr<RepositoryInfoObject> object;
        EXPECT_EQ(repo->NewObject(progId, title, object), S_OK);
        return object;
    }
    // The object as a fresh read from the store sees it, after committing it.
    CComPtr<RepositoryInfoObject> CommitAndReread(RepositoryInfoObject* object) {
        // Commit takes the ISInfoObject base, which the static_cast selects. ErrorText() is
        // streamed so that a failing commit or open also prints the repository's error detail.
        EXPECT_EQ(repo->Commit(static_cast<ISInfoObject*>(object)), S_OK) << ErrorText();
        CComPtr<RepositoryInfoObject> reread;
        // The object is reopened by its id. The EXPECT_NE check makes sure the store returns a
        // distinct instance, so that reads on it cannot come from the live object that was just
        // written.
        EXPECT_EQ(repo->OpenObject(object->Id(), reread), S_OK) << ErrorText();
        EXPECT_NE(reread.p, object);
        return reread;
    }
    // The view is built from the object's bag and id each time it is called. It is static so that
    // the round-trip lambdas can call it without going through the fixture. Callers fetch a new
    // view for each read instead of keeping one across the commit.
    static CComPtr<ISSchedulingInfo> Schedule(RepositoryInfoObject* object) {
        CComPtr<ISSchedulingInfo> info;
        EXPECT_EQ(GetObjectSchedulingInfo(object->Bag(), object->Id(), &info), S_OK);
        return info;
    }
    // A destination plug-in object of the kind whose stored defaults hold `defaults`.
    CComPtr<RepositoryInfoObject> PluginObject(const std::u16string& progId,
                                               const std::function<void(IPropBag*)>& defaults = {}) {
        // The title is the progId itself. The schedule-options nested bag is requested with the
        // flag set, and the optional callback writes into it. This puts any defaults in the
        // plug-in object's own bag, where the options view of its kind reads them.
        CComPtr<RepositoryInfoObject> object = NewObject(progId, progId);
        CComPtr<IPropBag> options;
        EXPECT_EQ(GetNestedBag(object->Bag(), kPropDestScheduleOptions, true, options), S_OK);
        if (defaults) defaults(options);
        return object;
    }

    // data is declared before repo, so by C++ member order repo is destroyed first, before the
    // directory that SetUp opened the database in.
    TempDataDir data;
    std::unique_ptr<SqliteRepository> repo;
};

// Returns the plug-in's working copy of its schedule options as a plain IDispatch. The typed views
// below are queried from it.
CComPtr<IDispatch> Options(ISDestinationPlugin* plugin) {
    CComPtr<IDispatch> options;
    EXPECT_EQ(plugin->get_ScheduleOptions(&options), S_OK);
    return options;
}

// The IID for the query comes from ComInterfaceId<Itf>::value. If the options object does not
// support Itf, the expectation fails and an empty pointer is returned.
template <class Itf>
CComPtr<Itf> OptionsAs(ISDestinationPlugin* plugin) {
    CComPtr<IDispatch> options = Options(plugin);
    CComPtr<Itf> itf;
    EXPECT_EQ(options->QueryInterface(ComInterfaceId<Itf>::value, reinterpret_cast<void**>(&itf)), S_OK);
    return itf;
}

// Any BSTR getter becomes UTF-8 text. A failing getter yields "failed " plus the HRESULT in signed
// decimal instead of aborting, so the failure shows up as a mismatch in the compared string.
std::string Text(const std::function<HRESULT(BSTR*)>& get) {
    CComBSTR text;
    HRESULT hr = get(&text);
    return SUCCEEDED(hr) ? Utf8(text.str()) : "failed " + std::to_string(hr);
}

// Reset comes first, so the joined text always starts at the first entry, whatever Next calls came
// before. Entries are joined with "|", and an empty list gives "". Empty() frees each BSTR before
// the next Next call writes into the same variable. The loop stops at the first result that is not
// S_OK, whether that is the end of the list or an error.
template <class Itf>
std::string Texts(Itf* list) {
    std::string out;
    list->Reset();
    CComBSTR entry;
    LONG fetched = 0;
    while (list->Next(1, &entry, &fetched) == S_OK) {
        out += (out.empty() ? "" : "|") + Utf8(entry.str());
        entry.Empty();
    }
    return out;
}

// Unlike Texts, this does not call Reset, so it lists from the enumerator's current position.
// Every caller passes a list it has only just fetched. Ids are joined with commas, for example
// "202,203".
template <class List>
std::string Ids(List* list) {
    std::string out;
    LONG id = 0, fetched = 0;
    while (list->Next(1, &id, &fetched) == S_OK) out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
}

// ---- round trips: one row per interface ----

struct RoundTrip {
    // name becomes the suffix of the generated test name, so it must be a valid gtest name and
    // unique across the table. progId selects the kind of the object that write and read receive.
    const char* name;
    const char* progId;
    std::function<void(SchedulingViewsTest&, RepositoryInfoObject*)> write;
    std::function<std::string(SchedulingViewsTest&, RepositoryInfoObject*)> read;
    const char* expected;
};

// Combines the repository fixture with one RoundTrip row per test instance.
class SchedulingRoundTrip : public SchedulingViewsTest, public ::testing::WithParamInterface<RoundTrip> {};

// The same read runs twice: once on the live object straight after write, and once on the copy
// reopened from the store. Both must match expected exactly, which proves that what the views hold
// in memory is what they persist.
TEST_P(SchedulingRoundTrip, WrittenThroughTheViewsReadsBackAfterCommit) {
    const RoundTrip& row = GetParam();
    CComPtr<RepositoryInfoObject> object = NewObject(MorLib400::Utf8ToUtf16(row.progId), u"Sales 2008");
    row.write(*this, object);
    EXPECT_EQ(row.read(*this, object), row.expected) << "before the commit";
    CComPtr<RepositoryInfoObject> reread = CommitAndReread(object);
    EXPECT_EQ(row.read(*this, reread), row.expected) << "after a fresh read";
}

// Every scalar on the schedule is printed in one fixed order. The server group prints as
// "choice/group" and the dates print with four decimals. For example, 39812.999 becomes
// "39812.9990", and VARIANT_TRUE prints as -1 for "now".
std::string ScheduleFields(ISSchedulingInfo* info) {
    VARIANT_BOOL rightNow = 0;
    SHORT minutes = 0, hours = 0, days = 0, nthDay = 0;
    LONG months = 0, retries = 0, retryInterval = 0, calendar = 0, group = 0;
    XqScheduleType type{};
    XqServerGroupChoice choice{};
    DATE begin = 0, end = 0;
    EXPECT_EQ(info->get_RightNow(&rightNow), S_OK);
    EXPECT_EQ(info->get_IntervalMinutes(&minutes), S_OK);
    EXPECT_EQ(info->get_IntervalHours(&hours), S_OK);
    EXPECT_EQ(info->get_IntervalDays(&days), S_OK);
    EXPECT_EQ(info->get_IntervalNthDay(&nthDay), S_OK);
    EXPECT_EQ(info->get_IntervalMonths(&months), S_OK);
    EXPECT_EQ(info->get_RetriesAllowed(&retries), S_OK);
    EXPECT_EQ(info->get_RetryInterval(&retryInterval), S_OK);
    EXPECT_EQ(info->get_CalendarTemplate(&calendar), S_OK);
    EXPECT_EQ(info->get_ServerGroup(&group), S_OK);
    EXPECT_EQ(info->get_Type(&type), S_OK);
    EXPECT_EQ(info->get_ServerGroupChoice(&choice), S_OK);
    EXPECT_EQ(info->get_BeginDate(&begin), S_OK);
    EXPECT_EQ(info->get_EndDate(&end), S_OK);
    // snprintf truncates at 256 bytes, but the fixed fields here stay well below that.
    char buf[256];
    std::snprintf(buf, sizeof buf, "type %d now %d min %d h %d d %d nth %d mon %d retries %d/%d cal %d group %d/%d %.4f-%.4f",
                  int(type), rightNow, minutes, hours, days, nthDay, months, retries, retryInterval, calendar,
                  int(choice), group, begin, end);
    return buf;
}

// Items are indexed from 1 up to Count. Each entry prints as start year, month, day, then end
// year, month, day, then week number, then day of week. Add takes day, month, year for each end
// and puts day of week before week number. So Add(1,2,2008,31,12,2008,1,6) prints as [2008 2 1
// 2008 12 31 6 1].
std::string CalendarDays(ISSchedulingInfo* info) {
    CComPtr<ISScheduleCalendarDays> days;
    EXPECT_EQ(info->get_CalendarDays(&days), S_OK);
    LONG count = 0;
    EXPECT_EQ(days->get_Count(&count), S_OK);
    std::string out;
    for (LONG k = 1; k <= count; ++k) {
        CComPtr<ISScheduleCalendarDay> day;
        EXPECT_EQ(days->get_Item(CComVariant(k), &day), S_OK);
        // The getters' results are not checked. A getter that fails leaves its slot at 0 in the
        // printed text.
        LONG v[8] = {};
        day->get_StartYear(&v[0]);
        day->get_StartMonth(&v[1]);
        day->get_StartDay(&v[2]);
        day->get_EndYear(&v[3]);
        day->get_EndMonth(&v[4]);
        day->get_EndDay(&v[5]);
        day->get_WeekNumber(&v[6]);
        day->get_DayOfWeek(&v[7]);
        out += "[";
        for (int i = 0; i < 8; ++i) out += std::to_string(v[i]) + (i == 7 ? "" : " ");
        out += "]";
    }
    return out;
}

// A destination's own options as the plug-in of its kind sees them after CopyToPlugin.
std::string DestinationText(SchedulingViewsTest& t, ISDestination* destination,
                            const std::function<std::string(ISDestinationPlugin*)>& read);

// Each row writes through one interface and reads the same parts back as a single string.
const RoundTrip kRoundTrips[] = {
    {"ScheduleFields", "KorvaneEnterprise.Frelm",
     [](SchedulingViewsTest&, RepositoryInfoObject* o) {
         CComPtr<ISSchedulingInfo> s = SchedulingViewsTest::Schedule(o);
         // Values beyond calendar ranges, such as 50 hours, a negative nth day and 70000 months,
         // must come back unchanged. This shows the view stores them without clamping, and that
         // months keeps more than 16 bits in a LONG.
         s->put_Type(XqScheduleType(9));
         s->put_RightNow(VARIANT_TRUE);
         s->put_IntervalMinutes(15);
         s->put_IntervalHours(50);
         s->put_IntervalDays(7);
         s->put_IntervalNthDay(-3);
         s->put_IntervalMonths(70000);
         s->put_RetriesAllowed(3);
         s->put_RetryInterval(600);
         s->put_CalendarTemplate(101);
         s->put_ServerGroupChoice(xqGroupSpecified);
         s->put_ServerGroup(57);
         s->put_BeginDate(39448.25);  // 2008-01-01 06:00
         s->put_EndDate(39812.999);
     },
     [](SchedulingViewsTest&, RepositoryInfoObject* o) { return ScheduleFields(SchedulingViewsTest::Schedule(o)); },
     "type 9 now -1 min 15 h 50 d 7 nth -3 mon 70000 retries 3/600 cal 101 group 2/57 39448.2500-39812.9990"},
    {"AnUntouchedScheduleReadsItsDefaults", "KorvaneEnterprise.Frelm", [](SchedulingViewsTest&, RepositoryInfoObject*) {},
     [](SchedulingViewsTest&, RepositoryInfoObject* o) { return ScheduleFields(SchedulingViewsTest::Schedule(o)); },
     "type 0 now 0 min 0 h 0 d 0 nth 0 mon 0 retries 0/0 cal 0 group 0/0 0.0000-0.0000"},
    {"RunDayEntriesAddedAndDeleted", "KorvaneEnterprise.Frelm",
     [](SchedulingViewsTest&, RepositoryInfoObject* o) {
         CComPtr<ISScheduleCalendarDays> days;
         ASSERT_EQ(SchedulingViewsTest::Schedule(o)->get_CalendarDays(&days), S_OK);
         CComPtr<ISScheduleCalendarDay> added;
         // Add hands back the new entry through its last parameter. The test then reads the day of
         // week from that returned entry at once, before any commit.
         ASSERT_EQ(days->Add(0, 0, 0, 0, 0, 0, 2, 0, &added), S_OK);  // every Monday
         LONG dayOfWeek = 0;
         EXPECT_EQ(added->get_DayOfWeek(&dayOfWeek), S_OK);
         EXPECT_EQ(dayOfWeek, 2);
         // Passing nullptr as the out parameter is accepted, and the entry is still added.
         ASSERT_EQ(days->Add(0, 0, 0, 0, 0, 0, 3, 0, nullptr), S_OK);  // every Tuesday
         ASSERT_EQ(days->Add(1, 2, 2008, 31, 12, 2008, 1, 6, nullptr), S_OK);
         // Deleting index 2 removes the Tuesday entry. That leaves the Monday entry and the dated
         // entry, so index 3 no longer exists and its delete reports PROPBAG_E_NOT_FOUND.
         ASSERT_EQ(days->Delete(CComVariant(LONG(2))), S_OK);
         EXPECT_EQ(days->Delete(CComVariant(LONG(3))), PROPBAG_E_NOT_FOUND);
     },
     [](SchedulingViewsTest&, RepositoryInfoObject* o) { return CalendarDays(SchedulingViewsTest::Schedule(o)); },
     "[0 0 0 0 0 0 0 2][2008 2 1 2008 12 31 6 1]"},
    {"DependenciesDependantsAndMultiPass", "KorvaneEnterprise.Frelm",
     [](SchedulingViewsTest&, RepositoryInfoObject* o) {
         CComPtr<ISSchedulingInfo> s = SchedulingViewsTest::Schedule(o);
         CComPtr<ISIDCollection> waits, triggers;
         CComPtr<ISIDList> principals;
         ASSERT_EQ(s->get_Dependencies(&waits), S_OK);
         ASSERT_EQ(s->get_Dependants(&triggers), S_OK);
         ASSERT_EQ(s->get_MultiPassObjects(&principals), S_OK);
         // Deleting index 1 of 201, 202, 203 removes 201. That leaves "202,203" for Dependencies,
         // while Dependants and MultiPassObjects each keep their own ids.
         for (LONG id : {201, 202, 203}) waits->Add(id);
         ASSERT_EQ(waits->Delete(CComVariant(LONG(1))), S_OK);
         triggers->Add(204);
         principals->Add(12);
         principals->Add(30);
     },
     [](SchedulingViewsTest&, RepositoryInfoObject* o) {
         CComPtr<ISSchedulingInfo> s = SchedulingViewsTest::Schedule(o);
         CComPtr<ISIDCollection> waits, triggers;
         CComPtr<ISIDList> principals;
         s->get_Dependencies(&waits);
         s->get_Dependants(&triggers);
         s->get_MultiPassObjects(&principals);
         LONG id = 0;
         // A "#<id>" string key looks an entry up by its id, not by its position. So "#203" is
         // found with id 203, and "#201" fails after the delete. For 201 only the HRESULT counts.
         const bool holds203 = waits->get_Item(CComVariant(u"#203"), &id) == S_OK && id == 203;
         const bool holds201 = waits->get_Item(CComVariant(u"#201"), &id) == S_OK;
         return Ids(waits.p) + " " + Ids(triggers.p) + " " + Ids(principals.p) + " #203:" +
                std::to_string(holds203) + " #201:" + std::to_string(holds201);
     },
     "202,203 204 12,30 #203:1 #201:0"},
    {"NotificationsWithBothLists", "KorvaneEnterprise.Frelm",
     [](SchedulingViewsTest&, RepositoryInfoObject* o) {
         CComPtr<ISNotifications> n;
         ASSERT_EQ(SchedulingViewsTest::Schedule(o)->get_Notifications(&n), S_OK);
         // The two flags are or'ed together and read back as 3 in the expected text.
         ASSERT_EQ(n->put_AuditOption(AuditOptionSuccess | AuditOptionFailure), S_OK);
         CComPtr<ISDestinations> success, failure;
         ASSERT_EQ(n->get_DestinationsOnSuccess(&success), S_OK);
         ASSERT_EQ(n->get_DestinationsOnFailure(&failure), S_OK);
         CComBSTR smtp(kProgIdSmtp), disk(kProgIdDisk);
         ASSERT_EQ(success->Add(smtp, nullptr), S_OK);
         ASSERT_EQ(failure->Add(disk, nullptr), S_OK);
         // The failure list gets the disk destination and then the SMTP one. Deleting index 1
         // drops the disk destination, so the SMTP destination becomes item 1, and the read checks
         // it by name.
         ASSERT_EQ(failure->Add(smtp, nullptr), S_OK);
         ASSERT_EQ(failure->Delete(CComVariant(LONG(1))), S_OK);
     },
     [](SchedulingViewsTest&, RepositoryInfoObject* o) {
         CComPtr<ISSchedulingInfo> s = SchedulingViewsTest::Schedule(o);
         CComVariant property;
         // on records only whether the schedule's notification property can be read. That shows
         // writing through the notifications view sets it on the schedule; its value is not
         // checked.
         const bool on = SUCCEEDED(s->get_Property(CComBSTR(kSchedNotification), &property));
         CComPtr<ISNotifications> n;
         s->get_Notifications(&n);
         LONG audit = 0, successCount = 0, failureCount = 0;
         n->get_AuditOption(&audit);
         CComPtr<ISDestinations> success, failure;
         n->get_DestinationsOnSuccess(&success);
         n->get_DestinationsOnFailure(&failure);
         success->get_Count(&successCount);
         failure->get_Count(&failureCount);
         CComPtr<ISDestination> first;
         failure->get_Item(CComVariant(LONG(1)), &first);
         return "on " + std::to_string(on) + " audit " + std::to_string(audit) + " lists " +
                std::to_string(successCount) + "/" + std::to_string(failureCount) + " " +
                Text([&](BSTR* b) { return first->get_Name(b); });
     },
     "on 1 audit 3 lists 1/1 KorvaneEnterprise.Smtp"},
    {"DiskOptionsWithFiles", "KorvaneEnterprise.Frelm",
     [](SchedulingViewsTest& t, RepositoryInfoObject* o) {
         // A disk plug-in object with no stored defaults. Its working options are edited through
         // the typed view and then copied into the schedule's destination.
         CComPtr<RepositoryInfoObject> pluginObject = t.PluginObject(kProgIdDisk);
         KindObject plugin(pluginObject->Bag(), kProgIdDisk);
         CComPtr<ISDiskOptions> disk = OptionsAs<ISDiskOptions>(plugin.As<ISDestinationPlugin>());
         disk->put_UserName(CComBSTR(u"svc-report"));
         disk->put_Password(CComBSTR(u"s3cret!"));
         CComPtr<ISDestinationFiles> files;
         ASSERT_EQ(disk->get_DestinationFiles(&files), S_OK);
         files->Add(CComBSTR(u"C:/old/"));
         files->Add(CComBSTR(u"C:/out/r.pdf"));
         // Deleting index 1 drops "C:/old/", so only "C:/out/r.pdf" is expected back.
         files->Delete(CComVariant(LONG(1)));
         CComPtr<ISDestination> destination;
         ASSERT_EQ(SchedulingViewsTest::Schedule(o)->get_Destination(&destination), S_OK);
         destination->put_Name(CComBSTR(kProgIdDisk));
         destination->put_Cleanup(VARIANT_TRUE);
         // CopyFromPlugin takes the plug-in's working options into the destination held in the
         // schedule. This includes the user name, the password and the file list set just above.
         ASSERT_EQ(destination->CopyFromPlugin(plugin.As<ISDestinationPlugin>()), S_OK);
     },
     [](SchedulingViewsTest& t, RepositoryInfoObject* o) {
         CComPtr<ISDestination> destination;
         SchedulingViewsTest::Schedule(o)->get_Destination(&destination);
         VARIANT_BOOL cleanup = 0;
         destination->get_Cleanup(&cleanup);
         // Cleanup reads back as -1 from VARIANT_TRUE. The options are then read through a fresh
         // plug-in that the destination copies into.
         return std::to_string(cleanup) + " " + DestinationText(t, destination, [](ISDestinationPlugin* p) {
                    CComPtr<ISDiskOptions> disk = OptionsAs<ISDiskOptions>(p);
                    CComPtr<ISDestinationFiles> files;
                    disk->get_DestinationFiles(&files);
                    return Text([&](BSTR* b) { return disk->get_UserName(b); }) + " " +
                           Text([&](BSTR* b) { return disk->get_Password(b); }) + " " + Texts(files.p);
                });
     },
     "-1 KorvaneEnterprise.DiskUnmanaged: svc-report s3cret! C:/out/r.pdf"},
    {"FtpOptions", "KorvaneEnterprise.Brondel",
     [](SchedulingViewsTest& t, RepositoryInfoObject* o) {
         // Port 21 is written only into the plug-in's stored defaults and never through the FTP
         // view. The fresh plug-in in DestinationText has an empty bag, so the ":21" in the
         // expected text can only come from options that CopyFromPlugin carried into the
         // destination.
         CComPtr<RepositoryInfoObject> pluginObject = t.PluginObject(kProgIdFtp, [](IPropBag* defaults) {
             WriteBagValue(defaults, kOptPort, CComVariant(LONG(21)));
         });
         KindObject plugin(pluginObject->Bag(), kProgIdFtp);
         CComPtr<ISFtpOptions> ftp = OptionsAs<ISFtpOptions>(plugin.As<ISDestinationPlugin>());
         ftp->put_ServerName(CComBSTR(u"ftp.example.com"));
         ftp->put_UserName(CComBSTR(u"anna"));
         // The non-ASCII password checks that UTF-16 text survives the store and the UTF-8
         // conversion in Text.
         ftp->put_Password(CComBSTR(u"pässword"));
         ftp->put_Account(CComBSTR(u"acct"));
         CComPtr<ISDestinationFiles> files;
         ftp->get_DestinationFiles(&files);
         // The percent placeholders are expected back literally, so the file list stores them
         // without expanding them.
         files->Add(CComBSTR(u"/out/%QO_NAME%.%EXT%"));
         CComPtr<ISDestination> destination;
         SchedulingViewsTest::Schedule(o)->get_Destination(&destination);
         destination->put_Name(CComBSTR(kProgIdFtp));
         ASSERT_EQ(destination->CopyFromPlugin(plugin.As<ISDestinationPlugin>()), S_OK);
     },
     [](SchedulingViewsTest& t, RepositoryInfoObject* o) {
         CComPtr<ISDestination> destination;
         SchedulingViewsTest::Schedule(o)->get_Destination(&destination);
         return DestinationText(t, destination, [](ISDestinationPlugin* p) {
             CComPtr<ISFtpOptions> ftp = OptionsAs<ISFtpOptions>(p);
             LONG port = 0;
             ftp->get_Port(&port);
             CComPtr<ISDestinationFiles> files;
             ftp->get_DestinationFiles(&files);
             return Text([&](BSTR* b) { return ftp->get_ServerName(b); }) + ":" + std::to_string(port) + " " +
                    Text([&](BSTR* b) { return ftp->get_UserName(b); }) + " " +
                    Text([&](BSTR* b) { return ftp->get_Password(b); }) + " " +
                    Text([&](BSTR* b) { return ftp->get_Account(b); }) + " " + Texts(files.p);
         });
     },
     "KorvaneEnterprise.Ftp: ftp.example.com:21 anna pässword acct /out/%QO_NAME%.%EXT%"},
    {"SmtpOptionsWithAddressesAndAttachments", "KorvaneEnterprise.Frelm",
     [](SchedulingViewsTest& t, RepositoryInfoObject* o) {
         CComPtr<RepositoryInfoObject> pluginObject = t.PluginObject(kProgIdSmtp);
         KindObject plugin(pluginObject->Bag(), kProgIdSmtp);
         CComPtr<ISSmtpOptions> smtp = OptionsAs<ISSmtpOptions>(plugin.As<ISDestinationPlugin>());
         smtp->put_SenderAddress(CComBSTR(u"reports@example.com"));
         // The angle brackets in the subject must come back unchanged through the store.
         smtp->put_Subject(CComBSTR(u"Sales <2008>"));
         smtp->put_Message(CComBSTR(u"Attached."));
         smtp->put_EnableAttachments(VARIANT_TRUE);
         CComPtr<ISAddresses> to, cc;
         smtp->get_ToAddresses(&to);
         smtp->get_CCAddresses(&cc);
         to->Add(CComBSTR(u"a@example.com"));
         to->Add(CComBSTR(u"b@example.com"));
         cc->Add(CComBSTR(u"c@example.com"));
         CComPtr<ISAttachments> attachments;
         smtp->get_Attachments(&attachments);
         attachments->Add(CComBSTR(u""), CComBSTR(u"old.pdf"), nullptr);
         attachments->Add(CComBSTR(u""), CComBSTR(u"sales.pdf"), nullptr);
         // Deleting index 1 drops "old.pdf", so the count is 1 and the first attachment's embed
         // name is "sales.pdf".
         attachments->Delete(CComVariant(LONG(1)));
         CComPtr<ISNotifications> n;
         SchedulingViewsTest::Schedule(o)->get_Notifications(&n);
         CComPtr<ISDestinations> success;
         n->get_DestinationsOnSuccess(&success);
         CComPtr<ISDestination> destination;
         // Add names the new destination after the given progId and returns it, so the plug-in's
         // options are copied into that list entry itself.
         success->Add(CComBSTR(kProgIdSmtp), &destination);
         ASSERT_EQ(destination->CopyFromPlugin(plugin.As<ISDestinationPlugin>()), S_OK);
     },
     [](SchedulingViewsTest& t, RepositoryInfoObject* o) {
         CComPtr<ISNotifications> n;
         SchedulingViewsTest::Schedule(o)->get_Notifications(&n);
         CComPtr<ISDestinations> success;
         n->get_DestinationsOnSuccess(&success);
         CComPtr<ISDestination> destination;
         success->get_Item(CComVariant(LONG(1)), &destination);
         return DestinationText(t, destination, [](ISDestinationPlugin* p) {
             CComPtr<ISSmtpOptions> smtp = OptionsAs<ISSmtpOptions>(p);
             CComPtr<ISAddresses> to, cc;
             smtp->get_ToAddresses(&to);
             smtp->get_CCAddresses(&cc);
             CComPtr<ISAttachments> attachments;
             smtp->get_Attachments(&attachments);
             CComPtr<ISAttachment> first;
             LONG fetched = 0, count = 0;
             attachments->get_Count(&count);
             // No Reset comes before this Next call. It relies on a freshly fetched attachments
             // view starting at its first entry.
             attachments->Next(1, &first, &fetched);
             VARIANT_BOOL enabled = 0;
             smtp->get_EnableAttachments(&enabled);
             return Text([&](BSTR* b) { return smtp->get_SenderAddress(b); }) + " to " + Texts(to.p) + " cc " +
                    Texts(cc.p) + " " + Text([&](BSTR* b) { return smtp->get_Subject(b); }) + " " +
                    Text([&](BSTR* b) { return smtp->get_Message(b); }) + " " + std::to_string(enabled) + " " +
                    std::to_string(count) + ":" + Text([&](BSTR* b) { return first->get_EmbedName(b); });
         });
     },
     "KorvaneEnterprise.Smtp: reports@example.com to a@example.com|b@example.com cc c@example.com Sales <2008> "
     "Attached. -1 1:sales.pdf"},
    {"ManagedOptions", "KorvaneEnterprise.Frelm",
     [](SchedulingViewsTest& t, RepositoryInfoObject* o) {
         CComPtr<RepositoryInfoObject> pluginObject = t.PluginObject(kProgIdManaged);
         KindObject plugin(pluginObject->Bag(), kProgIdManaged);
         CComPtr<ISManagedOptions> managed = OptionsAs<ISManagedOptions>(plugin.As<ISDestinationPlugin>());
         managed->put_SendOption(1);
         // 0x13 is expected back as 19 in decimal.
         managed->put_DestinationOption(0x13);
         CComPtr<ISIDCollection> list;
         managed->get_Destinations(&list);  // the page helpers' name of the same list
         // The ids are written through get_Destinations but read back through get_SendList. The
         // expected "30,33" shows that both getters reach one stored list, in the order the ids
         // were added.
         list->Add(30);
         list->Add(33);
         CComPtr<ISDestination> destination;
         SchedulingViewsTest::Schedule(o)->get_Destination(&destination);
         destination->put_Name(CComBSTR(kProgIdManaged));
         ASSERT_EQ(destination->CopyFromPlugin(plugin.As<ISDestinationPlugin>()), S_OK);
     },
     [](SchedulingViewsTest& t, RepositoryInfoObject* o) {
         CComPtr<ISDestination> destination;
         SchedulingViewsTest::Schedule(o)->get_Destination(&destination);
         return DestinationText(t, destination, [](ISDestinationPlugin* p) {
             CComPtr<ISManagedOptions> managed = OptionsAs<ISManagedOptions>(p);
             LONG send = 0, option = 0;
             managed->get_SendOption(&send);
             managed->get_DestinationOption(&option);
             CComPtr<ISIDCollection> list;
             managed->get_SendList(&list);
             return std::to_string(send) + " " + std::to_string(option) + " " + Ids(list.p);
         });
     },
     "KorvaneEnterprise.Managed: 1 19 30,33"},
    {"CategoryDocuments", "KorvaneEnterprise.Category",
     [](SchedulingViewsTest&, RepositoryInfoObject* o) {
         // The category kind is viewed over the object's own bag. Its document list is what gets
         // committed and reread.
         KindObject category(o->Bag(), u"KorvaneEnterprise.Category");
         CComPtr<ISCategoryDocuments> documents;
         ASSERT_EQ(category.As<ISCategory>()->get_Documents(&documents), S_OK);
         documents->Add(120);
         documents->Add(121);
         documents->Add(120);  // held once
     },
     [](SchedulingViewsTest&, RepositoryInfoObject* o) {
         KindObject category(o->Bag(), u"KorvaneEnterprise.Category");
         CComPtr<ISCategoryDocuments> documents;
         category.As<ISCategory>()->get_Documents(&documents);
         LONG count = 0, first = 0, second = 0;
         documents->get_Count(&count);
         documents->get_Item(CComVariant(LONG(1)), &first);
         documents->get_Item(CComVariant(LONG(2)), &second);
         // The count and items 1 and 2 show that the duplicate add of 120 was dropped and that
         // insertion order was kept.
         return std::to_string(count) + ":" + std::to_string(first) + "," + std::to_string(second);
     },
     "2:120,121"},
};

// Each instance is named after its row's name, so a failure report names the interface that broke.
INSTANTIATE_TEST_SUITE_P(EveryInterface, SchedulingRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

// The fixture argument is unused. The destination's stored name alone decides which kind of
// plug-in reads the options.
std::string DestinationText(SchedulingViewsTest&, ISDestination* destination,
                            const std::function<std::string(ISDestinationPlugin*)>& read) {
    CComBSTR name;
    EXPECT_EQ(destination->get_Name(&name), S_OK);
    // A fresh plug-in object of the kind, as a page looks it up, without stored defaults.
    CComPtr<MemoryPropBag> bag = MemoryPropBag::Create();
    // The kind comes from the destination's name, so a name stored wrongly would load a different
    // kind of plug-in and change the text.
    KindObject plugin(bag, name.str());
    EXPECT_EQ(destination->CopyToPlugin(plugin.As<ISDestinationPlugin>()), S_OK);
    // The result is prefixed with the destination's name and ": ", as in the expected strings of
    // the destination rows.
    return Utf8(name.str()) + ": " + read(plugin.As<ISDestinationPlugin>());
}

}  // namespace
