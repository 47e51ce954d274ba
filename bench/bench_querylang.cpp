// One page of a list as a non-administrator sees it (TOP 100, keyset condition on name and ID,
// ORDER BY QO_NAME, QO_ID, and its result count) over 100,000 objects of one folder, against
// reading every object of that folder through the same query without TOP: the page's time as
// a ratio of the whole read; and the same page beyond an object named by its ID (its name read by
// the store), as a ratio of the page beyond the name written in the query. Three objects in four
// are visible to the user, through a group.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "atl/atlbase.h"
#include "morlib/swcharstring.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/query/querylang.h"
#include "repository/query/queryschema.h"
#include "repository/query/querysql.h"
#include "repository/query/rights.h"

namespace {

constexpr LONG kFolder = 500;
constexpr LONG kGroup = 60;
constexpr LONG kUser = 61;
constexpr LONG kObjects = 100000;

CComVariant Bag(repository::MemoryPropBag* bag) { return CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(bag))); }

CComPtr<repository::MemoryPropBag> ObjectBag(LONG id, LONG parent, const char16_t* progId, const std::u16string& name,
                                             bool granted) {
    CComPtr<repository::MemoryPropBag> bag = repository::MemoryPropBag::Create();
    bag->Add(CComBSTR(u"QO_ID"), CComVariant(id), 0, nullptr);
    bag->Add(CComBSTR(u"QO_PROGID"), CComVariant(progId), 0, nullptr);
    bag->Add(CComBSTR(u"QO_NAME"), CComVariant(name.c_str()), 0, nullptr);
    bag->Add(CComBSTR(u"QO_PARENTID"), CComVariant(parent), 0, nullptr);
    if (granted) {
        CComPtr<repository::MemoryPropBag> acl = repository::MemoryPropBag::Create(), item = repository::MemoryPropBag::Create();
        item->Add(CComBSTR(u"QO_PRINCIPAL"), CComVariant(kGroup), 0, nullptr);
        item->Add(CComBSTR(u"QO_RIGHT"), CComVariant(LONG(3)), 0, nullptr);
        acl->Add(CComBSTR(u"1"), Bag(item), 0, nullptr);
        bag->Add(CComBSTR(u"QO_ACL"), Bag(acl), 0, nullptr);
    }
    return bag;
}

struct Store {
    sqlite3* db = nullptr;
    repository::QueryUser user;
    std::u16string middleName;
    LONG middleId = 0;
};

Store& TheStore() {
    static Store store = [] {
        Store s;
        repository::OpenQueryDatabase(":memory:", &s.db);
        repository::querysql::Exec(s.db, "BEGIN");
        repository::WriteQueryCopy(s.db, kFolder, ObjectBag(kFolder, 0, u"KorvaneEnterprise.Folder", u"Big", false));
        CComPtr<repository::MemoryPropBag> user = ObjectBag(kUser, 19, u"KorvaneEnterprise.User", u"lister", false);
        CComPtr<repository::MemoryPropBag> groups = repository::MemoryPropBag::Create();
        groups->Add(CComBSTR(u"1"), CComVariant(kGroup), 0, nullptr);
        user->Add(CComBSTR(u"QO_USERGROUPS"), Bag(groups), 0, nullptr);
        repository::WriteQueryCopy(s.db, kUser, user);
        std::mt19937 random(100);
        std::uniform_int_distribution<int> word(0, 25000);  // names repeat now and then
        for (LONG i = 0; i < kObjects; ++i) {
            const std::u16string name = MorLib400::Utf8ToUtf16("Report " + std::to_string(word(random)));
            const LONG id = 1000 + i;
            repository::WriteQueryCopy(s.db, id, ObjectBag(id, kFolder, u"KorvaneEnterprise.Report", name, i % 4 != 0));
            if (i == kObjects / 2 + 1) {  // one the user sees, as a page's first or last object is
                s.middleName = name;
                s.middleId = id;
            }
        }
        repository::querysql::Exec(s.db, "COMMIT");
        repository::ResolveUser(s.db, kUser, s.user);
        return s;
    }();
    return store;
}

std::u16string PageQuery(const Store& s) {
    const std::u16string name = u"'" + s.middleName + u"'";
    const std::u16string id = std::u16string(u"'").append(MorLib400::Utf8ToUtf16(std::to_string(s.middleId))).append(u"'");
    return u"SELECT TOP 100 QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_PARENTID = 500 AND (QO_NAME > " + name +
           u" OR (QO_NAME = " + name + u" AND (QO_ID >= " + id + u"))) ORDER BY QO_NAME, QO_ID";
}

// The same page beyond the object named by its ID, its name read by the store (the console's
// own lists): its time as a ratio of the page beyond the name written in the query.
std::u16string PageFromObjectQuery(const Store& s) {
    const std::u16string id = MorLib400::Utf8ToUtf16(std::to_string(s.middleId));
    const std::u16string name = u"(SELECT QO_NAME FROM VY_INFOOBJECTS WHERE QO_ID = " + id + u")";
    return u"SELECT TOP 100 QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_PARENTID = 500 AND (QO_NAME > " + name +
           u" OR (QO_NAME = " + name + u" AND QO_ID >= " + id + u")) ORDER BY QO_NAME, QO_ID";
}

void PageWithResultCount(benchmark::State& state, const std::u16string& query) {
    Store& s = TheStore();
    LONG count = 0;
    size_t rows = 0;
    for (auto _ : state) {
        repository::QueryResult result;
        if (FAILED(repository::RunQuery(s.db, query, &s.user, 1000, result)) || FAILED(result.ResultCount(s.db, count)))
            state.SkipWithError("the query failed");
        rows = result.ids.size();
        benchmark::DoNotOptimize(count);
    }
    state.counters["rows"] = double(rows);
    state.counters["result_count"] = double(count);
}

void BM_QueryPageWithResultCount(benchmark::State& state) { PageWithResultCount(state, PageQuery(TheStore())); }
BENCHMARK(BM_QueryPageWithResultCount)->Unit(benchmark::kMillisecond);

void BM_QueryPageFromObjectWithResultCount(benchmark::State& state) {
    PageWithResultCount(state, PageFromObjectQuery(TheStore()));
}
BENCHMARK(BM_QueryPageFromObjectWithResultCount)->Unit(benchmark::kMillisecond);

void BM_QueryPageOnly(benchmark::State& state) {
    Store& s = TheStore();
    const std::u16string query = PageQuery(s);
    size_t rows = 0;
    for (auto _ : state) {
        repository::QueryResult result;
        if (FAILED(repository::RunQuery(s.db, query, &s.user, 1000, result))) state.SkipWithError("the query failed");
        rows = result.ids.size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_QueryPageOnly)->Unit(benchmark::kMillisecond);

// The baseline: the same query without TOP and without a seek, every visible object read.
void BM_QueryReadAll(benchmark::State& state) {
    Store& s = TheStore();
    const std::u16string query =
        u"SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_PARENTID = 500 ORDER BY QO_NAME, QO_ID";
    size_t rows = 0;
    for (auto _ : state) {
        repository::QueryResult result;
        if (FAILED(repository::RunQuery(s.db, query, &s.user, kObjects, result))) state.SkipWithError("the query failed");
        rows = result.ids.size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_QueryReadAll)->Unit(benchmark::kMillisecond);

}  // namespace
