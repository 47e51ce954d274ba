// The server: its listeners, its event loop and workers, and its stop.
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "httpserverimpl.h"

namespace webconsole {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// The threads of the event loop that carry every connection's reads and writes.
constexpr int kLoopThreads = 2;
// How often the drain looks at the time.
constexpr std::chrono::milliseconds kDrainTick{100};

// True when the client has closed its end or the connection is broken.
bool ClientGone(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace

HttpServer::Impl::Impl(HttpRequestHandler& h, HttpServerOptions o)
    : handler(h),
      options(std::move(o)),
      pool([this](const WorkerPool::Job& job) { return ShouldDraw(job); }, options.limits.queueDeadline),
      loop(std::make_unique<asio::io_context>(kLoopThreads)) {}

HttpServer::Impl::~Impl() {
    // Connections still held by the loop's handlers end with it, while the server's state is here.
    {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        acceptWaiters.clear();
    }
    listeners.clear();
    std::vector<std::shared_ptr<Connection>> held;  // those that waited for room end here too
    {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        held.swap(paused);
    }
    held.clear();
    loop.reset();
}

void StopTasks::Post(const asio::any_io_executor& executor, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ++m_state->left;
    }
    asio::post(executor, [state = m_state, task = std::move(task)] {
        task();
        std::lock_guard<std::mutex> lock(state->mutex);
        if (--state->left == 0) state->done.notify_all();
    });
}

bool StopTasks::Wait(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->done.wait_until(lock, until, [&] { return m_state->left == 0; });
}

void HttpServer::Impl::RunLoop() {
    for (;;) {
        try {
            loop->run();
            return;
        } catch (const std::exception& e) {
            Note(std::string("calhost: the event loop goes on after a failure: ") + e.what());
        } catch (...) {
            Note("calhost: the event loop goes on after an unknown failure");
        }
    }
}

void HttpServer::Impl::Note(const std::string& line) noexcept {
    try {
        handler.Note(line);
    } catch (...) {
    }
}

bool HttpServer::Impl::BeginFlight() {
    std::lock_guard<std::mutex> lock(flightMutex);
    if (stopping) return false;
    ++inFlight;
    return true;
}

void HttpServer::Impl::HoldStop() {
    std::lock_guard<std::mutex> lock(flightMutex);
    ++inFlight;
}

void HttpServer::Impl::EndFlight() {
    std::lock_guard<std::mutex> lock(flightMutex);
    --inFlight;
    flightDone.notify_all();
}

bool HttpServer::Impl::ShouldDraw(const WorkerPool::Job& job) const {
    if (abandon.load()) return false;
    return !(draining.load() && ClientGone(job.fd));
}

void HttpServer::Impl::Shutdown() {
    work.reset();
    loop->stop();
    for (std::thread& thread : loopThreads) thread.join();
    loopThreads.clear();
    pool.End();
}

bool HttpServer::Impl::Serve() {
    pool.Start(options.workers);
    work.emplace(loop->get_executor());
    for (const std::unique_ptr<Listener>& listener : listeners)
        listener->Accept([this](asio::ip::tcp::socket socket, bool roomTaken) { Open(std::move(socket), roomTaken); },
                         [this](std::function<void()> resume) { return RoomForConnection(std::move(resume)); });
    for (int i = 0; i < kLoopThreads; ++i) loopThreads.emplace_back([this] { RunLoop(); });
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
    const Clock::time_point drainEnd = Clock::now() + options.drainLimit;
    {
        StopTasks tasks;
        for (const std::unique_ptr<Listener>& listener : listeners)
            tasks.Post(listener->Executor(), [&l = *listener] { l.Close(); });
        StopConnections(tasks);
        tasks.Wait(drainEnd);
    }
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
        auto v4 = std::make_unique<Listener>(*m_impl->loop);
        boost::beast::error_code ec;
        if (!v4->Listen(false, port, ec)) {
            error = ec == asio::error::address_in_use ? "port " + std::to_string(port) + " is in use"
                                                      : "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                                            ec.message();
            return false;
        }
        const int chosen = v4->Port(ec);
        auto v6 = std::make_unique<Listener>(*m_impl->loop);
        if (!v6->Listen(true, chosen, ec) && ec == asio::error::address_in_use) {
            error = "port " + std::to_string(chosen) + " is in use";
            continue;
        }
        // Without an IPv6 loopback on this system, no other program can answer at [::1] either.
        m_impl->listeners.push_back(std::move(v4));
        if (v6->IsOpen()) m_impl->listeners.push_back(std::move(v6));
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

size_t HttpServer::HeldWithoutSession() const { return m_impl->WaitingBytes(); }
size_t HttpServer::MostHeldWithoutSession() const { return m_impl->MostHeld(); }

size_t HttpServer::Queued() const { return m_impl->pool.Waiting(); }

size_t HttpServer::OpenConnections() const { return m_impl->OpenConnections(); }

void HttpServer::ChooseOnReadForTesting(std::function<Choice(std::string_view read)> choose) {
    m_impl->chooseOnRead = std::move(choose);
}

}  // namespace webconsole
