// What a new object costs, on a store in a file (write-ahead log, as calhost keeps it):
// - BM_NewObjectMade: a new object made (its ID taken from the store) and let go uncommitted;
// - BM_NewObjectMadeAndCommitted: a new object made and committed, what `calhost new` and the
//   console's new calendar do;
// - BM_StoredObjectCommitted: a stored object's title changed and committed, the write alone.
// The ratio of the second to the third tells what making an object adds to its write. Run by hand,
// on a Release build, e.g.
//   calbench --benchmark_filter='BM_NewObject|BM_StoredObject'
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "repository/sqliterepository.h"

namespace {

using repository::RepositoryInfoObject;
using repository::SqliteRepository;

constexpr char16_t kKind[] = u"KorvaneEnterprise.Folder";

// A store in a fresh folder, with one object stored; removed when the benchmark ends.
struct Store {
    Store() {
        char made[] = "/tmp/calnewobjects-XXXXXX";
        if (mkdtemp(made)) folder = made;
        CComPtr<RepositoryInfoObject> first;
        ready = !folder.empty() && SUCCEEDED(SqliteRepository::Open(folder + "/repository.db", store)) &&
                SUCCEEDED(store->NewObject(kKind, u"First", first)) && SUCCEEDED(store->Commit(first));
        if (ready) firstId = first->Id();
    }
    ~Store() {
        store.reset();
        if (!folder.empty()) (void)!system(("rm -rf '" + folder + "'").c_str());
    }
    std::string folder;
    std::unique_ptr<SqliteRepository> store;
    LONG firstId = 0;
    bool ready = false;
};

void BM_NewObjectMade(benchmark::State& state) {
    Store s;
    if (!s.ready) return state.SkipWithError("the store could not be made");
    for (auto _ : state) {
        CComPtr<RepositoryInfoObject> object;
        if (FAILED(s.store->NewObject(kKind, u"Made", object))) return state.SkipWithError("NewObject failed");
        benchmark::DoNotOptimize(object->Id());
    }
}
BENCHMARK(BM_NewObjectMade)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_NewObjectMadeAndCommitted(benchmark::State& state) {
    Store s;
    if (!s.ready) return state.SkipWithError("the store could not be made");
    for (auto _ : state) {
        CComPtr<RepositoryInfoObject> object;
        if (FAILED(s.store->NewObject(kKind, u"Made", object)) || FAILED(s.store->Commit(object)))
            return state.SkipWithError("a new object could not be made and committed");
    }
}
BENCHMARK(BM_NewObjectMadeAndCommitted)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StoredObjectCommitted(benchmark::State& state) {
    Store s;
    if (!s.ready) return state.SkipWithError("the store could not be made");
    long long n = 0;
    for (auto _ : state) {
        CComPtr<RepositoryInfoObject> object;
        const std::u16string title = u"Changed " + std::u16string(1, char16_t(u'a' + n++ % 26));
        if (FAILED(s.store->OpenObject(s.firstId, object)) || FAILED(object->put_Title(CComBSTR(title.c_str()))) ||
            FAILED(s.store->Commit(object)))
            return state.SkipWithError("the stored object could not be committed");
    }
}
BENCHMARK(BM_StoredObjectCommitted)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
