// Readers side by side: RunDay for every day of a year from 8 threads on ONE Calendar, from 8
// Calendars over ONE object, and from 8 threads on Calendars of their own (100 rules each time),
// in one run, so that the first two read as ratios of the third (items per second). Readers of one
// Calendar or one object share the bags they read and nothing else; the goal is half of the
// readers of their own or better. Then the readers of one Calendar alone, and beside a writer that
// loops Remove and PrepareForCommit on that Calendar (another thread, its rule of another year; the
// rules read are all dated in their year, so that the removal rewrites none of them):
// the readers take no lock and wait for no writer, so the second reads close to the first. The
// rules of one Calendar enumerated, by one thread and by 7 side by side, none waiting for another.
// A last benchmark counts what a loaded rule costs in bytes, as the store rebuilds a 30,000-rule
// calendar's days (bytes_per_rule), without and with the image of its items that a reader pins.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../tests/fake_infoobject.h"
#include "ComCalendar.h"
#include "ISCalendar.h"
#include "calendarrules.h"
#include "com/enumvariant.h"
#include "module.h"
#include "repository/propbag/bagmemory.h"
#include "repository/propbag/memorypropbag.h"
#include "uvohelper/propnames.h"
#include "win32/resources.h"

namespace {

constexpr LONG kYear = 2008;
constexpr int kRules = 100;

void StartPlugin() {
    static const bool started = [] {
        PluginDllMain(ModuleFromAddress(&_Module), DLL_PROCESS_ATTACH, nullptr);
        return true;
    }();
    (void)started;
}

// Rules that each cover few days, of the shapes a calendar holds (seed: which days). dated: only
// the shapes dated in the year read, none that recurs every year.
bool AddRules(ISBusinessCalendarDays* days, unsigned seed, bool dated = false) {
    for (int i = 0; i < kRules; ++i) {
        const LONG v = LONG((unsigned(i) * 2654435761u + seed * 40503u) % 1000u);
        const LONG month = v % 12 + 1, day = v % 26 + 1;
        CComPtr<ISBusinessCalendarDay> added;
        HRESULT hr;
        switch (dated ? i % 2 * 2 : i % 4) {
        case 0: hr = days->Add(day, month, kYear, day + 1, month, kYear, InfoStoreEveryDay, 0, i + 1, &added); break;
        case 1: hr = days->Add(day, month, 0, day, month, 0, InfoStoreEveryDay, 0, i + 1, &added); break;
        case 2: hr = days->Add(0, month, kYear, 0, month, kYear, InfoStoreWeekDay(v % 7 + 1), v % 5 + 1, i + 1, &added); break;
        default: hr = days->Add(day, 0, 0, day, 0, 0, InfoStoreWeekDay(v % 7 + 1), 0, i + 1, &added); break;
        }
        if (FAILED(hr)) return false;
    }
    return true;
}

CComPtr<ISCalendar> CalendarOver(FakeInfoObject* inner, bool isNew) {
    CComObject<CCalendar>* made = nullptr;
    if (FAILED(CComObject<CCalendar>::CreateInstance(&made))) return nullptr;
    CComPtr<ISCalendar> calendar(made);
    if (FAILED(made->Initialize(inner, isNew ? VARIANT_TRUE : VARIANT_FALSE))) return nullptr;
    return calendar;
}

// A calendar of kRules rules over a fresh object.
CComPtr<ISCalendar> MakeCalendar(unsigned seed, CComPtr<FakeInfoObject>& inner, bool dated = false) {
    inner = FakeInfoObject::Create();
    inner->locale = 0x0409;
    CComPtr<ISCalendar> calendar = CalendarOver(inner, true);
    CComPtr<ISBusinessCalendarDays> days;
    if (!calendar || FAILED(calendar->get_Days(&days)) || !AddRules(days, seed, dated)) return nullptr;
    return calendar;
}

long AYearOfRunDays(ISCalendar* calendar) {
    long runDays = 0;
    for (LONG month = 1; month <= 12; ++month)
        for (LONG day = 1; day <= DaysInMonth(kYear, month); ++day) {
            VARIANT_BOOL result = VARIANT_FALSE;
            calendar->RunDay(day, month, kYear, &result);
            runDays += result == VARIANT_TRUE;
        }
    return runDays;
}

// What the threads of one benchmark share, made by thread 0 before the loop (whose start waits for
// every thread) and dropped by it after.
struct Shared {
    CComPtr<FakeInfoObject> inner;
    std::vector<CComPtr<ISCalendar>> calendars;
};
Shared g_shared;

enum class Sharing { OneCalendar, OneObject, OwnCalendars };

// The benchmark's loop: each round, a year of RunDay answers from the calendar `pick` gives.
template <class Pick>
void ReadYears(benchmark::State& state, Pick pick) {
    long runDays = 0;
    for (auto _ : state) {
        ISCalendar* calendar = pick();
        if (!calendar) {
            state.SkipWithError("the calendar could not be made");
            break;
        }
        runDays = AYearOfRunDays(calendar);
        benchmark::DoNotOptimize(runDays);
    }
    state.SetItemsProcessed(state.iterations() * 366);
    state.counters["run_days"] = double(runDays);
}

void RunDaySideBySide(benchmark::State& state, Sharing sharing) {
    StartPlugin();
    CComPtr<FakeInfoObject> ownInner;
    CComPtr<ISCalendar> own;
    if (sharing == Sharing::OwnCalendars) {
        own = MakeCalendar(1, ownInner);  // the same rules for every thread, each over its own object
    } else if (state.thread_index() == 0) {
        g_shared.calendars.clear();
        g_shared.calendars.push_back(MakeCalendar(1, g_shared.inner));
        if (sharing == Sharing::OneObject)
            for (int t = 1; t < state.threads(); ++t) g_shared.calendars.push_back(CalendarOver(g_shared.inner, false));
    }
    ReadYears(state, [&] {
        return own ? own.p : g_shared.calendars[sharing == Sharing::OneObject ? size_t(state.thread_index()) : 0].p;
    });
    if (sharing != Sharing::OwnCalendars && state.thread_index() == 0) {
        g_shared.calendars.clear();
        g_shared.inner.Release();
    }
}

void BM_RunDayEightOnOneCalendar(benchmark::State& state) { RunDaySideBySide(state, Sharing::OneCalendar); }
void BM_RunDayEightCalendarsOverOneObject(benchmark::State& state) { RunDaySideBySide(state, Sharing::OneObject); }
void BM_RunDayEightOnCalendarsOfTheirOwn(benchmark::State& state) { RunDaySideBySide(state, Sharing::OwnCalendars); }

BENCHMARK(BM_RunDayEightOnCalendarsOfTheirOwn)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunDayEightOnOneCalendar)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunDayEightCalendarsOverOneObject)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The readers of one Calendar, alone or beside a writer: thread 0 starts the writer (a thread of
// its own) before the loop, whose start waits for every reader, and stops it after.
struct Writer {
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::thread thread;
};
Writer g_writer;

void ReadersBesideWriter(benchmark::State& state, bool writing) {
    StartPlugin();
    if (state.thread_index() == 0) {
        g_shared.calendars.clear();
        // Rules dated in the year read: the writer's removal in the next year leaves them alone.
        g_shared.calendars.push_back(MakeCalendar(1, g_shared.inner, true));
        if (writing && g_shared.calendars[0]) {
            g_writer.stop.store(false);
            g_writer.rounds.store(0);
            ISCalendar* calendar = g_shared.calendars[0].p;
            g_writer.thread = std::thread([calendar] {
                CComPtr<ISBusinessCalendarDays> days;
                if (FAILED(calendar->get_Days(&days))) return;
                CComQIPtr<ISDesktopPlugin> plugin(calendar);
                while (!g_writer.stop.load()) {
                    CComPtr<ISBusinessCalendarDay> added;
                    days->Add(1, 1, kYear + 1, 31, 1, kYear + 1, InfoStoreEveryDay, 0, 900, &added);
                    calendar->Remove(10, 1, kYear + 1, 20, 1, kYear + 1);
                    if (plugin) plugin->PrepareForCommit(0);
                    calendar->RemoveGroup(900);
                    ++g_writer.rounds;
                }
            });
        }
    }
    ReadYears(state, [] { return g_shared.calendars[0].p; });
    if (state.thread_index() == 0) {
        if (g_writer.thread.joinable()) {
            g_writer.stop.store(true);
            g_writer.thread.join();
            state.counters["writer_rounds"] = double(g_writer.rounds.load());
        }
        g_shared.calendars.clear();
        g_shared.inner.Release();
    }
}

void BM_RunDayReadersOfOneCalendarAlone(benchmark::State& state) { ReadersBesideWriter(state, false); }
void BM_RunDayReadersBesideRemoveAndPrepareForCommit(benchmark::State& state) { ReadersBesideWriter(state, true); }

BENCHMARK(BM_RunDayReadersOfOneCalendarAlone)->Threads(7)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunDayReadersBesideRemoveAndPrepareForCommit)->Threads(7)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The rules of one Calendar enumerated, each rule's group read: an enumerator of the days (as a
// script's For Each makes one) and a walk with Next, alone and from 7 threads side by side (items:
// rules met).
long EnumerateRules(ISBusinessCalendarDays* days) {
    long met = 0;
    CComPtr<IUnknown> unknown;
    if (FAILED(days->_NewEnum(&unknown))) return -1;
    CComQIPtr<IEnumVARIANT> items(unknown);
    for (;;) {
        CComVariant item;
        ULONG got = 0;
        if (!items || items->Next(1, &item, &got) != S_OK || got == 0) break;
        CComQIPtr<ISBusinessCalendarDay> day(item.pdispVal);
        LONG group = 0;
        if (day && SUCCEEDED(day->get_GroupID(&group))) ++met;
    }
    CComPtr<ISBusinessCalendarDays> walk;
    if (FAILED(days->Clone(&walk))) return -1;
    for (;;) {
        CComPtr<ISBusinessCalendarDay> day;
        if (walk->Next(1, &day, nullptr) != S_OK || !day) break;
        LONG group = 0;
        if (SUCCEEDED(day->get_GroupID(&group))) ++met;
    }
    return met;
}

void BM_DaysEnumeratedSideBySide(benchmark::State& state) {
    StartPlugin();
    if (state.thread_index() == 0) {
        g_shared.calendars.clear();
        g_shared.calendars.push_back(MakeCalendar(1, g_shared.inner));
    }
    CComPtr<ISBusinessCalendarDays> days;
    long met = 0;
    for (auto _ : state) {
        if (!days && (!g_shared.calendars[0] || FAILED(g_shared.calendars[0]->get_Days(&days)))) {
            state.SkipWithError("the calendar could not be made");
            break;
        }
        met = EnumerateRules(days);
        benchmark::DoNotOptimize(met);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kRules);
    state.counters["rules_met"] = double(met);
    days.Release();
    if (state.thread_index() == 0) {
        g_shared.calendars.clear();
        g_shared.inner.Release();
    }
}
BENCHMARK(BM_DaysEnumeratedSideBySide)->Threads(1)->Threads(7)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The bytes a rule costs once the store has rebuilt a 30,000-rule calendar's days (single days,
// every other day from 1900: both dates and the group), counted by the allocator.
void BM_LoadedRuleBytes(benchmark::State& state) {
    using namespace repository;
    const int rules = int(state.range(0));
    double perRule = 0;
    for (auto _ : state) {
        bagmemory::GiveBackSpare();
        // Blocks in the heap and blocks mapped on their own. Slabs come from the heap, as in a
        // server that has loaded objects before: a 64 KB slab aligned to its size and mapped on
        // its own would count as the whole mapping, about twice what it uses.
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        const struct mallinfo2 start = mallinfo2();
        const double before = double(start.uordblks) + double(start.hblkhd);
        CComPtr<MemoryPropBag> days = MemoryPropBag::Create();
        for (int i = 1; i <= rules; ++i) {
            CComPtr<MemoryPropBag> rule = MemoryPropBag::Create();
            VARIANT nested;
            VariantInit(&nested);
            nested.vt = VT_DISPATCH;
            nested.pdispVal = static_cast<IPropBag*>(rule.p);
            nested.pdispVal->AddRef();
            const std::string digits = std::to_string(i);
            days->AddTaken(std::u16string(digits.begin(), digits.end()), nested, PROPBAG_FLAG_NESTED_BAG);
            const int day = 2 * (i - 1);
            const LONG fields[] = {day % 28 + 1, day / 28 % 12 + 1, 1900 + day / 336};
            const OLECHAR* names[] = {WP_QO_DATES_START_DAY_W, WP_QO_DATES_START_MONTH_W, WP_QO_DATES_START_YEAR_W,
                                      WP_QO_DATES_END_DAY_W,   WP_QO_DATES_END_MONTH_W,   WP_QO_DATES_END_YEAR_W,
                                      WP_QO_GROUP_ID_W};
            for (int f = 0; f < 7; ++f) {
                VARIANT value;
                value.vt = VT_I4;
                value.lVal = f == 6 ? i : fields[f % 3];
                rule->AddTaken(names[f], value, 0);
            }
        }
        // A reader's pin makes the image of the items that readers share until the next change.
        CComPtr<IBagPublishing> publishing;
        if (state.range(1) && SUCCEEDED(days->QueryInterface(IID_IBagPublishing, reinterpret_cast<void**>(&publishing))))
            publishing->PinItems();
        const struct mallinfo2 loaded = mallinfo2();
        if (publishing) publishing->UnpinItems();
        perRule = (double(loaded.uordblks) + double(loaded.hblkhd) - before) / rules;
        days.Release();
        bagmemory::GiveBackSpare();
    }
    state.counters["bytes_per_rule"] = perRule;
}
BENCHMARK(BM_LoadedRuleBytes)->Args({30000, 0})->Args({30000, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
