// The web console over HTTP (calhost serve): each HTTP request under the console's mount becomes
// a ConsoleRequest handed to the application (the pages), and what the application answers
// becomes the HTTP answer. It listens on 127.0.0.1 and [::1] only, keeps the console sessions,
// serves the compiled-in static files and writes one line per request to its log: method, path
// (without the session's ID), status and milliseconds, never the query, body or cookies.
//
// Whole requests are answered side by side by a pool of workers (httpserver.h), those that
// name a change of the store (httpchanges.h) too: the store takes the writes of their commits in
// turn, each after its slow work (a plug-in's preparation, the checks that read) is done, and
// refuses a write over what another commit changed since it was read. The pages of one session
// leave a share of the workers to the other sessions, so that however many long pages one asks
// for, another's page is drawn at once (httpworkers.h). The application must answer requests on
// several threads at once. Everything but the page itself is judged from the request's head
// before its body is read.
//
// Who may use it: a browser logs on by opening the logon address (the console's home with
// "?token=" and the secret), which makes a session and sends the browser on to the console's
// address for that session: the mount, then the session's random ID ("/console/ID/adm/"). Every
// page's links are built from that address, so the session travels in the path of each request,
// never in a cookie: a browser hands cookies to every port of a host, but a path only to the site
// whose page names it (and every answer keeps its address from other sites). A session ends when
// it is logged out (the button of every page, answered with a redirect to "/logged-out" below the
// mount, the page that says so), idle for its idle time, or at its longest life. No answer at a
// session's address is kept by a cache (Cache-Control: no-store). Any other request is answered
// from its head, its body never read; no page runs; a refusal at the door says why (no session, a
// wrong or stale token) and how to get in. A request must name
// this console as its Host; a POST must come from the console's own pages (Origin, or else
// Referer) and carry a URL-encoded form; a request naming a change of the store must be a POST.
// Every answer forbids framing by other sites and content sniffing.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "httpanswer.h"
#include "httpserver.h"
#include "httpsessions.h"

namespace webconsole {

// One request as the application sees it.
struct ConsoleCall {
    std::string method;    // "GET" or "POST"
    std::string pathInfo;  // the path below the session's address ("/adm/infoobject.tzq")
    console::ConsoleRequest& request;
    ConsoleSessionEntry& session;
    const PageFrame& frame;  // its mount is the session's address
};

class ConsoleApplication {
public:
    virtual ~ConsoleApplication() = default;
    // What a new console session keeps (the logon user's enterprise session); a failure is
    // answered with 500 and the message.
    virtual HRESULT OpenSession(CComPtr<IUnknown>& state, std::string& error) = 0;
    // The answer to one request under the mount.
    virtual ConsoleAnswer Answer(ConsoleCall& call) = 0;
};

struct HttpConsoleOptions {
    std::string mount = "/console";  // SCRIPT_NAME: "/" and a name, no trailing "/"
    std::string userName;            // shown on the adapter's own pages
    // Larger bodies are answered with 413; a POST of a session may be as large as a form of the
    // largest page the session drew, sent back whole (three times that page, at most 64 MiB).
    size_t maxBody = 1 << 20;
    std::chrono::seconds sessionIdle = SessionStore::kDefaultIdle;
    std::chrono::seconds sessionLifetime = SessionStore::kDefaultLifetime;
    size_t maxSessions = SessionStore::kDefaultCapacity;
    // The secret of the logon address; empty: no one can log on.
    std::string token;
    // Whole requests answered at once; connections still arriving hold none.
    size_t workers = 16;
    ConnectionLimits connections;
    // Receives each log line (without newline), from any of the server's threads; standard error when
    // empty.
    std::function<void(const std::string&)> log;
};

// A new secret for the logon address: 128 random bits from the operating system, as 32 lower-case
// hex digits.
std::string NewLogonToken();

// True when the mount is "/" followed by segments of letters, digits, "-", "_" or "." separated by
// "/", none of them "." or "..", without a trailing "/".
bool IsValidMount(const std::string& mount);

class HttpConsole {
public:
    HttpConsole(ConsoleApplication& application, HttpConsoleOptions options);
    ~HttpConsole();
    HttpConsole(const HttpConsole&) = delete;
    HttpConsole& operator=(const HttpConsole&) = delete;

    // Binds 127.0.0.1:port and [::1]:port (0 takes a free port); false with a message when it
    // cannot.
    bool Bind(int port, std::string& error);
    int Port() const;
    // Serves until Stop(); false when it could not.
    bool Listen();
    // Ends Listen() once the requests on their way are answered; safe from another thread.
    void Stop();
    // Ends Listen() at once, the requests not yet begun dropped (HttpServer::StopNow).
    void StopNow();
    // True when Listen() returned with pages still being drawn: the process must end without
    // destroying the console.
    bool Abandoned() const;

    // What judging the heads of requests has cost so far, counted as it is done, in the units that
    // a request's shape (not its size) could multiply: the bytes of queries scanned for the logon
    // secret (up to the secret), the bytes of the names among them decoded to be compared with its
    // key, and the pairs of queries read whole, which only the requests of a live session are.
    struct HeadWork {
        uint64_t queryBytesScanned = 0;
        uint64_t nameBytesDecoded = 0;
        uint64_t pairsRead = 0;
    };
    HeadWork Work() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace webconsole
