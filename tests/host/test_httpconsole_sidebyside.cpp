// Requests side by side: a page that reads is answered while other pages are still being drawn,
// and so is a request that names a change of the store while another one is held: the store, not
// the console, takes the writes in turn.
#include <gtest/gtest.h>
#include <httplib.h>

#include "host/patient_client.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "httpconsole.h"
#include "patience.h"

using namespace webconsole;

namespace {

constexpr char kToken[] = "side-by-side-token";

// Holds every request for a path under "/adm/held" until it is let go; counts the requests inside
// it, the changes among them (paths that say "change"), and the most of each there were at once.
class GateApplication : public ConsoleApplication {
public:
    HRESULT OpenSession(CComPtr<IUnknown>&, std::string&) override { return S_OK; }
    ConsoleAnswer Answer(ConsoleCall& call) override {
        const bool change = call.pathInfo.find("change") != std::string::npos;
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_inside;
        m_changes += change;
        m_mostInside = std::max(m_mostInside, m_inside);
        m_mostChanges = std::max(m_mostChanges, m_changes);
        m_changed.notify_all();
        if (call.pathInfo.rfind("/adm/held", 0) == 0)
            m_changed.wait_for(lock, kPatience, [this] { return m_released; });
        --m_inside;
        m_changes -= change;
        m_changed.notify_all();
        return HtmlAnswer("<p>" + call.pathInfo + "</p>");
    }
    // Waits until `count` requests are inside; false when they never were.
    bool WaitInside(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_inside >= count; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int MostInside() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mostInside;
    }
    int MostChanges() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mostChanges;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_inside = 0, m_changes = 0, m_mostInside = 0, m_mostChanges = 0;
    bool m_released = false;
};

class SideBySide : public ::testing::Test {
protected:
    void SetUp() override {
        HttpConsoleOptions options;
        options.token = kToken;
        options.log = [](const std::string&) {};
        // One session draws on all but a quarter of them: six, as many as are held at most.
        options.workers = 8;
        m_console = std::make_unique<HttpConsole>(app, options);
        std::string error;
        ASSERT_TRUE(m_console->Bind(0, error)) << error;
        m_thread = std::thread([this] { m_console->Listen(); });
        PatientClient client("127.0.0.1", m_console->Port());
        auto logOn = client.Get(std::string("/console/adm/?token=") + kToken);
        ASSERT_TRUE(logOn);
        const std::string home = logOn->get_header_value("Location");
        session = home.substr(0, home.rfind("/adm/"));
    }
    void TearDown() override {
        app.Release();
        for (std::thread& t : clients)
            if (t.joinable()) t.join();
        m_console->Stop();
        m_thread.join();
    }
    // A request for a path below the session's address from a client thread of its own; its
    // status lands in `status`.
    void Send(const std::string& method, const std::string& below, std::atomic<int>& status) {
        const std::string path = session + below;
        clients.emplace_back([this, method, path, &status] {
            PatientClient client("127.0.0.1", m_console->Port());
            const std::string origin = "http://127.0.0.1:" + std::to_string(m_console->Port());
            auto res = method == "GET" ? client.Get(path)
                                       : client.Post(path, {{"Origin", origin}}, "",
                                                     "application/x-www-form-urlencoded");
            status = res ? res->status : -1;
        });
    }

    GateApplication app;
    std::string session;  // "/console/ID"
    std::vector<std::thread> clients;

private:
    std::unique_ptr<HttpConsole> m_console;
    std::thread m_thread;
};

TEST_F(SideBySide, ReadersAndChangesPassAHeldPage) {
    // Two pages held at once, and a third answered while they are.
    std::atomic<int> held1{0}, held2{0}, quick{0};
    Send("GET", "/adm/held", held1);
    Send("GET", "/adm/held", held2);
    ASSERT_TRUE(app.WaitInside(2));
    Send("GET", "/adm/quick", quick);
    clients.back().join();
    clients.pop_back();
    EXPECT_EQ(quick, 200);
    EXPECT_EQ(app.MostInside(), 3);

    // A change held inside: a second change enters beside it, and so do a page that reads and a
    // post that names no change.
    std::atomic<int> change1{0}, change2{0}, read{0}, post{0};
    Send("POST", "/adm/held-change?cmd=update_prop", change1);
    ASSERT_TRUE(app.WaitInside(3));
    Send("POST", "/adm/change?cmd=update_dates", change2);
    Send("POST", "/adm/post?cmd=dates", post);
    Send("GET", "/adm/quick", read);
    for (size_t i = clients.size() - 3; i < clients.size(); ++i) clients[i].join();
    EXPECT_EQ(change2, 200);
    EXPECT_EQ(read, 200);
    EXPECT_EQ(post, 200);
    // Two changes held at once.
    std::atomic<int> change3{0};
    Send("POST", "/adm/held-change?cmd=set_prop", change3);
    ASSERT_TRUE(app.WaitInside(4));
    EXPECT_EQ(app.MostChanges(), 2);

    app.Release();
    for (std::thread& t : clients)
        if (t.joinable()) t.join();
    clients.clear();
    EXPECT_EQ(held1, 200);
    EXPECT_EQ(held2, 200);
    EXPECT_EQ(change1, 200);
    EXPECT_EQ(change3, 200);
}

}  // namespace
