// The store's integrity: a commit never writes over what another commit stored since the object
// was read (in one process or two), and damaged stored data is refused, never read as valid.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_runner.h"
#include "platform/repository/store/raw_sql.h"
#include "patience.h"
#include "com/hresultname.h"
#include "repository/repositoryerrors.h"
#include "repository/sqliterepository.h"

using namespace repository;

namespace {

std::u16string TitleOf(SqliteRepository& store, LONG id) {
    CComPtr<RepositoryInfoObject> object;
    EXPECT_EQ(store.OpenObject(id, object), S_OK);
    if (!object) return u"";
    CComBSTR title;
    object->get_Title(&title);
    return title.str();
}

// The object's version as its QO_VERSION property gives it; -1 when it gives none.
long long VersionOf(RepositoryInfoObject* object) {
    CComVariant value;
    if (FAILED(object->get_Property(CComBSTR(u"QO_VERSION"), &value)) || value.vt != VT_I4) return -1;
    return value.lVal;
}

struct StoreFile : ::testing::Test {
    TempDataDir dir;
    std::string path = dir.path + "/repository.db";

    LONG MakeObject(const std::u16string& title) {
        std::unique_ptr<SqliteRepository> store;
        EXPECT_EQ(SqliteRepository::Open(path, store), S_OK);
        CComPtr<RepositoryInfoObject> object;
        EXPECT_EQ(store->NewObject(u"KorvaneEnterprise.Folder", title, object), S_OK);
        EXPECT_EQ(object->put_Property(CComBSTR(u"Answer"), CComVariant(LONG(42))), S_OK);
        EXPECT_EQ(store->Commit(object), S_OK);
        return object->Id();
    }
};

}  // namespace

// Two readers of one object: the first commit wins, the second is refused and writes nothing;
// read again, it commits. Each reader sees the version it read, raised by its own commits only.
TEST_F(StoreFile, ACommitOfAnObjectChangedSinceItWasReadIsRefused) {
    const LONG id = MakeObject(u"first");
    std::unique_ptr<SqliteRepository> a, b;
    ASSERT_EQ(SqliteRepository::Open(path, a), S_OK);
    ASSERT_EQ(SqliteRepository::Open(path, b), S_OK);
    CComPtr<RepositoryInfoObject> fromA, fromB, other;
    ASSERT_EQ(a->OpenObject(id, fromA), S_OK);
    ASSERT_EQ(b->OpenObject(id, fromB), S_OK);
    ASSERT_EQ(b->NewObject(u"KorvaneEnterprise.Folder", u"new one", other), S_OK);
    EXPECT_EQ(VersionOf(other), 0);
    EXPECT_EQ(VersionOf(fromA), 1);
    // Read-only: neither a put nor a property of that name in the bag changes it.
    EXPECT_EQ(fromB->put_Property(CComBSTR(u"QO_VERSION"), CComVariant(LONG(9))), E_ACCESSDENIED);
    CComPtr<IPropBag> bag;
    ASSERT_EQ(fromB->get_Properties(&bag), S_OK);
    EXPECT_EQ(bag->Add(CComBSTR(u"QO_VERSION"), CComVariant(LONG(9)), 0, nullptr), S_OK);
    EXPECT_EQ(VersionOf(fromB), 1);

    fromA->put_Title(CComBSTR(u"A's title"));
    ASSERT_EQ(a->Commit(fromA), S_OK);
    EXPECT_EQ(VersionOf(fromA), 2);
    fromB->put_Title(CComBSTR(u"B's title"));
    // The refused commit takes the new object of the same commit with it.
    EXPECT_EQ(b->Commit(std::vector<IUnknown*>{other.p, fromB.p}), REPOSITORY_E_CHANGED_MEANWHILE);
    EXPECT_EQ(VersionOf(fromB), 1);
    EXPECT_EQ(TitleOf(*a, id), u"A's title");
    CComPtr<RepositoryInfoObject> missing;
    EXPECT_EQ(a->OpenObject(other->Id(), missing), PROPBAG_E_NOT_FOUND);

    // The winner goes on committing; the loser reads again and then commits.
    fromA->put_Title(CComBSTR(u"A again"));
    EXPECT_EQ(a->Commit(fromA), S_OK);
    CComPtr<RepositoryInfoObject> again;
    ASSERT_EQ(b->OpenObject(id, again), S_OK);
    EXPECT_EQ(VersionOf(again), 3);
    again->put_Title(CComBSTR(u"B after reading"));
    EXPECT_EQ(b->Commit(again), S_OK);
    EXPECT_EQ(VersionOf(again), 4);
    EXPECT_EQ(TitleOf(*a, id), u"B after reading");
    EXPECT_FALSE(HResultDescription(REPOSITORY_E_CHANGED_MEANWHILE).empty());
}

// An object the commit's checks read (a schedule's calendar) and another commit changed or
// deleted since: nothing is written. Unchanged, the commit goes through.
TEST_F(StoreFile, ACommitWhoseChecksReadAnObjectChangedSinceIsRefused) {
    const LONG calendar = MakeObject(u"calendar"), report = MakeObject(u"report");
    std::unique_ptr<SqliteRepository> store;
    ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
    for (const char* change : {"", "changed", "deleted"}) {
        CComPtr<RepositoryInfoObject> checked, written;
        ASSERT_EQ(store->OpenObject(calendar, checked), S_OK);
        ASSERT_EQ(store->OpenObject(report, written), S_OK);
        if (std::string(change) == "changed") {
            CComPtr<RepositoryInfoObject> other;
            ASSERT_EQ(store->OpenObject(calendar, other), S_OK);
            other->put_Title(CComBSTR(u"calendar changed"));
            ASSERT_EQ(store->Commit(other), S_OK);
        } else if (std::string(change) == "deleted") {
            CommitRequest remove;
            remove.deletions.push_back(checked);
            ASSERT_EQ(store->Commit(remove), S_OK);
        }
        written->put_Title(CComBSTR(u"report after a check"));
        CommitRequest request;
        request.objects.push_back(static_cast<ISInfoObject*>(written.p));
        request.readAlso.emplace_back(calendar, checked->VersionRead());
        EXPECT_EQ(store->Commit(request), *change ? REPOSITORY_E_CHANGED_MEANWHILE : S_OK) << change;
        EXPECT_EQ(TitleOf(*store, report), *change ? u"report" : u"report after a check") << change;
        if (*change) continue;
        written.Release();
        ASSERT_EQ(store->OpenObject(report, written), S_OK);
        written->put_Title(CComBSTR(u"report"));
        ASSERT_EQ(store->Commit(written), S_OK);
    }
}

// Two calhost processes commit one calendar, both holding what they read: each prints its call's
// answer once it has read the calendar and run the call, then waits at the commit gate, opened
// once both have printed. One wins, the other says so and exits non-zero, and the stored rules
// are the winner's.
TEST(CalhostConflict, TwoProcessesCommittingOneCalendar) {
    TempDataDir dir;
    HostResult made = RunHost(dir.path, "new Shared");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string id = made.out.substr(0, made.out.find('\n'));

    const std::string gate = dir.path + "/commit-gate";
    const std::string calls[2] = {"Days.Add 1 1 2008 31 1 2008", "Days.Add 1 2 2008 29 2 2008"};
    HostResult results[2];
    std::mutex mutex;
    std::condition_variable changed;
    int haveRead = 0;  // the processes that printed their answer (or ended without)
    const auto run = [&](int i) {
        bool counted = false;
        const auto count = [&] {
            if (std::exchange(counted, true)) return;
            std::lock_guard<std::mutex> lock(mutex);
            ++haveRead;
            changed.notify_all();
        };
        results[i] = RunHost(dir.path, "call --commit " + id + " " + calls[i], "", "CALHOST_COMMIT_GATE=" + gate,
                             [&](const std::string& out) {
                                 if (out.find('\n') != std::string::npos) count();
                             });
        count();
    };
    std::thread first(run, 0), second(run, 1);
    bool bothRead;
    {
        std::unique_lock<std::mutex> lock(mutex);
        bothRead = changed.wait_for(lock, kPatience, [&] { return haveRead == 2; });
    }
    std::ofstream(gate) << "go\n";
    first.join();
    second.join();
    EXPECT_TRUE(bothRead);

    ASSERT_EQ((results[0].exitCode == 0) + (results[1].exitCode == 0), 1)
        << results[0].err << "\n" << results[1].err;
    const int winner = results[0].exitCode == 0 ? 0 : 1;
    const HostResult& loser = results[1 - winner];
    EXPECT_EQ(loser.exitCode, 1);
    EXPECT_NE(loser.err.find("0x80041E02 REPOSITORY_E_CHANGED_MEANWHILE"), std::string::npos) << loser.err;
    EXPECT_NE(loser.err.find("changed by another commit"), std::string::npos) << loser.err;

    HostResult rules = RunHost(dir.path, "rules " + id);
    ASSERT_EQ(rules.exitCode, 0) << rules.err;
    EXPECT_EQ(rules.out, winner == 0 ? "1 1 2008 31 1 2008 0 0 1\n" : "1 2 2008 29 2 2008 0 0 1\n");
}

// A stored number beyond what its type holds is damage, not a value cut to 32 bits.
TEST_F(StoreFile, StoredNumbersBeyondTheirTypeAreRefusedAsDamaged) {
    const LONG id = MakeObject(u"numbers");
    for (const char* damage : {"UPDATE properties SET value = 1099511627781 WHERE vt = 3",   // 2^40 + 5 as VT_I4
                               "UPDATE properties SET flags = 4294967296 WHERE vt = 3"}) {   // flags beyond 32 bits
        SCOPED_TRACE(damage);
        const LONG again = MakeObject(u"again");
        RawSql(path, std::string(damage) + " AND object_id = " + std::to_string(again));
        std::unique_ptr<SqliteRepository> store;
        ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
        CComPtr<RepositoryInfoObject> object;
        EXPECT_EQ(store->OpenObject(again, object), E_FAIL);
        EXPECT_FALSE(object);
        EXPECT_EQ(store->OpenObject(id, object), S_OK);  // the sound object still reads
    }
}

// Damage that would read as valid-looking values (a NULL where the schema forbids one): the store
// still opens (nothing but what is asked for is read), the damaged object is refused where it is
// read, the others read, and the whole check (`calhost check` too) reports it.
TEST_F(StoreFile, DamageIsRefusedWhereItIsReadAndReportedByTheCheck) {
    const LONG id = MakeObject(u"checked");
    const LONG sound = MakeObject(u"sound");
    RawSql(path,
           "PRAGMA writable_schema = ON;"
           "UPDATE sqlite_schema SET sql = replace(sql, 'flags INTEGER NOT NULL', 'flags INTEGER') "
           "WHERE name = 'properties';");
    RawSql(path, "UPDATE properties SET flags = NULL WHERE object_id = " + std::to_string(id));
    RawSql(path,
           "PRAGMA writable_schema = ON;"
           "UPDATE sqlite_schema SET sql = replace(sql, 'flags INTEGER,', 'flags INTEGER NOT NULL,') "
           "WHERE name = 'properties';");
    std::unique_ptr<SqliteRepository> store;
    ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
    CComPtr<RepositoryInfoObject> object;
    EXPECT_EQ(store->OpenObject(id, object), E_FAIL);
    EXPECT_FALSE(object);
    EXPECT_EQ(TitleOf(*store, sound), u"sound");
    std::vector<std::string> problems;
    ASSERT_EQ(store->Check(problems), S_OK);
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems.front().find("properties.flags"), std::string::npos) << problems.front();
    store.reset();

    const HostResult checked = RunHost(dir.path, "check");
    EXPECT_EQ(checked.exitCode, 1) << checked.err;
    EXPECT_NE(checked.out.find("properties.flags"), std::string::npos) << checked.out;
}

// A sound store checks clean, also one whose ancestry was stored in the earlier column order
// (which SQLite 3.40's check misreads as NULLs): opening it moves the rows into the current order.
TEST_F(StoreFile, ASoundStoreChecksCleanAlsoAfterTheAncestryIsUpgraded) {
    ASSERT_EQ(RunHost(dir.path, "seed").exitCode, 0);
    const HostResult fresh = RunHost(dir.path, "check");
    EXPECT_EQ(fresh.exitCode, 0) << fresh.out << fresh.err;
    EXPECT_EQ(fresh.out, "ok\n");

    const auto ancestryRows = [&] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* rows = nullptr;
        std::string all;
        sqlite3_prepare_v2(db, "SELECT object_id, ancestor_id, depth FROM ancestry ORDER BY 1, 3", -1, &rows, nullptr);
        while (sqlite3_step(rows) == SQLITE_ROW)
            for (int i = 0; i < 3; ++i) all += std::to_string(sqlite3_column_int64(rows, i)) + (i < 2 ? " " : "\n");
        sqlite3_finalize(rows);
        sqlite3_close(db);
        return all;
    };
    const std::string before = ancestryRows();
    ASSERT_FALSE(before.empty());
    // The table as an earlier version laid it out; the rename checks the schema, whose indexes
    // name the text collation (no index on a text is written here, so any order does).
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_create_collation(db, "QOTEXT", SQLITE_UTF8, nullptr, [](void*, int, const void*, int, const void*) {
        return 0;
    });
    EXPECT_EQ(sqlite3_exec(db,
           "CREATE TABLE earlier (object_id INTEGER NOT NULL, ancestor_id INTEGER NOT NULL, depth INTEGER NOT NULL,"
           " PRIMARY KEY (object_id, depth)) WITHOUT ROWID;"
           "INSERT INTO earlier SELECT object_id, ancestor_id, depth FROM ancestry; DROP TABLE ancestry;"
           "ALTER TABLE earlier RENAME TO ancestry;"
           "CREATE INDEX ancestry_ancestor ON ancestry (ancestor_id, object_id); PRAGMA user_version = 2;",
           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    // check only reads: it says what brings the store up to date and leaves it as it is.
    const HostResult older = RunHost(dir.path, "check");
    EXPECT_NE(older.exitCode, 0);
    EXPECT_NE(older.err.find("REPOSITORY_E_OLDER_STORE"), std::string::npos) << older.err;
    EXPECT_NE(older.err.find("check --mend brings this one up to date"), std::string::npos) << older.err;
    const HostResult upgraded = RunHost(dir.path, "check --mend");
    EXPECT_EQ(upgraded.exitCode, 0) << upgraded.out << upgraded.err;
    EXPECT_EQ(upgraded.out, "ok\n");
    EXPECT_EQ(RunHost(dir.path, "check").out, "ok\n");
    EXPECT_EQ(ancestryRows(), before);
}

// Rows written by another program in another order than depth first (a bag's rows after the next
// bag) still read into their bags, and read as unchanged; a row whose bag is missing, or comes
// after it, is damage.
TEST_F(StoreFile, RowsInAnyOrderReadIntoTheirBags) {
    const LONG id = MakeObject(u"ordered");
    const std::string object = std::to_string(id);
    const auto row = [&](int node, int parent, const char* nameHex, int vt, const char* value) {
        return "INSERT INTO properties (object_id, node, parent_node, name, flags, vt, value) VALUES (" + object +
               ", " + std::to_string(node) + ", " + std::to_string(parent) + ", X'" + nameHex + "', 0, " +
               std::to_string(vt) + ", " + value + ");";
    };
    RawSql(path, row(1001, 0, "4100", VT_DISPATCH, "NULL") + row(1002, 0, "4200", VT_DISPATCH, "NULL") +
                     row(1003, 1001, "7800", VT_I4, "1") + row(1004, 1002, "7900", VT_I4, "2") +
                     row(1005, 1001, "7a00", VT_I4, "3"));
    {
        std::unique_ptr<SqliteRepository> store;
        ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
        CComPtr<RepositoryInfoObject> read;
        ASSERT_EQ(store->OpenObject(id, read), S_OK);
        const auto value = [&](const char16_t* bag, const char16_t* name) {
            CComVariant nested, got;
            CComPtr<IPropBagProperty> property, inner;
            if (FAILED(read->Bag()->get_Item(CComVariant(bag), &property))) return LONG(-1);
            property->get_Value(&nested);
            CComQIPtr<IPropBag> nestedBag(nested.pdispVal);
            if (!nestedBag || FAILED(nestedBag->get_Item(CComVariant(name), &inner))) return LONG(-1);
            inner->get_Value(&got);
            return got.lVal;
        };
        EXPECT_EQ(value(u"A", u"x"), 1);
        EXPECT_EQ(value(u"B", u"y"), 2);
        EXPECT_EQ(value(u"A", u"z"), 3);
        bool changed = true;
        EXPECT_EQ(read->IsChanged(changed), S_OK);
        EXPECT_FALSE(changed);
    }
    for (const std::string& damage : {row(1006, 1500, "7700", VT_I4, "4"),   // no bag of that node
                                      row(1007, 1008, "7700", VT_I4, "4") + row(1008, 0, "4300", VT_DISPATCH, "NULL")}) {
        SCOPED_TRACE(damage);
        RawSql(path, damage);
        std::unique_ptr<SqliteRepository> store;
        ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
        CComPtr<RepositoryInfoObject> read;
        EXPECT_EQ(store->OpenObject(id, read), E_FAIL);
        RawSql(path, "DELETE FROM properties WHERE object_id = " + object + " AND node > 1005");
    }
}
