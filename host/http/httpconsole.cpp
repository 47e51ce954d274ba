#include "httpconsole.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "httpchanges.h"
#include "lettercase.h"
#include "servingmemory.h"
#include "morlib/swcharstring.h"
#include "webfiles.h"

namespace webconsole {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kTokenKey[] = "token";
constexpr char kLogOnFirst[] =
    "This console serves only the browser that opened its logon address. Open the address that calhost printed "
    "when it started (it ends in ?token=...). A browser that is logged on already keeps its session in the "
    "address of its pages (the console's address and the session's ID): go back to that page, with Back or from the "
    "browser's history; this address does not name the session.";
constexpr char kWrongToken[] =
    "The token in this address is not this console's: it is mistyped, or left from an earlier start of calhost "
    "serve (each start makes a new one). Open the address that calhost printed when it last started (its first "
    "line, ending in ?token=...).";
constexpr char kTokenInSession[] =
    "The logon token belongs only in the logon address that calhost printed, never in the address of a "
    "session's page. Open the page again without it.";
constexpr char kLoggedOutPath[] = "/logged-out";
// The hex digits of a session's ID (SessionStore::NewSessionId).
constexpr size_t kSessionIdLength = 32;
constexpr char kAddressTooLong[] =
    "This address's query is too long for the console to keep as it sends the browser on (64 KB at most). "
    "Open the address without it.";
constexpr char kForeignPost[] = "Changes are taken only from the console's own pages.";
constexpr char kChangeByPost[] = "This command changes the store: the console takes it only from its own forms (POST).";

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

// What a text of a request (its method, its path) takes of its log line at most, and the mark of
// one cut to fit.
constexpr size_t kLoggedText = 2048;
constexpr std::string_view kCut = "...(cut)";

// A text for the log: control and non-ASCII bytes as %XX, so no request can forge a log line
// (the request path is logged as sent, still percent-encoded). With `most`, no longer than that:
// a longer one is cut, as many of its bytes written as fit with the mark of the cut; only those
// are escaped.
std::string LogSafe(std::string_view text, size_t most = std::string_view::npos) {
    const auto width = [](unsigned char c) { return c < 0x20 || c >= 0x7F ? size_t(3) : size_t(1); };
    size_t whole = 0;
    for (size_t i = 0; i < text.size() && whole <= most; ++i) whole += width(static_cast<unsigned char>(text[i]));
    const bool cut = whole > most;
    const size_t room = cut ? most - std::min(most, kCut.size()) : whole;
    std::string out;
    out.reserve(room + (cut ? kCut.size() : 0));
    for (unsigned char c : text) {
        if (out.size() + width(c) > room) break;
        if (width(c) > 1) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    if (cut) out += kCut;
    return out;
}

}  // namespace

std::string NewLogonToken() { return SessionStore::NewSessionId(); }

bool IsValidMount(const std::string& mount) {
    if (mount.size() < 2 || mount[0] != '/' || mount.back() == '/') return false;
    for (size_t start = 1; start <= mount.size();) {
        const size_t end = std::min(mount.find('/', start), mount.size());
        const std::string_view segment = std::string_view(mount).substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (char c : segment)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
        start = end + 1;
    }
    return true;
}

struct HttpConsole::Impl : HttpRequestHandler {
    Impl(ConsoleApplication& app, HttpConsoleOptions opts)
        : application(app),
          options(std::move(opts)),
          sessions(options.sessionIdle, options.maxSessions, options.sessionLifetime),
          server(*this, ServerOptions(options)) {
        outsider.mount = options.mount;
    }

    static HttpServerOptions ServerOptions(const HttpConsoleOptions& options) {
        HttpServerOptions server;
        server.limits = options.connections;
        server.workers = options.workers;
        server.maxBody = options.maxBody;
        // Every answer of the console: no framing by other sites, no sniffing, and the address of
        // a page (which names its session) never sent to another site or port.
        server.commonHeaders = {{"X-Frame-Options", "SAMEORIGIN"},
                                {"Content-Security-Policy", "frame-ancestors 'self'"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "same-origin"}};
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

    // The console's address for one session: the mount, then the session's ID. Pages build their
    // links from it (SCRIPT_NAME), so every link of a session's page stays in the session.
    std::string SessionMount(const std::string& id) const { return options.mount + "/" + id; }

    // The session ID a path names right below the mount, and the path below it; false when the
    // path names none.
    bool SplitSession(const std::string& path, std::string& id, std::string& below) const {
        const std::optional<std::string_view> rest = SessionBelow(path);
        if (!rest) return false;
        id = path.substr(options.mount.size() + 1, kSessionIdLength);
        below = std::string(*rest);
        return true;
    }
    // The path below the session's ID, when the path names one right below the mount.
    std::optional<std::string_view> SessionBelow(std::string_view path) const {
        if (path.size() <= options.mount.size() || path.compare(0, options.mount.size(), options.mount) != 0 ||
            path[options.mount.size()] != '/')
            return std::nullopt;
        const size_t start = options.mount.size() + 1;
        const size_t end = std::min(path.find('/', start), path.size());
        if (end - start != kSessionIdLength || path.find_first_not_of("0123456789abcdef", start) < end) return std::nullopt;
        return path.substr(end);
    }

    // The addresses a person types for the console: the site's root, the mount, and the console
    // directory without its slash.
    bool IsHomeAlias(const std::string& path) const {
        return path == "/" || path == options.mount || path == options.mount + "/" || path == options.mount + "/adm";
    }

    // The compiled-in file at that path (outside a session's address), if any.
    std::optional<WebFile> FileAt(const std::string& path) const {
        const std::string consoleDir = options.mount + "/adm/";
        if (path == "/favicon.ico") return FindWebFile("favicon.ico");
        if (path.rfind("/adm/", 0) == 0) return FindWebFile(path.substr(5));
        if (path.rfind(consoleDir, 0) == 0) return FindWebFile(path.substr(consoleDir.size()));
        return std::nullopt;
    }

    static ConsoleAnswer FileAnswer(const WebFile& file) {
        ConsoleAnswer answer;
        answer.contentType = std::string(file.mimeType);
        answer.body = std::string(file.bytes);
        return answer;
    }

    // The Cookie headers as one.
    static std::string Cookies(const HttpHead& head) {
        std::string cookies;
        for (const std::string& value : head.Values("Cookie")) cookies += (cookies.empty() ? "" : "; ") + value;
        return cookies;
    }

    // The ConsoleRequest of an HTTP request: URL, form, cookies, language, server variables.
    void Fill(console::ConsoleRequest& request, const HttpHead& head, const std::string& body,
              const std::string& scriptName, const std::string& pathInfo, const ConsoleSessionEntry& session) const {
        const std::string rawQuery = head.RawQuery();
        request.SetUrl(Utf16(scriptName), Utf16(pathInfo), rawQuery);
        if (head.method == "POST" && IsFormType(head)) request.SetForm(body);
        request.SetCookieHeader(Cookies(head));
        const bool language = head.Has("Accept-Language");
        if (language) request.SetAcceptLanguage(Utf16(head.Value("Accept-Language")));
        request.SetCodePage(65001);
        request.SetSession(session.values);
        const std::pair<const char16_t*, std::string> variables[] = {
            {u"SCRIPT_NAME", scriptName},
            {u"PATH_INFO", pathInfo},
            {u"QUERY_STRING", rawQuery},
            {u"REQUEST_METHOD", head.method},
            {u"SERVER_NAME", "127.0.0.1"},
            {u"SERVER_PORT", std::to_string(head.localPort)},
            {u"REMOTE_ADDR", head.remoteAddress},
            {u"PRUVEL_CUSTOMURL_PATH", scriptName + "/"},
        };
        for (const auto& [name, value] : variables) request.SetServerVariable(name, Utf16(value));
        if (language) request.SetServerVariable(u"HTTP_ACCEPT_LANGUAGE", Utf16(head.Value("Accept-Language")));
    }

    static bool IsFormType(const HttpHead& head) {
        const std::string type = LowerCase(head.Value("Content-Type"));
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

    // The Host a request must name: this console's address, by number or as localhost (whose
    // IPv6 address this console holds too).
    bool IsOwnHost(const std::string& host) const {
        const std::string portPart = ":" + std::to_string(port);
        for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
            if (SameIgnoringCase(host, name + portPart)) return true;
            if (port == 80 && SameIgnoringCase(host, name)) return true;
        }
        return false;
    }

    // A POST from a page of this console: its Origin, or without one its Referer, is the
    // console's own (the Host is checked before).
    static bool FromOwnPage(const HttpHead& head) {
        const std::string own = "http://" + head.Value("Host");
        if (head.Has("Origin")) return head.Count("Origin") == 1 && SameIgnoringCase(head.Value("Origin"), own);
        if (head.Count("Referer") != 1) return false;
        const std::string referer = head.Value("Referer");
        return referer.size() > own.size() && SameIgnoringCase(std::string_view(referer).substr(0, own.size()), own) &&
               referer[own.size()] == '/';
    }

    // The body a POST of the session may carry: a form sent back whole, every field as the page drew
    // it, is at most three times the page (each byte of a text percent-encoded), with room for the
    // fields the browser adds; at least the console's limit, at most kLargestForm.
    size_t FormBodyLimit(const ConsoleSessionEntry& session) const {
        constexpr size_t kLargestForm = size_t(64) << 20, kFieldsAdded = size_t(64) << 10;
        return std::clamp(3 * session.largestPage.load() + kFieldsAdded, options.maxBody,
                          std::max(options.maxBody, kLargestForm));
    }

    // The page that tells how to log on again, for an address of a session that is over.
    std::string SessionEnded() const {
        const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(options.sessionIdle).count();
        const auto hours = std::chrono::duration_cast<std::chrono::hours>(options.sessionLifetime).count();
        return "This address belongs to a console session that has ended. Most often calhost serve was started "
               "again since: each start forgets every session and prints a new address. Else the session was "
               "logged out, left idle for " +
               std::to_string(minutes) + " minutes, or opened " + std::to_string(hours) +
               " hours ago. To log on again, open the address that calhost serve printed when it last started (its "
               "first line, ending in ?token=...).";
    }

    // The answer to the logon address: a new session, and the same address below the session's,
    // without the secret.
    ConsoleAnswer LogOn(const HttpHead& head) {
        const std::string query = WithoutToken(head.RawQuery());
        // The page asked, below the mount, when it is a plain path; else the console's home.
        std::string below = head.path.substr(options.mount.size());
        if (below.empty() || below[0] != '/' ||
            below.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/-._") !=
                std::string::npos ||
            below.find("/.") != std::string::npos)
            below = "/adm/";
        below += query.empty() ? "" : "?" + query;
        // Refused before a session is opened for it.
        if (options.mount.size() + 1 + kSessionIdLength + below.size() > kLongestHeaderText)
            return StatusAnswer(outsider, 414, kAddressTooLong);
        CComPtr<IUnknown> state;
        std::string error;
        HRESULT hr = application.OpenSession(state, error);
        if (FAILED(hr)) {
            Log("calhost: cannot open a console session: " + LogSafe(error));
            return StatusAnswer(outsider, 500, "The console session could not be opened: " + error);
        }
        const std::shared_ptr<ConsoleSessionEntry> session = sessions.Create(std::move(state), Clock::now());
        ConsoleAnswer answer = StatusAnswer(outsider, 303, "Logged on. The console's page follows.");
        answer.headers.emplace_back("Location", SessionMount(session->id) + below);
        return answer;
    }

    // True when the query holds the logon secret.
    static bool HoldsToken(const console::NameValueList& query) {
        for (const auto& [name, value] : query)
            if (name == Utf16(kTokenKey)) return true;
        return false;
    }

    // Whether a name of a query, percent-decoded, is the ASCII key: compared a byte at a time where
    // it stands, nothing allocated. (A name decodes to the key only when its bytes do: no byte of a
    // UTF-8 sequence, sound or not, decodes to an ASCII character.)
    static bool NameIsKey(std::string_view name, std::string_view key) {
        const auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        size_t k = 0;
        for (size_t i = 0; i < name.size(); ++i, ++k) {
            char c = name[i];
            if (c == '+') {
                c = ' ';
            } else if (c == '%' && i + 2 < name.size() && hex(name[i + 1]) >= 0 && hex(name[i + 2]) >= 0) {
                c = char(hex(name[i + 1]) * 16 + hex(name[i + 2]));
                i += 2;
            }
            if (k == key.size() || c != key[k]) return false;
        }
        return k == key.size();
    }

    // The logon secret of a request target's query (the first; none when the query names no
    // secret), read in one pass over its bytes where they stand, without reading the query into its
    // pairs: a pair costs the bytes it has, however many pairs there are. Only a name that could
    // spell the key (percent-encoded, up to three bytes a character) is decoded, and only the
    // secret's value is copied.
    std::optional<std::string> TokenIn(std::string_view target) {
        const size_t q = target.find('?');
        if (q == std::string_view::npos) return std::nullopt;
        constexpr std::string_view key = kTokenKey;
        const char* const begin = target.data() + q + 1;
        const char* const end = target.data() + target.size();
        const char* piece = begin;      // where the pair being read begins
        const char* equals = nullptr;   // its first "=", once seen
        uint64_t decoded = 0;
        std::optional<std::string> token;
        for (const char* at = begin;; ++at) {
            if (at != end && *at != '&') {
                if (*at == '=' && !equals) equals = at;
                continue;
            }
            const std::string_view name(piece, size_t((equals ? equals : at) - piece));
            if (name.size() >= key.size() && name.size() <= 3 * key.size()) {
                decoded += name.size();
                if (NameIsKey(name, key)) {
                    token = equals ? Utf8(console::UrlDecode(std::string_view(equals + 1, size_t(at - equals - 1))))
                                   : std::string();
                    piece = at;
                    break;
                }
            }
            if (at == end) {
                piece = end;
                break;
            }
            piece = at + 1;
            equals = nullptr;
        }
        work.queryBytesScanned.fetch_add(uint64_t(piece - begin), std::memory_order_relaxed);
        work.nameBytesDecoded.fetch_add(decoded, std::memory_order_relaxed);
        return token;
    }

    // The browser sent on to the console's home below the frame's mount, the request's query kept;
    // refused (414) when that address is longer than an answer's header line carries.
    static ConsoleAnswer SendHome(const PageFrame& frame, const HttpHead& head) {
        const size_t q = head.target.find('?');
        std::string location = frame.mount + "/adm/" + (q == std::string::npos ? std::string() : head.target.substr(q));
        if (location.size() > kLongestHeaderText) return StatusAnswer(frame, 414, kAddressTooLong);
        return RedirectAnswer(frame, std::move(location));
    }

    static ConsoleAnswer WithAllow(ConsoleAnswer answer, const char* allow) {
        answer.headers.emplace_back("Allow", allow);
        return answer;
    }

    // The one place every answer of the console passes (judged from the head, drawn by a page, or
    // refused by the server): no cache and no back/forward list keeps it, so that nothing a session
    // showed (its links name it) outlives the session. Only a compiled-in file outside any session's
    // address may be kept; at a session's address even a file is not.
    void Finish(ConsoleAnswer& answer, const std::string* path) const {
        std::string id, below;
        if (path && answer.status == 200 && !SplitSession(*path, id, below) && FileAt(*path)) return;
        std::erase_if(answer.headers, [](const auto& header) { return SameIgnoringCase(header.first, "Cache-Control"); });
        answer.headers.emplace_back("Cache-Control", "no-store");
    }

    // Log out: the session ends, and the browser is sent on (303, so that it asks by GET) to the
    // page that says so, which Reload or Forward then asks again without a form to resubmit. A
    // session that has ended already is sent there too (a second click, a form resubmitted).
    ConsoleAnswer LogOut(const std::string& id) {
        sessions.End(id, Clock::now());
        ConsoleAnswer answer = StatusAnswer(outsider, 303, "Logged out. The page that says so follows.");
        answer.headers.emplace_back("Location", options.mount + kLoggedOutPath);
        return answer;
    }

    // The page Log out leads to, outside any session: no link, which would be refused now.
    ConsoleAnswer LoggedOut() const {
        return HtmlAnswer(OutsiderPage(outsider, "Logged out",
                                       "You have logged out: this console session has ended, and its pages are no "
                                       "longer served. To log on again, open the address that calhost printed when "
                                       "it started (it ends in ?token=...)."));
    }

    // The session of this console whose page the request came from (its Referer), if live: a
    // browser of that session that opened an address outside it is shown the way back.
    std::optional<std::string> RefererSession(const HttpHead& head) {
        if (head.Count("Referer") != 1) return std::nullopt;
        const std::string own = "http://" + head.Value("Host");
        const std::string referer = head.Value("Referer");
        if (referer.size() <= own.size() || !SameIgnoringCase(std::string_view(referer).substr(0, own.size()), own))
            return std::nullopt;
        std::string id, below;
        const std::string path = referer.substr(own.size(), referer.find_first_of("?#", own.size()) - own.size());
        if (!SplitSession(path, id, below) || !sessions.Find(id, Clock::now())) return std::nullopt;
        return id;
    }

    // A request outside any session that the logon address does not take: why, and the way in (or
    // back to the session the browser came from).
    ConsoleAnswer NotLoggedOn(const HttpHead& head, bool holdsToken, bool post) {
        if (!post && holdsToken) return StatusAnswer(outsider, 403, kWrongToken);
        if (const std::optional<std::string> id = RefererSession(head)) {
            const PageFrame frame{SessionMount(*id), options.userName};
            ConsoleAnswer answer = HtmlAnswer(MessagePage(
                frame, "This address is outside your session",
                "This browser is logged on, but the address it opened does not name its session: the console's "
                "pages are served only at the session's own address. Its home follows the link below."));
            answer.status = 403;
            return answer;
        }
        return StatusAnswer(outsider, 403, kLogOnFirst);
    }

    // Everything that can be judged before the body is read: the Host, the method, whether a
    // body may come, where a POST comes from, its type, and the session its address names. A
    // request without a live session is answered from its head, but for the logon address.
    HeadVerdict JudgeHead(const HttpHead& head) override {
        HeadVerdict verdict = Judge(head);
        if (verdict.answer) Finish(*verdict.answer, &head.path);
        return verdict;
    }

    HeadVerdict Judge(const HttpHead& head) {
        HeadVerdict verdict;
        const auto answer = [&](ConsoleAnswer a) {
            verdict.answer = std::move(a);
            return verdict;
        };
        // A page of another site that reaches this port under its own name (DNS rebinding) names
        // its own host.
        if (!IsOwnHost(head.Value("Host")))
            return answer(StatusAnswer(outsider, 400, "This console answers only at 127.0.0.1 or localhost and its port."));
        // Refused at a session's address, a page leads to that session's home and has Log out.
        const auto refused = [&](int status, const char* message) {
            return StatusAnswer(RefusalFrame(head.path), status, message);
        };
        if (head.method != "GET" && head.method != "POST")
            return answer(WithAllow(refused(405, "This console answers GET and POST only."), "GET, POST"));
        if (head.method == "GET" && head.AnnouncesBody()) return answer(refused(400, "A GET request carries no body."));
        const bool post = head.method == "POST";
        if (post) {
            if (!FromOwnPage(head)) return answer(refused(403, kForeignPost));
            if (head.AnnouncesBody() && !IsFormType(head))
                return answer(refused(415, "The console takes only its own forms (URL-encoded)."));
        }
        const std::string& path = head.path;

        std::string id, below;
        if (SplitSession(path, id, below)) {
            if (below == "/logout" && post) return answer(LogOut(id));
            const std::shared_ptr<ConsoleSessionEntry> session = sessions.Find(id, Clock::now());
            if (!session) return answer(StatusAnswer(outsider, 403, SessionEnded()));
            // Read into its pairs only for a live session.
            const console::NameValueList query = console::ParseUrlEncoded(head.RawQuery());
            work.pairsRead.fetch_add(query.size(), std::memory_order_relaxed);
            verdict.session = true;
            verdict.maxBody = FormBodyLimit(*session);
            verdict.group = id;
            PageFrame frame{SessionMount(id), options.userName};
            if (below == "/logout")
                return answer(WithAllow(StatusAnswer(frame, 405, "Logging out takes the button of a page."), "POST"));
            if (std::optional<WebFile> file = FileAt(below)) {
                if (post) return answer(WithAllow(StatusAnswer(frame, 405, "A file of the console is only read."), "GET"));
                return answer(FileAnswer(*file));
            }
            if (below.empty() || below == "/" || below == "/adm") {
                if (post) return answer(WithAllow(StatusAnswer(frame, 405, "The console's home is only read."), "GET"));
                return answer(SendHome(frame, head));
            }
            if (HoldsToken(query)) return answer(StatusAnswer(frame, 403, kTokenInSession));
            // A change is taken side by side with the others: the store takes the writes in turn.
            if (NamesChange(query) && !post) return answer(WithAllow(StatusAnswer(frame, 405, kChangeByPost), "POST"));
            return verdict;
        }
        if (std::optional<WebFile> file = FileAt(path)) {
            if (post) return answer(WithAllow(StatusAnswer(outsider, 405, "A file of the console is only read."), "GET"));
            return answer(FileAnswer(*file));
        }
        if (IsHomeAlias(path)) {
            if (post) return answer(WithAllow(StatusAnswer(outsider, 405, "The console's home is only read."), "GET"));
            // The same request at the console's home, its query kept (a logon address among them).
            return answer(SendHome(outsider, head));
        }
        if (path.rfind(options.mount + "/", 0) != 0)
            return answer(StatusAnswer(outsider, 404, "There is no page at this address."));
        if (path == options.mount + kLoggedOutPath) {
            if (post) return answer(WithAllow(StatusAnswer(outsider, 405, "This page is only read."), "GET"));
            return answer(LoggedOut());
        }
        // The logon address: the right secret by GET logs on, on a worker; anything else is refused.
        const std::optional<std::string> token = TokenIn(head.target);
        if (!post && token && SameSecret(*token, options.token)) return verdict;
        return answer(NotLoggedOn(head, token.has_value(), post));
    }

    ConsoleAnswer Answer(const HttpHead& head, const std::string& body) override {
        std::optional<ConsoleAnswer> answer;
        try {
            answer = Route(head, body);
        } catch (const std::exception& e) {
            Log("calhost: request failed: " + LogSafe(e.what()));
        } catch (...) {
            Log("calhost: request failed: unknown failure");
        }
        if (!answer) answer = StatusAnswer(outsider, 500, "The request failed inside the console.");
        // What a page set that HTTP cannot carry (a header line longer than the library writes, an
        // interim status) is the page's fault, told by a page of its session.
        if (const std::string why = Unsendable(*answer); !why.empty()) {
            Log("calhost: a page's answer could not be sent: " + LogSafe(why));
            answer = StatusAnswer(RefusalFrame(head.path), 500, "The page's answer could not be sent: " + why + ".");
        }
        Finish(*answer, &head.path);
        return std::move(*answer);
    }

    ConsoleAnswer Refusal(int status, std::string_view message) override {
        ConsoleAnswer answer = StatusAnswer(outsider, status, message);
        Finish(answer, nullptr);
        return answer;
    }

    ConsoleAnswer RefusalAt(const HttpHead& head, int status, std::string_view message) override {
        ConsoleAnswer answer = StatusAnswer(RefusalFrame(head.path), status, message);
        Finish(answer, &head.path);
        return answer;
    }

    // The frame of a refusal at that path: a live session's own at its address (the page leads to
    // the session's home and has Log out), else the frame of someone not logged on.
    PageFrame RefusalFrame(const std::string& path) {
        std::string id, below;
        if (SplitSession(path, id, below) && sessions.Find(id, Clock::now())) return {SessionMount(id), options.userName};
        return outsider;
    }

    // One line a request, of a bounded length whatever its head: its method and its path, each cut
    // to kLoggedText. The path of a session's page is written without the session's ID.
    void Served(const HttpHead& head, int status, std::chrono::milliseconds took) override {
        const std::string_view target = std::string_view(head.target).substr(0, head.target.find('?'));
        const std::optional<std::string_view> below = SessionBelow(head.path);
        std::string path = LogSafe(below ? std::string_view(options.mount) : target, kLoggedText);
        if (below) path += LogSafe(*below, kLoggedText - std::min(path.size(), kLoggedText - kCut.size()));
        Log("calhost: " + LogSafe(head.method, kLoggedText) + " " + path + " " + std::to_string(status) + " " +
            std::to_string(took.count()) + " ms");
    }

    // (A line of the door may quote what a request or a page sent: made safe and bounded here.)
    void Note(const std::string& line) override { Log(LogSafe(line, 4 * kLoggedText)); }

    // The answer to a request whose head was judged (JudgeHead) and whose body is read: the logon
    // address, or a page of a session.
    ConsoleAnswer Route(const HttpHead& head, const std::string& body) {
        std::string id, below;
        if (!SplitSession(head.path, id, below)) return LogOn(head);
        const std::shared_ptr<ConsoleSessionEntry> session = sessions.Find(id, Clock::now());
        if (!session) return StatusAnswer(outsider, 403, SessionEnded());
        const PageFrame frame{SessionMount(id), options.userName};
        CComPtr<console::ConsoleRequest> request;
        request.Attach(console::ConsoleRequest::Create());
        Fill(*request, head, body, frame.mount, below, *session);
        ConsoleCall call{head.method, below, *request, *session, frame};
        ConsoleAnswer answer = application.Answer(call);
        session->Drew(answer.body.size());
        LogReports(*request);
        // Kept by no cache and out of the browser's back list (Finish): after Log out, Back asks
        // for the page again and gets the page of the ended session.
        return answer;
    }

    ConsoleApplication& application;
    HttpConsoleOptions options;
    PageFrame outsider;  // the frame of answers to someone not logged on: no user named
    SessionStore sessions;
    // What judging the heads has cost (HttpConsole::Work); made before the server's threads judge,
    // and kept until they end.
    struct {
        std::atomic<uint64_t> queryBytesScanned{0}, nameBytesDecoded{0}, pairsRead{0};
    } work;
    HttpServer server;
    int port = -1;
};

HttpConsole::HttpConsole(ConsoleApplication& application, HttpConsoleOptions options)
    : m_impl(std::make_unique<Impl>(application, std::move(options))) {}

HttpConsole::~HttpConsole() = default;

bool HttpConsole::Bind(int port, std::string& error) {
    // Before the workers start.
    SetAllocatorForServing();
    if (!m_impl->server.Bind(port, error)) return false;
    m_impl->port = m_impl->server.Port();
    return true;
}

int HttpConsole::Port() const { return m_impl->port; }

bool HttpConsole::Listen() { return m_impl->server.Listen(); }

void HttpConsole::Stop() { m_impl->server.Stop(); }

void HttpConsole::StopNow() { m_impl->server.StopNow(); }

HttpConsole::HeadWork HttpConsole::Work() const {
    const auto& work = m_impl->work;
    return {work.queryBytesScanned.load(), work.nameBytesDecoded.load(), work.pairsRead.load()};
}

bool HttpConsole::Abandoned() const { return m_impl->server.Abandoned(); }

}  // namespace webconsole
