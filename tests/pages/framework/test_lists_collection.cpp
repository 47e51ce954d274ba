// GetCompleteCollection on a seeded repository whose answers are cut to three objects: nothing,
// one batch, several batches, names shared across a batch end, a batch of one name only, the
// descending form, a number as the paging value, and failures as the caller sees them.
#include <gtest/gtest.h>

#include <algorithm>

#include "adminhelperCollection.h"
#include "lists_fixture.h"
#include "test_support.h"

using namespace liststest;
using MorLib400::SWCharString;

namespace {

constexpr LONG kListsFolder = 2100;

class ListsCompleteCollection : public ListsRepositoryTest {
protected:
    void SetUp() override {
        ListsRepositoryTest::SetUp();
        repository::SetQueryBatchLimitForTesting(3);
    }
    // Folders of those names below the test folder; their IDs in order.
    std::vector<LONG> Folders(const std::vector<std::u16string>& names) {
        std::vector<NewObject> folders;
        for (const auto& name : names) folders.push_back({kFolderKind, name, kListsFolder});
        return Store(folders);
    }
    HRESULT Gather(CComPtr<ISInfoObjects>& out, const std::u16string& queryTemplate =
                                                     u"SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_PARENTID = "
                                                     u"2100 AND QO_NAME > '%1' ORDER BY QO_NAME",
                   const std::u16string& property = u"QO_NAME", bool descending = false,
                   const std::u16string& first = u"") {
        message = SWCharString();
        return GetCompleteCollection(Sink(), store, SWCharString(queryTemplate), SWCharString(property),
                                     SWCharString(first), out, message, descending);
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

    // Seven: a new collection with all of them in name order.
    Folders({u"G", u"E", u"D", u"F"});
    repository::ResetRepositoryCallCounts();
    CComPtr<ISInfoObjects> seven;
    EXPECT_EQ(Gather(seven), S_OK);
    EXPECT_EQ(repository::RepositoryCallCount(repository::RepositoryOp::NewInfoObjects), 1u);
    EXPECT_EQ(TitlesOf(seven), (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G"}));
}

TEST_F(ListsCompleteCollection, NamesSharedAcrossABatchEndAreAllRead) {
    // Batches of three: A B B | B C C | D: the third B and the second C lie beyond a batch end.
    const std::vector<LONG> ids = Folders({u"A", u"B", u"B", u"B", u"C", u"C", u"D"});
    CComPtr<ISInfoObjects> all;
    EXPECT_EQ(Gather(all), S_OK);
    EXPECT_EQ(TitlesOf(all), (std::vector<std::string>{"A", "B", "B", "B", "C", "C", "D"}));
    std::vector<LONG> got = IdsOf(all);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, ids);
    // The batch B B B held every B: nothing was passed over, nothing to say.
    EXPECT_EQ(request->Messages().size(), 0u);

    // Descending, the comparison word in %2: the same seven, from D down.
    CComPtr<ISInfoObjects> down;
    EXPECT_EQ(Gather(down,
                     u"SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_PARENTID = 2100 AND QO_NAME %2 '%1' "
                     u"ORDER BY QO_NAME DESC",
                     u"QO_NAME", true),
              S_OK);
    EXPECT_EQ(TitlesOf(down), (std::vector<std::string>{"D", "C", "C", "B", "B", "B", "A"}));
}

TEST_F(ListsCompleteCollection, ABatchOfOneNameIsPassedOverWithAMessage) {
    Folders({u"A", u"B", u"B", u"B", u"B", u"C"});
    CComPtr<ISInfoObjects> all;
    // A | B B B | B C: from A the batch is A B B, then B B B holds one name only.
    EXPECT_EQ(Gather(all), S_OK);
    const std::vector<std::string> titles = TitlesOf(all);
    EXPECT_EQ(titles.front(), "A");
    EXPECT_EQ(titles.back(), "C");
    EXPECT_GE(std::count(titles.begin(), titles.end(), "B"), 3);
    ASSERT_EQ(request->Messages().size(), 1u);
    EXPECT_EQ(Utf8(request->Messages()[0].message), "{49991|B}");
}

TEST_F(ListsCompleteCollection, NumbersPageInDecimalAndOtherTypesAreRefused) {
    const std::vector<LONG> ids = Folders({u"a", u"b", u"c", u"d", u"e"});
    CComPtr<ISInfoObjects> byId;
    EXPECT_EQ(Gather(byId,
                     u"SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_PARENTID = 2100 AND QO_ID > '%1' "
                     u"ORDER BY QO_ID",
                     u"QO_ID", false, u"0"),
              S_OK);
    EXPECT_EQ(IdsOf(byId), ids);

    testsupport::ResetObservations();
    CComPtr<ISInfoObjects> byParent;
    EXPECT_EQ(Gather(byParent,
                     u"SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_PARENTID = 2100 AND QO_NAME > '%1' "
                     u"ORDER BY QO_NAME",
                     u"QO_NO_SUCH_PROPERTY"),
              E_FAIL);
    EXPECT_EQ(Utf8(message.str()), "{42194}");
}

TEST_F(ListsCompleteCollection, AFailedQueryIsReportedAndReturned) {
    Folders({u"a", u"b", u"c", u"d"});
    // The second pass fails: its text holds the last name of the first batch.
    repository::FailRepositoryOperation(repository::RepositoryOp::Query, E_OUTOFMEMORY, u"> 'b'");
    CComPtr<ISInfoObjects> all;
    EXPECT_EQ(Gather(all), E_OUTOFMEMORY);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(request->Reports().size(), 1u);
}

}  // namespace
