// The store in a file on several threads: each thread reads on a connection of its own, reads go
// on while another connection holds the write lock, and new objects made on many threads at once
// get IDs of their own and are all stored. A store opened to read waits for another program's write
// and never reads what it has not committed, also once that program died mid-transaction.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_runner.h"
#include "repository/repositoryerrors.h"
#include "repository/sqliterepository.h"
#include "store_writer.h"
#include "test_support.h"

using namespace repository;
using testsupport::ErrorText;

namespace {

struct StoreThreads : ::testing::Test {
    TempDataDir dir;
    std::string path = dir.path + "/repository.db";
    std::unique_ptr<SqliteRepository> store;

    void SetUp() override {
        ASSERT_EQ(SqliteRepository::Open(path, store), S_OK);
        sqlite3* db = nullptr;
        ASSERT_EQ(store->Database(db), S_OK);  // made now
    }
    LONG Make(const std::u16string& title) {
        CComPtr<RepositoryInfoObject> object;
        EXPECT_EQ(store->NewObject(u"KorvaneEnterprise.Folder", title, object), S_OK);
        if (!object) return 0;
        EXPECT_EQ(store->Commit(object), S_OK);
        return object->Id();
    }
    std::u16string Title(LONG id) {
        CComPtr<RepositoryInfoObject> object;
        if (FAILED(store->OpenObject(id, object))) return u"(unread)";
        CComBSTR title;
        object->get_Title(&title);
        return title.str();
    }
    // The version the object was read at; -1 when it cannot be read.
    long Version(LONG id) {
        CComPtr<RepositoryInfoObject> object;
        CComVariant value;
        if (FAILED(store->OpenObject(id, object)) || FAILED(object->get_Property(CComBSTR(u"QO_VERSION"), &value)) ||
            value.vt != VT_I4)
            return -1;
        return value.lVal;
    }
};

TEST_F(StoreThreads, ReadsGoOnWhileAnotherConnectionHoldsTheWriteLock) {
    const LONG id = Make(u"Stored");
    // Another program's transaction, between its write and its commit.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; UPDATE object_versions SET version = 7", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Read at once from this thread and another, each seeing what is committed.
    EXPECT_EQ(Version(id), 1);
    long fromThread = 0;
    std::thread([&] { fromThread = Version(id); }).join();
    EXPECT_EQ(fromThread, 1);
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

TEST_F(StoreThreads, ObjectsMadeOnEightThreadsAtOnceAreAllStored) {
    constexpr int kThreads = 8, kEach = 10;
    std::vector<std::vector<LONG>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) made[size_t(t)].push_back(Make(u"T" + std::u16string(1, char16_t(u'0' + t))));
        });
    for (std::thread& thread : threads) thread.join();

    std::set<LONG> ids;
    for (int t = 0; t < kThreads; ++t)
        for (LONG id : made[size_t(t)]) {
            EXPECT_TRUE(ids.insert(id).second) << "ID " << id << " handed out twice";
            EXPECT_EQ(Title(id), u"T" + std::u16string(1, char16_t(u'0' + t)));
        }
    EXPECT_EQ(ids.size(), size_t(kThreads * kEach));
    std::vector<StoredObject> stored;
    ASSERT_EQ(store->ListObjects(u"KorvaneEnterprise.Folder", stored), S_OK);
    EXPECT_EQ(stored.size(), size_t(kThreads * kEach));
}

// A store kept in a rollback journal (its folder could not keep a write-ahead log), and another
// program's transaction that has written part of its change into the file and not committed it:
// while it lives, a reader waits for it, then is refused.
TEST_F(StoreThreads, AStoreOpenedToReadNeverReadsAWriteNotCommitted) {
    const LONG id = Make(u"Stored");
    store.reset();
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    const char* spill =
        "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 10; CREATE TABLE filler (b BLOB);"
        "BEGIN EXCLUSIVE; UPDATE object_versions SET version = 7;"
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 400)"
        "  INSERT INTO filler SELECT randomblob(4000) FROM n;";
    ASSERT_EQ(sqlite3_exec(writer, spill, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(writer);
    // The uncommitted change is in the file: a read that takes no lock meets it.
    EXPECT_EQ(ReadAsItLies(path, "SELECT max(version) FROM object_versions"), "7")
        << "the change did not reach the file; the case shows nothing";

    // Refused once the writer holds the store longer than a reader waits; never read as it is.
    std::unique_ptr<SqliteRepository> reader;
    EXPECT_EQ(SqliteRepository::Open(path, reader, StoreAccess::ReadOnly), E_FAIL) << "read beside the writer";
    EXPECT_NE(ErrorText().find("Cannot read the schema version: database is locked"), std::string::npos);
    reader.reset();

    ASSERT_EQ(sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(writer);
    ASSERT_EQ(SqliteRepository::Open(path, reader, StoreAccess::ReadOnly), S_OK);
    CComPtr<RepositoryInfoObject> object;
    ASSERT_EQ(reader->OpenObject(id, object), S_OK);
    CComVariant version;
    ASSERT_EQ(object->get_Property(CComBSTR(u"QO_VERSION"), &version), S_OK);
    ASSERT_EQ(version.vt, VT_I4);
    EXPECT_EQ(version.lVal, 1);
}

// The same write, its program killed before it committed: a store opened to read is refused
// beside it, whether it was opened before the writer died or after, and writes nothing; a store
// opened to write rolls it back. In TRUNCATE and PERSIST modes the journal stays after every
// commit without being hot, and is read beside.
TEST_F(StoreThreads, AStoreOpenedToReadRefusesAWriteInterruptedBesideIt) {
    const LONG id = Make(u"Stored");
    store.reset();
    for (const char* mode : {"DELETE", "TRUNCATE", "PERSIST"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(CommitAsAnotherProgram(path, mode));
        std::unique_ptr<SqliteRepository> before;
        ASSERT_EQ(SqliteRepository::Open(path, before, StoreAccess::ReadOnly), S_OK) << ErrorText();
        const auto version = [id](SqliteRepository& reader) {
            CComPtr<RepositoryInfoObject> object;
            CComVariant value;
            const HRESULT hr = reader.OpenObject(id, object);
            if (FAILED(hr)) return long(hr);
            object->get_Property(CComBSTR(u"QO_VERSION"), &value);
            return value.vt == VT_I4 ? long(value.lVal) : -1L;
        };
        EXPECT_EQ(version(*before), 1);

        ASSERT_TRUE(KillWriterMidTransaction(path, mode, {"UPDATE object_versions SET version = 7"}));
        ASSERT_EQ(ReadAsItLies(path, "SELECT max(version) FROM object_versions"), "7")
            << "the change did not reach the file; the case shows nothing";
        EXPECT_EQ(version(*before), long(REPOSITORY_E_INTERRUPTED_WRITE));
        const std::string said = ErrorText();
        EXPECT_NE(said.find("A write to the repository "), std::string::npos) << said;
        EXPECT_NE(said.find("-journal: nothing was read."), std::string::npos) << said;
        EXPECT_NE(said.find("such as calhost --data " + dir.path + " check --mend."), std::string::npos) << said;
        std::unique_ptr<SqliteRepository> after;
        EXPECT_EQ(SqliteRepository::Open(path, after, StoreAccess::ReadOnly), REPOSITORY_E_INTERRUPTED_WRITE);
        EXPECT_TRUE(SqliteRepository::WriteInterrupted(path));
        EXPECT_EQ(ReadAsItLies(path, "SELECT max(version) FROM object_versions"), "7") << "a reader rolled it back";

        std::unique_ptr<SqliteRepository> writer;
        ASSERT_EQ(SqliteRepository::Open(path, writer), S_OK) << ErrorText();
        EXPECT_EQ(version(*writer), 1);
        writer.reset();
        EXPECT_FALSE(SqliteRepository::WriteInterrupted(path));
        EXPECT_EQ(version(*before), 1);
        ASSERT_EQ(SqliteRepository::Open(path, after, StoreAccess::ReadOnly), S_OK) << ErrorText();
        EXPECT_EQ(version(*after), 1);
    }
}

}  // namespace
