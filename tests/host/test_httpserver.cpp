// The HTTP server on its own, under a handler of a few lines: what clients without a session may
// hold of it, and what one session may. "/s/NAME/..." is a page of the session NAME (its body
// read); "/s/NAME/long" is drawn until the test lets it end. "/big" is answered from its head with
// 16 MB; anything else 403.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/raw_http.h"
#include "httphead.h"
#include "httpserver.h"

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
        // A file of 16 MB (more than the system's buffers take), answered from the head.
        verdict.answer = head.path == "/big" ? Answered(200, std::string(16 << 20, 'b')) : Answered(403, "No session.");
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
    void Note(const std::string&) override {}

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

// 200 clients without a session send heads of a megabyte that cost the most to hold once read
// (240,000 header lines, a query of 490,000 pairs), and 100 send 700 KB of a head they never end: what they hold, as the server counts it (read buffers, heads read, answers being written),
// stays within its budget all along, beyond it by no more than one head read at the moment.
TEST_F(HttpServerTest, WhatClientsWithoutASessionHoldStaysWithinItsBudget) {
    constexpr size_t kBudget = 8 << 20;
    Start([&](HttpServerOptions& options) { options.limits.headBudget = kBudget; });
    std::string lines = "GET /x HTTP/1.1\r\n" + host, pairs = "GET /x?", unfinished = Get("/x");
    for (int i = 0; i < 240000; ++i) lines += "a:\r\n";
    lines += "\r\n";
    for (int i = 0; i < 490000; ++i) pairs += i ? "&a" : "a";
    pairs += " HTTP/1.1\r\n" + host + "\r\n";
    unfinished = "GET /x HTTP/1.1\r\n" + host + "X-Long: " + std::string(700 * 1024, 'x');
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 300; ++i) clients.push_back(std::make_unique<RawConnection>(server->Port()));
    std::atomic<bool> sent{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < 6; ++t)
        senders.emplace_back([&, t] {
            for (size_t i = size_t(t); i < clients.size(); i += 6) clients[i]->Send(i % 3 == 0 ? lines : i % 3 == 1 ? pairs : unfinished);
        });
    size_t most = 0;
    std::thread watcher([&] {
        while (!sent) most = std::max(most, server->HeldWithoutSession());
    });
    for (std::thread& sender : senders) sender.join();
    sent = true;
    watcher.join();
    EXPECT_GT(most, 0u);
    EXPECT_LE(most, kBudget + 3 * ConnectionLimits{}.maxHeadBytes);
    int answered = 0;
    for (size_t i = 0; i < clients.size(); i += 3) answered += !clients[i]->ReadAnswer().empty();
    EXPECT_GT(answered, 0);
    clients.clear();
    EXPECT_TRUE(WaitUntil([&] { return server->HeldWithoutSession() == 0; }));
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
