#include "httpconsole.h"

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

struct HttpConsole::Impl : HttpRequestHandler {
    Impl(ConsoleApplication& app, HttpConsoleOptions opts)
        : application(app),
          options(std::move(opts)),
          sessions(options.sessionIdle, options.maxSessions),
          server(*this, ServerOptions(options)) {
        frame.mount = options.mount;
        frame.userName = options.userName;
        outsider.mount = options.mount;
    }

    static HttpServerOptions ServerOptions(const HttpConsoleOptions& options) {
        HttpServerOptions server;
        server.limits = options.connections;
        server.workers = options.workers;
        server.maxBody = options.maxBody;
        // Every answer of the console.
        server.commonHeaders = {{"X-Frame-Options", "SAMEORIGIN"},
                                {"Content-Security-Policy", "frame-ancestors 'self'"},
                                {"X-Content-Type-Options", "nosniff"}};
        return server;
    }

    void Log(const std::string& line) {
        if (options.log) {
            options.log(line);
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        }
    }

    // The session cookie's name: one per console, so that consoles on two ports of one host keep
    // their sessions apart in one browser.
    std::string SessionCookie() const { return "calhost-session-" + std::to_string(port); }

    // The addresses a person types for the console: the site's root, the mount, and the console
    // directory without its slash.
    bool IsHomeAlias(const std::string& path) const {
        return path == "/" || path == options.mount || path == options.mount + "/" || path == options.mount + "/adm";
    }

    // The compiled-in file at that path, if any.
    std::optional<WebFile> FileAt(const std::string& path) const {
        const std::string consoleDir = options.mount + "/adm/";
        if (path == "/favicon.ico") return FindWebFile("favicon.ico");
        if (path.rfind("/adm/", 0) == 0) return FindWebFile(path.substr(5));
        if (path.rfind(consoleDir, 0) == 0) return FindWebFile(path.substr(consoleDir.size()));
        return std::nullopt;
    }

    std::optional<ConsoleAnswer> StaticFile(const std::string& path) const {
        std::optional<WebFile> file = FileAt(path);
        if (!file) return std::nullopt;
        ConsoleAnswer answer;
        answer.contentType = std::string(file->mimeType);
        answer.body = std::string(file->bytes);
        return answer;
    }

    // The Cookie headers as one.
    static std::string Cookies(const HttpHead& head) {
        std::string cookies;
        for (const std::string& value : head.Values("Cookie")) cookies += (cookies.empty() ? "" : "; ") + value;
        return cookies;
    }

    // The live session the request's cookies name: every value of this console's cookie is tried
    // (a page elsewhere on this host may have set one of the same name for a narrower path).
    std::shared_ptr<ConsoleSessionEntry> FindSession(const HttpHead& head) {
        const std::u16string name = Utf16(SessionCookie());
        for (const auto& [cookie, value] : console::ParseCookieHeader(Cookies(head)))
            if (cookie == name)
                if (std::shared_ptr<ConsoleSessionEntry> session = sessions.Find(Utf8(value), Clock::now()))
                    return session;
        return nullptr;
    }

    // The ConsoleRequest of an HTTP request: URL, form, cookies, language, server variables.
    void Fill(console::ConsoleRequest& request, const HttpHead& head, const std::string& body,
              const std::string& pathInfo, const ConsoleSessionEntry& session) const {
        const std::string rawQuery = head.RawQuery();
        request.SetUrl(Utf16(options.mount), Utf16(pathInfo), rawQuery);
        if (head.method == "POST" && IsFormType(head)) request.SetForm(body);
        request.SetCookieHeader(Cookies(head));
        const bool language = head.Has("Accept-Language");
        if (language) request.SetAcceptLanguage(Utf16(head.Value("Accept-Language")));
        request.SetCodePage(65001);
        request.SetSession(session.values);
        const std::pair<const char16_t*, std::string> variables[] = {
            {u"SCRIPT_NAME", options.mount},
            {u"PATH_INFO", pathInfo},
            {u"QUERY_STRING", rawQuery},
            {u"REQUEST_METHOD", head.method},
            {u"SERVER_NAME", "127.0.0.1"},
            {u"SERVER_PORT", std::to_string(head.localPort)},
            {u"REMOTE_ADDR", head.remoteAddress},
            {u"PRUVEL_CUSTOMURL_PATH", options.mount + "/"},
        };
        for (const auto& [name, value] : variables) request.SetServerVariable(name, Utf16(value));
        if (language) request.SetServerVariable(u"HTTP_ACCEPT_LANGUAGE", Utf16(head.Value("Accept-Language")));
    }

    static bool IsFormType(const HttpHead& head) {
        const std::string type = Lower(head.Value("Content-Type"));
        const std::string form = "application/x-www-form-urlencoded";
        return type.rfind(form, 0) == 0 && (type.size() == form.size() || type[form.size()] == ';' ||
                                            type[form.size()] == ' ');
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
    static bool FromOwnPage(const HttpHead& head) {
        const std::string own = "http://" + head.Value("Host");
        if (head.Has("Origin")) return head.Count("Origin") == 1 && SameText(head.Value("Origin"), own);
        if (head.Count("Referer") != 1) return false;
        const std::string referer = head.Value("Referer");
        return referer.size() > own.size() && SameText(std::string_view(referer).substr(0, own.size()), own) &&
               referer[own.size()] == '/';
    }

    // The answer to the logon address: a new session, and the same address without the secret.
    ConsoleAnswer LogOn(const HttpHead& head) {
        CComPtr<IUnknown> state;
        std::string error;
        HRESULT hr = application.OpenSession(state, error);
        if (FAILED(hr)) {
            Log("calhost: cannot open a console session: " + LogSafe(error));
            return StatusAnswer(frame, 500, "The console session could not be opened: " + error);
        }
        const std::shared_ptr<ConsoleSessionEntry> session = sessions.Create(std::move(state), Clock::now());
        const std::string query = WithoutToken(head.RawQuery());
        const std::string path = head.target.substr(0, head.target.find('?'));
        ConsoleAnswer answer = StatusAnswer(frame, 303, "Logged on. The console's page follows.");
        answer.headers.emplace_back("Location", path + (query.empty() ? "" : "?" + query));
        answer.headers.emplace_back("Set-Cookie", SessionCookie() + "=" + session->id + "; Path=" + options.mount +
                                                      "; HttpOnly; SameSite=Strict");
        answer.headers.emplace_back("Cache-Control", "no-store");
        return answer;
    }

    // True when the query holds the logon secret.
    static bool HoldsToken(const console::NameValueList& query) {
        for (const auto& [name, value] : query)
            if (name == Utf16(kTokenKey)) return true;
        return false;
    }

    // A path under the mount that a page answers (no static file, no address leading home).
    bool IsPagePath(const HttpHead& head) const {
        const std::string& path = head.path;
        if (FileAt(path) || (head.method == "GET" && IsHomeAlias(path))) return false;
        return path == options.mount || path.rfind(options.mount + "/", 0) == 0;
    }

    // Everything that can be judged before the body is read: the Host, the method, whether a
    // body may come, where a POST comes from, its type, and the session of a page's request.
    std::optional<ConsoleAnswer> JudgeHead(const HttpHead& head) override {
        // A page of another site that reaches this port under its own name (DNS rebinding) names
        // its own host.
        if (!IsOwnHost(head.Value("Host")))
            return StatusAnswer(outsider, 400, "This console answers only at 127.0.0.1 or localhost and its port.");
        if (head.method != "GET" && head.method != "POST") {
            ConsoleAnswer answer = StatusAnswer(outsider, 405, "This console answers GET and POST only.");
            answer.headers.emplace_back("Allow", "GET, POST");
            return answer;
        }
        if (head.method == "GET" && head.AnnouncesBody())
            return StatusAnswer(outsider, 400, "A GET request carries no body.");
        if (head.method == "POST") {
            if (!FromOwnPage(head)) return StatusAnswer(outsider, 403, kForeignPost);
            if (head.AnnouncesBody() && !IsFormType(head))
                return StatusAnswer(outsider, 415, "The console takes only its own forms (URL-encoded).");
        }
        if (!IsPagePath(head)) return std::nullopt;
        const console::NameValueList query = console::ParseUrlEncoded(head.RawQuery());
        if (HoldsToken(query)) {
            if (head.method == "GET") return std::nullopt;  // the logon address, tried on a worker
            return StatusAnswer(outsider, 403, kLogOnFirst);
        }
        if (!FindSession(head)) return StatusAnswer(outsider, 403, kLogOnFirst);
        if (head.method != "POST" && NamesChange(query)) {
            ConsoleAnswer answer = StatusAnswer(frame, 405, kChangeByPost);
            answer.headers.emplace_back("Allow", "POST");
            return answer;
        }
        return std::nullopt;
    }

    ConsoleAnswer Answer(const HttpHead& head, const std::string& body) override {
        try {
            return Route(head, body);
        } catch (const std::exception& e) {
            Log("calhost: request failed: " + LogSafe(e.what()));
        } catch (...) {
            Log("calhost: request failed: unknown failure");
        }
        return StatusAnswer(frame, 500, "The request failed inside the console.");
    }

    ConsoleAnswer Refusal(int status, std::string_view message) override {
        return StatusAnswer(outsider, status, message);
    }

    void Served(const HttpHead& head, int status, std::chrono::milliseconds took) override {
        const std::string target = head.target.substr(0, head.target.find('?'));
        Log("calhost: " + LogSafe(head.method) + " " + LogSafe(target) + " " + std::to_string(status) + " " +
            std::to_string(took.count()) + " ms");
    }

    // The answer to a request whose head was judged (JudgeHead) and whose body is read.
    ConsoleAnswer Route(const HttpHead& head, const std::string& body) {
        const std::string& path = head.path;
        if (std::optional<ConsoleAnswer> file = StaticFile(path)) return *file;
        if (head.method == "GET" && IsHomeAlias(path)) {
            // The same request at the console's home, its query kept (a logon address among them).
            const size_t q = head.target.find('?');
            const std::string query = q == std::string::npos ? std::string() : head.target.substr(q);
            return RedirectAnswer(outsider, options.mount + "/adm/" + query);
        }
        if (path != options.mount && path.rfind(options.mount + "/", 0) != 0)
            return StatusAnswer(outsider, 404, "There is no page at this address.");
        const std::string pathInfo = path.substr(options.mount.size());
        const console::NameValueList query = console::ParseUrlEncoded(head.RawQuery());

        // An address holding a secret never reaches a page: the right one logs on, any other is
        // refused.
        for (const auto& [name, value] : query) {
            if (name != Utf16(kTokenKey)) continue;
            if (head.method == "GET" && SameSecret(Utf8(value), options.token)) return LogOn(head);
            return StatusAnswer(outsider, 403, kLogOnFirst);
        }
        const std::shared_ptr<ConsoleSessionEntry> session = FindSession(head);
        if (!session) return StatusAnswer(outsider, 403, kLogOnFirst);
        const bool change = NamesChange(query);
        if (head.method != "POST" && change) {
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
        Fill(*request, head, body, pathInfo, *session);
        ConsoleCall call{head.method, pathInfo, *request, *session, frame};
        ConsoleAnswer answer = application.Answer(call);
        LogReports(*request);
        return answer;
    }

    ConsoleApplication& application;
    HttpConsoleOptions options;
    PageFrame frame;
    PageFrame outsider;  // the frame of answers to someone not logged on: no user named
    SessionStore sessions;
    std::mutex changes;  // held by the request that changes the store
    HttpServer server;
    int port = -1;
};

HttpConsole::HttpConsole(ConsoleApplication& application, HttpConsoleOptions options)
    : m_impl(std::make_unique<Impl>(application, std::move(options))) {}

HttpConsole::~HttpConsole() = default;

bool HttpConsole::Bind(int port, std::string& error) {
    // A page of a big calendar builds and frees a tree of hundreds of thousands of small objects.
    // With glibc's fast bins every larger allocation after such a free walks all of them again,
    // and the page grew faster than its rules; freed small blocks are merged as they come instead.
    // Set here, before the workers start.
    mallopt(M_MXFAST, 0);
    if (!m_impl->server.Bind(port, error)) return false;
    m_impl->port = m_impl->server.Port();
    return true;
}

int HttpConsole::Port() const { return m_impl->port; }

bool HttpConsole::Listen() { return m_impl->server.Listen(); }

void HttpConsole::Stop() { m_impl->server.Stop(); }

}  // namespace webconsole
