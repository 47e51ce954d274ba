// A posted list of IDs on its way into a schedule: read from its text, then written into the
// schedule's event list in place of the list before (emptied from its end, then appended to).
// Both grow linearly with the list, up to the pages' cap of 1000 IDs.
#include <benchmark/benchmark.h>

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
