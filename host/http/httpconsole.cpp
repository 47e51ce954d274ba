#include "httpconsole.h"

#include <httplib.h>
#include <malloc.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "httpchanges.h"
#include "morlib/swcharstring.h"
#include "webfiles.h"

namespace webconsole {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kSessionCookie[] = "JSESSIONID";
constexpr char kTooLarge[] = "The request is larger than this console accepts (1 MiB).";
constexpr char kTokenKey[] = "token";
constexpr char kLogOnFirst[] =
    "This console serves only the browser that opened its logon address. Open the address that calhost printed "
    "when it started (it ends in ?token=...).";
constexpr char kForeignPost[] = "Changes are taken only from the console's own pages.";
constexpr char kChangeByPost[] = "This command changes the store: the console takes it only from its own forms (POST).";

bool SameText(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Compares in a time that does not depend on where the texts differ.
bool SameSecret(std::string_view given, std::string_view secret) {
    if (secret.empty()) return false;
    unsigned char difference = given.size() == secret.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i % secret.size()]);
    return difference == 0;
}

// The raw query without its "token" pairs, in its order.
std::string WithoutToken(std::string_view rawQuery) {
    std::string kept;
    while (!rawQuery.empty()) {
        const size_t end = rawQuery.find('&');
        const std::string_view piece = rawQuery.substr(0, end);
        const std::string_view name = piece.substr(0, piece.find('='));
        if (!piece.empty() && console::UrlDecode(name) != u"token")
            kept += (kept.empty() ? "" : "&") + std::string(piece);
        if (end == std::string_view::npos) break;
        rawQuery.remove_prefix(end + 1);
    }
    return kept;
}

std::u16string Utf16(std::string_view text) { return MorLib400::Utf8ToUtf16(text); }
std::string Utf8(std::u16string_view text) { return MorLib400::Utf16ToUtf8(text); }

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A text for the log: control and non-ASCII bytes as %XX, so no request can forge a log line
// (the request path is logged as sent, still percent-encoded).
std::string LogSafe(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

// The start of the request the thread is serving, set before the body is read.
thread_local std::optional<Clock::time_point> t_requestStart;

}  // namespace

std::string NewLogonToken() { return SessionStore::NewSessionId(); }

bool IsValidMount(const std::string& mount) {
    if (mount.size() < 2 || mount[0] != '/' || mount.back() == '/') return false;
    for (size_t i = 1; i < mount.size(); ++i) {
        const char c = mount[i];
        if (c == '/' && mount[i - 1] == '/') return false;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '-' && c != '_' && c != '.') return false;
    }
    return mount.find("/./") == std::string::npos && mount.find("/../") == std::string::npos;
}

struct HttpConsole::Impl {
    Impl(ConsoleApplication& app, HttpConsoleOptions opts)
        : application(app),
          options(std::move(opts)),
          sessions(options.sessionIdle, options.maxSessions),
          server(options.connections) {
        frame.mount = options.mount;
        frame.userName = options.userName;
        outsider.mount = options.mount;
    }

    void Log(const std::string& line) {
        if (options.log) {
            options.log(line);
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        }
    }

    // The addresses a person types for the console: the site's root, the mount, and the console
    // directory without its slash.
    bool IsHomeAlias(const std::string& path) const {
        return path == "/" || path == options.mount || path == options.mount + "/" || path == options.mount + "/adm";
    }

    std::optional<ConsoleAnswer> StaticFile(const std::string& path) const {
        std::string name;
        const std::string consoleDir = options.mount + "/adm/";
        if (path == "/favicon.ico")
            name = "favicon.ico";
        else if (path.rfind("/adm/", 0) == 0)
            name = path.substr(5);
        else if (path.rfind(consoleDir, 0) == 0)
            name = path.substr(consoleDir.size());
        else
            return std::nullopt;
        std::optional<WebFile> file = FindWebFile(name);
        if (!file) return std::nullopt;
        ConsoleAnswer answer;
        answer.contentType = std::string(file->mimeType);
        answer.body = std::string(file->bytes);
        return answer;
    }

    // The ConsoleRequest of an HTTP request: URL, form, cookies, language, server variables.
    void Fill(console::ConsoleRequest& request, const httplib::Request& req, const std::string& body,
              const std::string& pathInfo, const std::string& cookies, const ConsoleSessionEntry& session) const {
        const size_t q = req.target.find('?');
        const std::string rawQuery = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        request.SetUrl(Utf16(options.mount), Utf16(pathInfo), rawQuery);
        if (req.method == "POST" &&
            Lower(req.get_header_value("Content-Type")).rfind("application/x-www-form-urlencoded", 0) == 0)
            request.SetForm(body);
        request.SetCookieHeader(cookies);
        if (req.has_header("Accept-Language")) request.SetAcceptLanguage(Utf16(req.get_header_value("Accept-Language")));
        request.SetCodePage(65001);
        request.SetSession(session.values);
        const std::pair<const char16_t*, std::string> variables[] = {
            {u"SCRIPT_NAME", options.mount},
            {u"PATH_INFO", pathInfo},
            {u"QUERY_STRING", rawQuery},
            {u"REQUEST_METHOD", req.method},
            {u"SERVER_NAME", "127.0.0.1"},
            {u"SERVER_PORT", std::to_string(req.local_port)},
            {u"REMOTE_ADDR", req.remote_addr},
            {u"PRUVEL_CUSTOMURL_PATH", options.mount + "/"},
        };
        for (const auto& [name, value] : variables) request.SetServerVariable(name, Utf16(value));
        if (req.has_header("Accept-Language"))
            request.SetServerVariable(u"HTTP_ACCEPT_LANGUAGE", Utf16(req.get_header_value("Accept-Language")));
    }

    // Reports and status messages of the page, message text only.
    void LogReports(const console::ConsoleRequest& request) {
        for (const console::ErrorReport& r : request.Reports()) Log("calhost: page error: " + LogSafe(Utf8(r.message)));
        for (const console::StatusMessage& m : request.Messages())
            Log("calhost: page message: " + LogSafe(Utf8(m.message)));
    }

    // The Host a request must name: this console's address, by number or as localhost.
    bool IsOwnHost(const std::string& host) const {
        const std::string portPart = ":" + std::to_string(port);
        for (const char* name : {"127.0.0.1", "localhost"}) {
            if (SameText(host, name + portPart)) return true;
            if (port == 80 && SameText(host, name)) return true;
        }
        return false;
    }

    // A POST from a page of this console: its Origin, or without one its Referer, is the
    // console's own (the Host is checked before).
    static bool FromOwnPage(const httplib::Request& req) {
        const std::string own = "http://" + req.get_header_value("Host");
        if (req.has_header("Origin")) return SameText(req.get_header_value("Origin"), own);
        if (!req.has_header("Referer")) return false;
        const std::string referer = req.get_header_value("Referer");
        return referer.size() > own.size() && SameText(std::string_view(referer).substr(0, own.size()), own) &&
               referer[own.size()] == '/';
    }

    // The answer to the logon address: a new session, and the same address without the secret.
    ConsoleAnswer LogOn(const httplib::Request& req, const std::string& rawQuery) {
        CComPtr<IUnknown> state;
        std::string error;
        HRESULT hr = application.OpenSession(state, error);
        if (FAILED(hr)) {
            Log("calhost: cannot open a console session: " + LogSafe(error));
            return StatusAnswer(frame, 500, "The console session could not be opened: " + error);
        }
        const std::shared_ptr<ConsoleSessionEntry> session = sessions.Create(std::move(state), Clock::now());
        const std::string query = WithoutToken(rawQuery);
        const std::string path = req.target.substr(0, req.target.find('?'));
        ConsoleAnswer answer = StatusAnswer(frame, 303, "Logged on. The console's page follows.");
        answer.headers.emplace_back("Location", path + (query.empty() ? "" : "?" + query));
        answer.headers.emplace_back("Set-Cookie", std::string(kSessionCookie) + "=" + session->id +
                                                      "; Path=" + options.mount + "; HttpOnly; SameSite=Strict");
        answer.headers.emplace_back("Cache-Control", "no-store");
        return answer;
    }

    ConsoleAnswer Route(const httplib::Request& req, const std::string& body) {
        const std::string& path = req.path;
        if (req.method == "POST" && !FromOwnPage(req)) return StatusAnswer(outsider, 403, kForeignPost);
        if (std::optional<ConsoleAnswer> file = StaticFile(path)) return *file;
        if (req.method == "GET" && IsHomeAlias(path)) {
            // The same request at the console's home, its query kept (a logon address among them).
            const size_t q = req.target.find('?');
            const std::string query = q == std::string::npos ? std::string() : req.target.substr(q);
            return RedirectAnswer(outsider, options.mount + "/adm/" + query);
        }
        if (path != options.mount && path.rfind(options.mount + "/", 0) != 0)
            return StatusAnswer(outsider, 404, "There is no page at this address.");
        const std::string pathInfo = path.substr(options.mount.size());
        const size_t q = req.target.find('?');
        const std::string rawQuery = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        const console::NameValueList query = console::ParseUrlEncoded(rawQuery);

        std::string cookies;
        for (size_t i = 0, n = req.get_header_value_count("Cookie"); i < n; ++i)
            cookies += (i ? "; " : "") + req.get_header_value("Cookie", i);

        // An address holding a secret never reaches a page: the right one logs on, any other is
        // refused.
        for (const auto& [name, value] : query) {
            if (name != Utf16(kTokenKey)) continue;
            if (req.method == "GET" && SameSecret(Utf8(value), options.token))
                return LogOn(req, rawQuery);
            return StatusAnswer(outsider, 403, kLogOnFirst);
        }
        std::shared_ptr<ConsoleSessionEntry> session;
        for (const auto& [name, value] : console::ParseCookieHeader(cookies)) {
            if (name == Utf16(kSessionCookie)) {
                session = sessions.Find(Utf8(value), Clock::now());
                break;
            }
        }
        if (!session) return StatusAnswer(outsider, 403, kLogOnFirst);
        const bool change = NamesChange(query);
        if (req.method != "POST" && change) {
            ConsoleAnswer answer = StatusAnswer(frame, 405, kChangeByPost);
            answer.headers.emplace_back("Allow", "POST");
            return answer;
        }
        // Pages that only read run side by side; changes take turns (and the store refuses one
        // whose objects another commit changed since they were read).
        std::unique_lock<std::mutex> oneChange(changes, std::defer_lock);
        if (change) oneChange.lock();

        CComPtr<console::ConsoleRequest> request;
        request.Attach(console::ConsoleRequest::Create());
        Fill(*request, req, body, pathInfo, cookies, *session);
        ConsoleCall call{req.method, pathInfo, *request, *session, frame};
        ConsoleAnswer answer = application.Answer(call);
        LogReports(*request);
        return answer;
    }

    void Send(const ConsoleAnswer& answer, httplib::Response& res) {
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers) res.set_header(name, value);
        res.set_content(answer.body, answer.contentType);
    }

    void Handle(const httplib::Request& req, httplib::Response& res, const std::string& body) {
        Send(Route(req, body), res);
    }

    void Setup() {
        // The library answers 413 for a declared length over the limit; chunked bodies are
        // counted while they are read.
        server.set_payload_max_length(options.maxBody);
        // Every answer, the library's own among them.
        server.set_default_headers({{"X-Frame-Options", "SAMEORIGIN"},
                                    {"Content-Security-Policy", "frame-ancestors 'self'"},
                                    {"X-Content-Type-Options", "nosniff"}});
        const size_t workers = std::max<size_t>(1, options.workers);
        server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            t_requestStart = Clock::now();
            // A page of another site that reaches this port under its own name (DNS rebinding)
            // names its own host.
            if (!IsOwnHost(req.get_header_value("Host"))) {
                Send(StatusAnswer(outsider, 400, "This console answers only at 127.0.0.1 or localhost and its port."),
                     res);
                return httplib::Server::HandlerResponse::Handled;
            }
            if (req.method == "GET" || req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
            Send(StatusAnswer(outsider, 405, "This console answers GET and POST only."), res);
            res.set_header("Allow", "GET, POST");
            return httplib::Server::HandlerResponse::Handled;
        });
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res, {}); });
        // The body is read here rather than by the library, whose own limit for urlencoded forms
        // is far below the console's.
        server.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
            std::string body;
            bool tooLarge = false;
            const bool read = reader([&](const char* data, size_t length) {
                if (body.size() + length > options.maxBody) {
                    tooLarge = true;
                    return false;
                }
                body.append(data, length);
                return true;
            });
            tooLarge = tooLarge || res.status == 413;  // the library's own count of a declared length
            if (tooLarge || !read) {
                Send(StatusAnswer(outsider, tooLarge ? 413 : 400,
                                  tooLarge ? kTooLarge : "The request's body could not be read."),
                     res);
                res.set_header("Connection", "close");
                ConsoleHttpServer::CloseAfterAnswer();
                return;
            }
            Handle(req, res, body);
        });
        // Answers the server gives by itself (413, 400, 414) get a page too.
        server.set_error_handler(httplib::Server::HandlerWithResponse(
            [this](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            // A request the library could not read leaves nothing sure to read the next one from.
            ConsoleHttpServer::CloseAfterAnswer();
            const char* message = res.status == 413 ? kTooLarge : "The request could not be read.";
            res.set_content(StatusPage(outsider, res.status, message), kHtmlType);
            return httplib::Server::HandlerResponse::Handled;
        }));
        server.set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "unknown failure";
            try {
                if (ep) std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            Log("calhost: request failed: " + LogSafe(what));
            Send(StatusAnswer(frame, 500, "The request failed inside the console."), res);
        });
        server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
            long long ms = 0;
            if (t_requestStart)
                ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *t_requestStart).count();
            t_requestStart.reset();
            const std::string target = req.target.substr(0, req.target.find('?'));
            Log("calhost: " + LogSafe(req.method) + " " + LogSafe(target) + " " + std::to_string(res.status) + " " +
                std::to_string(ms) + " ms");
        });
    }

    ConsoleApplication& application;
    HttpConsoleOptions options;
    PageFrame frame;
    PageFrame outsider;  // the frame of answers to someone not logged on: no user named
    SessionStore sessions;
    std::mutex changes;  // held by the request that changes the store
    ConsoleHttpServer server;
    int port = -1;
    std::atomic<bool> listening{false}, stopRequested{false};
};

HttpConsole::HttpConsole(ConsoleApplication& application, HttpConsoleOptions options)
    : m_impl(std::make_unique<Impl>(application, std::move(options))) {
    m_impl->Setup();
}

HttpConsole::~HttpConsole() = default;

bool HttpConsole::Bind(int port, std::string& error) {
    if (port < 0 || port > 65535) {
        error = "the port must be 0 to 65535";
        return false;
    }
    // A page of a big calendar builds and frees a tree of hundreds of thousands of small objects.
    // With glibc's fast bins every larger allocation after such a free walks all of them again,
    // and the page grew faster than its rules; freed small blocks are merged as they come instead.
    // Set here, before the workers start.
    mallopt(M_MXFAST, 0);
    if (port == 0) {
        m_impl->port = m_impl->server.bind_to_any_port("127.0.0.1");
    } else if (m_impl->server.bind_to_port("127.0.0.1", port)) {
        m_impl->port = port;
    }
    if (m_impl->port <= 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port);
        return false;
    }
    return true;
}

int HttpConsole::Port() const { return m_impl->port; }

// A Stop() may come before the server runs: Listen() then returns at once, or Stop() waits
// until the server runs and can be stopped.
bool HttpConsole::Listen() {
    m_impl->listening = true;
    bool ok = true;
    if (!m_impl->stopRequested) ok = m_impl->server.listen_after_bind();
    m_impl->listening = false;
    return ok;
}

void HttpConsole::Stop() {
    m_impl->stopRequested = true;
    while (m_impl->listening && !m_impl->server.is_running()) std::this_thread::yield();
    m_impl->server.stop();
}

}  // namespace webconsole
