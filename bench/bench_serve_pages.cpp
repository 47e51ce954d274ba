// The console's pages over HTTP from calhost serve's own code in this process, on a store in a file
// and with the plug-in library loaded as calhost serve loads it:
// a small calendar's month while another client has the month of a 30,000-rule calendar drawn
// (the ratio to the same page alone shows whether reading pages wait for one another), the home
// page while 24 clients save a 30,000-rule calendar's properties at once (whether saves waiting
// for their turn hold the workers that draw pages), and the editable month and the year view of
// calendars of 1,000, 10,000, 20,000 and 30,000 rules (how a page's cost grows with the rules, how
// many rules it reads, and the time per rule read).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "../tests/host/inprocess_serve.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/sqliterepository.h"

namespace {

using Clock = std::chrono::steady_clock;
using inprocess::InProcessServe;

constexpr char kDate[] = "2008_3_1";

// One console for every benchmark of this file: a small calendar and calendars of 1,000, 10,000,
// 20,000 and 30,000 rules, made once.
struct Console {
    InProcessServe serve{DefaultPluginPath()};
    LONG small = 0;
    std::map<int, LONG> big;  // by rule count
    std::string session;  // the address of its session

    Console() {
        small = serve.AddCalendar(u"Small", inprocess::RandomRules(20, 2008, 1));
        for (int rules : {1000, 10000, 20000, 30000})
            big[rules] = serve.AddCalendar(u"Rules " + MorLib400::Utf8ToUtf16(std::to_string(rules)),
                                           inprocess::RandomRules(rules, 2008, unsigned(rules)));
        if (serve.Start()) session = serve.LogOn();
    }
    bool Ready() const { return serve.Error().empty() && !session.empty(); }

    static Console& Get() {
        static Console console;
        return console;
    }
};

bool Fetch(httplib::Client& client, const std::string& path) {
    auto res = client.Get(path);
    return res && res->status == 200;
}

double FetchMs(httplib::Client& client, const std::string& path) {
    const auto start = Clock::now();
    if (!Fetch(client, path)) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_SmallMonthAlone(benchmark::State& state) {
    Console& console = Console::Get();
    if (!console.Ready()) return state.SkipWithError(console.serve.Error().c_str());
    auto client = console.serve.Client();
    const std::string page = InProcessServe::DatesPage(console.session, console.small, "mod_mn", kDate);
    for (auto _ : state)
        if (!Fetch(*client, page)) return state.SkipWithError("the small month failed");
}
BENCHMARK(BM_SmallMonthAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same page while another session has the 30,000-rule month drawn over and over. The
// counters: the page alone (measured first, in this run) and the ratio of the two.
void BM_SmallMonthBesideBigMonth(benchmark::State& state) {
    Console& console = Console::Get();
    if (!console.Ready()) return state.SkipWithError(console.serve.Error().c_str());
    auto client = console.serve.Client();
    const std::string page = InProcessServe::DatesPage(console.session, console.small, "mod_mn", kDate);
    double alone = 0;
    constexpr int kAloneSamples = 200;
    for (int i = 0; i < kAloneSamples; ++i) alone += FetchMs(*client, page);
    alone /= kAloneSamples;

    const std::string bigSession = console.serve.LogOn();
    const std::string bigPage = InProcessServe::DatesPage(bigSession, console.big.at(30000), "mod_mn", kDate);
    std::atomic<bool> stop{false};
    std::atomic<int> drawn{0};
    std::atomic<bool> drawing{false};
    std::thread big([&] {
        auto bigClient = console.serve.Client();
        while (!stop) {
            drawing = true;
            if (Fetch(*bigClient, bigPage)) ++drawn;
        }
    });
    while (!drawing) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the big month is on its way

    double beside = 0;
    long pages = 0;
    for (auto _ : state) {
        const double ms = FetchMs(*client, page);
        if (ms < 0) {
            state.SkipWithError("the small month failed");
            break;
        }
        beside += ms;
        ++pages;
    }
    stop = true;
    big.join();
    state.counters["alone_ms"] = alone;
    state.counters["ratio"] = pages ? beside / double(pages) / alone : 0;
    state.counters["big_months"] = drawn.load();
}
BENCHMARK(BM_SmallMonthBesideBigMonth)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The action of a calendar's properties form, with the fingerprint of what it drew; empty when
// the form did not come.
std::string PropertiesAction(httplib::Client& client, const std::string& session, LONG calendar) {
    auto form = client.Get(session + "/adm/infoobject.tzq?action=-10005&id=" + std::to_string(calendar) + "&cmd=prop");
    const std::string head = "id=\"propertiesForm\" method=\"post\" action=\"";
    const size_t at = form && form->status == 200 ? form->body.find(head) : std::string::npos;
    if (at == std::string::npos) return {};
    const size_t start = at + head.size();
    std::string action = form->body.substr(start, form->body.find('"', start) - start);
    for (size_t amp = action.find("&amp;"); amp != std::string::npos; amp = action.find("&amp;", amp + 1))
        action.erase(amp + 1, 4);
    return action;
}

// The home page alone, then while 24 clients save the properties of a calendar of 30,000 rules
// over and over, all at once (each reads the form once and posts it again and again: the first
// save is stored, the later ones are refused as made on a calendar changed since; every one
// opens the calendar in its turn, one at a time). Counters: the home page's time alone, its
// ratio beside the saves, the saves answered.
void BM_HomeBesideQueuedSaves(benchmark::State& state) {
    constexpr int kSavers = 24;
    Console& console = Console::Get();
    if (!console.Ready()) return state.SkipWithError(console.serve.Error().c_str());
    static const LONG saved = console.serve.AddCalendar(u"Saved", inprocess::RandomRules(30000, 2008, 3));
    if (!saved) return state.SkipWithError(console.serve.Error().c_str());
    auto client = console.serve.Client();
    const std::string home = console.session + "/adm/";
    double alone = 0;
    constexpr int kAloneSamples = 200;
    for (int i = 0; i < kAloneSamples; ++i) alone += FetchMs(*client, home);
    alone /= kAloneSamples;

    std::atomic<bool> stop{false};
    std::atomic<int> saves{0}, ready{0};
    std::vector<std::thread> savers;
    for (int i = 0; i < kSavers; ++i) {
        savers.emplace_back([&, i] {
            auto saver = console.serve.Client();
            const std::string description = "calendarName=Saved&calendarDesc=saved+by+" + std::to_string(i);
            const std::string action = PropertiesAction(*saver, console.session, saved);
            ++ready;
            while (ready < kSavers) std::this_thread::yield();
            while (!stop && !action.empty()) {
                auto res = saver->Post(action, {{"Origin", console.serve.Origin()}}, description,
                                       "application/x-www-form-urlencoded");
                if (!res) break;
                ++saves;
            }
        });
    }
    while (ready < kSavers) std::this_thread::yield();
    double beside = 0;
    long pages = 0;
    for (auto _ : state) {
        const double ms = FetchMs(*client, home);
        if (ms < 0) {
            state.SkipWithError("the home page failed");
            break;
        }
        beside += ms;
        ++pages;
    }
    stop = true;
    for (std::thread& saver : savers) saver.join();
    state.counters["alone_ms"] = alone;
    state.counters["ratio"] = pages ? beside / double(pages) / alone : 0;
    state.counters["saves"] = saves.load();
}
BENCHMARK(BM_HomeBesideQueuedSaves)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// A calendar's page by its rule count. The counters: the time per 1,000 rules, the rules one page
// reads (item reads of the days bag, counted on a page drawn first) and the time per rule read.
void CalendarPage(benchmark::State& state, const char* view) {
    Console& console = Console::Get();
    if (!console.Ready()) return state.SkipWithError(console.serve.Error().c_str());
    const int rules = int(state.range(0));
    auto client = console.serve.Client();
    const std::string page = InProcessServe::DatesPage(console.session, console.big.at(rules), view, kDate);
    repository::ResetPropBagCallCounts();
    if (!Fetch(*client, page)) return state.SkipWithError("the page failed");
    const double reads = double(repository::PropBagCallCount(repository::PropBagOp::CollGetItem));
    for (auto _ : state)
        if (!Fetch(*client, page)) return state.SkipWithError("the page failed");
    state.counters["per_1000_rules"] =
        benchmark::Counter(double(state.iterations()) * rules / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rule_reads"] = reads;
    state.counters["per_rule_read"] = benchmark::Counter(
        reads * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A calendar of N rules read from the store as a page reads it: the whole object, then dropped.
// Counters: the time per 1,000 rules and the heap the read object holds per rule.
void BM_ReadCalendarObject(benchmark::State& state) {
    Console& console = Console::Get();
    if (!console.Ready()) return state.SkipWithError(console.serve.Error().c_str());
    const int rules = int(state.range(0));
    const LONG id = console.big.at(rules);
    repository::SqliteRepository& store = console.serve.Host().Repository();
    double heldBytes = 0;
    for (auto _ : state) {
        const struct mallinfo2 start = mallinfo2();
        const double before = double(start.uordblks) + double(start.hblkhd);
        CComPtr<repository::RepositoryInfoObject> object;
        if (FAILED(store.OpenObject(id, object))) return state.SkipWithError("the calendar could not be read");
        const struct mallinfo2 held = mallinfo2();
        heldBytes = double(held.uordblks) + double(held.hblkhd) - before;
    }
    state.counters["per_1000_rules"] =
        benchmark::Counter(double(state.iterations()) * rules / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_rule"] = heldBytes / rules;
}
BENCHMARK(BM_ReadCalendarObject)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditableMonth(benchmark::State& state) { CalendarPage(state, "mod_mn"); }
BENCHMARK(BM_EditableMonth)->Arg(1000)->Arg(10000)->Arg(20000)->Arg(30000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_YearView(benchmark::State& state) { CalendarPage(state, "std_yr"); }
BENCHMARK(BM_YearView)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
