#include "httpconnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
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
#include <unordered_map>

namespace webconsole {
namespace {

using Clock = std::chrono::steady_clock;

// A body up to this many times the limit is passed over to answer its request; a longer one ends
// the connection. (Only a logged-on browser's body is read at all.)
constexpr size_t kPassOverFactor = 8;

// How often the deadlines of the requests on their way are looked at.
constexpr std::chrono::milliseconds kDeadlineSweep{100};

// The library's memory for one connection: the head is read into the first half, the records of
// its header lines and cookies come from the second. Pages of it that a request does not touch
// are never taken from the system, and all of it goes back when the connection closes.
constexpr size_t kConnectionMemory = 256 * 1024;
// What the records of one header line or one cookie take of it (with their alignment).
constexpr size_t kRecordBytes = 64;
// The part of the second half that a head's records and its cookies' copy may take.
constexpr size_t kRecordBudget = 96 * 1024;

// How often the door looks again at a head that grows by small pieces, and at the deadlines.
constexpr std::chrono::milliseconds kDoorTick{20};
// Connections taken from one listening socket before the door looks at what the others sent.
constexpr size_t kAcceptsAtOnce = 64;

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
    bool session = false;
    bool oneAtATime = false;
    size_t received = 0;                   // body bytes, kept or not
    std::optional<ConsoleAnswer> refusal;  // sent once the body is passed over
    bool dispatched = false;               // handed to a worker (the connection suspended until it answers)
    std::optional<ConsoleAnswer> answer;   // the worker's
};

// A connection the library holds: its socket, since when, and whether its request is still awaited.
struct Connection {
    int fd = -1;
    Clock::time_point since{};
    bool awaitingRequest = true;
};

// A connection at the door, its head not yet whole.
struct Waiting {
    Clock::time_point since{};
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    size_t peeked = 0;  // bytes queued when last looked at
    Clock::time_point peekedAt{};
    uint64_t order = 0;
    bool changed = false;  // bytes came since it was last looked at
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

// Where the head that `bytes` begin with ends (just after its empty line), 0 when it is not whole
// in them. Empty lines before the request line belong to no head, as the library reads them.
size_t HeadEnd(std::string_view bytes, size_t& start) {
    start = 0;
    while (start < bytes.size() && (bytes[start] == '\r' || bytes[start] == '\n')) ++start;
    for (size_t at = bytes.find('\n', start); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
        size_t next = at + 1;
        if (next < bytes.size() && bytes[next] == '\r') ++next;
        if (next < bytes.size() && bytes[next] == '\n') return next + 1;
    }
    return 0;
}

// What the door finds wrong with a whole head before the library reads it: 0 and no text when
// nothing. The library answers a Content-Length that is not a number, and a head whose records
// outgrow its memory, with two replies in one; it drops a header folded onto a further line
// together with that header, so that a folded Content-Length would leave a body to be read as a
// request.
int DoorFault(std::string_view head, size_t maxHeadBytes, std::string& message) {
    if (head.size() > maxHeadBytes) {
        if (head.substr(0, maxHeadBytes).find('\n') == std::string_view::npos) {
            message = "The request's address is longer than this console reads.";
            return 414;
        }
        message = "The request's head is larger than this console reads (" + std::to_string(maxHeadBytes / 1024) +
                  " KB).";
        return 431;
    }
    size_t records = 0;
    bool first = true;
    while (!head.empty()) {
        const size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first || line.empty()) {
            first = false;
            continue;
        }
        if (line[0] == ' ' || line[0] == '\t') {
            message = "A header is folded onto a further line.";
            return 400;
        }
        ++records;
        const size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        if (SameName(name, "Content-Length") &&
            (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos)) {
            message = "The request's Content-Length is not a number.";
            return 400;
        }
        if (SameName(name, "Cookie")) {
            records += size_t(std::count_if(value.begin(), value.end(), [](char c) { return c == ';' || c == ','; }));
            records += value.size() / kRecordBytes + 1;  // the copy the cookies are parsed from
        }
    }
    if (records * kRecordBytes > kRecordBudget) {
        message = "The request names more headers and cookies than this console reads.";
        return 431;
    }
    return 0;
}

std::string ClientAddress(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address && address->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    if (address && address->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

// True when the client has closed its end or the connection is broken.
bool ClientGone(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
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
        for (int fd : listenFds) ::close(fd);
        if (epollFd >= 0) ::close(epollFd);
    }

    // --- the door, on a thread of its own ---

    void Door() {
        std::vector<char> peek(options.limits.maxHeadBytes + 4);
        epoll_event events[64];
        Clock::time_point lastTick = Clock::now();
        while (!doorEnd.load()) {
            const int n = ::epoll_wait(epollFd, events, 64, int(kDoorTick.count()));
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (std::find(listenFds.begin(), listenFds.end(), fd) != listenFds.end())
                    Accept(fd, peek);
                else
                    Look(fd, (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0, peek);
            }
            const Clock::time_point now = Clock::now();
            if (now - lastTick >= kDoorTick) {
                lastTick = now;
                std::vector<int> late, changed;
                for (const auto& [fd, state] : waiting) {
                    if (now - state.since > options.limits.requestDeadline)
                        late.push_back(fd);
                    else if (state.changed)
                        changed.push_back(fd);
                }
                for (int fd : late) Drop(fd);
                for (int fd : changed) Look(fd, false, peek, true);
            }
        }
        for (auto& [fd, state] : waiting) ::close(fd);
        waiting.clear();
        waitingOrder.clear();
        for (int fd : listenFds) ::close(fd);
        listenFds.clear();
    }

    void Accept(int listenFd, std::vector<char>& peek) {
        for (size_t taken = 0;;) {
            Waiting state;
            state.addressLength = sizeof state.address;
            const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&state.address), &state.addressLength,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;  // none left (or the system is out of descriptors: the next tick tries again)
            epoll_event event{};
            event.events = EPOLLIN | EPOLLRDHUP;
            event.data.fd = fd;
            if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
                ::close(fd);
                continue;
            }
            state.since = Clock::now();
            state.order = ++accepted;
            waiting[fd] = state;
            waitingOrder.emplace_back(state.order, fd);
            // The connection that has waited longest makes room: a browser sends its head at once,
            // so it is never the one waiting longest for long. What it has sent is looked at
            // first: a whole head goes on.
            while (waiting.size() > options.limits.maxWaiting && !waitingOrder.empty()) {
                const auto [order, oldest] = waitingOrder.front();
                waitingOrder.pop_front();
                auto it = waiting.find(oldest);
                if (it == waiting.end() || it->second.order != order) continue;
                Look(oldest, false, peek, true);
                if (waiting.count(oldest)) Drop(oldest);
            }
            // Bounded, so that the heads of those accepted are looked at between the arrivals.
            if (++taken >= kAcceptsAtOnce) return;
        }
    }

    void Drop(int fd) {
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        waiting.erase(fd);
        if (waitingOrder.size() > 4 * (waiting.size() + 16)) {  // forget the entries of closed connections
            std::erase_if(waitingOrder, [&](const auto& entry) {
                auto it = waiting.find(entry.second);
                return it == waiting.end() || it->second.order != entry.first;
            });
        }
    }

    // Looks at what a waiting connection has sent: hands it on once its head is whole. A head that
    // grows by small pieces is looked at again on the next tick, not at every piece.
    void Look(int fd, bool hungUp, std::vector<char>& peek, bool onTick = false) {
        auto it = waiting.find(fd);
        if (it == waiting.end()) return;
        Waiting& state = it->second;
        if (onTick) state.changed = false;
        int queued = 0;
        if (::ioctl(fd, FIONREAD, &queued) != 0 || (queued == 0 && hungUp)) return Drop(fd);
        const Clock::time_point now = Clock::now();
        if (!hungUp && (size_t(queued) == state.peeked || queued == 0)) return;
        if (!onTick && !hungUp && state.peeked > 0 && size_t(queued) < 2 * state.peeked && size_t(queued) < peek.size() &&
            now - state.peekedAt < kDoorTick) {
            state.changed = true;
            return;
        }
        const ssize_t got = ::recv(fd, peek.data(), peek.size(), MSG_PEEK);
        if (got <= 0) return Drop(fd);
        state.peeked = size_t(got);
        state.peekedAt = now;
        state.changed = false;
        const std::string_view bytes(peek.data(), size_t(got));
        size_t start = 0;
        const size_t end = HeadEnd(bytes, start);
        std::string message;
        int status = 0;
        if (end)
            status = DoorFault(bytes.substr(start, end - start), options.limits.maxHeadBytes, message);
        else if (size_t(got) == peek.size())
            status = DoorFault(bytes, options.limits.maxHeadBytes, message);
        else if (hungUp)
            return Drop(fd);  // the client has stopped sending before its head was whole
        if (status) return Refuse(fd, status, message);
        if (!end) return;
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
        const Waiting handed = state;
        waiting.erase(it);
        // On failure (the library at its limit) the library closes the socket.
        MHD_add_connection(daemon, fd, reinterpret_cast<const sockaddr*>(&handed.address), handed.addressLength);
    }

    // The door's own answer: what the client sent so far is read and dropped (so that closing does
    // not reset the answer away), then one answer with the console's headers, then the end.
    void Refuse(int fd, int status, const std::string& message) {
        char sink[16384];
        for (size_t drained = 0; drained < (1u << 20);) {
            const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n <= 0) break;
            drained += size_t(n);
        }
        const ConsoleAnswer answer = handler.Refusal(status, message);
        std::string text = "HTTP/1.1 " + std::to_string(status) + " " + MHD_get_reason_phrase_for(unsigned(status)) +
                           "\r\nContent-Type: " + answer.contentType +
                           "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n";
        for (const auto& [name, value] : options.commonHeaders) text += name + ": " + value + "\r\n";
        text += "Connection: close\r\n\r\n" + answer.body;
        (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(fd, SHUT_WR);
        const std::string client = ClientAddress(reinterpret_cast<const sockaddr*>(&waiting[fd].address));
        Drop(fd);
        handler.Note("calhost: a request from " + client + " refused before it was read: " + std::to_string(status) +
                     " " + message);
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
                request->body.shrink_to_fit();
            }
            if (!request->refusal) request->body.append(data, *size);
            *size = 0;
            return MHD_YES;
        }
        if (request->answer) return self.Queue(connection, *request, *request->answer);
        if (request->refusal) return self.Queue(connection, *request, *request->refusal);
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
        if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            head.remoteAddress = ClientAddress(info->client_addr);
        // A body whose end could be read two ways is never read: the answer comes at once.
        const std::string fault = FramingFault(head);
        if (!fault.empty()) return Queue(connection, request, handler.Refusal(400, fault));
        HeadVerdict verdict = handler.JudgeHead(head);
        if (!verdict.answer && !verdict.session && head.AnnouncesBody())
            verdict.answer =
                handler.Refusal(403, "This console reads the body of a request only from a browser that is logged on.");
        // Answered from its head: no "100 Continue" is sent, and its body is never read.
        if (verdict.answer) return Queue(connection, request, *verdict.answer);
        // A logged-on browser's body too large is passed over before its answer, so that the
        // browser, still sending, reads the answer; one far too large is answered at once.
        const std::string length = head.Value("Content-Length");
        const unsigned long long declared = length.empty() ? 0 : std::stoull(length);
        if (declared > kPassOverFactor * options.maxBody) return Queue(connection, request, TooLarge());
        if (declared > options.maxBody) request.refusal = TooLarge();
        request.session = verdict.session;
        request.oneAtATime = verdict.oneAtATime;
        return MHD_YES;
    }

    // The whole request goes to a worker; the connection waits, reading nothing, until it answers.
    MHD_Result Dispatch(MHD_Connection* connection, Request& request) {
        {
            std::lock_guard<std::mutex> lock(flightMutex);
            if (stopping) return Queue(connection, request, handler.Refusal(503, "The console is stopping."));
            ++inFlight;
        }
        request.dispatched = true;
        int fd = -1;
        {
            std::lock_guard<std::mutex> lock(connectionsMutex);
            auto it = connections.find(connection);
            if (it != connections.end()) {
                it->second.awaitingRequest = false;
                fd = it->second.fd;
            }
        }
        MHD_suspend_connection(connection);
        Post({[this, &request](bool draw) {
                  if (!draw) {
                      request.answer = handler.Refusal(503, "The console is stopping.");
                  } else {
                      try {
                          request.answer = handler.Answer(request.head, request.body);
                      } catch (...) {
                          request.answer = handler.Refusal(500, "The request failed inside the console.");
                      }
                  }
                  request.body.clear();
                  request.body.shrink_to_fit();
                  // Noted here, on the worker, so that the library's one thread writes no log.
                  Served(request, request.answer->status);
              },
              [connection] { MHD_resume_connection(connection); }, request.oneAtATime, fd});
        return MHD_YES;
    }

    // Every answer ends its connection.
    MHD_Result Queue(MHD_Connection* connection, const Request& request, const ConsoleAnswer& answer) {
        MHD_Response* response = MHD_create_response_from_buffer(
            answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
        if (!response) return MHD_NO;
        MHD_add_response_header(response, "Content-Type", answer.contentType.c_str());
        for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
        for (const auto& [name, value] : options.commonHeaders)
            MHD_add_response_header(response, name.c_str(), value.c_str());
        MHD_add_response_header(response, "Connection", "close");
        const MHD_Result queued = MHD_queue_response(connection, unsigned(answer.status), response);
        MHD_destroy_response(response);
        if (!request.dispatched) Served(request, answer.status);
        {
            std::lock_guard<std::mutex> lock(connectionsMutex);
            auto it = connections.find(connection);
            if (it != connections.end()) it->second.awaitingRequest = false;
        }
        return queued;
    }

    void Served(const Request& request, int status) {
        handler.Served(request.head, status,
                       std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - request.headWhole));
    }

    static void Completed(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
        Impl& self = *static_cast<Impl*>(cls);
        auto* request = static_cast<Request*>(*context);
        *context = nullptr;
        if (request && request->dispatched) {
            std::lock_guard<std::mutex> lock(self.flightMutex);
            --self.inFlight;
            self.flightDone.notify_all();
        }
        delete request;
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

    // What a worker does for a request: its task (told whether to draw the page at all), then (once
    // the worker is listed idle again) what lets the request go on.
    struct Job {
        std::function<void(bool draw)> task;
        std::function<void()> then;
        bool oneAtATime = false;
        int fd = -1;  // the client's socket
    };
    // A worker of the pool; woken alone, with its job.
    struct Worker {
        std::condition_variable wake;
        Job job;
    };

    // A request taken one at a time waits in its own queue, holding no worker, until the one
    // before it is answered.
    void Post(Job job) {
        std::unique_lock<std::mutex> lock(tasksMutex);
        if (job.oneAtATime) {
            if (oneAtATimeBusy) {
                oneAtATimeQueue.push_back(std::move(job));
                return;
            }
            oneAtATimeBusy = true;
        }
        PostLocked(std::move(job));
    }

    // The worker that became idle last takes the job: under a few clients the same few workers
    // draw every page, so that only their allocator arenas keep what a large page needed (a
    // worker's arena keeps its peak), not every worker's in turn; their caches stay warm too.
    void PostLocked(Job job) {
        if (idle.empty()) {
            tasks.push_back(std::move(job));
            return;
        }
        Worker* worker = idle.back();
        idle.pop_back();
        worker->job = std::move(job);
        worker->wake.notify_one();
    }

    // A page is drawn unless the server is ending at once, or is stopping and its client is gone.
    bool ShouldDraw(const Job& job) const {
        if (abandon.load()) return false;
        return !(draining.load() && ClientGone(job.fd));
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
            job.task(ShouldDraw(job));
            drawn = true;
            lock.lock();
            if (job.oneAtATime) {
                if (oneAtATimeQueue.empty()) {
                    oneAtATimeBusy = false;
                } else {
                    Job next = std::move(oneAtATimeQueue.front());
                    oneAtATimeQueue.pop_front();
                    PostLocked(std::move(next));
                }
            }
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
        const unsigned deadlineSeconds =
            unsigned(std::max<long long>(1, (options.limits.requestDeadline.count() + 999) / 1000));
        daemon = MHD_start_daemon(
            MHD_USE_NO_LISTEN_SOCKET | MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ITC | MHD_ALLOW_SUSPEND_RESUME, 0,
            nullptr, nullptr, &Access, this, MHD_OPTION_CONNECTION_LIMIT, unsigned(options.limits.maxConnections),
            MHD_OPTION_CONNECTION_TIMEOUT, deadlineSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
            MHD_OPTION_STRICT_FOR_CLIENT, int(0), MHD_OPTION_URI_LOG_CALLBACK, &UriLog, this,
            MHD_OPTION_NOTIFY_COMPLETED, &Completed, this, MHD_OPTION_NOTIFY_CONNECTION, &Notify, this, MHD_OPTION_END);
        if (!daemon) return false;
        for (size_t i = 0; i < std::max<size_t>(1, options.workers); ++i) workers.emplace_back([this] { Work(); });
        std::thread door([this] { Door(); });
        {
            std::unique_lock<std::mutex> lock(stopMutex);
            while (!stopRequested) {
                stopChanged.wait_for(lock, kDeadlineSweep);
                lock.unlock();
                SweepDeadlines();
                lock.lock();
            }
        }
        // No new connection; the requests on their way are answered, for at most the drain limit;
        // then the library stops.
        {
            std::lock_guard<std::mutex> lock(flightMutex);
            stopping = true;
        }
        draining = true;
        doorEnd = true;
        door.join();
        const Clock::time_point drainEnd = Clock::now() + options.drainLimit;
        {
            std::unique_lock<std::mutex> lock(flightMutex);
            while (inFlight > 0 && !abandon.load() && Clock::now() < drainEnd) {
                flightDone.wait_for(lock, kDeadlineSweep);
                lock.unlock();
                SweepDeadlines();
                lock.lock();
            }
            if (inFlight > 0) {
                // Pages still being drawn hold this server: it is left as it is, for the process to end.
                abandoned = true;
                abandon = true;
                return true;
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

    // Listens on the loopback address of that family at the port; the socket, or -1 with errno.
    static int ListenAt(int family, int port) {
        const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        // Lets a restarted console take its port while old connections linger; on this system it
        // never lets two sockets listen on one port.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(uint16_t(port));
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *v4;
        } else {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(uint16_t(port));
            v6->sin6_addr = in6addr_loopback;
            length = sizeof *v6;
        }
        // The longest backlog the system allows, so that many clients reconnecting at once wait in
        // the queue rather than for their SYN to be sent again.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            const int failure = errno;
            ::close(fd);
            errno = failure;
            return -1;
        }
        return fd;
    }

    static int PortOf(int fd) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    HttpRequestHandler& handler;
    HttpServerOptions options;
    std::vector<int> listenFds;
    int epollFd = -1;
    int port = -1;
    MHD_Daemon* daemon = nullptr;

    // The door's, on its thread only.
    std::unordered_map<int, Waiting> waiting;
    std::deque<std::pair<uint64_t, int>> waitingOrder;  // by arrival; entries of closed connections skipped
    uint64_t accepted = 0;
    std::atomic<bool> doorEnd{false};

    std::mutex stopMutex;
    std::condition_variable stopChanged;
    bool stopRequested = false;

    std::mutex flightMutex;
    std::condition_variable flightDone;
    bool stopping = false;
    int inFlight = 0;  // requests handed to a worker whose answer is not yet sent
    std::atomic<bool> draining{false};
    std::atomic<bool> abandon{false};
    bool abandoned = false;

    std::mutex connectionsMutex;
    std::map<MHD_Connection*, Connection> connections;

    std::mutex tasksMutex;
    std::deque<Job> tasks;                    // waiting for a worker
    std::vector<Worker*> idle;                // waiting for a task, the latest last
    std::deque<Job> oneAtATimeQueue;          // waiting for their turn
    bool oneAtATimeBusy = false;              // one of them is posted or being answered
    bool workersEnd = false;
    std::vector<std::thread> workers;
};

HttpServer::HttpServer(HttpRequestHandler& handler, HttpServerOptions options)
    : m_impl(std::make_unique<Impl>(handler, std::move(options))) {}

HttpServer::~HttpServer() {
    Stop();
    // A server that gave up on its requests is destroyed only once they are answered.
    Impl& impl = *m_impl;
    if (!impl.abandoned) return;
    {
        std::unique_lock<std::mutex> lock(impl.flightMutex);
        impl.flightDone.wait(lock, [&] { return impl.inFlight == 0; });
    }
    MHD_stop_daemon(impl.daemon);
    {
        std::lock_guard<std::mutex> lock(impl.tasksMutex);
        impl.workersEnd = true;
        for (Impl::Worker* worker : impl.idle) worker->wake.notify_one();
    }
    for (std::thread& worker : impl.workers) worker.join();
}

bool HttpServer::Bind(int port, std::string& error) {
    if (port < 0 || port > 65535) {
        error = "the port must be 0 to 65535";
        return false;
    }
    // A free port is one free on both addresses: a few are tried.
    for (int attempt = 0; attempt < (port == 0 ? 32 : 1); ++attempt) {
        const int v4 = Impl::ListenAt(AF_INET, port);
        if (v4 < 0) {
            const int failure = errno;
            error = failure == EADDRINUSE ? "port " + std::to_string(port) + " is in use"
                                          : "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                                std::strerror(failure);
            return false;
        }
        const int chosen = Impl::PortOf(v4);
        const int v6 = Impl::ListenAt(AF_INET6, chosen);
        if (v6 < 0 && errno == EADDRINUSE) {
            ::close(v4);
            error = "port " + std::to_string(chosen) + " is in use";
            continue;
        }
        // Without an IPv6 loopback on this system, no other program can answer at [::1] either.
        m_impl->listenFds = {v4};
        if (v6 >= 0) m_impl->listenFds.push_back(v6);
        m_impl->port = chosen;
        m_impl->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        for (int fd : m_impl->listenFds) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            ::epoll_ctl(m_impl->epollFd, EPOLL_CTL_ADD, fd, &event);
        }
        return true;
    }
    return false;
}

int HttpServer::Port() const { return m_impl->port; }

bool HttpServer::Listen() {
    {
        std::lock_guard<std::mutex> lock(m_impl->stopMutex);
        if (m_impl->stopRequested) return true;
    }
    if (m_impl->listenFds.empty()) return false;
    return m_impl->Serve();
}

void HttpServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_impl->stopMutex);
        m_impl->stopRequested = true;
    }
    m_impl->stopChanged.notify_all();
}

void HttpServer::StopNow() {
    m_impl->abandon = true;
    Stop();
    m_impl->flightDone.notify_all();
}

bool HttpServer::Abandoned() const { return m_impl->abandoned; }

}  // namespace webconsole
