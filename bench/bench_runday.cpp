// RunDay for every day of a year over calendars of 10, 100 and 1000 rules: through the Calendar
// (COM objects over property bags), late-bound through its IDispatch as a script calls it, and
// over the same rules held as plain values, so that the cost of the objects and bags shows as a
// ratio. A last run has each thread ask a calendar of its own, to show whether calls on
// different calendars wait for each other.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/fake_infoobject.h"
#include "ISCalendar.h"
#include "ComCalendar.h"
#include "calendarrules.h"
#include "ccalendarday.h"
#include "module.h"
#include "qoset.h"
#include "win32/resources.h"

namespace {

constexpr LONG kYear = 2008;

// The plug-in's code is linked in directly: start its module once, as its load hook would.
void EnsurePluginStarted() {
    static const bool started = [] {
        PluginDllMain(ModuleFromAddress(&_Module), DLL_PROCESS_ATTACH, nullptr);
        return true;
    }();
    (void)started;
}

struct Rule {
    LONG startDay, startMonth, startYear, endDay, endMonth, endYear, dayOfWeek, weekNumber, groupID;
};

// Rules that each cover few days of the year, so that a walk reads many of them before it finds
// one that covers the date (or finds none).
std::vector<Rule> MakeRules(int count, unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&](LONG low, LONG high) { return std::uniform_int_distribution<LONG>(low, high)(random); };
    std::vector<Rule> rules;
    for (int i = 0; i < count; ++i) {
        Rule r{};
        const LONG month = pick(1, 12), day = pick(1, 26);
        switch (pick(0, 4)) {
            case 0:  // a few dated days, this year or another
                r = {day, month, pick(kYear - 3, kYear), day + pick(0, 2), month, 0, 0, 0, 0};
                r.endYear = r.startYear;
                break;
            case 1:  // the same day every year
                r = {day, month, 0, day, month, 0, 0, 0, 0};
                break;
            case 2:  // one weekday of one week, in some months of a few years
                r = {0, month, kYear - 1, 0, month + (month < 12 ? pick(0, 1) : 0), kYear + 1, pick(1, 7),
                     pick(1, 6), 0};
                break;
            case 3:  // a day of every month, on one weekday
                r = {day, 0, 0, day, 0, 0, pick(1, 7), 0, 0};
                break;
            default:  // a short dated range on one weekday
                r = {day, month, kYear, day + pick(0, 5), month, kYear, pick(1, 7), 0, 0};
                break;
        }
        r.groupID = LONG(i % 500) + 1;
        rules.push_back(r);
    }
    return rules;
}

// The walk of RunDay over plain values: the same tests in the same order, the same set of
// groups, and the same stop at the first rule that covers the date.
bool PlainRunDay(const std::vector<Rule>& rules, LONG day, LONG month, LONG year, long& rulesRead) {
    RunDayQuery query;
    if (!query.Set(day, month, year)) return false;
    MorLib400::QOSet<LONG> groups;
    for (const Rule& r : rules) {
        ++rulesRead;
        if (!RulePatternFits(r.dayOfWeek, r.weekNumber, query)) continue;
        if (groups.Contains(r.groupID)) continue;
        if (!IsValidDayPattern(r.startDay, r.startMonth, r.startYear, r.endDay, r.endMonth, r.endYear, r.dayOfWeek,
                               r.weekNumber))
            continue;
        if (!RuleRangeCovers(r.startDay, r.startMonth, r.startYear, r.endDay, r.endMonth, r.endYear, query)) continue;
        groups.Insert(r.groupID);
        break;
    }
    return groups.GetCount() != 0;
}

// A Calendar bound to a fake InfoObject, holding the rules in its days bag.
struct ComCalendar {
    CComPtr<FakeInfoObject> inner;
    CComPtr<ISCalendar> calendar;

    bool Build(const std::vector<Rule>& rules) {
        inner = FakeInfoObject::Create();
        inner->locale = 0x0409;
        CComObject<CCalendar>* made = nullptr;
        if (FAILED(CComObject<CCalendar>::CreateInstance(&made))) return false;
        calendar = made;
        if (FAILED(made->Initialize(inner, VARIANT_FALSE))) return false;
        CComPtr<ISBusinessCalendarDays> days;
        if (FAILED(calendar->get_Days(&days))) return false;
        for (const Rule& r : rules) {
            CComPtr<ISBusinessCalendarDay> added;
            if (FAILED(days->Add(r.startDay, r.startMonth, r.startYear, r.endDay, r.endMonth, r.endYear,
                                 InfoStoreWeekDay(r.dayOfWeek), r.weekNumber, r.groupID, &added)))
                return false;
        }
        return true;
    }
};

template <class Visit>
void ForEachDayOfTheYear(Visit visit) {
    for (LONG month = 1; month <= 12; ++month)
        for (LONG day = 1; day <= DaysInMonth(kYear, month); ++day) visit(day, month);
}

void BM_RunDayThroughCalendar(benchmark::State& state) {
    EnsurePluginStarted();
    const std::vector<Rule> rules = MakeRules(int(state.range(0)), 20080314);
    ComCalendar com;
    if (!com.Build(rules)) {
        state.SkipWithError("the calendar could not be built");
        return;
    }
    // Both walks must give the same answers, or the comparison means nothing.
    long rulesRead = 0;
    long runDays = 0;
    bool agree = true;
    ForEachDayOfTheYear([&](LONG day, LONG month) {
        VARIANT_BOOL result = VARIANT_FALSE;
        com.calendar->RunDay(day, month, kYear, &result);
        const bool plain = PlainRunDay(rules, day, month, kYear, rulesRead);
        agree = agree && plain == (result == VARIANT_TRUE);
        runDays += plain;
    });
    if (!agree) {
        state.SkipWithError("the calendar and the plain walk disagree");
        return;
    }
    for (auto _ : state) {
        long count = 0;
        ForEachDayOfTheYear([&](LONG day, LONG month) {
            VARIANT_BOOL result = VARIANT_FALSE;
            com.calendar->RunDay(day, month, kYear, &result);
            count += result == VARIANT_TRUE;
        });
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * 366);
    state.counters["run_days"] = double(runDays);
    state.counters["rules_read_per_day"] = double(rulesRead) / 366.0;
}

// The same year late-bound: RunDay by its DISPID with three VT_I4 arguments, as a script
// calls it.
void BM_RunDayThroughDispatch(benchmark::State& state) {
    EnsurePluginStarted();
    const std::vector<Rule> rules = MakeRules(int(state.range(0)), 20080314);
    ComCalendar com;
    if (!com.Build(rules)) {
        state.SkipWithError("the calendar could not be built");
        return;
    }
    IDispatch* dispatch = com.calendar;
    auto runDay = [&](LONG day, LONG month, bool& result) {
        VARIANT args[3];  // last argument first
        for (VARIANT& a : args) {
            VariantInit(&a);
            a.vt = VT_I4;
        }
        args[0].lVal = kYear;
        args[1].lVal = month;
        args[2].lVal = day;
        DISPPARAMS params{args, nullptr, 3, 0};
        VARIANT answer;
        VariantInit(&answer);
        const HRESULT hr =
            dispatch->Invoke(DISPID_CALENDAR_RUNDAY, IID_NULL, 0x0409, DISPATCH_METHOD, &params, &answer, nullptr, nullptr);
        result = SUCCEEDED(hr) && answer.vt == VT_BOOL && answer.boolVal == VARIANT_TRUE;
        VariantClear(&answer);
        return SUCCEEDED(hr);
    };
    long rulesRead = 0;
    bool agree = true;
    ForEachDayOfTheYear([&](LONG day, LONG month) {
        bool result = false;
        agree = agree && runDay(day, month, result) && result == PlainRunDay(rules, day, month, kYear, rulesRead);
    });
    if (!agree) {
        state.SkipWithError("the late-bound calls and the plain walk disagree");
        return;
    }
    for (auto _ : state) {
        long count = 0;
        ForEachDayOfTheYear([&](LONG day, LONG month) {
            bool result = false;
            runDay(day, month, result);
            count += result;
        });
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * 366);
}

void BM_RunDayPlainValues(benchmark::State& state) {
    const std::vector<Rule> rules = MakeRules(int(state.range(0)), 20080314);
    long rulesRead = 0;
    for (auto _ : state) {
        long count = 0;
        ForEachDayOfTheYear([&](LONG day, LONG month) { count += PlainRunDay(rules, day, month, kYear, rulesRead); });
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * 366);
    state.counters["rules_read_per_day"] = double(rulesRead) / double(state.iterations()) / 366.0;
}

// Each thread walks a year on a calendar of its own (100 rules, a different set per thread).
// Items per second of 8 threads against 1 show whether the calls serialise somewhere.
void BM_RunDayOwnCalendarPerThread(benchmark::State& state) {
    EnsurePluginStarted();
    const std::vector<Rule> rules = MakeRules(100, 20080314 + unsigned(state.thread_index()));
    ComCalendar com;
    if (!com.Build(rules)) {
        state.SkipWithError("the calendar could not be built");
        return;
    }
    for (auto _ : state) {
        long count = 0;
        ForEachDayOfTheYear([&](LONG day, LONG month) {
            VARIANT_BOOL result = VARIANT_FALSE;
            com.calendar->RunDay(day, month, kYear, &result);
            count += result == VARIANT_TRUE;
        });
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * 366);
}

BENCHMARK(BM_RunDayThroughCalendar)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunDayThroughDispatch)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunDayPlainValues)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunDayOwnCalendarPerThread)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

