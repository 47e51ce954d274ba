// The console over real HTTP: an in-process page object answers through the request object the
// adapter fills, and the adapter turns what it did into the HTTP answer.
#include <gtest/gtest.h>
#include <httplib.h>

#include <boost/beast/http.hpp>

#include "host/patient_client.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "console/consolerequest.h"
#include "host/raw_http.h"
#include "httpchanges.h"
#include "httpconsole.h"
#include "lettercase.h"
#include "morlib/swcharstring.h"
#include "webfiles.h"

using namespace webconsole;

namespace {

// Now as an OLE date in local time.
DATE OleNow() {
    using namespace std::chrono;
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    const sys_days day{year{local.tm_year + 1900} / month{unsigned(local.tm_mon + 1)} / unsigned(local.tm_mday)};
    const double days = double((day - sys_days{year{1899} / December / 30}).count());
    return days + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

std::u16string Text(BSTR b) { return b ? std::u16string(b) : std::u16string(); }

// The in-process page: marks its answer as not cacheable, as every page of the system does,
// and writes what reached it from the request, in one Write. With the URL value mode=fail it
// reports an error and a status message and writes nothing.
struct EchoPage {
    std::vector<std::u16string> submitData;

    HRESULT DoHTMLAction(IRequest* request, LONG action, BSTR submit) {
        submitData.push_back(Text(submit));
        CComQIPtr<IUrlData> url(request);
        CComQIPtr<IErrorSink> sink(request);
        CComQIPtr<IHttpHeader> header(request);
        CComQIPtr<IResponseWriter> writer(request);
        CComQIPtr<IClientData> client(request);
        CComQIPtr<ICookieData> cookies(request);
        CComQIPtr<ISessionData> session(request);
        if (!url || !sink || !header || !writer || !client || !cookies || !session) return E_NOINTERFACE;
        CComBSTR mode;
        if (SUCCEEDED(url->GetValue(CComBSTR(u"mode"), &mode)) && Text(mode) == u"fail") {
            sink->ReportError(CComBSTR(u"EchoPage"), CComBSTR(u"DoHTMLAction"), CComBSTR(u"<script>alert(1)</script> failed"));
            sink->AddMessage(2, CComBSTR(u"status & more"));
            return E_FAIL;
        }
        if (Text(mode) == u"send") {  // the status and Location the URL names
            CComBSTR status, location;
            if (SUCCEEDED(url->GetValue(CComBSTR(u"location"), &location)))
                header->AddHeader(CComBSTR((u"Location: " + Text(location)).c_str()));
            if (SUCCEEDED(url->GetValue(CComBSTR(u"status"), &status)))
                header->AddHeader(CComBSTR((u"Status: " + Text(status)).c_str()));
            return writer->Write(CComBSTR(u"<p>moved</p>"));
        }
        if (Text(mode) == u"long") {  // a header line `header` whose value is `start` filled to `length` bytes
            CComBSTR name, start, length, status;
            url->GetValue(CComBSTR(u"header"), &name);
            url->GetValue(CComBSTR(u"start"), &start);
            url->GetValue(CComBSTR(u"length"), &length);
            std::u16string value = Text(start);
            value.resize(std::max<size_t>(value.size(), std::stoul(MorLib400::Utf16ToUtf8(Text(length)))), u'a');
            header->AddHeader(CComBSTR((Text(name) + u": " + value).c_str()));
            if (SUCCEEDED(url->GetValue(CComBSTR(u"status"), &status)))
                header->AddHeader(CComBSTR((u"Status: " + Text(status)).c_str()));
            return writer->Write(CComBSTR(u"<p>long</p>"));
        }
        const DATE now = OleNow();
        header->SetDataDate(now);
        header->SetDataExpiry(now - 1.0);
        header->AddHeader(CComBSTR(u"Pragma: No-cache"));
        header->AddHeader(CComBSTR(u"Cache-Control: no-cache"));
        CComBSTR name, flavour, language;
        if (FAILED(client->GetPostValue(CComBSTR(u"name"), &name))) name = u"(not posted)";
        if (FAILED(cookies->GetValue(CComBSTR(u"flavour"), &flavour))) flavour = u"(no cookie)";
        client->GetAcceptLanguage(&language);
        LONG codePage = 0;
        client->GetCodePage(&codePage);
        CComVariant visits;
        LONG count = SUCCEEDED(session->GetValue(CComBSTR(u"visits"), &visits)) && visits.vt == VT_I4 ? visits.lVal : 0;
        session->SetValue(CComBSTR(u"visits"), CComVariant(LONG(count + 1)));
        std::u16string page = u"<p>action=" + MorLib400::Utf8ToUtf16(std::to_string(action)) + u";name=" + Text(name) +
                              u";flavour=" + Text(flavour) + u";visits=" +
                              MorLib400::Utf8ToUtf16(std::to_string(count + 1)) + u";lang=" + Text(language) +
                              u";cp=" + MorLib400::Utf8ToUtf16(std::to_string(codePage)) + u"</p>";
        return writer->Write(CComBSTR(page.c_str()));
    }
};

class EchoApplication : public ConsoleApplication {
public:
    HRESULT OpenSession(CComPtr<IUnknown>&, std::string&) override {
        ++sessionsOpened;
        return S_OK;
    }
    ConsoleAnswer Answer(ConsoleCall& call) override {
        if (first)
            if (std::optional<ConsoleAnswer> answer = first(call)) return *answer;
        paths.push_back(call.pathInfo);
        threads.insert(std::this_thread::get_id());
        HRESULT hr = page.DoHTMLAction(&call.request, -10005, CComBSTR(u""));
        return AnswerFromPage(call.request, hr, call.frame);
    }
    // When set, answers the requests it gives an answer to itself (on several workers at once).
    std::function<std::optional<ConsoleAnswer>(const ConsoleCall&)> first;
    EchoPage page;
    int sessionsOpened = 0;
    std::vector<std::string> paths;
    std::set<std::thread::id> threads;  // the workers that answered
};

// The console serving on a free port of 127.0.0.1 in a thread of the test, and a client of it.
class HttpConsoleTest : public ::testing::Test {
protected:
    static constexpr char kToken[] = "secret-logon-token";

    void SetUp() override { Start(); }
    void TearDown() override {
        if (m_console) m_console->Stop();
        if (m_thread.joinable()) m_thread.join();
        m_console.reset();
    }
    // Serves with the test's options, changed by `tweak`, in place of the console served before.
    void Start(const std::function<void(HttpConsoleOptions&)>& tweak = {}) {
        TearDown();
        HttpConsoleOptions options;
        options.userName = "Administrator";
        options.token = kToken;
        options.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_log.push_back(line);
        };
        if (tweak) tweak(options);
        m_console = std::make_unique<HttpConsole>(app, options);
        std::string error;
        ASSERT_TRUE(m_console->Bind(0, error)) << error;
        m_thread = std::thread([this] { m_console->Listen(); });
        client = std::make_unique<PatientClient>("127.0.0.1", m_console->Port());
        client->set_url_encode(false);
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return m_log;
    }
    int Port() const { return m_console->Port(); }
    // The Origin of the console's own pages.
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(Port()); }
    // Opens the logon address: the address of the new session ("/console/ID"), which the path of
    // each of its pages begins with.
    std::string LogOn() {
        auto res = client->Get(std::string("/console/adm/?token=") + kToken);
        if (!res || res->status != 303) return "/(not logged on)";
        const std::string home = res->get_header_value("Location");
        return home.substr(0, home.rfind("/adm/"));
    }
    // The headers of a browser posting from a page of the console.
    httplib::Headers Own() { return {{"Origin", Origin()}}; }

    EchoApplication app;
    std::unique_ptr<PatientClient> client;

    std::unique_ptr<HttpConsole> m_console;

private:
    std::thread m_thread;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

// A head larger than the console reads.
const size_t kTooLargeHead = ConnectionLimits{}.maxHeadBytes + 1024;

std::time_t ParseHttpDate(const std::string& text) {
    std::tm tm{};
    if (!strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm)) return 0;
    return timegm(&tm);
}

TEST_F(HttpConsoleTest, GetAndPostAnswerThePageWithItsHeadersAndTheRequestValues) {
    const std::string session = LogOn();
    httplib::Headers headers = {{"Cookie", "flavour=lemon; other=1"}, {"Accept-Language", "de-DE,de;q=0.9"}};
    const std::time_t asked = std::time(nullptr);
    auto get = client->Get(session + "/adm/infoobject.tzq?action=-10005&id=7", headers);
    const std::time_t answered = std::time(nullptr);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->body, "<p>action=-10005;name=(not posted);flavour=lemon;visits=1;lang=de-DE,de;q=0.9;cp=65001</p>");
    EXPECT_EQ(get->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(get->get_header_value("Pragma"), "No-cache");
    // The page's own no-cache gives way: no page of a session is kept.
    EXPECT_EQ(get->get_header_value_count("Cache-Control"), 1u);
    EXPECT_EQ(get->get_header_value("Cache-Control"), "no-store");
    const std::time_t expires = ParseHttpDate(get->get_header_value("Expires"));
    const std::time_t modified = ParseHttpDate(get->get_header_value("Last-Modified"));
    // Drawn while it was asked; expired a day before (a clock change between may shift it by an hour).
    EXPECT_GE(modified, asked - 1) << get->get_header_value("Last-Modified");
    EXPECT_LE(modified, answered + 1) << get->get_header_value("Last-Modified");
    EXPECT_GT(expires, 0);
    EXPECT_LT(expires, modified - 20 * 3600) << get->get_header_value("Expires");

    EXPECT_FALSE(get->has_header("Set-Cookie"));

    // The POST of the same session: the form field reaches the page, the session's value is kept.
    httplib::Headers postHeaders = {{"Cookie", "flavour=lime"}, {"Origin", Origin()}};
    auto post = client->Post(session + "/adm/infoobject.tzq?action=-10005&id=7", postHeaders, "name=Ann+Lee&x=%C3%A9",
                             "application/x-www-form-urlencoded");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 200);
    EXPECT_EQ(post->body, "<p>action=-10005;name=Ann Lee;flavour=lime;visits=2;lang=;cp=65001</p>");
    EXPECT_EQ(post->get_header_value("Pragma"), "No-cache");
    EXPECT_LT(ParseHttpDate(post->get_header_value("Expires")), ParseHttpDate(post->get_header_value("Last-Modified")) - 20 * 3600);
    EXPECT_FALSE(post->has_header("Set-Cookie"));
    EXPECT_EQ(app.sessionsOpened, 1);

    // A posted body of another type is refused before it is read; no page runs. Without a body the
    // type does not matter.
    auto other = client->Post(session + "/adm/infoobject.tzq", Own(), "name=x", "text/plain");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 415);
    EXPECT_EQ(other->get_header_value("Connection"), "close");
    auto empty = client->Post(session + "/adm/infoobject.tzq", Own(), "", "text/plain");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->body, "<p>action=-10005;name=(not posted);flavour=(no cookie);visits=3;lang=;cp=65001</p>");
    EXPECT_EQ(app.sessionsOpened, 1);
    EXPECT_EQ(app.paths, (std::vector<std::string>{"/adm/infoobject.tzq", "/adm/infoobject.tzq", "/adm/infoobject.tzq"}));
    EXPECT_EQ(app.page.submitData, (std::vector<std::u16string>{u"", u"", u""}));
}

TEST_F(HttpConsoleTest, APageThatWritesNothingGetsTheErrorPageWithEveryReportEncoded) {
    auto res = client->Get(LogOn() + "/adm/infoobject.tzq?mode=fail");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(res->body.find("0x80004005 E_FAIL"), std::string::npos) << res->body;
    EXPECT_NE(res->body.find("&lt;script&gt;alert(1)&lt;/script&gt; failed"), std::string::npos) << res->body;
    EXPECT_NE(res->body.find("status &amp; more"), std::string::npos);
    EXPECT_NE(res->body.find("EchoPage"), std::string::npos);
    EXPECT_EQ(res->body.find("<script>"), std::string::npos);
    EXPECT_NE(res->body.find("console.css"), std::string::npos);
}

TEST_F(HttpConsoleTest, APageSendsTheBrowserOnOnlyWithinTheConsole) {
    const std::string session = LogOn();
    struct Row {
        std::string query;  // status and location, URL-encoded
        int status;
        std::string location;  // sent; empty: none
    };
    // A query may hold anything: only the path decides where the browser goes. The console of a
    // session is below the session's address.
    const std::string id = session.substr(session.rfind('/') + 1);
    const std::string inside = session + "/adm/infoobject.tzq?action=-10005&id=5&tab=a/../b";
    const Row rows[] = {
        {"status=303&location=%2Fconsole%2F" + id + "%2Fadm%2Finfoobject.tzq%3Faction%3D-10005%26id%3D5%26tab%3Da%2F..%2Fb",
         303, inside},
        {"status=303+See+Other&location=%2Fconsole%2F" + id + "%2Fadm%2F", 303, session + "/adm/"},
        {"location=%2Fconsole%2F" + id + "%2Fadm%2F", 200, session + "/adm/"},
        {"status=303&location=%2Fconsole%2Fadm%2F", 500, ""},  // the console without the session
        {"status=303", 500, ""},
        {"status=303&location=http%3A%2F%2Fother.example%2Fconsole%2Fadm%2F", 500, ""},
        {"status=303&location=%2F%2Fother.example%2Fconsole%2Fadm%2F", 500, ""},
        {"status=303&location=%2Fconsole%2Fadm%2F..%2F..%2Fother", 500, ""},
        {"status=303&location=%2Fconsole%2F.%2Fadm%2F", 500, ""},
        {"status=303&location=%2Fconsole%2Fadm%2F%252e%252e%2F%252e%252e%2Fother", 500, ""},
        {"status=303&location=%2Fconsole%5C..%5Cother", 500, ""},
        {"status=303&location=%2Fconsoles%2Fadm%2F", 500, ""},
        {"status=303&location=%2Fconsole", 500, ""},
        {"location=other.example", 500, ""},
    };
    for (const Row& row : rows) {
        auto res = client->Get(session + "/adm/infoobject.tzq?mode=send&" + row.query);
        ASSERT_TRUE(res) << row.query;
        EXPECT_EQ(res->status, row.status) << row.query;
        EXPECT_EQ(res->get_header_value("Location"), row.location) << row.query;
        if (row.status == 500) {
            EXPECT_EQ(res->body.find("moved"), std::string::npos) << row.query;
        }
    }
}

TEST_F(HttpConsoleTest, OnlyGetAndPostAreAnsweredAndBodiesAreCapped) {
    for (const char* method : {"HEAD", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
        httplib::Request req;
        req.method = method;
        req.path = "/console/adm/infoobject.tzq";
        auto res = client->send(req);
        ASSERT_TRUE(res) << method;
        EXPECT_EQ(res->status, 405) << method;
        EXPECT_EQ(res->get_header_value("Allow"), "GET, POST") << method;
    }
    const std::string session = LogOn();
    const httplib::Headers own = Own();
    const std::string fits(size_t(1 << 20), 'a');
    auto fitting = client->Post(session + "/adm/infoobject.tzq", own, fits, "application/x-www-form-urlencoded");
    ASSERT_TRUE(fitting) << httplib::to_string(fitting.error());
    EXPECT_EQ(fitting->status, 200);
    const std::string big(size_t(1 << 20) + 1, 'a');
    auto tooBig = client->Post(session + "/adm/infoobject.tzq", own, big, "application/x-www-form-urlencoded");
    ASSERT_TRUE(tooBig) << httplib::to_string(tooBig.error());
    EXPECT_EQ(tooBig->status, 413) << tooBig->body.substr(0, 2000);
    EXPECT_TRUE(app.paths.size() == 1);  // the page saw only the request that fits
}

TEST_F(HttpConsoleTest, PathsOutsideTheMountAndUnknownStaticFilesAreNotFound) {
    for (const char* path : {"/consoles/adm/", "/adm/", "/adm/nothing.css", "/adm/../etc/passwd", "/favicon.ico/x"}) {
        auto res = client->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
    }
    EXPECT_TRUE(app.paths.empty());
}

// The addresses a person types for the console lead to its home, a logon address among them;
// the site's icon is there for every browser.
TEST_F(HttpConsoleTest, TheRootTheMountAndTheDirectoryWithoutSlashLeadHome) {
    const std::pair<std::string, std::string> rows[] = {
        {"/", "/web/console/adm/"},
        {"/web/console", "/web/console/adm/"},
        {"/web/console/", "/web/console/adm/"},
        {"/web/console/adm", "/web/console/adm/"},
        {"/web/console/adm?token=t&x=1", "/web/console/adm/?token=t&x=1"},
    };
    Start([](HttpConsoleOptions& o) { o.mount = "/web/console"; });
    for (const auto& [path, location] : rows) {
        auto res = client->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 302) << path;
        EXPECT_EQ(res->get_header_value("Location"), location) << path;
    }
    // A form posted there is no typed address: refused from its head.
    auto post = client->Post("/web/console/adm", {{"Origin", Origin()}}, "a=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
    auto icon = client->Get("/favicon.ico");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 200);
    EXPECT_EQ(icon->get_header_value("Content-Type"), "image/x-icon");
    EXPECT_EQ(icon->body, std::string(FindWebFile("favicon.ico")->bytes));
    EXPECT_TRUE(app.paths.empty());
}

TEST_F(HttpConsoleTest, EveryEmbeddedFileIsServedUnderBothDirectories) {
    for (const EmbeddedWebFile* f = EmbeddedWebFiles(); f->name; ++f) {
        for (const std::string dir : {"/adm/", "/console/adm/"}) {
            auto res = client->Get(dir + f->name);
            ASSERT_TRUE(res) << f->name;
            EXPECT_EQ(res->status, 200) << dir << f->name;
            EXPECT_EQ(res->body, std::string(reinterpret_cast<const char*>(f->bytes), f->size));
            EXPECT_EQ(res->get_header_value("Content-Type"), WebFileMimeType(f->name));
        }
    }
    EXPECT_TRUE(app.paths.empty());
}

TEST_F(HttpConsoleTest, OneLogLinePerRequestWithoutQueryBodyOrCookies) {
    const std::string session = LogOn();  // the logon address holds "secret" too
    client->Post(session + "/adm/infoobject.tzq?secretquery=q1",
                 {{"Cookie", "flavour=secretcookie"}, {"Origin", Origin()}}, "name=secretbody",
                 "application/x-www-form-urlencoded");
    client->Get(session + "/adm/infoobject.tzq?mode=fail&secretquery=q2");
    client->Get("/nowhere%0d%0aforged");
    // The server logs a request after its answer went out: wait for the four lines.
    const std::regex requestLine("calhost: [A-Z]+ \\S+ \\d{3} \\d+ ms");
    std::vector<std::string> log;
    WaitUntil([&] {
        log = Log();
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return std::regex_match(l, requestLine); }) >= 4;
    });
    std::sort(log.begin(), log.end());
    std::vector<std::string> requestLines;
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find(session.substr(session.rfind('/') + 1)), std::string::npos) << line;  // the session's ID
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        if (std::regex_match(line, requestLine)) requestLines.push_back(line);
    }
    ASSERT_EQ(requestLines.size(), 4u) << ::testing::PrintToString(log);
    EXPECT_EQ(requestLines[0].rfind("calhost: GET /console/adm/ 303 ", 0), 0u) << requestLines[0];
    EXPECT_EQ(requestLines[1].rfind("calhost: GET /console/adm/infoobject.tzq 500 ", 0), 0u) << requestLines[1];
    EXPECT_EQ(requestLines[2].rfind("calhost: GET /nowhere%0d%0aforged 404 ", 0), 0u) << requestLines[2];
    EXPECT_EQ(requestLines[3].rfind("calhost: POST /console/adm/infoobject.tzq 200 ", 0), 0u) << requestLines[3];
    // The failing page's report goes to the log as its message text.
    EXPECT_NE(std::find(log.begin(), log.end(), "calhost: page error: <script>alert(1)</script> failed"), log.end());
}

// Each request adds one line of at most 8 KB to the log, whatever its head: a path of a megabyte of
// bytes each written escaped (%E9), a method of a megabyte. Its long text is cut, and marked so.
TEST_F(HttpConsoleTest, EachRequestAddsABoundedLineToTheLog) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(Port()) + "\r\n";
    const std::pair<const char*, std::string> requests[] = {
        {"a path of a megabyte", "GET /" + std::string(1000000, '\xE9') + " HTTP/1.1\r\n" + host + "\r\n"},
        {"a method of a megabyte", std::string(1000000, 'M') + " /console/adm/ HTTP/1.1\r\n" + host + "\r\n"},
    };
    for (const auto& [what, request] : requests) {
        SCOPED_TRACE(what);
        const size_t before = Log().size();
        RawConnection connection(Port());
        connection.Send(request);
        // Its line is written before its answer.
        EXPECT_EQ(connection.ReadAnswer().rfind("HTTP/1.1 4", 0), 0u);
        const std::vector<std::string> log = Log();
        ASSERT_EQ(log.size(), before + 1);
        EXPECT_LE(log.back().size() + 1, 8u * 1024) << log.back().substr(0, 200);
        EXPECT_NE(log.back().find("...(cut) "), std::string::npos) << log.back().substr(0, 200);
    }
}

TEST_F(HttpConsoleTest, OnlyTheLogonAddressMakesASessionAndNoPageRunsWithoutOne) {
    // Without a session, whatever the address: refused with the way in, no page, no session.
    struct Refused {
        const char* what;
        httplib::Result res;
    };
    std::vector<Refused> refused;
    refused.push_back({"no session", client->Get("/console/adm/infoobject.tzq?action=-10005&id=7")});
    refused.push_back({"a cookie of the old kind",
                       client->Get("/console/adm/infoobject.tzq",
                                   {{"Cookie", "calhost-session-" + std::to_string(Port()) + "=0123456789abcdef"}})});
    refused.push_back({"wrong token", client->Get("/console/adm/?token=secret-logon-tokem")});
    refused.push_back({"token too short", client->Get("/console/adm/?token=secret")});
    refused.push_back({"posted token", client->Post(std::string("/console/adm/?token=") + kToken,
                                                    {{"Origin", Origin()}}, "", "text/plain")});
    for (const Refused& r : refused) {
        ASSERT_TRUE(r.res) << r.what;
        EXPECT_EQ(r.res->status, 403) << r.what;
        EXPECT_NE(r.res->body.find("Open the address that calhost printed"), std::string::npos) << r.what;
        EXPECT_EQ(r.res->body.find("Administrator"), std::string::npos) << r.what;
        EXPECT_FALSE(r.res->has_header("Set-Cookie")) << r.what;
    }
    EXPECT_TRUE(app.paths.empty());
    EXPECT_EQ(app.sessionsOpened, 0);

    // The logon address: no cookie, and the same address below the new session's, without the
    // secret (its other values kept, the secret's key also when encoded).
    auto logOn = client->Get(std::string("/console/adm/infoobject.tzq?action=-10005&%74oken=") + kToken + "&id=7");
    ASSERT_TRUE(logOn);
    EXPECT_EQ(logOn->status, 303);
    std::smatch match;
    const std::string location = logOn->get_header_value("Location");
    ASSERT_TRUE(std::regex_match(location, match,
                                 std::regex("/console/([0-9a-f]{32})/adm/infoobject\\.tzq\\?action=-10005&id=7")))
        << location;
    EXPECT_FALSE(logOn->has_header("Set-Cookie"));
    EXPECT_EQ(logOn->body.find(kToken), std::string::npos);
    EXPECT_TRUE(app.paths.empty());
    EXPECT_EQ(app.sessionsOpened, 1);

    auto page = client->Get(location);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(app.paths, std::vector<std::string>{"/adm/infoobject.tzq"});
    auto home = client->Get(std::string("/console/adm/?token=") + kToken);
    ASSERT_TRUE(home);
    EXPECT_TRUE(std::regex_match(home->get_header_value("Location"), std::regex("/console/[0-9a-f]{32}/adm/")));
    EXPECT_NE(home->get_header_value("Location"), "/console/" + match[1].str() + "/adm/");  // a session of its own

    // A session's address that is not (or no longer) one: refused with the way back in.
    for (const std::string& path : {std::string("/console/0123456789abcdef0123456789abcdef/adm/infoobject.tzq"),
                                    "/console/" + match[1].str() + "0/adm/infoobject.tzq"}) {
        auto res = client->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 403) << path;
        EXPECT_NE(res->body.find("printed when it"), std::string::npos) << res->body;
        EXPECT_NE(res->body.find("?token=...)"), std::string::npos) << res->body;
    }
    EXPECT_EQ(app.paths.size(), 1u);

    // A console without a secret lets no one on.
    Start([](HttpConsoleOptions& options) { options.token.clear(); });
    auto none = client->Get("/console/adm/?token=");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 403);
    EXPECT_EQ(app.sessionsOpened, 2);
}

TEST_F(HttpConsoleTest, APostIsTakenOnlyFromTheConsolesOwnPagesAndOnlyAtItsOwnHost) {
    const std::string session = LogOn();
    const std::string port = std::to_string(Port());
    const std::string own = Origin();
    struct Row {
        httplib::Headers headers;
        int status;
    };
    const Row rows[] = {
        {{{"Origin", own}}, 200},
        {{{"Referer", own + "/console/adm/infoobject.tzq?id=7"}}, 200},
        {{{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}}, 200},
        {{{"Origin", "HTTP://127.0.0.1:" + port}}, 200},
        {{}, 403},
        {{{"Origin", "http://evil.example"}}, 403},
        {{{"Origin", "null"}}, 403},
        {{{"Origin", own + "0"}}, 403},
        {{{"Origin", "https://127.0.0.1:" + port}}, 403},
        {{{"Origin", "http://evil.example"}, {"Referer", own + "/console/adm/"}}, 403},
        {{{"Referer", "http://evil.example/console/adm/"}}, 403},
        {{{"Referer", own + ".evil.example/console/adm/"}}, 403},
        {{{"Referer", own}}, 403},
        {{{"Host", "localhost:" + port}, {"Origin", own}}, 403},
        // A foreign Host is refused before anything else, GET or POST, page or file.
        {{{"Host", "evil.example:" + port}, {"Origin", "http://evil.example:" + port}}, 400},
        {{{"Host", "127.0.0.1:" + std::to_string(Port() + 1)}, {"Origin", own}}, 400},
        {{{"Host", "127.0.0.1"}, {"Origin", own}}, 400},
    };
    size_t taken = 0;
    for (const Row& row : rows) {
        httplib::Headers headers = row.headers;
        auto res =
            client->Post(session + "/adm/infoobject.tzq?id=7", headers, "name=x", "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, row.status) << ::testing::PrintToString(row.headers);
        if (row.status == 200) ++taken;
        EXPECT_EQ(app.paths.size(), taken) << ::testing::PrintToString(row.headers);
    }
    for (const std::string& path : {session + "/adm/", session + "/adm/console.css", std::string("/elsewhere")}) {
        auto res = client->Get(path, {{"Host", "rebound.example:" + port}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << path;
    }
    RawConnection noHost(Port());
    ASSERT_TRUE(noHost.Send("GET /console/adm/console.css HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(noHost.ReadAnswer().rfind("HTTP/1.1 400 ", 0), 0u);
    EXPECT_EQ(app.paths.size(), taken);
}

TEST_F(HttpConsoleTest, ACommandThatChangesTheStoreIsTakenByPostOnly) {
    const std::string session = LogOn();
    std::vector<std::string> gets;
    for (const ChangeRequest& change : ChangeRequests()) {
        const std::string key = MorLib400::Utf16ToUtf8(change.key);
        const std::string value = change.value.empty() ? "true" : MorLib400::Utf16ToUtf8(change.value);
        gets.push_back("cmd=prop&" + key + "=" + value);
    }
    gets.push_back("cmd=SET_Prop");
    gets.push_back("cmd=prop&cmd=pause");
    gets.push_back("cmd=update%5Fdates");
    for (const std::string& query : gets) {
        auto res = client->Get(session + "/adm/infoobject.tzq?action=-10005&id=7&" + query);
        ASSERT_TRUE(res) << query;
        EXPECT_EQ(res->status, 405) << query;
        EXPECT_EQ(res->get_header_value("Allow"), "POST") << query;
    }
    EXPECT_TRUE(app.paths.empty());
    // The same by POST, and a command that only shows, by GET, reach the page.
    for (const std::string& query : gets) {
        auto res = client->Post(session + "/adm/infoobject.tzq?action=-10005&id=7&" + query, Own(), "",
                                "application/x-www-form-urlencoded");
        ASSERT_TRUE(res) << query;
        EXPECT_EQ(res->status, 200) << query;
    }
    for (const char* query : {"cmd=prop", "cmd=dates", "cmd=recurr&qsched=true&reschedmod=true", "cmd=inst"}) {
        auto res = client->Get(session + "/adm/infoobject.tzq?action=-10005&id=7&" + query);
        ASSERT_TRUE(res) << query;
        EXPECT_EQ(res->status, 200) << query;
    }
    EXPECT_EQ(app.paths.size(), gets.size() + 4);
}

TEST_F(HttpConsoleTest, EveryAnswerForbidsFramingBySitesAndSniffing) {
    const std::string session = LogOn();
    std::vector<std::pair<std::string, httplib::Result>> answers;
    answers.emplace_back("page", client->Get(session + "/adm/infoobject.tzq"));
    answers.emplace_back("logon", client->Get(std::string("/console/adm/?token=") + kToken));
    answers.emplace_back("refused", client->Get("/console/adm/"));
    answers.emplace_back("file", client->Get("/console/adm/console.css"));
    answers.emplace_back("not found", client->Get("/nowhere"));
    answers.emplace_back("foreign host", client->Get("/console/adm/", {{"Host", "evil.example"}}));
    answers.emplace_back("by GET", client->Get(session + "/adm/infoobject.tzq?cmd=pause"));
    answers.emplace_back("foreign post", client->Post("/console/adm/", "", "text/plain"));
    answers.emplace_back("too large", client->Post(session + "/adm/", Own(), std::string(size_t(1 << 20) + 1, 'a'),
                                                   "application/x-www-form-urlencoded"));
    answers.emplace_back("session over", client->Get("/console/0123456789abcdef0123456789abcdef/adm/"));
    answers.emplace_back("head too large", client->Get("/console/adm/console.css",
                                                       {{"X-Filler", std::string(kTooLargeHead, 'f')}}));
    httplib::Request head;
    head.method = "HEAD";
    head.path = "/console/adm/";
    answers.emplace_back("HEAD", client->send(head));
    for (const auto& [what, res] : answers) {
        ASSERT_TRUE(res) << what;
        EXPECT_EQ(res->get_header_value("X-Frame-Options"), "SAMEORIGIN") << what;
        EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "frame-ancestors 'self'") << what;
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << what;
        // The address of a page, which names its session, goes to no other site or port.
        EXPECT_EQ(res->get_header_value("Referrer-Policy"), "same-origin") << what;
        EXPECT_EQ(res->get_header_value("Connection"), "close") << what;
    }
    // A request the HTTP library cannot read gets the console's short refusal (a fixed text that
    // reflects nothing of the request) with the same headers, and the connection ends.
    RawConnection raw(Port());
    ASSERT_TRUE(raw.Send("NOT HTTP\r\n\r\n"));
    const std::string answer = raw.ReadAnswer();
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\nX-Frame-Options: SAMEORIGIN\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nReferrer-Policy: same-origin\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("NOT HTTP"), std::string::npos) << answer;
    EXPECT_TRUE(raw.ClosedWithin());
}

// No answer at a session's address is kept by a cache or the browser's back list: its redirects,
// refusals and files as well as its pages (each names the session in its links). A file outside
// any session may be kept.
TEST_F(HttpConsoleTest, EveryAnswerAtASessionsAddressIsKeptByNoCache) {
    const std::string session = LogOn();
    const std::string form = "application/x-www-form-urlencoded";
    struct Row {
        const char* what;
        httplib::Result res;
        int status;
    };
    std::vector<Row> rows;
    rows.push_back({"page", client->Get(session + "/adm/infoobject.tzq"), 200});
    rows.push_back({"the session's address", client->Get(session), 302});
    rows.push_back({"its directory without slash", client->Get(session + "/adm?x=1"), 302});
    rows.push_back({"logout by GET", client->Get(session + "/logout"), 405});
    rows.push_back({"file", client->Get(session + "/adm/console.css"), 200});
    rows.push_back({"file posted", client->Post(session + "/adm/console.css", Own(), "a=1", form), 405});
    rows.push_back({"file posted from elsewhere", client->Post(session + "/adm/console.css", "a=1", form), 403});
    rows.push_back({"home posted", client->Post(session + "/adm", Own(), "a=1", form), 405});
    rows.push_back({"a change by GET", client->Get(session + "/adm/infoobject.tzq?cmd=pause"), 405});
    rows.push_back({"the token in a session's page", client->Get(session + "/adm/x.tzq?token=abc"), 403});
    rows.push_back({"too large", client->Post(session + "/adm/", Own(), std::string(size_t(1 << 20) + 1, 'a'), form),
                    413});
    rows.push_back({"logon", client->Get(std::string("/console/adm/?token=") + kToken), 303});
    rows.push_back({"no session", client->Get("/console/adm/"), 403});
    rows.push_back({"ended session", client->Get("/console/0123456789abcdef0123456789abcdef/adm/"), 403});
    for (const Row& row : rows) {
        ASSERT_TRUE(row.res) << row.what;
        EXPECT_EQ(row.res->status, row.status) << row.what;
        EXPECT_EQ(row.res->get_header_value_count("Cache-Control"), 1u) << row.what;
        EXPECT_EQ(row.res->get_header_value("Cache-Control"), "no-store") << row.what;
    }
    auto shared = client->Get("/console/adm/console.css");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->status, 200);
    EXPECT_FALSE(shared->has_header("Cache-Control"));
}

// Whether a refusal page leads to the session's home and has its Log out (a page of that session).
bool IsAPageOfTheSession(const std::string& page, const std::string& session) {
    const bool home = page.find("href=\"" + session + "/adm/\">Back to the console\xE2\x80\x99s home</a>") !=
                      std::string::npos;
    const bool logOut = page.find("<form class=\"logout\" method=\"post\" target=\"_top\" action=\"" + session +
                                  "/logout\"><button") != std::string::npos;
    return home && logOut;
}

// A refusal at the address of a live session (a method the console does not answer, a form too
// large, a body where none belongs, a form of another type or from another site) is a page of that
// session: it leads to the session's home and has Log out, never to the bare console directory,
// which refuses that browser. Outside a live session the refusal names no session.
TEST_F(HttpConsoleTest, ARefusalAtASessionsAddressLeadsToItsHomeAndHasLogOut) {
    const std::string session = LogOn();
    const std::string form = "application/x-www-form-urlencoded";
    const std::string ended = "/console/0123456789abcdef0123456789abcdef";
    const auto sent = [&](const char* method, const std::string& path, const std::string& body = "",
                          const std::string& type = "", httplib::Headers headers = {}) {
        httplib::Request request;
        request.method = method;
        request.path = path;
        request.headers = std::move(headers);
        if (!type.empty() || !body.empty()) {
            request.body = body;
            request.set_header("Content-Type", type.empty() ? "text/plain" : type);
        }
        return client->send(request);
    };
    const std::string tooLarge(size_t(1 << 20) + 1, 'a');
    struct Row {
        const char* what;
        httplib::Result res;
        int status;
        bool inSession;  // drawn as a page of the session
    };
    std::vector<Row> rows;
    rows.push_back({"PUT", sent("PUT", session + "/adm/infoobject.tzq?id=7", "a=1", form, Own()), 405, true});
    rows.push_back({"DELETE", sent("DELETE", session + "/adm/"), 405, true});
    rows.push_back({"OPTIONS of the session's address", sent("OPTIONS", session), 405, true});
    rows.push_back({"a form too large", client->Post(session + "/adm/infoobject.tzq", Own(), tooLarge, form), 413, true});
    rows.push_back({"a GET with a body", sent("GET", session + "/adm/infoobject.tzq", "a=1", form), 400, true});
    rows.push_back({"a form of another type", sent("POST", session + "/adm/infoobject.tzq", "a=1", "text/plain", Own()),
                    415, true});
    rows.push_back({"a form from another site", sent("POST", session + "/adm/infoobject.tzq", "a=1", form), 403, true});
    rows.push_back({"Log out by GET", client->Get(session + "/logout"), 405, true});
    rows.push_back({"PUT outside a session", sent("PUT", "/console/adm/infoobject.tzq"), 405, false});
    rows.push_back({"PUT at an ended session", sent("PUT", ended + "/adm/"), 405, false});
    rows.push_back({"too large at an ended session", client->Post(ended + "/adm/", Own(), tooLarge, form), 403, false});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(row.res);
        EXPECT_EQ(row.res->status, row.status);
        const std::string& page = row.res->body;
        EXPECT_NE(page.find(std::to_string(row.status) + " "), std::string::npos) << page;
        EXPECT_EQ(IsAPageOfTheSession(page, session), row.inSession) << page;
        if (row.inSession) {
            EXPECT_EQ(page.find("\"/console/adm/"), std::string::npos) << page;
        } else {
            EXPECT_EQ(page.find("logout"), std::string::npos) << page;
            EXPECT_EQ(page.find(session), std::string::npos) << page;
        }
    }
    EXPECT_TRUE(app.paths.empty());
}

// A connection of a session past its cap is refused 503 by a page of that session too: it leads to
// the session's home and has Log out.
TEST_F(HttpConsoleTest, ASessionsConnectionPastItsCapIsRefusedByAPageOfTheSession) {
    Start([](HttpConsoleOptions& options) {
        options.connections.maxSessionConnections = 1;
        options.connections.requestDeadline = kPatience;
        options.connections.keepAliveIdle = kPatience;
    });
    const std::string session = LogOn();
    // A connection of the session, kept open after its answer.
    RawConnection held(Port());
    ASSERT_TRUE(
        held.Send("GET " + session + "/adm/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(Port()) + "\r\n\r\n"));
    ASSERT_EQ(held.ReadAnswer().rfind("HTTP/1.1 200 ", 0), 0u);
    auto refused = client->Get(session + "/adm/");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_NE(refused->body.find("connections open already"), std::string::npos) << refused->body;
    EXPECT_TRUE(IsAPageOfTheSession(refused->body, session)) << refused->body;
}

// Log out ends the session and sends the browser on by GET to a page that says so: Reload or
// Forward there resends no form. Its page leads to no page of the session; a second Log out of the
// same session (a form resent) is sent there too.
TEST_F(HttpConsoleTest, LogOutRedirectsToThePageThatSaysTheSessionEnded) {
    const std::string session = LogOn();
    auto asked = client->Get(session + "/logout");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->status, 405);
    EXPECT_EQ(asked->get_header_value("Allow"), "POST");
    for (int round = 0; round < 2; ++round) {
        auto out = client->Post(session + "/logout", Own(), "", "application/x-www-form-urlencoded");
        ASSERT_TRUE(out) << round;
        EXPECT_EQ(out->status, 303) << round;
        EXPECT_EQ(out->get_header_value("Location"), "/console/logged-out") << round;
        EXPECT_EQ(out->get_header_value("Cache-Control"), "no-store") << round;
    }
    auto ended = client->Get("/console/logged-out");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, 200);
    EXPECT_EQ(ended->get_header_value("Cache-Control"), "no-store");
    EXPECT_NE(ended->body.find("<h1>Logged out</h1>"), std::string::npos) << ended->body;
    EXPECT_NE(ended->body.find("this console session has ended"), std::string::npos) << ended->body;
    EXPECT_EQ(ended->body.find("<a "), std::string::npos) << ended->body;
    EXPECT_EQ(ended->body.find("<form"), std::string::npos) << ended->body;
    auto page = client->Get(session + "/adm/infoobject.tzq");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403);
    EXPECT_TRUE(app.paths.empty());
    // Only its own pages log a browser out, and the page of the end is only read.
    const std::string other = LogOn();
    auto foreign = client->Post(other + "/logout", {{"Origin", "http://evil.example"}}, "", "text/plain");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    auto still = client->Get(other + "/adm/infoobject.tzq");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, 200);
    auto posted = client->Post("/console/logged-out", Own(), "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 405);
}

// Refused at the door with what happened: the bare address (a browser that is logged on is told
// that its session lives in the address of its pages, and is linked there when it came from one),
// a wrong or stale token, the token in a session's page.
TEST_F(HttpConsoleTest, TheDoorSaysWhatHappened) {
    const std::string session = LogOn();
    const std::string own = Origin();
    struct Row {
        const char* what;
        std::string path;
        httplib::Headers headers;
        std::string says;
        std::string link;  // the session's home linked, or "" for no link at all
    };
    const Row rows[] = {
        {"bare address", "/console/adm/", {}, "go back to that page, with Back or from the browser", ""},
        {"wrong token", "/console/adm/?token=secret-logon-tokem", {}, "is not this console", ""},
        {"stale token", "/console/adm/infoobject.tzq?id=7&token=0123456789abcdef0123", {}, "earlier start", ""},
        {"empty token", "/console/adm/?token=", {}, "is not this console", ""},
        {"from a page of the session", "/console/adm/", {{"Referer", own + session + "/adm/x.tzq?id=1"}},
         "does not name its session", session + "/adm/"},
        {"from an ended session", "/console/adm/", {{"Referer", own + "/console/0123456789abcdef0123456789abcdef/adm/"}},
         "go back to that page", ""},
        {"from another site", "/console/adm/", {{"Referer", "http://evil.example" + session + "/adm/"}},
         "go back to that page", ""},
        {"the token in a session's page", session + "/adm/infoobject.tzq?token=" + std::string(kToken), {},
         "belongs only in the logon address", session + "/adm/"},
    };
    for (const Row& row : rows) {
        auto res = client->Get(row.path, row.headers);
        ASSERT_TRUE(res) << row.what;
        EXPECT_EQ(res->status, 403) << row.what;
        EXPECT_NE(res->body.find(row.says), std::string::npos) << row.what << ": " << res->body;
        if (row.link.empty())
            EXPECT_EQ(res->body.find("<a "), std::string::npos) << row.what << ": " << res->body;
        else
            EXPECT_NE(res->body.find("href=\"" + row.link + "\""), std::string::npos) << row.what << ": " << res->body;
    }
    EXPECT_TRUE(app.paths.empty());
    EXPECT_EQ(app.sessionsOpened, 1);
}

TEST_F(HttpConsoleTest, RangeIsIgnoredAndEveryAnswerIsWhole) {
    const std::string session = LogOn();
    std::string parts = "bytes=0-";
    for (int i = 1; i < 300; ++i) parts += ",0-";
    const std::string file = "/console/adm/console.css";
    auto plainFile = client->Get(file);
    auto plainPage = client->Get(session + "/adm/infoobject.tzq");
    ASSERT_TRUE(plainFile && plainPage);
    for (const std::string& range : {parts, std::string("bytes=5-1"), std::string("bytes=0-3"), std::string("junk")}) {
        auto rangedFile = client->Get(file, {{"Range", range}});
        auto rangedPage = client->Get(session + "/adm/infoobject.tzq", {{"Range", range}});
        ASSERT_TRUE(rangedFile && rangedPage) << range;
        EXPECT_EQ(rangedFile->status, 200) << range;
        EXPECT_EQ(rangedFile->body.size(), plainFile->body.size()) << range;
        EXPECT_TRUE(rangedFile->body == plainFile->body) << range;
        EXPECT_FALSE(rangedFile->has_header("Content-Range")) << range;
        EXPECT_EQ(rangedPage->status, 200) << range;
        EXPECT_EQ(rangedPage->body.size(), plainPage->body.size()) << range;  // only the visit count differs
        EXPECT_EQ(rangedPage->get_header_value("Content-Type"), "text/html; charset=utf-8") << range;
    }
}

// A request must arrive whole within its deadline, however steadily its bytes come; a connection
// idle between requests is closed after the keep-alive time. Neither is cut before it is due: with
// the patience as the deadline and the keep-alive time, the same drip, kept up for more rounds than
// the short deadline took to cut it, is answered once it ends, and the connection then carries a
// request after as long a silence as the short keep-alive time closed the other after. (The
// verdicts are what was cut and what was answered; the rounds of a tenth of a second only pace.)
TEST_F(HttpConsoleTest, SlowRequestsAndIdleConnectionsAreCutOff) {
    using namespace std::chrono;
    Start([](HttpConsoleOptions& options) {
        options.connections.requestDeadline = milliseconds(1500);
        options.connections.keepAliveIdle = milliseconds(1000);
    });
    std::string host = "Host: 127.0.0.1:" + std::to_string(Port()) + "\r\n";
    const std::string dripped = "GET /console/adm/console.css HTTP/1.1\r\n";
    int dripRounds = 0;
    {
        RawConnection drip(Port());
        ASSERT_TRUE(drip.Send(dripped + host + "X-Slow: "));
        // A byte each 100 ms until the connection is cut.
        bool cut = false;
        for (; !cut && dripRounds < 10 * int(kPatience.count()); ++dripRounds) {
            drip.Send("a");
            cut = drip.ClosedWithin(milliseconds(100));
        }
        EXPECT_TRUE(cut);
    }
    int idleRounds = 0;
    {
        RawConnection idle(Port());
        ASSERT_TRUE(idle.Send("GET /console/adm/console.css HTTP/1.1\r\n" + host + "\r\n"));
        EXPECT_EQ(idle.ReadAnswer().rfind("HTTP/1.1 200 ", 0), 0u);
        // Closed once idle after its answer.
        bool closed = false;
        for (; !closed && idleRounds < 10 * int(kPatience.count()); ++idleRounds) closed = idle.ClosedWithin(milliseconds(100));
        EXPECT_TRUE(closed);
    }
    EXPECT_TRUE(app.paths.empty());

    Start([](HttpConsoleOptions& options) {
        options.connections.requestDeadline = kPatience;
        options.connections.keepAliveIdle = kPatience;
    });
    host = "Host: 127.0.0.1:" + std::to_string(Port()) + "\r\n";
    RawConnection drip(Port());
    ASSERT_TRUE(drip.Send(dripped + host + "X-Slow: "));
    for (int round = 0; round <= dripRounds; ++round) {
        drip.Send("a");
        ASSERT_FALSE(drip.ClosedWithin(milliseconds(100))) << "cut after " << round << " rounds";
    }
    drip.Send("\r\n\r\n");
    EXPECT_EQ(drip.ReadAnswer().rfind("HTTP/1.1 200 ", 0), 0u);
    for (int round = 0; round <= idleRounds; ++round)
        ASSERT_FALSE(drip.ClosedWithin(milliseconds(100))) << "closed after " << round << " rounds";
    drip.Send("GET /console/adm/console.css HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(drip.ReadAnswer().rfind("HTTP/1.1 200 ", 0), 0u);
}

// A head past its cap is refused 431 and its connection closed (its deadline beyond the test's
// time, so that however slowly a loaded machine reads it, it is judged by its size).
TEST_F(HttpConsoleTest, AHeadPastItsCapIsRefused) {
    Start([](HttpConsoleOptions& options) { options.connections.requestDeadline = kPatience; });
    const std::string host = "Host: 127.0.0.1:" + std::to_string(Port()) + "\r\n";
    RawConnection large(Port());
    std::string head = "GET /console/adm/console.css HTTP/1.1\r\n" + host;
    while (head.size() < kTooLargeHead) head += "X-Filler: " + std::string(100, 'f') + "\r\n";
    large.Send(head + "\r\n");
    EXPECT_EQ(large.ReadAnswer().rfind("HTTP/1.1 431 ", 0), 0u);
    EXPECT_TRUE(large.ClosedWithin());
    EXPECT_TRUE(app.paths.empty());
}

// 128 clients that send a byte a second, and 128 that send nothing, hold a connection each: pages
// are still answered, and those clients are held, not refused (their requests' deadline is set
// beyond the test's time here). How long a page then takes beside them is measured by
// BM_HomeBesideSlowAndIdleClients.
TEST_F(HttpConsoleTest, PagesAreServedWhileSlowAndIdleClientsAreHeld) {
    Start([](HttpConsoleOptions& options) { options.connections.requestDeadline = kPatience; });
    const std::string session = LogOn();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(Port()) + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> slow, idle;
    for (int i = 0; i < 128; ++i) {
        slow.push_back(std::make_unique<RawConnection>(Port()));
        ASSERT_TRUE(slow.back()->Send("GET /console/adm/ HTTP/1.1\r\n" + host + "X-Drip: "));
        idle.push_back(std::make_unique<RawConnection>(Port()));
        ASSERT_TRUE(idle.back()->Open());
    }
    struct Dripper {
        std::atomic<bool> done{false};
        std::atomic<int> rounds{0};
        std::thread thread;
        ~Dripper() {
            done = true;
            if (thread.joinable()) thread.join();
        }
    } dripper;
    dripper.thread = std::thread([&] {
        while (!dripper.done) {
            for (auto& connection : slow) connection->Send("x");
            ++dripper.rounds;
            for (int i = 0; i < 10 && !dripper.done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return dripper.rounds >= 2; }));  // every dripper has sent twice
    for (int i = 0; i < 9; ++i) {
        auto page = client->Get(session + "/adm/infoobject.tzq");
        EXPECT_TRUE(page && page->status == 200) << i;
    }
    // The slow and idle clients were held all along, not refused.
    for (auto& connection : slow) EXPECT_FALSE(connection->EndedByNow());
    for (auto& connection : idle) EXPECT_FALSE(connection->EndedByNow());
}

// A request without a session is judged in work that grows with its bytes, whatever their shape.
// Its query is scanned once, where it stands, for the logon secret, never read into its pairs: a
// megabyte of 490,000 pairs costs the bytes it has, and only names that could spell the secret's
// key are decoded to be compared with it (at most their bytes). A megabyte of 240,000 header lines
// is refused once the head passes its line limit (RequestReaderTest). The verdict is the answers
// and the door's own count of its work, which no load moves; what each shape costs in time is
// measured side by side by BM_HeadWithoutASessionByShape.
TEST_F(HttpConsoleTest, ARequestWithoutASessionCostsWorkOfItsBytesNotOfItsShape) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(Port()) + "\r\n";
    std::string pairs, keyLike, lines = "GET /console/adm/ HTTP/1.1\r\n" + host;
    for (int i = 0; i < 490000; ++i) pairs += i ? "&a" : "a";
    // Names of the key's length, plain and encoded, and the secret (a wrong one) at the end.
    for (int i = 0; i < 70000; ++i) keyLike += i % 2 ? "tokex=1&" : "%74oke=&";
    keyLike += "token=wrong";
    for (int i = 0; i < 240000; ++i) lines += "a:\r\n";
    lines += "\r\n";
    const auto get = [&](const std::string& query) {
        return "GET /console/adm/?" + query + " HTTP/1.1\r\n" + host + "\r\n";
    };
    const std::string oneHeader = "GET /console/adm/ HTTP/1.1\r\n" + host + "X-One: " + std::string(980000, 'a') + "\r\n\r\n";
    struct Shape {
        const char* what;
        std::string request;
        int status;
        const char* says;        // in the answer
        uint64_t scanned;        // bytes of the query scanned for the secret
        uint64_t mostDecoded;    // bytes of names decoded, at most
    };
    const Shape shapes[] = {
        {"one header", oneHeader, 403, "opened its logon address", 0, 0},
        {"query pairs", get(pairs), 403, "opened its logon address", pairs.size(), 0},
        {"names of the key's length", get(keyLike), 403, "it is mistyped", keyLike.size(), keyLike.size()},
        {"the secret first", get("token=wrong&" + pairs), 403, "it is mistyped", 11, 5},
        {"header lines", lines, 431, "", 0, 0},
    };
    for (const Shape& shape : shapes) {
        const HttpConsole::HeadWork before = m_console->Work();
        RawConnection connection(Port());
        connection.Send(shape.request);
        const std::string answer = connection.ReadAnswer();
        const HttpConsole::HeadWork after = m_console->Work();
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(shape.status) + " ", 0), 0u)
            << shape.what << "\n" << answer.substr(0, 300);
        EXPECT_NE(answer.find(shape.says), std::string::npos) << shape.what << "\n" << answer.substr(0, 2000);
        EXPECT_EQ(after.queryBytesScanned - before.queryBytesScanned, shape.scanned) << shape.what;
        EXPECT_LE(after.nameBytesDecoded - before.nameBytesDecoded, shape.mostDecoded) << shape.what;
        EXPECT_EQ(after.pairsRead, before.pairsRead) << shape.what << ": read into its pairs";
    }
    // Names that could not spell the key are not decoded; those that could are, and only they.
    const HttpConsole::HeadWork before = m_console->Work();
    RawConnection mixed(Port());
    mixed.Send(get("a=1&tokex=2&bb&%74%6F%6B%65%6F=3&%74%6F%6B%65%6E%3D=4&token"));
    EXPECT_EQ(mixed.ReadAnswer().rfind("HTTP/1.1 403 ", 0), 0u);
    const HttpConsole::HeadWork after = m_console->Work();
    EXPECT_EQ(after.nameBytesDecoded - before.nameBytesDecoded, 5u + 15u + 5u);  // not the 18 of "token="
    EXPECT_EQ(after.queryBytesScanned - before.queryBytesScanned, 59u);
    // A page of a live session is read into its pairs, and only then.
    const std::string session = LogOn();
    auto page = client->Get(session + "/adm/infoobject.tzq?action=-10005&id=7&x=%20");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(m_console->Work().pairsRead - after.pairsRead, 3u);
    EXPECT_EQ(app.paths, std::vector<std::string>{"/adm/infoobject.tzq"});
}

// A connection carries requests one after another, also those sent before the answers
// (pipelined), each answered in its turn; an answer that refuses its request ends the connection,
// and what was sent after it is never read.
TEST_F(HttpConsoleTest, AConnectionCarriesRequestsOneAfterAnother) {
    // However slowly a loaded machine lets this test send its next request.
    Start([](HttpConsoleOptions& options) { options.connections.keepAliveIdle = kPatience; });
    const std::string host = "Host: 127.0.0.1:" + std::to_string(Port()) + "\r\n";
    const std::string page = "GET " + LogOn() + "/adm/infoobject.tzq HTTP/1.1\r\n" + host + "\r\n";
    const std::string file = "GET /console/adm/console.css HTTP/1.1\r\n" + host + "\r\n";
    const std::string foreign = "POST /console/adm/ HTTP/1.1\r\n" + host +
                                "Origin: http://127.0.0.1:1\r\nContent-Length: 3\r\n\r\nx=1";
    RawConnection connection(Port());
    ASSERT_TRUE(connection.Send(page + file + page));
    for (const char* what : {"page", "file", "page again"}) {
        const std::string answer = connection.ReadAnswer();
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << what << "\n" << answer.substr(0, 300);
        EXPECT_EQ(answer.find("\r\nConnection: close\r\n"), std::string::npos) << what;
    }
    ASSERT_TRUE(connection.Send(page));
    EXPECT_EQ(connection.ReadAnswer().rfind("HTTP/1.1 200 ", 0), 0u);
    EXPECT_EQ(app.paths.size(), 3u);
    ASSERT_TRUE(connection.Send(foreign + page));
    const std::string refused = connection.ReadAnswer();
    EXPECT_EQ(refused.rfind("HTTP/1.1 403 ", 0), 0u) << refused.substr(0, 300);
    EXPECT_NE(refused.find("\r\nConnection: close\r\n"), std::string::npos) << refused.substr(0, 300);
    EXPECT_TRUE(connection.ClosedWithin());
    EXPECT_EQ(connection.Leftover(), "");
    EXPECT_EQ(app.paths.size(), 3u);
}

// Requests that come one at a time are drawn by the worker that was idle last, not by each of the
// pool's workers in turn (each would keep in its allocator arena what its largest page needed).
// A worker preempted before it is idle again lets another one take a request now and then.
TEST_F(HttpConsoleTest, RequestsOneAtATimeAreDrawnByTheSameWorker) {
    const std::string session = LogOn();
    app.threads.clear();
    for (int i = 0; i < 40; ++i) {
        auto res = client->Get(session + "/adm/infoobject.tzq");
        ASSERT_TRUE(res && res->status == 200) << i;
    }
    EXPECT_LE(app.threads.size(), 4u);
}

// However many pages one session has drawn, another session's page finds a worker at once: a
// session's further pages leave a quarter of the workers idle, and a session with nothing drawn
// takes any idle worker. Sessions that each keep pages drawing take what they may, never more,
// and every page is answered once they end.
TEST_F(HttpConsoleTest, ASessionsPagesLeaveWorkersToTheOtherSessions) {
    constexpr int kWorkers = 8, kKept = kWorkers / 4;
    Start([](HttpConsoleOptions& options) { options.workers = kWorkers; });
    client->set_read_timeout(120, 0);
    std::mutex mutex;
    std::condition_variable changed;
    int drawing = 0;
    bool end = false;
    app.first = [&](const ConsoleCall& call) -> std::optional<ConsoleAnswer> {
        if (call.pathInfo != "/adm/long") return std::nullopt;
        std::unique_lock<std::mutex> lock(mutex);
        ++drawing;
        changed.notify_all();
        changed.wait(lock, [&] { return end; });
        return HtmlAnswer("<p>long</p>");
    };
    const auto drawingReaches = [&](int count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return drawing == count; });
    };
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    const auto askLongPages = [&](const std::string& session, int count) {
        for (int i = 0; i < count; ++i)
            clients.emplace_back([&, session] {
                PatientClient own("127.0.0.1", Port());
                own.set_read_timeout(300, 0);
                auto res = own.Get(session + "/adm/long");
                answered += res && res->status == 200;
            });
    };
    const auto pageAnswered = [&](const std::string& session) {
        auto res = client->Get(session + "/adm/infoobject.tzq");
        return res && res->status == 200;
    };
    const std::string flooding = LogOn(), second = LogOn();
    askLongPages(flooding, 3 * kWorkers);
    drawingReaches(kWorkers - kKept);
    EXPECT_TRUE(pageAnswered(second));
    askLongPages(second, kWorkers);
    drawingReaches(kWorkers - kKept + 1);
    const std::string third = LogOn();
    EXPECT_TRUE(pageAnswered(third));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(drawing, kWorkers - kKept + 1);
        end = true;
    }
    changed.notify_all();
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(answered, 4 * kWorkers);
}

// Sessions end after their idle time; a full store drops the longest idle one.
// The value of a header of an answer read whole (empty when it has none).
std::string HeaderOf(const std::string& answer, const std::string& name) {
    const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
    for (size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size(); at = head.find("\r\n", at + 2)) {
        const size_t colon = head.find(':', at + 2);
        if (colon != std::string::npos && SameIgnoringCase(head.substr(at + 2, colon - at - 2), name)) {
            const size_t value = head.find_first_not_of(' ', colon + 1);
            return head.substr(value, head.find("\r\n", value) - value);
        }
    }
    return {};
}

// A console home address sends the browser on with its query, and the logon address with the rest
// of it, while the address it makes fits a header line; with a longer query (up to the head's own
// limit) it is refused with 414 and a page that says why, and nothing is made for it. Serve goes on
// answering after each.
TEST_F(HttpConsoleTest, AHomeAddressWhoseQueryIsTooLongToKeepIsRefusedAndServeGoesOn) {
    const std::string session = LogOn();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(Port()) + "\r\n";
    struct Address {
        const char* what;
        std::string path;    // the request's, before "?"
        std::string sent;    // the query's start, before the filling
        size_t keptBefore;   // what the Location holds before the filling
        const char* status;  // when it fits
    };
    const size_t outsider = std::string("/console/adm/?").size();
    const Address addresses[] = {
        {"the root", "/", "", outsider, "302"},
        {"the mount", "/console", "", outsider, "302"},
        {"the mount's folder", "/console/", "", outsider, "302"},
        {"the console's folder", "/console/adm", "", outsider, "302"},
        {"a session's home", session + "/", "", session.size() + std::string("/adm/?").size(), "302"},
        {"the logon address", "/console/adm/", std::string("token=") + kToken + "&x=",
         session.size() + std::string("/adm/?x=").size(), "303"},
    };
    const size_t nearHeadLimit = ConnectionLimits{}.maxHeadBytes - 4096;
    for (const Address& address : addresses) {
        for (const size_t filling : {kLongestHeaderText - address.keptBefore, kLongestHeaderText - address.keptBefore + 1,
                                     nearHeadLimit - address.path.size() - address.sent.size()}) {
            SCOPED_TRACE(std::string(address.what) + ", filled with " + std::to_string(filling) + " bytes");
            const int opened = app.sessionsOpened;
            const std::string fill(filling, 'a');
            RawConnection connection(Port());
            connection.Send("GET " + address.path + "?" + address.sent + fill + " HTTP/1.1\r\n" + host + "\r\n");
            const std::string answer = connection.ReadAnswer();
            if (address.keptBefore + filling <= kLongestHeaderText) {
                EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + address.status + " ", 0), 0u) << answer.substr(0, 200);
                const std::string location = HeaderOf(answer, "Location");
                EXPECT_EQ(location.size(), kLongestHeaderText);
                EXPECT_EQ(location.substr(location.size() - std::min(location.size(), filling)), fill);
            } else {
                EXPECT_EQ(answer.rfind("HTTP/1.1 414 ", 0), 0u) << answer.substr(0, 200);
                EXPECT_EQ(HeaderOf(answer, "Location"), "");
                EXPECT_NE(answer.find("too long for the console to keep"), std::string::npos) << answer;
                EXPECT_EQ(app.sessionsOpened, opened);
            }
            RawConnection next(Port());
            next.Send("GET / HTTP/1.1\r\n" + host + "\r\n");
            EXPECT_EQ(next.ReadAnswer().rfind("HTTP/1.1 302 ", 0), 0u);
        }
    }
    EXPECT_TRUE(app.paths.empty());
}

// What a page sets that an HTTP answer cannot carry is the page's fault: a header line, or a
// Location, longer than the library writes, or an interim status, makes its answer a 500 page of
// its session. An answer that carries no body (204, 304) is sent without the page's. The
// connection carries the next request after each.
TEST_F(HttpConsoleTest, APageWhoseAnswerHttpCannotCarryIsAnsweredWithA500PageOfItsSession) {
    const std::string session = LogOn();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(Port()) + "\r\n";
    const std::string page = session + "/adm/infoobject.tzq?";
    const std::string inside = "start=" + session + "%2Fadm%2F%3Fa%3D";
    const std::string fits = std::to_string(kLongestHeaderText), over = std::to_string(kLongestHeaderText + 1);
    const struct {
        const char* what;
        std::string query;
        const char* status;
        const char* header;  // sent whole, its value kLongestHeaderText bytes
    } rows[] = {
        {"a header line that fits", "mode=long&header=X-Long&length=" + fits, "200", "X-Long"},
        {"a header line over the bound", "mode=long&header=X-Long&length=" + over, "500", nullptr},
        {"a header's name over the bound", "mode=long&header=" + std::string(kLongestHeaderText + 1, 'N') + "&length=1",
         "500", nullptr},
        {"a Location that fits", "mode=long&header=Location&status=303&" + inside + "&length=" + fits, "303", "Location"},
        {"a Location over the bound", "mode=long&header=Location&status=303&" + inside + "&length=" + over, "500", nullptr},
        {"an interim status", "mode=send&status=103", "500", nullptr},
        {"no content", "mode=send&status=204", "204", nullptr},
        {"not modified", "mode=send&status=304&location=" + session + "/adm/", "304", nullptr},
    };
    RawConnection connection(Port());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        connection.Send("GET " + page + row.query + " HTTP/1.1\r\n" + host + "\r\n");
        const std::string answer = connection.ReadAnswer();
        ASSERT_EQ(answer.rfind(std::string("HTTP/1.1 ") + row.status + " ", 0), 0u) << answer.substr(0, 300);
        const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
        if (std::string(row.status) == "500") {
            EXPECT_TRUE(IsAPageOfTheSession(body, session)) << body;
            EXPECT_NE(body.find("The page&#39;s answer could not be sent"), std::string::npos) << body;
        }
        if (row.header) {
            EXPECT_EQ(HeaderOf(answer, row.header).size(), kLongestHeaderText);
        }
        if (std::string(row.status) == "204" || std::string(row.status) == "304") {
            EXPECT_EQ(HeaderOf(answer, "Content-Length"), "");
            EXPECT_EQ(body, "");
        }
        // The next request on the connection is answered as its own.
        connection.Send("GET " + page + "mode=plain HTTP/1.1\r\n" + host + "\r\n");
        EXPECT_EQ(connection.ReadAnswer().rfind("HTTP/1.1 200 ", 0), 0u);
    }
}

// The bound the console keeps header lines within is the library's own.
TEST(AnswerHeadTest, TheLongestHeaderTextIsWhatTheLibraryWrites) {
    namespace http = boost::beast::http;
    http::response<http::string_body> response;
    EXPECT_NO_THROW(response.insert("X-Long", std::string(kLongestHeaderText, 'a')));
    EXPECT_NO_THROW(response.insert(std::string(kLongestHeaderText, 'N'), "a"));
    EXPECT_THROW(response.insert("X-Long", std::string(kLongestHeaderText + 1, 'a')), std::length_error);
    EXPECT_THROW(response.insert(std::string(kLongestHeaderText + 1, 'N'), "a"), std::length_error);
}

TEST(SessionStoreTest, IdleSessionsExpireAndAFullStoreDropsTheOldest) {
    using namespace std::chrono;
    SessionStore store(minutes(30), 3);
    const auto t0 = SessionStore::Clock::time_point{} + hours(1);
    auto a = store.Create(nullptr, t0);
    auto b = store.Create(nullptr, t0 + minutes(1));
    auto c = store.Create(nullptr, t0 + minutes(2));
    EXPECT_NE(a->id, b->id);
    EXPECT_TRUE(std::regex_match(a->id, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(store.Find(a->id, t0 + minutes(29)), a);  // used again: now the most recent
    auto d = store.Create(nullptr, t0 + minutes(29));    // full: b, the longest idle, goes
    EXPECT_EQ(store.Count(), 3u);
    EXPECT_EQ(store.Find(b->id, t0 + minutes(29)), nullptr);
    EXPECT_EQ(store.Find(c->id, t0 + minutes(29)), c);
    EXPECT_EQ(store.Find(d->id, t0 + minutes(59)), d);           // 30 minutes idle: still there
    EXPECT_EQ(store.Find(a->id, t0 + minutes(59) + seconds(1)), nullptr);  // idle longer: gone
    EXPECT_EQ(store.Find("", t0), nullptr);

    // A session used all along ends at its longest life; a logout ends it at once.
    SessionStore lived(minutes(30), 10, hours(2));
    auto e = lived.Create(nullptr, t0);
    auto f = lived.Create(nullptr, t0);
    for (auto t = t0; t < t0 + hours(2); t += minutes(20)) EXPECT_EQ(lived.Find(e->id, t), e);
    EXPECT_EQ(lived.Find(e->id, t0 + hours(2) + seconds(1)), nullptr);
    EXPECT_FALSE(lived.End(e->id, t0 + hours(2) + seconds(1)));
    auto g = lived.Create(nullptr, t0 + hours(3));
    EXPECT_TRUE(lived.End(g->id, t0 + hours(3)));
    EXPECT_EQ(lived.Find(g->id, t0 + hours(3)), nullptr);
    EXPECT_EQ(lived.Find(f->id, t0 + hours(3)), nullptr);
}

// OLE dates are local time; the answer's dates are GMT.
TEST(HttpDateTest, OleDatesInLocalTimeBecomeGmtHttpDates) {
    const char* saved = std::getenv("TZ");
    const std::string savedTz = saved ? saved : "";
    struct Row {
        const char* tz;
        DATE date;
        const char* expected;
    };
    const Row rows[] = {
        {"UTC", 0.0, "Sat, 30 Dec 1899 00:00:00 GMT"},
        {"UTC", 39448.5, "Tue, 01 Jan 2008 12:00:00 GMT"},
        {"UTC", -1.25, "Fri, 29 Dec 1899 06:00:00 GMT"},
        {"CET-1", 39448.5, "Tue, 01 Jan 2008 11:00:00 GMT"},
        {"EST5", 39630.875, "Wed, 02 Jul 2008 02:00:00 GMT"},
    };
    for (const Row& row : rows) {
        setenv("TZ", row.tz, 1);
        tzset();
        EXPECT_EQ(HttpDateFromOleDate(row.date), row.expected) << row.tz << " " << row.date;
    }
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(MountTest, OnlyPlainPathsAreMounts) {
    for (const char* good : {"/console", "/a/b", "/web-console_2.x"}) EXPECT_TRUE(IsValidMount(good)) << good;
    for (const char* bad : {"", "/", "console", "/console/", "//x", "/a b", "/a?b", "/../x", "/a/./b", "/é",
                            "/console/..", "/console/.", "/..", "/.", "/a/../b"})
        EXPECT_FALSE(IsValidMount(bad)) << bad;
}

// Header names, hosts and the URL's commands compare ASCII letters in either case and nothing
// else: no other character is taken for another one 32 apart, no non-ASCII letter is folded.
TEST(LetterCaseTest, OnlyAsciiLettersMatchInEitherCase) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } narrow[] = {{"Content-Length", "content-LENGTH", true}, {"LOCALHOST:8080", "localhost:8080", true},
                  {"chunked", "chunked ", false},           {"[x]", "{x}", false},
                  {"@", "`", false},                         {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false}};
    for (const auto& c : narrow) EXPECT_EQ(SameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_TRUE(SameIgnoringCase(u"Update_Prop", u"update_prop"));
    EXPECT_FALSE(SameIgnoringCase(u"\u00C4", u"\u00E4"));
    EXPECT_TRUE(NamesChange(console::ParseUrlEncoded("id=1&CMD=prop&cmd=UPDATE_Prop")));
    EXPECT_FALSE(NamesChange(console::ParseUrlEncoded("cmd=update_prop_x&CMD=update_prop")));
}

}  // namespace
