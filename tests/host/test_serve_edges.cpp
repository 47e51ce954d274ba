// The console's door at its edges, tried as one local process without a session would try it
// against the real program on the seeded store: a thousand connections from the addresses of the
// loopback network, posting bodies, keeping connections, dripping heads; a refused upload that
// asks to continue; a stop while pages wait. The store is read before and after.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "host/raw_http.h"
#include "host/serve_process.h"

namespace {

using namespace std::chrono;

// A thousand client sockets and the server's as many need descriptors.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < std::min<rlim_t>(limit.rlim_max, 8192)) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The resident memory of a process, in megabytes.
double ResidentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// The loopback address of the i-th client: 127.0.0.2 to 127.0.0.251.
std::string ClientAddress(int i) { return "127.0.0." + std::to_string(2 + i % 250); }

class ServeEdgesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RaiseDescriptorLimit();
        serve = std::make_unique<ServeProcess>(data.path, std::vector<std::string>{});
        ASSERT_GT(serve->port, 0) << serve->firstLine << serve->Err();
        session = serve->LogOn();
        ASSERT_FALSE(session.empty());
        host = "Host: 127.0.0.1:" + std::to_string(serve->port) + "\r\n";
    }

    TempDataDir data;
    std::unique_ptr<ServeProcess> serve;
    std::string session, host;  // the session's home ("/console/ID/adm/"), the Host line
};

// A thousand clients without a session post a megabyte each to a file of the console, from 250
// addresses, all at once: each is answered from its head, no body is kept, and the server's
// memory stays within 64 MB of what it was.
TEST_F(ServeEdgesTest, BodiesOfClientsWithoutASessionAreNeverHeld) {
    const std::string before = StoreSnapshot(data.path);
    const double start = ResidentMegabytes(serve->Pid());
    ASSERT_GT(start, 0);
    const std::string head = "POST " + serve->home + "console.css HTTP/1.1\r\n" + host + "Origin: " + serve->Origin() +
                             "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 1048576\r\n\r\n";
    const std::string part(256 * 1024, 'a');
    std::vector<std::unique_ptr<RawConnection>> clients;
    double peak = start;
    for (int i = 0; i < 1000; ++i) {
        clients.push_back(std::make_unique<RawConnection>(serve->port, ClientAddress(i).c_str()));
        ASSERT_TRUE(clients.back()->Open()) << i;
        clients.back()->Send(head);
        // As much of the body as the connection takes without waiting.
        (void)!::send(clients.back()->Fd(), part.data(), part.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (i % 100 == 99) peak = std::max(peak, ResidentMegabytes(serve->Pid()));
    }
    int refused = 0;
    for (auto& client : clients) refused += client->ReadAnswer().rfind("HTTP/1.1 405 ", 0) == 0;
    peak = std::max(peak, ResidentMegabytes(serve->Pid()));
    EXPECT_EQ(refused, 1000);
    EXPECT_LT(peak - start, 64.0) << "from " << start << " MB";
    clients.clear();
    EXPECT_LT(ResidentMegabytes(serve->Pid()) - start, 64.0);
    EXPECT_EQ(StoreSnapshot(data.path), before);
}

// One process without a session keeps a thousand connections from 250 addresses asking for a
// file again and again (each asks again on its connection once answered, and comes back at once
// when the server closes it), and holds a thousand more that drip their heads a byte at a time:
// a logged-on client's pages are all answered.
TEST_F(ServeEdgesTest, ALoggedOnClientIsServedWhileAThousandClientsWithoutASessionHoldConnections) {
    const std::string before = StoreSnapshot(data.path);
    const std::string ask = "GET " + serve->home + "console.css HTTP/1.1\r\n" + host + "Connection: keep-alive\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> keeping, dripping;
    for (int i = 0; i < 1000; ++i) {
        keeping.push_back(std::make_unique<RawConnection>(serve->port, ClientAddress(i).c_str()));
        keeping.back()->Send(ask);
        dripping.push_back(std::make_unique<RawConnection>(serve->port, ClientAddress(i + 125).c_str()));
        dripping.back()->Send("GET " + serve->home + " HTTP/1.1\r\n" + host + "X-Drip: ");
    }
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0}, answered{0};
    std::thread attacker([&] {
        while (!done) {
            for (size_t i = 0; i < keeping.size() && !done; ++i) {
                RawConnection& c = *keeping[i];
                if (!c.ReadAnswer(milliseconds(0)).empty()) {
                    ++answered;
                    c.Send(ask);
                }
                if (c.EndedByNow()) {  // back at once, as the thousandth client of this process
                    keeping[i] = std::make_unique<RawConnection>(serve->port, ClientAddress(int(i)).c_str());
                    keeping[i]->Send(ask);
                }
                dripping[i]->Send("x");
                if (dripping[i]->EndedByNow()) {
                    dripping[i] = std::make_unique<RawConnection>(serve->port, ClientAddress(int(i) + 125).c_str());
                    dripping[i]->Send("GET " + serve->home + " HTTP/1.1\r\n" + host + "X-Drip: ");
                }
            }
            ++rounds;
            // Each asks again, and drips its next byte, a few times a second.
            for (int i = 0; i < 3 && !done; ++i) std::this_thread::sleep_for(milliseconds(100));
        }
    });
    while (rounds < 2) std::this_thread::sleep_for(milliseconds(10));
    httplib::Client client("127.0.0.1", serve->port);
    int served = 0, askedAgain = 0;
    for (int i = 0; i < 20; ++i) {
        // A connection ended before any answer came was closed to make room before its head was
        // read (a loaded server reads the crowd's heads slowly): the page is asked again.
        bool page = false;
        WaitUntil([&] {
            auto res = client.Get(session + (i % 2 ? "infoobject.tzq?action=-10005&id=22" : ""));
            if (!res && res.error() == httplib::Error::Read) return ++askedAgain, false;
            page = res && res->status == 200;
            return true;
        });
        if (!page) break;
        ++served;
        // The pages are spread over several rounds of the attack (a round stalled for a while
        // waits no longer).
        const int round = rounds;
        for (int wait = 0; i % 4 == 3 && rounds == round && wait < 300; ++wait) std::this_thread::sleep_for(milliseconds(10));
    }
    // The attack asks for real: files are answered to it (on a loaded machine perhaps only after
    // the pages).
    EXPECT_TRUE(WaitUntil([&] { return answered > 0; }));
    done = true;
    attacker.join();
    EXPECT_EQ(served, 20) << askedAgain << " pages asked again";
    EXPECT_EQ(StoreSnapshot(data.path), before);
}

// An upload refused from its head that asks whether to go on gets its refusal at once, before
// it sends any byte of its body, and never "100 Continue"; one the console takes is told to go on
// before its body is read, and then answered.
TEST_F(ServeEdgesTest, AnUploadThatAsksToContinueIsRefusedAtOnceOrToldToGoOn) {
    const std::string before = StoreSnapshot(data.path);
    struct Case {
        const char* what;
        std::string head;
        int status;
    };
    const std::string expect = "Expect: 100-continue\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: 100000\r\n\r\n";
    const Case cases[] = {
        {"from another page", "POST " + session + "infoobject.tzq?cmd=update_prop HTTP/1.1\r\n" + host +
                                  "Origin: http://127.0.0.1:1\r\n" + expect, 403},
        {"without a session", "POST " + serve->home + "infoobject.tzq?cmd=update_prop HTTP/1.1\r\n" + host +
                                  "Origin: " + serve->Origin() + "\r\n" + expect, 403},
        {"to a file", "POST " + serve->home + "console.css HTTP/1.1\r\n" + host + "Origin: " + serve->Origin() +
                          "\r\n" + expect, 405},
    };
    for (const Case& c : cases) {
        RawConnection connection(serve->port);
        connection.Send(c.head);
        const std::string answer = connection.ReadAnswer();
        EXPECT_EQ(answer.substr(0, 13), "HTTP/1.1 " + std::to_string(c.status) + " ") << c.what << "\n" << answer;
        EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << c.what;
        EXPECT_TRUE(connection.ClosedWithin()) << c.what;
    }
    EXPECT_EQ(StoreSnapshot(data.path), before);

    // A post of the session's own page (it names no object, so nothing is stored).
    const std::string body = "calendarName=x&calendarDesc=" + std::string(2000, 'd');
    RawConnection taken(serve->port);
    taken.Send("POST " + session + "infoobject.tzq?action=-10005&cmd=prop HTTP/1.1\r\n" + host + "Origin: " +
               serve->Origin() + "\r\nExpect: 100-continue\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    EXPECT_EQ(taken.ReadAnswer(), "HTTP/1.1 100 Continue\r\n\r\n");
    taken.Send(body);
    const std::string answer = taken.ReadAnswer();
    EXPECT_EQ(answer.substr(0, 9), "HTTP/1.1 ") << answer;
    EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << answer;
    EXPECT_EQ(StoreSnapshot(data.path), before);
}

// The cookies a browser keeps for 127.0.0.1 (180 of 4,000 bytes, set by pages of other local
// ports) travel with each of its requests: while a thousand clients without a session hold
// connections whose heads of 60 KB never end (more than their heads may take together, so that
// the oldest make room), a browser with such a jar logs on and its page is served.
TEST_F(ServeEdgesTest, ABrowsersFullCookieJarIsServedWhileAThousandHeadsWait) {
    const std::string unfinished = "GET " + serve->home + " HTTP/1.1\r\n" + host + "Cookie: c=" + std::string(60 * 1024, 'x');
    std::vector<std::unique_ptr<RawConnection>> holders;
    for (int i = 0; i < 1000; ++i) {
        holders.push_back(std::make_unique<RawConnection>(serve->port, ClientAddress(i).c_str()));
        ASSERT_TRUE(holders.back()->Open()) << i;
        holders.back()->Send(unfinished);
    }
    std::string jar;
    for (int i = 0; i < 180; ++i) jar += (i ? "; big" : "big") + std::to_string(i) + "=" + std::string(4000, 'x');
    const std::string browser = host + "Cookie: " + jar + "\r\nConnection: close\r\n\r\n";
    RawConnection logon(serve->port);
    logon.Send("GET " + serve->home + "?token=" + serve->token + " HTTP/1.1\r\n" + browser);
    const std::string loggedOn = logon.ReadAnswer(seconds(30));
    ASSERT_EQ(loggedOn.rfind("HTTP/1.1 303 ", 0), 0u) << loggedOn.substr(0, 500) << serve->Err().substr(0, 3000);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(loggedOn, m, std::regex("\r\nLocation: (\\S+)\r\n")));
    RawConnection page(serve->port);
    page.Send("GET " + m[1].str() + " HTTP/1.1\r\n" + browser);
    const std::string home = page.ReadAnswer(seconds(30));
    EXPECT_EQ(home.rfind("HTTP/1.1 200 ", 0), 0u) << home.substr(0, 500);
    // The oldest of those that wait made room (long before its deadline).
    EXPECT_TRUE(holders.front()->ClosedWithin(seconds(5)));
}

// Ctrl-C while a save's head or body is still on its way (a browser sends its form after the head,
// and a slow one drips it): the client is answered 503 within the stop's grace, the server ends,
// and nothing of the save is stored. The save is sent on a fresh connection and on one that
// carried a page before, as far as the head's first line, the whole head, and half the body; and
// dripped, a byte of the body at a time, on and on after the signal.
TEST_F(ServeEdgesTest, AStopWhileASaveIsOnItsWayAnswersItAndSavesNothing) {
    enum class Sent { RequestLine, Head, HalfTheBody };
    const struct {
        const char* what;
        bool pageBefore;
        Sent sent;
        bool drips = false;  // after the signal, a byte more of the body while no answer has come
    } cases[] = {
        {"the request line", false, Sent::RequestLine},
        {"the head after a page", true, Sent::Head},
        {"half the body", false, Sent::HalfTheBody},
        {"half the body after a page", true, Sent::HalfTheBody},
        {"a body dripping on", false, Sent::HalfTheBody, true},
        {"a body dripping on after a page", true, Sent::HalfTheBody, true},
    };
    const std::string body = "calendarName=Dripped&calendarDesc=" + std::string(4000, 'd');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!serve) {  // the case before stopped it
            serve = std::make_unique<ServeProcess>(data.path, std::vector<std::string>{});
            ASSERT_GT(serve->port, 0) << serve->Err();
            session = serve->LogOn();
            host = "Host: 127.0.0.1:" + std::to_string(serve->port) + "\r\n";
        }
        const std::string head = "POST " + session +
                                 "infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Calendar&cmd=set_prop&tab=dates_tab "
                                 "HTTP/1.1\r\n" + host + "Origin: " + serve->Origin() +
                                 "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n";
        const std::string before = StoreSnapshot(data.path);
        RawConnection save(serve->port);
        if (c.pageBefore) {
            save.Send("GET " + session + " HTTP/1.1\r\n" + host + "\r\n");
            ASSERT_EQ(save.ReadAnswer().rfind("HTTP/1.1 200 ", 0), 0u);
        }
        ASSERT_TRUE(save.Send(c.sent == Sent::RequestLine ? head.substr(0, head.find("\r\n") + 2)
                              : c.sent == Sent::Head      ? head
                                                          : head + body.substr(0, body.size() / 2)));
        serve->Signal(SIGINT);
        std::string answer;
        if (c.drips) {
            // Each byte after a tenth of a second without an answer, for as long as the grace lasts.
            const auto end = steady_clock::now() + seconds(30);
            for (size_t at = body.size() / 2; answer.empty() && !save.EndedByNow() && steady_clock::now() < end; ++at) {
                if (at < body.size()) save.Send(body.substr(at, 1));
                answer = save.ReadAnswer(milliseconds(100));
            }
        } else {
            answer = save.ReadAnswer(seconds(30));
        }
        EXPECT_EQ(answer.rfind("HTTP/1.1 503 ", 0), 0u) << answer.substr(0, 300) << serve->Err();
        EXPECT_NE(answer.find("nothing of it was saved"), std::string::npos) << answer.substr(0, 2000);
        save.Close();
        EXPECT_EQ(serve->WaitEnd(30), 0) << serve->Err();
        serve.reset();
        EXPECT_EQ(StoreSnapshot(data.path), before);
    }
}

// Pages of a year each, many more than the workers draw at once, from clients that wait: a
// first signal would draw them all, a second ends the server without drawing those still
// waiting. Clients that have gone are not drawn for by a stop.
TEST_F(ServeEdgesTest, ASecondSignalEndsTheServerWithoutDrawingTheQueuedPages) {
    const std::string list = RunHost(data.path, "list").out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(list, m, std::regex("(\\d+)\tBusiness days 2008"))) << list;
    // The year view of the calendar in the session of the console now served.
    const auto year = [&] {
        return "GET " + session + "infoobject.tzq?action=-10005&id=" + m[1].str() +
               "&cmd=dates&dates_caltype=std_yr&dates_date=2008_1_1&dates_orgdate=2008_1_1 HTTP/1.1\r\n" + host + "\r\n";
    };
    const int kPages = 2000;
    const std::regex drawn("GET /console/adm/infoobject\\.tzq 200 ");
    const auto count = [&](const std::string& log) {
        return std::distance(std::sregex_iterator(log.begin(), log.end(), drawn), std::sregex_iterator());
    };
    // Clients that have gone: a single signal, and their pages are not drawn.
    {
        std::vector<std::unique_ptr<RawConnection>> gone;
        for (int i = 0; i < kPages; ++i) {
            gone.push_back(std::make_unique<RawConnection>(serve->port));
            gone.back()->Send(year());
        }
        gone.clear();
        serve->Signal(SIGTERM);
        EXPECT_EQ(serve->WaitEnd(), 0);
        EXPECT_LT(count(serve->Err()), kPages);
    }
    serve.reset();  // (its log file is the next one's)
    serve = std::make_unique<ServeProcess>(data.path, std::vector<std::string>{});
    ASSERT_GT(serve->port, 0) << serve->Err();
    session = serve->LogOn();
    host = "Host: 127.0.0.1:" + std::to_string(serve->port) + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (int i = 0; i < kPages; ++i) {
        waiting.push_back(std::make_unique<RawConnection>(serve->port));
        waiting.back()->Send(year());
    }
    serve->Signal(SIGTERM);
    // The second signal once the first is taken (two at once would be one).
    EXPECT_TRUE(WaitUntil([&] { return serve->Err().find("calhost: stopping once") != std::string::npos; }));
    serve->Signal(SIGTERM);
    EXPECT_EQ(serve->WaitEnd(), 0);
    const std::string log = serve->Err();
    EXPECT_NE(log.find("calhost: stopping at once"), std::string::npos) << log.substr(0, 2000);
    EXPECT_LT(count(log), kPages);
}

}  // namespace
