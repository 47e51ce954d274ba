// RunDay for every day of a year over calendars of 10, 100 and 1000 rules: through the Calendar
// (a day object per rule read, each field a read of its item bag), late-bound through its
// IDispatch as a script calls it, as the bare repository calls the same walk makes (the count,
// the items and the gets by name, straight on the bags), and over the same rules held as plain
// values, so that the cost of the objects and of the bags each show as a ratio. Each gives the
// time per rule read. A last run has each thread ask a calendar of its own, with no trace setting
// and with one in force, to show whether calls on different calendars wait for each other.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/fake_infoobject.h"
#include "ISCalendar.h"
#include "ComCalendar.h"
#include "calendarrules.h"
#include "ccalendarday.h"
#include "module.h"
#include "morlib/strace.h"
#include "repository/propbag/memorypropbag.h"
#include "uvohelper/propnames.h"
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

// The walk of RunDay over plain values, as a program holding the rules as values would make it:
// each rule's validity is known once (tested when the rules were taken in), and the first rule
// that covers the date ends the date.
struct PlainRules {
    std::vector<Rule> rules;
    std::vector<bool> valid;

    explicit PlainRules(std::vector<Rule> given) : rules(std::move(given)) {
        for (const Rule& r : rules)
            valid.push_back(IsValidDayPattern(r.startDay, r.startMonth, r.startYear, r.endDay, r.endMonth, r.endYear,
                                              r.dayOfWeek, r.weekNumber));
    }

    bool RunDay(LONG day, LONG month, LONG year, long& rulesRead) const {
        RunDayQuery query;
        if (!query.Set(day, month, year)) return false;
        for (size_t i = 0; i < rules.size(); ++i) {
            ++rulesRead;
            const Rule& r = rules[i];
            if (!valid[i] || !RulePatternFits(r.dayOfWeek, r.weekNumber, query)) continue;
            if (RuleRangeCovers(r.startDay, r.startMonth, r.startYear, r.endDay, r.endMonth, r.endYear, query))
                return true;
        }
        return false;
    }
};

// A Calendar bound to a fake InfoObject, holding the rules in its days bag.
struct ComCalendar {
    CComPtr<FakeInfoObject> inner;
    CComPtr<ISCalendar> calendar;

    // The days bag's numbered items, as the days collection reaches them.
    CComPtr<IBagCollection> Items() const {
        CComPtr<IPropBagProperty> property;
        CComPtr<IPropBag> daysBag;
        CComPtr<IBagCollection> items;
        if (SUCCEEDED(inner->properties->get_Item(CComVariant(WP_QO_TEMPLATE_DAYS_W), &property)) &&
            SUCCEEDED(property->get_NestedBag(&daysBag)))
            daysBag->QueryInterface(IID_IBagCollection, reinterpret_cast<void**>(&items));
        return items;
    }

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

// The rules read in a year's walk and the time per rule read.
void SetRuleReadCounters(benchmark::State& state, double rulesReadPerYear) {
    state.SetItemsProcessed(state.iterations() * 366);
    state.counters["rules_read_per_day"] = rulesReadPerYear / 366.0;
    state.counters["per_rule_read"] = benchmark::Counter(rulesReadPerYear * double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The rules a year of the Calendar's RunDay reads: the bag collection's item reads.
double CalendarRuleReadsPerYear(ISCalendar* calendar) {
    repository::ResetPropBagCallCounts();
    ForEachDayOfTheYear([&](LONG day, LONG month) {
        VARIANT_BOOL result = VARIANT_FALSE;
        calendar->RunDay(day, month, kYear, &result);
    });
    return double(repository::PropBagCallCount(repository::PropBagOp::CollGetItem));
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
    const PlainRules plain(rules);
    long rulesRead = 0;
    long runDays = 0;
    bool agree = true;
    ForEachDayOfTheYear([&](LONG day, LONG month) {
        VARIANT_BOOL result = VARIANT_FALSE;
        com.calendar->RunDay(day, month, kYear, &result);
        const bool run = plain.RunDay(day, month, kYear, rulesRead);
        agree = agree && run == (result == VARIANT_TRUE);
        runDays += run;
    });
    if (!agree) {
        state.SkipWithError("the calendar and the plain walk disagree");
        return;
    }
    const double reads = CalendarRuleReadsPerYear(com.calendar);
    for (auto _ : state) {
        long count = 0;
        ForEachDayOfTheYear([&](LONG day, LONG month) {
            VARIANT_BOOL result = VARIANT_FALSE;
            com.calendar->RunDay(day, month, kYear, &result);
            count += result == VARIANT_TRUE;
        });
        benchmark::DoNotOptimize(count);
    }
    SetRuleReadCounters(state, reads);
    state.counters["run_days"] = double(runDays);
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
    const PlainRules plain(rules);
    long rulesRead = 0;
    bool agree = true;
    ForEachDayOfTheYear([&](LONG day, LONG month) {
        bool result = false;
        agree = agree && runDay(day, month, result) && result == plain.RunDay(day, month, kYear, rulesRead);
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

void BM_RunDayPlainFair(benchmark::State& state) {
    const PlainRules plain(MakeRules(int(state.range(0)), 20080314));
    long rulesRead = 0;
    ForEachDayOfTheYear([&](LONG day, LONG month) { plain.RunDay(day, month, kYear, rulesRead); });
    for (auto _ : state) {
        long count = 0, read = 0;
        ForEachDayOfTheYear([&](LONG day, LONG month) { count += plain.RunDay(day, month, kYear, read); });
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(read);
    }
    SetRuleReadCounters(state, double(rulesRead));
}

// The repository calls RunDay's walk makes for a date, made straight on the days bag: the count,
// then for each rule read its item, the item's bag (the day object's binding) and its fields by
// name (weekday and week first; the dates and group only for a rule whose pattern fits), until
// the first rule that covers the date. The same tests decide, on the values read.
class RepositoryCallsWalk {
public:
    explicit RepositoryCallsWalk(CComPtr<IBagCollection> items) : m_items(std::move(items)) {}

    bool RunDay(LONG day, LONG month, LONG year) const {
        RunDayQuery query;
        if (!query.Set(day, month, year)) return false;
        LONG count = 0;
        if (FAILED(m_items->get_Count(&count))) return false;
        for (LONG i = 1; i <= count; ++i) {
            VARIANT index;
            index.vt = VT_I4;
            index.lVal = i;
            CComVariant item;
            if (FAILED(m_items->get_Item(index, &item)) || item.vt != VT_DISPATCH) return false;
            CComPtr<IPropBag> bag;
            if (FAILED(item.pdispVal->QueryInterface(IID_IPropBag, reinterpret_cast<void**>(&bag)))) return false;
            const LONG weekNumber = Field(bag, m_week, false), dayOfWeek = Field(bag, m_weekday, false);
            if (!RulePatternFits(dayOfWeek, weekNumber, query)) continue;
            const LONG startYear = Field(bag, m_startYear, false), startMonth = Field(bag, m_startMonth, true),
                       startDay = Field(bag, m_startDay, true), endYear = Field(bag, m_endYear, false),
                       endMonth = Field(bag, m_endMonth, true), endDay = Field(bag, m_endDay, true);
            benchmark::DoNotOptimize(Field(bag, m_group, true));
            if (!IsValidDayPattern(startDay, startMonth, startYear, endDay, endMonth, endYear, dayOfWeek, weekNumber))
                continue;
            if (RuleRangeCovers(startDay, startMonth, startYear, endDay, endMonth, endYear, query)) return true;
        }
        return false;
    }

private:
    // One field by name, as the day object reads it: absent is 0, the zero marker 0 where it is one.
    static LONG Field(IPropBag* bag, const CComBSTR& key, bool zeroMarker) {
        VARIANT name;
        name.vt = VT_BSTR;
        name.bstrVal = key.m_str;
        CComPtr<IPropBagProperty> property;
        if (FAILED(bag->get_Item(name, &property))) return 0;
        VARIANT value;
        value.vt = VT_EMPTY;
        if (FAILED(property->get_Value(&value)) || value.vt != VT_I4) return 0;
        return zeroMarker && value.lVal == 255 ? 0 : value.lVal;
    }

    CComPtr<IBagCollection> m_items;
    const CComBSTR m_startDay{WP_QO_DATES_START_DAY_W}, m_startMonth{WP_QO_DATES_START_MONTH_W},
        m_startYear{WP_QO_DATES_START_YEAR_W}, m_endDay{WP_QO_DATES_END_DAY_W}, m_endMonth{WP_QO_DATES_END_MONTH_W},
        m_endYear{WP_QO_DATES_END_YEAR_W}, m_weekday{WP_QO_DAYS_OF_WEEK_W}, m_week{WP_QO_DAYS_NTH_WEEK_W},
        m_group{WP_QO_GROUP_ID_W};
};

void BM_RunDayRepositoryCalls(benchmark::State& state) {
    EnsurePluginStarted();
    const std::vector<Rule> rules = MakeRules(int(state.range(0)), 20080314);
    ComCalendar com;
    CComPtr<IBagCollection> items;
    if (!com.Build(rules) || !(items = com.Items())) {
        state.SkipWithError("the calendar could not be built");
        return;
    }
    const RepositoryCallsWalk walk(items);
    bool agree = true;
    ForEachDayOfTheYear([&](LONG day, LONG month) {
        VARIANT_BOOL result = VARIANT_FALSE;
        com.calendar->RunDay(day, month, kYear, &result);
        agree = agree && walk.RunDay(day, month, kYear) == (result == VARIANT_TRUE);
    });
    if (!agree) {
        state.SkipWithError("the calendar and the bare repository calls disagree");
        return;
    }
    repository::ResetPropBagCallCounts();
    ForEachDayOfTheYear([&](LONG day, LONG month) { walk.RunDay(day, month, kYear); });
    const double reads = double(repository::PropBagCallCount(repository::PropBagOp::CollGetItem));
    if (reads != CalendarRuleReadsPerYear(com.calendar)) {
        state.SkipWithError("the bare repository calls read other rules than the calendar");
        return;
    }
    for (auto _ : state) {
        long count = 0;
        ForEachDayOfTheYear([&](LONG day, LONG month) { count += walk.RunDay(day, month, kYear); });
        benchmark::DoNotOptimize(count);
    }
    SetRuleReadCounters(state, reads);
}

// Each thread walks a year on a calendar of its own (100 rules, a different set per thread).
// Items per second of 8 threads against 1 show whether the calls serialise somewhere; with
// traceSetting, a trace setting is in force that none of the walk's lines matches, so every trace
// check of the walk looks the setting up.
void RunDayOwnCalendarPerThread(benchmark::State& state, bool traceSetting) {
    EnsurePluginStarted();
    const std::vector<Rule> rules = MakeRules(100, 20080314 + unsigned(state.thread_index()));
    ComCalendar com;
    if (!com.Build(rules)) {
        state.SkipWithError("the calendar could not be built");
        return;
    }
    if (traceSetting && state.thread_index() == 0) MorLib400::EnableTracing("*", 0);
    for (auto _ : state) {
        long count = 0;
        ForEachDayOfTheYear([&](LONG day, LONG month) {
            VARIANT_BOOL result = VARIANT_FALSE;
            com.calendar->RunDay(day, month, kYear, &result);
            count += result == VARIANT_TRUE;
        });
        benchmark::DoNotOptimize(count);
    }
    if (traceSetting && state.thread_index() == 0) MorLib400::ResetTraceSettings();
    state.SetItemsProcessed(state.iterations() * 366);
}

void BM_RunDayOwnCalendarPerThread(benchmark::State& state) { RunDayOwnCalendarPerThread(state, false); }

// The same year on plain values (100 rules per thread): how far 8 threads scale on this machine
// when nothing is shared at all, the measure the runs above are read against.
void BM_RunDayPlainFairPerThread(benchmark::State& state) {
    const PlainRules plain(MakeRules(100, 20080314 + unsigned(state.thread_index())));
    for (auto _ : state) {
        long count = 0, read = 0;
        ForEachDayOfTheYear([&](LONG day, LONG month) { count += plain.RunDay(day, month, kYear, read); });
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * 366);
}
void BM_RunDayOwnCalendarPerThreadTraceSetting(benchmark::State& state) { RunDayOwnCalendarPerThread(state, true); }

BENCHMARK(BM_RunDayThroughCalendar)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunDayThroughDispatch)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunDayRepositoryCalls)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunDayPlainFair)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunDayOwnCalendarPerThread)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunDayOwnCalendarPerThreadTraceSetting)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunDayPlainFairPerThread)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
