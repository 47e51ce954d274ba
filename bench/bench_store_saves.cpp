// Saves that hold no one up, on a store in a file with the plug-in library loaded as calhost serve
// loads it:
// - a change of the retry count of a report scheduled on the run days of a 10,000-rule calendar
//   whose rules end years before the schedule's begin, beside the same save of a report that is
//   not scheduled (the ratio shows whether the unchanged schedule is judged again);
// - a save of that report's recurrence through the console that changes its schedule (the
//   calendar asked for each of ten years of days), and another user's save of a calendar's
//   properties through the console while it runs (its wait);
// - a commit of a calendar whose 10,000 rules are one group (its simplification before the write),
//   and another calendar's save through the console while it runs.
// The waits are the point: each should stay under a second, whatever the first save costs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "../tests/host/inprocess_serve.h"
#include "morlib/sdate.h"
#include "repository/services/schedulinginterfaces.h"
#include "uvohelper/nativeservices.h"

namespace {

using Clock = std::chrono::steady_clock;
using inprocess::InProcessServe;

constexpr LONG kRootFolder = 23;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

DATE Ole(int year, int month, int day) {
    return DATE(double(MorLib400::SDate(year, month, day).ToDayNumber()) + 25569.0 + 0.75);
}

// `count` rules of the shapes people make that all end by 2009.
std::vector<inprocess::RuleValues> DatedRules(size_t count) {
    std::vector<inprocess::RuleValues> dated;
    for (const inprocess::RuleValues& rule : inprocess::RandomRules(int(count * 3), 2008, 7))
        if (rule.endYear != 0 && dated.size() < count) dated.push_back(rule);
    return dated;
}

// The console, with a calendar of 10,000 rules of 2005-2009, one whose 10,000 rules are one group,
// a small one, and two reports: one scheduled on the first calendar from 2020 to 2035, one not.
struct Saves {
    InProcessServe serve{DefaultPluginPath()};
    LONG late = 0, oneGroup = 0, small = 0, scheduled = 0, plain = 0;
    std::string session, otherSession;
    CComQIPtr<ISInfoStore> store;

    Saves() {
        late = serve.AddCalendar(u"Rules of 2008", DatedRules(10000));
        // Single dates two days apart, all in group 1: nothing merges, every pair is compared.
        std::vector<inprocess::RuleValues> rules;
        for (int i = 0; i < 10000; ++i) {
            const MorLib400::SDate date = MorLib400::SDate(2008, 1, 1) + MorLib400::STimeSpan(2 * i, 0, 0, 0, 0);
            rules.push_back({LONG(date.GetDay()), LONG(date.GetMonth()), LONG(date.GetYear()), LONG(date.GetDay()),
                             LONG(date.GetMonth()), LONG(date.GetYear()), 0, 0, 1});
        }
        oneGroup = serve.AddCalendar(u"One group", rules);
        small = serve.AddCalendar(u"Small", inprocess::RandomRules(20, 2008, 1));
        scheduled = Report(u"Scheduled report", true);
        plain = Report(u"Plain report", false);
        CComPtr<ISEnterpriseSession> logon;
        CComPtr<IUnknown> service;
        if (FAILED(serve.Host().Logon(u"Administrator", logon)) ||
            FAILED(logon->get_Service(CComBSTR(u""), CComBSTR(NativeChar_Services::Uvoi_IInfoStore), &service)))
            return;
        store = service;
        if (serve.Start()) {
            session = serve.LogOn();
            otherSession = serve.LogOn();
        }
    }
    bool Ready() const { return serve.Error().empty() && !session.empty() && store && scheduled && plain; }

    // A report stored as it is by the store itself; with its schedule on the late calendar's run days.
    LONG Report(const std::u16string& title, bool onCalendar) {
        CComPtr<repository::RepositoryInfoObject> made;
        if (FAILED(serve.Host().Repository().NewObject(u"KorvaneEnterprise.Frelm", title, made))) return 0;
        made->put_ParentID(kRootFolder);
        CComPtr<ISSchedulingInfo> schedule;
        if (FAILED(made->get_SchedulingInfo(&schedule))) return 0;
        schedule->put_RetriesAllowed(1);
        if (onCalendar) {
            schedule->put_Type(XqScheduleType(9));
            schedule->put_CalendarTemplate(late);
            schedule->put_BeginDate(Ole(2020, 1, 1));
            schedule->put_EndDate(Ole(2035, 12, 31));
        }
        return SUCCEEDED(serve.Host().Repository().Commit(static_cast<ISInfoObject*>(made.p))) ? made->Id() : 0;
    }

    // Reads the report, lets `change` change its schedule, commits it: S_OK or the failure.
    template <class Change>
    HRESULT SaveReport(LONG id, Change change) {
        CComPtr<ISInfoObjects> found;
        const std::string text = "SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = " + std::to_string(id);
        CComPtr<ISInfoObject> object;
        CComPtr<ISSchedulingInfo> schedule;
        HRESULT hr = store->Query(CComBSTR(std::u16string(text.begin(), text.end()).c_str()), &found);
        if (SUCCEEDED(hr)) hr = found->get_Item(CComVariant(LONG(1)), &object);
        if (SUCCEEDED(hr)) hr = object->get_SchedulingInfo(&schedule);
        if (SUCCEEDED(hr)) hr = change(schedule.p);
        return SUCCEEDED(hr) ? store->Commit(found) : hr;
    }
    HRESULT SaveRetries(LONG id, LONG retries) {
        return SaveReport(id, [&](ISSchedulingInfo* s) { return s->put_RetriesAllowed(retries); });
    }

    // Saves the scheduled report's recurrence through the console as a user does (the page read,
    // its form posted, the calendar and the end as stored, the begin on that day of January 2020):
    // whether the save was taken.
    bool SaveRecurrence(const std::string& on, int beginDay) {
        auto client = serve.Client();
        client->set_read_timeout(300, 0);
        const std::string action = PostedTo(*client, on + "/adm/infoobject.tzq?action=-10005&id=" +
                                                         std::to_string(scheduled) + "&cmd=recurr",
                                            "var submitURL = \"");
        if (action.empty()) return false;
        const std::string form = "type=c&interval=1&retryCount=1&retryInterval=0&waitfor_selected=&trigger_selected="
                                 "&calendar_selected=" + std::to_string(late) + "&StartYear=2020&StartMonth=1&StartDay=" +
                                 std::to_string(beginDay) + "&StartHour=18&StartMinute=0&EndYear=2035&EndMonth=12"
                                 "&EndDay=31&EndHour=18&EndMinute=0";
        auto saved = client->Post(action, {{"Origin", serve.Origin()}}, form, "application/x-www-form-urlencoded");
        DATE begin = 0;
        const bool stored = saved && SUCCEEDED(SaveReport(scheduled, [&](ISSchedulingInfo* s) { return s->get_BeginDate(&begin); }));
        return stored && std::floor(begin) == std::floor(Ole(2020, 1, beginDay));
    }

    // Saves the calendar's properties through the console as a user does (the form read, then
    // posted with a new description): whether the save was taken.
    bool SaveCalendar(const std::string& on, LONG calendar, const std::string& title, const std::string& description) {
        auto client = serve.Client();
        client->set_read_timeout(300, 0);
        const std::string action = PostedTo(*client, on + "/adm/infoobject.tzq?action=-10005&id=" +
                                                         std::to_string(calendar) + "&cmd=prop",
                                            "id=\"propertiesForm\" method=\"post\" action=\"");
        if (action.empty()) return false;
        auto saved = client->Post(action, {{"Origin", serve.Origin()}}, "calendarName=" + title + "&calendarDesc=" + description,
                                  "application/x-www-form-urlencoded");
        return saved && saved->status == 303;
    }

    // Where the page's form posts (fingerprint and all): the text after `head` up to its quote,
    // its escapes undone; empty when the page did not come.
    static std::string PostedTo(httplib::Client& client, const std::string& page, const std::string& head) {
        auto got = client.Get(page);
        const size_t at = got && got->status == 200 ? got->body.find(head) : std::string::npos;
        if (at == std::string::npos) return {};
        const size_t start = at + head.size();
        std::string action = got->body.substr(start, got->body.find('"', start) - start);
        for (const auto& [escaped, plain] : {std::pair<std::string, std::string>{"\\u0026", "&"}, {"\\/", "/"}, {"&amp;", "&"}})
            for (size_t found = action.find(escaped); found != std::string::npos; found = action.find(escaped, found))
                action.replace(found, escaped.size(), plain);
        return action;
    }

    static Saves& Get() {
        static Saves saves;
        return saves;
    }
};

// A retry-count change of the scheduled report and of the plain one, in turn; the counters are
// each save's milliseconds and their ratio.
void BM_RetryCountSaveScheduledOnLateCalendar(benchmark::State& state) {
    Saves& saves = Saves::Get();
    if (!saves.Ready()) return state.SkipWithError("the console could not be made");
    double scheduledMs = 0, plainMs = 0;
    LONG retries = 2;
    for (auto _ : state) {
        ++retries;
        auto start = Clock::now();
        if (FAILED(saves.SaveRetries(saves.scheduled, retries))) return state.SkipWithError("the scheduled save failed");
        scheduledMs += Seconds(Clock::now() - start) * 1000;
        start = Clock::now();
        if (FAILED(saves.SaveRetries(saves.plain, retries))) return state.SkipWithError("the plain save failed");
        plainMs += Seconds(Clock::now() - start) * 1000;
    }
    const double n = double(state.iterations());
    state.counters["scheduled_ms"] = scheduledMs / n;
    state.counters["plain_ms"] = plainMs / n;
    state.counters["ratio"] = plainMs > 0 ? scheduledMs / plainMs : 0;
}
BENCHMARK(BM_RetryCountSaveScheduledOnLateCalendar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Runs `slow` on a thread; once it has run for `head`, saves the small calendar's properties
// through the console as another user. The counters: the slow save's seconds and the other's
// wait in milliseconds.
template <class Slow>
void SaveBeside(benchmark::State& state, Slow slow, std::chrono::milliseconds head) {
    Saves& saves = Saves::Get();
    if (!saves.Ready()) return state.SkipWithError("the console could not be made");
    double slowS = 0, waitMs = 0;
    int round = 0;
    for (auto _ : state) {
        std::atomic<bool> slowOk{false};
        const auto start = Clock::now();
        std::thread first([&] { slowOk = slow(saves, round); });
        std::this_thread::sleep_for(head);  // the slow save is on its way
        const auto asked = Clock::now();
        const bool otherOk = saves.SaveCalendar(saves.otherSession, saves.small, "Small", "beside" + std::to_string(round));
        waitMs += Seconds(Clock::now() - asked) * 1000;
        first.join();
        slowS += Seconds(Clock::now() - start);
        ++round;
        if (!otherOk || !slowOk) return state.SkipWithError("a save failed");
    }
    const double n = double(state.iterations());
    state.counters["slow_save_s"] = slowS / n;
    state.counters["other_wait_ms"] = waitMs / n;
}

// The schedule's begin moved through the console (the calendar asked for ten years of days, none
// a run day) while another user saves a calendar.
void BM_ScheduleChangedOnLateCalendarAndAnotherSave(benchmark::State& state) {
    SaveBeside(
        state, [](Saves& saves, int round) { return saves.SaveRecurrence(saves.session, 2 + round % 20); },
        std::chrono::milliseconds(1500));
}
BENCHMARK(BM_ScheduleChangedOnLateCalendarAndAnotherSave)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// A rule added to the one-group calendar and committed by a client of the store (its
// simplification runs before the write) while another calendar's properties are saved through
// the console.
void BM_OneGroupCalendarSaveAndAnotherSave(benchmark::State& state) {
    SaveBeside(
        state,
        [](Saves& saves, int round) {
            CComPtr<ISInfoObjects> found;
            const std::string text = "SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_ID = " + std::to_string(saves.oneGroup);
            CComPtr<ISInfoObject> object;
            CComPtr<ISBusinessCalendarDays> days;
            CComPtr<ISBusinessCalendarDay> added;
            HRESULT hr = saves.store->Query(CComBSTR(std::u16string(text.begin(), text.end()).c_str()), &found);
            if (SUCCEEDED(hr)) hr = found->get_Item(CComVariant(LONG(1)), &object);
            CComQIPtr<ISCalendar> calendar(object);
            if (SUCCEEDED(hr)) hr = calendar ? calendar->get_Days(&days) : E_NOINTERFACE;
            if (SUCCEEDED(hr))
                hr = days->Add(1 + round % 20, 2, 2070, 1 + round % 20, 2, 2070, InfoStoreWeekDay(0), 0, 1, &added);
            return SUCCEEDED(hr) && SUCCEEDED(saves.store->Commit(found));
        },
        std::chrono::milliseconds(1500));
}
BENCHMARK(BM_OneGroupCalendarSaveAndAnotherSave)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
