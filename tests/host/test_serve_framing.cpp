// The console's HTTP framing tried with raw bytes against the real program on the seeded store: a
// request hidden in another (in its body, or after a body the console does not read) is never
// read as a request of its own, and a head whose framing could be read two ways is refused with
// its connection closed; a body that is read leaves the connection at the next request. The store
// is read before and after.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "host/raw_http.h"
#include "host/serve_process.h"

namespace {

using namespace std::chrono;

// A head larger than the console reads, a request line that does not end within it.
constexpr size_t kTooLarge = 2 * 1024 * 1024;

// One HTTP answer, read strictly: a status line, header lines of a name, a colon and a value,
// a Content-Length that is the length of the body that follows, and no second status line.
::testing::AssertionResult ExpectOneWellFormedAnswerOf(const std::string& answer, bool toHead) {
    const size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos) return ::testing::AssertionFailure() << "no whole head: " << answer.substr(0, 200);
    if (!std::regex_match(answer.substr(0, answer.find("\r\n")), std::regex("HTTP/1\\.1 [1-5]\\d\\d [A-Za-z -]+")))
        return ::testing::AssertionFailure() << "a malformed status line: " << answer.substr(0, 200);
    size_t lengths = 0, length = 0;
    for (size_t at = answer.find("\r\n") + 2; at < headEnd;) {
        const size_t end = answer.find("\r\n", at);
        const std::string line = answer.substr(at, end - at);
        if (!std::regex_match(line, std::regex("[A-Za-z0-9-]+: [^\r\n]*")))
            return ::testing::AssertionFailure() << "a malformed header line: " << line;
        if (line.rfind("Content-Length: ", 0) == 0) {
            ++lengths;
            length = std::stoul(line.substr(16));
        }
        at = end + 2;
    }
    if (lengths != 1) return ::testing::AssertionFailure() << lengths << " Content-Lengths";
    const size_t body = answer.size() - headEnd - 4;
    if (!toHead && body != length) return ::testing::AssertionFailure() << "a body of " << body << " bytes, not " << length;
    if (answer.find("HTTP/1.", 1) != std::string::npos) return ::testing::AssertionFailure() << "a second status line";
    return ::testing::AssertionSuccess();
}
#define ExpectOneWellFormedAnswer(answer, toHead) EXPECT_TRUE(ExpectOneWellFormedAnswerOf(answer, toHead))

class ServeFramingTest : public ::testing::Test {
protected:
    void SetUp() override {
        serve = std::make_unique<ServeProcess>(data.path, std::vector<std::string>{});
        ASSERT_GT(serve->port, 0) << serve->firstLine << serve->Err();
        session = serve->LogOn();
        ASSERT_FALSE(session.empty());
        host = "Host: 127.0.0.1:" + std::to_string(serve->port) + "\r\n";
    }

    // A request that makes a calendar, sent as the console's own page would send it.
    std::string Smuggled() const {
        const std::string body = "calendarName=Smuggled&calendarDesc=";
        return "POST " + session +
               "infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Calendar&cmd=set_prop&tab=dates_tab HTTP/1.1\r\n" +
               host + "Origin: " + serve->Origin() +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // The start of a POST of the console's own page up to its header lines of the case.
    std::string OwnPost() const {
        return "POST " + session + "infoobject.tzq?action=-10005&cmd=prop HTTP/1.1\r\n" + host +
               "Origin: " + serve->Origin() + "\r\n";
    }

    TempDataDir data;
    std::unique_ptr<ServeProcess> serve;
    std::string session, host;  // the session's home ("/console/ID/adm/"), the Host line
};

TEST_F(ServeFramingTest, NoRequestIsReadFromInsideAnotherAndAmbiguousFramingIsRefused) {
    const std::string smuggled = Smuggled();
    const std::string length = std::to_string(smuggled.size());
    // A multipart form whose body holds the hidden request at byte 4,096.
    const std::string boundary = "----form";
    std::string multipart = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n";
    multipart += std::string(4096 - multipart.size(), 'a') + smuggled + "\r\n--" + boundary + "--\r\n";

    struct Case {
        const char* what;
        std::string bytes;  // a request whose framing is the case, with a hidden request in or after it
        int status;
        bool head = false;  // the answer has no body
    };
    const Case cases[] = {
        {"multipart form", OwnPost() + "Content-Type: multipart/form-data; boundary=" + boundary +
                               "\r\nContent-Length: " + std::to_string(multipart.size()) + "\r\n\r\n" + multipart,
         415},
        {"text body", OwnPost() + "Content-Type: text/plain\r\nContent-Length: " + length + "\r\n\r\n" + smuggled,
         415},
        {"GET with a body", "GET " + session + " HTTP/1.1\r\n" + host +
                                "Content-Length: " + length + "\r\n\r\n" + smuggled,
         400},
        {"GET of a file with a body", "GET " + serve->home + "console.css HTTP/1.1\r\n" + host +
                                          "Content-Length: " + length + "\r\n\r\n" + smuggled,
         400},
        {"HEAD with a body", "HEAD " + serve->home + " HTTP/1.1\r\n" + host + "Content-Length: " + length +
                                 "\r\n\r\n" + smuggled,
         405, true},
        {"PUT with a body", "PUT " + serve->home + " HTTP/1.1\r\n" + host + "Content-Length: " + length +
                                "\r\n\r\n" + smuggled,
         405},
        {"OPTIONS with a body", "OPTIONS " + serve->home + " HTTP/1.1\r\n" + host + "Content-Length: " + length +
                                    "\r\n\r\n" + smuggled,
         405},
        {"POST for a foreign Host", "POST " + serve->home + " HTTP/1.1\r\nHost: evil.example\r\nContent-Length: " +
                                        length + "\r\n\r\n" + smuggled,
         400},
        {"POST from a foreign page", "POST " + serve->home + " HTTP/1.1\r\n" + host +
                                         "Origin: http://127.0.0.1:1\r\nContent-Type: "
                                         "application/x-www-form-urlencoded\r\nContent-Length: " +
                                         length + "\r\n\r\n" + smuggled,
         403},
        {"two Content-Lengths", OwnPost() + "Content-Length: 0\r\nContent-Length: " + length + "\r\n\r\n" + smuggled,
         400},
        {"a hex Content-Length", OwnPost() + "Content-Length: 0x2f\r\n\r\n" + smuggled, 400},
        {"a signed Content-Length", OwnPost() + "Content-Length: +" + length + "\r\n\r\n" + smuggled, 400},
        {"two Hosts", "GET " + session + " HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n" + smuggled,
         400},
        {"a blank before the colon", OwnPost() + "Content-Length : " + length + "\r\n\r\n" + smuggled, 400},
        {"chunked, identity", OwnPost() + "Transfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n" + smuggled, 400},
        {"identity", OwnPost() + "Transfer-Encoding: identity\r\nContent-Length: 0\r\n\r\n" + smuggled, 400},
        {"Content-Length beside chunked",
         OwnPost() + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled, 400},
        {"a request line too long", "GET " + serve->home + "?" + std::string(kTooLarge, 'q') + " HTTP/1.1\r\n" +
                                        host + "\r\n\r\n" + smuggled,
         414},
        {"a head too large", "GET " + session + " HTTP/1.1\r\n" + host + "X-Filler: " +
                                 std::string(kTooLarge, 'f') + "\r\n\r\n" + smuggled,
         431},
        {"no Host", "POST " + session + "infoobject.tzq HTTP/1.1\r\nOrigin: " + serve->Origin() +
                        "\r\nContent-Length: " + length + "\r\n\r\n" + smuggled,
         400},
        {"a POST to a file", "POST " + serve->home + "console.css HTTP/1.1\r\n" + host + "Origin: " + serve->Origin() +
                                 "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + length +
                                 "\r\n\r\n" + smuggled,
         405},
        {"a POST outside the mount", "POST /elsewhere HTTP/1.1\r\n" + host + "Origin: " + serve->Origin() +
                                         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                         length + "\r\n\r\n" + smuggled,
         404},
    };
    const std::string before = StoreSnapshot(data.path);
    for (const Case& c : cases) {
        RawConnection connection(serve->port);
        ASSERT_TRUE(connection.Open()) << c.what;
        connection.Send(c.bytes);
        const std::string answer = connection.ReadAnswer(kPatience, c.head);
        const std::string status = "HTTP/1.1 " + std::to_string(c.status) + " ";
        EXPECT_EQ(answer.substr(0, 13), status) << c.what << "\n" << answer;
        ExpectOneWellFormedAnswer(answer, c.head) << c.what;
        // Nothing more is answered: the connection ends with that one answer.
        EXPECT_TRUE(connection.ClosedWithin()) << c.what;
        EXPECT_EQ(connection.Leftover(), "") << c.what;
    }
    EXPECT_EQ(StoreSnapshot(data.path), before);
    const std::string log = serve->Err();
    EXPECT_FALSE(std::regex_search(log, std::regex("POST \\S+ 303 "))) << log;

    // The hidden request, sent as itself, does make a calendar.
    RawConnection plain(serve->port);
    plain.Send(smuggled);
    const std::string made = plain.ReadAnswer();
    EXPECT_EQ(made.substr(0, 13), "HTTP/1.1 303 ") << made;
    EXPECT_NE(StoreSnapshot(data.path), before);
}

// A taken request's body is read to its end, by Content-Length or chunks, also when the
// Content-Length is folded onto a further line (joined to its header), and the connection goes on
// at the request after it; a refused request's body is never read as requests.
TEST_F(ServeFramingTest, AReadBodyLeavesTheConnectionAtTheNextRequest) {
    const std::string page = "GET " + session + " HTTP/1.1\r\n" + host + "\r\n";
    const std::string body = "a=1&b=2";
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string framings[] = {
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        "Transfer-Encoding: chunked\r\n\r\n3\r\na=1\r\n4\r\n&b=2\r\n0\r\n\r\n",
        "Content-Length:\r\n " + std::to_string(body.size()) + "\r\n\r\n" + body,
        "X-A: 1\r\n\t2\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
    };
    // All sent at once, so that the connection never waits idle for the next request (a loaded
    // machine could keep this test from sending it for the keep-alive time).
    std::string all;
    for (const std::string& framing : framings) all += OwnPost() + form + framing + page;
    RawConnection connection(serve->port);
    ASSERT_TRUE(connection.Send(all));
    for (const std::string& framing : framings) {
        // The page's answer to the post (it names no object), then the home page.
        const std::string posted = connection.ReadAnswer();
        EXPECT_EQ(posted.substr(0, 9), "HTTP/1.1 ") << framing;
        ExpectOneWellFormedAnswer(posted, false) << framing;
        const std::string home = connection.ReadAnswer();
        EXPECT_EQ(home.substr(0, 13), "HTTP/1.1 200 ") << framing << "\n" << home.substr(0, 300);
        ExpectOneWellFormedAnswer(home, false) << framing;
    }
    const std::string log = serve->Err();
    EXPECT_EQ(log.find(" 415 "), std::string::npos) << log;
}

// Heads of every size up to the limit are served, the cookies a browser keeps for one host (180
// of 4 KB, which other local pages may set for 127.0.0.1, sent in one header or one a line) among
// them; a larger one, of cookies, gets one well-formed answer with the console's headers, naming
// the cookies and the console's other address, and a line in the log; so does a head of more
// header lines than the limit (a megabyte of 100-byte headers).
TEST_F(ServeFramingTest, HeadsOfEverySizeGetExactlyOneWellFormedAnswer) {
    enum class Lines { Headers, CookieLines, OneCookieLine };  // headers of 100, or cookies of 4,000 bytes
    struct Case {
        size_t kilobytes;
        Lines lines;
        int status;
    };
    const Lines H = Lines::Headers, C = Lines::CookieLines, J = Lines::OneCookieLine;
    const Case cases[] = {{15, H, 200},   {16, H, 200},   {17, H, 200},   {32, H, 200},   {64, H, 200},
                          {65, H, 200},   {15, C, 200},   {16, C, 200},   {17, C, 200},   {32, C, 200},
                          {64, C, 200},   {65, C, 200},   {720, C, 200},  {65, J, 200},   {740, J, 200},
                          {100, H, 200},  {1024, H, 431}, {1024, C, 200}, {1024, J, 200}, {1025, C, 431}, {1025, J, 431},
                          {1100, H, 431}};
    const std::string before = StoreSnapshot(data.path);
    for (const Case& c : cases) {
        std::string head = "GET " + session + " HTTP/1.1\r\n" + host + "Connection: close\r\n";
        int n = 0;
        if (c.lines == J) head += "Cookie: ";
        while (head.size() + 64 < c.kilobytes * 1024) {
            const size_t room = c.kilobytes * 1024 - head.size() - 64;
            const std::string cookie = "b" + std::to_string(n) + "=" + std::string(std::min<size_t>(room, 4000), 'x');
            head += c.lines == H   ? "X-H" + std::to_string(n) + ": " + std::string(std::min<size_t>(room, 100), 'h') + "\r\n"
                    : c.lines == C ? "Cookie: " + cookie + "\r\n"
                                   : (n ? "; " : "") + cookie;
            ++n;
        }
        head += c.lines == J ? "\r\n\r\n" : "\r\n";
        RawConnection connection(serve->port);
        ASSERT_TRUE(connection.Open());
        connection.Send(head);
        const std::string answer = connection.ReadAnswer();
        const std::string what = std::to_string(c.kilobytes) + " KB" +
                                 (c.lines == H ? " of headers" : c.lines == C ? " of cookies" : " of cookies in one header");
        EXPECT_EQ(answer.substr(0, 13), "HTTP/1.1 " + std::to_string(c.status) + " ") << what << "\n"
                                                                                     << answer.substr(0, 300);
        ExpectOneWellFormedAnswer(answer, false) << what;
        if (c.status == 431 && c.lines != H) {
            EXPECT_NE(answer.find("cookies"), std::string::npos) << what << "\n" << answer;
            EXPECT_NE(answer.find("localhost:" + std::to_string(serve->port)), std::string::npos) << what;
        }
        EXPECT_NE(answer.find("\r\nX-Frame-Options: SAMEORIGIN\r\n"), std::string::npos) << what;
        EXPECT_NE(answer.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << what;
        EXPECT_TRUE(connection.ClosedWithin()) << what;
        EXPECT_EQ(connection.Leftover(), "") << what;
    }
    EXPECT_EQ(StoreSnapshot(data.path), before);
    const std::string log = serve->Err();
    EXPECT_NE(log.find("refused before it was read: 431 "), std::string::npos) << log;
}

}  // namespace
