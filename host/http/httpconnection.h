// The HTTP server under the web console, on the HTTP server library's event loop. The library's
// own thread reads every connection, however slowly its bytes come, until a request's head is
// whole; the head is judged there (framing first, then the handler). A refused request is
// answered and its connection closed: at once when the end of its body is in doubt, else once its
// body is passed over unread (so that a client still sending reads the answer). A taken request's
// body is read by the same loop; only the whole request goes to a worker of the pool, so slow and idle
// clients hold no worker. A request must be whole within its deadline, counted from the
// connection's start or its previous answer; a connection silent for the keep-alive time is
// closed. The number of connections is capped, in all and per client address.
#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "httpanswer.h"

namespace webconsole {

struct ConnectionLimits {
    std::chrono::milliseconds requestDeadline{10000};  // a request whole, from the last answer or the connection's start
    std::chrono::milliseconds keepAliveIdle{2000};     // no byte for this long (whole seconds, at least one)
    size_t maxHeadBytes = 32 * 1024;                   // request line and headers together
    size_t maxConnections = 1000;                      // open at once, in all
    size_t maxPerClient = 600;                         // open at once from one address
};

// The head of a request as the library read it; every header line in its order.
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
    // True when the head announces a body (a Content-Length above 0, or Transfer-Encoding).
    bool AnnouncesBody() const;
};

class HttpRequestHandler {
public:
    virtual ~HttpRequestHandler() = default;
    // On the library's thread, before any byte of the body is read; must not wait. An answer
    // refuses the request: the body is never read as anything, the connection is closed.
    virtual std::optional<ConsoleAnswer> JudgeHead(const HttpHead& head) = 0;
    // The whole request, on a worker.
    virtual ConsoleAnswer Answer(const HttpHead& head, const std::string& body) = 0;
    // The page of a request the server refuses by itself (its framing, its size).
    virtual ConsoleAnswer Refusal(int status, std::string_view message) = 0;
    // Once an answer is queued: its status and the request's time since its head was whole.
    virtual void Served(const HttpHead& head, int status, std::chrono::milliseconds took) = 0;
};

struct HttpServerOptions {
    ConnectionLimits limits;
    size_t workers = 16;
    size_t maxBody = 1 << 20;  // a larger body is refused with 413
    // Added to every answer of the handler.
    std::vector<std::pair<std::string, std::string>> commonHeaders;
};

class HttpServer {
public:
    HttpServer(HttpRequestHandler& handler, HttpServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on 127.0.0.1:port (0 takes a free port), the port not shared with any other
    // socket; false with a message ("port P is in use") when it cannot.
    bool Bind(int port, std::string& error);
    int Port() const;
    // Serves until Stop(): the requests on their way are answered first. False when it could not.
    bool Listen();
    // Ends Listen(); safe from another thread, before or while it runs.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace webconsole
