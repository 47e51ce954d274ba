// How a reading connection reads a store in write-ahead-log mode with no log beside it: the file as
// it lies, one committed state a read. A log that another program makes while such a read is under
// way fails the read before it hands out anything of a later state, and the next read goes through
// the log; calhost's writers wait at the log's gate for the read to end instead.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

#include "host_runner.h"
#include "repository/store/readingvfs.h"
#include "raw_sql.h"

using repository::store::LogGate;
using repository::store::OvertakenReadsKept;
using repository::store::ReadingVfs;
using repository::store::ReadsThroughLog;
using repository::store::TakeOvertaken;
using repository::store::WholeReads;

namespace {

bool There(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A store of many pages in write-ahead-log mode, every row "old", with no log beside it.
std::string MakeStore(const std::string& folder) {
    const std::string path = folder + "/store.db";
    RawSql(path,
           "PRAGMA journal_mode = WAL; CREATE TABLE t (x TEXT);"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
           "INSERT INTO t SELECT 'old' || printf('%0500d', i) FROM n;");
    EXPECT_FALSE(There(path + "-wal"));
    return path;
}

sqlite3* OpenReading(const std::string& path) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, ReadingVfs()), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    return db;
}

TEST(ReadingVfs, AReadThatAnotherProgramsLogOvertakesHandsOutNothingOfALaterState) {
    TempDataDir dir;
    const std::string path = MakeStore(dir.path);
    sqlite3* reader = OpenReading(path);
    sqlite3_stmt* rows = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT substr(x, 1, 3) FROM t ORDER BY rowid", -1, &rows, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(rows), SQLITE_ROW);
    EXPECT_FALSE(ReadsThroughLog(reader));
    EXPECT_FALSE(There(path + "-wal")) << "the reader makes no log";

    // Another program writes every row and folds its log into the file, while the read is under way.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "UPDATE t SET x = 'new' || substr(x, 4); PRAGMA wal_checkpoint(TRUNCATE);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    int rc, old = 1;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)), "old");
        ++old;
    }
    EXPECT_EQ(rc, SQLITE_IOERR) << "read past the change: " << old << " rows";
    EXPECT_EQ(sqlite3_extended_errcode(reader), SQLITE_IOERR_READ);
    EXPECT_LT(old, 2000);
    EXPECT_TRUE(TakeOvertaken());

    // Read again, through the writer's log: the state it committed, whole.
    sqlite3_reset(rows);
    int fresh = 0;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW)
        fresh += std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0))) == "new";
    EXPECT_EQ(rc, SQLITE_DONE);
    EXPECT_EQ(fresh, 2000);
    EXPECT_TRUE(ReadsThroughLog(reader));
    sqlite3_finalize(rows);
    sqlite3_close(reader);
    sqlite3_close(writer);
}

// A read made again whole (store/readwhole.h) that a log overtook keeps the store's shared lock until
// it is made again: another program that turns the store out of write-ahead log (which folds the log
// into the file and removes it) cannot do so before the read is made again, through that log; where
// it is not made again, the lock goes as the read is given up.
TEST(ReadingVfs, ALogThatOvertookAReadStaysUntilTheReadIsMadeAgain) {
    TempDataDir dir;
    const std::string path = MakeStore(dir.path);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    const auto turn = [&](const char* mode) {
        sqlite3_stmt* turned = nullptr;
        std::string now;
        if (sqlite3_prepare_v2(writer, (std::string("PRAGMA journal_mode = ") + mode).c_str(), -1, &turned,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(turned) == SQLITE_ROW)
            now = reinterpret_cast<const char*>(sqlite3_column_text(turned, 0));
        sqlite3_finalize(turned);
        return now;
    };
    sqlite3* reader = OpenReading(path);
    // Reads every row whole; the writer commits in the middle of the first read (its log stays).
    const auto read = [&](bool overtake) {
        WholeReads whole;
        sqlite3_stmt* rows = nullptr;
        int fresh = 0, count = 0;
        EXPECT_EQ(sqlite3_prepare_v2(reader, "SELECT substr(x, 1, 3) FROM t", -1, &rows, nullptr), SQLITE_OK);
        while (sqlite3_step(rows) == SQLITE_ROW) {
            fresh += std::string(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0))) == "new";
            if (++count == 1 && overtake)
                EXPECT_EQ(sqlite3_exec(writer, "UPDATE t SET x = 'new' || substr(x, 4)", nullptr, nullptr, nullptr),
                          SQLITE_OK);
        }
        sqlite3_finalize(rows);
        return fresh;
    };

    {
        OvertakenReadsKept kept;
        read(true);
        ASSERT_TRUE(TakeOvertaken());
        ASSERT_TRUE(There(path + "-wal"));
        EXPECT_EQ(turn("DELETE"), "") << "the log was taken away before the read was made again";
        EXPECT_TRUE(There(path + "-wal"));
        EXPECT_EQ(read(false), 2000) << "made again through the log";
        EXPECT_FALSE(TakeOvertaken());
        EXPECT_TRUE(ReadsThroughLog(reader));
    }
    sqlite3_close(reader);
    ASSERT_EQ(turn("DELETE"), "delete");
    ASSERT_EQ(turn("WAL"), "wal");
    ASSERT_FALSE(There(path + "-wal"));

    // Given up after the overtaken read: the lock goes with the read.
    reader = OpenReading(path);
    {
        OvertakenReadsKept kept;
        read(true);
        ASSERT_TRUE(TakeOvertaken());
    }
    EXPECT_EQ(turn("DELETE"), "delete");
    EXPECT_FALSE(There(path + "-wal"));
    sqlite3_close(reader);
    sqlite3_close(writer);
}

TEST(ReadingVfs, EachReadOfTheFileAsItLiesSeesTheLastCommit) {
    TempDataDir dir;
    const std::string path = MakeStore(dir.path);
    sqlite3* reader = OpenReading(path);
    const auto first = [&] {
        sqlite3_stmt* read = nullptr;
        std::string value;
        if (sqlite3_prepare_v2(reader, "SELECT substr(x, 1, 3) FROM t WHERE rowid = 1000", -1, &read, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(read) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(read, 0));
        sqlite3_finalize(read);
        return value;
    };
    EXPECT_EQ(first(), "old");
    // A writer in write-ahead-log mode that does not touch the header's change counter (page 1 is
    // not written), and ends: its log folded into the file and removed.
    RawSql(path, "UPDATE t SET x = 'new' || substr(x, 4) WHERE rowid = 1000");
    ASSERT_FALSE(There(path + "-wal"));
    EXPECT_EQ(first(), "new") << "a page kept from the read before";
    EXPECT_FALSE(ReadsThroughLog(reader));
    sqlite3_close(reader);
}

TEST(ReadingVfs, CalhostsWritersWaitAtTheGateForAReadOfTheFileAsItLies) {
    TempDataDir dir;
    const std::string path = MakeStore(dir.path);
    sqlite3* reader = OpenReading(path);
    sqlite3_stmt* rows = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT x FROM t", -1, &rows, nullptr), SQLITE_OK);
    LogGate writer;
    ASSERT_TRUE(writer.Open(path, true));
    EXPECT_TRUE(writer.TryPass()) << "no read under way";
    writer.Leave();

    ASSERT_EQ(sqlite3_step(rows), SQLITE_ROW);
    EXPECT_FALSE(writer.TryPass()) << "a read of the file as it lies is under way";
    LogGate otherReader;
    ASSERT_TRUE(otherReader.Open(path, false));
    EXPECT_TRUE(otherReader.TryPass()) << "readers share it";
    otherReader.Leave();
    sqlite3_reset(rows);
    EXPECT_TRUE(writer.TryPass()) << "the read ended";

    // While a writer holds it, a read of the file as it lies waits for it, as for a busy store.
    sqlite3_busy_timeout(reader, 0);
    EXPECT_EQ(sqlite3_step(rows), SQLITE_BUSY);
    sqlite3_reset(rows);
    writer.Leave();
    EXPECT_EQ(sqlite3_step(rows), SQLITE_ROW);
    sqlite3_finalize(rows);
    sqlite3_close(reader);
}

}  // namespace
