// A write to the store that another program began and never committed (it was killed after SQLite
// had written part of its change into the file): the commands that read, and a console that may
// not write the folder, never show that change. Beside a store kept in a rollback journal they are
// refused, with the command that rolls the write back, until a program that may write has rolled
// it back; check never answers ok meanwhile. Beside a store in write-ahead-log mode they read what
// was committed. Journals that stay after a commit without being hot (TRUNCATE, PERSIST) are read
// beside as before.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "host/patient_client.h"
#include "host/serve_process.h"
#include "store_writer.h"

namespace {

void Shell(const std::string& command) { ASSERT_EQ(system(command.c_str()), 0) << command; }

// A seeded data folder with the calendar "Office" (Mondays of 2027), made once and copied for each
// case, and what every command that reads answers of it.
struct Committed {
    TempDataDir data;
    std::string folder = data.path + "/data";
    std::string id;
    std::vector<std::string> reads;
    std::map<std::string, HostResult> answers;

    Committed() {
        EXPECT_EQ(RunHost(folder, "seed").exitCode, 0);
        const HostResult made = RunHost(folder, "new Office");
        id = made.out.substr(0, made.out.find('\n'));
        EXPECT_EQ(RunHost(folder, "call --commit " + id + " Days.Add 1 1 2027 31 12 2027 2").exitCode, 0);
        reads = {"list",
                 "rules " + id,
                 "check",
                 "call " + id + " RunDay 4 1 2027",
                 "month " + id + " 2027 1",
                 "query \"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID = " + id + "\""};
        for (const std::string& read : reads) answers[read] = RunHost(folder, read);
        EXPECT_EQ(answers["check"].out, "ok\n");
        EXPECT_EQ(answers["call " + id + " RunDay 4 1 2027"].out, "true\n");
        EXPECT_NE(answers["list"].out.find(id + "\tOffice\n"), std::string::npos);
    }
    // What the dead writer changed: the rule's weekday from Monday to Wednesday, the title.
    std::vector<std::string> Torn() const {
        return {"UPDATE properties SET value = 4 WHERE object_id = " + id + " AND name = " + Utf16Blob("QO_DAYS_OF_WEEK"),
                "UPDATE properties SET value = " + Utf16Blob("TORN Office") + " WHERE object_id = " + id +
                    " AND name = " + Utf16Blob("QO_NAME"),
                "UPDATE objects SET title = 'TORN Office' WHERE id = " + id};
    }
    static const Committed& Store() {
        static const Committed committed;
        return committed;
    }
};

// Where the store lies and who reads it: a folder that can be written; one without write bits,
// read as the tests run (as root, whom calhost treats as one who may not write it); and, where the
// tests run as root, the same read by a user who cannot write it (the user nobody, in a child
// process that drops to it).
enum class Place { Writable, NoWriteBits, NoWriteBitsOtherUser };

struct Case {
    const char* mode;
    Place place;
};

std::string Describe(const Case& c) {
    return std::string(c.mode) + (c.place == Place::Writable       ? " in a folder that can be written"
                                  : c.place == Place::NoWriteBits ? " in a folder without write bits"
                                                                   : " in a folder without write bits, as another user");
}

class InterruptedWrite : public ::testing::TestWithParam<Case> {};

TEST_P(InterruptedWrite, TheCommandsThatReadNeverShowIt) {
    const Case c = GetParam();
    SCOPED_TRACE(Describe(c));
    if (c.place == Place::NoWriteBitsOtherUser && !RunsAsRoot()) GTEST_SKIP() << "needs root to run as another user";
    const Committed& committed = Committed::Store();
    const bool wal = std::string(c.mode) == "WAL";
    TempDataDir data;
    const std::string folder = data.path + "/data";
    const std::string store = folder + "/repository.db";
    Shell("cp -a '" + committed.folder + "' '" + folder + "'");
    if (c.place == Place::NoWriteBitsOtherUser) GiveToUnprivileged(folder);
    const std::string as = c.place == Place::NoWriteBitsOtherUser ? Unprivileged() : "";
    const auto lock = [&] {
        if (c.place != Place::Writable) Shell("chmod a-w '" + folder + "'");
    };
    const auto read = [&](const std::string& args) { return RunHost(folder, args, "", as); };
    const auto answersAsCommitted = [&](const std::string& args) {
        const HostResult r = read(args);
        EXPECT_EQ(r.exitCode, 0) << args << ": " << r.err;
        EXPECT_EQ(r.out, committed.answers.at(args).out) << args;
    };

    // The store in the mode, by a commit of another program: TRUNCATE and PERSIST leave their
    // journal beside it, not hot. It is read as before.
    ASSERT_TRUE(CommitAsAnotherProgram(store, c.mode));
    lock();
    answersAsCommitted("rules " + committed.id);
    answersAsCommitted("check");

    ASSERT_TRUE(KillWriterMidTransaction(store, c.mode, committed.Torn()));
    if (!wal) {
        ASSERT_EQ(ReadAsItLies(store, "SELECT title FROM objects WHERE id = " + committed.id), "TORN Office")
            << "the change did not reach the file: the case shows nothing";
    }
    const std::string storeBefore = Bytes(store), journalBefore = Bytes(store + "-journal");

    for (const std::string& args : committed.reads) {
        const HostResult r = read(args);
        EXPECT_EQ(r.out.find("TORN"), std::string::npos) << args << ": " << r.out;
        if (wal) {
            EXPECT_EQ(r.exitCode, 0) << args << ": " << r.err;
            EXPECT_EQ(r.out, committed.answers.at(args).out) << args;
            continue;
        }
        EXPECT_NE(r.exitCode, 0) << args << ": " << r.out;
        EXPECT_EQ(r.out, "") << args;  // check among them: never "ok"
        EXPECT_NE(r.err.find("REPOSITORY_E_INTERRUPTED_WRITE: A write to the repository "), std::string::npos)
            << args << ": " << r.err;
        EXPECT_NE(r.err.find("was interrupted before it was committed, and what it changed is still to be rolled "
                             "back from "),
                  std::string::npos)
            << args << ": " << r.err;
        EXPECT_NE(r.err.find("calhost --data " + folder + " check --mend rolls the write back"), std::string::npos)
            << args << ": " << r.err;
    }
    if (wal) return;
    // The reads left the store and its journal as they were.
    EXPECT_TRUE(Bytes(store) == storeBefore);
    EXPECT_TRUE(Bytes(store + "-journal") == journalBefore);

    if (c.place != Place::Writable) {
        // Who may not write the folder cannot roll it back either, and is told so.
        const HostResult refused = read("check --mend");
        EXPECT_NE(refused.exitCode, 0) << refused.out;
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("REPOSITORY_E_INTERRUPTED_WRITE"), std::string::npos) << refused.err;
        Shell("chmod u+w '" + folder + "'");
    }
    const HostResult mended = RunHost(folder, "check --mend");
    EXPECT_EQ(mended.exitCode, 0) << mended.err;
    EXPECT_EQ(mended.out, "ok\n");
    EXPECT_NE(mended.err.find("calhost: rolled back a write to " + store + " that was interrupted before it was "
                              "committed"),
              std::string::npos)
        << mended.err;
    lock();
    for (const std::string& args : committed.reads) answersAsCommitted(args);
}

INSTANTIATE_TEST_SUITE_P(
    JournalModesAndPlaces, InterruptedWrite,
    ::testing::Values(Case{"DELETE", Place::Writable}, Case{"DELETE", Place::NoWriteBits},
                      Case{"DELETE", Place::NoWriteBitsOtherUser}, Case{"TRUNCATE", Place::Writable},
                      Case{"TRUNCATE", Place::NoWriteBits}, Case{"TRUNCATE", Place::NoWriteBitsOtherUser},
                      Case{"PERSIST", Place::Writable}, Case{"PERSIST", Place::NoWriteBits},
                      Case{"PERSIST", Place::NoWriteBitsOtherUser}, Case{"WAL", Place::Writable},
                      Case{"WAL", Place::NoWriteBits}, Case{"WAL", Place::NoWriteBitsOtherUser}),
    [](const ::testing::TestParamInfo<Case>& info) {
        return std::string(info.param.mode) + (info.param.place == Place::Writable      ? "_Writable"
                                               : info.param.place == Place::NoWriteBits ? "_NoWriteBits"
                                                                                        : "_NoWriteBitsOtherUser");
    });

// A console serving a folder it may not write (root's, which calhost treats as read-only, or
// another user's) draws the calendar as committed, then refuses it once a writer died beside the
// store, never drawing the dead writer's change; started again beside it, serve refuses to start
// and names the command that mends it.
TEST(InterruptedWriteServed, AConsoleThatMayNotWriteNeverDrawsIt) {
    for (const bool unprivileged : {false, true}) {
        if (unprivileged && !RunsAsRoot()) continue;
        SCOPED_TRACE(unprivileged ? "as another user" : "as the tests run");
        const Committed& committed = Committed::Store();
        TempDataDir data;
        const std::string folder = data.path + "/data";
        const std::string store = folder + "/repository.db";
        Shell("cp -a '" + committed.folder + "' '" + folder + "'");
        if (unprivileged) GiveToUnprivileged(folder);
        ASSERT_TRUE(CommitAsAnotherProgram(store, "DELETE"));
        Shell("chmod a-w '" + folder + "'");
        const std::string page = "infoobject.tzq?action=-10005&id=" + committed.id + "&cmd=prop";
        {
            ServeProcess serve(folder, {}, {}, unprivileged);
            ASSERT_GT(serve.port, 0) << serve.Err();
            const std::string session = serve.LogOn();
            ASSERT_FALSE(session.empty());
            PatientClient client("127.0.0.1", serve.port);
            auto drawn = client.Get(session + page);
            ASSERT_TRUE(drawn);
            EXPECT_EQ(drawn->status, 200);
            EXPECT_NE(drawn->body.find("value=\"Office\""), std::string::npos) << drawn->body;

            ASSERT_TRUE(KillWriterMidTransaction(store, "DELETE", committed.Torn()));
            auto refused = client.Get(session + page);
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->body.find("TORN"), std::string::npos) << refused->body;
            EXPECT_NE(refused->body.find("was interrupted before it was committed"), std::string::npos)
                << refused->body;
            EXPECT_EQ(serve.Stop(SIGTERM), 0) << serve.Err();
        }
        ServeProcess again(folder, {}, {}, unprivileged);
        ASSERT_EQ(again.port, 0) << "served beside the interrupted write";
        EXPECT_EQ(again.WaitEnd(), 1);
        EXPECT_NE(again.Err().find("REPOSITORY_E_INTERRUPTED_WRITE"), std::string::npos) << again.Err();
        EXPECT_NE(again.Err().find("calhost --data " + folder + " check --mend rolls the write back"),
                  std::string::npos)
            << again.Err();
        Shell("chmod u+w '" + folder + "'");
        EXPECT_EQ(RunHost(folder, "check --mend").out, "ok\n");
        EXPECT_EQ(RunHost(folder, "list").out, committed.answers.at("list").out);
    }
}

}  // namespace
