// The console's throughput over HTTP: clients that each keep one connection open ask for the same
// page over and over for a while, all at once. Counters: pages per second over all clients, and
// the 50th and 99th percentile of one page's time (and, served as a process, the server's CPU time
// per page). The pages: the home, a folder's list (the calendar folder) and a calendar's editable
// month. Run by hand, e.g.
//   calbench --benchmark_filter=BM_ServeLoad
// By default the console is served in this process. With CAL_LOAD_CALHOST=PATH it is `PATH serve`
// as a process of its own on a fresh data folder that the same program seeds, and the calendar is
// made by its own `new` and `call --commit`: so one client measures two builds of calhost alike
// (both ways serve the same seeded store and the same 20 rules).
// BM_ServeBigMonthMemory, BM_ServeBigYearMemory, BM_ServeHomeBesideHeavyMonths and
// BM_ServeEditableMonth always serve through `calhost serve` (the one built beside this program,
// or CAL_LOAD_CALHOST) a store of big calendars this program makes; BM_ServeUnfinishedHeadsMemory,
// BM_ServeFloodMemory and BM_ServeCrowdOfBigHeads a freshly seeded one. The memory of a load is read
// from the server's /proc status.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "../tests/host/inprocess_serve.h"
#include "morlib/sdate.h"
#include "../tests/host/raw_http.h"

namespace {

using Clock = std::chrono::steady_clock;
using inprocess::InProcessServe;

constexpr auto kRunTime = std::chrono::seconds(3);
constexpr int kRules = 20;
constexpr LONG kRulesYear = 2008;
constexpr unsigned kRulesSeed = 7;

// The console the clients load: its port, a session's address and the calendar's ID.
class LoadTarget {
public:
    virtual ~LoadTarget() = default;
    virtual int Port() const = 0;
    virtual const std::string& Error() const = 0;
    // The CPU time the server has used, in seconds; below 0 when it is not a process of its own.
    virtual double CpuSeconds() const { return -1; }
    std::string session;  // "/console/ID"
    LONG calendar = 0;
};

class InProcessTarget : public LoadTarget {
public:
    InProcessTarget() {
        calendar = m_serve.AddCalendar(u"Load", inprocess::RandomRules(kRules, kRulesYear, kRulesSeed));
        if (m_serve.Start()) session = m_serve.LogOn();
    }
    int Port() const override { return m_serve.Port(); }
    const std::string& Error() const override { return m_serve.Error(); }

private:
    InProcessServe m_serve{DefaultPluginPath()};
};

// Runs `calhost ARGS` with standard input from `input`, standard error to /dev/null; its standard
// output, or nothing when it does not exit 0.
std::optional<std::string> RunCalhost(const std::string& calhost, const std::vector<std::string>& args,
                                      const std::string& input) {
    char inName[] = "/tmp/calload-in-XXXXXX";
    const int inFd = mkstemp(inName);
    if (inFd < 0) return std::nullopt;
    (void)!write(inFd, input.data(), input.size());
    close(inFd);
    std::string command = "'" + calhost + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += std::string(" <") + inName + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    if (pipe) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    }
    const int status = pipe ? pclose(pipe) : -1;
    std::remove(inName);
    if (status != 0) return std::nullopt;
    return out;
}

// `calhost serve` on a data folder, as a process of its own (standard error dropped), logged on.
class ProcessTarget : public LoadTarget {
public:
    // Serves the folder as it is; removes it at the end when it owns it.
    ProcessTarget(const std::string& calhost, const std::string& folder, bool ownsFolder)
        : m_folder(folder), m_ownsFolder(ownsFolder) {
        if (m_folder.empty()) m_error = "no data folder";
        else Serve(calhost);
    }
    // A fresh data folder that calhost seeds, with the calendar made by its own `new` and `call`.
    static std::unique_ptr<ProcessTarget> Seeded(const std::string& calhost) {
        char folder[] = "/tmp/calload-XXXXXX";
        if (!mkdtemp(folder)) return std::make_unique<ProcessTarget>(calhost, "", false);
        const std::vector<std::string> data = {"--data", folder};
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.begin(), data.begin(), data.end());
            return args;
        };
        std::string calls;
        for (const inprocess::RuleValues& r : inprocess::RandomRules(kRules, kRulesYear, kRulesSeed)) {
            char line[160];
            std::snprintf(line, sizeof line, "Days.Add %d %d %d %d %d %d %d %d %d\n", int(r.startDay),
                          int(r.startMonth), int(r.startYear), int(r.endDay), int(r.endMonth), int(r.endYear),
                          int(r.dayOfWeek), int(r.weekNumber), int(r.groupId));
            calls += line;
        }
        std::optional<std::string> id;
        const bool made = RunCalhost(calhost, with({"seed"}), "") &&
                          (id = RunCalhost(calhost, with({"new", "Load"}), "")) &&
                          RunCalhost(calhost, with({"call", "--commit", std::to_string(std::atol(id->c_str()))}),
                                     calls);
        auto target = std::make_unique<ProcessTarget>(calhost, folder, true);
        if (!made) target->m_error = calhost + " could not seed its store or make the calendar";
        target->calendar = id ? std::atol(id->c_str()) : 0;
        return target;
    }
    ~ProcessTarget() override {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_ownsFolder) (void)!system(("rm -rf '" + m_folder + "'").c_str());
    }
    int Port() const override { return m_port; }
    const std::string& Error() const override { return m_error; }
    double CpuSeconds() const override {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');
        if (end == std::string::npos) return -1;
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        double user = 0, system = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) user = std::atof(field.c_str());
            if (i == 15) system = std::atof(field.c_str());
        }
        return (user + system) / double(sysconf(_SC_CLK_TCK));
    }
    // A line of the server's /proc status ("VmRSS", "VmHWM") in megabytes; -1 when unread.
    double StatusMegabytes(const std::string& name) const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(name + ":", 0) == 0) return std::atof(line.c_str() + name.size() + 1) / 1024.0;
        return -1;
    }
    // The address of a new session ("/console/ID"); empty when the logon failed.
    std::string LogOn() const {
        httplib::Client client("127.0.0.1", m_port);
        auto res = client.Get(m_logon);
        if (!res || res->status != 303) return {};
        const std::string home = res->get_header_value("Location");
        return home.substr(0, home.rfind("/adm/"));
    }
    pid_t Pid() const { return m_pid; }
    // The logon address's path and query.
    const std::string& Logon() const { return m_logon; }
    // Ends the server at once, without waiting for the pages it draws.
    void Kill() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    void Serve(const std::string& calhost) {
        int out[2];
        if (pipe(out) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            close(out[0]);
            std::vector<std::string> words = {calhost, "--data", m_folder, "serve", "--port", "0"};
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(calhost.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE* in = fdopen(out[0], "r");
        char line[512] = "";
        if (!in || !std::fgets(line, sizeof line, in)) line[0] = 0;
        if (in) std::fclose(in);
        std::smatch m;
        const std::string first = line;
        if (!std::regex_search(first, m, std::regex("127\\.0\\.0\\.1:(\\d+)(/\\S*/adm/\\?token=\\S+) as "))) {
            m_error = calhost + " serve printed no address";
            return;
        }
        m_port = std::stoi(m[1]);
        m_logon = m[2].str();
        session = LogOn();
        if (session.empty()) m_error = "the logon address of " + calhost + " gave no session";
    }

    std::string m_folder;
    bool m_ownsFolder = false;
    std::string m_error;
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_logon;  // the logon address's path and query
};

// The calhost to serve as a process: CAL_LOAD_CALHOST, else the one built beside this program.
std::string CalhostPath() {
    if (const char* calhost = std::getenv("CAL_LOAD_CALHOST"); calhost && *calhost) return calhost;
    const std::string plugin = DefaultPluginPath();
    return plugin.substr(0, plugin.find_last_of('/') + 1) + "calhost";
}

LoadTarget& Target() {
    static std::unique_ptr<LoadTarget> target = []() -> std::unique_ptr<LoadTarget> {
        if (const char* calhost = std::getenv("CAL_LOAD_CALHOST"); calhost && *calhost)
            return ProcessTarget::Seeded(calhost);
        return std::make_unique<InProcessTarget>();
    }();
    return *target;
}

enum class Page { Home, List, Month };

std::string PagePath(Page page, const std::string& session, LONG calendar) {
    switch (page) {
        case Page::Home: return session + "/adm/";
        case Page::List:
            return session + "/adm/infoobject.tzq?action=-10005&id=" + std::to_string(inprocess::kCalendarFolder);
        case Page::Month: return InProcessServe::DatesPage(session, calendar, "mod_mn", "2008_3_1");
    }
    return {};
}

void Load(benchmark::State& state, Page which) {
    LoadTarget& target = Target();
    if (!target.Error().empty() || target.session.empty())
        return state.SkipWithError(target.Error().empty() ? "no session" : target.Error().c_str());
    const int clients = int(state.range(0));
    const std::string page = PagePath(which, target.session, target.calendar);
    for (auto _ : state) {
        std::mutex lock;
        std::vector<double> times;
        std::atomic<bool> failed{false};
        const Clock::time_point end = Clock::now() + kRunTime;
        std::vector<std::thread> threads;
        const Clock::time_point start = Clock::now();
        const double cpuBefore = target.CpuSeconds();
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                httplib::Client client("127.0.0.1", target.Port());
                client.set_keep_alive(true);
                client.set_read_timeout(120, 0);
                std::vector<double> mine;
                while (Clock::now() < end && !failed) {
                    const Clock::time_point before = Clock::now();
                    auto res = client.Get(page);
                    if (!res || res->status != 200) {
                        failed = true;
                        break;
                    }
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
                }
                std::lock_guard<std::mutex> guard(lock);
                times.insert(times.end(), mine.begin(), mine.end());
            });
        }
        for (std::thread& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (failed || times.empty()) return state.SkipWithError("a page failed");
        std::sort(times.begin(), times.end());
        state.counters["pages_per_s"] = double(times.size()) / seconds;
        state.counters["p50_ms"] = times[times.size() / 2];
        state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
        // The server's own work per page: what grows with the clients when they wait on each other
        // inside it, whatever else the machine runs.
        if (cpuBefore >= 0)
            state.counters["server_cpu_ms"] = (target.CpuSeconds() - cpuBefore) * 1000 / double(times.size());
    }
}

void Clients(benchmark::internal::Benchmark* b) {
    for (int clients : {1, 8, 50, 64}) b->Arg(clients);
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_ServeLoadHome(benchmark::State& state) { Load(state, Page::Home); }
BENCHMARK(BM_ServeLoadHome)->Apply(Clients);

void BM_ServeLoadList(benchmark::State& state) { Load(state, Page::List); }
BENCHMARK(BM_ServeLoadList)->Apply(Clients);

void BM_ServeLoadMonth(benchmark::State& state) { Load(state, Page::Month); }
BENCHMARK(BM_ServeLoadMonth)->Apply(Clients);

// A store of calendars of 1,000, 10,000, 20,000 or 30,000 rules in a data folder, each made by this
// process when a benchmark first asks for it; each benchmark below serves the store with `calhost
// serve` as a process of its own (made before the server starts).
// The shapes of their rules: the random mix around 2008, or single days every other day from
// 1 January 1900 (each its own group).
enum class RuleShape { Random = 0, SingleDays = 1 };

// `count` single days, every other day from 1 January 1900, each rule a group of its own.
std::vector<inprocess::RuleValues> EveryOtherDayFrom1900(int count) {
    std::vector<inprocess::RuleValues> rules;
    MorLib400::SDate date(1900, 1, 1);
    for (int i = 0; i < count; ++i) {
        const LONG d = date.GetDay(), m = date.GetMonth(), y = date.GetYear();
        inprocess::RuleValues r;
        r.startDay = r.endDay = d;
        r.startMonth = r.endMonth = m;
        r.startYear = r.endYear = y;
        r.groupId = i + 1;
        rules.push_back(r);
        date = date + MorLib400::STimeSpan(2, 0, 0, 0, 0);
    }
    return rules;
}

struct BigCalendars {
    InProcessServe store{DefaultPluginPath()};
    std::map<std::pair<int, RuleShape>, LONG> byRules;

    // The ID of the calendar of that many rules of that shape.
    LONG Of(int rules, RuleShape shape = RuleShape::Random) {
        LONG& id = byRules[{rules, shape}];
        if (!id) {
            const std::string title =
                (shape == RuleShape::SingleDays ? "Single days " : "Rules ") + std::to_string(rules);
            id = store.AddCalendar(MorLib400::Utf8ToUtf16(title),
                                   shape == RuleShape::SingleDays
                                       ? EveryOtherDayFrom1900(rules)
                                       : inprocess::RandomRules(rules, kRulesYear, kRulesSeed));
        }
        return id;
    }
    static BigCalendars& Get() {
        static BigCalendars calendars;
        return calendars;
    }
};

// Whether the server has read every byte sent to it on 127.0.0.1:port, over `connections` or more
// open connections: nothing waits in either end's socket of a connection still open (the loopback
// connections of /proc/net/tcp, whose queues are in hex). `openOut`, when given, is set to the
// server's open connections.
bool AllRead(int port, size_t connections, size_t* openOut = nullptr) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);  // the titles
    size_t open = 0;
    unsigned long waiting = 0;
    while (std::getline(tcp, line)) {
        unsigned localPort = 0, remotePort = 0, stateCode = 0;
        unsigned long sendQueue = 0, receiveQueue = 0;
        if (std::sscanf(line.c_str(), " %*u: %*x:%x %*x:%x %x %lx:%lx", &localPort, &remotePort, &stateCode,
                        &sendQueue, &receiveQueue) != 5 ||
            stateCode != 1 /* established */)
            continue;
        if (int(localPort) == port) ++open;
        if (int(localPort) == port || int(remotePort) == port) waiting += sendQueue + receiveQueue;
    }
    if (openOut) *openOut = open;
    return open >= connections && waiting == 0;
}

// The server's resident size once it has given back what it gives back after a load: read until
// it has not changed for two seconds (ten seconds at most).
double SettledMegabytes(const ProcessTarget& target) {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    double last = target.StatusMegabytes("VmRSS");
    Clock::time_point since = Clock::now();
    while (Clock::now() < end && Clock::now() - since < std::chrono::seconds(2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double now = target.StatusMegabytes("VmRSS");
        if (now != last) {
            last = now;
            since = Clock::now();
        }
    }
    return last;
}

// The memory of `calhost serve` while `clients` clients each draw a page of a big calendar
// `draws` times, one after the other on a connection of its own, all at once (a fresh server for
// each load, so that its peak is this load's): the editable month, and the year view (which reads
// the same whole calendar, in a thousandth of the month's time). Args: clients, draws, rules, shape.
// The fourth arg is the shape of the rules (RuleShape: 1 for single days every other day from
// 1900). Counters, in megabytes: the server's resident size before the load (logged on,
// nothing drawn), its peak, and its resident size once it settled after the last answer; and the
// seconds of the load.
void BigPageMemory(benchmark::State& state, const char* view) {
    const int clients = int(state.range(0)), draws = int(state.range(1)), rules = int(state.range(2));
    const RuleShape shape = RuleShape(state.range(3));
    BigCalendars& calendars = BigCalendars::Get();
    if (!calendars.store.Error().empty()) return state.SkipWithError(calendars.store.Error().c_str());
    const LONG calendar = calendars.Of(rules, shape);
    ProcessTarget target(CalhostPath(), calendars.store.Folder(), false);
    if (!target.Error().empty()) return state.SkipWithError(target.Error().c_str());
    if (target.session.empty()) return state.SkipWithError("no session");
    const std::string page = InProcessServe::DatesPage(target.session, calendar, view, "2008_3_1");
    const double before = target.StatusMegabytes("VmRSS");
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        std::atomic<bool> failed{false};
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                httplib::Client client("127.0.0.1", target.Port());
                client.set_keep_alive(true);
                client.set_read_timeout(3600, 0);
                for (int d = 0; d < draws && !failed; ++d) {
                    auto res = client.Get(page);
                    if (!res || res->status != 200) failed = true;
                }
            });
        }
        for (std::thread& t : threads) t.join();
        if (failed) return state.SkipWithError("a page failed");
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["before_mb"] = before;
    state.counters["load_s"] = seconds;
    state.counters["peak_mb"] = target.StatusMegabytes("VmHWM");
    state.counters["after_mb"] = SettledMegabytes(target);
}

void BigPageLoads(benchmark::internal::Benchmark* b) {
    for (int clients : {8, 16, 32}) b->Args({clients, 1, 30000, 0});
    b->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

void BM_ServeBigMonthMemory(benchmark::State& state) { BigPageMemory(state, "mod_mn"); }
// The month of 30,000 random rules takes long to draw (its days name hundreds of groups, each looked
// up among all the rules once a month), so 32 clients drawing it four times take a while: the
// same load of the 5,000-rule month, and of the 30,000-rule year view, shows sooner how the
// server's memory takes repeated draws. The last load is the month of 30,000 single days every
// other day from 1900.
BENCHMARK(BM_ServeBigMonthMemory)
    ->Apply(BigPageLoads)
    ->Args({32, 4, 30000, 0})
    ->Args({32, 4, 5000, 0})
    ->Args({32, 4, 30000, int(RuleShape::SingleDays)});

void BM_ServeBigYearMemory(benchmark::State& state) { BigPageMemory(state, "std_yr"); }
BENCHMARK(BM_ServeBigYearMemory)->Apply(BigPageLoads)->Args({32, 4, 30000, 0});

// The memory of `calhost serve` while 1,000 connections each send an unfinished head of 60 KB,
// and once they are closed. Their heads together are more than the server lets heads without a
// session take (32 MB), so the oldest make room: the load is taken once the server has read every
// byte of the connections it keeps open. Counters, in megabytes: the resident size before (logged
// on), while the heads are held, and once it settled after they were closed; and the connections
// the server kept open.
void BM_ServeUnfinishedHeadsMemory(benchmark::State& state) {
    constexpr int kConnections = 1000;
    constexpr size_t kHeadBytes = 60 << 10;
    std::unique_ptr<ProcessTarget> target = ProcessTarget::Seeded(CalhostPath());
    if (!target->Error().empty()) return state.SkipWithError(target->Error().c_str());
    const std::string head = "GET /console/adm/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target->Port()) +
                             "\r\nX-Padding: " + std::string(kHeadBytes, 'x');
    const double before = target->StatusMegabytes("VmRSS");
    double held = 0;
    size_t kept = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<RawConnection>> connections;
        bool sent = true;
        for (int i = 0; i < kConnections && sent; ++i) {
            connections.push_back(std::make_unique<RawConnection>(target->Port()));
            sent = connections.back()->Send(head);
        }
        const bool taken = sent && WaitUntil([&] { return AllRead(target->Port(), 1, &kept); });
        held = target->StatusMegabytes("VmRSS");
        connections.clear();
        if (!taken) return state.SkipWithError("the server did not read the heads of the connections it kept");
    }
    state.counters["before_mb"] = before;
    state.counters["held_mb"] = held;
    state.counters["kept_open"] = double(kept);
    state.counters["after_mb"] = SettledMegabytes(*target);
}
BENCHMARK(BM_ServeUnfinishedHeadsMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The memory of `calhost serve` while clients without a session flood it with unfinished heads,
// each connection opened again as soon as the server closes it, for as long as a browser's two
// heads of a big cookie jar (160 KB and 720 KB, to the session's home) take to be answered, and a
// few rounds more. Arg: the shape: 0, 1,000 connections of 1,000 short header lines (22 KB); 1,
// 800 connections (eight clients of 100) of cookie lines just under 128 KB. Counters: the resident
// size before (logged on), the peak during the flood and the growth (megabytes), and whether each
// browser head was answered 200 (1) or not (0).
void BM_ServeFloodMemory(benchmark::State& state) {
    const int shape = int(state.range(0));
    std::unique_ptr<ProcessTarget> target = ProcessTarget::Seeded(CalhostPath());
    if (!target->Error().empty()) return state.SkipWithError(target->Error().c_str());
    const std::string host = "Host: 127.0.0.1:" + std::to_string(target->Port()) + "\r\n";
    std::string head = "GET /console/adm/ HTTP/1.1\r\n" + host;
    if (shape == 0) {
        for (int i = 0; i < 998; ++i) head += "X-Line-" + std::to_string(100 + i % 900) + ": aaaaaaaa\r\n";
    } else {
        while (head.size() + 4100 < 128 * 1024) head += "Cookie: c=" + std::string(4000, 'c') + "\r\n";
    }
    const size_t connections = shape == 0 ? 1000 : 800;
    const auto jarHead = [&](size_t bytes) {
        std::string jar = "GET " + target->session + "/adm/ HTTP/1.1\r\n" + host + "Connection: close\r\nCookie: ";
        for (int i = 0; jar.size() + 4100 < bytes; ++i) jar += (i ? "; big" : "big") + std::to_string(i) + "=" + std::string(4000, 'x');
        return jar + "\r\n\r\n";
    };
    const double before = target->StatusMegabytes("VmRSS");
    {
        std::ofstream clear("/proc/" + std::to_string(target->Pid()) + "/clear_refs");
        clear << "5";
    }
    double peak = 0, served160 = 0, served720 = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::atomic<long> rounds{0};
        std::vector<std::thread> keepers;
        for (size_t k = 0; k < 8; ++k)
            keepers.emplace_back([&, k] {
                std::vector<std::unique_ptr<RawConnection>> kept(connections / 8);
                while (!done) {
                    for (auto& c : kept) {
                        if (c && !c->EndedByNow()) continue;
                        c = std::make_unique<RawConnection>(target->Port());
                        (void)!::send(c->Fd(), head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    }
                    if (k == 0) ++rounds;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
        WaitUntil([&] { return rounds >= 20; });
        for (size_t jar : {size_t(160) << 10, size_t(720) << 10}) {
            RawConnection browser(target->Port());
            const std::string sent = jarHead(jar);
            std::thread send([&] { browser.Send(sent); });
            const bool ok = browser.ReadAnswer().rfind("HTTP/1.1 200 ", 0) == 0;
            ::shutdown(browser.Fd(), SHUT_RDWR);
            send.join();
            (jar == (size_t(160) << 10) ? served160 : served720) = ok;
        }
        const long after = rounds;
        WaitUntil([&] { return rounds >= after + 20; });
        done = true;
        for (std::thread& keeper : keepers) keeper.join();
        peak = target->StatusMegabytes("VmHWM");
    }
    state.counters["before_mb"] = before;
    state.counters["peak_mb"] = peak;
    state.counters["growth_mb"] = peak - before;
    state.counters["browser160k_served"] = served160;
    state.counters["browser720k_served"] = served720;
}
BENCHMARK(BM_ServeFloodMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The descriptors of the process that are sockets.
size_t SocketsOf(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    size_t sockets = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    while (const dirent* entry = readdir(dir)) {
        char link[64] = "";
        const ssize_t n = readlink((folder + "/" + entry->d_name).c_str(), link, sizeof link - 1);
        if (n > 0 && std::string(link, size_t(n)).rfind("socket:", 0) == 0) ++sockets;
    }
    closedir(dir);
    return sockets;
}

// The crowd of big heads without a session that once left `calhost serve` holding connections it
// had chosen to make room, until it answered no one: 500 clients, each in a loop, open a
// connection, send 180 KB of a head without its end (an X-Pad header of a's, cut at 50% to 90%),
// wait up to 50 ms, send the rest, read the answer for up to 3 s, and close; for CAL_CROWD_SECONDS
// (90 by default), against a freshly seeded store. Counters: the heads sent, and answered, a
// second; the connections serve still holds 15 s after the last client has gone (its sockets but
// its two listening ones: 0 when it lets go of every one); and the time a logon takes then, in
// milliseconds (-1 when it was not answered within a minute). Run by hand on a Release build:
//   calbench --benchmark_filter=BM_ServeCrowdOfBigHeads
void BM_ServeCrowdOfBigHeads(benchmark::State& state) {
    constexpr int kClients = 500;
    const char* seconds = std::getenv("CAL_CROWD_SECONDS");
    const auto crowdTime = std::chrono::seconds(seconds && std::atoi(seconds) > 0 ? std::atoi(seconds) : 90);
    std::unique_ptr<ProcessTarget> target = ProcessTarget::Seeded(CalhostPath());
    if (!target->Error().empty()) return state.SkipWithError(target->Error().c_str());
    const std::string head = "GET /console/adm/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target->Port()) +
                             "\r\nX-Pad: " + std::string(180 << 10, 'a') + "\r\n\r\n";
    const size_t listening = SocketsOf(target->Pid());
    std::atomic<long> sent{0}, answered{0};
    double held = 0, logonMs = -1;
    for (auto _ : state) {
        const Clock::time_point end = Clock::now() + crowdTime;
        std::vector<std::thread> crowd;
        for (int c = 0; c < kClients; ++c)
            crowd.emplace_back([&, c] {
                std::minstd_rand random(unsigned(c) + 1);
                const timeval patience{3, 0};
                while (Clock::now() < end) {
                    RawConnection connection(target->Port());
                    ::setsockopt(connection.Fd(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
                    const size_t cut = head.size() * (50 + random() % 41) / 100;
                    connection.Send(head.substr(0, cut));
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 51));
                    if (!connection.Send(head.substr(cut))) continue;
                    ++sent;
                    if (!connection.ReadAnswer(std::chrono::seconds(3)).empty()) ++answered;
                }
            });
        for (std::thread& client : crowd) client.join();
        std::this_thread::sleep_for(std::chrono::seconds(15));
        const size_t sockets = SocketsOf(target->Pid());
        held = double(sockets > listening ? sockets - listening : 0);
        const Clock::time_point start = Clock::now();
        RawConnection logon(target->Port());
        logon.Send("GET " + target->Logon() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target->Port()) +
                   "\r\n\r\n");
        if (logon.ReadAnswer(std::chrono::minutes(1)).rfind("HTTP/1.1 303 ", 0) == 0)
            logonMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    const double crowdSeconds = double(crowdTime.count());
    state.counters["heads_sent_per_s"] = double(sent) / crowdSeconds;
    state.counters["heads_answered_per_s"] = double(answered) / crowdSeconds;
    state.counters["held_after_15s"] = held;
    state.counters["logon_after_ms"] = logonMs;
}
BENCHMARK(BM_ServeCrowdOfBigHeads)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Another session's home page while 16 requests of one session for the 30,000-rule month draw
// (each takes minutes), over the same page with nothing else drawn: each heavy request is sent
// whole, and the home page is asked for once the server has read them all. Counters: the page
// alone, its mean and its longest time beside the heavy pages, and the ratio of the means.
void BM_ServeHomeBesideHeavyMonths(benchmark::State& state) {
    constexpr int kHeavy = 16;
    BigCalendars& calendars = BigCalendars::Get();
    if (!calendars.store.Error().empty()) return state.SkipWithError(calendars.store.Error().c_str());
    const LONG calendar = calendars.Of(30000);
    ProcessTarget target(CalhostPath(), calendars.store.Folder(), false);
    if (!target.Error().empty()) return state.SkipWithError(target.Error().c_str());
    const std::string heavySession = target.LogOn();
    if (target.session.empty() || heavySession.empty()) return state.SkipWithError("no session");
    httplib::Client client("127.0.0.1", target.Port());
    client.set_keep_alive(true);
    const std::string home = target.session + "/adm/";
    const auto homeMs = [&] {
        const Clock::time_point start = Clock::now();
        auto res = client.Get(home);
        if (!res || res->status != 200) return -1.0;
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    double alone = 0;
    constexpr int kAloneSamples = 100;
    for (int i = 0; i < kAloneSamples; ++i) alone += homeMs() / kAloneSamples;

    const std::string request = "GET " + InProcessServe::DatesPage(heavySession, calendar, "mod_mn", "2008_3_1") +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target.Port()) + "\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> heavy;
    bool sent = true;
    for (int i = 0; i < kHeavy && sent; ++i) {
        heavy.push_back(std::make_unique<RawConnection>(target.Port()));
        sent = heavy.back()->Send(request);
    }
    sent = sent && WaitUntil([&] { return AllRead(target.Port(), kHeavy); });
    double beside = 0, longest = 0;
    long pages = 0;
    for (auto _ : state) {
        const double ms = sent ? homeMs() : -1;
        if (ms < 0) {
            state.SkipWithError(sent ? "the home page failed" : "the heavy requests were not read");
            break;
        }
        beside += ms;
        longest = std::max(longest, ms);
        ++pages;
    }
    heavy.clear();
    target.Kill();  // the heavy pages are not waited for
    state.counters["alone_ms"] = alone;
    state.counters["beside_ms"] = pages ? beside / double(pages) : 0;
    state.counters["longest_ms"] = longest;
    state.counters["ratio"] = pages && alone > 0 ? beside / double(pages) / alone : 0;
}
BENCHMARK(BM_ServeHomeBesideHeavyMonths)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The editable month of a calendar of N rules as `calhost serve` answers it to one client, page
// after page (the server drew it once before). Counter: the time per 1,000 rules. The rules a page
// reads are counted in process by BM_EditableMonth.
void BM_ServeEditableMonth(benchmark::State& state) {
    const int rules = int(state.range(0));
    BigCalendars& calendars = BigCalendars::Get();
    if (!calendars.store.Error().empty()) return state.SkipWithError(calendars.store.Error().c_str());
    const LONG calendar = calendars.Of(rules);
    ProcessTarget target(CalhostPath(), calendars.store.Folder(), false);
    if (!target.Error().empty()) return state.SkipWithError(target.Error().c_str());
    if (target.session.empty()) return state.SkipWithError("no session");
    const std::string page = PagePath(Page::Month, target.session, calendar);
    httplib::Client client("127.0.0.1", target.Port());
    client.set_keep_alive(true);
    client.set_read_timeout(3600, 0);
    auto fetch = [&] {
        auto res = client.Get(page);
        return res && res->status == 200;
    };
    if (!fetch()) return state.SkipWithError("the page failed");
    for (auto _ : state)
        if (!fetch()) return state.SkipWithError("the page failed");
    state.counters["per_1000_rules"] =
        benchmark::Counter(double(state.iterations()) * rules / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ServeEditableMonth)->Arg(1000)->Arg(10000)->Arg(20000)->Arg(30000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
