// calhost serve run by a user who may not write the data folder (the user nobody, on root's folder
// of mode 0755): it starts on the store as it lies, a store in write-ahead-log mode with no log
// beside it among them, and serves it read-only: each commit of another process is on the next
// page, a save is refused with the folder named, and a journal mode another program sets, or a
// writer of calhost sets back, never leaves it failing pages.
//
// The tests run calhost as nobody from root: without root they are skipped.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/patient_client.h"
#include "host/serve_process.h"
#include "store_writer.h"

namespace {

void Shell(const std::string& command) { ASSERT_EQ(system(command.c_str()), 0) << command; }

// The journal mode the store's header says it is kept in: "wal", or "rollback".
std::string HeaderMode(const std::string& store) {
    const std::string header = Bytes(store).substr(0, 20);
    if (header.size() < 20) return "(no header)";
    if (header[18] == 2 && header[19] == 2) return "wal";
    if (header[18] == 1 && header[19] == 1) return "rollback";
    return "(unknown)";
}

// The files SQLite keeps beside the store that are there now.
std::string Beside(const std::string& store) {
    std::string there;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        struct stat st {};
        if (stat((store + suffix).c_str(), &st) == 0) there += suffix;
    }
    return there.empty() ? "(nothing)" : there;
}

// The real user ID the process runs as.
std::string ProcessUid(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line, field, uid = "(none)";
    while (std::getline(status, line))
        if (std::istringstream(line) >> field >> uid && field == "Uid:") return uid;
    return "(none)";
}

// A store seeded by root with the calendar "Office", in root's folder of mode 0755, kept in
// write-ahead-log mode with nothing beside it; serve as nobody on it, logged on, once Serve() has
// started it.
class ServeReadOnlyUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (!RunsAsRoot()) GTEST_SKIP() << "needs root, to run calhost serve as the user nobody";
        const HostResult seeded = RunHost(folder, "seed");
        ASSERT_EQ(seeded.exitCode, 0) << seeded.err;
        office = New("Office");
        Shell("chmod 0755 '" + data.path + "' '" + folder + "'");
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        ASSERT_EQ(st.st_uid, 0u);
        ASSERT_EQ(st.st_mode & 07777, 0755u);
        ASSERT_EQ(HeaderMode(store), "wal");
        ASSERT_EQ(Beside(store), "(nothing)");
    }
    void Serve() {
        serve = std::make_unique<ServeProcess>(folder, std::vector<std::string>{},
                                               std::vector<std::pair<std::string, std::string>>{}, true);
        ASSERT_GT(serve->port, 0) << "serve as nobody did not start: " << serve->firstLine << serve->Err();
        ASSERT_EQ(ProcessUid(serve->Pid()), std::to_string(kNobody));
        EXPECT_EQ(serve->Err().find("had no console users"), std::string::npos) << serve->Err();
        session = serve->LogOn();
        ASSERT_FALSE(session.empty());
        client = std::make_unique<PatientClient>("127.0.0.1", serve->port);
        client->set_url_encode(false);
    }

    // `calhost new TITLE` as root: the new calendar's ID.
    std::string New(const std::string& title) {
        const HostResult made = RunHost(folder, "new \"" + title + "\"");
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return made.out.substr(0, made.out.find('\n'));
    }
    // The page's body; a page not answered 200 fails the test (and gives nothing).
    std::string Page(const std::string& path) {
        auto res = client->Get(path);
        if (!res || res->status != 200) {
            ADD_FAILURE() << path << ": "
                          << (res ? std::to_string(res->status) + " " + res->body.substr(0, 2000) : "no answer");
            return {};
        }
        return res->body;
    }
    std::string Home() { return Page(session); }
    std::string Properties(const std::string& id) {
        return Page(session + "infoobject.tzq?action=-10005&id=" + id + "&cmd=prop");
    }
    // Saves the calendar's properties with a new title, as the properties form does.
    httplib::Result Rename(const std::string& id, const std::string& title) {
        auto form = client->Get(session + "infoobject.tzq?action=-10005&id=" + id + "&cmd=prop");
        std::smatch m;
        if (!form ||
            !std::regex_search(form->body, m, std::regex("id=\"propertiesForm\" method=\"post\" action=\"([^\"]+)\"")))
            return form;
        const std::string action = std::regex_replace(std::string(m[1]), std::regex("&amp;"), "&");
        return client->Post(action, httplib::Headers{{"Origin", serve->Origin()}},
                            "calendarName=" + title + "&calendarDesc=", "application/x-www-form-urlencoded");
    }

    TempDataDir data;
    std::string folder = data.path + "/data";
    std::string store = folder + "/repository.db";
    std::string office;
    std::unique_ptr<ServeProcess> serve;
    std::unique_ptr<PatientClient> client;
    std::string session;  // the session's home ("/console/ID/adm/")
};

TEST_F(ServeReadOnlyUser, ShowsEachCommitOfAnotherProcessAndRefusesASave) {
    ASSERT_NO_FATAL_FAILURE(Serve());
    EXPECT_NE(Home().find("Office"), std::string::npos);
    EXPECT_NE(Properties(office).find("value=\"Office\""), std::string::npos);

    const std::string later = New("Made after start");
    EXPECT_NE(Home().find("Made after start"), std::string::npos);
    EXPECT_NE(Properties(later).find("value=\"Made after start\""), std::string::npos);

    const std::string stored = Bytes(store), list = RunHost(folder, "list").out;
    ASSERT_EQ(Beside(store), "(nothing)");
    auto refused = Rename(office, "Renamed");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->status, 303);
    EXPECT_NE(refused->body.find("The data folder " + folder +
                                 " or the repository in it is read-only. Nothing was saved; make it writable and "
                                 "save again."),
              std::string::npos)
        << refused->body;
    EXPECT_TRUE(Bytes(store) == stored);
    EXPECT_EQ(Beside(store), "(nothing)");
    EXPECT_EQ(RunHost(folder, "list").out, list);
    EXPECT_NE(Properties(office).find("value=\"Office\""), std::string::npos);

    EXPECT_EQ(serve->Stop(SIGTERM), 0) << serve->Err();
}

// Another program sets a rollback journal (which it can only while no one holds the store open in
// write-ahead-log mode: serve holds no read between pages), and calhost's next writer sets the log
// again: the pages go on answering through each change, for a console started on the store in
// either mode.
class ServeReadOnlyUserJournal : public ServeReadOnlyUser, public ::testing::WithParamInterface<std::string> {};

TEST_P(ServeReadOnlyUserJournal, GoesOnServingWhenTheJournalModeChanges) {
    if (GetParam() == "rollback") {
        ASSERT_TRUE(CommitAsAnotherProgram(store, "DELETE"));
        ASSERT_EQ(HeaderMode(store), "rollback");
    }
    ASSERT_NO_FATAL_FAILURE(Serve());
    EXPECT_NE(Home().find("Office"), std::string::npos);

    std::vector<std::pair<std::string, std::string>> made = {{office, "Office"}};
    const auto shown = [&](const std::string& when) {
        const std::string home = Home();
        for (const auto& [id, title] : made) {
            EXPECT_NE(home.find(title), std::string::npos) << when << ": " << home.substr(0, 2000);
            EXPECT_NE(Properties(id).find("value=\"" + title + "\""), std::string::npos) << when << ": " << title;
        }
    };
    for (const char* title : {"Back in the log", "In the log again"}) {
        ASSERT_TRUE(CommitAsAnotherProgram(store, "DELETE"));
        ASSERT_EQ(HeaderMode(store), "rollback");
        shown("in a rollback journal, before " + std::string(title));
        made.emplace_back(New(title), title);
        ASSERT_EQ(HeaderMode(store), "wal");
        ASSERT_EQ(Beside(store), "(nothing)");
        shown(std::string("in the log again with ") + title);
    }
    for (int i = 0; i < 3; ++i) shown("page " + std::to_string(i) + " after");

    EXPECT_EQ(serve->Stop(SIGTERM), 0) << serve->Err();
    EXPECT_EQ(serve->Err().find(" 500 "), std::string::npos) << serve->Err();
}

INSTANTIATE_TEST_SUITE_P(StartedOnTheStore, ServeReadOnlyUserJournal, ::testing::Values("wal", "rollback"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param == "wal" ? std::string("InTheLog") : std::string("InARollbackJournal");
                         });

}  // namespace
