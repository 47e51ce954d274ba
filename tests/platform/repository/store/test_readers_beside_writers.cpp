// Reads of a store beside other programs at work on it (tests/store_churn.py): whoever reads it (a
// user who may not write the data folder, root on a folder without write bits, a user who may
// write it), each `calhost list` answers one committed state of the store, or is refused with a
// message: never two commits mixed, never a change rolled back, never a calendar lost or listed
// twice. Beside calhost's own writer no read is refused.
//
// The store holds many calendars, so that a list takes a while and the writers change the store in
// the middle of it. A list reads them in the order of the titles' index: the first calendar
// ("Alpha N") lies at one end of it and the last ("Omega N") at the other, so that a read that takes
// one from one commit and the other from another shows it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host_runner.h"
#include "patience.h"
#include "store_churn.h"

namespace {

using namespace storechurn;

constexpr int kCalendars = 40000;  // besides the first, which calhost makes
constexpr int kReads = 40;

void Shell(const std::string& command) { ASSERT_EQ(system(command.c_str()), 0) << command; }

// Who reads: a user who may not write the folder (nobody, in a process that drops to that user);
// root on a folder without write bits, which calhost reads as one that may not be written; a user
// who may write the folder.
enum class Reader { Nobody, RootNoWriteBits, MayWrite };
// Who writes beside it, root (the folder is root's): another program in write-ahead-log mode,
// committing the first and the last calendar's titles together; another program that switches the
// store to a rollback journal, writes titles into the file and rolls them back; calhost new.
enum class Writer { LogPairs, RolledBack, CalhostNew };

struct Case {
    Reader reader;
    Writer writer;
};

std::string Name(const Case& c) {
    return std::string(c.reader == Reader::Nobody            ? "Nobody"
                       : c.reader == Reader::RootNoWriteBits ? "RootNoWriteBits"
                                                             : "MayWrite") +
           (c.writer == Writer::LogPairs     ? "_LogPairs"
            : c.writer == Writer::RolledBack ? "_RolledBack"
                                             : "_CalhostNew");
}

class ReadsBesideWriters : public ::testing::TestWithParam<Case> {};

TEST_P(ReadsBesideWriters, EachReadIsOneCommittedState) {
    const Case c = GetParam();
    if (c.reader != Reader::MayWrite && !RunsAsRoot())
        GTEST_SKIP() << "needs root: a writer may write the folder that the reader may not";
    static const Grown grown(kCalendars, false);
    ASSERT_EQ(grown.fault, "");

    TempDataDir data;
    const std::string folder = data.path + "/data", store = folder + "/repository.db", stop = data.path + "/stop";
    Shell("chmod 0755 '" + data.path + "' && cp -a '" + grown.folder + "' '" + folder + "'");
    ASSERT_TRUE(KeptInLog(store));
    ASSERT_FALSE(There(store + "-wal") || There(store + "-shm")) << "a clean close leaves no log";
    if (c.reader == Reader::RootNoWriteBits) {
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    }

    const std::vector<std::string> churn =
        c.writer == Writer::LogPairs
            ? Churn({"pairs", store, stop, std::to_string(grown.first), std::to_string(grown.last)})
        : c.writer == Writer::RolledBack ? Churn({"rollbacks", store, stop})
                                         : Churn({"new", CAL_HOST_PATH, folder, stop});
    Child writer(churn);
    ASSERT_TRUE(writer.ReadUntil("ready\n")) << writer.End().err;

    // As many reads as kReads, or as come within patience (a guard against a hang, not a verdict).
    const auto end = std::chrono::steady_clock::now() + kPatience;
    int reads = 0, answered = 0;
    Shown shown;
    std::vector<std::string> faults, refusals;
    for (; reads < kReads && std::chrono::steady_clock::now() < end; ++reads) {
        const HostResult r = List(folder, c.reader == Reader::Nobody);
        if (r.exitCode == 0) {
            ++answered;
            if (std::string fault = grown.Fault(r.out, shown); !fault.empty())
                faults.push_back(fault);
        } else if (r.exitCode > 0 && r.out.empty() && !r.err.empty()) {
            refusals.push_back(r.err);
        } else {
            faults.push_back("exit " + std::to_string(r.exitCode) + " with " + std::to_string(r.out.size()) +
                             " bytes printed: " + r.err);
        }
    }
    Shell("touch '" + stop + "'");
    const HostResult wrote = writer.End();
    ASSERT_EQ(wrote.exitCode, 0) << wrote.err;
    std::map<std::string, long> counts = Counts(wrote.out);

    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << reads
                                << " reads answered what was never committed; the first:\n"
                                << Firsts(faults);
    if (c.writer == Writer::CalhostNew) {
        // calhost's writer never keeps a reader out.
        EXPECT_TRUE(refusals.empty()) << refusals.size() << " of " << reads
                                      << " reads refused beside calhost new; the first:\n"
                                      << Firsts(refusals);
    }
    if (c.writer == Writer::RolledBack) {
        EXPECT_GT(counts["spilled"], 0) << "the change never lay in the file: the case shows nothing\n" << wrote.err;
    } else {
        // A store that refuses every read beside a writer in write-ahead-log mode serves no one.
        EXPECT_GT(answered, 0) << "every read was refused: " << Firsts(refusals);
    }

    // Once the writer is done, a read answers its last commit.
    const HostResult after = List(folder, c.reader == Reader::Nobody);
    ASSERT_EQ(after.exitCode, 0) << after.err;
    ASSERT_EQ(grown.Fault(after.out, shown), "");
    EXPECT_EQ(shown.alpha, c.writer == Writer::LogPairs ? std::to_string(counts["last"]) : "0");
    EXPECT_EQ(shown.made, c.writer == Writer::CalhostNew ? counts["made"] : 0);
    chmod(folder.c_str(), 0755);
}

// A log left beside the store without its index (the files copied as they lay while a writer had
// them open), which a user who may not write the folder cannot rebuild: with no program at work on
// the store, a read as that user waits for the store to settle, then is refused naming what it met and
// the mend, which a user who may write the folder makes; then it reads what the log held.
TEST(ALogWithoutItsIndex, IsRefusedToAReaderWhoMayNotWriteNamingTheMend) {
    if (!RunsAsRoot()) GTEST_SKIP() << "needs root: the reader may not write the folder that root's writer does";
    TempDataDir made, copied;
    const std::string from = made.path + "/data", folder = copied.path + "/data", store = from + "/repository.db";
    ASSERT_EQ(RunHost(from, "new 'Alpha'").exitCode, 0);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA wal_autocheckpoint = 0; UPDATE object_versions SET version = version + 1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(writer);
    Shell("chmod 0755 '" + copied.path + "' && mkdir '" + folder + "' && cp '" + from + "/registry.txt' '" + store +
          "' '" + store + "-wal' '" + folder + "/'");
    sqlite3_close(writer);
    ASSERT_TRUE(There(folder + "/repository.db-wal"));
    ASSERT_FALSE(There(folder + "/repository.db-shm"));

    const HostResult refused = List(folder, true);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("REPOSITORY_E_NOT_READABLE_NOW"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("a log lies beside it without its index"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("calhost --data " + folder + " check --mend"), std::string::npos) << refused.err;
    EXPECT_FALSE(There(folder + "/repository.db-shm")) << "the reader wrote beside the store";

    ASSERT_EQ(RunHost(folder, "check --mend").out, "ok\n");
    const HostResult read = List(folder, true);
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_NE(read.out.find("\tAlpha\n"), std::string::npos) << read.out;
}

// Root's calhost does not write a folder without write bits (calhost new refuses it), so that
// reader has no case beside calhost's writer.
INSTANTIATE_TEST_SUITE_P(
    ReadersAndWriters, ReadsBesideWriters,
    ::testing::Values(Case{Reader::Nobody, Writer::LogPairs}, Case{Reader::Nobody, Writer::RolledBack},
                      Case{Reader::Nobody, Writer::CalhostNew}, Case{Reader::RootNoWriteBits, Writer::LogPairs},
                      Case{Reader::RootNoWriteBits, Writer::RolledBack}, Case{Reader::MayWrite, Writer::LogPairs},
                      Case{Reader::MayWrite, Writer::RolledBack}, Case{Reader::MayWrite, Writer::CalhostNew}),
    [](const ::testing::TestParamInfo<Case>& info) { return Name(info.param); });

}  // namespace
