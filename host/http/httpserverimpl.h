// The inside of HttpServer: what its listeners, connections and workers share. The server's
// serving and stopping are in httpserver.cpp; a connection's state machine (its states, and what
// moves it on from each, at the head of Connection), and the lists of connections it keeps itself
// on, in httpconnection.cpp.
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
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "httpserver.h"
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

    // A connection of a socket just accepted, started (`roomTaken`: its own state counted by
    // RoomForConnection).
    void Open(boost::asio::ip::tcp::socket socket, bool roomTaken);
    // Lists a connection among those that make room (not yet taken by the handler, or closing),
    // the latest last, with the bytes it holds and whether its head is arriving (bytes of it wait
    // to be read); when more than the cap are listed, or they hold more than the budget of heads,
    // others make room (MakeRoom).
    // `began`: when its head began (MakeRoom).
    // (`whole`: its head is whole and waits for room to be read out; arriving until then.
    // `onlyWithRoom`: one not listed yet is listed only when that leaves the whole within the
    // budget and its allowance; false when it is not. Else `bytes` are no more than what was
    // counted of it already: its own state as it was taken, or what it held when chosen to make
    // room.)
    bool List(Connection& connection, size_t bytes, bool arriving, std::chrono::steady_clock::time_point began,
              bool whole = false, bool onlyWithRoom = false);
    // A listed connection now holds that many bytes, no more than it was given room for (MayGrow);
    // others make room as in List.
    void Count(Connection& connection, size_t bytes);
    // A listed connection is to hold that many bytes (its buffer grown, its whole head kept, an
    // answer written, the buffer of a linger): counted as in Count, others making room for it,
    // unless, with it, the listed ones, those chosen to make room not yet closed, and those taken
    // not yet listed would hold more than the budget and its allowance for those closing
    // (LeavingAllowance), while room is to come (RoomToCome). Then (and for one chosen to make
    // room, not yet closed) false, and, with `wait`, the server holds the connection (waiting for
    // room), which reads nothing until it is resumed (Connection::Resume), once those have closed or
    // there is room, or, chosen, until its Drop comes (which closes it, or lists it again), and
    // counts as arriving when bytes of it wait (`arriving`). So what the listed ones and those
    // closing hold together never passes the budget and its allowance, however slowly or fast those
    // chosen close: every growth of what is counted is asked for here first (or at List, with
    // `onlyWithRoom`; or as a connection is taken, RoomForConnection).
    // (`whole`: for a head whole in its buffer, to be read out of it.)
    bool MayGrow(Connection& connection, size_t bytes, bool arriving, bool wait = true, bool whole = false);
    // The most that the listed ones and those closing held together so far.
    size_t MostHeld();
    void NoteHeld();
    // Under the lock: what they hold together, with the connections taken and not yet listed.
    size_t Held() const { return waitingBytes + leavingBytes + acceptingBytes; }
    // Whether a listener may take one more connection (its own state counted from then on, until
    // it is listed): as for a growth, not while the whole would pass the budget and its allowance
    // (MayGrow); then `resume` is called once there may be room.
    bool RoomForConnection(std::function<void()> resume);
    void Unreserve(Connection& connection);
    // What those chosen to make room may hold beyond the budget, not yet closed, while the others'
    // buffers grow: half the budget.
    size_t LeavingAllowance() const { return options.limits.headBudget / 2; }
    // Under the lock: whether room will come to one that waits for it, some of what is held being
    // given back or listed as a connection starts (each then resumes those waiting). When none
    // is, the listed ones hold no more than the budget (MakeRoom), but for one head larger than
    // it, which waits for nothing.
    bool RoomToCome() const { return leavingBytes > 0 || acceptingBytes > 0; }
    // Bytes of a listed connection's head were read: it goes to the back of the list, arriving
    // while more of them wait, and holds that many bytes, of a head that began then, `received` of
    // it so far (0: as before).
    void Progressed(Connection& connection, bool arriving, size_t bytes, std::chrono::steady_clock::time_point began,
                    size_t received = 0);
    // Counts the connection among the group's (a session's), out of any other; false when the
    // group has as many as it may.
    bool Join(Connection& connection, const std::string& group);
    void Leave(Connection& connection);
    void LeaveLocked(Connection& connection);
    bool Listed(Connection& connection);
    // What the connections listed hold together, and those chosen to make room until they close.
    size_t WaitingBytes();
    // Takes a connection off that list.
    void Unlist(Connection& connection);
    // A connection chosen to make room; `force`: although its head was arriving.
    struct Chosen {
        std::shared_ptr<Connection> connection;
        bool force = false;
    };
    // Under the lock: connections other than `keep` make room until the list is within its cap and
    // budget. Those stalled go first, the one whose last byte came longest ago first (over the
    // budget alone, only those that hold something); a new connection whose client has sent
    // nothing yet is stalled only once 32 such connections (half the cap, when that is fewer) came
    // after it, and else goes as one whose head is arriving that has sent nothing; a connection
    // whose head is arriving goes only when none other is stalled, those that have sent more than a
    // head of 128 KB before the others: of those the one whose head began longest ago first, of the
    // others the one that has sent the most (a head whole, waiting for room to be read out, last).
    // So however slowly the server reads, a head whose bytes wait for their turn is never cut off
    // for a stalled one, nor one sent whole, as fast as it is read, for those kept unfinished since
    // before it, nor a head of 128 KB or less for larger ones; and however long a client takes to
    // send its first bytes after connecting, its connection makes room as a stalled one only once
    // a crowd of newer ones that send nothing either came after it.
    void MakeRoom(Connection& keep, std::vector<Chosen>& dropped);
    // Under the lock: the listed connection is chosen to make room: off the list, what it held
    // counted as leaving, its Drop to come (posted by the caller).
    void Choose(Connection& connection);
    // Chooses a listed connection to make room at once, on its own strand, which calls its Drop
    // itself (ChooseOnReadForTesting); false when it is not listed.
    bool ChooseNow(Connection& connection);
    // A Drop has come to the connection.
    void DropCame(Connection& connection);
    size_t OpenConnections();
    void Forget(Connection& connection);
    // Under the lock: those listed as arriving but `keep` are asked of the system whether bytes of
    // theirs still wait and their client has not ended its side; true when one is stalled after all.
    bool Refresh(Connection& keep);
    // Under the lock: of the listed connections from `at` on whose clients had sent nothing as of
    // their last read, how many after `at` have sent nothing still, counted up to `most`; the
    // system is asked (a byte it received, read or not, ends a connection's silence).
    size_t SilentAfter(std::list<Connection*>::iterator at, size_t most);
    // A connection chosen to make room has closed, or is listed again: what it held no longer
    // counts as leaving.
    void Left(Connection& connection);
    // Under the lock, once room may have come: those waiting for it (connections, listeners) go on
    // as far as it goes.
    void ResumeWaiting();
    // The connections that make room, closed on their own strands.
    static void DropAll(const std::vector<Chosen>& dropped);
    void Opened(Connection& connection);
    void Closed(Connection& connection);
    // The server stops: every open connection that carries no request is closed, and every
    // request still on its way is answered (StopTasks: the tasks that do it).
    void StopConnections(StopTasks& tasks);

    bool Stopping() const { return draining.load(); }

    // HttpServer::ChooseOnReadForTesting; set before the server listens.
    std::function<Choice(std::string_view read)> chooseOnRead;

    // A request the handler took; false once the server is stopping.
    bool BeginFlight();
    // A request on its way when the server stops, which the stop waits to answer.
    void HoldStop();
    // Its answer written, or its connection gone.
    void EndFlight();

    // --- serving (httpserver.cpp) ---

    // Runs the event loop on this thread until it stops. What a handler throws that is no
    // connection's own (each connection's steps end only it: Connection::Guarded) is logged, and
    // the loop goes on.
    void RunLoop();
    // A line for the log, through the handler; a failure to write it is dropped.
    void Note(const std::string& line) noexcept;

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
    // the handler, or closing), the one that made no progress for longest first. A connection takes itself off both before it
    // is gone.
    std::mutex connectionsMutex;
    std::unordered_set<Connection*> open;
    std::list<Connection*> waiting;
    size_t waitingBytes = 0;  // what those listed hold
    size_t leavingBytes = 0;  // what those chosen to make room held, until they close
    size_t acceptingBytes = 0;  // the connections taken, until listed (RoomForConnection)
    size_t mostHeld = 0;      // the most of all together so far
    std::vector<std::function<void()>> acceptWaiters;  // listeners waiting for room
    std::vector<std::shared_ptr<Connection>> paused;  // waiting for room to grow their buffers
    std::unordered_map<std::string, size_t> groupConnections;  // by session, its connections

    WorkerPool pool;

    // Last, so that it ends first: its handlers hold the connections.
    std::unique_ptr<boost::asio::io_context> loop;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::thread> loopThreads;
};

}  // namespace webconsole
