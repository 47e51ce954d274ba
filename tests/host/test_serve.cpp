// calhost serve end to end: the real program with the Calendar plug-in on a fresh data folder.
#include <gtest/gtest.h>
#include <httplib.h>

#include "host/patient_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "host/serve_process.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"

namespace {

TEST(ServeTest, TheCalendarAnswersThroughTheConsoleAndBadIdsAreRefused) {
    TempDataDir data;
    ServeProcess serve(data.path, {});
    ASSERT_GT(serve.port, 0) << serve.firstLine << serve.Err();
    EXPECT_EQ(serve.firstLine, "calhost: serving http://127.0.0.1:" + std::to_string(serve.port) +
                                   "/console/adm/?token=" + serve.token + " as Administrator\n");
    PatientClient client("127.0.0.1", serve.port);
    client.set_url_encode(false);
    const std::string session = serve.LogOn();  // the session's home: "/console/ID/adm/"
    ASSERT_FALSE(session.empty());

    auto home = client.Get(session);
    ASSERT_TRUE(home);
    ASSERT_EQ(home->status, 200);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(home->body, m,
                                  std::regex("href=\"infoobject\\.tzq\\?action=-10005&amp;id=(\\d+)\">Business days 2008<")))
        << home->body;
    const std::string calendarId = m[1];

    // An action no page of the Calendar takes: no such page (404), the request's values not shown.
    auto unknownAction = client.Get(session + "infoobject.tzq?action=0&id=" + calendarId + "&secret=s1");
    ASSERT_TRUE(unknownAction);
    EXPECT_EQ(unknownAction->status, 404);
    EXPECT_NE(unknownAction->body.find("has no page for the action 0"), std::string::npos) << unknownAction->body;
    EXPECT_EQ(unknownAction->body.find("s1"), std::string::npos) << unknownAction->body;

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
        auto res = client.Get(session + "infoobject.tzq?" + row.query);
        ASSERT_TRUE(res) << row.query;
        EXPECT_EQ(res->status, row.status) << row.query;
    }
    // The instance tab goes back to the object's page in this console.
    auto instances = client.Get(session + "infoobject.tzq?action=-10006&id=" + calendarId);
    ASSERT_TRUE(instances);
    EXPECT_EQ(instances->status, 302);
    EXPECT_EQ(instances->get_header_value("Location"),
              session + "infoobject.tzq?action=-10005&id=" + calendarId + "&tab=inst");
    // The console's address for putting an object into categories leads to the object's page for it.
    const std::string categories = session + "admin.tzq?server=&service=MolvAdmin&page=report&cmd=acfrm";
    auto toCategories = client.Get(categories + "&id=42&accorp=false");
    ASSERT_TRUE(toCategories);
    EXPECT_EQ(toCategories->status, 302);
    EXPECT_EQ(toCategories->get_header_value("Location"),
              session + "infoobject.tzq?action=-10005&id=42&cmd=acfrm&accorp=false");
    for (const char* bad : {"&id=42", "&id=42&accorp=maybe", "&id=x&accorp=true", "&accorp=true", "&id=0&accorp=true"}) {
        auto res = client.Get(categories + bad);
        ASSERT_TRUE(res) << bad;
        EXPECT_EQ(res->status, 400) << bad;
    }

    EXPECT_EQ(serve.Stop(SIGTERM), 0);
    const std::string err = serve.Err();
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    EXPECT_NE(err.find("calhost: GET /console/adm/infoobject.tzq 404 "), std::string::npos) << err;
}

TEST(ServeTest, SecondStartKeepsTheStoreAndSigintEndsIt) {
    TempDataDir data;
    std::string madeId;
    {
        ServeProcess first(data.path, {});
        ASSERT_GT(first.port, 0) << first.Err();
        // A calendar saved: the save sends the browser on to its page.
        PatientClient client("127.0.0.1", first.port);
        client.set_url_encode(false);
        const std::string session = first.LogOn();
        const std::string page = session + "infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Calendar";
        auto made = client.Post(page + "&cmd=set_prop&tab=dates_tab",
                                {{"Origin", "http://127.0.0.1:" + std::to_string(first.port)}},
                                "calendarName=Nameless&calendarDesc=", "application/x-www-form-urlencoded");
        ASSERT_TRUE(made);
        EXPECT_EQ(made->status, 303) << made->body;
        std::smatch id;
        const std::string location = made->get_header_value("Location");
        EXPECT_TRUE(std::regex_match(location, id,
                                     std::regex(session + "infoobject\\.tzq\\?action=-10005&cmd=open&id=(\\d+)&sysobj&tab=dates_tab")))
            << location;
        if (id.size() > 1) madeId = id[1];
        EXPECT_EQ(first.Stop(SIGINT), 0);
    }
    // Another client takes its name away (the console takes no name of blanks).
    ASSERT_FALSE(madeId.empty());
    {
        std::unique_ptr<repository::RepositoryHost> other;
        ASSERT_EQ(repository::RepositoryHost::Open(data.path + "/repository.db", other), S_OK);
        CComPtr<repository::RepositoryInfoObject> calendar;
        ASSERT_EQ(other->Repository().OpenObject(std::stol(madeId), calendar), S_OK);
        ASSERT_EQ(calendar->put_Title(CComBSTR(u"")), S_OK);
        ASSERT_EQ(other->Repository().Commit(static_cast<ISInfoObject*>(calendar.p)), S_OK);
    }
    const HostResult before = RunHost(data.path, "list");
    ServeProcess second(data.path, {"--user", "reader", "--mount", "/web/console"});
    ASSERT_GT(second.port, 0) << second.Err();
    EXPECT_NE(second.firstLine.find("/web/console/adm/?token=" + second.token + " as reader"), std::string::npos)
        << second.firstLine;
    PatientClient client("127.0.0.1", second.port);
    auto logOn = client.Get("/web/console/adm/?token=" + second.token);
    ASSERT_TRUE(logOn);
    EXPECT_EQ(logOn->status, 303);
    // The session's address is below the mount, and no cookie carries it.
    EXPECT_TRUE(std::regex_match(logOn->get_header_value("Location"), std::regex("/web/console/[0-9a-f]{32}/adm/")))
        << logOn->get_header_value("Location");
    EXPECT_FALSE(logOn->has_header("Set-Cookie"));
    auto home = client.Get(second.LogOn());
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    // The reader may not make a calendar: the button is there, disabled, and links nowhere.
    EXPECT_NE(home->body.find("<button type=\"button\" id=\"newCalendar\" disabled>New calendar</button>"),
              std::string::npos)
        << home->body;
    EXPECT_EQ(home->body.find("obtype=KorvaneEnterprise.Calendar"), std::string::npos);
    // The calendar without a name is a link all the same.
    EXPECT_TRUE(std::regex_search(home->body, std::regex("href=\"infoobject\\.tzq\\?action=-10005&amp;id=\\d+\">\\(no name\\)</a>")))
        << home->body;
    EXPECT_EQ(second.Stop(SIGTERM), 0);
    EXPECT_EQ(RunHost(data.path, "list").out, before.out);  // not seeded twice
}

// A new calendar's form saved twice (Back, then Save) leads to the calendar its first save made;
// another form of the session makes another calendar.
TEST(ServeTest, ANewCalendarsFormSavedTwiceMakesOneCalendar) {
    TempDataDir data;
    ServeProcess serve(data.path, {});
    ASSERT_GT(serve.port, 0) << serve.Err();
    PatientClient client("127.0.0.1", serve.port);
    client.set_url_encode(false);
    const std::string session = serve.LogOn();  // the session's home: "/console/ID/adm/"
    ASSERT_FALSE(session.empty());
    const httplib::Headers headers{{"Origin", "http://127.0.0.1:" + std::to_string(serve.port)}};
    const std::string page = session + "infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Calendar";
    auto save = [&](const char* draw, const char* name) {
        auto made = client.Post(page + "&cmd=set_prop&tab=dates_tab&fp=" + draw, headers,
                                std::string("calendarName=") + name + "&calendarDesc=",
                                "application/x-www-form-urlencoded");
        EXPECT_TRUE(made);
        if (!made) return std::string();
        EXPECT_EQ(made->status, 303) << made->body;
        return made->get_header_value("Location");
    };
    const std::string first = save("0123456789abcdef", "Twice");
    EXPECT_EQ(save("0123456789abcdef", "Twice"), first);
    EXPECT_NE(save("fedcba9876543210", "Twice"), first);
    EXPECT_EQ(serve.Stop(SIGTERM), 0);
    const std::string list = RunHost(data.path, "list").out;
    size_t made = 0;
    for (size_t at = list.find("\tTwice\n"); at != std::string::npos; at = list.find("\tTwice\n", at + 1)) ++made;
    EXPECT_EQ(made, 2u) << list;
}

// The switch every command honours holds for the console too: its save answers the failure and
// nothing is stored. Page errors are logged with their messages filled in.
TEST(ServeTest, CommitFailureSwitchAndPageErrorLines) {
    TempDataDir data;
    ASSERT_EQ(RunHost(data.path, "seed").exitCode, 0);
    ServeProcess serve(data.path, {}, {{"CALHOST_FAIL_COMMIT", "1"}});
    ASSERT_GT(serve.port, 0) << serve.firstLine << serve.Err();
    PatientClient client("127.0.0.1", serve.port);
    client.set_url_encode(false);
    const std::string session = serve.LogOn();  // the session's home: "/console/ID/adm/"
    ASSERT_FALSE(session.empty());
    const std::string origin = "http://127.0.0.1:" + std::to_string(serve.port);
    auto home = client.Get(session);
    ASSERT_TRUE(home);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(home->body, m, std::regex("id=(\\d+)\">Empty calendar<"))) << home->body;
    const std::string id = m[1];
    auto form = client.Get(session + "infoobject.tzq?action=-10005&id=" + id + "&cmd=prop");
    ASSERT_TRUE(form);
    const std::regex formAction("id=\"propertiesForm\" method=\"post\" action=\"([^\"]+)\"");
    ASSERT_TRUE(std::regex_search(form->body, m, formAction)) << form->body;
    const std::string action = std::regex_replace(std::string(m[1]), std::regex("&amp;"), "&");
    EXPECT_NE(action.find("&fp="), std::string::npos) << action;

    auto post = [&](const std::string& body) {
        return client.Post(action, httplib::Headers{{"Origin", origin}}, body, "application/x-www-form-urlencoded");
    };
    auto cut = post("calendarName=a%00b&calendarDesc=");
    ASSERT_TRUE(cut);
    EXPECT_NE(cut->body.find("calendarName"), std::string::npos) << cut->body;
    auto refused = post("calendarName=Renamed&calendarDesc=");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->body.find("The repository refused the change"), std::string::npos) << refused->body;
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
    // A fixed token shorter than 22 characters is refused, by option or from the environment.
    const std::pair<const char*, const char*> bads[] = {
        {"serve --port 70000", ""},
        {"serve --port x", ""},
        {"serve --mount console", ""},
        {"serve --bogus", ""},
        {"serve --token secret-token-of-24-chars", ""},
        {"serve --token=secret-token-of-24-chars", ""},
        {"serve --port 0 --token=secret-token-of-24-chars", ""},
        {"serve --token-file", ""},
        {"serve --token-file TOKENS", ""},
        {"serve --token-file /nonexistent/token", ""},
        {"serve --token-file TOKENS/empty", ""},
        {"serve --token-file TOKENS/blank", ""},
        {"serve --token-file TOKENS/short", ""},
        {"serve --token-file TOKENS/two-lines", ""},
        {"serve --port 0", "CALHOST_TOKEN=123456789012345678901"},
    };
    const std::string tokens = data.path + ".tokens";
    ASSERT_EQ(system(("mkdir -p '" + tokens + "' && cd '" + tokens +
                      "' && : > empty && printf 'a b-secret-of-24-chars\\n' > blank && "
                      "printf '123456789012345678901' > short && printf 'secret-token-of-24-chars\\nmore\\n' > two-lines")
                         .c_str()),
              0);
    for (const auto& [pattern, env] : bads) {
        std::string args = pattern;
        if (size_t at = args.find("TOKENS"); at != std::string::npos) args.replace(at, 6, tokens);
        const HostResult bad = RunHost(data.path, args, "", env);
        EXPECT_EQ(bad.exitCode, 2) << args << " " << env;
        EXPECT_EQ(bad.out.find("serving"), std::string::npos) << args << " " << env;
        EXPECT_NE(bad.err.find("usage: calhost"), std::string::npos) << args << ": " << bad.err;
        // What a file holds is not repeated, nor a secret given on the command line.
        EXPECT_EQ(bad.err.find("secret-token"), std::string::npos) << args << ": " << bad.err;
    }
    for (const char* given : {"serve --token secret-token-of-24-chars", "serve --token=secret-token-of-24-chars"})
        EXPECT_NE(RunHost(data.path, given).err.find("--token-file FILE"), std::string::npos) << given;
    // Each token file's fault is named as it is.
    const std::pair<const char*, const char*> named[] = {{"", "is a directory"}, {"/empty", "is empty"},
                                                         {"/nonexistent", "No such file"}};
    for (const auto& [file, message] : named) {
        const std::string err = RunHost(data.path, "serve --token-file " + tokens + file).err;
        EXPECT_NE(err.find(message), std::string::npos) << file << ": " << err;
    }
    (void)!system(("rm -rf '" + tokens + "'").c_str());
}

// The demo looks at its port before it builds or seeds anything: a busy (or malformed)
// CALHOST_PORT ends it with the reason, and the new folder is not made.
TEST(ServeTest, TheDemoRefusesABusyPortBeforeItBuildsOrSeeds) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    TempDataDir data;
    const std::string fresh = data.path + "/new-demo";
    const std::pair<std::string, std::string> cases[] = {{port, "port " + port + " is in use"},
                                                         {"80x", "is no port"}, {"123456", "is no port"}};
    for (const auto& [given, message] : cases) {
        const std::string command = "CALHOST_PORT=" + given + " bash " + std::string(CAL_SOURCE_DIR) +
                                    "/scripts/demo.sh serve '" + fresh + "' 2>&1";
        std::string printed;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[512];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) printed.append(buffer, got);
        const int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << given << ": " << printed;
        EXPECT_NE(printed.find(message), std::string::npos) << given << ": " << printed;
        EXPECT_FALSE(std::filesystem::exists(fresh)) << given;
    }
    close(listener);
}

}  // namespace

namespace {

// Fix: serve on a store that a user made with `calhost new` seeded the whole demo into it (its
// folders, reports and calendars). It adds the users the console needs and the system folders they
// need, nothing of the demo; the calendar made is served as it was, and a second start adds
// nothing. A folder that holds no store yet still gets the demo (as before).
TEST(ServeTest, AStoreMadeByNewGetsTheConsoleUsersAndNothingOfTheDemo) {
    TempDataDir data;
    const HostResult made = RunHost(data.path, "new \"Team rota\"");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string id = made.out.substr(0, made.out.find('\n'));
    const HostResult listed = RunHost(data.path, "list");
    const auto everything = [&] {
        return RunHost(data.path, "query \"SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS, VY_SYSTEMOBJECTS, VY_APPOBJECTS "
                                  "WHERE QO_ID >= 100\"")
            .out;
    };
    for (const char* user : {"reader", "Administrator"}) {
        ServeProcess serve(data.path, {"--user", user});
        ASSERT_GT(serve.port, 0) << serve.firstLine << serve.Err();
        PatientClient client("127.0.0.1", serve.port);
        auto home = client.Get(serve.LogOn());
        ASSERT_TRUE(home);
        EXPECT_EQ(home->status, 200);
        EXPECT_NE(home->body.find("id=" + id + "\">Team rota</a>"), std::string::npos) << home->body;
        EXPECT_EQ(home->body.find("Sales"), std::string::npos) << home->body;
        EXPECT_EQ(serve.Stop(SIGTERM), 0);
    }
    // The calendar made is the only object of the store's own (the seed's are below ID 100).
    EXPECT_EQ(everything(), id + "\tTeam rota\n");
    EXPECT_EQ(RunHost(data.path, "list").out, listed.out);
    const HostResult users = RunHost(data.path, "query \"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_PROGID = "
                                                "'KorvaneEnterprise.User' ORDER BY QO_ID\"");
    EXPECT_EQ(users.out, "12\tAdministrator\n30\teditor\n31\treader\n32\tplanner\n36\thelpdesk\n");

    // A folder without a store: the demo, as `scripts/demo.sh serve` has it.
    TempDataDir empty;
    ServeProcess demo(empty.path, {});
    ASSERT_GT(demo.port, 0) << demo.firstLine << demo.Err();
    EXPECT_EQ(demo.Stop(SIGTERM), 0);
    EXPECT_NE(RunHost(empty.path, "list").out.find("\tBusiness days 2008\n"), std::string::npos);
}

}  // namespace
