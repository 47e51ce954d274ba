// Object IDs: the store hands out each ID once, whatever was deleted since, on every thread and in
// every process on one data folder; a store made before it kept its ID mark starts above every ID
// it holds and every ID its properties name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_runner.h"
#include "platform/repository/store/raw_sql.h"
#include "repository/repositoryerrors.h"
#include "repository/sqliterepository.h"

using namespace repository;

namespace {

struct StoreIds : ::testing::Test {
    TempDataDir dir;
    std::string path = dir.path + "/repository.db";

    static LONG Make(SqliteRepository& store, const std::u16string& title = u"Made") {
        CComPtr<RepositoryInfoObject> object;
        EXPECT_EQ(store.NewObject(u"KorvaneEnterprise.Folder", title, object), S_OK);
        if (!object) return 0;
        EXPECT_EQ(store.Commit(object), S_OK);
        return object->Id();
    }
    static void Delete(SqliteRepository& store, LONG id) {
        CComPtr<RepositoryInfoObject> object;
        ASSERT_EQ(store.OpenObject(id, object), S_OK);
        CommitRequest request;
        request.deletions.push_back(object);
        ASSERT_EQ(store.Commit(request), S_OK);
    }
};

// The top ID and one below it deleted: neither comes back, not to this store, not to another one
// open on the file, not after the store is opened again.
TEST_F(StoreIds, ADeletedIdIsNeverHandedOutAgain) {
    std::unique_ptr<SqliteRepository> store, other;
    ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
    const LONG a = Make(*store), b = Make(*store), c = Make(*store);
    EXPECT_EQ(a, 100);
    ASSERT_EQ(c, b + 1);
    Delete(*store, c);
    Delete(*store, b);
    const LONG d = Make(*store);
    EXPECT_EQ(d, c + 1);

    ASSERT_EQ(SqliteRepository::Open(path, other), S_OK);
    Delete(*other, d);
    EXPECT_EQ(Make(*other), d + 1);
    EXPECT_EQ(Make(*store), d + 2);
    store.reset();
    other.reset();
    ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
    EXPECT_EQ(Make(*store), d + 3);
}

// New objects of one store committed in another order than they were made keep their IDs.
TEST_F(StoreIds, NewObjectsCommittedInAnyOrderKeepTheirIds) {
    std::unique_ptr<SqliteRepository> store;
    ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
    CComPtr<RepositoryInfoObject> first, second;
    ASSERT_EQ(store->NewObject(u"KorvaneEnterprise.Folder", u"first", first), S_OK);
    ASSERT_EQ(store->NewObject(u"KorvaneEnterprise.Folder", u"second", second), S_OK);
    EXPECT_EQ(first->Id(), 100);
    EXPECT_EQ(second->Id(), 101);
    EXPECT_EQ(store->Commit(second), S_OK);
    EXPECT_EQ(store->Commit(first), S_OK);
    EXPECT_EQ(Make(*store), 102);
}

// Two stores on one file (two processes) that gave a new object the same ID: the first commit
// takes it; the second is refused, nothing written, also when the first one's object was deleted
// meanwhile.
TEST_F(StoreIds, AnIdAnotherStoreTookMeanwhileIsRefused) {
    for (const bool deleteIt : {false, true}) {
        std::unique_ptr<SqliteRepository> one, two;
        ASSERT_EQ(SqliteRepository::Open(path, one), S_OK);
        ASSERT_EQ(SqliteRepository::Open(path, two), S_OK);
        Make(*one);  // the file exists
        CComPtr<RepositoryInfoObject> mine, theirs;
        ASSERT_EQ(one->NewObject(u"KorvaneEnterprise.Folder", u"mine", mine), S_OK);
        ASSERT_EQ(two->NewObject(u"KorvaneEnterprise.Folder", u"theirs", theirs), S_OK);
        ASSERT_EQ(mine->Id(), theirs->Id());
        ASSERT_EQ(two->Commit(theirs), S_OK);
        if (deleteIt) Delete(*two, theirs->Id());
        EXPECT_EQ(one->Commit(mine), REPOSITORY_E_CHANGED_MEANWHILE) << deleteIt;
        CComPtr<RepositoryInfoObject> stored;
        EXPECT_EQ(one->OpenObject(mine->Id(), stored), deleteIt ? PROPBAG_E_NOT_FOUND : S_OK) << deleteIt;
        if (stored) {
            CComBSTR title;
            stored->get_Title(&title);
            EXPECT_EQ(std::u16string(title.str()), u"theirs");
        }
        EXPECT_EQ(Make(*one), theirs->Id() + 1) << deleteIt;
    }
}

// A store of the version before the mark, opened for the first time: its mark lies above every ID
// it holds and every ID a property names, though the objects those IDs named were deleted.
struct EarlierStore {
    const char* what;
    const char* sql;     // names the ID in the earlier store
    LONG firstNewId;     // the first ID handed out after the upgrade
};

class StoreIdsUpgrade : public StoreIds, public ::testing::WithParamInterface<EarlierStore> {};

TEST_P(StoreIdsUpgrade, StartsAboveEveryIdTheStoreNames) {
    LONG top = 0;
    {
        std::unique_ptr<SqliteRepository> store;
        ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
        for (int i = 0; i < 3; ++i) top = Make(*store);
        Delete(*store, top);  // an earlier store kept no word of it
    }
    // The store as the earlier version left it, the object 101 naming an ID.
    RawSql(path, "DROP TABLE id_mark; DROP TABLE retired_ids; PRAGMA user_version = 3;");
    if (*GetParam().sql) RawSql(path, GetParam().sql);
    std::unique_ptr<SqliteRepository> store;
    ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
    EXPECT_EQ(Make(*store), GetParam().firstNewId) << GetParam().what;
    store.reset();
    // calhost, another process, goes on from there.
    const HostResult made = RunHost(dir.path, "new Next");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, std::to_string(GetParam().firstNewId + 1) + "\n") << GetParam().what;
}

// Rows of the node tree: object 101's nodes from 100 on; a name is UTF-16 (little-endian) bytes.
#define NODE(node, parent, name, vt, value)                                                              \
    "INSERT INTO properties (object_id, node, parent_node, name, flags, vt, value) VALUES (101, " #node ", " \
    #parent ", " name ", 0, " #vt ", " #value ");"
#define SCHEDULE NODE(100, 0, "X'51004F005F005300430048004500440055004C00450049004E0046004F00'", 9, NULL)

INSTANTIATE_TEST_SUITE_P(
    Names, StoreIdsUpgrade,
    ::testing::Values(
        EarlierStore{"nothing named: the highest ID held", "", 102},
        EarlierStore{"a schedule's calendar",
                     SCHEDULE NODE(101, 100, "X'51004F005F00430041004C0045004E004400410052005F00540045004D0050004C00410054004500'", 3, 150),
                     151},
        EarlierStore{"an item of a list of IDs",
                     NODE(100, 0, "X'51004F005F0044004F00430055004D0045004E0054005300'", 9, NULL)
                         NODE(101, 100, "X'3100'", 3, 160),
                     161},
        EarlierStore{"a property whose name ends in ID", NODE(100, 0, "X'51004F005F0053004F00550052004300450049004400'", 3, 170), 171},
        EarlierStore{"a number that names no ID", SCHEDULE NODE(101, 100, "X'51004F005F005200450054005200490045005300'", 3, 5000),
                     102},
        EarlierStore{"a grant's principal", "INSERT INTO acl (object_id, principal_id, right_id) VALUES (101, 140, 3);", 141}),
    [](const ::testing::TestParamInfo<EarlierStore>& info) { return "Case" + std::to_string(info.index); });

// Across calhost processes: the deleted top calendar's ID and one below it are not handed out to
// the calendars made next.
TEST(CalhostIds, ADeletedCalendarsIdIsNotHandedOutAgain) {
    TempDataDir dir;
    std::vector<LONG> ids;
    for (const char* title : {"A", "B", "C"}) {
        const HostResult made = RunHost(dir.path, std::string("new ") + title);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        ids.push_back(std::stol(made.out));
    }
    for (LONG gone : {ids[2], ids[1]}) {
        RunHost(dir.path, "call --commit " + std::to_string(gone) + " DeleteNow");
        const HostResult list = RunHost(dir.path, "list");
        ASSERT_EQ(list.out.find(std::to_string(gone) + "\t"), std::string::npos) << list.out;
    }
    const HostResult next = RunHost(dir.path, "new D");
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(next.out, std::to_string(ids[2] + 1) + "\n");
}

}  // namespace
