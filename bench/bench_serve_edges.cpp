// The console at its edges, over HTTP from calhost serve's own code in this process: the home page
// while many clients hold connections without a whole request, while clients repeat addresses too
// long to send the browser on with, and while 16 processes repeat
// megabyte queries of pairs without a session, the home page's throughput with
// 1,000 live sessions, a reader's post of a schedule with a huge list of events to wait for, and a
// megabyte request without a session by the shape of its bytes.
// Each is reported as a ratio to the same request without the crowd, with one session, or with a
// list of one event; the tests (test_httpconsole.cpp, test_serve_access.cpp) check what is
// answered.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/host/inprocess_serve.h"
#include "../tests/host/raw_http.h"
#include "repository/seed/objectpagesseed.h"

namespace {

using Clock = std::chrono::steady_clock;
using inprocess::InProcessServe;

// A connection to the console that has sent `bytes`; -1 when it could not be made.
int OpenSending(int port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The mean time of `count` requests for the page, in milliseconds; below 0 when one failed.
template <class Request>
double MeanMs(int count, Request request) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        if (!request()) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / count;
}

// The mean of the benchmark's timed requests, in milliseconds, each a request of its own; 0 when
// one failed (the benchmark then ends with `error`).
template <class Request>
double MeanOfIterations(benchmark::State& state, Request request, const char* error) {
    double total = 0;
    long count = 0;
    for (auto _ : state) {
        const double ms = MeanMs(1, request);
        if (ms < 0) {
            state.SkipWithError(error);
            break;
        }
        total += ms;
        ++count;
    }
    return count ? total / double(count) : 0;
}

// A session's home page, asked for by a client of its own: true when it is answered 200.
class HomePage {
public:
    explicit HomePage(const InProcessServe& serve) : m_home(serve.LogOn() + "/adm/"), m_client(serve.Client()) {}
    bool operator()() const {
        auto res = m_client->Get(m_home);
        return res && res->status == 200;
    }

private:
    std::string m_home;
    std::shared_ptr<PatientClient> m_client;
};

// The home page alone, then while 128 clients send a byte of their heads a second and 128 send
// nothing, each on a connection of its own (held all along: their requests' deadline is an hour).
// Counters: the page alone, and the ratio of its time beside them.
void BM_HomeBesideSlowAndIdleClients(benchmark::State& state) {
    InProcessServe serve(DefaultPluginPath());
    webconsole::ConnectionLimits limits;
    limits.requestDeadline = std::chrono::hours(1);
    if (!serve.Start(limits)) return state.SkipWithError(serve.Error().c_str());
    const HomePage fetch(serve);
    const double alone = MeanMs(200, fetch);
    if (alone < 0) return state.SkipWithError("the home page failed");

    const std::string head = "GET /console/adm/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(serve.Port()) +
                             "\r\nX-Drip: ";
    std::vector<int> slow, idle;
    for (int i = 0; i < 128; ++i) {
        slow.push_back(OpenSending(serve.Port(), head));
        idle.push_back(OpenSending(serve.Port(), ""));
    }
    std::atomic<bool> done{false};
    std::thread dripper([&] {
        while (!done) {
            for (int fd : slow) (void)!::send(fd, "x", 1, MSG_NOSIGNAL);
            for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const double beside = MeanOfIterations(state, fetch, "the home page failed");
    done = true;
    dripper.join();
    for (int fd : slow) ::close(fd);
    for (int fd : idle) ::close(fd);
    state.counters["alone_ms"] = alone;
    state.counters["ratio"] = beside / alone;
}
BENCHMARK(BM_HomeBesideSlowAndIdleClients)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The home page alone, then while 8 clients without a session ask, each on a new connection over
// and over, for the console's root with a long query: 65,000 bytes (sent on, 302) or 70,000, too
// long to send the browser on with (refused, 414). Counters: the page alone, the ratio of its time
// beside them, and the long addresses answered a second.
void BM_HomeBesideLongAddresses(benchmark::State& state) {
    InProcessServe serve(DefaultPluginPath());
    if (!serve.Start()) return state.SkipWithError(serve.Error().c_str());
    const HomePage fetch(serve);
    const double alone = MeanMs(200, fetch);
    if (alone < 0) return state.SkipWithError("the home page failed");

    const std::string request = "GET /?" + std::string(size_t(state.range(0)), 'a') + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(serve.Port()) + "\r\n\r\n";
    std::atomic<bool> done{false};
    const std::string expected = state.range(0) + 14 <= 65533 ? "HTTP/1.1 302 " : "HTTP/1.1 414 ";
    std::atomic<long> answered{0}, wrong{0};
    std::vector<std::thread> flooders;
    for (int i = 0; i < 8; ++i)
        flooders.emplace_back([&] {
            while (!done) {
                RawConnection connection(serve.Port());
                connection.Send(request);
                ++(connection.ReadAnswer().rfind(expected, 0) == 0 ? answered : wrong);
            }
        });
    const auto start = Clock::now();
    const double beside = MeanOfIterations(state, fetch, "the home page failed");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    for (std::thread& flooder : flooders) flooder.join();
    if (wrong > 0) state.SkipWithError("a long address was not answered as expected");
    state.counters["alone_ms"] = alone;
    state.counters["ratio"] = beside / alone;
    state.counters["long_per_s"] = double(answered) / seconds;
}
BENCHMARK(BM_HomeBesideLongAddresses)->Arg(65000)->Arg(70000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The home page alone, then while 16 processes without a session each ask again and again for the
// console's home with a query of a megabyte of pairs (490,000 of them), each refused 403 from its
// head. Counters: the page alone, and the ratio of its time beside them.
void BM_HomeBesideSixteenProcessesOfPairQueries(benchmark::State& state) {
    InProcessServe serve(DefaultPluginPath());
    if (!serve.Start()) return state.SkipWithError(serve.Error().c_str());
    const HomePage fetch(serve);
    const double alone = MeanMs(200, fetch);
    if (alone < 0) return state.SkipWithError("the home page failed");

    std::string query = "GET /console/adm/?";
    for (int i = 0; i < 490000; ++i) query += i ? "&a" : "a";
    query += " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(serve.Port()) + "\r\n\r\n";
    std::vector<pid_t> flooders;
    for (int i = 0; i < 16; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only system calls here, on what was made before the fork.
            char answer[16384];
            for (;;) {
                const int fd = OpenSending(serve.Port(), query);
                if (fd < 0) continue;
                while (::recv(fd, answer, sizeof answer, 0) > 0) {
                }
                ::close(fd);
            }
        }
        if (pid > 0) flooders.push_back(pid);
    }
    const double beside = MeanOfIterations(state, fetch, "the home page failed");
    for (pid_t pid : flooders) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    state.counters["alone_ms"] = alone;
    state.counters["ratio"] = beside / alone;
}
BENCHMARK(BM_HomeBesideSixteenProcessesOfPairQueries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Home pages a second that 8 clients of one session get for two seconds, with the one session live
// and then with 1,000 (the sessions the console keeps at most). Counters: both rates and their ratio.
void BM_HomeWithThousandSessions(benchmark::State& state) {
    constexpr int kClients = 8, kSessions = 1000;
    InProcessServe serve(DefaultPluginPath());
    if (!serve.Start()) return state.SkipWithError(serve.Error().c_str());
    const std::string home = serve.LogOn() + "/adm/";
    const auto pagesPerSecond = [&] {
        std::atomic<long> pages{0};
        std::atomic<bool> failed{false};
        const auto start = Clock::now(), end = start + std::chrono::seconds(2);
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&] {
                auto client = serve.Client();
                while (!failed && Clock::now() < end) {
                    auto res = client->Get(home);
                    if (!res || res->status != 200) failed = true;
                    else ++pages;
                }
            });
        for (std::thread& client : clients) client.join();
        return failed ? -1.0 : double(pages) / std::chrono::duration<double>(Clock::now() - start).count();
    };
    double one = 0, many = 0;
    for (auto _ : state) {
        one = pagesPerSecond();
        for (int i = 1; i < kSessions; ++i)
            if (serve.LogOn().empty()) return state.SkipWithError("a logon failed");
        many = pagesPerSecond();
        if (one <= 0 || many <= 0) return state.SkipWithError("a home page failed");
    }
    state.counters["one_session_per_s"] = one;
    state.counters["sessions_1000_per_s"] = many;
    state.counters["ratio"] = many / one;
}
BENCHMARK(BM_HomeWithThousandSessions)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A reader's post of a report's schedule with 20,000 events to wait for, refused as the reader may
// not change the report: its time over the same post with one event. The right is checked before
// the list is read, so the two differ only by the reading of the longer form.
void BM_ReadersHugeEventList(benchmark::State& state) {
    InProcessServe serve(DefaultPluginPath());
    std::vector<repository::StoredObject> reports;
    // The demo's report runs on this calendar's run days.
    if (!serve.AddCalendar(u"Business days 2008", inprocess::RandomRules(40, 2008, 3)) ||
        FAILED(repository::SeedObjectPagesDemo(serve.Host().Repository())) ||
        FAILED(serve.Host().Repository().ListObjects(u"KorvaneEnterprise.Frelm", reports)))
        return state.SkipWithError("the store could not be seeded");
    LONG report = 0;
    for (const auto& r : reports)
        if (r.title == u"Sales by region") report = r.id;
    if (!report || !serve.Start({}, "reader")) return state.SkipWithError("no report, or not served");
    const std::string page = serve.LogOn() + "/adm/infoobject.tzq?action=-10005&id=" + std::to_string(report) +
                             "&cmd=set_recurr";
    const std::string form = "type=o&interval=4&retryCount=0&retryInterval=0&StartHour=8&StartMinute=30"
                             "&StartYear=2008&StartMonth=3&StartDay=1&EndHour=18&EndMinute=5&EndYear=2008"
                             "&EndMonth=12&EndDay=31&waitfor_selected=";
    std::string many;
    for (int i = 0; i < 20000; ++i) many.append(i ? "*" : "").append(std::to_string(5000 + i));
    auto client = serve.Client();
    const auto refused = [&](const std::string& events) {
        return [&, body = form + events] {
            auto res = client->Post(page, {{"Origin", serve.Origin()}}, body, "application/x-www-form-urlencoded");
            return res && res->body.find("You may look at this object but not change it") != std::string::npos;
        };
    };
    const double one = MeanMs(50, refused("5000"));
    if (one < 0) return state.SkipWithError("the post of one event was not refused");
    const auto huge = refused(many);
    const double mean = MeanOfIterations(state, huge, "the post of 20,000 events was not refused");
    state.counters["one_event_ms"] = one;
    state.counters["ratio"] = mean / one;
}
BENCHMARK(BM_ReadersHugeEventList)->Unit(benchmark::kMillisecond)->UseRealTime();

// The processor time this process has taken so far (the server's threads and the client's), in
// milliseconds.
double ProcessMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// A megabyte request without a session, refused from its head, by the shape of its bytes: in one
// header, as a query of 490,000 pairs (scanned for the logon secret), as a query of 140,000 pairs
// whose names have the secret's length (each decoded to be compared), and as 240,000 header lines
// (refused 431 once past the line limit). Each iteration sends each shape once, on a connection of
// its own, in turn, so that whatever else the machine does weighs on each alike. Counters: the one
// header's time (wall and processor), and each other shape's over it.
void BM_HeadWithoutASessionByShape(benchmark::State& state) {
    InProcessServe serve(DefaultPluginPath());
    if (!serve.Start()) return state.SkipWithError(serve.Error().c_str());
    const std::string host = "Host: 127.0.0.1:" + std::to_string(serve.Port()) + "\r\n";
    std::string pairs = "GET /console/adm/?", keyLike = pairs, lines = "GET /console/adm/ HTTP/1.1\r\n" + host;
    for (int i = 0; i < 490000; ++i) pairs += i ? "&a" : "a";
    pairs += " HTTP/1.1\r\n" + host + "\r\n";
    for (int i = 0; i < 140000; ++i) keyLike += i ? "&tokex" : "tokex";
    keyLike += " HTTP/1.1\r\n" + host + "\r\n";
    for (int i = 0; i < 240000; ++i) lines += "a:\r\n";
    lines += "\r\n";
    const std::string oneHeader =
        "GET /console/adm/ HTTP/1.1\r\n" + host + "X-One: " + std::string(pairs.size() - 60, 'a') + "\r\n\r\n";
    const struct {
        const char* name;
        const std::string& request;
        const char* status;
    } shapes[] = {{"one_header", oneHeader, "HTTP/1.1 403 "},
                  {"pairs", pairs, "HTTP/1.1 403 "},
                  {"key_length_pairs", keyLike, "HTTP/1.1 403 "},
                  {"lines", lines, "HTTP/1.1 431 "}};
    constexpr size_t kShapes = std::size(shapes);
    double wall[kShapes] = {}, cpu[kShapes] = {};
    for (auto _ : state) {
        for (size_t i = 0; i < kShapes; ++i) {
            const auto start = Clock::now();
            const double startCpu = ProcessMs();
            RawConnection connection(serve.Port());
            connection.Send(shapes[i].request);
            const std::string answer = connection.ReadAnswer();
            cpu[i] += ProcessMs() - startCpu;
            wall[i] += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (answer.rfind(shapes[i].status, 0) != 0) return state.SkipWithError("a request was not refused as it should be");
        }
    }
    const double n = double(state.iterations());
    state.counters["one_header_ms"] = wall[0] / n;
    state.counters["one_header_cpu_ms"] = cpu[0] / n;
    for (size_t i = 1; i < kShapes; ++i) {
        state.counters[std::string(shapes[i].name) + "_ratio"] = wall[i] / wall[0];
        state.counters[std::string(shapes[i].name) + "_cpu_ratio"] = cpu[i] / cpu[0];
    }
}
BENCHMARK(BM_HeadWithoutASessionByShape)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
