#include "httpconnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace webconsole {
namespace {

using Clock = std::chrono::steady_clock;

// A body up to this many times the limit is passed over to answer its request; a longer one ends
// the connection.
constexpr size_t kPassOverFactor = 8;

// How often the deadlines of the requests on their way are looked at.
constexpr std::chrono::milliseconds kDeadlineSweep{100};

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One request from its request line to its answer.
struct Request {
    HttpHead head;
    std::string body;
    Clock::time_point headWhole{};
    bool judged = false;
    size_t received = 0;                   // body bytes, kept or not
    std::optional<ConsoleAnswer> refusal;  // sent, with the connection closed, once the body is passed over
    bool dispatched = false;               // handed to a worker (the connection suspended until it answers)
    std::optional<ConsoleAnswer> answer;   // the worker's
};

// A connection while it is open: its socket, and since when its next request is awaited.
struct Connection {
    int fd = -1;
    Clock::time_point since{};
    bool awaitingRequest = true;
};

// The framing a request must have for its body to be read exactly as the console reads it: an
// empty text when it has.
std::string FramingFault(const HttpHead& head) {
    for (const auto& [name, value] : head.headers)
        if (name.find_first_of(" \t") != std::string::npos) return "A header's name holds a blank.";
    if (head.Count("Host") > 1) return "The request names its Host more than once.";
    const size_t lengths = head.Count("Content-Length");
    if (lengths > 1) return "The request names its Content-Length more than once.";
    if (lengths == 1) {
        const std::string length = head.Value("Content-Length");
        if (length.empty() || length.size() > 18 || length.find_first_not_of("0123456789") != std::string::npos)
            return "The request's Content-Length is not a number.";
    }
    const size_t encodings = head.Count("Transfer-Encoding");
    if (encodings > 1 || (encodings == 1 && !SameName(head.Value("Transfer-Encoding"), "chunked")))
        return "The only Transfer-Encoding taken is chunked.";
    if (encodings == 1 && lengths == 1) return "The request names both a Content-Length and a Transfer-Encoding.";
    return {};
}

}  // namespace

size_t HttpHead::Count(std::string_view name) const {
    return size_t(std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return SameName(h.first, name); }));
}

std::string HttpHead::Value(std::string_view name) const {
    for (const auto& [n, value] : headers)
        if (SameName(n, name)) return value;
    return {};
}

std::vector<std::string> HttpHead::Values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [n, value] : headers)
        if (SameName(n, name)) values.push_back(value);
    return values;
}

std::string HttpHead::RawQuery() const {
    const size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

bool HttpHead::AnnouncesBody() const {
    if (Has("Transfer-Encoding")) return true;
    const std::string length = Value("Content-Length");
    return !length.empty() && length.find_first_not_of('0') != std::string::npos;
}

struct HttpServer::Impl {
    Impl(HttpRequestHandler& h, HttpServerOptions o) : handler(h), options(std::move(o)) {}

    ~Impl() {
        if (listenFd >= 0) ::close(listenFd);
    }

    // --- the library's callbacks, all on its thread ---

    // The request line is read: the request's state starts, with the target as sent.
    static void* UriLog(void* cls, const char* uri, MHD_Connection*) {
        (void)cls;
        auto* request = new Request;
        request->head.target = uri ? uri : "";
        return request;
    }

    static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char* data, size_t* size, void** context) {
        Impl& self = *static_cast<Impl*>(cls);
        auto* request = static_cast<Request*>(*context);
        if (!request) *context = request = new Request;
        if (!request->judged) return self.JudgeHead(connection, *request, url, method);
        if (*size > 0) {
            request->received += *size;
            // A body far past the limit is not even passed over: the connection ends unanswered.
            if (request->received > kPassOverFactor * self.options.maxBody) return MHD_NO;
            if (!request->refusal && request->received > self.options.maxBody) {
                request->refusal = self.TooLarge();
                request->body.clear();
            }
            if (!request->refusal) request->body.append(data, *size);
            *size = 0;
            return MHD_YES;
        }
        if (request->answer) return self.Queue(connection, *request, *request->answer, false);
        if (request->refusal) return self.Queue(connection, *request, *request->refusal, true);
        return self.Dispatch(connection, *request);
    }

    ConsoleAnswer TooLarge() {
        return handler.Refusal(413, "The request is larger than this console accepts (1 MiB).");
    }

    MHD_Result JudgeHead(MHD_Connection* connection, Request& request, const char* url, const char* method) {
        request.judged = true;
        request.headWhole = Clock::now();
        HttpHead& head = request.head;
        head.method = method ? method : "";
        head.path = url ? url : "";
        if (head.target.empty()) head.target = head.path;
        MHD_get_connection_values(
            connection, MHD_HEADER_KIND,
            [](void* headers, MHD_ValueKind, const char* name, const char* value) {
            static_cast<HttpHead*>(headers)->headers.emplace_back(name ? name : "", value ? value : "");
            return MHD_YES;
        },
            &head);
        head.localPort = port;
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
            char text[INET6_ADDRSTRLEN] = "";
            const sockaddr* address = info->client_addr;
            if (address && address->sa_family == AF_INET)
                ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
            head.remoteAddress = text;
        }
        // A body whose end could be read two ways is never read: the answer comes at once.
        const std::string fault = FramingFault(head);
        if (!fault.empty()) return Queue(connection, request, handler.Refusal(400, fault), true);
        const std::string length = head.Value("Content-Length");
        const unsigned long long declared = length.empty() ? 0 : std::stoull(length);
        request.refusal = declared > options.maxBody ? std::optional<ConsoleAnswer>(TooLarge()) : handler.JudgeHead(head);
        // A refused request's body, its end known, is passed over unread before the answer, so that
        // a client still sending it reads the answer rather than a reset connection; then the
        // connection ends.
        if (request.refusal && (!head.AnnouncesBody() || declared > kPassOverFactor * options.maxBody))
            return Queue(connection, request, *request.refusal, true);
        return MHD_YES;
    }

    // The whole request goes to a worker; the connection waits, reading nothing, until it answers.
    MHD_Result Dispatch(MHD_Connection* connection, Request& request) {
        {
            std::lock_guard<std::mutex> lock(flightMutex);
            if (stopping)
                return Queue(connection, request, handler.Refusal(503, "The console is stopping."), true);
            ++inFlight;
        }
        request.dispatched = true;
        {
            std::lock_guard<std::mutex> lock(connectionsMutex);
            auto it = connections.find(connection);
            if (it != connections.end()) it->second.awaitingRequest = false;
        }
        MHD_suspend_connection(connection);
        Post({[this, &request] {
                  try {
                      request.answer = handler.Answer(request.head, request.body);
                  } catch (...) {
                      request.answer = handler.Refusal(500, "The request failed inside the console.");
                  }
                  // Noted here, on the worker, so that the library's one thread writes no log.
                  Served(request, request.answer->status);
              },
              [connection] { MHD_resume_connection(connection); }});
        return MHD_YES;
    }

    MHD_Result Queue(MHD_Connection* connection, const Request& request, const ConsoleAnswer& answer, bool close) {
        MHD_Response* response = MHD_create_response_from_buffer(
            answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        MHD_add_response_header(response, "Content-Type", answer.contentType.c_str());
        for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        for (const auto& [name, value] : options.commonHeaders)
            MHD_add_response_header(response, name.c_str(), value.c_str());
        if (close) MHD_add_response_header(response, "Connection", "close");
        const MHD_Result queued = MHD_queue_response(connection, unsigned(answer.status), response);
        MHD_destroy_response(response);
        if (!request.dispatched) Served(request, answer.status);
        return queued;
    }

    void Served(const Request& request, int status) {
        handler.Served(request.head, status,
                       std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - request.headWhole));
    }

    // The answer is sent (or the connection ended): the next request's deadline runs from now.
    static void Completed(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
        Impl& self = *static_cast<Impl*>(cls);
        auto* request = static_cast<Request*>(*context);
        *context = nullptr;
        if (request && request->dispatched) {
            std::lock_guard<std::mutex> lock(self.flightMutex);
            --self.inFlight;
            self.flightDone.notify_all();
        }
        delete request;
        std::lock_guard<std::mutex> lock(self.connectionsMutex);
        auto it = self.connections.find(connection);
        if (it != self.connections.end()) {
            it->second.since = Clock::now();
            it->second.awaitingRequest = true;
        }
    }

    static void Notify(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
        Impl& self = *static_cast<Impl*>(cls);
        std::lock_guard<std::mutex> lock(self.connectionsMutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            self.connections[connection] = Connection{info ? info->connect_fd : -1, Clock::now(), true};
        } else {
            self.connections.erase(connection);
        }
    }

    // --- the server's own threads ---

    // Ends (by shutting its socket, which the library then closes) every connection whose request
    // is not whole within its deadline.
    void SweepDeadlines() {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(connectionsMutex);
        for (auto& [connection, state] : connections) {
            if (!state.awaitingRequest || now - state.since <= options.limits.requestDeadline || state.fd < 0) continue;
            ::shutdown(state.fd, SHUT_RDWR);
            state.awaitingRequest = false;
        }
    }

    // What a worker does for a request: its task, then (once the worker is listed idle again) what
    // lets the request go on.
    struct Job {
        std::function<void()> task;
        std::function<void()> then;
    };
    // A worker of the pool; woken alone, with its job.
    struct Worker {
        std::condition_variable wake;
        Job job;
    };

    // The worker that became idle last takes the job: under a few clients the same few workers
    // draw every page, so that only their allocator arenas keep what a large page needed (a
    // worker's arena keeps its peak), not every worker's in turn; their caches stay warm too.
    void Post(Job job) {
        std::unique_lock<std::mutex> lock(tasksMutex);
        if (idle.empty()) {
            tasks.push_back(std::move(job));
            return;
        }
        Worker* worker = idle.back();
        idle.pop_back();
        worker->job = std::move(job);
        worker->wake.notify_one();
    }

    void Work() {
        Worker self;
        bool listed = false;  // in `idle`
        bool drawn = false;   // has done a job
        std::unique_lock<std::mutex> lock(tasksMutex);
        for (;;) {
            Job job;
            if (listed) {
                self.wake.wait(lock, [&] { return bool(self.job.task) || workersEnd; });
                if (!self.job.task) {
                    idle.erase(std::find(idle.begin(), idle.end(), &self));
                    return;
                }
                listed = false;  // Post took it off the list
                job = std::move(self.job);
                self.job = Job{};
            } else if (!tasks.empty()) {
                job = std::move(tasks.front());
                tasks.pop_front();
            } else if (workersEnd) {
                return;
            } else {
                // A worker that has drawn nothing yet waits under those that have.
                idle.insert(drawn ? idle.end() : idle.begin(), &self);
                listed = true;
                continue;
            }
            lock.unlock();
            job.task();
            drawn = true;
            lock.lock();
            // Listed before the request goes on, so that the client's next request finds this
            // worker idle.
            if (tasks.empty() && !workersEnd) {
                idle.push_back(&self);
                listed = true;
            }
            lock.unlock();
            if (job.then) job.then();
            lock.lock();
        }
    }

    bool Serve() {
        const unsigned idleSeconds =
            unsigned(std::max<long long>(1, (options.limits.keepAliveIdle.count() + 999) / 1000));
        daemon = MHD_start_daemon(
            MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &Access, this,
            MHD_OPTION_LISTEN_SOCKET, MHD_socket(listenFd), MHD_OPTION_CONNECTION_LIMIT,
            unsigned(options.limits.maxConnections), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
            unsigned(options.limits.maxPerClient), MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(options.limits.maxHeadBytes), MHD_OPTION_STRICT_FOR_CLIENT,
            int(1), MHD_OPTION_URI_LOG_CALLBACK, &UriLog, this, MHD_OPTION_NOTIFY_COMPLETED, &Completed, this,
            MHD_OPTION_NOTIFY_CONNECTION, &Notify, this, MHD_OPTION_END);
        if (!daemon) return false;
        for (size_t i = 0; i < std::max<size_t>(1, options.workers); ++i) workers.emplace_back([this] { Work(); });
        {
            std::unique_lock<std::mutex> lock(stopMutex);
            while (!stopRequested) {
                stopChanged.wait_for(lock, kDeadlineSweep);
                SweepDeadlines();
            }
        }
        // No new connection; the requests on their way are answered; then the library stops.
        {
            std::lock_guard<std::mutex> lock(flightMutex);
            stopping = true;
        }
        const MHD_socket quiet = MHD_quiesce_daemon(daemon);
        if (quiet != MHD_INVALID_SOCKET) ::close(quiet);
        listenFd = -1;
        {
            std::unique_lock<std::mutex> lock(flightMutex);
            while (inFlight > 0) {
                flightDone.wait_for(lock, kDeadlineSweep);
                SweepDeadlines();
            }
        }
        MHD_stop_daemon(daemon);
        daemon = nullptr;
        {
            std::lock_guard<std::mutex> lock(tasksMutex);
            workersEnd = true;
            for (Worker* worker : idle) worker->wake.notify_one();
        }
        for (std::thread& worker : workers) worker.join();
        workers.clear();
        return true;
    }

    HttpRequestHandler& handler;
    HttpServerOptions options;
    int listenFd = -1;
    int port = -1;
    MHD_Daemon* daemon = nullptr;

    std::mutex stopMutex;
    std::condition_variable stopChanged;
    bool stopRequested = false;

    std::mutex flightMutex;
    std::condition_variable flightDone;
    bool stopping = false;
    int inFlight = 0;  // requests handed to a worker whose answer is not yet sent

    std::mutex connectionsMutex;
    std::map<MHD_Connection*, Connection> connections;

    std::mutex tasksMutex;
    std::deque<Job> tasks;                    // waiting for a worker
    std::vector<Worker*> idle;                // waiting for a task, the latest last
    bool workersEnd = false;
    std::vector<std::thread> workers;
};

HttpServer::HttpServer(HttpRequestHandler& handler, HttpServerOptions options)
    : m_impl(std::make_unique<Impl>(handler, std::move(options))) {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Bind(int port, std::string& error) {
    if (port < 0 || port > 65535) {
        error = "the port must be 0 to 65535";
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("cannot open a socket: ") + std::strerror(errno);
        return false;
    }
    // Lets a restarted console take its port while old connections linger; on this system it never
    // lets two sockets listen on one port.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The socket is this server's, so its backlog is set here (the library's own backlog option
    // applies only to a socket it makes): the longest the system allows, so that many clients
    // reconnecting at once wait in the queue rather than for their SYN to be sent again.
    static_assert(SOMAXCONN >= 128, "the listen backlog is at least 128");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int failure = errno;
        ::close(fd);
        error = failure == EADDRINUSE ? "port " + std::to_string(port) + " is in use"
                                      : "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                            std::strerror(failure);
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_impl->listenFd = fd;
    m_impl->port = ntohs(address.sin_port);
    return true;
}

int HttpServer::Port() const { return m_impl->port; }

bool HttpServer::Listen() {
    {
        std::lock_guard<std::mutex> lock(m_impl->stopMutex);
        if (m_impl->stopRequested) return true;
    }
    if (m_impl->listenFd < 0) return false;
    return m_impl->Serve();
}

void HttpServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_impl->stopMutex);
        m_impl->stopRequested = true;
    }
    m_impl->stopChanged.notify_all();
}

}  // namespace webconsole
