// Reading every one of 20,000 user groups by name: GetCompleteCollection with answers of at most
// 1000 objects (twenty passes, each going on beyond the last object of the batch before, named by
// its ID, the objects copied into one collection) against one query whose answer holds them all. Report the first
// time as a ratio of the second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "adminhelperCollection.h"
#include "atl/atlbase.h"
#include "morlib/swcharstring.h"
#include "repository/objects/infostore.h"
#include "repository/repositoryfaults.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "uvohelper/nativeservices.h"
#include "uvohelper/propnames.h"

namespace {

// The seeded store adds 5 groups of its own, so every read expects 20,005 objects.
constexpr int kGroups = 20000;
// The same columns, view and condition as GroupQuery, ordered by name and then ID, in one
// statement.
constexpr char16_t kWhole[] =
    u"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_PROGID = 'KorvaneEnterprise.UserGroup' "
    u"ORDER BY QO_NAME, QO_ID";

// The select list, view, condition and name field given to GetCompleteCollection, matching the
// clauses of kWhole.
CompleteQuery GroupQuery() {
    return {MorLib400::SWCharString(u"QO_ID, QO_NAME"), MorLib400::SWCharString(u"VY_SYSTEMOBJECTS"),
            MorLib400::SWCharString(u"QO_PROGID = 'KorvaneEnterprise.UserGroup'"),
            MorLib400::SWCharString(WP_QO_NAME_T)};
}

struct GroupStore {
    std::unique_ptr<repository::RepositoryHost> host;
    CComPtr<ISEnterpriseSession> session;
    CComPtr<ISInfoStore> store;
    long expected = 0;
};

// Built on the first call and shared by both benchmarks; any failure while building aborts the
// process.
GroupStore& Groups() {
    static GroupStore groups = [] {
        GroupStore s;
        if (FAILED(repository::RepositoryHost::Open(":memory:", s.host)) ||
            FAILED(repository::SeedBaseForTesting(*s.host)))
            std::abort();
        // Names in an order other than the IDs', so the name order is the query's own work.
        std::vector<int> order(kGroups);
        for (int i = 0; i < kGroups; ++i) order[size_t(i)] = i;
        // The fixed seed gives the same shuffled order on every run.
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        std::vector<CComPtr<repository::RepositoryInfoObject>> objects;
        std::vector<IUnknown*> raw;
        for (int n : order) {
            char name[16];
            // Zero-padded to five digits, so name order follows the number: "group 00042" comes
            // before "group 00100".
            std::snprintf(name, sizeof name, "group %05d", n);
            CComPtr<repository::RepositoryInfoObject> object;
            if (FAILED(s.host->Repository().NewObject(u"KorvaneEnterprise.UserGroup", MorLib400::Utf8ToUtf16(name),
                                                      object)))
                std::abort();
            // Every group is given the parent ID 20.
            object->put_Property(CComBSTR(WP_QO_PARENTID_W), CComVariant(LONG(20)));
            raw.push_back(static_cast<ISInfoObject*>(object.p));
            // The CComPtr copies hold each object while raw keeps the pointers Commit takes.
            objects.push_back(object);
        }
        if (FAILED(s.host->Repository().Commit(raw)) || FAILED(s.host->Logon(u"Administrator", s.session))) std::abort();
        CComPtr<IUnknown> service;
        // The InfoStore service of the session; if it does not answer ISInfoStore the store is
        // null and the process aborts.
        s.session->get_Service(CComBSTR(u""), CComBSTR(NativeChar_Services::Uvoi_IInfoStore), &service);
        s.store = CComQIPtr<ISInfoStore>(service);
        if (!s.store) std::abort();
        s.expected = kGroups + 5;  // and the seeded groups
        return s;
    }();
    return groups;
}

void BM_CompleteCollectionInBatchesOf1000(benchmark::State& state) {
    GroupStore& groups = Groups();
    // The limit of 1000 holds only for this benchmark and is set back to 0 when it ends.
    repository::SetQueryBatchLimitForTesting(1000);
    for (auto _ : state) {
        CComPtr<ISInfoObjects> all;
        MorLib400::SWCharString message;
        if (FAILED(GetCompleteCollection(nullptr, groups.store, GroupQuery(), all, message)))
            state.SkipWithError("GetCompleteCollection failed");
        LONG count = 0;
        all->get_Count(&count);
        // SkipWithError does not leave the loop, so a failed read is still counted and checked
        // here.
        if (count != groups.expected) state.SkipWithError("not every group was read");
        benchmark::DoNotOptimize(count);
    }
    repository::SetQueryBatchLimitForTesting(0);
}
BENCHMARK(BM_CompleteCollectionInBatchesOf1000)->Unit(benchmark::kMillisecond);

void BM_OneUnbatchedQuery(benchmark::State& state) {
    GroupStore& groups = Groups();
    // Twice the group count, so a single answer holds all 20,005 groups.
    repository::SetQueryBatchLimitForTesting(kGroups * 2);
    for (auto _ : state) {
        CComPtr<ISInfoObjects> all;
        if (FAILED(groups.store->Query(CComBSTR(kWhole), &all)) || !all) state.SkipWithError("the query failed");
        LONG count = 0;
        all->get_Count(&count);
        if (count != groups.expected) state.SkipWithError("not every group was read");
        benchmark::DoNotOptimize(count);
    }
    repository::SetQueryBatchLimitForTesting(0);
}
BENCHMARK(BM_OneUnbatchedQuery)->Unit(benchmark::kMillisecond);

}  // namespace
