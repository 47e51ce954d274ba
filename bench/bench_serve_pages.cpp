// The console's pages over HTTP from calhost serve's own code in this process, on a store in a file
// and with the plug-in library loaded as calhost serve loads it:
// a small calendar's month while another client has the month of a 30,000-rule calendar drawn
// (the ratio to the same page alone shows whether reading pages wait for one another), and the
// editable month and the year view of calendars of 1,000, 10,000, 20,000 and 30,000 rules (how a page's
// cost grows with the rules, how many rules it reads, and the time per rule read).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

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
    std::string cookie;

    Console() {
        small = serve.AddCalendar(u"Small", inprocess::RandomRules(20, 2008, 1));
        for (int rules : {1000, 10000, 20000, 30000})
            big[rules] = serve.AddCalendar(u"Rules " + MorLib400::Utf8ToUtf16(std::to_string(rules)),
                                           inprocess::RandomRules(rules, 2008, unsigned(rules)));
        if (serve.Start()) cookie = serve.LogOn();
    }
    bool Ready() const { return serve.Error().empty() && !cookie.empty(); }

    static Console& Get() {
        static Console console;
        return console;
    }
};

bool Fetch(httplib::Client& client, const std::string& path, const std::string& cookie) {
    auto res = client.Get(path, {{"Cookie", cookie}});
    return res && res->status == 200;
}

double FetchMs(httplib::Client& client, const std::string& path, const std::string& cookie) {
    const auto start = Clock::now();
    if (!Fetch(client, path, cookie)) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_SmallMonthAlone(benchmark::State& state) {
    Console& console = Console::Get();
    if (!console.Ready()) return state.SkipWithError(console.serve.Error().c_str());
    auto client = console.serve.Client();
    const std::string page = InProcessServe::DatesPage(console.small, "mod_mn", kDate);
    for (auto _ : state)
        if (!Fetch(*client, page, console.cookie)) return state.SkipWithError("the small month failed");
}
BENCHMARK(BM_SmallMonthAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same page while another session has the 30,000-rule month drawn over and over. The
// counters: the page alone (measured first, in this run) and the ratio of the two.
void BM_SmallMonthBesideBigMonth(benchmark::State& state) {
    Console& console = Console::Get();
    if (!console.Ready()) return state.SkipWithError(console.serve.Error().c_str());
    auto client = console.serve.Client();
    const std::string page = InProcessServe::DatesPage(console.small, "mod_mn", kDate);
    double alone = 0;
    constexpr int kAloneSamples = 200;
    for (int i = 0; i < kAloneSamples; ++i) alone += FetchMs(*client, page, console.cookie);
    alone /= kAloneSamples;

    const std::string bigCookie = console.serve.LogOn();
    const std::string bigPage = InProcessServe::DatesPage(console.big.at(30000), "mod_mn", kDate);
    std::atomic<bool> stop{false};
    std::atomic<int> drawn{0};
    std::atomic<bool> drawing{false};
    std::thread big([&] {
        auto bigClient = console.serve.Client();
        while (!stop) {
            drawing = true;
            if (Fetch(*bigClient, bigPage, bigCookie)) ++drawn;
        }
    });
    while (!drawing) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the big month is on its way

    double beside = 0;
    long pages = 0;
    for (auto _ : state) {
        const double ms = FetchMs(*client, page, console.cookie);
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

// A calendar's page by its rule count. The counters: the time per 1,000 rules, the rules one page
// reads (item reads of the days bag, counted on a page drawn first) and the time per rule read.
void CalendarPage(benchmark::State& state, const char* view) {
    Console& console = Console::Get();
    if (!console.Ready()) return state.SkipWithError(console.serve.Error().c_str());
    const int rules = int(state.range(0));
    auto client = console.serve.Client();
    const std::string page = InProcessServe::DatesPage(console.big.at(rules), view, kDate);
    repository::ResetPropBagCallCounts();
    if (!Fetch(*client, page, console.cookie)) return state.SkipWithError("the page failed");
    const double reads = double(repository::PropBagCallCount(repository::PropBagOp::CollGetItem));
    for (auto _ : state)
        if (!Fetch(*client, page, console.cookie)) return state.SkipWithError("the page failed");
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
