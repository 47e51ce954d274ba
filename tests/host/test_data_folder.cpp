// The data folder under the commands and under a running console: a read-only store is read by the
// commands that only read and refuses a commit with words that say so; a save of the console to a
// folder that was deleted or replaced under it, or that was made read-only, is refused with a
// message naming the folder (never answered as done), and goes through once the folder is
// writable again.
//
// The system lets root write what is read-only: run as root, these tests run calhost as the user
// nobody (host_runner.h), on folders given to nobody, so that the permissions hold; and as root,
// whom calhost refuses a folder or store that no one may write by its mode, as it refuses others.
#include <gtest/gtest.h>
#include <httplib.h>

#include "host/patient_client.h"
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "host/serve_process.h"
#include "platform/repository/store/raw_sql.h"

namespace {

void Shell(const std::string& command) { ASSERT_EQ(system(command.c_str()), 0) << command; }

std::string Listing(const std::string& folder) {
    HostResult ls;
    FILE* pipe = popen(("ls -A '" + folder + "'").c_str(), "r");
    char buf[256];
    while (pipe && std::fgets(buf, sizeof buf, pipe)) ls.out += buf;
    if (pipe) pclose(pipe);
    return ls.out;
}

// A seeded store in DIR/data with a calendar of two rules, given to the user the tests run
// calhost as. The calendar's ID.
std::string SeededFolder(const std::string& folder) {
    EXPECT_EQ(RunHost(folder, "seed").exitCode, 0);
    HostResult made = RunHost(folder, "new Office");
    EXPECT_EQ(made.exitCode, 0) << made.err;
    const std::string id = made.out.substr(0, made.out.find('\n'));
    EXPECT_EQ(RunHost(folder, "call --commit " + id, "Days.Add 1 1 2008 31 12 2008 2\nDays.Add 0 0 0 0 0 0 3 2\n").exitCode, 0);
    GiveToUnprivileged(folder);
    return id;
}

// The commands that only read, read a store whose folder or file is read-only; a commit is
// refused in words that say why, and nothing is written (not even SQLite's files beside it).
TEST(DataFolder, AReadOnlyStoreIsReadAndACommitToItIsRefused) {
    struct {
        const char* what;
        const char* chmod;  // what is made read-only, under DIR
    } rows[] = {{"folder and file", "a-w '%s' '%s'/*"}, {"file alone", "a-w '%s'/repository.db"}, {"folder alone", "a-w '%s'"}};
    for (const auto& row : rows) {
        TempDataDir data;
        const std::string folder = data.path + "/data";
        const std::string id = SeededFolder(folder);
        const std::string rules = RunHost(folder, "rules " + id).out;
        ASSERT_EQ(rules, "1 1 2008 31 12 2008 2 0 1\n0 0 0 0 0 0 3 2 2\n");
        char chmod[512];
        std::snprintf(chmod, sizeof chmod, row.chmod, folder.c_str(), folder.c_str());
        Shell(std::string("chmod ") + chmod);
        const std::string before = Listing(folder);
        const auto stored = [&] {  // the store's bytes and its log's
            std::string bytes;
            for (const char* file : {"/repository.db", "/repository.db-wal"}) {
                std::ifstream in(folder + file, std::ios::binary);
                std::stringstream all;
                all << in.rdbuf();
                bytes += all.str() + '|';
            }
            return bytes;
        };
        const std::string storedBefore = stored();

        struct {
            std::string args;
            std::string out;  // what it prints among its lines
        } reads[] = {
            {"list", id + "\tOffice\n"},
            {"rules " + id, rules},
            {"check", "ok\n"},
            {"call " + id + " RunDay 8 1 2008", "true\n"},
            {"month " + id + " 2008 1", " 7*  8*  9  "},
            {"query \"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_NAME = 'Office'\"", id + "\tOffice\n"},
        };
        for (const auto& read : reads) {
            HostResult r = RunHost(folder, read.args, "", Unprivileged());
            EXPECT_EQ(r.exitCode, 0) << row.what << ": " << read.args << ": " << r.err;
            EXPECT_NE(r.out.find(read.out), std::string::npos) << row.what << ": " << read.args << ": " << r.out;
        }
        // Refused to its owner and to root, whom the system would let write it.
        for (const std::string& as : {Unprivileged(), std::string()}) {
            HostResult commit = RunHost(folder, "call --commit " + id + " Days.Add 1 1 2009 1 1 2009", "", as);
            EXPECT_NE(commit.exitCode, 0) << row.what << " " << as;
            EXPECT_NE(commit.err.find("REPOSITORY_E_STORE_READ_ONLY: The data folder " + folder +
                                      " or the repository in it is read-only"),
                      std::string::npos)
                << row.what << " " << as << ": " << commit.err;
        }
        EXPECT_EQ(Listing(folder), before) << row.what;
        EXPECT_TRUE(stored() == storedBefore) << row.what;
        Shell("chmod -R u+w '" + folder + "'");
        EXPECT_EQ(RunHost(folder, "rules " + id).out, rules) << row.what;
    }
}

// A store an earlier version made (no ID mark, schema 3): the commands that only read leave it
// byte for byte as it is (nothing in its log either) and say which command brings it up to date;
// check --mend does, and then they read it.
TEST(DataFolder, TheCommandsThatReadNeverRewriteAnOlderStore) {
    TempDataDir data;
    const std::string folder = data.path + "/data";
    const std::string id = SeededFolder(folder);
    const std::string store = folder + "/repository.db";
    RawSql(store, "DROP TABLE id_mark; DROP TABLE retired_ids; PRAGMA user_version = 3;");
    const auto bytes = [&] {
        std::ifstream in(store, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    };
    // Nothing written to the store, nor waiting in its log to be written.
    const auto logged = [&] {
        struct stat log {};
        return stat((store + "-wal").c_str(), &log) == 0 ? log.st_size : 0;
    };
    const std::string before = bytes();
    ASSERT_EQ(logged(), 0);
    const std::string reads[] = {"list", "rules " + id, "check", "call " + id + " Title", "month " + id + " 2008 1",
                                 "query \"SELECT QO_ID FROM VY_SYSTEMOBJECTS\""};
    for (const std::string& read : reads) {
        const HostResult r = RunHost(folder, read);
        EXPECT_NE(r.exitCode, 0) << read;
        EXPECT_NE(r.err.find("REPOSITORY_E_OLDER_STORE"), std::string::npos) << read << ": " << r.err;
        EXPECT_NE(r.err.find("calhost --data " + folder + " check --mend brings this one up to date"),
                  std::string::npos)
            << read << ": " << r.err;
        EXPECT_EQ(bytes(), before) << read;
        EXPECT_EQ(logged(), 0) << read;
    }
    const HostResult mended = RunHost(folder, "check --mend");
    EXPECT_EQ(mended.exitCode, 0) << mended.err;
    EXPECT_EQ(mended.out, "ok\n");
    EXPECT_NE(RunHost(folder, "list").out.find(id + "\tOffice\n"), std::string::npos);
    EXPECT_EQ(RunHost(folder, "check").out, "ok\n");
}

// The console of one data folder, logged on, and the properties form of one calendar.
struct Console {
    Console(const std::string& folder, bool unprivileged)
        : serve(folder, {}, {}, unprivileged), client("127.0.0.1", serve.port) {
        client.set_url_encode(false);
        session = serve.LogOn();
    }
    // Saves the calendar's properties with a new title: the answer (the form's, when there is
    // no form to save).
    httplib::Result Rename(const std::string& id, const std::string& title) {
        auto form = client.Get(session + "infoobject.tzq?action=-10005&id=" + id + "&cmd=prop");
        std::smatch m;
        if (!form || !std::regex_search(form->body, m, std::regex("id=\"propertiesForm\" method=\"post\" action=\"([^\"]+)\"")))
            return form;
        const std::string action = std::regex_replace(std::string(m[1]), std::regex("&amp;"), "&");
        return client.Post(action, httplib::Headers{{"Origin", serve.Origin()}}, "calendarName=" + title + "&calendarDesc=",
                           "application/x-www-form-urlencoded");
    }
    ServeProcess serve;
    PatientClient client;
    std::string session;  // the session's home, "/console/ID/adm/"
};

// A save to a data folder that was deleted, moved away or replaced under the console is refused
// with the folder named and what can be done (never "try again", which cannot help); nothing is
// written anywhere. A folder or file moved back takes the next save; a replaced one keeps saying
// that a restart is needed.
TEST(DataFolder, ASaveToAFolderDeletedOrReplacedUnderTheConsoleIsRefused) {
    enum class Change { Deleted, MovedAway, FileMovedAway, Replaced };
    for (Change change : {Change::Deleted, Change::MovedAway, Change::FileMovedAway, Change::Replaced}) {
        TempDataDir data;
        const std::string folder = data.path + "/data";
        const std::string id = SeededFolder(folder);
        Console console(folder, false);
        ASSERT_GT(console.serve.port, 0) << console.serve.Err();
        auto saved = console.Rename(id, "First");
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->status, 303) << saved->body;

        const std::string away = change == Change::FileMovedAway ? folder + "/moved" : folder + ".old";
        if (change == Change::Deleted) Shell("rm -r '" + folder + "'");
        if (change == Change::MovedAway || change == Change::Replaced) Shell("mv '" + folder + "' '" + away + "'");
        if (change == Change::FileMovedAway) Shell("mkdir '" + away + "' && mv '" + folder + "'/repository.db* '" + away + "'");
        if (change == Change::Replaced) SeededFolder(folder);
        const std::string replacedList = change == Change::Replaced ? RunHost(folder, "list").out : "";

        const std::string said =
            change == Change::Replaced
                ? "The repository in the data folder " + folder +
                      " was replaced by another file after calhost opened it, so nothing was saved, and nothing can be "
                      "until calhost is restarted: restart it to use the repository now in the folder."
            : change == Change::FileMovedAway
                ? "The repository in the data folder " + folder +
                      " was deleted or moved away after calhost opened it, so nothing was saved. Move the file back "
                      "to save again, or restart calhost to use the folder as it is now."
                : "The data folder " + folder +
                      " was deleted or moved away after calhost opened the repository in it, so nothing was saved. Move "
                      "the folder back to save again, or restart calhost on a data folder that is there.";
        for (const char* title : {"Second", "Third"}) {
            auto refused = console.Rename(id, title);
            ASSERT_TRUE(refused) << int(change);
            EXPECT_NE(refused->status, 303) << int(change);
            EXPECT_NE(refused->body.find(said), std::string::npos) << int(change) << refused->body;
            EXPECT_EQ(refused->body.find("try again"), std::string::npos) << int(change) << refused->body;
            if (change == Change::Deleted || change == Change::Replaced) continue;
            // Moved back: the next save goes through.
            if (change == Change::MovedAway) Shell("mv '" + away + "' '" + folder + "'");
            if (change == Change::FileMovedAway) Shell("mv '" + away + "'/repository.db* '" + folder + "'");
            auto back = console.Rename(id, "Back");
            ASSERT_TRUE(back) << int(change);
            EXPECT_EQ(back->status, 303) << int(change) << back->body;
            break;
        }
        EXPECT_EQ(console.serve.Stop(SIGTERM), 0);
        EXPECT_NE(console.serve.Err().find("calhost: page error: " + said), std::string::npos) << console.serve.Err();
        if (change == Change::MovedAway || change == Change::FileMovedAway) {
            EXPECT_NE(RunHost(folder, "list").out.find(id + "\tBack\n"), std::string::npos) << int(change);
        }
        if (change == Change::Replaced) {
            EXPECT_NE(RunHost(away, "list").out.find(id + "\tFirst\n"), std::string::npos) << int(change);
            EXPECT_EQ(RunHost(folder, "list").out, replacedList);
        }
    }
}

// A save to a folder or store made read-only under the console is refused in words that say so,
// and the next save after it is writable again goes through, without a restart. So it is for a
// console that root serves too, whom the system would let write it.
TEST(DataFolder, ASaveToAReadOnlyFolderIsRefusedUntilItIsWritableAgain) {
    const struct {
        bool unprivileged;
        const char* what;  // made read-only
    } rows[] = {{true, "'%s' '%s'/repository.db"}, {true, "'%s'/repository.db"},
                {false, "'%s' '%s'/repository.db"}, {false, "'%s'/repository.db"}};
    for (const auto& [unprivileged, what] : rows) {
        SCOPED_TRACE(unprivileged ? "unprivileged" : "as the tests run (root, where they run as root)");
        TempDataDir data;
        const std::string folder = data.path + "/data";
        const std::string id = SeededFolder(folder);
        Console console(folder, unprivileged);
        ASSERT_GT(console.serve.port, 0) << console.serve.Err();
        char paths[512];
        std::snprintf(paths, sizeof paths, what, folder.c_str(), folder.c_str());
        Shell(std::string("chmod a-w ") + paths);

        auto refused = console.Rename(id, "Locked");
        ASSERT_TRUE(refused) << what;
        EXPECT_NE(refused->status, 303) << what;
        EXPECT_NE(refused->body.find("The data folder " + folder + " or the repository in it is read-only."),
                  std::string::npos)
            << what << refused->body;

        Shell(std::string("chmod u+w ") + paths);
        auto saved = console.Rename(id, "Unlocked");
        ASSERT_TRUE(saved) << what;
        EXPECT_EQ(saved->status, 303) << what << saved->body;
        EXPECT_EQ(console.serve.Stop(SIGTERM), 0);
        EXPECT_NE(RunHost(folder, "list").out.find(id + "\tUnlocked\n"), std::string::npos) << what;
    }
}

}  // namespace
