// Cost of the simplification on commit as the number of rules grows: reading the rules, the five
// rounds and the write-back through the days collection, for 10 to 10,000 rules. The growth per
// tenfold (time(1k)/time(100), time(10k)/time(1k)) tells a linear walk from a quadratic one.
// BM_PrepareForCommitFreshlyFilled commits calendar after calendar in this one process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "ComCalendar.h"
#include "atl/atlbase.h"
#include "module.h"
#include "morlib/sdate.h"
#include "repository/propbag/memorypropbag.h"
#include "win32/resources.h"

namespace {

// The plug-in's code is linked in, not loaded: start its module once, as its load hook does.
void AttachModule() {
    static const bool attached = [] {
        PluginDllMain(ModuleFromAddress(&_Module), DLL_PROCESS_ATTACH, nullptr);
        std::atexit([] { PluginDllMain(ModuleFromAddress(&_Module), DLL_PROCESS_DETACH, nullptr); });
        return true;
    }();
    (void)attached;
}

// The inner InfoObject of a calendar as far as a commit needs one: its property bag and locale.
// Everything else is refused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class RefusingInfoObject : public ISInfoObject {
public:
    ISINFOOBJECT_METHODS(override { return E_NOTIMPL; });
    STDMETHODIMP ProbeFiles(LONG Level) override { return E_NOTIMPL; }
    STDMETHODIMP put_Property2(BSTR PropName, VARIANT Value) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** pp) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};
#pragma GCC diagnostic pop

class BenchInfoObject final : public RefusingInfoObject {
public:
    static CComPtr<ISInfoObject> Create() { return CComPtr<ISInfoObject>(new BenchInfoObject); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ISInfoObject) {
            *ppv = static_cast<ISInfoObject*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP get_Properties(IPropBag** ppProperties) override {
        return m_properties.CopyTo(ppProperties);
    }
    STDMETHODIMP get_Locale(LCID* pLocale) override {
        *pLocale = 0x0409;
        return S_OK;
    }

private:
    BenchInfoObject() : m_properties(repository::MemoryPropBag::Create()) {}
    std::atomic<ULONG> m_refs{0};
    CComPtr<IPropBag> m_properties;
};

struct Calendar {
    Calendar() {
        AttachModule();
        inner = BenchInfoObject::Create();
        CComObject<CCalendar>* made = nullptr;
        CComObject<CCalendar>::CreateInstance(&made);
        calendar = made;
        plugin = made;
        plugin->Initialize(inner, VARIANT_FALSE);
        calendar->get_Days(&days);
    }
    void Add(LONG sd, LONG sm, LONG sy, LONG ed, LONG em, LONG ey, LONG group) {
        CComPtr<ISBusinessCalendarDay> day;
        days->Add(sd, sm, sy, ed, em, ey, InfoStoreEveryDay, 0, group, &day);
    }
    LONG Count() {
        LONG count = 0;
        days->get_Count(&count);
        return count;
    }
    CComPtr<ISInfoObject> inner;
    CComPtr<ISCalendar> calendar;
    ISDesktopPluginEx* plugin = nullptr;
    CComPtr<ISBusinessCalendarDays> days;
};

long MinorFaults() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Single dates two days apart, ten to a group: nothing merges, so every commit reads, runs all
// five rounds over and writes back the same n rules.
void FillUnmergeable(Calendar& cal, int n) {
    for (int i = 0; i < n; ++i) {
        const MorLib400::SDate date = MorLib400::SDate(2008, 1, 1) + MorLib400::STimeSpan(2 * i, 0, 0, 0, 0);
        cal.Add(date.GetDay(), date.GetMonth(), date.GetYear(), date.GetDay(), date.GetMonth(), date.GetYear(),
                i / 10 + 1);
    }
}

// Ten-day ranges that touch, ten to a group: each group merges into one rule in round 4.
void FillMergeable(Calendar& cal, int n) {
    for (int i = 0; i < n; ++i) {
        const MorLib400::SDate start = MorLib400::SDate(2008, 1, 1) + MorLib400::STimeSpan(10 * i, 0, 0, 0, 0);
        const MorLib400::SDate end = start + MorLib400::STimeSpan(9, 0, 0, 0, 0);
        cal.Add(start.GetDay(), start.GetMonth(), start.GetYear(), end.GetDay(), end.GetMonth(), end.GetYear(),
                i / 10 + 1);
    }
}

void BM_PrepareForCommitNothingMerges(benchmark::State& state) {
    const int n = int(state.range(0));
    Calendar cal;
    FillUnmergeable(cal, n);
    for (auto _ : state) benchmark::DoNotOptimize(cal.plugin->PrepareForCommit(0));
    if (cal.Count() != n) state.SkipWithError("the rules changed");
    state.SetComplexityN(n);
}
BENCHMARK(BM_PrepareForCommitNothingMerges)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Complexity();

void BM_PrepareForCommitGroupsMerge(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto cal = std::make_unique<Calendar>();
        FillMergeable(*cal, n);
        state.ResumeTiming();
        benchmark::DoNotOptimize(cal->plugin->PrepareForCommit(0));
        state.PauseTiming();
        if (cal->Count() != (n + 9) / 10) state.SkipWithError("the groups did not merge");
        cal.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_PrepareForCommitGroupsMerge)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Complexity();

// A calendar freshly filled with n rules of which none merge, as a long-lived process fills and
// commits one calendar after another: the commit reads the n rules, adds them again and deletes
// the n it read. Counters: the time the fill took per rule (the Add path alone), and the pages the
// commit faulted in per rule (memory the allocator had handed back after the last calendar).
void BM_PrepareForCommitFreshlyFilled(benchmark::State& state) {
    const int n = int(state.range(0));
    double fillSeconds = 0, faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        auto cal = std::make_unique<Calendar>();
        FillUnmergeable(*cal, n);
        fillSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long faultsBefore = MinorFaults();
        state.ResumeTiming();
        benchmark::DoNotOptimize(cal->plugin->PrepareForCommit(0));
        state.PauseTiming();
        faults += double(MinorFaults() - faultsBefore);
        if (cal->Count() != n) state.SkipWithError("the rules changed");
        cal.reset();
        state.ResumeTiming();
    }
    const double rules = double(state.iterations()) * n;
    state.counters["fill_us_per_rule"] = fillSeconds * 1e6 / rules;
    state.counters["faults_per_rule"] = faults / rules;
    state.SetComplexityN(n);
}
BENCHMARK(BM_PrepareForCommitFreshlyFilled)->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace
