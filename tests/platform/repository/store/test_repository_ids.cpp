// Object IDs: the store hands out each ID once, whatever was deleted since, on every thread and in
// every process on one data folder: a new object takes its ID in its commit's write turn, so that
// creators in any number of processes all store their objects; a store made before it kept its ID
// mark starts above every ID it holds and every ID its properties name; a damaged mark is found
// by check and mended.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_runner.h"
#include "morlib/swcharstring.h"
#include "patience.h"
#include "platform/repository/store/raw_sql.h"
#include "repository/propbag/bagview.h"
#include "repository/repositoryerrors.h"
#include "repository/sqliterepository.h"
#include "uvohelper/propnames.h"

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
// takes it; the second takes the next free one in its write turn, also when the first one's object
// was deleted meanwhile, and what its commit's other objects say of the ID it was given follows:
// a new child's parent, an item of a list of IDs held as a text. A reference to a stored object
// stays as it was.
TEST_F(StoreIds, AnIdAnotherStoreTookMeanwhileGivesWayToTheNextFreeOne) {
    for (const bool deleteIt : {false, true}) {
        SCOPED_TRACE(deleteIt ? "deleted meanwhile" : "stored meanwhile");
        const std::string file = dir.path + (deleteIt ? "/deleted.db" : "/stored.db");
        std::unique_ptr<SqliteRepository> one, two;
        ASSERT_EQ(SqliteRepository::Open(file, one), S_OK);
        ASSERT_EQ(SqliteRepository::Open(file, two), S_OK);
        const LONG category = Make(*one, u"category");  // the file exists
        CComPtr<RepositoryInfoObject> mine, child, listing, theirs;
        ASSERT_EQ(one->NewObject(u"KorvaneEnterprise.Folder", u"mine", mine), S_OK);
        ASSERT_EQ(one->NewObject(u"KorvaneEnterprise.Frelm", u"child", child), S_OK);
        ASSERT_EQ(one->OpenObject(category, listing), S_OK);
        ASSERT_EQ(two->NewObject(u"KorvaneEnterprise.Folder", u"theirs", theirs), S_OK);
        const LONG given = mine->Id();
        ASSERT_EQ(given, theirs->Id());
        ASSERT_EQ(child->Id(), given + 1);
        ASSERT_EQ(child->put_ParentID(given), S_OK);
        CComPtr<IPropBag> documents;
        ASSERT_EQ(GetNestedBag(listing->Bag(), u"QO_DOCUMENTS", true, documents), S_OK);
        const std::u16string givenText = MorLib400::Utf8ToUtf16(std::to_string(given));
        ASSERT_EQ(numbered::AppendValue(documents, CComVariant(givenText.c_str())), S_OK);
        ASSERT_EQ(numbered::AppendValue(documents, CComVariant(category)), S_OK);
        ASSERT_EQ(two->Commit(theirs), S_OK);
        if (deleteIt) Delete(*two, theirs->Id());

        ASSERT_EQ(one->Commit(std::vector<IUnknown*>{child.p, mine.p, listing.p}), S_OK);
        // The child kept its ID; mine took the next one above the IDs given.
        EXPECT_EQ(child->Id(), given + 1);
        EXPECT_EQ(mine->Id(), given + 2);
        LONG parent = 0;
        EXPECT_EQ(child->get_ParentID(&parent), S_OK);
        EXPECT_EQ(parent, mine->Id());
        CComVariant idProperty;
        EXPECT_EQ(mine->get_Property(CComBSTR(u"QO_ID"), &idProperty), S_OK);
        EXPECT_EQ(idProperty.lVal, mine->Id());
        CComPtr<RepositoryInfoObject> stored;
        ASSERT_EQ(one->OpenObject(mine->Id(), stored), S_OK);
        CComBSTR title;
        stored->get_Title(&title);
        EXPECT_EQ(std::u16string(title.str()), u"mine");
        stored.Release();
        ASSERT_EQ(one->OpenObject(child->Id(), stored), S_OK);
        EXPECT_EQ(stored->ParentIdValue(), mine->Id());
        stored.Release();
        ASSERT_EQ(one->OpenObject(category, stored), S_OK);
        CComPtr<IPropBag> storedDocuments;
        ASSERT_EQ(GetNestedBag(stored->Bag(), u"QO_DOCUMENTS", false, storedDocuments), S_OK);
        CComVariant first, second;
        EXPECT_EQ(ReadBagValue(storedDocuments, u"1", VT_EMPTY, first), S_OK);
        EXPECT_EQ(ReadBagValue(storedDocuments, u"2", VT_EMPTY, second), S_OK);
        EXPECT_EQ(first.vt, VT_BSTR);
        EXPECT_EQ(std::u16string(first.bstrVal), MorLib400::Utf8ToUtf16(std::to_string(mine->Id())));
        EXPECT_EQ(second.lVal, category);
        stored.Release();
        // Theirs is as they stored it (or gone with its ID).
        EXPECT_EQ(one->OpenObject(given, stored), deleteIt ? PROPBAG_E_NOT_FOUND : S_OK);
        if (stored) {
            title.Empty();
            stored->get_Title(&title);
            EXPECT_EQ(std::u16string(title.str()), u"theirs");
        }
        EXPECT_EQ(Make(*two), mine->Id() + 1);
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
#define CALENDAR_TEMPLATE "X'51004F005F00430041004C0045004E004400410052005F00540045004D0050004C00410054004500'"
// A calendar's rules, their one rule in group 30000 (a group number, no object's ID).
#define RULE_OF_GROUP_30000                                                                    \
    NODE(110, 0, "X'51004F005F00540045004D0050004C004100540045005F004400410059005300'", 9, NULL) \
    NODE(111, 110, "X'3100'", 9, NULL) NODE(112, 111, "X'51004F005F00470052004F00550050005F0049004400'", 3, 30000)

INSTANTIATE_TEST_SUITE_P(
    Names, StoreIdsUpgrade,
    ::testing::Values(
        EarlierStore{"nothing named: the highest ID held", "", 102},
        EarlierStore{"a schedule's calendar", SCHEDULE NODE(101, 100, CALENDAR_TEMPLATE, 3, 150), 151},
        // The pages read the text "139" as calendar 139: it is no ID for a new calendar, and a group
        // number of 30000 does not lift the mark.
        EarlierStore{"a schedule's calendar stored as a text, beside a group number",
                     SCHEDULE NODE(101, 100, CALENDAR_TEMPLATE, 8, X'310033003900') RULE_OF_GROUP_30000, 140},
        EarlierStore{"a calendar's group number alone", RULE_OF_GROUP_30000, 102},
        EarlierStore{"an item of a list of IDs",
                     NODE(100, 0, "X'51004F005F0044004F00430055004D0045004E0054005300'", 9, NULL)
                         NODE(101, 100, "X'3100'", 3, 160),
                     161},
        EarlierStore{"a list's count",
                     NODE(100, 0, "X'51004F005F0044004F00430055004D0045004E0054005300'", 9, NULL)
                         NODE(101, 100, "X'51004F005F0054004F00540041004C00'", 3, 7000),
                     102},
        EarlierStore{"a property whose name ends in ID but is read as none",
                     NODE(100, 0, "X'51004F005F0053004F00550052004300450049004400'", 3, 170), 102},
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

// The lines of a file (0 when it is missing).
size_t LinesOf(const std::string& file) {
    std::ifstream in(file);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

// Twelve calhost processes each make a calendar at once: all twelve have read the store and made
// their calendar (each given the same ID) before any commits, held at the commit gate until all
// wait there. Every one stores its calendar under an ID of its own and prints it, and the list
// holds them all.
TEST(CalhostIds, TwelveProcessesMakingCalendarsAtOnceAllStoreThem) {
    constexpr int kProcesses = 12;
    TempDataDir dir;
    const HostResult first = RunHost(dir.path, "new First");  // the folder, the store, the registry
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string gate = dir.path + "/gate";
    std::vector<HostResult> made(kProcesses);
    std::vector<std::thread> processes;
    for (int i = 0; i < kProcesses; ++i)
        processes.emplace_back([&, i] {
            made[size_t(i)] = RunHost(dir.path, "new \"Made at once " + std::to_string(i) + "\"", "",
                                      "CALHOST_COMMIT_GATE=" + gate);
        });
    const bool allWaited = WaitUntil([&] { return LinesOf(gate + ".waiting") >= kProcesses; });
    std::ofstream(gate) << "open\n";
    for (std::thread& process : processes) process.join();
    ASSERT_TRUE(allWaited) << LinesOf(gate + ".waiting") << " commits waited at the gate";

    std::set<LONG> ids;
    for (const HostResult& result : made) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        if (result.exitCode == 0) ids.insert(std::stol(result.out));
    }
    EXPECT_EQ(ids.size(), size_t(kProcesses));
    const HostResult list = RunHost(dir.path, "list");
    for (int i = 0; i < kProcesses; ++i) {
        const std::string id = made[size_t(i)].out.substr(0, made[size_t(i)].out.find('\n'));
        EXPECT_NE(list.out.find(id + "\tMade at once " + std::to_string(i) + "\n"), std::string::npos) << list.out;
    }
    const HostResult check = RunHost(dir.path, "check");
    EXPECT_EQ(check.out, "ok\n") << check.err;
    const HostResult next = RunHost(dir.path, "new Next");
    EXPECT_EQ(std::stol(next.out), *ids.rbegin() + 1);
}

// A damaged ID mark: check names it and how to mend it; check --mend sets it above every ID the
// store names (never lower), changes nothing else, and new objects take their IDs above it again.
struct DamagedMark {
    const char* what;
    bool deleteTop;      // the top calendar deleted first (its ID then names a deleted object)
    const char* damage;  // SQL on the store
    const char* said;    // what check says of it
};

class CalhostIdMark : public ::testing::TestWithParam<DamagedMark> {};

TEST_P(CalhostIdMark, CheckNamesADamagedMarkAndMendMendsIt) {
    TempDataDir dir;
    std::string highest;
    for (const char* title : {"A", "B", "C"}) highest = RunHost(dir.path, std::string("new ") + title).out;
    highest = highest.substr(0, highest.find('\n'));
    if (GetParam().deleteTop) {
        ASSERT_EQ(RunHost(dir.path, "call --commit " + highest + " DeleteNow").exitCode, 0);
    }
    ASSERT_EQ(RunHost(dir.path, "check").out, "ok\n");
    RawSql(dir.path + "/repository.db", GetParam().damage);

    const HostResult found = RunHost(dir.path, "check");
    EXPECT_EQ(found.exitCode, 1) << GetParam().what;
    EXPECT_NE(found.out.find(GetParam().said), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("calhost --data " + dir.path + " check --mend"), std::string::npos) << found.out;
    EXPECT_EQ(found.out.find("ok\n"), std::string::npos) << found.out;
    const std::string listed = RunHost(dir.path, "list").out;

    const HostResult mended = RunHost(dir.path, "check --mend");
    EXPECT_EQ(mended.exitCode, 0) << mended.out << mended.err;
    EXPECT_EQ(mended.out, "ok\n");
    EXPECT_NE(mended.err.find("set the ID mark to " + highest), std::string::npos) << mended.err;
    EXPECT_EQ(RunHost(dir.path, "list").out, listed);
    const HostResult again = RunHost(dir.path, "check --mend");
    EXPECT_EQ(again.out, "ok\n");
    EXPECT_EQ(again.err.find("set the ID mark"), std::string::npos) << again.err;
    const HostResult next = RunHost(dir.path, "new Next");
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(next.out, std::to_string(std::stol(highest) + 1) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Damage, CalhostIdMark,
    ::testing::Values(DamagedMark{"its row deleted", false, "DELETE FROM id_mark", "the ID mark is missing"},
                      DamagedMark{"lowered below the IDs", false, "UPDATE id_mark SET mark = 99",
                                  "the ID mark 99 lies below the ID"},
                      DamagedMark{"lowered below a deleted object's ID", true, "UPDATE id_mark SET mark = 101",
                                  "(the ID of the deleted object "}),
    [](const ::testing::TestParamInfo<DamagedMark>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
