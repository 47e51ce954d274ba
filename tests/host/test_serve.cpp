// calhost serve end to end: the real program with the Calendar plug-in on a fresh data folder.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "host_runner.h"

namespace {

// `calhost --data DIR serve --port 0 ARGS` with the environment's NAME=VALUE additions, its first
// line read for the port.
class ServeProcess {
public:
    ServeProcess(const std::string& dataDir, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {})
        : m_errFile(dataDir + ".serve-err") {
        int out[2];
        if (pipe(out) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            FILE* err = std::fopen(m_errFile.c_str(), "w");
            if (err) dup2(fileno(err), STDERR_FILENO);
            close(out[0]);
            for (const std::string& setting : env) putenv(const_cast<char*>(setting.c_str()));
            std::vector<std::string> words = {CAL_HOST_PATH, "--data", dataDir, "serve", "--port", "0"};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(CAL_HOST_PATH, argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE* in = fdopen(out[0], "r");
        char line[512];
        if (in && std::fgets(line, sizeof line, in)) firstLine = line;
        if (in) std::fclose(in);
        std::smatch m;
        if (std::regex_search(firstLine, m, std::regex("127\\.0\\.0\\.1:(\\d+)/"))) port = std::stoi(m[1]);
    }
    ~ServeProcess() {
        if (m_pid > 0 && !m_ended) Stop(SIGKILL);
        std::remove(m_errFile.c_str());
    }
    // Sends the signal and waits: the exit code, -1 when it did not exit normally.
    int Stop(int signal = SIGTERM) {
        kill(m_pid, signal);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Err() const {
        std::ifstream f(m_errFile);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::string firstLine;
    int port = 0;

private:
    std::string m_errFile;
    pid_t m_pid = -1;
    bool m_ended = false;
};

TEST(ServeTest, TheCalendarAnswersThroughTheConsoleAndBadIdsAreRefused) {
    TempDataDir data;
    ServeProcess serve(data.path, {});
    ASSERT_GT(serve.port, 0) << serve.firstLine << serve.Err();
    EXPECT_EQ(serve.firstLine,
              "calhost: serving http://127.0.0.1:" + std::to_string(serve.port) + "/console/adm/ as Administrator\n");
    httplib::Client client("127.0.0.1", serve.port);
    client.set_url_encode(false);

    auto home = client.Get("/console/adm/");
    ASSERT_TRUE(home);
    ASSERT_EQ(home->status, 200);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(home->body, m,
                                  std::regex("href=\"infoobject\\.tzq\\?action=-10005&amp;id=(\\d+)\">Business days 2008<")))
        << home->body;
    const std::string calendarId = m[1];

    // An action the Calendar does not know: 500 with its message.
    auto unknownAction = client.Get("/console/adm/infoobject.tzq?action=0&id=" + calendarId + "&secret=s1");
    ASSERT_TRUE(unknownAction);
    EXPECT_EQ(unknownAction->status, 500);
    EXPECT_NE(unknownAction->body.find("The requested action is not available for this object."), std::string::npos)
        << unknownAction->body;
    EXPECT_NE(unknownAction->body.find("0x80004005"), std::string::npos);

    struct Row {
        std::string query;
        int status;
    };
    const Row rows[] = {
        {"action=-10005&id=999999", 404},
        {"action=-10005&id=1%20OR%201=1", 400},
        {"action=-10005&id=-" + calendarId, 400},
        {"action=-10005&id=2147483648", 400},
        {"action=-10005", 400},
        {"id=" + calendarId, 400},
        {"action=x&id=" + calendarId, 400},
        {"action=-7&obtype=KorvaneEnterprise.Nothing", 404},
        {"action=-7", 400},
    };
    for (const Row& row : rows) {
        auto res = client.Get("/console/adm/infoobject.tzq?" + row.query);
        ASSERT_TRUE(res) << row.query;
        EXPECT_EQ(res->status, row.status) << row.query;
    }
    // The instance tab goes back to the object's page in this console.
    auto instances = client.Get("/console/adm/infoobject.tzq?action=-10006&id=" + calendarId);
    ASSERT_TRUE(instances);
    EXPECT_EQ(instances->status, 302);
    EXPECT_EQ(instances->get_header_value("Location"),
              "/console/adm/infoobject.tzq?action=-10005&id=" + calendarId + "&tab=inst");

    EXPECT_EQ(serve.Stop(SIGTERM), 0);
    const std::string err = serve.Err();
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    EXPECT_NE(err.find("calhost: GET /console/adm/infoobject.tzq 500 "), std::string::npos) << err;
    EXPECT_NE(err.find("calhost: GET /console/adm/infoobject.tzq 404 "), std::string::npos) << err;
}

TEST(ServeTest, SecondStartKeepsTheStoreAndSigintEndsIt) {
    TempDataDir data;
    {
        ServeProcess first(data.path, {});
        ASSERT_GT(first.port, 0) << first.Err();
        EXPECT_EQ(first.Stop(SIGINT), 0);
    }
    const HostResult before = RunHost(data.path, "list");
    ServeProcess second(data.path, {"--user", "reader", "--mount", "/web/console"});
    ASSERT_GT(second.port, 0) << second.Err();
    EXPECT_NE(second.firstLine.find("/web/console/adm/ as reader"), std::string::npos) << second.firstLine;
    httplib::Client client("127.0.0.1", second.port);
    auto home = client.Get("/web/console/adm/");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    EXPECT_NE(home->get_header_value("Set-Cookie").find("Path=/web/console;"), std::string::npos);
    EXPECT_EQ(second.Stop(SIGTERM), 0);
    EXPECT_EQ(RunHost(data.path, "list").out, before.out);  // not seeded twice
}

// The switch every command honours holds for the console too: its save answers the failure and
// nothing is stored. Page errors are logged with their messages filled in.
TEST(ServeTest, CommitFailureSwitchAndPageErrorLines) {
    TempDataDir data;
    ASSERT_EQ(RunHost(data.path, "seed").exitCode, 0);
    ServeProcess serve(data.path, {}, {"CALHOST_FAIL_COMMIT=1"});
    ASSERT_GT(serve.port, 0) << serve.firstLine << serve.Err();
    httplib::Client client("127.0.0.1", serve.port);
    client.set_url_encode(false);
    const std::string origin = "http://127.0.0.1:" + std::to_string(serve.port);
    auto home = client.Get("/console/adm/");
    ASSERT_TRUE(home);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(home->body, m, std::regex("id=(\\d+)\">Empty calendar<"))) << home->body;
    const std::string id = m[1];
    auto form = client.Get("/console/adm/infoobject.tzq?action=-10005&id=" + id + "&cmd=prop");
    ASSERT_TRUE(form);
    const std::regex formAction("id=\"propertiesForm\" method=\"post\" action=\"([^\"]+)\"");
    ASSERT_TRUE(std::regex_search(form->body, m, formAction)) << form->body;
    const std::string action = m[1];
    EXPECT_NE(action.find("&cal_version="), std::string::npos) << action;

    auto post = [&](const std::string& body) {
        return client.Post(action, httplib::Headers{{"Origin", origin}}, body, "application/x-www-form-urlencoded");
    };
    auto cut = post("calendarName=a%00b&calendarDesc=");
    ASSERT_TRUE(cut);
    EXPECT_NE(cut->body.find("calendarName"), std::string::npos) << cut->body;
    auto refused = post("calendarName=Renamed&calendarDesc=");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->body.find("The changes were not saved"), std::string::npos) << refused->body;
    EXPECT_EQ(serve.Stop(SIGTERM), 0);

    const std::string err = serve.Err();
    EXPECT_NE(err.find("calhost: page error: The form field calendarName is missing.\n"), std::string::npos) << err;
    const HostResult list = RunHost(data.path, "list");
    EXPECT_NE(list.out.find("Empty calendar"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("Renamed"), std::string::npos) << list.out;
}

TEST(ServeTest, AnUnknownUserOrBadOptionRefusesToStart) {
    TempDataDir data;
    const HostResult unknown = RunHost(data.path, "serve --port 0 --user nobody");
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_NE(unknown.err.find("nobody"), std::string::npos) << unknown.err;
    EXPECT_EQ(unknown.out.find("serving"), std::string::npos);
    for (const char* args : {"serve --port 70000", "serve --port x", "serve --mount console", "serve --bogus"}) {
        const HostResult bad = RunHost(data.path, args);
        EXPECT_EQ(bad.exitCode, 2) << args;
        EXPECT_EQ(bad.out.find("serving"), std::string::npos) << args;
    }
}

}  // namespace
