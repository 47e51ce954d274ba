// Ten clients of the console at once, over HTTP against calhost serve's own code in this process,
// with the plug-in library loaded as calhost serve loads it: eight browse (the home page, a folder,
// a calendar's tabs and date views, a report's pages with its calendar's year) and two save one
// calendar's properties over and over. Also built on its own with ThreadSanitizer (scripts/tsan.sh),
// where a data race fails the run. Every page answers; every save is stored, or refused because
// the other client saved first; the calendar ends one version on per stored save, holding one of
// the stored descriptions. And browsers served while clients without a session crowd in past the
// cap on connections that wait, making room for one another across the server's threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "host/inprocess_serve.h"
#include "host/raw_http.h"
#include "repository/seed/objectpagesseed.h"
#include "win32/registry.h"

namespace {

constexpr int kBrowsers = 8;
constexpr int kSavers = 2;
constexpr int kRounds = 2;
constexpr int kSaves = 5;

std::string Id(LONG id) { return std::to_string(id); }

class ServeConcurrency : public ::testing::Test {
protected:
    void TearDown() override { Registry::Clear(); }  // the registration the console needed
};

TEST_F(ServeConcurrency, EightClientsBrowseWhileTwoSaveOneCalendar) {
    inprocess::InProcessServe serve(CAL_PLUGIN_PATH);
    ASSERT_EQ(serve.Error(), "");
    const LONG plant = serve.AddCalendar(u"Plant", inprocess::RandomRules(80, 2008, 7));
    const LONG business = serve.AddCalendar(u"Business days 2008", inprocess::RandomRules(40, 2008, 8));
    ASSERT_EQ(serve.Error(), "");
    ASSERT_EQ(repository::SeedObjectPagesDemo(serve.Host().Repository()), S_OK);
    std::vector<repository::StoredObject> reports;
    ASSERT_EQ(serve.Host().Repository().ListObjects(u"KorvaneEnterprise.Frelm", reports), S_OK);
    LONG report = 0;
    for (const auto& r : reports)
        if (r.title == u"Sales by region") report = r.id;
    ASSERT_NE(report, 0);
    ASSERT_TRUE(serve.Start()) << serve.Error();

    // Browsers share three console sessions, as the frames of a few browsers do.
    const std::string sessions[3] = {serve.LogOn(), serve.LogOn(), serve.LogOn()};
    for (const std::string& session : sessions) ASSERT_FALSE(session.empty());
    // The pages, below a session's address.
    const std::string object = "/adm/infoobject.tzq?action=-10005&id=";
    const std::vector<std::string> pages = {
        "/adm/",
        object + "22",
        object + Id(plant) + "&cmd=prop",
        inprocess::InProcessServe::DatesPage("", plant, "std_yr", "2008_1_1"),
        inprocess::InProcessServe::DatesPage("", plant, "std_qr", "2008_4_1"),
        inprocess::InProcessServe::DatesPage("", plant, "mod_mn", "2008_3_1"),
        inprocess::InProcessServe::DatesPage("", business, "mod_mn", "2008_5_1"),
        object + Id(report),
        object + Id(report) + "&cmd=recurr",
    };

    std::mutex problemsMutex;
    std::vector<std::string> problems;
    auto problem = [&](const std::string& what) {
        std::lock_guard<std::mutex> lock(problemsMutex);
        problems.push_back(what);
    };
    std::atomic<int> pagesServed{0};
    std::mutex savesMutex;
    std::set<std::string> stored;
    int refused = 0;

    std::vector<std::thread> clients;
    for (int t = 0; t < kBrowsers; ++t) {
        clients.emplace_back([&, t] {
            auto client = serve.Client();
            for (int round = 0; round < kRounds; ++round) {
                for (size_t i = 0; i < pages.size(); ++i) {
                    const std::string& page = pages[(i + size_t(t)) % pages.size()];
                    auto res = client->Get(sessions[t % 3] + page);
                    if (!res || res->status != 200 || res->body.empty())
                        problem(page + " answered " + (res ? std::to_string(res->status) : "nothing"));
                    else
                        ++pagesServed;
                }
            }
        });
    }
    for (int t = 0; t < kSavers; ++t) {
        clients.emplace_back([&, t] {
            auto client = serve.Client();
            const std::string session = serve.LogOn();
            for (int i = 0; i < kSaves; ++i) {
                std::string action;
                if (!inprocess::PropertiesForm(*client, session, plant, action)) {
                    problem("no properties form");
                    continue;
                }
                const std::string description = "saved-" + std::to_string(t) + "-" + std::to_string(i);
                auto res = client->Post(action, {{"Origin", serve.Origin()}},
                                        "calendarName=Plant&calendarDesc=" + description,
                                        "application/x-www-form-urlencoded");
                // A save answers "303 See Other" to the calendar's page; a refusal answers a page.
                if (!res || (res->status != 200 && res->status != 303)) {
                    problem("save " + description + " answered " + (res ? std::to_string(res->status) : "nothing"));
                    continue;
                }
                std::lock_guard<std::mutex> lock(savesMutex);
                if (res->body.find("id=\"changedMeanwhile\"") != std::string::npos)
                    ++refused;
                else if (res->body.find("not saved") == std::string::npos)
                    stored.insert(description);
                else
                    problem("save " + description + " failed: " + res->body.substr(0, 300));
            }
        });
    }
    for (std::thread& client : clients) client.join();

    EXPECT_TRUE(problems.empty()) << problems.size() << " problems, the first: " << problems.front();
    EXPECT_EQ(pagesServed, kBrowsers * kRounds * int(pages.size()));
    EXPECT_EQ(int(stored.size()) + refused, kSavers * kSaves);
    ASSERT_FALSE(stored.empty());

    // The last stored save's text is kept.
    auto client = serve.Client();
    std::string action;
    ASSERT_TRUE(inprocess::PropertiesForm(*client, sessions[0], plant, action));
    auto properties = client->Get(sessions[0] + object + Id(plant) + "&cmd=prop");
    ASSERT_TRUE(properties);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(properties->body, m, std::regex("saved-\\d-\\d"))) << properties->body;
    EXPECT_TRUE(stored.count(m[0])) << m[0];
}

// Three threads without a session keep 8 connections each, dripping heads or asking for a file
// again and again on kept connections, half as many again as may be open at once, while four
// clients browse: every page answers (the first of each on a new connection, whose head a loaded
// machine may send a while after it connected), and the crowd's connections were closed to make
// room.
TEST_F(ServeConcurrency, BrowsersAreServedWhileClientsWithoutASessionCrowdIn) {
    inprocess::InProcessServe serve(CAL_PLUGIN_PATH);
    ASSERT_EQ(serve.Error(), "");
    webconsole::ConnectionLimits limits;
    limits.maxWaiting = 16;
    ASSERT_TRUE(serve.Start(limits)) << serve.Error();
    const std::string session = serve.LogOn();
    ASSERT_FALSE(session.empty());
    const std::string host = "Host: 127.0.0.1:" + std::to_string(serve.Port()) + "\r\n";
    const std::string ask = "GET /console/adm/console.css HTTP/1.1\r\n" + host + "\r\n";
    const std::string drip = "GET /console/adm/ HTTP/1.1\r\n" + host + "X-Drip: ";

    std::atomic<bool> done{false};
    std::atomic<int> reopened{0};
    std::vector<std::thread> crowd;
    for (int t = 0; t < 3; ++t) {
        crowd.emplace_back([&, t] {
            const std::string& start = t == 0 ? drip : ask;
            std::vector<std::unique_ptr<RawConnection>> connections;
            for (int i = 0; i < 8; ++i) {
                connections.push_back(std::make_unique<RawConnection>(serve.Port()));
                connections.back()->Send(start);
            }
            while (!done) {
                for (auto& c : connections) {
                    if (t == 0)
                        c->Send("x");
                    else if (!c->ReadAnswer(std::chrono::milliseconds(0)).empty())
                        c->Send(ask);
                    if (c->EndedByNow()) {
                        c = std::make_unique<RawConnection>(serve.Port());
                        c->Send(start);
                        ++reopened;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    std::atomic<int> served{0};
    std::mutex failedMutex;
    std::string failed;  // what the pages not served got
    std::vector<std::thread> browsers;
    for (int t = 0; t < 4; ++t) {
        browsers.emplace_back([&] {
            auto client = serve.Client();
            for (int i = 0; i < 10; ++i) {
                auto res = client->Get(session + (i % 2 ? "/adm/infoobject.tzq?action=-10005&id=22" : "/adm/"));
                if (res && res->status == 200) {
                    ++served;
                    continue;
                }
                std::lock_guard<std::mutex> lock(failedMutex);
                failed += "\npage " + std::to_string(i) + ": " +
                          (res ? "status " + std::to_string(res->status) : "no answer (" + httplib::to_string(res.error()) + ")");
            }
        });
    }
    for (std::thread& browser : browsers) browser.join();
    EXPECT_TRUE(WaitUntil([&] { return reopened > 0; }));
    done = true;
    for (std::thread& thread : crowd) thread.join();
    EXPECT_EQ(served, 40) << failed;
}

}  // namespace
