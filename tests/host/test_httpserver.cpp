// The HTTP server on its own, under a handler of a few lines: what clients without a session may
// hold of it, and what one session may. "/s/NAME/..." is a page of the session NAME (its body
// read); "/s/NAME/long" is drawn until the test lets it end. "/big" is answered from its head with
// 16 MB; anything else 403.
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/raw_http.h"
#include "httphead.h"
#include "httpserver.h"
#include "servingmemory.h"

#if defined(__SANITIZE_ADDRESS__)
#define CAL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CAL_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef CAL_ADDRESS_SANITIZER
// The sanitizer's count of the bytes allocated and not freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace webconsole;

namespace {

class SessionsHandler : public HttpRequestHandler {
public:
    HeadVerdict JudgeHead(const HttpHead& head) override {
        HeadVerdict verdict;
        if (head.path.rfind("/s/", 0) == 0) {
            verdict.session = true;
            verdict.group = head.path.substr(3, head.path.find('/', 3) - 3);
            return verdict;
        }
        if (head.path == "/throw") throw std::runtime_error("judging failed");
        // A file of 16 MB (more than the system's buffers take), answered from the head.
        verdict.answer = head.path == "/big" ? Answered(200, std::string(16 << 20, 'b')) : Answered(403, "No session.");
        // A header line longer than the library writes.
        if (head.path == "/wide") verdict.answer->headers.emplace_back("X-Wide", std::string(70000, 'w'));
        return verdict;
    }
    ConsoleAnswer Answer(const HttpHead& head, const std::string& body) override {
        if (head.path.size() > 5 && head.path.substr(head.path.size() - 5) == "/long") {
            std::unique_lock<std::mutex> lock(mutex);
            ++drawing;
            changed.notify_all();
            changed.wait(lock, [&] { return end; });
        }
        return Answered(200, "body " + std::to_string(body.size()));
    }
    ConsoleAnswer Refusal(int status, std::string_view message) override { return Answered(status, std::string(message)); }
    void Served(const HttpHead&, int, std::chrono::milliseconds) override { ++served; }
    void Note(const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex);
        notes.push_back(line);
    }
    std::vector<std::string> Notes() {
        std::lock_guard<std::mutex> lock(mutex);
        return notes;
    }

    void EndLongPages() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            end = true;
        }
        changed.notify_all();
    }
    void WaitForDrawing(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return drawing >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    int drawing = 0;
    bool end = false;
    std::atomic<int> served{0};
    std::vector<std::string> notes;

private:
    static ConsoleAnswer Answered(int status, std::string text) {
        ConsoleAnswer answer;
        answer.status = status;
        answer.contentType = "text/plain";
        answer.body = std::move(text);
        return answer;
    }
};

class HttpServerTest : public ::testing::Test {
protected:
    void Start(const std::function<void(HttpServerOptions&)>& tweak = {}) {
        HttpServerOptions options;
        options.workers = 4;
        if (tweak) tweak(options);
        server = std::make_unique<HttpServer>(handler, options);
        std::string error;
        ASSERT_TRUE(server->Bind(0, error)) << error;
        thread = std::thread([this] { server->Listen(); });
        host = "Host: 127.0.0.1:" + std::to_string(server->Port()) + "\r\n";
    }
    void TearDown() override {
        handler.EndLongPages();
        if (server) server->Stop();
        if (thread.joinable()) thread.join();
        server.reset();
    }
    std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\n" + host + "\r\n"; }
    static std::string Status(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

    SessionsHandler handler;
    std::unique_ptr<HttpServer> server;
    std::thread thread;
    std::string host;
};

// A session's connections are capped: one more is refused 503 and closed, and once one of them
// closes, a new one is taken. So its unfinished heads and its bodies waiting for a worker are as
// many as its connections at most. Another session is not held by the cap of the first.
TEST_F(HttpServerTest, ASessionsConnectionsAreCapped) {
    constexpr size_t kCap = 4;
    Start([](HttpServerOptions& options) {
        options.limits.maxSessionConnections = kCap;
        // Its connections are held, idle or with a head or body unfinished, however slowly a
        // loaded machine runs this test.
        options.limits.requestDeadline = kPatience;
        options.limits.keepAliveIdle = kPatience;
    });
    std::vector<std::unique_ptr<RawConnection>> own;
    for (size_t i = 0; i < kCap; ++i) {
        own.push_back(std::make_unique<RawConnection>(server->Port()));
        own.back()->Send(Get("/s/a/page"));
        ASSERT_EQ(Status(own.back()->ReadAnswer()), "HTTP/1.1 200 OK") << i;
    }
    // Each of them now sends a head it does not end, or a body it does not end.
    for (size_t i = 0; i < kCap; ++i)
        own[i]->Send(i % 2 ? "GET /s/a/page HTTP/1.1\r\n" + host + "X-Big: " + std::string(100000, 'x')
                           : "POST /s/a/page HTTP/1.1\r\n" + host + "Content-Length: 1000000\r\n\r\n" +
                                 std::string(100000, 'x'));
    RawConnection more(server->Port());
    more.Send(Get("/s/a/page"));
    const std::string refused = more.ReadAnswer();
    EXPECT_EQ(Status(refused), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(refused.find("connections open already"), std::string::npos) << refused;
    EXPECT_TRUE(more.ClosedWithin());

    RawConnection other(server->Port());
    other.Send(Get("/s/b/page"));
    EXPECT_EQ(Status(other.ReadAnswer()), "HTTP/1.1 200 OK");

    own.front()->Close();
    EXPECT_TRUE(WaitUntil([&] {
        RawConnection again(server->Port());
        again.Send(Get("/s/a/page"));
        return Status(again.ReadAnswer()) == "HTTP/1.1 200 OK";
    }));
}

// A whole request that waited for a worker past the deadline is refused 503 without being drawn;
// one that waited within it is drawn, and one a worker takes at once is drawn however short the
// deadline. The deadline is the patience, or none at all (any wait is past it), so that however
// slowly a loaded machine runs the pool, each request's lot is what it waited for, not how long.
TEST_F(HttpServerTest, ARequestThatWaitedForAWorkerPastItsDeadlineIsRefused) {
    const struct {
        const char* deadline;
        std::chrono::milliseconds queueDeadline;
        const char* queued;  // the status of the request that waited
    } cases[] = {
        {"the patience", kPatience, "HTTP/1.1 200 OK"},
        {"none", std::chrono::milliseconds(0), "HTTP/1.1 503 Service Unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deadline);
        TearDown();
        handler.end = false;
        handler.drawing = 0;
        Start([&](HttpServerOptions& options) {
            options.workers = 1;
            options.limits.queueDeadline = c.queueDeadline;
        });
        const std::string post = "POST /s/b/page HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello";
        // Once a request has been answered, the worker is idle (it is listed so before the answer
        // is sent), and the next one goes to it without waiting.
        ASSERT_TRUE(WaitUntil([&] {
            RawConnection warm(server->Port());
            warm.Send(Get("/s/w/page"));
            return Status(warm.ReadAnswer()) == "HTTP/1.1 200 OK";
        }));
        RawConnection first(server->Port()), queued(server->Port()), later(server->Port());
        first.Send(Get("/s/a/long"));
        handler.WaitForDrawing(1);
        queued.Send(post);
        ASSERT_TRUE(WaitUntil([&] { return server->Queued() == 1; }));
        handler.EndLongPages();
        EXPECT_EQ(Status(first.ReadAnswer()), "HTTP/1.1 200 OK");
        const std::string waited = queued.ReadAnswer();
        EXPECT_EQ(Status(waited), c.queued);
        if (c.queueDeadline.count() == 0) {
            EXPECT_NE(waited.find("too busy to take this request in time"), std::string::npos) << waited;
        } else {
            EXPECT_NE(waited.find("body 5"), std::string::npos) << waited;
        }
        later.Send(post);
        const std::string drawn = later.ReadAnswer();
        EXPECT_EQ(Status(drawn), "HTTP/1.1 200 OK");
        EXPECT_NE(drawn.find("body 5"), std::string::npos);
    }
}

// A client without a session that sends requests ahead and reads none of the answers gets no
// more once a little of them waits unread: its connection is closed, having been answered far
// fewer times than it asked, and what it held is given back.
TEST_F(HttpServerTest, AClientWithoutASessionThatDoesNotReadIsAnsweredNoMoreAndClosed) {
    Start();
    const int kAsked = 20000;
    std::string asks;
    for (int i = 0; i < kAsked; ++i) asks += Get("/nothing");
    RawConnection greedy(server->Port());
    std::thread sender([&] { greedy.Send(asks); });  // ends when the server stops reading, or closes
    const auto ended = [&] {
        pollfd p{greedy.Fd(), POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    };
    EXPECT_TRUE(WaitUntil(ended));
    ::shutdown(greedy.Fd(), SHUT_RDWR);  // the send on its way, if any, ends
    sender.join();
    EXPECT_LT(handler.served, kAsked / 2);
    EXPECT_TRUE(WaitUntil([&] { return server->HeldWithoutSession() == 0; }));
}

// A client without a session that asked for a large answer and reads none of it holds the server's
// write; when another one comes and their answers together pass the budget, the first (stalled
// longest) makes room: its connection is closed at once, reset with what the system still had to
// send it, and what it held is no longer counted.
TEST_F(HttpServerTest, AConnectionThatMakesRoomWhileItsAnswerIsWrittenIsClosedAtOnce) {
    constexpr size_t kBudget = 24 << 20;
    Start([&](HttpServerOptions& options) { options.limits.headBudget = kBudget; });
    const auto ended = [](RawConnection& c) {
        pollfd p{c.Fd(), POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    };
    RawConnection first(server->Port()), second(server->Port());
    first.Send(Get("/big"));
    // Its answer is being written, and waits for it to read.
    ASSERT_TRUE(WaitUntil([&] { return server->HeldWithoutSession() >= (16u << 20); }));
    EXPECT_FALSE(ended(first));
    second.Send(Get("/big"));
    EXPECT_TRUE(WaitUntil([&] { return ended(first); })) << "the first client's connection is still open";
    EXPECT_FALSE(ended(second));
    EXPECT_TRUE(WaitUntil([&] { return server->HeldWithoutSession() <= kBudget; }));
    // The second reads its answer whole.
    const std::string answer = second.ReadAnswer();
    EXPECT_EQ(Status(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.size() - answer.find("\r\n\r\n") - 4, size_t(16 << 20));
}

// The bytes this process has allocated and not freed: the allocator's chunks in use (under
// AddressSanitizer, the bytes asked for).
size_t AllocatedBytes() {
#ifdef CAL_ADDRESS_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// What a head holds is counted whole. A reader that follows a head as its bytes come keeps
// nothing of it (an unfinished head holds its buffer alone); the head a keeping reader reads
// once it is whole holds no more than the server counts of it (HttpHead::Bytes), which is no more
// than the room made for it before it was read (RequestReader::KeepsAtMost): heads of 1,000 short
// lines, of cookie lines just under 128 KB, of a jar of 720 KB in one line, of a query of
// 490,000 pairs. (The allocator set as the server sets it.)
TEST(RequestReaderTest, WhatAHeadHoldsIsCountedWhole) {
    SetAllocatorForServing();
    std::string shortLines = "GET /x HTTP/1.1\r\nHost: h\r\n", cookies = shortLines, jar = shortLines + "Cookie: ",
                pairs = "GET /x?";
    for (int i = 0; i < 998; ++i) shortLines += "X-" + std::to_string(i % 10) + ": a\r\n";
    while (cookies.size() + 4100 < 128 * 1024) cookies += "Cookie: c=" + std::string(4000, 'c') + "\r\n";
    for (int i = 0; i < 180; ++i) jar += (i ? "; big" : "big") + std::to_string(i) + "=" + std::string(4000, 'x');
    jar += "\r\n";
    for (int i = 0; i < 490000; ++i) pairs += i ? "&a" : "a";
    pairs += " HTTP/1.1\r\nHost: h\r\n";
    const std::pair<const char*, std::string> heads[] = {
        {"1,000 short lines", shortLines + "\r\n"}, {"cookie lines", cookies + "\r\n"},
        {"a jar in one line", jar + "\r\n"}, {"a query of pairs", pairs + "\r\n"}};
    for (const auto& [what, text] : heads) {
        const boost::asio::const_buffer bytes(text.data(), text.size());
        boost::beast::error_code ec;
        size_t before = AllocatedBytes();
        RequestReader follow{RequestReader::Following{}};
        follow.LineLimit(1000);
        follow.header_limit(2 << 20);
        const size_t followed = follow.put(bytes, ec);
        const size_t followHeld = AllocatedBytes() - before;
        EXPECT_FALSE(ec) << what << ": " << ec.message();
        EXPECT_EQ(followed, text.size()) << what;
        EXPECT_EQ(followHeld, 0u) << what;

        before = AllocatedBytes();
        auto keep = std::make_unique<RequestReader>();
        keep->LineLimit(1000);
        keep->header_limit(2 << 20);
        keep->Reserve(follow.Lines());
        keep->put(bytes, ec);
        HttpHead head = std::move(keep->Head());
        keep.reset();
        head.path = DecodedPath(head.target);
        const size_t held = AllocatedBytes() - before, counted = head.Bytes();
        EXPECT_FALSE(ec) << what << ": " << ec.message();
        EXPECT_EQ(head.headers.size(), follow.Lines()) << what;
        EXPECT_GE(counted, held) << what;
        EXPECT_LE(counted, RequestReader::KeepsAtMost(text.size(), follow.Lines())) << what;
    }
}

bool Ended(RawConnection& c) {
    pollfd p{c.Fd(), POLLRDHUP, 0};
    return c.Fd() < 0 || (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)));
}

// Floods of clients without a session, each shape of head the server holds differently: unfinished
// heads of 1,000 short lines (22 KB) from 1,000 clients; unfinished heads just under 128 KB of
// cookie lines; unfinished heads of 700 KB; whole heads of a megabyte that cost the most to hold
// once read (240,000 header lines, a query of 490,000 pairs). What such clients hold, as the
// server counts it, never passed its budget and the allowance for those closing (the most it
// counted, whatever the order in which connections were read and closed); once the server has
// read every byte sent to it, the heads still open are counted whole (each holds at least the
// bytes it sent), within the same bound; a whole head is answered.
TEST_F(HttpServerTest, WhatClientsWithoutASessionHoldIsCountedWholeWithinItsBound) {
    constexpr size_t kBudget = 8 << 20, kBound = kBudget + kBudget / 2;
    struct Shape {
        const char* what;
        int clients;
        std::string head;
        const char* answer;  // to a whole head ("" for one never ended)
    };
    const std::string hostLine = "Host: 127.0.0.1\r\n";
    std::string shortLines = "GET /x HTTP/1.1\r\n" + hostLine, cookies = shortLines, lines = shortLines, pairs = "GET /x?";
    for (int i = 0; i < 998; ++i) shortLines += "X-Line-" + std::to_string(100 + i % 900) + ": aaaaaaaa\r\n";
    while (cookies.size() + 4100 < 128 * 1024) cookies += "Cookie: c=" + std::string(4000, 'c') + "\r\n";
    for (int i = 0; i < 240000; ++i) lines += "a:\r\n";
    lines += "\r\n";
    for (int i = 0; i < 490000; ++i) pairs += i ? "&a" : "a";
    pairs += " HTTP/1.1\r\n" + hostLine + "\r\n";
    const Shape shapes[] = {
        {"1,000 unfinished heads of 1,000 short lines", 1000, shortLines, ""},
        {"unfinished heads just under 128 KB", 300, cookies, ""},
        {"unfinished heads of 700 KB", 100, "GET /x HTTP/1.1\r\n" + hostLine + "X-Long: " + std::string(700 * 1024, 'x'), ""},
        {"whole heads of 240,000 lines", 100, lines, "HTTP/1.1 431 "},
        {"whole heads of a query of 490,000 pairs", 100, pairs, "HTTP/1.1 403 "},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        Start([&](HttpServerOptions& options) {
            options.limits.headBudget = kBudget;
            // Judged by what they hold, not by the time they take.
            options.limits.requestDeadline = std::chrono::duration_cast<std::chrono::milliseconds>(4 * kPatience);
        });
        std::vector<std::unique_ptr<RawConnection>> clients;
        for (int i = 0; i < shape.clients; ++i) clients.push_back(std::make_unique<RawConnection>(server->Port()));
        // Each sends its head until it is sent or the server has closed its connection.
        std::vector<std::thread> senders;
        for (size_t t = 0; t < 8; ++t)
            senders.emplace_back([&, t] {
                for (size_t i = t; i < clients.size(); i += 8) clients[i]->Send(shape.head);
            });
        for (std::thread& sender : senders) sender.join();
        ASSERT_TRUE(WaitUntil([&] { return ServerReadAll(server->Port()); }));
        EXPECT_LE(server->MostHeldWithoutSession(), kBound);
        if (*shape.answer) {
            int answered = 0;
            for (auto& client : clients) {
                const std::string answer = client->ReadAnswer();
                if (answer.empty()) continue;  // closed to make room before its head was read whole
                ++answered;
                EXPECT_EQ(answer.rfind(shape.answer, 0), 0u) << answer.substr(0, 200);
            }
            EXPECT_GT(answered, 0);
        } else {
            // Those chosen to make room close; the others hold their heads.
            size_t open = 0;
            ASSERT_TRUE(WaitUntil([&] {
                open = size_t(std::count_if(clients.begin(), clients.end(), [](auto& c) { return !Ended(*c); }));
                return server->HeldWithoutSession() >= open * shape.head.size();
            })) << open << " open, " << server->HeldWithoutSession() << " bytes counted";
            EXPECT_GT(open, 0u);
            EXPECT_LT(open, clients.size());
            EXPECT_LE(server->HeldWithoutSession(), kBound);
        }
        clients.clear();
        EXPECT_TRUE(WaitUntil([&] { return server->HeldWithoutSession() == 0; }));
        TearDown();
    }
}

// A browser whose head is larger than a crowd of unfinished heads kept beside it (a cookie jar of
// 160 KB or 720 KB; 296 heads a little smaller than it, sent by eight clients, each sending one
// head after another and keeping its connections) is answered, each of three times: those kept
// unfinished began before it, and make room first, however much of them was sent (a page the door
// closed while the crowd's heads were still arriving is loaded again).
TEST_F(HttpServerTest, ABrowsersHeadLargerThanTheUnfinishedHeadsCrowdingItIsServed) {
    for (const size_t jar : {size_t(160) << 10, size_t(720) << 10}) {
        SCOPED_TRACE(std::to_string(jar >> 10) + " KB");
        Start([&](HttpServerOptions& options) {
            options.limits.headBudget = 8 << 20;
            options.limits.requestDeadline = std::chrono::duration_cast<std::chrono::milliseconds>(4 * kPatience);
        });
        const std::string crowd = "GET /x HTTP/1.1\r\n" + host + "Cookie: c=" + std::string(jar - 8 * 1024, 'c');
        std::atomic<int> opened{0};
        std::vector<std::thread> crowding;
        std::vector<std::vector<std::unique_ptr<RawConnection>>> kept(8);
        for (auto& mine : kept)
            crowding.emplace_back([&] {
                for (int i = 0; i < 37; ++i) {
                    mine.push_back(std::make_unique<RawConnection>(server->Port()));
                    ++opened;
                    mine.back()->Send(crowd);  // until sent, or its connection is closed
                }
            });
        EXPECT_TRUE(WaitUntil([&] { return opened == 8 * 37; }));
        std::string head = "GET /s/browser/ HTTP/1.1\r\n" + host + "Cookie: ";
        for (int i = 0; head.size() + 4100 < jar; ++i)
            head += (i ? "; big" : "big") + std::to_string(i) + "=" + std::string(4000, 'x');
        head += "\r\n\r\n";
        for (int page = 0; page < 3; ++page) {
            // A head chosen to make room while others were still arriving is closed unanswered, and
            // the browser's user loads the page again (as the README says): a page must come within
            // a reload or two.
            std::string answer;
            for (int load = 0; load < 3 && Status(answer) != "HTTP/1.1 200 OK"; ++load) {
                RawConnection browser(server->Port());
                std::thread send([&] { browser.Send(head); });
                answer = browser.ReadAnswer();
                ::shutdown(browser.Fd(), SHUT_RDWR);
                send.join();
            }
            EXPECT_EQ(Status(answer), "HTTP/1.1 200 OK") << "page " << page;
        }
        EXPECT_LE(server->MostHeldWithoutSession(), size_t(12) << 20);
        TearDown();  // what the crowd still sends ends
        for (std::thread& t : crowding) t.join();
        kept.clear();
    }
}

// A connection chosen to make room lets go of all it holds once its client has gone, whatever the
// order in which the choice and the read of its head's last piece come. Clients without a session
// send heads of 180 KB in two pieces (cut at 50% to 90%), then read the answer, if any, and close:
// one connection at a time chosen by the test as a read of its head ends, before that read is
// handled (as when the choice comes too late for the read's cancel); or eight at once over a budget
// of 1 MB, choosing among themselves. Once every client has closed, the door counts nothing, no
// connection is open, and a new client is answered. (One chosen although arriving is closed; one
// chosen as stalled has its head arriving after all, and is answered.)
TEST_F(HttpServerTest, AConnectionChosenToMakeRoomLetsGoOfAllOnceItsClientHasGone) {
    using Choice = HttpServer::Choice;
    const struct {
        const char* what;
        Choice choice;     // the test's, as the read of ...
        bool lastPiece;    // ... the head's last piece ends (else each read before it)
        const char* answer;  // to each head ("" for none; nullptr for either)
        int clients;
        int rounds;  // heads each client sends, one connection each
        size_t budget;
    } cases[] = {
        {"chosen although arriving as its last piece is read", Choice::Arriving, true, "", 1, 3, 24 << 20},
        {"chosen as stalled as its last piece is read", Choice::Stalled, true, "HTTP/1.1 403 ", 1, 3, 24 << 20},
        {"chosen although arriving as its first piece is read", Choice::Arriving, false, "", 1, 3, 24 << 20},
        {"chosen as stalled as each read of its first piece ends", Choice::Stalled, false, "HTTP/1.1 403 ", 1, 3, 24 << 20},
        {"a crowd over a budget of 1 MB", Choice::None, true, nullptr, 8, 25, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start([&](HttpServerOptions& options) {
            options.limits.headBudget = c.budget;
            options.limits.requestDeadline = std::chrono::duration_cast<std::chrono::milliseconds>(4 * kPatience);
        });
        // (Of the heads in two pieces alone.)
        server->ChooseOnReadForTesting([&](std::string_view read) {
            const bool ends = read.size() >= 4 && read.substr(read.size() - 4) == "\r\n\r\n";
            return ends == c.lastPiece && read.find("X-Pad: ") != std::string_view::npos ? c.choice : Choice::None;
        });
        std::atomic<int> unexpected{0};
        std::vector<std::thread> clients;
        for (int client = 0; client < c.clients; ++client)
            clients.emplace_back([&, client] {
                for (int round = 0; round < c.rounds; ++round) {
                    const std::string head = "GET /x HTTP/1.1\r\n" + host + "X-Pad: " + std::string(180 << 10, 'a') + "\r\n\r\n";
                    const size_t cut = head.size() * size_t(50 + (client * 7 + round * 13) % 41) / 100;
                    RawConnection connection(server->Port());
                    connection.Send(head.substr(0, cut));
                    // One at a time, its first piece is read before its last is sent.
                    if (c.clients == 1) WaitUntil([&] { return ServerReadAll(server->Port()); });
                    connection.Send(head.substr(cut));
                    const std::string answer = connection.ReadAnswer();
                    if (c.answer && (*c.answer ? answer.rfind(c.answer, 0) != 0 : !answer.empty())) ++unexpected;
                }
            });
        for (std::thread& client : clients) client.join();
        EXPECT_EQ(unexpected, 0);
        EXPECT_TRUE(WaitUntil([&] { return server->HeldWithoutSession() == 0 && server->OpenConnections() == 0; }))
            << server->HeldWithoutSession() << " bytes counted, " << server->OpenConnections() << " connections open";
        RawConnection fresh(server->Port());
        fresh.Send(Get("/x"));
        EXPECT_EQ(Status(fresh.ReadAnswer()), "HTTP/1.1 403 Forbidden");
        TearDown();
    }
}

// Past the cap on connections without a session (4 here), a new connection whose client has not
// sent its first bytes yet (on a loaded machine they can come a while after it connected) is not
// taken as stalled for heads that stalled after it: one of those makes room. Of connections that
// send nothing, only the newest (two here, half the cap) are kept so: with three of them, the
// oldest makes room before heads that stalled after it. Those kept are answered once they send.
TEST_F(HttpServerTest, ANewConnectionWhoseClientHasSentNothingYetIsNotTakenAsStalledForThoseAfterIt) {
    const struct {
        const char* what;
        int silent;        // connections opened first, sending nothing; then heads that stall
        int silentClosed;  // of them, those that make room
    } cases[] = {
        {"one that has sent nothing, then four heads", 1, 0},
        {"three that have sent nothing, then two heads", 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start([](HttpServerOptions& options) {
            options.limits.maxWaiting = 4;
            options.limits.requestDeadline = std::chrono::duration_cast<std::chrono::milliseconds>(4 * kPatience);
        });
        std::vector<std::unique_ptr<RawConnection>> silent, stalled;
        for (int i = 0; i < c.silent; ++i) {
            silent.push_back(std::make_unique<RawConnection>(server->Port()));
            ASSERT_TRUE(WaitUntil([&] { return server->OpenConnections() == silent.size(); }));
        }
        // Each head is read before the next connection comes; the fifth passes the cap.
        while (silent.size() + stalled.size() < 5) {
            stalled.push_back(std::make_unique<RawConnection>(server->Port()));
            stalled.back()->Send("GET /x HTTP/1.1\r\n" + host);
            ASSERT_TRUE(WaitUntil([&] { return ServerReadAll(server->Port()); }));
        }
        const auto closed = [](const std::vector<std::unique_ptr<RawConnection>>& connections) {
            return int(std::count_if(connections.begin(), connections.end(), [](auto& connection) { return Ended(*connection); }));
        };
        ASSERT_TRUE(WaitUntil([&] { return closed(silent) + closed(stalled) > 0; }));
        EXPECT_EQ(closed(silent) + closed(stalled), 1);
        EXPECT_EQ(closed(silent), c.silentClosed);
        for (auto& connection : silent)
            if (!Ended(*connection)) {
                connection->Send(Get("/x"));
                EXPECT_EQ(Status(connection->ReadAnswer()), "HTTP/1.1 403 Forbidden");
            }
        for (auto& connection : stalled)
            if (!Ended(*connection)) {
                connection->Send("\r\n");
                EXPECT_EQ(Status(connection->ReadAnswer()), "HTTP/1.1 403 Forbidden");
            }
        TearDown();
    }
}

// A head of more header lines than the limit keeps no more than the limit: the line past it ends
// the head (header_limit, TooManyLines), whatever follows, so that a megabyte of 240,000 short
// lines costs what its first lines do. A head within the limit keeps every line, in its order.
TEST(RequestReaderTest, AHeadOfMoreLinesThanItsLimitKeepsNoMoreThanTheLimit) {
    namespace http = boost::beast::http;
    const auto read = [](const std::string& head, size_t limit, RequestReader& reader) {
        reader.LineLimit(limit);
        reader.header_limit(4u << 20);
        boost::beast::error_code ec;
        reader.put(boost::asio::buffer(head), ec);
        return ec;
    };
    std::string many = "GET /x HTTP/1.1\r\nHost: h\r\n";
    for (int i = 0; i < 240000; ++i) many += "a:\r\n";
    many += "\r\n";
    RequestReader crowded;
    EXPECT_EQ(read(many, 1000, crowded), http::error::header_limit);
    EXPECT_TRUE(crowded.TooManyLines());
    EXPECT_EQ(crowded.Head().headers.size(), 1000u);

    RequestReader plain;
    EXPECT_FALSE(read("GET /x?a=1 HTTP/1.1\r\nHost: h\r\nB: 2\r\nb: 3\r\n\r\n", 3, plain));
    EXPECT_FALSE(plain.TooManyLines());
    EXPECT_EQ(plain.Head().target, "/x?a=1");
    const std::vector<std::pair<std::string, std::string>> lines = {{"Host", "h"}, {"B", "2"}, {"b", "3"}};
    EXPECT_EQ(plain.Head().headers, lines);
}

}  // namespace

// Whatever a step of one connection throws on the event loop (the handler judging its head, the
// test's hook as a piece of its head is read) ends that connection alone: it is closed with what it
// held given back, the log says so, a client beside it mid-head is answered, and so is a new one.
// An answer the library cannot write is not sent: a 500 is.
TEST_F(HttpServerTest, WhatOneConnectionsHandlingThrowsEndsThatConnectionAlone) {
    const struct {
        const char* what;
        std::string head;
        const char* answer;  // "" for none: closed
    } cases[] = {
        {"the handler throws as it judges the head", "GET /throw HTTP/1.1\r\n", ""},
        {"the hook throws as the head's first piece is read", "GET /x HTTP/1.1\r\nX-Throw: 1\r\n", ""},
        {"an answer with a header line longer than the library writes", "GET /wide HTTP/1.1\r\n", "HTTP/1.1 500 "},
    };
    Start();
    server->ChooseOnReadForTesting([](std::string_view read) {
        if (read.find("X-Throw") != std::string_view::npos) throw std::runtime_error("hook failed");
        return HttpServer::Choice::None;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t notes = handler.Notes().size();
        // A client beside it, its head half sent.
        RawConnection beside(server->Port());
        beside.Send("GET /x HTTP/1.1\r\n");
        RawConnection failing(server->Port());
        failing.Send(c.head);
        if (std::string(c.answer).empty()) {
            // (The hook's head is left unfinished, so that its first piece is what the hook reads.)
            if (c.head.find("X-Throw") == std::string::npos) failing.Send(host + "\r\n");
            EXPECT_TRUE(failing.ClosedWithin());
            EXPECT_EQ(failing.Leftover(), "");
            EXPECT_TRUE(WaitUntil([&] { return handler.Notes().size() > notes; }));
            const std::vector<std::string> lines = handler.Notes();
            ASSERT_GT(lines.size(), notes);
            EXPECT_NE(lines.back().find("was closed: its handling failed ("), std::string::npos) << lines.back();
        } else {
            failing.Send(host + "\r\n");
            EXPECT_EQ(failing.ReadAnswer().rfind(c.answer, 0), 0u);
        }
        beside.Send(host + "\r\n");
        EXPECT_EQ(Status(beside.ReadAnswer()), "HTTP/1.1 403 Forbidden");
        beside.Close();
        failing.Close();
        EXPECT_TRUE(WaitUntil([&] { return server->HeldWithoutSession() == 0 && server->OpenConnections() == 0; }))
            << server->HeldWithoutSession() << " bytes counted, " << server->OpenConnections() << " connections open";
        RawConnection fresh(server->Port());
        fresh.Send(Get("/x"));
        EXPECT_EQ(Status(fresh.ReadAnswer()), "HTTP/1.1 403 Forbidden");
    }
}
