// A posted list of IDs on its way into a schedule: read from its text, then written into the
// schedule's event list in place of the list before (emptied from its end, then appended to).
// Both grow linearly with the list, up to the pages' cap of 1000 IDs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "adminhelperPosted.h"
#include "atl/atlbase.h"
#include "repository/propbag/bagview.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/services/scheduling.h"
#include "uvohelper/propnames.h"

namespace {

MorLib400::SWCharString IdText(int n) {
    std::u16string text;
    for (int i = 0; i < n; ++i) {
        if (i) text += u'*';
        text += MorLib400::Utf8ToUtf16(std::to_string(100000 + i));
    }
    return MorLib400::SWCharString(text);
}

void BM_ReadPostedIds(benchmark::State& state) {
    const MorLib400::SWCharString text = IdText(int(state.range(0)));
    std::vector<LONG> ids;
    for (auto _ : state) {
        if (ReadPostedIds(text, PostedIdFields::WaitFor, ids) != PostedIds::Read) state.SkipWithError("not read");
        benchmark::DoNotOptimize(ids.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadPostedIds)->RangeMultiplier(10)->Range(10, 1000)->Complexity(benchmark::oN);

// A list of 20,000 IDs, beyond the cap: refused once the cap is passed. Counter: its time over
// the time of a list of the cap's size, read whole.
void BM_ReadPostedIdsBeyondTheCap(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const MorLib400::SWCharString atCap = IdText(int(kMaxPostedIds)), beyond = IdText(20000);
    std::vector<LONG> ids;
    const auto read = [&](const MorLib400::SWCharString& text, int times) {
        const auto start = Clock::now();
        for (int i = 0; i < times; ++i) ReadPostedIds(text, PostedIdFields::WaitFor, ids);
        return std::chrono::duration<double>(Clock::now() - start).count() / times;
    };
    if (ReadPostedIds(beyond, PostedIdFields::WaitFor, ids) != PostedIds::TooMany)
        return state.SkipWithError("20,000 IDs were read");
    const double capRead = read(atCap, 100);
    double beyondReads = 0;
    for (auto _ : state) beyondReads += read(beyond, 1);
    state.counters["ratio"] = beyondReads / double(state.iterations()) / capRead;
}
BENCHMARK(BM_ReadPostedIdsBeyondTheCap);

void BM_ReplaceEventList(benchmark::State& state) {
    CComPtr<IPropBag> bag(static_cast<IPropBag*>(repository::MemoryPropBag::Create()));
    repository::WriteBagValue(bag, WP_QO_PROGID_W, CComVariant(u"KorvaneEnterprise.Report"));
    CComPtr<ISSchedulingInfo> schedule;
    CComPtr<ISIDCollection> list;
    if (FAILED(repository::GetObjectSchedulingInfo(bag, 100, &schedule)) || FAILED(schedule->get_Dependencies(&list)))
        return state.SkipWithError("no event list");
    std::vector<LONG> ids;
    ReadPostedIds(IdText(int(state.range(0))), PostedIdFields::WaitFor, ids);
    for (auto _ : state) {
        LONG count = 0;
        list->get_Count(&count);
        for (LONG i = count; i >= 1; --i) list->Delete(CComVariant(i));
        for (LONG id : ids) list->Add(id);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReplaceEventList)->RangeMultiplier(10)->Range(10, 1000)->Complexity(benchmark::oN);

}  // namespace
