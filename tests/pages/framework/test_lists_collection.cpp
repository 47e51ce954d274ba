// GetCompleteCollection on a seeded repository whose answers are cut to a few objects: nothing,
// one batch, several batches, names shared across a batch end, names no query text could hold at
// a batch end (both orders), a number as the paging property, a boundary object gone between two
// passes, and failures as the caller sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "adminhelperCollection.h"
#include "lists_fixture.h"
#include "platform/repository/recording_store.h"
#include "test_support.h"

using namespace liststest;
using MorLib400::SWCharString;

namespace {

constexpr LONG kListsFolder = 2100;

std::u16string Decimal(LONG n) { return U(std::to_string(n)); }

// The folder's objects by name, then ID.
CompleteQuery FolderQuery(const std::u16string& sortProperty = u"QO_NAME", bool descending = false) {
    return {SWCharString(u"QO_ID, QO_NAME"), SWCharString(u"VY_INFOOBJECTS"), SWCharString(u"QO_PARENTID = 2100"),
            SWCharString(sortProperty), descending};
}

class ListsCompleteCollection : public ListsRepositoryTest {
protected:
    void SetUp() override {
        ListsRepositoryTest::SetUp();
        repository::SetQueryBatchLimitForTesting(3);
    }
    void TearDown() override {
        repository::SetQueryBatchLimitForTesting(0);
        ListsRepositoryTest::TearDown();
    }
    // Folders of those names below the test folder; their IDs in order.
    std::vector<LONG> Folders(const std::vector<std::u16string>& names) {
        std::vector<NewObject> folders;
        for (const auto& name : names) folders.push_back({kFolderKind, name, kListsFolder});
        return Store(folders);
    }
    void Remove(LONG id) {
        CComPtr<repository::RepositoryInfoObject> object;
        ASSERT_EQ(host->Repository().OpenObject(id, object), S_OK);
        repository::CommitRequest request;
        request.deletions.push_back(object);
        ASSERT_EQ(host->Repository().Commit(request), S_OK);
    }
    HRESULT Gather(CComPtr<ISInfoObjects>& out, const CompleteQuery& query = FolderQuery(),
                   ISInfoStore* through = nullptr) {
        message = SWCharString();
        return GetCompleteCollection(Sink(), through ? through : store.p, query, out, message);
    }
    // The folder as one query answers it whole, in the order given.
    std::vector<LONG> Whole(bool descending) {
        repository::SetQueryBatchLimitForTesting(0);
        std::vector<LONG> ids = IdsOf(Query(std::u16string(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = "
                                                           u"2100 ORDER BY QO_NAME") +
                                            (descending ? u" DESC, QO_ID DESC" : u", QO_ID")));
        repository::SetQueryBatchLimitForTesting(3);
        return ids;
    }
    SWCharString message;
};

TEST_F(ListsCompleteCollection, BatchesAreGatheredWhole) {
    // No match: the empty answer itself.
    CComPtr<ISInfoObjects> none;
    EXPECT_EQ(Gather(none), S_OK);
    ASSERT_TRUE(none);
    EXPECT_TRUE(IdsOf(none).empty());

    // Three rows: that one batch, handed out as it came.
    const std::vector<LONG> three = Folders({u"C", u"A", u"B"});
    repository::ResetRepositoryCallCounts();
    CComPtr<ISInfoObjects> one;
    EXPECT_EQ(Gather(one), S_OK);
    EXPECT_EQ(repository::RepositoryCallCount(repository::RepositoryOp::Query), 1u);
    EXPECT_EQ(repository::RepositoryCallCount(repository::RepositoryOp::NewInfoObjects), 0u);
    EXPECT_EQ(TitlesOf(one), (std::vector<std::string>{"A", "B", "C"}));

    // Seven, and one with an empty name that sorts first: a new collection with all of them in
    // name order.
    Folders({u"G", u"E", u"D", u"F", u""});
    repository::ResetRepositoryCallCounts();
    CComPtr<ISInfoObjects> eight;
    EXPECT_EQ(Gather(eight), S_OK);
    EXPECT_EQ(repository::RepositoryCallCount(repository::RepositoryOp::NewInfoObjects), 1u);
    EXPECT_EQ(TitlesOf(eight), (std::vector<std::string>{"", "A", "B", "C", "D", "E", "F", "G"}));
}

TEST_F(ListsCompleteCollection, NamesSharedAcrossABatchEndAreAllRead) {
    // Batches of three: A B B | B B B | B C: rows of one name fill a whole batch and go on past
    // two batch ends; each pass goes on from the last object of the batch before.
    const std::vector<LONG> ids = Folders({u"A", u"B", u"B", u"B", u"B", u"B", u"B", u"C"});
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        CComPtr<ISInfoObjects> all;
        EXPECT_EQ(Gather(all, FolderQuery(u"QO_NAME", descending)), S_OK);
        EXPECT_EQ(IdsOf(all), Whole(descending));
        std::vector<LONG> got = IdsOf(all);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, ids);
    }
    EXPECT_TRUE(request->Messages().empty()) << "nothing was passed over";
}

// Names that no query text can carry (a NUL, over 64 KiB) or that one must escape (a quote, a
// lone surrogate), each where a batch ends and where the next begins, as a list of calendars,
// events or server groups may hold them from another client: every object is read, in the
// store's order, both ways, and no query holds a name.
TEST_F(ListsCompleteCollection, AnyNameEndsABatch) {
    const std::u16string longName(70000, u'x');
    struct Case {
        const char* what;
        std::u16string name;
    } cases[] = {
        {"a NUL", std::u16string(u"Team\0rota", 9)},
        {"a quote", u"O'Brien's rota"},
        {"a lone surrogate", u"Lone \xD800 half"},
        {"70,000 characters", longName},
        {"a NUL first", std::u16string(1, u'\0') + u"lead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Batch limits 1 to 4 put the hard name (twice, IDs apart) at every place of a batch.
        const std::vector<LONG> ids = Folders({u"A", c.name, u"B", c.name, c.name + u"z", u"C"});
        for (int limit : {1, 2, 3, 4}) {
            for (bool descending : {false, true}) {
                SCOPED_TRACE("batches of " + std::to_string(limit) + (descending ? ", descending" : ""));
                const std::vector<LONG> expected = Whole(descending);
                repository::SetQueryBatchLimitForTesting(limit);
                repotest::RecordingStore recorder(store);
                CComPtr<ISInfoObjects> all;
                ASSERT_EQ(Gather(all, FolderQuery(u"QO_NAME", descending), &recorder), S_OK) << Utf8(message.str());
                EXPECT_EQ(IdsOf(all), expected);
                EXPECT_EQ(recorder.Sent(u"Lone"), 0u);
                EXPECT_EQ(recorder.Sent(u"xxxx"), 0u);
                EXPECT_EQ(recorder.Sent(u"rota"), 0u);
                EXPECT_EQ(recorder.Sent(u"lead"), 0u);
                for (const std::u16string& q : recorder.queries) EXPECT_EQ(q.find(u'\0'), std::u16string::npos);
                repository::SetQueryBatchLimitForTesting(3);
            }
        }
        for (LONG id : ids) Remove(id);
    }
}

TEST_F(ListsCompleteCollection, ABoundaryGoneBetweenPassesGoesOnFromTheNearestBefore) {
    // Deletes objects just before the pass that seeks beyond the first batch's last object runs.
    class Deleting : public repotest::RecordingStore {
    public:
        using RecordingStore::RecordingStore;
        STDMETHODIMP Query(BSTR text, ISInfoObjects** objects) override {
            if (boundary && std::u16string(text).find(u"WHERE QO_ID = " + Decimal(boundary) + u")") !=
                                std::u16string::npos) {
                boundary = 0;
                for (LONG id : gone) remove(id);
            }
            return RecordingStore::Query(text, objects);
        }
        LONG boundary = 0;
        std::vector<LONG> gone;
        std::function<void(LONG)> remove;
    };
    // Batches of three: a b c | d e f | g h; the first pass reads a b c, and c bounds the next.
    struct Case {
        const char* what;
        std::string gone;  // letters deleted meanwhile
        std::string read;
    } cases[] = {
        {"the boundary: beyond b", "c", "abcdefgh"},
        {"it and the one before: beyond a", "cb", "abcdefgh"},
        {"the whole batch: from the start again, nothing twice", "cba", "abcdefgh"},
        {"one beyond the boundary as well", "cf", "abcdegh"},
        {"objects beyond it only", "eg", "abcdfh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<LONG> ids = Folders({u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"});
        const auto idOf = [&](char letter) { return ids[size_t(letter - 'a')]; };
        Deleting deleting(store);
        deleting.boundary = idOf('c');
        deleting.remove = [&](LONG id) { Remove(id); };
        for (char letter : c.gone) deleting.gone.push_back(idOf(letter));
        std::vector<LONG> expected;
        for (char letter : c.read) expected.push_back(idOf(letter));
        CComPtr<ISInfoObjects> all;
        EXPECT_EQ(Gather(all, FolderQuery(), &deleting), S_OK) << Utf8(message.str());
        EXPECT_EQ(deleting.boundary, 0) << "the seek beyond c ran";
        EXPECT_EQ(IdsOf(all), expected);
        for (LONG id : ids)
            if (std::find(deleting.gone.begin(), deleting.gone.end(), id) == deleting.gone.end()) Remove(id);
    }
}

TEST_F(ListsCompleteCollection, NumbersPageAndOtherTypesAreRefused) {
    const std::vector<LONG> ids = Folders({u"e", u"d", u"c", u"b", u"a"});
    CComPtr<ISInfoObjects> byId;
    EXPECT_EQ(Gather(byId, FolderQuery(u"QO_ID")), S_OK);
    EXPECT_EQ(IdsOf(byId), ids);
    CComPtr<ISInfoObjects> down;
    EXPECT_EQ(Gather(down, FolderQuery(u"QO_ID", true)), S_OK);
    EXPECT_EQ(IdsOf(down), std::vector<LONG>(ids.rbegin(), ids.rend()));

    testsupport::ResetObservations();
    CComPtr<ISInfoObjects> byParent;
    EXPECT_EQ(Gather(byParent, FolderQuery(u"QO_NO_SUCH_PROPERTY")), E_FAIL);
    EXPECT_EQ(Utf8(message.str()), "{42194}");
}

TEST_F(ListsCompleteCollection, AFailedQueryIsReportedAndReturned) {
    const std::vector<LONG> ids = Folders({u"a", u"b", u"c", u"d"});
    // The second pass fails: it seeks beyond c, the last object of the first batch.
    repository::FailRepositoryOperation(repository::RepositoryOp::Query, E_OUTOFMEMORY,
                                        u"QO_ID > " + Decimal(ids[2]) + u"))");
    CComPtr<ISInfoObjects> all;
    EXPECT_EQ(Gather(all), E_OUTOFMEMORY);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(request->Reports().size(), 1u);
}

}  // namespace
