// The inside of HttpServer: what its listeners, connections and workers share. The server's
// serving and stopping are in httpserver.cpp; a connection's state machine, and the lists of
// connections it keeps itself on, in httpconnection.cpp.
#pragma once
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "httpconnection.h"
#include "httplistener.h"
#include "httpworkers.h"

namespace webconsole {

// The tasks a stop hands to the event loop, and the wait until each of them has run.
class StopTasks {
public:
    StopTasks() : m_state(std::make_shared<State>()) {}
    void Post(const boost::asio::any_io_executor& executor, std::function<void()> task);
    // Waits until every task posted has run; false when the time came first.
    bool Wait(std::chrono::steady_clock::time_point until);

private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        size_t left = 0;
    };
    std::shared_ptr<State> m_state;  // shared with the tasks, which may run after a wait gave up
};

struct HttpServer::Impl {
    class Connection;

    Impl(HttpRequestHandler& h, HttpServerOptions o);
    ~Impl();

    // --- connections (httpconnection.cpp) ---

    // A connection of a socket just accepted, started.
    void Open(boost::asio::ip::tcp::socket socket);
    // Lists a connection among those that make room (not yet taken by the handler, or closing),
    // the latest last, with the bytes its buffer takes; when more than the cap are listed, or
    // their buffers take more than the budget of heads, those listed longest are closed.
    void List(Connection& connection, size_t bytes);
    // A listed connection's buffer now takes that many bytes; those listed longest make room as
    // in List.
    void Count(Connection& connection, size_t bytes);
    // Takes a connection off that list.
    void Unlist(Connection& connection);
    // Under the lock: the connections listed longest but `keep` make room, until the list is
    // within its cap and budget.
    void MakeRoom(Connection& keep, std::vector<std::shared_ptr<Connection>>& dropped);
    void Forget(Connection& connection);
    // The connections that make room, closed on their own strands.
    static void DropAll(const std::vector<std::shared_ptr<Connection>>& dropped);
    void Opened(Connection& connection);
    void Closed(Connection& connection);
    // The server stops: every open connection that carries no request is closed, and every
    // request still on its way is answered (StopTasks: the tasks that do it).
    void StopConnections(StopTasks& tasks);

    bool Stopping() const { return draining.load(); }

    // A request the handler took; false once the server is stopping.
    bool BeginFlight();
    // A request on its way when the server stops, which the stop waits to answer.
    void HoldStop();
    // Its answer written, or its connection gone.
    void EndFlight();

    // --- serving (httpserver.cpp) ---

    // A page is drawn unless the server is ending at once, or is stopping and its client is gone.
    bool ShouldDraw(const WorkerPool::Job& job) const;
    bool Serve();
    // Ends the event loop and the workers (nothing is in flight any more).
    void Shutdown();

    HttpRequestHandler& handler;
    HttpServerOptions options;
    int port = -1;

    std::mutex stopMutex;
    std::condition_variable stopChanged;
    bool stopRequested = false;

    std::mutex flightMutex;
    std::condition_variable flightDone;
    bool stopping = false;
    int inFlight = 0;  // requests taken (or answered at a stop) whose connection has not gone on or closed
    std::atomic<bool> draining{false};
    std::atomic<bool> abandon{false};
    bool abandoned = false;

    // The connections: all that are open, and those that make room for others (not yet taken by
    // the handler, or closing), the oldest first. A connection takes itself off both before it
    // is gone.
    std::mutex connectionsMutex;
    std::unordered_set<Connection*> open;
    std::list<Connection*> waiting;
    size_t waitingBytes = 0;  // what the buffers of those listed take

    WorkerPool pool;

    // Last, so that it ends first: its handlers hold the connections.
    std::unique_ptr<boost::asio::io_context> loop;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::thread> loopThreads;
};

}  // namespace webconsole
