#include "httpconnection.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace webconsole {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The threads of the event loop that carry every connection's reads and writes.
constexpr int kLoopThreads = 2;
// How long the answer of a request may take to be written to its client.
constexpr std::chrono::seconds kWriteDeadline{60};
// After a last answer, what the client still sends is read and dropped for at most this long and
// at most this many times the body limit, so that closing does not reset the answer away.
constexpr std::chrono::seconds kLinger{2};
constexpr size_t kLingerFactor = 8;
constexpr size_t kLingerRead = 16 * 1024;
// The most of a head read at once.
constexpr size_t kHeadRead = 4 * 1024;
// Beyond the head limit, what a connection's read buffer may hold (the start of a body read
// with the head, a linger read).
constexpr size_t kBufferSlack = 16 * 1024;
// A connection's buffer larger than this is given back between requests.
constexpr size_t kKeptBuffer = 8 * 1024;
// Connections taken from the queue of a listening socket at once.
constexpr size_t kAcceptsAtOnce = 128;
// When the system has no descriptor left for a new connection, accepting is tried again after this.
constexpr std::chrono::milliseconds kAcceptRetry{50};
// How often the drain looks at the time.
constexpr std::chrono::milliseconds kDrainTick{100};

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Text(std::string_view text) { return std::string(text.data(), text.size()); }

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

// The path of a request target ("/a%20b?x" gives "/a b"): "%XX" becomes its byte.
std::string DecodedPath(std::string_view target) {
    target = target.substr(0, target.find('?'));
    const auto hex = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    };
    std::string path;
    path.reserve(target.size());
    for (size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size() && std::isxdigit(static_cast<unsigned char>(target[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(target[i + 2]))) {
            path += char(hex(target[i + 1]) * 16 + hex(target[i + 2]));
            i += 2;
        } else {
            path += target[i];
        }
    }
    return path;
}

// Whether the request line stands whole at the start of these bytes, as the library reads it.
bool RequestLineWhole(asio::const_buffer bytes) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(std::numeric_limits<std::uint32_t>::max());
    parser.eager(false);
    beast::error_code ec;
    parser.put(bytes, ec);
    return !parser.get().target().empty();
}

// True for a failure the HTTP library found in what the client sent (not the connection's end).
bool IsHttpFault(const beast::error_code& ec) {
    static const boost::system::error_category& category = make_error_code(http::error::bad_method).category();
    return ec.category() == category && ec != http::error::end_of_stream && ec != http::error::partial_message &&
           ec != http::error::need_more;
}

// True when the client has closed its end or the connection is broken.
bool ClientGone(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

bool Holds(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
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
    class Connection;

    Impl(HttpRequestHandler& h, HttpServerOptions o)
        : handler(h), options(std::move(o)), loop(std::make_unique<asio::io_context>(kLoopThreads)) {}

    ~Impl() {
        // Connections still held by the loop's handlers end with it, while the server's state is here.
        listeners.clear();
        loop.reset();
    }

    // --- connections ---

    // Lists a connection among those that make room (not yet taken by the handler, or closing),
    // the latest last; when more than the cap are listed, the one listed longest is closed.
    void List(Connection& connection);
    // Takes a connection off that list.
    void Unlist(Connection& connection);
    void Opened(Connection& connection);
    void Closed(Connection& connection);

    bool Stopping() const { return draining.load(); }

    // A request taken to a worker; false once the server is stopping.
    bool BeginFlight() {
        std::lock_guard<std::mutex> lock(flightMutex);
        if (stopping) return false;
        ++inFlight;
        return true;
    }
    // Its answer written, or its connection gone.
    void EndFlight() {
        std::lock_guard<std::mutex> lock(flightMutex);
        --inFlight;
        flightDone.notify_all();
    }

    // --- listening ---

    struct Listener {
        explicit Listener(asio::io_context& loop) : acceptor(asio::make_strand(loop)), retry(acceptor.get_executor()) {}
        tcp::acceptor acceptor;
        asio::steady_timer retry;
    };

    // Listens on the loopback address of that family at the port; false with the failure.
    bool ListenAt(Listener& listener, bool v6, int port, beast::error_code& ec) {
        tcp::acceptor& acceptor = listener.acceptor;
        const tcp::endpoint endpoint(v6 ? asio::ip::address(asio::ip::address_v6::loopback())
                                        : asio::ip::address(asio::ip::address_v4::loopback()),
                                     uint16_t(port));
        acceptor.open(endpoint.protocol(), ec);
        if (ec) return false;
        // Lets a restarted console take its port while old connections linger; on this system it
        // never lets two sockets listen on one port.
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (v6) acceptor.set_option(asio::ip::v6_only(true), ec);
        // The longest backlog the system allows, so that many clients connecting at once wait in
        // the queue rather than for their SYN to be sent again.
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) acceptor.non_blocking(true, ec);
        if (ec) {
            beast::error_code ignored;
            acceptor.close(ignored);
            return false;
        }
        return true;
    }

    void Accept(Listener& listener);

    // --- the pool of workers ---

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

    // --- serving ---

    bool Serve();
    // Every open connection that is not answering a request is closed.
    void CloseIdleConnections();
    // Ends the event loop and the workers (nothing is in flight any more).
    void Shutdown() {
        work.reset();
        loop->stop();
        for (std::thread& thread : loopThreads) thread.join();
        loopThreads.clear();
        {
            std::lock_guard<std::mutex> lock(tasksMutex);
            workersEnd = true;
            for (Worker* worker : idle) worker->wake.notify_one();
        }
        for (std::thread& worker : workers) worker.join();
        workers.clear();
    }

    HttpRequestHandler& handler;
    HttpServerOptions options;
    int port = -1;

    std::mutex stopMutex;
    std::condition_variable stopChanged;
    bool stopRequested = false;

    std::mutex flightMutex;
    std::condition_variable flightDone;
    bool stopping = false;
    int inFlight = 0;  // requests taken to a worker whose answer is not yet written
    std::atomic<bool> draining{false};
    std::atomic<bool> abandon{false};
    bool abandoned = false;

    // The connections: all that are open, and those that make room for others (not yet taken by
    // the handler, or closing), the oldest first. A connection takes itself off both before it
    // is gone.
    std::mutex connectionsMutex;
    std::unordered_set<Connection*> open;
    std::list<Connection*> waiting;

    std::mutex tasksMutex;
    std::deque<Job> tasks;            // waiting for a worker
    std::vector<Worker*> idle;        // waiting for a task, the latest last
    std::deque<Job> oneAtATimeQueue;  // waiting for their turn
    bool oneAtATimeBusy = false;      // one of them is posted or being answered
    bool workersEnd = false;
    std::vector<std::thread> workers;

    // Last, so that it ends first: its handlers hold the connections.
    std::unique_ptr<asio::io_context> loop;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::thread> loopThreads;
};

// One connection, from its accept to its close; everything it does runs on its own strand.
class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Impl& server, tcp::socket socket)
        : m_server(server), m_stream(std::move(socket)), m_buffer(server.options.limits.maxHeadBytes + kBufferSlack) {}

    ~Connection() {
        m_server.Closed(*this);
        if (m_inFlight) m_server.EndFlight();
    }

    void Start() {
        beast::error_code ec;
        m_stream.socket().set_option(tcp::no_delay(true), ec);
        const tcp::endpoint remote = m_stream.socket().remote_endpoint(ec);
        if (!ec) m_remote = remote.address().to_string();
        m_server.Opened(*this);
        m_server.List(*this);
        NextRequest(true);
    }

    // The oldest of those listed makes room for a newer one: a closing one at once, one waiting
    // for its head between two pieces of it (a head already read whole is answered first), one
    // being answered after its answer; not one the handler has taken meanwhile. One whose head
    // has come but is not read yet goes to the back of the list instead, once.
    void Drop() {
        if (m_phase == Phase::Lingering) return Close();
        if (m_trusted) return;
        beast::error_code ec;
        if (m_phase == Phase::Head && !m_spared && m_stream.socket().available(ec) > 0 && !ec) {
            m_spared = true;
            return m_server.List(*this);
        }
        m_dropping = true;
        if (m_phase == Phase::Head) m_stream.socket().cancel(ec);
    }
    // The server stops: what is not answering a request ends now.
    void StopServing() {
        if (m_phase == Phase::Head || m_phase == Phase::Lingering) Close();
    }

    asio::any_io_executor Executor() { return m_stream.get_executor(); }

    // Its place among those waiting, under the server's lock of its connections.
    std::list<Connection*>::iterator waitingAt;
    bool listed = false;

private:
    enum class Phase { Head, Body, Working, Writing, Lingering, Closed };

    HttpRequestHandler& Handler() { return m_server.handler; }
    const ConnectionLimits& Limits() const { return m_server.options.limits; }

    // Waits for the next request on the connection: at once on a new one (or with bytes of it
    // already read), else for its first bytes within the keep-alive time.
    void NextRequest(bool fresh) {
        if (m_server.Stopping() || m_dropping) return Close();
        m_phase = Phase::Head;
        m_head = HttpHead{};
        m_headBytes = 0;
        m_parser.emplace();
        m_parser->header_limit(uint32_t(std::min<size_t>(Limits().maxHeadBytes, std::numeric_limits<uint32_t>::max())));
        // The body's size is judged from the head, before the body is read. (No limit is the
        // largest one: this version of the library compares a length with an empty limit as larger.)
        m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        m_idle = !fresh && m_buffer.size() == 0;
        if (m_idle) {
            m_stream.expires_after(Limits().keepAliveIdle);
            return ReadHead();
        }
        m_requestStart = Clock::now();
        m_stream.expires_at(m_requestStart + Limits().requestDeadline);
        m_buffer.size() > 0 ? ParseHead() : ReadHead();
    }

    // Reads what has come of the head, and hands it to the parser; the bytes of a request that
    // came after an idle wait set its deadline. (Read a piece at a time, so that a connection
    // that makes room for another is closed between two pieces.)
    void ReadHead() {
        if (m_dropping) return Close();
        const size_t room = m_buffer.max_size() - m_buffer.size();
        if (room == 0) return OnHead(http::error::buffer_overflow);
        m_stream.async_read_some(m_buffer.prepare(std::min(room, kHeadRead)),
                                 [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->m_buffer.commit(n);
            if (ec) return self->Close();  // the client has gone, its time is up, or it made room
            if (self->m_idle) {
                self->m_idle = false;
                self->m_requestStart = Clock::now();
                self->m_stream.expires_at(self->m_requestStart + self->Limits().requestDeadline);
            }
            self->ParseHead();
        });
    }

    // The parser takes what it can of the bytes read; the head's size counts every byte it took
    // and those it waits to take (its own limit counts from the last line it took).
    void ParseHead() {
        beast::error_code ec;
        const size_t used = m_parser->put(m_buffer.data(), ec);
        m_buffer.consume(used);
        m_headBytes += used;
        const bool tooLarge = m_headBytes + (ec == http::error::need_more ? m_buffer.size() : 0) > Limits().maxHeadBytes;
        if (tooLarge && (!ec || ec == http::error::need_more)) return OnHead(http::error::header_limit);
        if (ec == http::error::need_more) return ReadHead();
        OnHead(ec);
    }

    void OnHead(beast::error_code ec) {
        if (ec) return Unreadable(ec);
        m_headWhole = Clock::now();
        const http::request<http::string_body>& message = m_parser->get();
        m_head.method = Text(message.method_string());
        m_head.target = Text(message.target());
        m_head.path = DecodedPath(m_head.target);
        for (const auto& field : message) m_head.headers.emplace_back(Text(field.name_string()), Text(field.value()));
        m_head.remoteAddress = m_remote;
        m_head.localPort = m_server.port;
        m_keepAlive = message.keep_alive();

        // A body whose end could be read two ways is never read: the answer comes at once.
        const std::string fault = FramingFault(m_head);
        if (!fault.empty()) return AnswerFromHead(Handler().Refusal(400, fault));
        HeadVerdict verdict = Handler().JudgeHead(m_head);
        if (!verdict.answer && !verdict.session && m_head.AnnouncesBody())
            verdict.answer =
                Handler().Refusal(403, "This console reads the body of a request only from a browser that is logged on.");
        // Answered from its head: no "100 Continue" is sent, and its body is never read.
        if (verdict.answer) return AnswerFromHead(std::move(*verdict.answer));
        // A client the handler takes is no longer one of those that make room for others.
        if (!m_trusted) m_server.Unlist(*this);
        m_trusted = true;
        m_dropping = false;
        m_oneAtATime = verdict.oneAtATime;
        if (m_parser->content_length() && *m_parser->content_length() > m_server.options.maxBody)
            return AnswerFromHead(TooLarge());
        if (m_parser->is_done()) return Dispatch();
        m_phase = Phase::Body;
        m_parser->body_limit(m_server.options.maxBody);
        const auto expect = message.find(http::field::expect);
        if (message.version() >= 11 && expect != message.end() && SameName(expect->value(), "100-continue")) {
            m_interim.emplace(http::status::continue_, 11);
            return http::async_write(m_stream, *m_interim, [self = shared_from_this()](beast::error_code ec, size_t) {
                self->m_interim.reset();
                if (ec) return self->Close();
                self->ReadBody();
            });
        }
        ReadBody();
    }

    void ReadBody() {
        http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec == http::error::body_limit) return self->AnswerFromHead(self->TooLarge());
            if (IsHttpFault(ec))
                return self->AnswerFromHead(self->Handler().Refusal(400, "The request's body could not be read."));
            if (ec) return self->Close();
            self->Dispatch();
        });
    }

    ConsoleAnswer TooLarge() {
        return Handler().Refusal(413, "The request is larger than this console accepts (1 MiB).");
    }

    // A request the library could not read: the connection's end, or one refusal with a line in
    // the log.
    void Unreadable(beast::error_code ec) {
        if (!IsHttpFault(ec) && ec != http::error::buffer_overflow) return Close();
        int status = 400;
        std::string message = "The request is not HTTP this console reads (" + ec.message() + ").";
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            const bool lineWhole = !m_parser->get().target().empty() || RequestLineWhole(m_buffer.data());
            status = lineWhole ? 431 : 414;
            message = lineWhole ? "The request's head is larger than this console reads (" +
                                      std::to_string(Limits().maxHeadBytes / 1024) + " KB)."
                                : std::string("The request's address is longer than this console reads.");
        }
        Handler().Note("calhost: a request from " + m_remote + " refused before it was read: " + std::to_string(status) +
                       " " + message);
        m_keepAlive = false;
        Write(Handler().Refusal(status, message), false);
    }

    // The answer to a request judged from its head (its body, if any, unread): the connection
    // goes on only after an answer that refuses nothing to a request without a body.
    void AnswerFromHead(ConsoleAnswer answer) {
        const bool goOn = answer.status < 400 && !m_head.AnnouncesBody() && m_keepAlive;
        Handler().Served(m_head, answer.status,
                         std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_headWhole));
        Write(std::move(answer), goOn);
    }

    // The whole request goes to a worker; the connection reads nothing until it answers.
    void Dispatch() {
        m_phase = Phase::Working;
        m_stream.expires_never();
        if (!m_server.BeginFlight()) return AnswerFromHead(Handler().Refusal(503, "The console is stopping."));
        m_inFlight = true;
        m_body = std::move(m_parser->get().body());
        m_parser.reset();
        auto answer = std::make_shared<ConsoleAnswer>();
        auto self = shared_from_this();
        m_server.Post({[self, answer](bool draw) {
                           HttpRequestHandler& handler = self->Handler();
                           if (!draw) {
                               *answer = handler.Refusal(503, "The console is stopping.");
                           } else {
                               try {
                                   *answer = handler.Answer(self->m_head, self->m_body);
                               } catch (...) {
                                   *answer = handler.Refusal(500, "The request failed inside the console.");
                               }
                           }
                           self->m_body = std::string();
                           handler.Served(self->m_head, answer->status,
                                          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                                                self->m_headWhole));
                       },
                       [self, answer] {
                           asio::post(self->Executor(), [self, answer] { self->Write(std::move(*answer), self->m_keepAlive); });
                       },
                       m_oneAtATime, m_stream.socket().native_handle()});
    }

    // Writes one answer, from its own text, with the common headers.
    void Write(ConsoleAnswer answer, bool goOn) {
        m_phase = Phase::Writing;
        m_parser.reset();
        m_goOn = goOn && !m_server.Stopping();
        m_response.emplace();
        http::response<http::string_body>& response = *m_response;
        response.version(11);
        response.result(unsigned(answer.status));
        response.set(http::field::content_type, answer.contentType);
        // A header that would end its line early is not sent.
        for (const auto& [name, value] : answer.headers)
            if (!Holds(name, "\r\n:") && !Holds(value, "\r\n")) response.insert(name, value);
        for (const auto& [name, value] : m_server.options.commonHeaders) response.insert(name, value);
        response.keep_alive(m_goOn);
        if (m_head.method == "HEAD") {
            response.content_length(answer.body.size());
        } else {
            response.body() = std::move(answer.body);
            response.prepare_payload();
        }
        m_stream.expires_after(kWriteDeadline);
        http::async_write(m_stream, response, [self = shared_from_this()](beast::error_code ec, size_t) {
            self->OnWritten(ec);
        });
    }

    void OnWritten(beast::error_code ec) {
        m_response.reset();
        if (m_inFlight) {
            m_inFlight = false;
            m_server.EndFlight();
        }
        if (ec || m_dropping) return Close();
        if (!m_goOn || m_server.Stopping()) return Linger();
        if (m_buffer.size() == 0 && m_buffer.capacity() > kKeptBuffer) m_buffer.shrink_to_fit();
        NextRequest(false);
    }

    // The last answer is written: the connection's sending side ends, and what the client still
    // sends is read and dropped for a while, so that closing does not reset the answer away.
    void Linger() {
        m_phase = Phase::Lingering;
        m_head = HttpHead{};
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return Close();
        m_server.List(*this);
        m_buffer.clear();
        m_lingerLeft = kLingerFactor * m_server.options.maxBody;
        m_stream.expires_after(kLinger);
        ReadAndDrop();
    }

    void ReadAndDrop() {
        m_stream.async_read_some(m_buffer.prepare(kLingerRead), [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec || n >= self->m_lingerLeft) return self->Close();
            self->m_lingerLeft -= n;
            self->ReadAndDrop();
        });
    }

    void Close() {
        if (m_phase == Phase::Closed) return;
        m_phase = Phase::Closed;
        m_server.Unlist(*this);
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        m_stream.close();
    }

    Impl& m_server;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::string m_remote;
    Phase m_phase = Phase::Head;
    bool m_trusted = false;  // has carried a request the handler took
    bool m_dropping = false;  // makes room for another: closed before its next piece or request
    bool m_spared = false;    // sent to the back of the list once, its head on its way
    bool m_idle = false;      // waits for the first bytes of a request after another

    // The request on its way.
    std::optional<http::request_parser<http::string_body>> m_parser;
    HttpHead m_head;
    std::string m_body;
    size_t m_headBytes = 0;  // of the head, taken by the parser
    Clock::time_point m_requestStart{}, m_headWhole{};
    bool m_keepAlive = false;  // the client keeps the connection after this request
    bool m_oneAtATime = false;
    bool m_inFlight = false;  // taken to a worker, its answer not yet written
    std::optional<http::response<http::empty_body>> m_interim;
    std::optional<http::response<http::string_body>> m_response;
    bool m_goOn = false;  // the connection carries a next request after this answer
    size_t m_lingerLeft = 0;
};

void HttpServer::Impl::List(Connection& connection) {
    std::shared_ptr<Connection> dropped;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        if (connection.listed) return;
        connection.waitingAt = waiting.insert(waiting.end(), &connection);
        connection.listed = true;
        if (waiting.size() <= std::max<size_t>(1, options.limits.maxWaiting)) return;
        Connection* oldest = waiting.front();
        waiting.pop_front();
        oldest->listed = false;
        dropped = oldest->weak_from_this().lock();  // empty when it is ending anyway
    }
    if (dropped) asio::post(dropped->Executor(), [dropped] { dropped->Drop(); });
}

void HttpServer::Impl::Unlist(Connection& connection) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    if (!connection.listed) return;
    waiting.erase(connection.waitingAt);
    connection.listed = false;
}

void HttpServer::Impl::Opened(Connection& connection) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    open.insert(&connection);
}

void HttpServer::Impl::Closed(Connection& connection) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    if (connection.listed) waiting.erase(connection.waitingAt);
    connection.listed = false;
    open.erase(&connection);
}

void HttpServer::Impl::CloseIdleConnections() {
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        for (Connection* connection : open)
            if (std::shared_ptr<Connection> held = connection->weak_from_this().lock()) all.push_back(std::move(held));
    }
    for (const std::shared_ptr<Connection>& connection : all)
        asio::post(connection->Executor(), [connection] { connection->StopServing(); });
}

void HttpServer::Impl::Accept(Listener& listener) {
    listener.acceptor.async_accept(asio::make_strand(*loop), [this, &listener](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !listener.acceptor.is_open()) return;
        if (!ec) {
            std::make_shared<Connection>(*this, std::move(socket))->Start();
            // Those queued behind it are taken at once too: one connection each time the loop
            // comes round to this listener would leave a client waiting behind a thousand others.
            for (size_t taken = 1; taken < kAcceptsAtOnce; ++taken) {
                tcp::socket next(asio::make_strand(*loop));
                listener.acceptor.accept(next, ec);
                if (ec) break;
                std::make_shared<Connection>(*this, std::move(next))->Start();
            }
        }
        if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
            ec.value() == ENFILE) {
            // Out of descriptors: the clients wait in the queue until one is free.
            listener.retry.expires_after(kAcceptRetry);
            listener.retry.async_wait([this, &listener](beast::error_code waited) {
                if (!waited) Accept(listener);
            });
            return;
        }
        Accept(listener);
    });
}

bool HttpServer::Impl::Serve() {
    for (size_t i = 0; i < std::max<size_t>(1, options.workers); ++i) workers.emplace_back([this] { Work(); });
    work.emplace(loop->get_executor());
    for (const std::unique_ptr<Listener>& listener : listeners) {
        Listener& l = *listener;
        asio::post(l.acceptor.get_executor(), [this, &l] { Accept(l); });
    }
    for (int i = 0; i < kLoopThreads; ++i) loopThreads.emplace_back([this] { loop->run(); });
    {
        std::unique_lock<std::mutex> lock(stopMutex);
        stopChanged.wait(lock, [&] { return stopRequested; });
    }
    // No new connection, and none waits for a request; the requests on their way are answered,
    // for at most the drain limit; then the loop stops.
    {
        std::lock_guard<std::mutex> lock(flightMutex);
        stopping = true;
    }
    draining = true;
    for (const std::unique_ptr<Listener>& listener : listeners) {
        Listener& l = *listener;
        asio::post(l.acceptor.get_executor(), [&l] {
            beast::error_code ignored;
            l.acceptor.close(ignored);
            l.retry.cancel();
        });
    }
    CloseIdleConnections();
    const Clock::time_point drainEnd = Clock::now() + options.drainLimit;
    {
        std::unique_lock<std::mutex> lock(flightMutex);
        while (inFlight > 0 && !abandon.load() && Clock::now() < drainEnd) flightDone.wait_for(lock, kDrainTick);
        if (inFlight > 0) {
            // Pages still being drawn hold this server: it is left as it is, for the process to end.
            abandoned = true;
            abandon = true;
            return true;
        }
    }
    Shutdown();
    return true;
}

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
    impl.Shutdown();
}

bool HttpServer::Bind(int port, std::string& error) {
    if (port < 0 || port > 65535) {
        error = "the port must be 0 to 65535";
        return false;
    }
    // A free port is one free on both addresses: a few are tried.
    for (int attempt = 0; attempt < (port == 0 ? 32 : 1); ++attempt) {
        auto v4 = std::make_unique<Impl::Listener>(*m_impl->loop);
        beast::error_code ec;
        if (!m_impl->ListenAt(*v4, false, port, ec)) {
            error = ec == asio::error::address_in_use ? "port " + std::to_string(port) + " is in use"
                                                      : "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                                            ec.message();
            return false;
        }
        const int chosen = v4->acceptor.local_endpoint(ec).port();
        auto v6 = std::make_unique<Impl::Listener>(*m_impl->loop);
        if (!m_impl->ListenAt(*v6, true, chosen, ec) && ec == asio::error::address_in_use) {
            error = "port " + std::to_string(chosen) + " is in use";
            continue;
        }
        // Without an IPv6 loopback on this system, no other program can answer at [::1] either.
        m_impl->listeners.push_back(std::move(v4));
        if (v6->acceptor.is_open()) m_impl->listeners.push_back(std::move(v6));
        m_impl->port = chosen;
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
    if (m_impl->listeners.empty()) return false;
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
    std::lock_guard<std::mutex> lock(m_impl->flightMutex);
    m_impl->flightDone.notify_all();
}

bool HttpServer::Abandoned() const { return m_impl->abandoned; }

}  // namespace webconsole
