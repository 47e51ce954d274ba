// Copy and move on a seeded repository: the naming cases as one table, the exact queries of the
// taken names batch by batch, names unique per kind, a failed read, and a folder copied two
// levels deep.
#include <gtest/gtest.h>

#include "adminhelperCopy.h"
#include "lists_fixture.h"
#include "platform/repository/recording_store.h"

using namespace liststest;
using MorLib400::QOArray;
using MorLib400::SWCharString;

namespace {

// kTarget is the folder copied into. kElsewhere is a second parent: names stored there must not
// count as taken, and in the tree test it is where the folder is copied to.
constexpr LONG kTarget = 2100, kElsewhere = 2101;

using repotest::RecordingStore;

// Builds the source-name array handed to the copy/move name functions, one BSTR per name in the
// given order.
QOArray<CComBSTR> Names(const std::vector<std::u16string>& names) {
    QOArray<CComBSTR> array;
    for (const auto& n : names) array.Add(CComBSTR(n));
    return array;
}

// Turns a result array into UTF-8 strings so a whole result compares in one assertion; GetAt takes
// an int index.
std::vector<std::string> Texts(const QOArray<CComBSTR>& array) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < array.GetSize(); ++i) out.push_back(Utf8(array.GetAt(int(i)).str()));
    return out;
}

using ListsCopyNames = ListsRepositoryTest;

// Mode 1 answers a taken name with the braced forms, numbering on from 2. Mode 2 appends "(n)".
// Mode 3 is shown only for two alike sources. Mode 7 leaves the name alone. Names given to earlier
// sources in the same call count as taken, and LIKE wildcards and quotes in names are matched
// literally.
TEST_F(ListsCopyNames, NamesNeverCollide) {
    struct Case {
        const char* what;
        long mode;
        std::vector<std::u16string> existing, elsewhere, sources;
        std::vector<std::string> expected;
    } cases[] = {
        {"free name kept", 1, {u"Other"}, {u"X"}, {u"X"}, {"X"}},
        {"copy of", 1, {u"X"}, {}, {u"X"}, {"{48020|X}"}},
        {"numbered copy of", 1, {u"X", u"{48020|X}"}, {}, {u"X"}, {"{48021|2|X}"}},
        {"next number", 1, {u"X", u"{48020|X}", u"{48021|2|X}"}, {}, {u"X"}, {"{48021|3|X}"}},
        {"suffix numbers", 2, {u"X", u"X(2)"}, {}, {u"X"}, {"X(3)"}},
        {"two sources alike", 3, {}, {}, {u"X", u"X"}, {"X", "X(2)"}},
        {"two sources alike, copy of", 1, {}, {}, {u"X", u"X"}, {"X", "{48020|X}"}},
        {"wildcards are literal", 2, {u"a_b", u"50%"}, {}, {u"a%b", u"50_"}, {"a%b", "50_"}},
        {"quotes", 2, {u"O'Brien"}, {}, {u"O'Brien"}, {"O'Brien(2)"}},
        {"unknown mode keeps the name", 7, {u"X"}, {}, {u"X"}, {"X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<NewObject> stored;
        // Each case gets its own parent, so names stored by earlier cases are not taken here; the
        // third case, for example, uses folder 3002.
        const LONG folder = 3000 + LONG(&c - cases);
        for (const auto& n : c.existing) stored.push_back({kFolderKind, n, folder});
        for (const auto& n : c.elsewhere) stored.push_back({kFolderKind, n, kElsewhere});
        if (!stored.empty()) Store(stored);
        QOArray<CComBSTR> names;
        // The last argument 0 reads taken names from VY_INFOOBJECTS; the second test shows that 1
        // reads VY_SYSTEMOBJECTS.
        EXPECT_EQ(GetCopyMoveNames(Writer(), Sink(), c.mode, store, Names(c.sources), folder, names, 0), S_OK);
        EXPECT_EQ(Texts(names), c.expected);
    }
}

TEST_F(ListsCopyNames, TakenNamesAreReadInBatchesByID) {
    // With batches of two, the matching rows X, bY and {48020|X} take two passes; Z matches
    // neither pattern.
    repository::SetQueryBatchLimitForTesting(2);
    const std::vector<LONG> ids =
        Store({{kFolderKind, u"X", 23}, {kFolderKind, u"bY", 23}, {kFolderKind, u"{48020|X}", 23}, {kFolderKind, u"Z", 23}});
    RecordingStore recording(store);
    QOArray<CComBSTR> names;
    EXPECT_EQ(GetCopyMoveNames(Writer(), Sink(), 1, &recording, Names({u"X", u"Y"}), 23, names, 0), S_OK);
    const std::string base =
        "select QO_NAME, QO_ID from VY_INFOOBJECTS where QO_INSTANCE = 0 AND QO_PARENTID =23 AND ( QO_NAME LIKE '%X%' OR "
        "QO_NAME LIKE '%Y%')";
    // The second batch holds only {48020|X}, one row under the limit, and no third query is sent.
    // It repeats the first query's text and adds QO_ID > the last ID of the first batch.
    ASSERT_EQ(recording.queries.size(), 2u);
    EXPECT_EQ(Utf8(recording.queries[0]), base + " ORDER BY QO_ID");
    EXPECT_EQ(Utf8(recording.queries[1]), base + " AND QO_ID > " + std::to_string(ids[1]) + " ORDER BY QO_ID");
    // X and {48020|X} are both taken under parent 23, so X becomes the numbered form 2. Only bY
    // contains Y, which does not equal Y, so Y is kept.
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"{48021|2|X}", "Y"}));

    // System objects' table.
    recording.queries.clear();
    GetCopyMoveNames(Writer(), Sink(), 2, &recording, Names({u"X"}), 23, names, 1);
    // Only the first 54 characters are compared: enough to show the table switches to
    // VY_SYSTEMOBJECTS.
    EXPECT_EQ(Utf8(recording.queries[0]).substr(0, 54), "select QO_NAME, QO_ID from VY_SYSTEMOBJECTS where QO_I");
}

// Sources carry "name?kind". Only a name held by the same kind is taken: the first Report keeps X,
// and the Folder gets X(2) because a folder X exists. The second Report gets X(2) because the
// first Report took X; the Folder's X(2) does not count against it.
TEST_F(ListsCopyNames, NamesAreUniquePerKind) {
    Store({{kFolderKind, u"X", kTarget}, {kCalendarKind, u"X", kTarget}});
    RecordingStore recording(store);
    QOArray<CComBSTR> names;
    EXPECT_EQ(GetCopyMoveNamesWithTypeConsideration(Writer(), Sink(), 2, &recording,
                                                    Names({u"X?Report", u"X?Folder", u"X?Report"}), kTarget, names, 0),
              S_OK);
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"X", "X(2)", "X(2)"}));
    // The query carries each source's bare name once per source and also reads QO_KIND.
    EXPECT_EQ(Utf8(recording.queries[0]),
              "select QO_NAME, QO_ID, QO_KIND from VY_INFOOBJECTS where QO_INSTANCE = 0 AND QO_PARENTID =2100 AND ( "
              "QO_NAME LIKE '%X%' OR QO_NAME LIKE '%X%' OR QO_NAME LIKE '%X%') ORDER BY QO_ID");
    EXPECT_EQ(GetCopyMoveNamesWithTypeConsideration(Writer(), Sink(), 1, store, Names({u"X?Folder"}), kTarget, names, 0),
              S_OK);
    EXPECT_EQ(Texts(names), std::vector<std::string>{"{48020|X}"});
}

// A failure while stepping through the taken-name rows returns that error. It leaves no names,
// files one report and writes text for the user.
TEST_F(ListsCopyNames, AFailedReadGivesNoNames) {
    StoreOne(kFolderKind, u"X", kTarget);
    repository::FailRepositoryOperation(repository::RepositoryOp::CollNext, E_OUTOFMEMORY);
    QOArray<CComBSTR> names;
    EXPECT_EQ(GetCopyMoveNames(Writer(), Sink(), 1, store, Names({u"X"}), kTarget, names, 0), E_OUTOFMEMORY);
    EXPECT_EQ(names.GetSize(), 0u);
    EXPECT_EQ(request->Reports().size(), 1u);
    EXPECT_FALSE(request->WrittenText().empty());
}

// F lies under kTarget with G below it and H below G. A second F already sits under kElsewhere, so
// the copy of F must take the "copy of" form. G and H keep their names in their fresh parents.
TEST_F(ListsCopyNames, AFolderIsCopiedWithItsTree) {
    const LONG f = StoreOne(kFolderKind, u"F", kTarget);
    const LONG g = StoreOne(kFolderKind, u"G", f);
    const LONG h = StoreOne(kCalendarKind, u"H", g);
    StoreOne(kFolderKind, u"F", kElsewhere);

    CComPtr<ISInfoObjects> source = Query(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = " +
                                          MorLib400::SWCharStringConv::ToString(long(f)).str());
    CComPtr<ISInfoObject> folder;
    ASSERT_EQ(source->GetFirst(&folder), S_OK);
    // Both views are queried together, so the folder G and the calendar H both come back as the
    // objects below F.
    CComPtr<ISInfoObjects> below = Query(u"SELECT QO_ID FROM VY_INFOOBJECTS, VY_SYSTEMOBJECTS WHERE QO_ID IN (" +
                                         MorLib400::SWCharStringConv::ToString(long(g)).str() + u"," +
                                         MorLib400::SWCharStringConv::ToString(long(h)).str() + u")");
    ASSERT_EQ(IdsOf(below).size(), 2u);
    CComPtr<ISInfoObjects> folderCopies, objectCopies;
    ASSERT_EQ(store->NewInfoObjects(&folderCopies), S_OK);
    ASSERT_EQ(store->NewInfoObjects(&objectCopies), S_OK);

    EXPECT_EQ(DoHTMLFolderCopy(Writer(), Sink(), CComVariant(kElsewhere), f, folder, below, folderCopies, objectCopies,
                               store),
              S_OK);
    // Items are addressed from 1. Both the parent ID and QO_PARENT_FOLDER are read as LONG values.
    auto parents = [](ISInfoObjects* copies, LONG i) {
        CComPtr<ISInfoObject> copy;
        copies->get_Item(CComVariant(i), &copy);
        CComVariant parent, parentFolder;
        copy->get_Property(CComBSTR(WP_QO_PARENTID_W), &parent);
        copy->get_Property(CComBSTR(u"QO_PARENT_FOLDER"), &parentFolder);
        return std::make_pair(parent.lVal, parentFolder.lVal);
    };
    const std::vector<LONG> folderIds = IdsOf(folderCopies), objectIds = IdsOf(objectCopies);
    ASSERT_EQ(folderIds.size(), 1u);
    ASSERT_EQ(objectIds.size(), 2u);
    EXPECT_EQ(parents(folderCopies, 1), std::make_pair(kElsewhere, kElsewhere));
    EXPECT_EQ(parents(objectCopies, 1), std::make_pair(folderIds[0], folderIds[0]));
    // H's copy hangs under the copy of G (objectIds[0]), not under the original g: the tree is
    // rebuilt two levels deep.
    EXPECT_EQ(parents(objectCopies, 2), std::make_pair(objectIds[0], objectIds[0]));
    EXPECT_EQ(TitlesOf(folderCopies), std::vector<std::string>{"{48020|F}"});
    EXPECT_EQ(TitlesOf(objectCopies), (std::vector<std::string>{"G", "H"}));
    EXPECT_TRUE(request->WrittenText().empty());
}

}  // namespace
