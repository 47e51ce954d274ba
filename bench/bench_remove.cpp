// A removal across yearly rules in a calendar of 1,000 rules. A rule of the same day in every
// year that the removed range meets is replaced by one dated rule per year of its window (about
// sixty), so the collection grows by the remainders while the replaced rules are deleted from
// the front of it: the delete of a low-numbered item in a long collection is what this measures,
// beside the walk of the rules. One removal may add at most 1,000 rules beyond those it replaces
// (it refuses more), so about 16 yearly rules are the most one removal can split.
#include <benchmark/benchmark.h>

#include <memory>

#include "../tests/fake_infoobject.h"
#include "ComCalendar.h"
#include "module.h"
#include "morlib/sdate.h"
#include "win32/resources.h"

namespace {

void StartPlugin() {
    static const bool started = [] {
        PluginDllMain(ModuleFromAddress(&_Module), DLL_PROCESS_ATTACH, nullptr);
        return true;
    }();
    (void)started;
}

struct RemovalCalendar {
    CComPtr<FakeInfoObject> inner;
    CComPtr<ISCalendar> calendar;
    CComPtr<ISBusinessCalendarDays> days;

    bool Build() {
        inner = FakeInfoObject::Create();
        inner->locale = 0x0409;
        CComObject<CCalendar>* made = nullptr;
        if (FAILED(CComObject<CCalendar>::CreateInstance(&made))) return false;
        calendar = made;
        if (FAILED(made->Initialize(inner, VARIANT_FALSE))) return false;
        return SUCCEEDED(calendar->get_Days(&days));
    }
    bool Add(LONG sd, LONG sm, LONG sy, LONG ed, LONG em, LONG ey) {
        CComPtr<ISBusinessCalendarDay> added;
        return SUCCEEDED(days->Add(sd, sm, sy, ed, em, ey, InfoStoreEveryDay, 0, 0, &added));
    }
    LONG Count() {
        LONG count = 0;
        days->get_Count(&count);
        return count;
    }
};

// `rules` rules, every `yearlyEvery`-th of them (from the first) the same day of every year, the
// others single dates of 2008 that the removal leaves alone.
std::unique_ptr<RemovalCalendar> MakeCalendar(int rules, int yearlyEvery) {
    auto cal = std::make_unique<RemovalCalendar>();
    if (!cal->Build()) return nullptr;
    for (int i = 0; i < rules; ++i) {
        const LONG day = i % 28 + 1, month = i / 28 % 12 + 1;
        const bool ok = i % yearlyEvery == 0 ? cal->Add(day, month, 0, day, month, 0)
                                             : cal->Add(day, month, 2008, day, month, 2008);
        if (!ok) return nullptr;
    }
    return cal;
}

// range(0): rules in the calendar; range(1): how many of them are yearly rules the range meets.
void BM_RemoveAcrossYearlyRules(benchmark::State& state) {
    StartPlugin();
    const int rules = int(state.range(0));
    const int yearly = int(state.range(1));
    const LONG thisYear = MorLib400::SDate::Today().GetYear();
    LONG after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<RemovalCalendar> cal = MakeCalendar(rules, rules / yearly);
        if (!cal) {
            state.SkipWithError("the calendar could not be built");
            break;
        }
        state.ResumeTiming();
        const HRESULT hr = cal->calendar->Remove(1, 1, thisYear, 31, 12, thisYear);
        state.PauseTiming();
        if (FAILED(hr)) {
            state.SkipWithError("the removal failed");
            break;
        }
        after = cal->Count();
        cal.reset();
        state.ResumeTiming();
    }
    state.counters["rules_after"] = double(after);
}
BENCHMARK(BM_RemoveAcrossYearlyRules)->Args({1000, 1})->Args({1000, 10})->Unit(benchmark::kMillisecond);

}  // namespace
