// The console's door at its edges, tried as one local process without a session would try it
// against the real program on the seeded store: a thousand connections from the addresses of the
// loopback network, posting bodies, keeping connections, dripping heads; a refused upload that
// asks to continue; a stop while pages wait. The store is read before and after.
#include <gtest/gtest.h>
#include <httplib.h>

#include "host/patient_client.h"
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>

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
// addresses, all at once: each is answered from its head, and no body is kept (what such clients
// hold is counted, and held within its bound, by HttpServerTest; the server's memory under such
// floods is measured by BM_ServeFloodMemory).
TEST_F(ServeEdgesTest, BodiesOfClientsWithoutASessionAreNeverHeld) {
    const std::string before = StoreSnapshot(data.path);
    const std::string head = "POST " + serve->home + "console.css HTTP/1.1\r\n" + host + "Origin: " + serve->Origin() +
                             "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 1048576\r\n\r\n";
    const std::string part(256 * 1024, 'a');
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 1000; ++i) {
        clients.push_back(std::make_unique<RawConnection>(serve->port, ClientAddress(i).c_str()));
        ASSERT_TRUE(clients.back()->Open()) << i;
        clients.back()->Send(head);
        // As much of the body as the connection takes without waiting.
        (void)!::send(clients.back()->Fd(), part.data(), part.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    int refused = 0;
    for (auto& client : clients) refused += client->ReadAnswer().rfind("HTTP/1.1 405 ", 0) == 0;
    EXPECT_EQ(refused, 1000);
    clients.clear();
    EXPECT_EQ(StoreSnapshot(data.path), before);
}

// 200 clients without a session send, all at once, heads of a megabyte that cost the most to
// hold once read: 490,000 query pairs, or 240,000 header lines; and read their answers only once
// all are sent. Each is refused or closed to make room, nothing else. (What such clients hold is
// counted, and held within its bound, for the same heads by
// HttpServerTest.WhatClientsWithoutASessionHoldIsCountedWholeWithinItsBound; the server's memory
// under floods of heads is measured by BM_ServeFloodMemory.)
TEST_F(ServeEdgesTest, HeadsOfManyPairsOrLinesAreRefused) {
    std::string pairs = "GET " + serve->home + "?", lines = "GET " + serve->home + " HTTP/1.1\r\n" + host;
    for (int i = 0; i < 490000; ++i) pairs += i ? "&a" : "a";
    pairs += " HTTP/1.1\r\n" + host + "\r\n";
    for (int i = 0; i < 240000; ++i) lines += "a:\r\n";
    lines += "\r\n";
    std::vector<std::unique_ptr<RawConnection>> clients;
    std::vector<std::thread> senders;
    for (int i = 0; i < 200; ++i) clients.push_back(std::make_unique<RawConnection>(serve->port, ClientAddress(i).c_str()));
    for (int t = 0; t < 8; ++t)
        senders.emplace_back([&, t] {
            for (int i = t; i < 200; i += 8) clients[size_t(i)]->Send(i % 2 ? lines : pairs);
        });
    for (std::thread& sender : senders) sender.join();
    int refused = 0, otherwise = 0;
    for (int i = 0; i < 200; ++i) {
        // Closed to make room before its head was read whole (no answer), or refused.
        const std::string answer = clients[size_t(i)]->ReadAnswer();
        refused += answer.rfind(i % 2 ? "HTTP/1.1 431 " : "HTTP/1.1 403 ", 0) == 0;
        if (!answer.empty() && answer.rfind(i % 2 ? "HTTP/1.1 431 " : "HTTP/1.1 403 ", 0) != 0 && otherwise++ == 0)
            ADD_FAILURE() << "client " << i << ": " << answer.substr(answer.size() > 500 ? answer.size() - 500 : 0);
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(otherwise, 0);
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
    if (!WaitUntil([&] { return rounds >= 2; })) {
        done = true;
        attacker.join();
        FAIL() << "the attack did not go round twice";
    }
    // Each page on a connection of its own: one the server closed unanswered is a page the
    // browser would not have got, and is not asked again.
    PatientClient client("127.0.0.1", serve->port);
    int served = 0;
    std::string failed;
    for (int i = 0; i < 20; ++i) {
        auto res = client.Get(session + (i % 2 ? "infoobject.tzq?action=-10005&id=22" : ""));
        if (!res || res->status != 200) {
            failed = "page " + std::to_string(i) + ": " +
                     (res ? "status " + std::to_string(res->status) : "no answer (" + httplib::to_string(res.error()) + ")");
            break;
        }
        ++served;
        // The pages are spread over several rounds of the attack.
        const int round = rounds;
        if (i % 4 == 3) {
            EXPECT_TRUE(WaitUntil([&] { return rounds != round; })) << "the attack stalled";
        }
    }
    // The attack asks for real: files are answered to it (on a loaded machine perhaps only after
    // the pages).
    EXPECT_TRUE(WaitUntil([&] { return answered > 0; }));
    done = true;
    attacker.join();
    EXPECT_EQ(served, 20) << failed;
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

// Two local processes without a session churn: each connects again and again, sends 700 KB of a
// head it never ends, and keeps its last 40 such connections open, so that together they hold far
// more than the heads of such clients may take and the server keeps closing some of them. A
// browser whose jar for 127.0.0.1 holds 25 cookies of 4 KB (set by pages of other local ports) asks
// for its session's pages on new connections all the while: its head is arriving, never one that
// makes room, and each of its pages is served.
TEST_F(ServeEdgesTest, ABrowsersCookieJarIsServedThroughAChurnOfUnfinishedHeads) {
    auto* rounds = static_cast<std::atomic<int>*>(
        ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(rounds, MAP_FAILED);
    new (rounds) std::atomic<int>(0);
    const std::string flood = "GET " + serve->home + " HTTP/1.1\r\n" + host + "X-Flood: " + std::string(700 * 1024, 'f');
    std::vector<pid_t> churners;
    for (int process = 0; process < 2; ++process) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only system calls here, on what was made before the fork.
            int kept[40];
            std::fill(std::begin(kept), std::end(kept), -1);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(uint16_t(serve->port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            for (unsigned round = 0;; ++round) {
                int& slot = kept[round % 40];
                if (slot >= 0) ::close(slot);
                slot = ::socket(AF_INET, SOCK_STREAM, 0);
                if (::connect(slot, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                    (void)!::send(slot, flood.data(), flood.size(), MSG_NOSIGNAL);
                rounds->fetch_add(1);
            }
        }
        ASSERT_GT(pid, 0);
        churners.push_back(pid);
    }
    struct Reaper {
        std::vector<pid_t>& pids;
        ~Reaper() {
            for (pid_t pid : pids) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reaper{churners};
    // Both have filled their 40 and go on.
    ASSERT_TRUE(WaitUntil([&] { return rounds->load() >= 100; }));

    for (const int cookies : {25}) {
        std::string jar;
        for (int i = 0; i < cookies; ++i) jar += (i ? "; big" : "big") + std::to_string(i) + "=" + std::string(4000, 'x');
        for (int i = 0; i < 6; ++i) {
            const int before = rounds->load();
            RawConnection browser(serve->port);
            browser.Send("GET " + session + (i % 2 ? "infoobject.tzq?action=-10005&id=22" : "") + " HTTP/1.1\r\n" +
                         host + "Cookie: " + jar + "\r\nConnection: close\r\n\r\n");
            const std::string page = browser.ReadAnswer();
            EXPECT_EQ(page.rfind("HTTP/1.1 200 ", 0), 0u) << cookies << " cookies, page " << i << "\n" << page.substr(0, 300) ;
            // The churn went on meanwhile.
            EXPECT_TRUE(WaitUntil([&] { return rounds->load() > before; }));
        }
    }
    ::munmap(rounds, sizeof(std::atomic<int>));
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
        const std::string sent = c.sent == Sent::RequestLine ? head.substr(0, head.find("\r\n") + 2)
                                 : c.sent == Sent::Head      ? head
                                                             : head + body.substr(0, body.size() / 2);
        if (c.pageBefore) {
            // Sent behind the page's request at once, so that the connection never waits idle for
            // it (a loaded machine could keep this test from sending it for the keep-alive time).
            ASSERT_TRUE(save.Send("GET " + session + " HTTP/1.1\r\n" + host + "\r\n" + sent));
            ASSERT_EQ(save.ReadAnswer().rfind("HTTP/1.1 200 ", 0), 0u);
        } else {
            ASSERT_TRUE(save.Send(sent));
        }
        // The stop finds the save on its way: serve has taken its connection and read what was sent.
        ASSERT_TRUE(WaitUntil([&] { return ServerReadAll(serve->port); }));
        serve->Signal(SIGINT);
        std::string answer;
        if (c.drips) {
            // Each byte after a tenth of a second without an answer, until the answer or the end.
            const auto end = steady_clock::now() + kPatience;
            for (size_t at = body.size() / 2; answer.empty() && !save.EndedByNow() && steady_clock::now() < end; ++at) {
                if (at < body.size()) save.Send(body.substr(at, 1));
                answer = save.ReadAnswer(milliseconds(100));
            }
        } else {
            answer = save.ReadAnswer();
        }
        EXPECT_EQ(answer.rfind("HTTP/1.1 503 ", 0), 0u) << answer.substr(0, 300) << serve->Err();
        EXPECT_NE(answer.find("nothing of it was saved"), std::string::npos) << answer.substr(0, 2000);
        save.Close();
        EXPECT_EQ(serve->WaitEnd(), 0) << serve->Err();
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
