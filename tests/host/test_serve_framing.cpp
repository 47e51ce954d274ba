// The console's HTTP framing tried with raw bytes against the real program on the seeded store: a
// request hidden in another (in its body, or after a body the console does not read) is never
// read as a request of its own, and a head whose framing could be read two ways is refused with
// its connection closed. The store is read before and after.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "host/raw_http.h"
#include "host/serve_process.h"

namespace {

using namespace std::chrono;

class ServeFramingTest : public ::testing::Test {
protected:
    void SetUp() override {
        serve = std::make_unique<ServeProcess>(data.path, std::vector<std::string>{});
        ASSERT_GT(serve->port, 0) << serve->firstLine << serve->Err();
        cookie = serve->LogOn();
        ASSERT_FALSE(cookie.empty());
        host = "Host: 127.0.0.1:" + std::to_string(serve->port) + "\r\n";
    }

    // A request that makes a calendar, sent as the console's own page would send it.
    std::string Smuggled() const {
        const std::string body = "calendarName=Smuggled&calendarDesc=";
        return "POST " + serve->home +
               "infoobject.tzq?action=-7&obtype=KorvaneEnterprise.Calendar&cmd=set_prop&tab=dates_tab HTTP/1.1\r\n" +
               host + "Origin: " + serve->Origin() + "\r\nCookie: " + cookie +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // The start of a POST of the console's own page up to its header lines of the case.
    std::string OwnPost() const {
        return "POST " + serve->home + "infoobject.tzq?action=-10005&cmd=prop HTTP/1.1\r\n" + host +
               "Origin: " + serve->Origin() + "\r\nCookie: " + cookie + "\r\n";
    }

    TempDataDir data;
    std::unique_ptr<ServeProcess> serve;
    std::string cookie, host;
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
        {"GET with a body", "GET " + serve->home + " HTTP/1.1\r\n" + host + "Cookie: " + cookie +
                                "\r\nContent-Length: " + length + "\r\n\r\n" + smuggled,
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
        {"two Hosts", "GET " + serve->home + " HTTP/1.1\r\n" + host + "Host: evil.example\r\nCookie: " + cookie +
                          "\r\n\r\n" + smuggled,
         400},
        {"a blank before the colon", OwnPost() + "Content-Length : " + length + "\r\n\r\n" + smuggled, 400},
        {"chunked, identity", OwnPost() + "Transfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n" + smuggled, 400},
        {"identity", OwnPost() + "Transfer-Encoding: identity\r\nContent-Length: 0\r\n\r\n" + smuggled, 400},
        {"Content-Length beside chunked",
         OwnPost() + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled, 400},
        {"a request line too long", "GET " + serve->home + "?" + std::string(64 * 1024, 'q') + " HTTP/1.1\r\n" +
                                        host + "\r\n\r\n" + smuggled,
         414},
        {"a head too large", "GET " + serve->home + " HTTP/1.1\r\n" + host + "X-Filler: " +
                                 std::string(64 * 1024, 'f') + "\r\n\r\n" + smuggled,
         431},
    };
    const std::string before = StoreSnapshot(data.path);
    for (const Case& c : cases) {
        RawConnection connection(serve->port);
        ASSERT_TRUE(connection.Open()) << c.what;
        connection.Send(c.bytes);
        const std::string answer = connection.ReadAnswer(seconds(10), c.head);
        const std::string status = "HTTP/1.1 " + std::to_string(c.status) + " ";
        EXPECT_EQ(answer.substr(0, 13), status) << c.what << "\n" << answer;
        // Nothing more is answered: the connection ends. (The library's own refusal of a
        // Content-Length it cannot read repeats its status line; no other answer comes.)
        EXPECT_TRUE(connection.ClosedWithin(seconds(10))) << c.what;
        const std::string all = answer + connection.Leftover();
        for (size_t at = all.find("HTTP/1."); at != std::string::npos; at = all.find("HTTP/1.", at + 1))
            EXPECT_EQ(all.substr(at, 13), status) << c.what << "\n" << all;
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

// A refused request's body is not read on as requests; an accepted one is read to its end, and the
// connection serves the next request.
TEST_F(ServeFramingTest, AReadBodyLeavesTheConnectionAtTheNextRequest) {
    const std::string page = "GET " + serve->home + " HTTP/1.1\r\n" + host + "Cookie: " + cookie + "\r\n\r\n";
    const std::string body = "a=1&b=2";
    const std::string chunked = "3\r\na=1\r\n4\r\n&b=2\r\n0\r\n\r\n";
    RawConnection connection(serve->port);
    connection.Send(OwnPost() + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body + page);
    // The page's answer to the post (it names no object), then the home page.
    EXPECT_EQ(connection.ReadAnswer().substr(0, 9), "HTTP/1.1 ");
    EXPECT_EQ(connection.ReadAnswer().substr(0, 13), "HTTP/1.1 200 ");
    connection.Send(OwnPost() + "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n" +
                    chunked + page);
    EXPECT_EQ(connection.ReadAnswer().substr(0, 9), "HTTP/1.1 ");
    EXPECT_EQ(connection.ReadAnswer().substr(0, 13), "HTTP/1.1 200 ");
    const std::string log = serve->Err();
    EXPECT_EQ(log.find(" 415 "), std::string::npos) << log;
}

}  // namespace
