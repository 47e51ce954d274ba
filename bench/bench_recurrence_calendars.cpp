// The recurrence page of a report set to run on a calendar's run days, over HTTP from calhost
// serve's own code in this process, and the list of calendars it reads (GetCompleteCollection in
// batches of 1,000, as the administrator and as a user who sees the calendars through a grant),
// with 2,500, 5,000, 10,000 and 20,000 calendars in the store. The counter is the time per
// calendar: flat across the sizes when both are linear in what they list. The store grows from
// one size to the next, so the sizes run in order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "../tests/host/inprocess_serve.h"
#include "adminhelperCollection.h"
#include "repository/seed/objectpagesseed.h"
#include "uvohelper/nativeservices.h"

namespace {

using inprocess::InProcessServe;
using MorLib400::SWCharString;

// The recurrence page's own list of calendars.
CompleteQuery CalendarQuery() {
    return {SWCharString(u"QO_ID, QO_NAME, QO_DESCRIPTION, QO_TEMPLATE_DAYS"), SWCharString(u"VY_SYSTEMOBJECTS"),
            SWCharString(u"QO_PROGID = 'KorvaneEnterprise.Calendar'"), SWCharString(WP_QO_NAME_T)};
}
constexpr int kMostCalendars = 20000;

// One console whose store holds the demo's objects and a growing number of calendars without
// rules, named in an order other than their IDs'; the report "Sales by region" runs on the run
// days of "Business days 2008", a calendar with rules, and waits for and triggers events.
struct Console {
    InProcessServe serve{DefaultPluginPath()};
    LONG report = 0;
    int calendars = 0;  // in the store, the seeded and the chosen one included
    std::vector<int> names;
    std::string session;  // the console session's address, "/console/ID"
    CComPtr<ISInfoStore> administrators, readers;  // the InfoStores of Administrator and reader
    std::string error;

    Console() { error = Make(); }

    // What went wrong, or nothing.
    std::string Make() {
        if (!serve.Error().empty()) return serve.Error();
        serve.AddCalendar(u"Business days 2008", inprocess::RandomRules(40, 2008, 3));
        if (FAILED(repository::SeedObjectPagesDemo(serve.Host().Repository()))) return "no demo objects";
        std::vector<repository::StoredObject> reports, seeded;
        serve.Host().Repository().ListObjects(u"KorvaneEnterprise.Frelm", reports);
        for (const auto& r : reports)
            if (r.title == u"Sales by region") report = r.id;
        serve.Host().Repository().ListObjects(u"KorvaneEnterprise.Calendar", seeded);
        calendars = int(seeded.size());
        names.resize(kMostCalendars);
        for (int i = 0; i < kMostCalendars; ++i) names[size_t(i)] = i;
        std::shuffle(names.begin(), names.end(), std::mt19937(11));
        if (!report || !serve.Start() || (session = serve.LogOn()).empty())
            return serve.Error().empty() ? "the console did not start" : serve.Error();
        administrators = InfoStoreOf(u"Administrator");
        readers = InfoStoreOf(u"reader");
        return administrators && readers ? std::string() : "no InfoStore";
    }

    CComPtr<ISInfoStore> InfoStoreOf(const char16_t* user) {
        CComPtr<ISEnterpriseSession> session;
        CComPtr<IUnknown> service;
        if (FAILED(serve.Host().Logon(user, session)) ||
            FAILED(session->get_Service(CComBSTR(u""), CComBSTR(NativeChar_Services::Uvoi_IInfoStore), &service)))
            return nullptr;
        return CComQIPtr<ISInfoStore>(service);
    }

    // Adds calendars until the store holds `count`.
    bool GrowTo(int count) {
        repository::SqliteRepository& store = serve.Host().Repository();
        std::vector<CComPtr<repository::RepositoryInfoObject>> made;
        std::vector<IUnknown*> raw;
        for (; calendars < count; ++calendars) {
            char name[24];
            std::snprintf(name, sizeof name, "Calendar %05d", names[size_t(calendars) % names.size()]);
            CComPtr<repository::RepositoryInfoObject> object;
            if (FAILED(store.NewObject(kCalendarKindProgId, MorLib400::Utf8ToUtf16(name), object)) ||
                FAILED(object->put_ParentID(inprocess::kCalendarFolder)))
                return false;
            raw.push_back(static_cast<ISInfoObject*>(object.p));
            made.push_back(object);
        }
        return raw.empty() || SUCCEEDED(store.Commit(raw));
    }

    std::string RecurrencePage() const {
        return session + "/adm/infoobject.tzq?action=-10005&id=" + std::to_string(report) + "&cmd=recurr";
    }

    static Console& Get() {
        static Console console;
        return console;
    }
};

void PerCalendar(benchmark::State& state, int calendars) {
    state.counters["per_calendar"] = benchmark::Counter(double(state.iterations()) * calendars,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RecurrencePageByCalendar(benchmark::State& state) {
    Console& console = Console::Get();
    const int calendars = int(state.range(0));
    if (!console.error.empty() || !console.GrowTo(calendars))
        return state.SkipWithError(console.error.empty() ? "the calendars could not be made" : console.error.c_str());
    auto client = console.serve.Client();
    const std::string page = console.RecurrencePage();
    // Every calendar is listed once, as an option of the choice.
    auto first = client->Get(page);
    size_t options = 0;
    for (size_t at = first ? first->body.find("<option") : std::string::npos; at != std::string::npos;
         at = first->body.find("<option", at + 1))
        ++options;
    if (!first || first->status != 200 || options < size_t(calendars))
        return state.SkipWithError("the page does not list every calendar");
    for (auto _ : state) {
        auto res = client->Get(page);
        if (!res || res->status != 200) return state.SkipWithError("the page failed");
    }
    PerCalendar(state, calendars);
}

// range(1): 0 as the administrator, 1 as reader.
void BM_CalendarListInBatches(benchmark::State& state) {
    Console& console = Console::Get();
    const int calendars = int(state.range(0));
    ISInfoStore* infoStore = state.range(1) ? console.readers : console.administrators;
    if (!console.error.empty() || !console.GrowTo(calendars))
        return state.SkipWithError(console.error.empty() ? "the calendars could not be made" : console.error.c_str());
    for (auto _ : state) {
        CComPtr<ISInfoObjects> all;
        SWCharString message;
        LONG count = 0;
        if (FAILED(GetCompleteCollection(nullptr, infoStore, CalendarQuery(), all, message)) ||
            FAILED(all->get_Count(&count)) || count != calendars)
            return state.SkipWithError("not every calendar was read");
    }
    PerCalendar(state, calendars);
}
// Size by size, the page and then the list, as the store grows.
#define CALENDARS(n)                                                                                 \
    BENCHMARK(BM_RecurrencePageByCalendar)->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK(BM_CalendarListInBatches)->Args({n, 0})->Args({n, 1})->Unit(benchmark::kMillisecond)
CALENDARS(2500);
CALENDARS(5000);
CALENDARS(10000);
CALENDARS(20000);

}  // namespace
