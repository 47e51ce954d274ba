// The object pages' demo data: what those pages show, made through the repository's own views
// (schedules, destinations, notifications, lists) so the stored layout is the one they read.
#include "repository/seed/objectpagesseed.h"

#include <vector>

#include "repository/services/destinations.h"
#include "repository/services/objectkinds.h"
#include "repository/services/scheduling.h"
#include "repository/store/sqlitestore.h"
#include "repository/services/viewaccess.h"

namespace repository {

namespace {

// Flag on the system root. Finding it makes a second call return at once, and it is written in the
// same commit as the demo objects.
constexpr OLECHAR kSeedMarker[] = u"QO_SEED_OBJECT_PAGES";
// IDs of existing folders the new objects are put into. Only the root is checked to exist before
// the commit.
constexpr LONG kSystemRoot = 4, kServersFolder = 16, kServerGroupsFolder = 17, kEventsFolder = 21,
               kDestinationPluginsFolder = 29, kCategoriesFolder = 45, kPersonalCategoriesFolder = 47,
               kApplicationFolder = 99;
// Principal IDs used as owners of the new objects, and kEditor also as a publication's required
// item.
constexpr LONG kAdministrator = 12, kEditor = 30;

// 2008-01-01 00:00 as an OLE date, and whole days after it.
constexpr DATE kJan2008 = 39448.0;

// A destination plug-in in hand: its options object is the one given.
class WorkingPlugin final : public ViewObject<ISDestinationPlugin> {
public:
    // Hands out the options object that SetDestination filled, so CopyFromPlugin reads them as it
    // would from an installed plug-in.
    explicit WorkingPlugin(CComPtr<IDispatch> options) : m_options(std::move(options)) {}
    // CopyTo adds a reference for the caller.
    STDMETHODIMP get_ScheduleOptions(IDispatch** ppOptions) override { return m_options.CopyTo(ppOptions); }

private:
    CComPtr<IDispatch> m_options;
};

// Collects every object to make or change for one commit and remembers the first failure. The
// seeding goes on past failed steps and checks Result only where a null object would otherwise be
// used.
class Seeder {
public:
    explicit Seeder(SqliteRepository& store) : m_store(store) {}

    // The lowest ID of that kind and title. E_UNEXPECTED means no such row, which the caller
    // reports as missing base data.
    HRESULT Find(const char16_t* progId, const char16_t* title, LONG& id) {
        sqlite3* db = nullptr;
        HRESULT hr = m_store.Database(db);
        if (FAILED(hr)) return hr;
        store::Statement find(db, "SELECT id FROM objects WHERE progid = ?1 AND title = ?2 ORDER BY id LIMIT 1");
        if (!find || !find.BindText(1, progId) || !find.BindText(2, title))
            return store::SqlFailure(db, "Cannot look up the demo objects");
        const int rc = find.Step();
        if (rc == SQLITE_DONE) return E_UNEXPECTED;
        if (rc != SQLITE_ROW) return store::SqlFailure(db, "Cannot look up the demo objects");
        id = LONG(sqlite3_column_int64(find.get(), 0));
        return S_OK;
    }

    // A new object, kept for the commit.
    CComPtr<RepositoryInfoObject> Make(const char16_t* progId, const char16_t* title, LONG parent, LONG owner,
                                       bool system = false) {
        // Null only when the object cannot be made. A failed parent or owner write is recorded,
        // and the object is still returned and kept for the commit.
        CComPtr<RepositoryInfoObject> object;
        if (FAILED(Keep(m_store.NewObject(progId, title, object)))) return nullptr;
        Keep(object->put_ParentID(parent));
        Put(object, WP_QO_OWNERID_W, CComVariant(owner));
        if (system) Put(object, u"QO_SYSTEM_OBJECT", CComVariant(true));
        m_objects.push_back(object);
        return object;
    }

    // The bag overload writes into nested bags such as options or metrics; the object overload
    // writes to the object's own bag.
    void Put(IPropBag* bag, const OLECHAR* name, const VARIANT& value) { Keep(WriteBagValue(bag, name, value)); }
    void Put(RepositoryInfoObject* object, const OLECHAR* name, const VARIANT& value) { Put(object->Bag(), name, value); }
    // Setting vt by hand gives a VT_DATE value, where CComVariant(double) would give VT_R8.
    static CComVariant Date(DATE date) {
        CComVariant value;
        value.vt = VT_DATE;
        value.date = date;
        return value;
    }

    // Made when missing (create is true). On failure it is null, with the failure recorded.
    CComPtr<IPropBag> Nested(IPropBag* bag, const OLECHAR* name) {
        CComPtr<IPropBag> nested;
        Keep(GetNestedBag(bag, name, true, nested));
        return nested;
    }
    // Adds the value as the next numbered entry of a list bag.
    void Append(IPropBag* list, const VARIANT& value) { Keep(numbered::AppendValue(list, value)); }

    // The scheduling view over the object's own bag; setting its properties writes into that bag.
    CComPtr<ISSchedulingInfo> Schedule(RepositoryInfoObject* object) {
        CComPtr<ISSchedulingInfo> info;
        Keep(GetObjectSchedulingInfo(object->Bag(), object->Id(), &info));
        return info;
    }

    // The destination set to the kind, with the options `fill` writes through the kind's
    // options object, taken in as a destination page does (CopyFromPlugin).
    template <class Options, class Fill>
    void SetDestination(ISDestination* destination, const char16_t* progId, Fill fill) {
        // A destination that could not be obtained, such as a mail one whose Add failed, is
        // recorded as E_POINTER and skipped.
        if (!destination) return Fail(E_POINTER);
        // Scratch bag in memory that the options object writes into. Only CopyFromPlugin carries
        // its values into the destination.
        CComPtr<IPropBag> working(static_cast<IPropBag*>(MemoryPropBag::Create()));
        CComPtr<IDispatch> options;
        if (FAILED(Keep(MakeDestinationOptions(progId, working, &options)))) return;
        CComQIPtr<Options> typed(options);
        if (!typed) return Fail(E_NOINTERFACE);
        // Fill runs only when the options object has the interface asked for.
        fill(typed.p);
        CComPtr<ISDestinationPlugin> plugin;
        if (FAILED(Keep(ViewObject<ISDestinationPlugin>::Make<WorkingPlugin>(&plugin, options)))) return;
        // The destination takes the kind's ProgID as its name before the options are copied from
        // the plug-in.
        Keep(destination->put_Name(CComBSTR(progId)));
        Keep(destination->CopyFromPlugin(plugin));
    }

    // S_OK, or the first failed HRESULT seen by Keep.
    HRESULT Result() const { return m_hr; }
    // Pointers without an added reference: the Seeder's vector holds them, so they stay valid
    // while it lives, across the Commit call.
    std::vector<IUnknown*> Objects() const {
        std::vector<IUnknown*> out;
        for (const auto& o : m_objects) out.push_back(static_cast<ISInfoObject*>(o.p));
        return out;
    }
    // Adds an object that was opened rather than made, so its changes go into the same commit.
    void Also(RepositoryInfoObject* object) { m_objects.push_back(object); }

    // Only the first failure is stored. The HRESULT is returned unchanged so that callers can test
    // it inline.
    HRESULT Keep(HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(m_hr)) m_hr = hr;
        return hr;
    }
    void Fail(HRESULT hr) { Keep(hr); }

private:
    SqliteRepository& m_store;
    HRESULT m_hr = S_OK;
    std::vector<CComPtr<RepositoryInfoObject>> m_objects;
};

}  // namespace

HRESULT SeedObjectPagesDemo(SqliteRepository& store) {
    // Held for the whole run, so that the marker check, the look-ups and the commit see no other
    // use of the connection in between.
    std::lock_guard<ConnectionLock> lock(store.Mutex());
    CComPtr<RepositoryInfoObject> root;
    HRESULT hr = store.OpenObject(kSystemRoot, root);
    // Without the root object there is no base data to build on.
    if (hr == PROPBAG_E_NOT_FOUND) return store::Report(E_UNEXPECTED, "The base demo data is not in the store");
    if (FAILED(hr)) return hr;
    // Already seeded: nothing is made or written.
    if (BagHolds(root->Bag(), kSeedMarker)) return S_OK;

    Seeder seed(store);
    LONG sales = 0, reports2008 = 0, finance = 0, businessDays = 0;
    // Stops at the first look-up that fails. Only a missing row gives E_UNEXPECTED; other SQL
    // failures are returned as they are.
    if (FAILED(hr = seed.Find(u"KorvaneEnterprise.Folder", u"Sales", sales)) ||
        FAILED(hr = seed.Find(u"KorvaneEnterprise.Folder", u"Reports 2008", reports2008)) ||
        FAILED(hr = seed.Find(u"KorvaneEnterprise.Folder", u"Finance", finance)) ||
        FAILED(hr = seed.Find(u"KorvaneEnterprise.Calendar", u"Business days 2008", businessDays)))
        return hr == E_UNEXPECTED ? store::Report(hr, "The base demo data is not in the store") : hr;

    // ---- system objects ----
    // The destination plug-ins with their defaults: the FTP port, attachments on.
    for (const char16_t* progId : {kProgIdDisk, kProgIdFtp, kProgIdSmtp, kProgIdManaged}) {
        // Each plug-in object takes its ProgID as its title and is marked as a system object.
        CComPtr<RepositoryInfoObject> plugin = seed.Make(progId, progId, kDestinationPluginsFolder, kAdministrator, true);
        if (!plugin) return seed.Result();
        CComPtr<IPropBag> defaults = seed.Nested(plugin->Bag(), kPropDestScheduleOptions);
        // The global options bag is made empty so that it exists, and only the schedule defaults
        // get values.
        seed.Nested(plugin->Bag(), kPropDestGlobalOptions);
        // The string compare picks the kind's own default: a port for FTP, attachments for SMTP.
        if (std::u16string(progId) == kProgIdFtp) seed.Put(defaults, kOptPort, CComVariant(LONG(21)));
        if (std::u16string(progId) == kProgIdSmtp) seed.Put(defaults, kOptEnableAttachments, CComVariant(true));
    }
    // Needed below as a schedule's server group; it is checked for null with the events.
    CComPtr<RepositoryInfoObject> group =
        seed.Make(u"KorvaneEnterprise.ServerGroup", u"Reporting servers", kServerGroupsFolder, kAdministrator, true);
    seed.Make(u"KorvaneEnterprise.ServerGroup", u"Night batch", kServerGroupsFolder, kAdministrator, true);
    struct ServerSeed {
        const char16_t* title;
        const char16_t* friendly;
        const char16_t* kind;
        bool auditing;
        std::vector<const char16_t*> services;
    } servers[] = {
        {u"node1.molv", u"Node 1", u"molv", true, {u"InfoServerGeneralAdmin", u"MolvAdmin"}},
        {u"node2.jobserver", u"Node 2", u"jobserver", false, {u"InfoServerGeneralAdmin"}},
    };
    // One server object per table entry, each with its services list and a metrics bag.
    for (const ServerSeed& s : servers) {
        CComPtr<RepositoryInfoObject> server =
            seed.Make(u"KorvaneEnterprise.Server", s.title, kServersFolder, kAdministrator, true);
        if (!server) return seed.Result();
        seed.Put(server, u"QO_FRIENDLY_NAME", CComVariant(s.friendly));
        seed.Put(server, u"QO_SERVER_KIND", CComVariant(s.kind));
        seed.Put(server, u"QO_OBTYPE", CComVariant(LONG(16)));
        seed.Put(server, u"QO_IS_AUDITING", CComVariant(LONG(s.auditing ? 1 : 0)));
        CComPtr<IPropBag> services = seed.Nested(server->Bag(), kPropServices);
        // Appended in table order, so the first server gets two entries and the second gets one.
        for (const char16_t* service : s.services) seed.Append(services, CComVariant(service));
        CComPtr<IPropBag> metrics = seed.Nested(server->Bag(), kPropMetrics);
        seed.Put(metrics, u"ISPROP_GEN_MACHINENAME", CComVariant(s.friendly));
        seed.Put(metrics, u"ISPROP_GEN_MACH_OSNAME", CComVariant(u"Linux"));
        CComVariant memory;
        // Memory is stored as a double (VT_R8), unlike the counts, which are LONG.
        memory.vt = VT_R8;
        memory.dblVal = 16384.0;
        seed.Put(metrics, u"ISPROP_GEN_MACH_MEMORYSIZE", memory);
        seed.Put(metrics, u"ISPROP_GEN_MACH_CUPQUANTITY", CComVariant(LONG(8)));
        seed.Put(metrics, u"ISPROP_GEN_DISKSPACE_TOTAL", CComVariant(u"500 GB"));
        seed.Put(metrics, u"ISPROP_GEN_DISKSPACE_USED", CComVariant(u"120 GB"));
        seed.Put(metrics, u"ISPROP_GEN_VERSION", CComVariant(u"12.1"));
    }
    CComPtr<RepositoryInfoObject> monthClosed =
        seed.Make(u"KorvaneEnterprise.Event", u"Month closed", kEventsFolder, kAdministrator, true);
    CComPtr<RepositoryInfoObject> dataLoaded =
        seed.Make(u"KorvaneEnterprise.Event", u"Data loaded", kEventsFolder, kAdministrator, true);
    // The events and the group are used by the schedules below, so a failure to make any of them
    // ends the run here.
    if (!monthClosed || !dataLoaded || !group) return seed.Result();
    // Both are raised by schedules: "Sales by region" waits for the one and triggers the other,
    // and a schedule can trigger only such an event.
    for (RepositoryInfoObject* event : {monthClosed.p, dataLoaded.p}) {
        seed.Put(event, kPropEventType, CComVariant(kEventTypeSchedule));
        seed.Put(seed.Nested(event->Bag(), kPropEventFeatures), kPropDependencyType, CComVariant(LONG(0)));
    }
    CComPtr<RepositoryInfoObject> application =
        seed.Make(u"KorvaneEnterprise.Pruvel", u"Pruvel", kApplicationFolder, kAdministrator);
    if (!application) return seed.Result();
    seed.Put(application, kPropSearchThreshold, CComVariant(LONG(250)));

    // ---- reports three levels deep, with schedules ----
    CComPtr<RepositoryInfoObject> q1 = seed.Make(u"KorvaneEnterprise.Folder", u"Q1", reports2008, kAdministrator);
    // When Q1 could not be made, 0 is passed as the parent only to reach the null check below.
    CComPtr<RepositoryInfoObject> byRegion =
        seed.Make(u"KorvaneEnterprise.Frelm", u"Sales by region", q1 ? q1->Id() : 0, kEditor);
    CComPtr<RepositoryInfoObject> pipeline =
        seed.Make(u"KorvaneEnterprise.Frelm", u"Weekly pipeline", reports2008, kEditor);
    CComPtr<RepositoryInfoObject> forecast =
        seed.Make(u"KorvaneEnterprise.Brondel", u"Quarterly forecast", finance, kAdministrator);
    if (!q1 || !byRegion || !pipeline || !forecast) return seed.Result();
    byRegion->put_Description(CComBSTR(u"Revenue per region, on the business days of 2008"));
    seed.Put(byRegion, kPropFormat, CComVariant(LONG(0)));
    seed.Put(pipeline, kPropFormat, CComVariant(LONG(2)));
    seed.Put(forecast, kPropFormat, CComVariant(LONG(5)));

    {  // On the calendar "Business days 2008", to FTP, waiting for an event, mailing on success.
        // The scheduling view of the report's bag: each put below writes into the report that is
        // committed at the end.
        CComPtr<ISSchedulingInfo> s = seed.Schedule(byRegion);
        if (!s) return seed.Result();
        s->put_Type(XqScheduleType(9));
        s->put_CalendarTemplate(businessDays);
        // 0.25 of a day after the base date, at 06:00.
        s->put_BeginDate(kJan2008 + 0.25);
        // Ends on day 365 at 23:59: 23/24 of a day for the hour plus 59/1440 for the minutes.
        s->put_EndDate(kJan2008 + 365 + 23.0 / 24 + 59.0 / 1440);
        s->put_RetriesAllowed(2);
        s->put_RetryInterval(300);
        s->put_ServerGroupChoice(xqGroupPreferred);
        // The group's ID, with the choice set just above to a preferred group.
        s->put_ServerGroup(group->Id());
        CComPtr<ISIDCollection> waits, triggers;
        seed.Keep(s->get_Dependencies(&waits));
        seed.Keep(s->get_Dependants(&triggers));
        // Both collections may be null after a recorded failure, so each Add is guarded.
        if (waits) seed.Keep(waits->Add(monthClosed->Id()));
        if (triggers) seed.Keep(triggers->Add(dataLoaded->Id()));
        CComPtr<ISDestination> destination;
        seed.Keep(s->get_Destination(&destination));
        // The lambda captures seed by reference so that failures inside it are kept with the rest.
        seed.SetDestination<ISFtpOptions>(destination, kProgIdFtp, [&](ISFtpOptions* ftp) {
            ftp->put_ServerName(CComBSTR(u"ftp.example.com"));
            ftp->put_Port(21);
            ftp->put_UserName(CComBSTR(u"reports"));
            ftp->put_Password(CComBSTR(u"ftp-demo-password"));
            ftp->put_Account(CComBSTR(u""));
            CComPtr<ISDestinationFiles> files;
            if (SUCCEEDED(seed.Keep(ftp->get_DestinationFiles(&files))))
                seed.Keep(files->Add(CComBSTR(u"/out/%QO_NAME%_%QO_ID%.%EXT%")));
        });
        CComPtr<ISNotifications> notifications;
        seed.Keep(s->get_Notifications(&notifications));
        // Used right below, so without it the run stops.
        if (!notifications) return seed.Result();
        notifications->put_AuditOption(AuditOptionFailure);
        CComPtr<ISDestinations> onSuccess;
        seed.Keep(notifications->get_DestinationsOnSuccess(&onSuccess));
        CComPtr<ISDestination> mail;
        // Add makes the mail destination. If it fails, mail stays null and SetDestination records
        // E_POINTER.
        if (onSuccess) seed.Keep(onSuccess->Add(CComBSTR(kProgIdSmtp), &mail));
        seed.SetDestination<ISSmtpOptions>(mail, kProgIdSmtp, [&](ISSmtpOptions* smtp) {
            smtp->put_SenderAddress(CComBSTR(u"reports@example.com"));
            smtp->put_Subject(CComBSTR(u"Sales by region is ready"));
            smtp->put_Message(CComBSTR(u"The new figures are in the repository."));
            CComPtr<ISAddresses> to;
            if (SUCCEEDED(seed.Keep(smtp->get_ToAddresses(&to)))) seed.Keep(to->Add(CComBSTR(u"sales@example.com")));
        });
    }
    {  // Weekly on Monday and Thursday, to disk.
        CComPtr<ISSchedulingInfo> s = seed.Schedule(pipeline);
        if (!s) return seed.Result();
        s->put_Type(xqScheduleTypeCalendar);
        // Begins 7/24 of a day after the base date, at 07:00, and ends 3650 days after that date.
        s->put_BeginDate(kJan2008 + 7.0 / 24);
        s->put_EndDate(kJan2008 + 3650);
        CComPtr<ISScheduleCalendarDays> days;
        seed.Keep(s->get_CalendarDays(&days));
        // Two calendar day entries, one for each weekday of the block.
        if (days) {
            seed.Keep(days->Add(0, 0, 0, 0, 0, 0, 2, 0, nullptr));
            seed.Keep(days->Add(0, 0, 0, 0, 0, 0, 5, 0, nullptr));
        }
        CComPtr<ISDestination> destination;
        seed.Keep(s->get_Destination(&destination));
        seed.SetDestination<ISDiskOptions>(destination, kProgIdDisk, [&](ISDiskOptions* disk) {
            disk->put_UserName(CComBSTR(u"svc-reports"));
            disk->put_Password(CComBSTR(u"disk-demo-password"));
            CComPtr<ISDestinationFiles> files;
            if (SUCCEEDED(seed.Keep(disk->get_DestinationFiles(&files)))) seed.Keep(files->Add(CComBSTR(u"/srv/reports/")));
        });
    }
    {  // Every second day, only on the reporting servers.
        CComPtr<ISSchedulingInfo> s = seed.Schedule(forecast);
        if (!s) return seed.Result();
        s->put_Type(xqScheduleTypeDaily);
        // With the daily type, an interval of 2 runs it every other day. Runs begin at 0.75 of a
        // day (18:00) and end on day 365 at the same hour.
        s->put_IntervalDays(2);
        s->put_BeginDate(kJan2008 + 0.75);
        s->put_EndDate(kJan2008 + 365 + 0.75);
        // The specified choice, unlike the preferred one of the first schedule.
        s->put_ServerGroupChoice(xqGroupSpecified);
        s->put_ServerGroup(group->Id());
    }

    // ---- a publication and an object package ----
    CComPtr<RepositoryInfoObject> publication =
        seed.Make(u"KorvaneEnterprise.Publication", u"Monthly sales pack", sales, kEditor);
    CComPtr<RepositoryInfoObject> package =
        seed.Make(u"KorvaneEnterprise.ObjectPackage", u"Year-end bundle", finance, kAdministrator);
    // A report placed inside the package; when the package is missing, the parent 0 only leads to
    // the null check below.
    CComPtr<RepositoryInfoObject> balance =
        seed.Make(u"KorvaneEnterprise.Frelm", u"Balance sheet", package ? package->Id() : 0, kAdministrator);
    if (!publication || !package || !balance) return seed.Result();
    // The publication lists the report by ID and names the editor principal as a required item.
    seed.Append(seed.Nested(publication->Bag(), kPropDocuments), CComVariant(byRegion->Id()));
    seed.Append(seed.Nested(publication->Bag(), kPropRequiredItems), CComVariant(LONG(kEditor)));
    seed.Put(seed.Nested(byRegion->Bag(), kPropProcessInfo), u"QO_PRINTER", CComVariant(u"Floor 2"));
    // Once, each on a day of its own; the balance sheet in the package likewise.
    const struct {
        RepositoryInfoObject* object;
        double begin, end;  // days after 2008-01-01
    } once[] = {{publication, 30 + 8.0 / 24, 365 + 23.0 / 24}, {package, 365 + 6.0 / 24, 365 + 23.0 / 24},
                {balance, 365 + 5.0 / 24, 365 + 23.0 / 24}};
    for (const auto& o : once) {
        // Only the begin and end dates are set here; the type is left as the scheduling view has
        // it.
        CComPtr<ISSchedulingInfo> s = seed.Schedule(o.object);
        if (!s) return seed.Result();
        s->put_BeginDate(kJan2008 + o.begin);
        s->put_EndDate(kJan2008 + o.end);
    }

    // ---- categories ----
    CComPtr<RepositoryInfoObject> financeCategory =
        seed.Make(u"KorvaneEnterprise.Category", u"Finance", kCategoriesFolder, kAdministrator);
    // Nested under the Finance category. If that category failed, the parent is 0 and the run
    // stops at the null check below.
    CComPtr<RepositoryInfoObject> quarterly = seed.Make(
        u"KorvaneEnterprise.Category", u"Quarterly", financeCategory ? financeCategory->Id() : 0, kAdministrator);
    CComPtr<RepositoryInfoObject> mine =
        seed.Make(u"KorvaneEnterprise.PersonalCategory", u"My reports", kPersonalCategoriesFolder, kEditor);
    if (!financeCategory || !quarterly || !mine) return seed.Result();
    // Each category lists its documents by object ID; Quarterly lists two.
    seed.Append(seed.Nested(financeCategory->Bag(), kPropDocuments), CComVariant(balance->Id()));
    CComPtr<IPropBag> quarterlyDocuments = seed.Nested(quarterly->Bag(), kPropDocuments);
    seed.Append(quarterlyDocuments, CComVariant(byRegion->Id()));
    seed.Append(quarterlyDocuments, CComVariant(forecast->Id()));
    seed.Append(seed.Nested(mine->Bag(), kPropDocuments), CComVariant(pipeline->Id()));

    // ---- instances of "Sales by region", one per status ----
    struct InstanceSeed {
        LONG status;
        double start;  // days after 2008-01-01; 0: has not run
    } instances[] = {{kStatusSucceeded, 2.25}, {kStatusFailed, 3.25}, {kStatusPaused, 0}, {kStatusPending, 0}};
    for (const InstanceSeed& i : instances) {
        // Each instance is a child of the report, with the same kind and title.
        CComPtr<RepositoryInfoObject> instance =
            seed.Make(u"KorvaneEnterprise.Frelm", u"Sales by region", byRegion->Id(), kEditor);
        if (!instance) return seed.Result();
        IPropBag* bag = instance->Bag();
        seed.Put(bag, kPropInstance, CComVariant(true));
        seed.Put(bag, kPropScheduleStatus, CComVariant(i.status));
        seed.Put(bag, kPropOwner, CComVariant(u"editor"));
        seed.Put(bag, kPropRecurring, CComVariant(true));
        CComPtr<IPropBag> schedule = seed.Nested(bag, kPropScheduleInfo);
        CComPtr<IPropBag> source;
        // The report's schedule, looked up without creating it, is copied into the instance's own
        // schedule bag, so the instance carries the same settings.
        seed.Keep(GetNestedBag(byRegion->Bag(), kPropScheduleInfo, false, source));
        seed.Keep(CopyBagContents(source, schedule));
        if (i.start > 0) {
            seed.Put(bag, kPropStartTime, Seeder::Date(kJan2008 + i.start));
            // The end is 0.01 of a day after the start, about 14 minutes.
            seed.Put(bag, kPropEndTime, Seeder::Date(kJan2008 + i.start + 0.01));
            seed.Put(schedule, kSchedMachineUsed, CComVariant(u"node1.molv"));
        } else {
            // Day 30 at 06:00 for both the paused and the pending instance.
            seed.Put(bag, kPropNextRunTime, Seeder::Date(kJan2008 + 30.25));
        }
        // Only the succeeded instance lists an output file, and only the failed one has an error
        // message.
        if (i.status == kStatusSucceeded)
            seed.Append(seed.Nested(bag, kPropFiles), CComVariant(u"frs://Output/a/118/sales-by-region.pdf"));
        if (i.status == kStatusFailed)
            seed.Put(schedule, kSchedErrorMessage, CComVariant(u"The sales database did not answer in time."));
        if (i.status == kStatusPaused) seed.Put(schedule, kSchedFlags, CComVariant(LONG(1)));
    }

    // The marker goes into the same commit as everything else, so a run whose commit fails leaves
    // no marker, and a later call seeds again.
    seed.Put(root, kSeedMarker, CComVariant(true));
    seed.Also(root);
    // If any step failed, nothing is committed and the first failure is returned.
    if (FAILED(seed.Result())) return seed.Result();
    return store.Commit(seed.Objects());
}

}  // namespace repository
