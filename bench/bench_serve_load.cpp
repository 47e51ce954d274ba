// The console's throughput over HTTP: clients that each keep one connection open ask for the same
// page over and over for a while, all at once. Counters: pages per second over all clients, and
// the 50th and 99th percentile of one page's time. Run by hand, e.g.
//   calbench --benchmark_filter=BM_ServeLoad
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "../tests/host/inprocess_serve.h"

namespace {

using Clock = std::chrono::steady_clock;
using inprocess::InProcessServe;

constexpr auto kRunTime = std::chrono::seconds(3);

struct LoadConsole {
    InProcessServe serve{DefaultPluginPath()};
    LONG calendar = 0;
    std::string cookie;

    LoadConsole() {
        calendar = serve.AddCalendar(u"Load", inprocess::RandomRules(20, 2008, 7));
        if (serve.Start()) cookie = serve.LogOn();
    }
    bool Ready() const { return serve.Error().empty() && !cookie.empty(); }

    static LoadConsole& Get() {
        static LoadConsole console;
        return console;
    }
};

void Load(benchmark::State& state, bool month) {
    LoadConsole& console = LoadConsole::Get();
    if (!console.Ready()) return state.SkipWithError(console.serve.Error().c_str());
    const int clients = int(state.range(0));
    const std::string page =
        month ? InProcessServe::DatesPage(console.calendar, "mod_mn", "2008_3_1") : std::string("/console/adm/");
    for (auto _ : state) {
        std::mutex lock;
        std::vector<double> times;
        std::atomic<bool> failed{false};
        const Clock::time_point end = Clock::now() + kRunTime;
        std::vector<std::thread> threads;
        const Clock::time_point start = Clock::now();
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                auto client = console.serve.Client();
                std::vector<double> mine;
                while (Clock::now() < end && !failed) {
                    const Clock::time_point before = Clock::now();
                    auto res = client->Get(page, {{"Cookie", console.cookie}});
                    if (!res || res->status != 200) {
                        failed = true;
                        break;
                    }
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
                }
                std::lock_guard<std::mutex> guard(lock);
                times.insert(times.end(), mine.begin(), mine.end());
            });
        }
        for (std::thread& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (failed || times.empty()) return state.SkipWithError("a page failed");
        std::sort(times.begin(), times.end());
        state.counters["pages_per_s"] = double(times.size()) / seconds;
        state.counters["p50_ms"] = times[times.size() / 2];
        state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    }
}

void BM_ServeLoadHome(benchmark::State& state) { Load(state, false); }
BENCHMARK(BM_ServeLoadHome)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ServeLoadMonth(benchmark::State& state) { Load(state, true); }
BENCHMARK(BM_ServeLoadMonth)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
