// Schedule, the commit's destination right and the server lookups of a session.
#include "repository/services/scheduleservice.h"

#include <cmath>
#include <ctime>

#include "morlib/sdate.h"
#include "morlib/swcharstring.h"
#include "repository/services/destinations.h"
#include "repository/objects/infoobjects.h"
#include "repository/store/repositorycontext.h"
#include "repository/repositoryerrors.h"
#include "repository/services/scheduling.h"
#include "repository/services/serverlookups.h"
#include "repository/objects/sessionobjects.h"
#include "repository/store/sqlitestore.h"
#include "repository/services/viewaccess.h"
#include "uvohelper/nativeservices.h"

namespace repository {

namespace {

std::u16string Decimal(long long n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

bool IsInstance(IPropBag* bag) {
    CComVariant value;
    return SUCCEEDED(ReadBagValue(bag, kPropInstance, VT_BOOL, value)) && value.boolVal;
}

// Copies the nested bag `name` of one object into another (nothing when the source has none).
HRESULT CopyPart(IPropBag* from, IPropBag* to, const OLECHAR* name) {
    CComPtr<IPropBag> source, target;
    HRESULT hr = GetNestedBag(from, name, false, source);
    if (hr == PROPBAG_E_NOT_FOUND) return S_OK;
    if (FAILED(hr) || FAILED(hr = GetNestedBag(to, name, true, target))) return hr;
    return CopyBagContents(source, target);
}

// How often Schedule makes its instances again on what is stored when other saves keep coming
// between its read and its write (each time, one of the saves that met goes through).
constexpr int kScheduleAttempts = 64;

// The days the first run of a schedule on a calendar's run days is looked for in: ten years from
// its begin. A calendar without a run day in them, whose schedule ends later, is not judged.
constexpr int64_t kRunDaysLookedAt = 3653;
constexpr double kOleDayOf1970 = 25569.0;  // 1970-01-01 as an OLE date

// When a schedule on the run days of a Calendar object (type 9) first runs: on the first of the
// calendar's run days from its begin on, at the begin's time of day, and not after its end. The
// calendar is asked as any client asks it, late-bound (RunDay), through the plug-in that serves
// its kind. `judged` is false when that cannot be told: another type, no calendar named, no
// plug-in to ask, a begin before 30 December 1899, or no run day in the days looked at before a
// later end. `missing` is set when the ID names no object (the calendar was deleted, or never
// was); `version` is the calendar's as read, so that the commit can tell that it stayed so.
struct CalendarRun {
    bool judged = false;
    bool found = false;
    bool missing = false;
    bool read = false;  // the calendar was read (its version below)
    DATE first = 0;
    LONG calendar = 0;
    std::u16string title;
    long long version = 0;
};

// The schedule's type and calendar, when it runs on a calendar's run days.
bool RunsOnCalendar(IPropBag* objectBag, CComPtr<IPropBag>& schedule, LONG& calendar) {
    schedule.Release();
    CComVariant type, calendarId;
    if (!objectBag || FAILED(GetNestedBag(objectBag, kPropScheduleInfo, false, schedule)) || !schedule ||
        FAILED(ReadBagValue(schedule, kSchedType, VT_I4, type)) || type.lVal != 9 ||
        FAILED(ReadBagValue(schedule, kSchedCalendarTemplate, VT_I4, calendarId)))
        return false;
    calendar = calendarId.lVal;
    return true;
}

void FirstRunOnCalendar(const SessionContext& context, IPropBag* objectBag, CalendarRun& run) {
    run = CalendarRun{};
    CComPtr<IPropBag> schedule;
    LONG calendarId = 0;
    if (!RunsOnCalendar(objectBag, schedule, calendarId)) return;
    CComVariant begin, end;
    if (FAILED(ReadBagValue(schedule, kSchedBeginDate, VT_DATE, begin))) begin = CComVariant();
    if (FAILED(ReadBagValue(schedule, kSchedEndDate, VT_DATE, end))) end = CComVariant();
    const DATE from = begin.vt == VT_DATE ? begin.date : 0, until = end.vt == VT_DATE ? end.date : 0;
    IPluginObjectFactory* factory = context.state ? context.state->factory : nullptr;
    if (!context.state || !context.state->store) return;
    CComPtr<RepositoryInfoObject> inner;
    const HRESULT opened = context.state->store->OpenObject(calendarId, inner);
    SetErrorInfo(0, nullptr);
    run.calendar = calendarId;
    if (opened == PROPBAG_E_NOT_FOUND) {
        run.missing = true;
        return;
    }
    if (FAILED(opened)) return;
    run.read = true;
    run.version = inner->VersionRead();
    CComBSTR title;
    if (SUCCEEDED(inner->get_Title(&title))) run.title = TextOf(title);
    if (from < 0 || !factory) return;
    const std::u16string kind = inner->ProgIdValue();
    CComPtr<ISDesktopPlugin> plugin;
    if (!factory->HasPlugin(kind) || FAILED(factory->CreatePluginObject(kind, inner, false, plugin)) || !plugin)
        return;
    CComQIPtr<IDispatch> calendar(plugin);
    DISPID runDay = DISPID_UNKNOWN;
    std::u16string name = u"RunDay";
    LPOLESTR names[] = {name.data()};
    if (!calendar || FAILED(calendar->GetIDsOfNames(IID_NULL, names, 1, 0, &runDay))) return;

    const double firstDay = std::floor(from), timeOfDay = from - firstDay;
    // A schedule without an end (0) is looked at for the days above and never judged.
    const double lastDay = until > 0 ? std::floor(until) : HUGE_VAL;
    const double lookedAt = std::min(lastDay, firstDay + double(kRunDaysLookedAt));
    for (double day = firstDay; day <= lookedAt; ++day) {
        const MorLib400::SDate date = MorLib400::SDate::FromDayNumber(int64_t(day - kOleDayOf1970));
        if (!date.IsValid()) continue;  // the days dropped in October 1582
        if (date.GetYear() > 9999) break;
        // Arguments go last first: year, month, day.
        VARIANT args[3];
        for (VARIANT& a : args) VariantInit(&a);
        args[0].vt = args[1].vt = args[2].vt = VT_I4;
        args[0].lVal = date.GetYear();
        args[1].lVal = date.GetMonth();
        args[2].lVal = date.GetDay();
        DISPPARAMS params{args, nullptr, 3, 0};
        CComVariant answer;
        if (FAILED(calendar->Invoke(runDay, IID_NULL, 0, DISPATCH_METHOD, &params, &answer, nullptr, nullptr))) {
            SetErrorInfo(0, nullptr);
            return;
        }
        if (answer.vt == VT_BOOL && answer.boolVal != VARIANT_FALSE) {
            run.first = DATE(day + timeOfDay);
            run.found = until <= 0 || run.first <= until;
            run.judged = true;
            return;
        }
    }
    run.judged = lookedAt >= lastDay;
}

// A schedule on a calendar's run days that can never run is refused: its calendar is gone, or no
// run day of it lies between the schedule's begin and its end.
HRESULT CheckCalendarRuns(const SessionContext& context, RepositoryInfoObject& object, CalendarRun& run,
                          std::u16string& reason) {
    FirstRunOnCalendar(context, object.Bag(), run);
    if (run.missing) {
        reason = u"The schedule runs on the run days of calendar " + Decimal(run.calendar) +
                 u", which does not exist (it was deleted, or no object has that ID); choose another calendar";
        return REPOSITORY_E_INVALID_SCHEDULE;
    }
    if (!run.judged || run.found) return S_OK;
    // The calendar's title only for a user who may see the calendar.
    bool maySee = false;
    {
        SqliteRepository& store = *context.state->store;
        std::lock_guard<ConnectionLock> lock(store.Mutex());
        sqlite3* db = nullptr;
        if (FAILED(store.Database(db)) || FAILED(HasRight(db, context.user, run.calendar, kRightView, maySee)))
            maySee = false;
        SetErrorInfo(0, nullptr);
    }
    reason = u"No run day of calendar " + Decimal(run.calendar) + (maySee ? u" \"" + run.title + u"\"" : u"") +
             u" lies between the schedule's begin and its end, so the schedule would never run; choose other dates "
             u"or another calendar";
    return REPOSITORY_E_INVALID_SCHEDULE;
}

// Two stored values of one type that hold the same.
bool SameValue(const CComVariant& a, const CComVariant& b) {
    if (a.vt != b.vt) return false;
    CComVariant x, y;
    if (SUCCEEDED(x.ChangeType(VT_R8, &a)) && SUCCEEDED(y.ChangeType(VT_R8, &b))) return x.dblVal == y.dblVal;
    if (FAILED(x.ChangeType(VT_BSTR, &a)) || FAILED(y.ChangeType(VT_BSTR, &b))) return false;
    return TextOf(x.bstrVal) == TextOf(y.bstrVal);
}

// Whether the commit sets or changes when the object runs on a calendar's run days: a new object
// with such a schedule, or one whose type, calendar, begin, end or run-now setting differs from
// the stored object's. Another change (its retries, its title) leaves the stored schedule as it
// is, judged when it was set.
HRESULT SetsCalendarSchedule(const SessionContext& context, RepositoryInfoObject& object, bool& sets) {
    CComPtr<IPropBag> schedule;
    LONG calendar = 0;
    sets = RunsOnCalendar(object.Bag(), schedule, calendar);
    if (!sets || object.IsNew()) return S_OK;
    CComPtr<RepositoryInfoObject> stored;
    HRESULT hr = context.state->store->OpenObject(object.Id(), stored);
    SetErrorInfo(0, nullptr);
    if (hr == PROPBAG_E_NOT_FOUND) return S_OK;  // the commit finds out for itself
    if (FAILED(hr)) return hr;
    CComPtr<IPropBag> storedSchedule;
    if (FAILED(GetNestedBag(stored->Bag(), kPropScheduleInfo, false, storedSchedule)) || !storedSchedule) return S_OK;
    for (const OLECHAR* name : {kSchedType, kSchedCalendarTemplate, kSchedBeginDate, kSchedEndDate, kSchedRightNow}) {
        CComVariant now, before;
        const bool hasNow = SUCCEEDED(ReadBagValue(schedule, name, VT_EMPTY, now));
        const bool hadBefore = SUCCEEDED(ReadBagValue(storedSchedule, name, VT_EMPTY, before));
        if (hasNow != hadBefore || (hasNow && !SameValue(now, before))) return S_OK;
    }
    sets = false;
    return S_OK;
}

// The pending instance of one member, not stored yet; a schedule on a calendar's run days first
// runs at `calendarRun` when it was found.
HRESULT MakeInstance(SqliteRepository& store, RepositoryInfoObject& member, const std::u16string& owner,
                     const CalendarRun& calendarRun, CComPtr<RepositoryInfoObject>& instance) {
    CComBSTR title, description;
    HRESULT hr = member.get_Title(&title);
    if (SUCCEEDED(hr)) hr = member.get_Description(&description);
    if (FAILED(hr) || FAILED(hr = store.NewObject(member.ProgIdValue(), TextOf(title), instance))) return hr;
    IPropBag* bag = instance->Bag();
    CComVariant yes(true);
    if (FAILED(hr = instance->put_Description(description)) || FAILED(hr = instance->put_ParentID(ScheduledObjectId(member))) ||
        FAILED(hr = WriteBagValue(bag, kPropInstance, yes)) ||
        FAILED(hr = CopyPart(member.Bag(), bag, kPropScheduleInfo)) ||
        FAILED(hr = CopyPart(member.Bag(), bag, kPropProcessInfo)))
        return hr;
    CComPtr<IPropBag> schedule;
    if (FAILED(hr = GetNestedBag(bag, kPropScheduleInfo, true, schedule))) return hr;
    // Whatever the member's schedule held as run flags, the instance starts pending.
    if (FAILED(hr = RemoveBagValue(schedule, kSchedFlags))) return hr;
    CComVariant type, rightNow, begin;
    const bool once = FAILED(ReadBagValue(schedule, kSchedType, VT_I4, type)) || type.lVal == xqScheduleTypeOnce;
    const bool now = SUCCEEDED(ReadBagValue(schedule, kSchedRightNow, VT_BOOL, rightNow)) && rightNow.boolVal;
    const bool hasBegin = SUCCEEDED(ReadBagValue(schedule, kSchedBeginDate, VT_DATE, begin)) && begin.date != 0;
    CComVariant next;
    next.vt = VT_DATE;
    next.date = now || !hasBegin ? CurrentOleDate() : calendarRun.found ? calendarRun.first : begin.date;
    CComVariant recurring(!once);
    if (FAILED(hr = WriteBagValue(bag, kPropScheduleStatus, CComVariant(kStatusPending))) ||
        FAILED(hr = WriteBagValue(bag, kPropOwner, CComVariant(owner.c_str()))) ||
        FAILED(hr = WriteBagValue(bag, kPropRecurring, recurring)) ||
        FAILED(hr = WriteBagValue(bag, kPropNextRunTime, next)))
        return hr;
    return S_OK;
}

// A changed stored object whose destination differs from the stored one needs right 62.
HRESULT CheckDestinationRight(sqlite3* db, const QueryUser& user, RepositoryInfoObject& object, bool& granted,
                              LONG& missingRight) {
    granted = true;
    std::shared_ptr<const SessionContext> context = object.Context();
    if (!context || !context->state || !context->state->store) return S_OK;
    CComPtr<RepositoryInfoObject> stored;
    HRESULT hr = context->state->store->OpenObject(object.Id(), stored);
    if (hr == PROPBAG_E_NOT_FOUND) return S_OK;  // the commit finds out for itself
    if (FAILED(hr)) return hr;
    bool differs = false;
    if (FAILED(hr = DestinationDiffers(object.Bag(), stored->Bag(), differs)) || !differs) return hr;
    if (FAILED(hr = HasRight(db, user, object.Id(), kRightChangeDestination, granted))) return hr;
    if (!granted && FAILED(hr = HasRight(db, user, object.Id(), kOwnerRight + kRightChangeDestination, granted)))
        return hr;
    if (!granted) missingRight = kRightChangeDestination;
    return S_OK;
}

// The stored server whose title is `server`.
HRESULT FindServer(const SessionContext& context, const std::u16string& server, CComPtr<RepositoryInfoObject>& object) {
    SqliteRepository& store = *context.state->store;
    std::lock_guard<ConnectionLock> lock(store.Mutex());
    sqlite3* db = nullptr;
    HRESULT hr = store.Database(db);
    if (FAILED(hr)) return hr;
    LONG id = 0;
    {  // let go before the object is read, in a read of its own
        store::Statement find(db, "SELECT id FROM objects WHERE progid = 'KorvaneEnterprise.Server' AND title = ?1 "
                                  "ORDER BY id LIMIT 1");
        const std::string title = MorLib400::Utf16ToUtf8(server);
        if (!find || !find.BindText(1, server))
            return store::SqlFailure(db, "Cannot look up the server " + title);
        const int rc = find.Step();
        if (rc == SQLITE_DONE) return PROPBAG_E_NOT_FOUND;
        if (rc != SQLITE_ROW) return store::SqlFailure(db, "Cannot look up the server " + title);
        id = LONG(sqlite3_column_int64(find.get(), 0));
    }
    return store.OpenObject(id, object);
}

// get_Service(server, Uvoa_InfoServerGeneralAdmin): the server's metrics.
HRESULT ProvideGeneralAdmin(const SessionContext& context, const std::u16string& server, const std::u16string& service,
                            IUnknown** made) {
    if (service != NativeChar_Services::Uvoa_InfoServerGeneralAdmin || server.empty()) return S_FALSE;
    HRESULT hr = S_OK;
    if (InjectedPart(ObjectPageOp::GetServerService, service, made, hr)) return hr;
    CComPtr<RepositoryInfoObject> object;
    hr = FindServer(context, server, object);
    if (hr == PROPBAG_E_NOT_FOUND) return RecordFailure(hr, u"There is no server \"" + server + u"\"");
    if (FAILED(hr)) return RecordFailure(hr, CurrentErrorText());
    CComPtr<IServerGeneralAdmin> admin;
    if (FAILED(hr = MakeServerGeneralAdmin(object->Bag(), &admin))) return hr;
    *made = admin.Detach();
    return S_OK;
}

const bool g_hooked = [] {
    SetScheduleHandler(&ScheduleInstances);
    AddCommitRightCheck(&CheckDestinationRight);
    AddCommitContentCheck([](RepositoryInfoObject& object, std::u16string& reason, CommitReads&) {
        return CheckScheduleHoldable(object.Bag(), reason);
    });
    AddCommitContentCheck([](RepositoryInfoObject& object, std::u16string& reason, CommitReads& reads) {
        const std::shared_ptr<const SessionContext> context = object.Context();
        bool sets = false;
        if (!context) return S_OK;
        if (HRESULT hr = SetsCalendarSchedule(*context, object, sets); FAILED(hr) || !sets) return hr;
        CalendarRun run;
        const HRESULT hr = CheckCalendarRuns(*context, object, run, reason);
        if (SUCCEEDED(hr) && run.read) reads.emplace_back(run.calendar, run.version);
        return hr;
    });
    AddServiceProvider(&ProvideGeneralAdmin);
    return true;
}();

}  // namespace

LONG ScheduledObjectId(RepositoryInfoObject& member) {
    // An instance, and a copy of one, runs the object the instance belongs to.
    if (IsInstance(member.Bag())) return member.ParentIdValue();
    if (member.IsNew() && member.CopySource() != 0) return member.CopySource();
    return member.Id();
}

HRESULT ScheduleInstances(const SessionContext& context, InfoObjects& collection) {
    SqliteRepository& store = *context.state->store;
    std::lock_guard<ConnectionLock> lock(store.Mutex());
    sqlite3* db = nullptr;
    HRESULT hr = store.Database(db);
    if (FAILED(hr)) return RecordFailure(hr, CurrentErrorText());
    const std::vector<InfoObjects::Member> members = collection.Members();

    // Every right first: a refusal schedules nothing.
    for (const InfoObjects::Member& member : members) {
        RepositoryInfoObject& object = *member.inner;
        const LONG target = ScheduledObjectId(object);
        bool granted = false;
        if (target == object.Id() && object.IsNew())
            hr = HasRightOnNew(db, context.user, object.ParentIdValue(), kRightSchedule, granted);
        else
            hr = HasRight(db, context.user, target, kRightSchedule, granted);
        if (FAILED(hr)) return RecordFailure(hr, CurrentErrorText(), {object.Id()});
        if (!granted)
            return RecordFailure(REPOSITORY_E_ACCESS_DENIED,
                                 u"User " + Decimal(context.user.userId) + u" may not schedule object " +
                                     Decimal(target) + u" (right 21)",
                                 {target});
    }

    // The instances name their owner, the user who scheduled them.
    std::u16string owner;
    CComPtr<RepositoryInfoObject> user;
    if (SUCCEEDED(store.OpenObject(context.user.userId, user))) {
        CComBSTR name;
        if (SUCCEEDED(user->get_Title(&name))) owner = TextOf(name);
    }
    // What each instance is made of: at first the member as its caller holds it.
    std::vector<CComPtr<RepositoryInfoObject>> sources;
    for (const InfoObjects::Member& member : members) sources.push_back(member.inner);
    for (int attempt = 1;; ++attempt) {
        // Every schedule one the store can hold and that runs: a refusal schedules nothing.
        std::vector<CalendarRun> calendarRuns(sources.size());
        for (size_t i = 0; i < sources.size(); ++i) {
            std::u16string reason;
            RepositoryInfoObject& object = *sources[i];
            if (FAILED(hr = CheckScheduleHoldable(object.Bag(), reason)) ||
                FAILED(hr = CheckCalendarRuns(context, object, calendarRuns[i], reason)))
                return RecordScheduleRefusal(hr, object.Id(), reason);
        }
        CommitRequest request;
        request.userId = context.user.userId;
        // The objects scheduled and the calendars judged above stay as they were read until the
        // instances are written.
        for (const CComPtr<RepositoryInfoObject>& source : sources)
            if (!source->IsNew()) request.readAlso.emplace_back(source->Id(), source->VersionRead());
        for (const CalendarRun& run : calendarRuns)
            if (run.read) request.readAlso.emplace_back(run.calendar, run.version);
        std::vector<CComPtr<RepositoryInfoObject>> instances;
        std::vector<LONG> ids;
        for (size_t i = 0; i < sources.size(); ++i) {
            RepositoryInfoObject& source = *sources[i];
            CComPtr<RepositoryInfoObject> instance;
            if (FAILED(hr = MakeInstance(store, source, owner, calendarRuns[i], instance)))
                return RecordFailure(hr, u"Cannot make the instance of object " + Decimal(source.Id()), {source.Id()});
            request.objects.push_back(static_cast<ISInfoObject*>(instance.p));
            ids.push_back(source.Id());
            instances.push_back(instance);
        }
        if (request.objects.empty()) return S_OK;
        hr = store.Commit(request);
        if (SUCCEEDED(hr)) return S_OK;
        if (hr != REPOSITORY_E_CHANGED_MEANWHILE || attempt >= kScheduleAttempts)
            return RecordFailure(hr, CurrentErrorText(), ids);
        // An instance only adds: when another save changed an object or a calendar meanwhile, the
        // instances are made again on what is stored now, each object with the schedule its caller
        // set (an object deleted meanwhile is refused as such).
        for (size_t i = 0; i < sources.size(); ++i) {
            if (members[i].inner->IsNew()) continue;
            CComPtr<RepositoryInfoObject> stored;
            if (FAILED(hr = store.OpenObject(members[i].inner->Id(), stored))) {
                if (hr == PROPBAG_E_NOT_FOUND)
                    hr = store::Report(REPOSITORY_E_CHANGED_MEANWHILE,
                                       "Object " + std::to_string(members[i].inner->Id()) +
                                           " was deleted by another commit since it was read; nothing was committed");
                return RecordFailure(hr, CurrentErrorText(), {members[i].inner->Id()});
            }
            if (FAILED(hr = CopyPart(members[i].inner->Bag(), stored->Bag(), kPropScheduleInfo)))
                return RecordFailure(hr, CurrentErrorText(), {members[i].inner->Id()});
            stored->Bind(members[i].inner->Context(), nullptr);
            sources[i] = stored;
        }
    }
}

HRESULT GetServerServices(const SessionContext& context, const std::u16string& server, LONG flags,
                          IServerServices** ppServices) {
    if (!ppServices) return E_POINTER;
    *ppServices = nullptr;
    if (flags != 1) return E_INVALIDARG;
    CComPtr<RepositoryInfoObject> object;
    HRESULT hr = FindServer(context, server, object);
    if (hr == PROPBAG_E_NOT_FOUND) return RecordFailure(hr, u"There is no server \"" + server + u"\"");
    if (FAILED(hr)) return RecordFailure(hr, CurrentErrorText());
    return MakeServerServices(object->Bag(), server, ppServices);
}

HRESULT GetInstanceParent(RepositoryInfoObject& object, ISInfoObject** ppParent) {
    if (!ppParent) return E_POINTER;
    *ppParent = nullptr;
    std::shared_ptr<const SessionContext> context = object.Context();
    if (!IsInstance(object.Bag()) || !context) return S_FALSE;
    SqliteRepository& store = *context->state->store;
    std::lock_guard<ConnectionLock> lock(store.Mutex());
    CComPtr<RepositoryInfoObject> parent;
    HRESULT hr = store.OpenObject(object.ParentIdValue(), parent);
    if (FAILED(hr)) return RecordFailure(hr, CurrentErrorText(), {object.Id()});
    parent->Bind(context, nullptr);
    CComPtr<ISInfoObject> member;
    if (FAILED(hr = MemberFor(*context, parent, false, member))) return hr;
    *ppParent = member.Detach();
    return S_OK;
}

DATE CurrentOleDate() {
    const MorLib400::SDate today = MorLib400::SDate::Today();
    const std::time_t clock = std::time(nullptr);
    std::tm local{};
    localtime_r(&clock, &local);
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    return DATE(double(today.ToDayNumber()) + kOleDayOf1970 + seconds / 86400.0);
}

}  // namespace repository
