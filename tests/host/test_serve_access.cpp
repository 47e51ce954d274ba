// Who may use calhost serve, tried as someone other than its user would: the real program on the
// seeded store, the store read before and after each try.
#include <gtest/gtest.h>
#include <httplib.h>

#include "host/patient_client.h"

#include <regex>

#include "host/serve_process.h"
#include "httpchanges.h"
#include "morlib/swcharstring.h"

namespace {

// The ID in the first line of `calhost ARGS` (ID<TAB>NAME lines) whose name is `name`.
std::string IdNamed(const std::string& dataDir, const std::string& args, const std::string& name) {
    const HostResult listed = RunHost(dataDir, args);
    std::smatch m;
    if (!std::regex_search(listed.out, m, std::regex("(^|\n)(\\d+)\t" + name + "\n"))) return "(none)";
    return m[2];
}

class ServeAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        serve = std::make_unique<ServeProcess>(data.path, std::vector<std::string>{});
        ASSERT_GT(serve->port, 0) << serve->firstLine << serve->Err();
        session = serve->LogOn();
        ASSERT_FALSE(session.empty());
        client = std::make_unique<PatientClient>("127.0.0.1", serve->port);
        client->set_url_encode(false);
        calendar = IdNamed(data.path, "list", "Business days 2008");
        report = IdNamed(data.path,
                         "query \"SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_NAME = 'Sales by region'\"",
                         "Sales by region");
        ASSERT_NE(calendar, "(none)");
        ASSERT_NE(report, "(none)");
    }
    // A page of the session.
    std::string Page(const std::string& query) const { return session + "infoobject.tzq?" + query; }
    httplib::Headers Own() const { return {{"Origin", serve->Origin()}}; }

    TempDataDir data;
    std::unique_ptr<ServeProcess> serve;
    std::unique_ptr<PatientClient> client;
    std::string session;  // the session's home ("/console/ID/adm/")
    std::string calendar, report;
};

TEST_F(ServeAccessTest, OnlyTheBrowserThatOpenedThePrintedAddressIsServed) {
    EXPECT_TRUE(std::regex_match(
        serve->firstLine,
        std::regex("calhost: serving http://127\\.0\\.0\\.1:\\d+/console/adm/\\?token=[0-9a-f]{32} as Administrator\n")))
        << serve->firstLine;
    const std::string before = StoreSnapshot(data.path);
    std::vector<std::string> seen;  // every body and Location the console answered

    // Without the printed address: refused, whatever is asked, and nothing changes.
    const std::string runNow = serve->home + "infoobject.tzq?action=-10005&id=" + report + "&cmd=schedulenow";
    std::vector<httplib::Result> refused;
    refused.push_back(client->Get(serve->home));
    refused.push_back(client->Get(serve->home + "infoobject.tzq?action=-10005&id=" + calendar));
    refused.push_back(client->Get(runNow));
    refused.push_back(client->Post(runNow, {{"Origin", serve->Origin()}}, "", "text/plain"));
    refused.push_back(client->Get(serve->home + "?token=" + serve->token.substr(1)));
    for (const httplib::Result& res : refused) {
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
        EXPECT_NE(res->body.find("Open the address that calhost printed"), std::string::npos) << res->body;
        seen.push_back(res->body);
    }
    EXPECT_EQ(StoreSnapshot(data.path), before);

    // The printed address: a session of its own, and on to its address without the secret.
    auto logOn = client->Get(serve->home + "?token=" + serve->token);
    ASSERT_TRUE(logOn);
    EXPECT_EQ(logOn->status, 303);
    EXPECT_TRUE(std::regex_match(logOn->get_header_value("Location"), std::regex("/console/[0-9a-f]{32}/adm/")));
    EXPECT_NE(logOn->get_header_value("Location"), session);
    EXPECT_FALSE(logOn->has_header("Set-Cookie"));
    seen.push_back(logOn->body);
    seen.push_back(logOn->get_header_value("Location"));
    for (const std::string& path : {session, Page("action=-10005&id=" + calendar),
                                    Page("action=-10005&id=" + report + "&cmd=inst"),
                                    Page("action=-10006&id=" + report)}) {
        auto res = client->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_LT(res->status, 400) << path;
        if (path == session) {
            EXPECT_NE(res->body.find("Business days 2008"), std::string::npos);
        }
        seen.push_back(res->body);
        seen.push_back(res->get_header_value("Location"));
    }
    EXPECT_EQ(StoreSnapshot(data.path), before);

    const std::string token = serve->token;
    EXPECT_EQ(serve->Stop(), 0);
    seen.push_back(serve->Err());
    for (const std::string& text : seen) EXPECT_EQ(text.find(token), std::string::npos) << text;

    // Each start makes a new secret; a script fixes it by option or environment.
    ServeProcess again(data.path, {});
    EXPECT_EQ(again.token.size(), 32u);
    EXPECT_NE(again.token, token);
    EXPECT_EQ(again.Stop(), 0);
    const std::string tokenFile = data.path + ".token";
    {
        std::ofstream file(tokenFile);
        file << "script-token-of-24-chars\n";
    }
    ServeProcess byFile(data.path, {"--token-file", tokenFile}, {{"CALHOST_TOKEN", "env-token-of-22-chars-"}});
    EXPECT_EQ(byFile.token, "script-token-of-24-chars");
    EXPECT_FALSE(byFile.LogOn().empty());
    // Nothing of the secret in the process list: the command line names the file only.
    std::ifstream cmdline("/proc/" + std::to_string(byFile.Pid()) + "/cmdline");
    std::stringstream words;
    words << cmdline.rdbuf();
    EXPECT_NE(words.str().find(tokenFile), std::string::npos) << words.str();
    EXPECT_EQ(words.str().find("script-token"), std::string::npos) << words.str();
    EXPECT_EQ(byFile.Stop(), 0);
    std::remove(tokenFile.c_str());
    ServeProcess byEnvironment(data.path, {}, {{"CALHOST_TOKEN", "env-token-of-22-chars-"}});
    EXPECT_EQ(byEnvironment.token, "env-token-of-22-chars-");
    EXPECT_EQ(byEnvironment.Stop(), 0);
}

// No page of a session is kept by the browser (the plug-in pages' own no-cache replaced): after
// Log out, Back asks again and is told that the session has ended.
TEST_F(ServeAccessTest, EveryPageOfASessionIsKeptByNoCacheAndEndsWithTheSession) {
    const std::string pages[] = {session, Page("action=-10005&id=" + calendar),
                                 Page("action=-10005&id=" + calendar + "&cmd=path"),
                                 Page("action=-10005&id=" + report + "&cmd=rpttp&tab=inst"),
                                 Page("action=-7&obtype=KorvaneEnterprise.Calendar"),
                                 Page("action=-10005&id=999999")};
    for (const std::string& page : pages) {
        auto res = client->Get(page);
        ASSERT_TRUE(res) << page;
        EXPECT_EQ(res->get_header_value_count("Cache-Control"), 1u) << page;
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << page;
    }
    const std::string address = session.substr(0, session.rfind("/adm/"));
    auto out = client->Post(address + "/logout", Own(), "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 303);
    EXPECT_EQ(out->get_header_value("Location"), "/console/logged-out");
    EXPECT_EQ(out->get_header_value("Cache-Control"), "no-store");
    for (const std::string& page : pages) {
        auto res = client->Get(page);
        ASSERT_TRUE(res) << page;
        EXPECT_EQ(res->status, 403) << page;
        EXPECT_NE(res->body.find("calhost serve was started again since"), std::string::npos) << res->body;
        EXPECT_EQ(res->body.find("Business days 2008"), std::string::npos) << page;
    }
}

TEST_F(ServeAccessTest, AChangeComesOnlyByPostFromTheConsolesOwnPages) {
    const std::string runNow = Page("action=-10005&id=" + report + "&cmd=schedulenow");
    const std::string port = std::to_string(serve->port);
    const std::string before = StoreSnapshot(data.path);
    struct Try {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    const Try tries[] = {
        {"another site's form", {{"Origin", "http://evil.example"}}, 403},
        {"another site's page, no Origin", {{"Referer", "http://evil.example/run.html"}}, 403},
        {"neither Origin nor Referer", {}, 403},
        {"another name for this address",
         {{"Host", "rebound.example:" + port}, {"Origin", "http://rebound.example:" + port}},
         400},
    };
    for (const Try& t : tries) {
        auto res = client->Post(runNow, t.headers, "", "application/x-www-form-urlencoded");
        ASSERT_TRUE(res) << t.what;
        EXPECT_EQ(res->status, t.status) << t.what;
        EXPECT_EQ(StoreSnapshot(data.path), before) << t.what;
    }
    auto byGet = client->Get(runNow);
    ASSERT_TRUE(byGet);
    EXPECT_EQ(byGet->status, 405);
    EXPECT_EQ(StoreSnapshot(data.path), before);

    // From the console's own page the same request is taken: the store changes.
    auto own = client->Post(runNow, Own(), "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(own);
    EXPECT_LT(own->status, 400) << own->body;
    EXPECT_NE(StoreSnapshot(data.path), before);
}

TEST_F(ServeAccessTest, EveryCommandOfTheChangeTableIsRefusedByGet) {
    const std::string before = StoreSnapshot(data.path);
    std::vector<std::string> queries = {
        "action=-7&obtype=KorvaneEnterprise.Calendar&cmd=set_prop&calendarName=Got&calendarDesc=by+GET"};
    for (const webconsole::ChangeRequest& change : webconsole::ChangeRequests()) {
        const std::string id = std::string(change.page) == "calendar" ? calendar : report;
        const std::string key = MorLib400::Utf16ToUtf8(change.key);
        const std::string value = MorLib400::Utf16ToUtf8(change.value);
        queries.push_back("action=-10005&id=" + id +
                          (value.empty() ? "&cmd=recurr&" + key + "=true" : "&cmd=" + value));
    }
    for (const std::string& query : queries) {
        auto res = client->Get(Page(query));
        ASSERT_TRUE(res) << query;
        EXPECT_EQ(res->status, 405) << query;
        EXPECT_EQ(res->get_header_value("Allow"), "POST") << query;
        EXPECT_EQ(StoreSnapshot(data.path), before) << query;
    }
}

TEST_F(ServeAccessTest, RangeWithThreeHundredPartsIsAnsweredAtThePagesSize) {
    std::string parts = "bytes=0-";
    for (int i = 1; i < 300; ++i) parts += ",0-";
    auto plain = client->Get(session);
    auto ranged = client->Get(session, {{"Range", parts}});
    ASSERT_TRUE(plain && ranged);
    EXPECT_EQ(ranged->status, 200);
    EXPECT_EQ(ranged->body.size(), plain->body.size());
    EXPECT_TRUE(ranged->body == plain->body);
    EXPECT_FALSE(ranged->has_header("Content-Range"));
}

// Two consoles on two ports, logged on in one browser: each session lives in its own console's
// paths, so neither the cookies a browser sends to every port of 127.0.0.1 nor a session of the
// other console opens anything, and cookies planted by a page of another port lock no one out.
TEST(ServeSessionsTest, TwoConsolesInOneBrowserAndPlantedCookiesLockNoOneOut) {
    TempDataDir firstData, secondData;
    ServeProcess first(firstData.path, {}), second(secondData.path, {});
    ASSERT_GT(first.port, 0) << first.Err();
    ASSERT_GT(second.port, 0) << second.Err();
    const std::string firstHome = first.LogOn(), secondHome = second.LogOn();
    ASSERT_FALSE(firstHome.empty());
    ASSERT_FALSE(secondHome.empty());
    const std::string planted = "JSESSIONID=0123456789abcdef0123456789abcdef; calhost-session-" +
                                std::to_string(first.port) + "=0123456789abcdef0123456789abcdef; b0=" +
                                std::string(4000, 'x');
    struct Row {
        const ServeProcess* serve;
        std::string path;
        int status;
    };
    const Row rows[] = {{&first, firstHome, 200}, {&second, secondHome, 200}, {&first, secondHome, 403},
                        {&second, firstHome, 403}, {&first, first.home, 403}};
    for (const Row& row : rows) {
        PatientClient client("127.0.0.1", row.serve->port);
        for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"Cookie", planted}},
                                                httplib::Headers{{"Cookie", planted}, {"Cookie", planted}}}) {
            auto res = client.Get(row.path, headers);
            ASSERT_TRUE(res) << row.path;
            EXPECT_EQ(res->status, row.status) << row.path;
        }
    }
}

// A console on a port in use stops before it writes anything: a fresh folder stays empty, a
// missing one is not made.
TEST(ServeSessionsTest, AServeOnAUsedPortLeavesAFreshFolderAsItWas) {
    TempDataDir used, fresh;
    ServeProcess first(used.path, {});
    ASSERT_GT(first.port, 0) << first.Err();
    for (const std::string& folder : {fresh.path, fresh.path + "/missing"}) {
        const HostResult second = RunHost(folder, "serve --port " + std::to_string(first.port));
        EXPECT_EQ(second.exitCode, 1) << folder;
        EXPECT_NE(second.err.find("port " + std::to_string(first.port) + " is in use"), std::string::npos)
            << second.err;
        EXPECT_EQ(second.err.find("seed"), std::string::npos) << second.err;
    }
    EXPECT_EQ(system(("test -z \"$(ls -A '" + fresh.path + "')\"").c_str()), 0) << "the folder holds something";
    EXPECT_EQ(first.Stop(), 0);
}

// A second console on a port already served does not start; the first goes on serving.
TEST(ServeSessionsTest, ASecondServeOnAUsedPortExitsAndTheFirstKeepsServing) {
    TempDataDir firstData, secondData;
    ServeProcess first(firstData.path, {});
    ASSERT_GT(first.port, 0) << first.Err();
    const std::string session = first.LogOn();
    const HostResult second = RunHost(secondData.path, "serve --port " + std::to_string(first.port));
    EXPECT_NE(second.exitCode, 0);
    EXPECT_EQ(second.out.find("serving"), std::string::npos) << second.out;
    EXPECT_NE(second.err.find("port " + std::to_string(first.port) + " is in use"), std::string::npos)
        << second.err;
    for (int i = 0; i < 20; ++i) {  // every connection reaches the first console
        PatientClient client("127.0.0.1", first.port);
        auto home = client.Get(session);
        ASSERT_TRUE(home);
        EXPECT_EQ(home->status, 200) << i;
    }
    // The first console holds [::1] at its port too, where "localhost" may lead a browser.
    PatientClient v6("::1", first.port);
    auto home = v6.Get(session, {{"Host", "localhost:" + std::to_string(first.port)}});
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    EXPECT_EQ(first.Stop(), 0);
}

// A reader posting a schedule with 20,000 events to wait for: refused, nothing changed. (That it is
// refused before the list is read, in the time of a list of one: BM_ReadersHugeEventList.)
TEST(ServeLimitsTest, AReadersHugeEventListIsRefused) {
    TempDataDir data;
    ServeProcess serve(data.path, {"--user", "reader"});
    ASSERT_GT(serve.port, 0) << serve.firstLine << serve.Err();
    const std::string session = serve.LogOn();
    ASSERT_FALSE(session.empty());
    const std::string report = IdNamed(
        data.path, "query \"SELECT QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_NAME = 'Sales by region'\"",
        "Sales by region");
    std::string body = "type=o&interval=4&retryCount=0&retryInterval=0&StartHour=8&StartMinute=30&StartYear=2008"
                       "&StartMonth=3&StartDay=1&EndHour=18&EndMinute=5&EndYear=2008&EndMonth=12&EndDay=31"
                       "&waitfor_selected=";
    for (int i = 0; i < 20000; ++i) body += (i ? "*" : "") + std::to_string(5000 + i);
    const std::string before = StoreSnapshot(data.path);
    PatientClient client("127.0.0.1", serve.port);
    client.set_url_encode(false);
    auto res = client.Post(session + "infoobject.tzq?action=-10005&id=" + report + "&cmd=set_recurr",
                           {{"Origin", serve.Origin()}}, body, "application/x-www-form-urlencoded");
    EXPECT_TRUE(res && res->body.find("You may look at this object but not change it") != std::string::npos)
        << (res ? res->body.substr(0, 2000) : "no answer");
    EXPECT_EQ(StoreSnapshot(data.path), before);
}

}  // namespace
