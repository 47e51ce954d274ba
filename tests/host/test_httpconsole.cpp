// The console over real HTTP: an in-process page object answers through the request object the
// adapter fills, and the adapter turns what it did into the HTTP answer.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <regex>
#include <thread>

#include "console/consolerequest.h"
#include "httpconsole.h"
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
        paths.push_back(call.pathInfo);
        HRESULT hr = page.DoHTMLAction(&call.request, -10005, CComBSTR(u""));
        return AnswerFromPage(call.request, hr, call.frame);
    }
    EchoPage page;
    int sessionsOpened = 0;
    std::vector<std::string> paths;
};

// The console serving on a free port of 127.0.0.1 in a thread of the test, and a client of it.
class HttpConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        HttpConsoleOptions options;
        options.userName = "Administrator";
        options.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_log.push_back(line);
        };
        m_console = std::make_unique<HttpConsole>(app, options);
        std::string error;
        ASSERT_TRUE(m_console->Bind(0, error)) << error;
        m_thread = std::thread([this] { m_console->Listen(); });
        client = std::make_unique<httplib::Client>("127.0.0.1", m_console->Port());
        client->set_url_encode(false);
    }
    void TearDown() override {
        if (m_console) m_console->Stop();
        if (m_thread.joinable()) m_thread.join();
    }
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> lock(m_logMutex);
        return m_log;
    }

    EchoApplication app;
    std::unique_ptr<httplib::Client> client;

private:
    std::unique_ptr<HttpConsole> m_console;
    std::thread m_thread;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

std::time_t ParseHttpDate(const std::string& text) {
    std::tm tm{};
    if (!strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm)) return 0;
    return timegm(&tm);
}

TEST_F(HttpConsoleTest, GetAndPostAnswerThePageWithItsNoCacheHeadersAndTheRequestValues) {
    httplib::Headers headers = {{"Cookie", "flavour=lemon; other=1"}, {"Accept-Language", "de-DE,de;q=0.9"}};
    auto get = client->Get("/console/adm/infoobject.tzq?action=-10005&id=7", headers);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->body, "<p>action=-10005;name=(not posted);flavour=lemon;visits=1;lang=de-DE,de;q=0.9;cp=65001</p>");
    EXPECT_EQ(get->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(get->get_header_value("Pragma"), "No-cache");
    EXPECT_EQ(get->get_header_value("Cache-Control"), "no-cache");
    const std::time_t expires = ParseHttpDate(get->get_header_value("Expires"));
    const std::time_t modified = ParseHttpDate(get->get_header_value("Last-Modified"));
    EXPECT_GT(expires, 0);
    EXPECT_LT(expires, std::time(nullptr) - 20 * 3600) << get->get_header_value("Expires");
    EXPECT_NEAR(double(modified), double(std::time(nullptr)), 120.0);

    // A new session: a random ID only the server reads, for the console's path.
    const std::string setCookie = get->get_header_value("Set-Cookie");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(setCookie, match,
                                 std::regex("JSESSIONID=([0-9a-f]{32}); Path=/console; HttpOnly; SameSite=Lax")))
        << setCookie;
    const std::string sessionId = match[1];

    // The POST of the same session: the form field reaches the page, the session's value is kept.
    httplib::Headers postHeaders = {{"Cookie", "JSESSIONID=" + sessionId + "; flavour=lime"}};
    auto post = client->Post("/console/adm/infoobject.tzq?action=-10005&id=7", postHeaders, "name=Ann+Lee&x=%C3%A9",
                             "application/x-www-form-urlencoded");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 200);
    EXPECT_EQ(post->body, "<p>action=-10005;name=Ann Lee;flavour=lime;visits=2;lang=;cp=65001</p>");
    EXPECT_EQ(post->get_header_value("Pragma"), "No-cache");
    EXPECT_LT(ParseHttpDate(post->get_header_value("Expires")), std::time(nullptr) - 20 * 3600);
    EXPECT_FALSE(post->has_header("Set-Cookie"));
    EXPECT_EQ(app.sessionsOpened, 1);

    // A posted body of another type holds no form fields; an unknown session ID gets a new session.
    auto other = client->Post("/console/adm/infoobject.tzq", {{"Cookie", "JSESSIONID=0123"}}, "name=x", "text/plain");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->body, "<p>action=-10005;name=(not posted);flavour=(no cookie);visits=1;lang=;cp=65001</p>");
    EXPECT_TRUE(other->has_header("Set-Cookie"));
    EXPECT_EQ(app.sessionsOpened, 2);
    EXPECT_EQ(app.paths, (std::vector<std::string>{"/adm/infoobject.tzq", "/adm/infoobject.tzq", "/adm/infoobject.tzq"}));
    EXPECT_EQ(app.page.submitData, (std::vector<std::u16string>{u"", u"", u""}));
}

TEST_F(HttpConsoleTest, APageThatWritesNothingGetsTheErrorPageWithEveryReportEncoded) {
    auto res = client->Get("/console/adm/infoobject.tzq?mode=fail");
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
    const std::string fits(size_t(1 << 20), 'a');
    auto fitting = client->Post("/console/adm/infoobject.tzq", fits, "application/x-www-form-urlencoded");
    ASSERT_TRUE(fitting);
    EXPECT_EQ(fitting->status, 200);
    const std::string big(size_t(1 << 20) + 1, 'a');
    auto tooBig = client->Post("/console/adm/infoobject.tzq", big, "application/x-www-form-urlencoded");
    ASSERT_TRUE(tooBig);
    EXPECT_EQ(tooBig->status, 413);
    EXPECT_TRUE(app.paths.size() == 1);  // the page saw only the request that fits
}

TEST_F(HttpConsoleTest, PathsOutsideTheMountAndUnknownStaticFilesAreNotFound) {
    for (const char* path : {"/", "/consoles/adm/", "/adm/", "/adm/nothing.css", "/adm/../etc/passwd"}) {
        auto res = client->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
    }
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
    client->Post("/console/adm/infoobject.tzq?secretquery=q1", {{"Cookie", "flavour=secretcookie"}}, "name=secretbody",
                 "application/x-www-form-urlencoded");
    client->Get("/console/adm/infoobject.tzq?mode=fail&secretquery=q2");
    client->Get("/nowhere%0d%0aforged");
    // The server logs a request after its answer went out: wait for the three lines.
    const std::regex requestLine("calhost: [A-Z]+ \\S+ \\d{3} \\d+ ms");
    std::vector<std::string> log;
    for (int i = 0; i < 500; ++i) {
        log = Log();
        if (std::count_if(log.begin(), log.end(), [&](const std::string& l) { return std::regex_match(l, requestLine); }) >= 3)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::sort(log.begin(), log.end());
    std::vector<std::string> requestLines;
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        if (std::regex_match(line, requestLine)) requestLines.push_back(line);
    }
    ASSERT_EQ(requestLines.size(), 3u) << ::testing::PrintToString(log);
    EXPECT_EQ(requestLines[0].rfind("calhost: GET /console/adm/infoobject.tzq 500 ", 0), 0u) << requestLines[0];
    EXPECT_EQ(requestLines[1].rfind("calhost: GET /nowhere%0d%0aforged 404 ", 0), 0u) << requestLines[1];
    EXPECT_EQ(requestLines[2].rfind("calhost: POST /console/adm/infoobject.tzq 200 ", 0), 0u) << requestLines[2];
    // The failing page's report goes to the log as its message text.
    EXPECT_NE(std::find(log.begin(), log.end(), "calhost: page error: <script>alert(1)</script> failed"), log.end());
}

// Sessions end after their idle time; a full store drops the longest idle one.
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
    for (const char* bad : {"", "/", "console", "/console/", "//x", "/a b", "/a?b", "/../x", "/a/./b", "/é"})
        EXPECT_FALSE(IsValidMount(bad)) << bad;
}

}  // namespace
