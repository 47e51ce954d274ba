// The console's home page (calhost serve's /adm/: the calendars and top folders the user sees) on
// the seeded store, and on the same store beside one calendar of 30,000 rules. The page only
// names calendars, so the second should cost about what the first does.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../tests/calendar_factory.h"
#include "ComCalendar.h"
#include "ISCalendar.h"
#include "calendarids.h"
#include "console/consolerequest.h"
#include "console/consolesession.h"
#include "module.h"
#include "win32/resources.h"
#include "repository/seed/objectpagesseed.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "serveconsole.h"
#include "uvohelper/propnames.h"

namespace {

// The same kind string is given to NewObject and to CreatePluginObject, so every calendar added
// here is stored and opened as this kind.
constexpr char16_t kCalendarKind[] = u"KorvaneEnterprise.Calendar";
// Single-day rules for the big calendar: at 28 days × 12 months = 336 rules a year, 30,000 rules
// reach from 1950 into 2039.
constexpr int kBigCalendarRules = 30000;

// The static local's initializer runs PluginDllMain once per process, though each benchmark builds
// a Console of its own.
void EnsurePluginStarted() {
    static const bool started = [] {
        PluginDllMain(ModuleFromAddress(&_Module), DLL_PROCESS_ATTACH, nullptr);
        return true;
    }();
    (void)started;
}

using CalendarFactory = InProcessCalendarFactory;

// A stored calendar of the rules given as Days.Add arguments (day, month, year twice, weekday,
// week).
bool AddCalendar(repository::RepositoryHost& host, CalendarFactory& factory, const char16_t* title,
                 const std::vector<std::array<LONG, 8>>& rules) {
    // Makes the stored object, wraps it in the plugin, adds each rule through Days, then commits;
    // the first failing step ends it with false.
    repository::SqliteRepository& store = host.Repository();
    CComPtr<repository::RepositoryInfoObject> object;
    CComPtr<ISDesktopPlugin> plugin;
    if (FAILED(store.NewObject(kCalendarKind, title, object)) ||
        FAILED(factory.CreatePluginObject(kCalendarKind, object, true, plugin)))
        return false;
    // Null when the plugin does not answer ISCalendar, which counts as a failure.
    CComQIPtr<ISCalendar> calendar(plugin);
    CComPtr<ISBusinessCalendarDays> days;
    if (!calendar || FAILED(calendar->get_Days(&days))) return false;
    for (const auto& r : rules) {
        CComPtr<ISBusinessCalendarDay> added;
        // r[0..5] are day, month and year of the first and the last date, r[6] the weekday, r[7]
        // the week.
        if (FAILED(days->Add(r[0], r[1], r[2], r[3], r[4], r[5], InfoStoreWeekDay(r[6]), r[7], 0, &added)))
            return false;
    }
    return SUCCEEDED(store.Commit(plugin.p));
}

// The seeded store (base, demo calendars, object pages' demo data) in a file of its own, served
// to the editor, with or without the big calendar.
struct Console {
    // The temporary folder; left empty when mkdtemp fails, so the destructor removes nothing.
    std::string dir;
    std::unique_ptr<repository::RepositoryHost> host;
    CalendarFactory factory;
    std::unique_ptr<ServeApplication> application;
    webconsole::ConsoleSessionEntry session;
    webconsole::PageFrame frame;
    // True only once every step of the constructor has succeeded; HomePage skips the benchmark
    // otherwise.
    bool ready = false;

    // Any failing step returns early with ready still false.
    explicit Console(bool bigCalendar) {
        EnsurePluginStarted();
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/calbench-homeXXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        if (FAILED(repository::RepositoryHost::Open(dir + "/repository.db", host)) ||
            FAILED(repository::SeedBaseForTesting(*host)))
            return;
        host->SetPluginFactory(&factory);
        std::vector<std::array<LONG, 8>> business;
        // "Business days 2008" holds the 28th of each month of 2008 and one rule of weekday 3 in
        // week 2.
        for (LONG m = 1; m <= 12; ++m) business.push_back({28, m, 2008, 28, m, 2008, 0, 0});
        business.push_back({0, 0, 0, 0, 0, 0, 3, 2});
        if (!AddCalendar(*host, factory, u"Business days 2008", business) ||
            !AddCalendar(*host, factory, u"Team rota", {{0, 0, 0, 0, 0, 0, 2, 0}}) ||
            !AddCalendar(*host, factory, u"Empty calendar", {}) ||
            FAILED(repository::SeedObjectPagesDemo(host->Repository())))
            return;
        if (bigCalendar) {
            std::vector<std::array<LONG, 8>> rules;
            for (int i = 0; i < kBigCalendarRules; ++i) {  // single days over the years
                // Example: i = 0 gives 1 January 1950, i = 27 gives 28 January, i = 28 gives 1
                // February, i = 336 gives 1 January 1951, so no two rules name the same day.
                const LONG year = 1950 + i / 336, month = 1 + (i / 28) % 12, day = 1 + i % 28;
                rules.push_back({day, month, year, day, month, year, 0, 0});
            }
            if (!AddCalendar(*host, factory, u"Every day of the archive", rules)) return;
        }
        application = std::make_unique<ServeApplication>(*host, factory, u"editor", std::string());
        std::string error;
        // On failure ready stays false; the session's values are set only after the state is open.
        if (FAILED(application->OpenSession(session.state, error))) return;
        session.values = std::make_shared<console::ConsoleSession>();
        ready = true;
    }
    // The application and the session state are let go before the host, and the host before its
    // database file and folder are removed.
    ~Console() {
        application.reset();
        session.state.Release();
        host.reset();
        if (!dir.empty()) {
            std::remove((dir + "/repository.db").c_str());
            // rmdir removes only an empty folder; repository.db is the one file removed first.
            rmdir(dir.c_str());
        }
    }

    // The home page's HTML; empty when it failed.
    std::string Home() {
        CComPtr<console::ConsoleRequest> request;
        // Attach takes the reference Create hands back without adding another.
        request.Attach(console::ConsoleRequest::Create());
        request->SetUrl(u"/console", u"/adm/");
        request->SetSession(session.values);
        webconsole::ConsoleCall call{"GET", "/adm/", *request, session, frame};
        webconsole::ConsoleAnswer answer = application->Answer(call);
        // Any status but 200 gives an empty string, which HomePage treats as a failed page.
        return answer.status == 200 ? answer.body : std::string();
    }
};

void HomePage(benchmark::State& state, bool bigCalendar) {
    Console console(bigCalendar);
    if (!console.ready) {
        state.SkipWithError("the store could not be seeded");
        return;
    }
    // One untimed request first: an empty page, one without "Team rota", or with the big calendar
    // but without its title, skips the benchmark.
    const std::string first = console.Home();
    if (first.empty() || first.find("Team rota") == std::string::npos ||
        (bigCalendar && first.find("Every day of the archive") == std::string::npos)) {
        state.SkipWithError("the home page does not list the calendars");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string html = console.Home();
        bytes = html.size();
        benchmark::DoNotOptimize(bytes);
    }
    // The last page's size, so the two runs can be checked to print pages of like size.
    state.counters["bytes"] = double(bytes);
}

void BM_HomePage_PlainSeed(benchmark::State& state) { HomePage(state, false); }
BENCHMARK(BM_HomePage_PlainSeed)->Unit(benchmark::kMillisecond);

void BM_HomePage_BigCalendar(benchmark::State& state) { HomePage(state, true); }
BENCHMARK(BM_HomePage_BigCalendar)->Unit(benchmark::kMillisecond);

}  // namespace
