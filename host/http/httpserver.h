// The HTTP server under the web console, on Boost.Beast over Boost.Asio: its limits, the head of
// a request as the handler sees it, the handler's interface, and the server. Two event-loop
// threads carry every connection of 127.0.0.1 and [::1]: the library's parser takes each request's
// head as its bytes come (a head larger than the limit, or of more header lines than the limit, is
// refused), and the head is judged there before any byte of its body is parsed (framing first,
// then the handler). An answer given from the head is sent at once, its body never read; only a
// request the handler takes has its body read, by the same loop, and only the whole request goes
// to a worker of the pool (httpworkers.h), whose answer comes back to the connection and is
// written from the answer's own text. Every answer, the refusal of a request the library cannot
// read among them, is one answer the library writes, with the common headers; one it could not
// write (a header line over 64 KB, an interim status) is replaced by a 500. Whatever the handling
// of one connection throws on the loop closes that connection alone, with what it held given back
// and a line for the log (HttpRequestHandler::Note); the loop goes on with the others.
//
// A connection carries one request after another (HTTP/1.1 keep-alive); one whose request was
// refused, or whose body was left unread, is closed after its answer. A head must be whole within
// the request deadline (from the connection's start, or from the first byte of a later request);
// a connection silent between requests for the keep-alive time is closed.
//
// Connections that have not yet carried a request the handler took (a logon or a page of a
// session), and those closing, are capped in number and in what they hold together (their read
// buffers, the heads read, the answers being written): when more are open at once, or they hold
// more, those that have made no progress for longest (no byte of theirs read) make room, so a head
// that is arriving is never cut off for a stalled one (a new connection whose client has yet to
// send its first bytes counts as stalled only behind a crowd of newer such ones), and clients
// without a session hold no more than a bounded share of the server. Such a client that does not
// read its answers gets no further one. A session's own connections are capped too (so its
// unfinished heads and its bodies waiting for a worker), and a request that waited for a worker
// past its deadline is refused without being drawn.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "httpanswer.h"

namespace webconsole {

struct ConnectionLimits {
    std::chrono::milliseconds requestDeadline{10000};  // a request whole, from its start
    std::chrono::milliseconds keepAliveIdle{2000};     // no byte of a next request for this long: closed
    // Request line and headers together: what a browser keeps of cookies for one host (180 of 4 KB,
    // which other local pages may set for 127.0.0.1) and the rest of its head.
    size_t maxHeadBytes = 1024 * 1024;
    // Header lines of one head: a browser sends some twenty (its cookies in one line; the 180
    // cookies it keeps for a host fit also one a line).
    size_t maxHeaderLines = 1000;
    size_t maxWaiting = 1024;                          // connections not yet taken by the handler, or closing
    // What those connections hold together: their own state, read buffers (an unfinished head is
    // kept there as sent), heads read, answers being written; with as much again as half of it for
    // those chosen to make room until they have closed, never more.
    size_t headBudget = 24 * 1024 * 1024;
    // The answers a connection without a session has not read yet, above which it gets no more.
    size_t maxUnread = 64 * 1024;
    // Connections of one session open at once (a browser opens six to a host); one more is
    // refused (503), so that a session's unfinished heads and waiting bodies are bounded by it.
    size_t maxSessionConnections = 32;
    // A whole request that waited this long for a worker is refused (503) without being drawn.
    // (Taken by the pool when the server is made.)
    std::chrono::milliseconds queueDeadline{30000};
};

// The head of a request as the library read it; every header in its order (a header folded onto
// further lines joined into one value).
struct HttpHead {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // the target's path, percent-decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string remoteAddress;
    int localPort = 0;

    size_t Count(std::string_view name) const;
    // The first value of the header; empty when there is none.
    std::string Value(std::string_view name) const;
    std::vector<std::string> Values(std::string_view name) const;
    bool Has(std::string_view name) const { return Count(name) > 0; }
    // The raw query after "?" (empty without one).
    std::string RawQuery() const;
    // What the head holds in memory, in bytes.
    size_t Bytes() const;
    // True when the head announces a body (a Content-Length above 0, or Transfer-Encoding).
    bool AnnouncesBody() const;
};

// What the handler makes of a head.
struct HeadVerdict {
    // The answer, sent at once: the body is never read.
    std::optional<ConsoleAnswer> answer;
    // The request belongs to a live session: only then is a body read.
    bool session = false;
    // The requests of one group (a session) leave a share of the workers to the others: its first
    // request drawn at a time takes any idle worker, its further ones leave a quarter idle. The
    // connections of a group are capped (ConnectionLimits::maxSessionConnections).
    std::string group;
    // A larger body than the server's limit that this request may carry (0: the server's limit).
    size_t maxBody = 0;
};

class HttpRequestHandler {
public:
    virtual ~HttpRequestHandler() = default;
    // On a thread of the event loop, before any byte of the body is read; must not wait.
    virtual HeadVerdict JudgeHead(const HttpHead& head) = 0;
    // The whole request, on a worker.
    virtual ConsoleAnswer Answer(const HttpHead& head, const std::string& body) = 0;
    // The page of a request the server refuses by itself (its framing, its size, a head the
    // library cannot read).
    virtual ConsoleAnswer Refusal(int status, std::string_view message) = 0;
    // The same for a request whose head was judged (its body larger than it may carry): the page
    // drawn for the address the head names.
    virtual ConsoleAnswer RefusalAt(const HttpHead& head, int status, std::string_view message) {
        (void)head;
        return Refusal(status, message);
    }
    // Once an answer is queued: its status and the request's time since its head was whole.
    virtual void Served(const HttpHead& head, int status, std::chrono::milliseconds took) = 0;
    // A line for the log (a request refused because the library could not read its head).
    virtual void Note(const std::string& line) = 0;
};

struct HttpServerOptions {
    ConnectionLimits limits;
    size_t workers = 16;
    size_t maxBody = 1 << 20;  // a larger body is refused with 413
    // Once stopping, how long the requests on their way may take before the server gives up on them.
    std::chrono::milliseconds drainLimit{30000};
    // Added to every answer, the server's own refusals among them.
    std::vector<std::pair<std::string, std::string>> commonHeaders;
};

class HttpServer {
public:
    HttpServer(HttpRequestHandler& handler, HttpServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on 127.0.0.1:port and [::1]:port (0 takes a port free on both), neither shared with
    // any other socket, so that no other program answers for "localhost" at that port; false with
    // a message ("port P is in use") when it cannot. Where the system has no IPv6 loopback, the
    // IPv4 one alone.
    bool Bind(int port, std::string& error);
    int Port() const;
    // Serves until Stop(): the requests on their way are answered first (those whose clients are
    // gone are not drawn), for at most the drain limit; a request whose head or body is still
    // coming is answered 503 as it stands, its rest unread. False when it could not serve; true
    // also when it gave up on requests still being answered (Abandoned()).
    bool Listen();
    // Ends Listen(); safe from another thread (a signal's), before or while it runs.
    void Stop();
    // Ends Listen() at once: requests not yet begun are dropped unanswered by a page, and those
    // being answered are not waited for. The process must then end without destroying the server
    // (its workers may still be drawing).
    void StopNow();
    // True when Listen() returned with requests still being answered.
    bool Abandoned() const;
    // What the connections that have carried no request of a session (nor the logon), and those
    // closing, hold together: read buffers, heads read, answers being written. Bytes.
    size_t HeldWithoutSession() const;
    // The most they have held together so far, as counted.
    size_t MostHeldWithoutSession() const;
    // Whole requests waiting for a worker.
    size_t Queued() const;
    // Connections open: taken and not yet let go (their sockets closed, and nothing of them held).
    size_t OpenConnections() const;

    // Test hook, set before Listen(): as each read of the head of a connection without a session
    // ends, `choose` is asked, with the bytes of the head read so far, whether the connection is
    // chosen to make room right then, before its read is handled: as when the choice comes just
    // after the read has ended, too late for its cancel. (`Arriving`: although its head is arriving,
    // as when no other is stalled.)
    enum class Choice { None, Stalled, Arriving };
    void ChooseOnReadForTesting(std::function<Choice(std::string_view read)> choose);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace webconsole
