// A connection's state machine, from its accept to its close, and the lists of connections the
// server keeps (all that are open; those that make room for others).
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cassert>
#include <utility>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <tuple>

#include "httphead.h"
#include "lettercase.h"
#include "httpserverimpl.h"
#include "servingmemory.h"
#include "socketheard.h"

namespace webconsole {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// How long the answer of a request may take to be written to its client.
constexpr std::chrono::seconds kWriteDeadline{60};
// After a last answer, what the client still sends is read and dropped for at most this long and
// at most this many times the body limit, so that closing does not reset the answer away.
constexpr std::chrono::seconds kLinger{2};
constexpr size_t kLingerFactor = 8;
constexpr size_t kLingerRead = 16 * 1024;
// The most of a head read at once, and of a body.
constexpr size_t kHeadRead = 4 * 1024;
// The most of a head read at once when more than that waits.
constexpr size_t kHeadStep = 64 * 1024;
constexpr size_t kBodyRead = 16 * 1024;
// Beyond the head limit, what a connection's read buffer may hold (the start of a body read
// with the head, a linger read).
constexpr size_t kBufferSlack = 16 * 1024;
// A connection's buffer larger than this is given back between requests.
constexpr size_t kKeptBuffer = 8 * 1024;
// What a connection's buffer grows to first once its first read is full (a head longer than most).
constexpr size_t kGrownBuffer = 64 * 1024;
// A head of up to this size (a browser's, with a jar of some 30 cookies of 4 KB) makes room after
// larger ones.
constexpr size_t kSmallHead = 128 * 1024;
// Of the connections whose clients have sent nothing yet, the newest this many (at most half the
// cap on connections) are taken as heads about to arrive, not as stalled ones (MakeRoom).
constexpr size_t kNewestSilent = 32;
// What a connection holds beyond its buffer, heads and answers: its own state, and what the
// libraries keep for its socket (the stream's timers and their shared state, the event loop's
// entry for the socket, its strand), with their blocks' headers.
constexpr size_t kLibraryBytes = 2048;
// What an answer's head holds beyond its headers' texts: the library's list of fields, and a
// place of each.
constexpr size_t kAnswerHeadBytes = 512;
constexpr size_t kAnswerFieldBytes = 96;

bool Holds(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

}  // namespace

// One connection, from its accept to its close; everything it does runs on its own strand.
//
// Its states: every handler of the connection leaves it in one of them, with what moves it on from
// there under way ("on"); nothing else moves it. Enter checks both in Debug builds, and that it
// came from where this table says ("from").
//
//   Starting        Taken by a listener. On: its Start, posted.
//   ReadingHead     A read of its head on its way (of a next request's first bytes: within the
//                   keep-alive time). On: the read's end (bytes, the client's end, its deadline, a
//                   cancel: chosen to make room, the stop). From: Starting, ReadingHead,
//                   WaitingForRoom, Writing.
//   WaitingForRoom  No read on its way: its head reads on, or is read out whole, once there is room
//                   (MayGrow). Held by the server among those waiting for room, and listed (room
//                   comes as those closing close: ResumeWaiting), or chosen to make room, its Drop
//                   to come. On: room given (Resume), its Drop, the stop. From: as ReadingHead.
//   ReadingBody     Taken by the handler: "100 Continue" or a read of its body on its way. On: that
//                   write's or read's end (a cancel by the stop among them). From: ReadingHead,
//                   WaitingForRoom, Writing, ReadingBody.
//   Working         The whole request with a worker. On: the worker's answer, posted back. From: as
//                   ReadingBody.
//   Writing         An answer being written. On: the write's end (sent, its deadline, closed).
//                   From: any but Lingering and Closed.
//   Lingering       Its last answer written, what the client still sends read and dropped. On: the
//                   read's end (bytes, the client's end, kLinger). From: Writing, Lingering.
//   Closed          Socket closed, off every list, nothing counted. On: none; it is let go with its
//                   last handler. From: any.
//
// Chosen to make room (MakeRoom takes it off the list and posts Drop): Writing and Lingering close
// at once. WaitingForRoom closes, or, chosen as stalled while its head was arriving after all, is
// listed again and waits on. ReadingHead likewise is listed again, or its read is cancelled and it
// is marked chosen: however that read then ends (cancelled, or done already with bytes the cancel
// came too late for), its end closes the connection, or, when bytes of its head came and it was
// chosen as stalled, lists it again to read on. So one chosen never reads on, nor waits for room,
// unlisted once its Drop has come. The handler's own (ReadingBody, Working) are never listed.
class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Impl& server, tcp::socket socket)
        : fd(socket.native_handle()),
          m_server(server),
          m_stream(std::move(socket)),
          m_buffer(server.options.limits.maxHeadBytes + kBufferSlack) {}

    ~Connection() {
        m_server.Closed(*this);
        if (m_inFlight) m_server.EndFlight();
    }

    void Start() {
        beast::error_code ec;
        m_stream.socket().set_option(tcp::no_delay(true), ec);
        const tcp::endpoint remote = m_stream.socket().remote_endpoint(ec);
        if (!ec) m_remote = remote.address().to_string();
        m_server.List(*this, Holding(), BytesWaiting(), Clock::now());
        // Taken by a stop from the listening socket's queue: its request is answered as it stands.
        if (m_server.Stopping()) return StopUnread();
        NextRequest(true);
    }

    // Chosen to make room for others (the table above). Not one the handler has taken meanwhile.
    void Drop(bool force) {
        m_server.DropCame(*this);
        if (m_trusted && m_state != State::Lingering) return;
        switch (m_state) {
            case State::Lingering: return Close();
            case State::Writing: return LeavesAnswersUnread() ? Abort() : Close();
            case State::ReadingHead:
            case State::WaitingForRoom: {
                // Chosen as stalled, its head is arriving after all: bytes of it came meanwhile, or
                // it is whole and waits to be read out (`force`: it was chosen although arriving,
                // as none was stalled).
                if (!force && (m_headFollowed || BytesWaiting())) {
                    m_server.List(*this, Holding(), true, m_requestStart, m_headFollowed);
                    return;
                }
                if (m_state == State::WaitingForRoom) return Close();
                m_chosen = true;
                m_chosenForced = force;
                beast::error_code ec;
                m_stream.socket().cancel(ec);
                return;
            }
            default: return;  // closed (one starting is not listed yet)
        }
    }
    // There may be room now for the head it waits to read on, or to read out once whole.
    void Resume() {
        if (m_state != State::WaitingForRoom) return;
        m_headFollowed ? KeepHead() : ReadHead();
    }
    // The server stops: a connection that carries no request ends now; a request on its way,
    // its head or body not yet whole, is answered without it (and the stop waits for that answer).
    void StopServing() {
        switch (m_state) {
            // Its Start, still to come, sees the stop: the stop waits for it.
            case State::Starting: return HoldStop();
            case State::Lingering: return Close();
            case State::Working:
            case State::Writing: return HoldStop();
            case State::WaitingForRoom: return StopUnread();
            case State::ReadingHead:
            case State::ReadingBody: {
                // The read on its way ends, and tells (RequestBegun).
                HoldStop();
                m_cut = true;
                beast::error_code ec;
                m_stream.socket().cancel(ec);
                return;
            }
            case State::Closed: return;
        }
    }
    // The stop came while no read of the connection is on its way: it is answered at once when its
    // client sent something of a request, else closed.
    void StopUnread() {
        if (!RequestBegun()) return Close();
        HoldStop();
        Cut();
    }

    // The stop waits for this connection's answer (or its end).
    void HoldStop() {
        if (m_inFlight) return;
        m_server.HoldStop();
        m_inFlight = true;
    }

    asio::any_io_executor Executor() { return m_stream.get_executor(); }

    // Runs one step of the connection on its strand (a handler's of a read, a write, a post):
    // whatever it throws ends this connection alone, closed with what it held given back, and a
    // line in the log; the loop goes on with every other connection (what ending it throws is the
    // loop's to log).
    template <class Step>
    void Guarded(Step&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            Failed(e.what());
        } catch (...) {
            Failed("an unknown failure");
        }
    }

    // What every connection holds beside its buffer, heads and answers.
    static size_t ConnectionBytes();

    // Its socket, as the server looks at it while it is listed among those waiting (it is closed
    // only once taken off that list, but for a timeout's close).
    const int fd;
    // Its place among those waiting, and the bytes of its buffer counted there, under the server's
    // lock of its connections.
    std::list<Connection*>::iterator waitingAt;
    bool listed = false;
    size_t counted = 0;
    // Bytes of its head wait to be read (as of its last read): it is arriving, not stalled.
    bool arriving = false;
    // Its head is whole, and waits for room to be read out of its buffer: arriving until then.
    bool whole = false;
    // When its head began: its first byte, or the connection's start for its first request.
    std::chrono::steady_clock::time_point began{};
    // Bytes of its head read so far (as of its last read).
    size_t received = 0;
    // No byte of it has been read yet, as far as the server knows (SilentAfter asks the system): a
    // new connection whose client is still to send its first head.
    bool silent = true;
    // Chosen to make room: what it held, counted until it closes (or is listed again).
    size_t leaving = 0;
    // Its choices to make room whose Drop has not come yet.
    int dropsToCome = 0;
    // Held by the server while it waits for room to read on (MayGrow), for that many bytes more.
    bool waitsForRoom = false;
    size_t wants = 0;
    // Its own state is counted as the listener took it (RoomForConnection), until it is listed.
    bool reserved = false;
    // The session whose connections it counts among, under the same lock; empty for none.
    std::string joined;

private:
    enum class State { Starting, ReadingHead, WaitingForRoom, ReadingBody, Working, Writing, Lingering, Closed };
    static constexpr unsigned Bit(State state) { return 1u << unsigned(state); }
    // The states each state is entered from (the table above).
    static constexpr unsigned EnteredFrom(State next) {
        switch (next) {
            case State::Starting: return 0;
            case State::ReadingHead:
            case State::WaitingForRoom:
                return Bit(State::Starting) | Bit(State::ReadingHead) | Bit(State::WaitingForRoom) | Bit(State::Writing);
            case State::ReadingBody:
            case State::Working:
                return Bit(State::ReadingHead) | Bit(State::WaitingForRoom) | Bit(State::Writing) | Bit(State::ReadingBody);
            case State::Writing: return ~(Bit(State::Lingering) | Bit(State::Closed));
            case State::Lingering: return Bit(State::Writing) | Bit(State::Lingering);
            case State::Closed: return ~0u;
        }
        return 0;
    }
    // What was under way has ended: true when the connection was closed meanwhile (by its choice to
    // make room, or the stop), which is then its end, whatever that read, write or job did.
    bool Ended() {
        m_underWay = false;
        return m_state == State::Closed;
    }
    // Moves the connection to `next`, once what moves it on from there is under way: a read, a
    // write or a worker's job whose end runs its next step, or, waiting for room, the server's hold
    // of it, which MayGrow checks as it takes it (the table above).
    void Enter(State next) {
        assert(EnteredFrom(next) & Bit(m_state));
        assert(next == State::Closed || (next == State::WaitingForRoom) != m_underWay);
        assert(next != State::WaitingForRoom || !m_chosen);
        m_state = next;
    }
    // A read buffer: its blocks of 64 KB or more are mapped, and given back to the system as they
    // are freed.
    using Buffer = beast::basic_flat_buffer<MappedBlocks<char>>;

    HttpRequestHandler& Handler() { return m_server.handler; }
    const ConnectionLimits& Limits() const { return m_server.options.limits; }

    // Waits for the next request on the connection: at once on a new one (or with bytes of it
    // already read), else for its first bytes within the keep-alive time.
    void NextRequest(bool fresh) {
        if (m_server.Stopping()) return Close();
        m_head = HttpHead{};
        m_headBytes = 0;
        m_headFollowed = false;
        const uint32_t headLimit = uint32_t(std::min<size_t>(Limits().maxHeadBytes, std::numeric_limits<uint32_t>::max()));
        m_follow.emplace(RequestReader::Following{});
        m_follow->LineLimit(Limits().maxHeaderLines);
        m_follow->header_limit(headLimit);
        m_parser.emplace();
        m_parser->LineLimit(Limits().maxHeaderLines);
        m_parser->header_limit(headLimit);
        // The body's size is judged from the head, before the body is read. (No limit is the
        // largest one: this version of the library compares a length with an empty limit as larger.)
        m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        m_follow->body_limit(std::numeric_limits<std::uint64_t>::max());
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
        const size_t room = m_buffer.max_size() - m_buffer.size();
        if (room == 0) return OnHead(http::error::buffer_overflow);
        // What waits of it is read at once, up to a step (a browser's head of 100 KB of cookies
        // in two reads); a client that drips is read a little at a time.
        beast::error_code ec;
        const size_t waiting = m_stream.socket().available(ec);
        const size_t step = std::clamp(ec ? kHeadRead : waiting, kHeadRead, kHeadStep);
        const size_t want = std::min(room, step);
        // A buffer that must grow waits while what it would hold, with what the others hold and
        // what those chosen to make room held until they have closed, would pass the budget and
        // its allowance for those (they close meanwhile). Its deadline does not wait: the time
        // is the head's from its start, and once it has passed, the read it goes on with ends the
        // connection.
        if (!m_trusted && m_buffer.capacity() == m_buffer.size() &&
            !m_server.MayGrow(*this, HoldingWith(GrownTo(want)), !ec && waiting > 0))
            return Enter(State::WaitingForRoom);
        m_underWay = true;
        m_stream.async_read_some(Prepare(want), [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->Guarded([&] { self->OnHeadRead(ec, n); });
        });
        Enter(State::ReadingHead);
    }

    void OnHeadRead(beast::error_code ec, size_t n) {
        if (Ended()) return;
        m_buffer.commit(n);
        if (n > 0 && !m_trusted) ChooseForTesting();
        if (m_cut) return RequestBegun() ? Cut() : Close();
        if (ec) return Close();  // the client has gone, its time is up, or it made room
        if (m_idle) {
            m_idle = false;
            m_requestStart = Clock::now();
            m_stream.expires_at(m_requestStart + Limits().requestDeadline);
        }
        if (m_chosen) {
            // Chosen to make room while this read was on its way, which had read bytes already: it
            // closes, unless it was chosen as stalled; then its head is arriving after all, the last
            // to make room, and it is listed again to read on.
            m_chosen = false;
            if (m_chosenForced) return Close();
            m_server.List(*this, Holding(), BytesWaiting(), m_requestStart);
        } else if (!m_trusted) {
            // Bytes of its head came: it is the last to make room, and is arriving while more of
            // its bytes wait to be read.
            m_server.Progressed(*this, BytesWaiting(), Holding(), m_requestStart, m_buffer.size());
        }
        ParseHead();
    }

    // The test's choice of this connection to make room as a read of its head ends, before the read
    // is handled (HttpServer::ChooseOnReadForTesting).
    void ChooseForTesting() {
        if (!m_server.chooseOnRead) return;
        const asio::const_buffer read = m_buffer.data();
        const HttpServer::Choice choice =
            m_server.chooseOnRead(std::string_view(static_cast<const char*>(read.data()), read.size()));
        if (choice != HttpServer::Choice::None && m_server.ChooseNow(*this)) Drop(choice == HttpServer::Choice::Arriving);
    }

    // The reader that follows the head takes what it can of the bytes read, keeping nothing: the
    // head's bytes stay in the buffer until it is whole (what an unfinished head holds is its
    // buffer alone). The head's size counts every byte it took and those it waits to take (its
    // own limit counts from the last line it took).
    void ParseHead() {
        beast::error_code ec;
        const asio::const_buffer read = m_buffer.data();
        const size_t used = m_follow->put(
            asio::const_buffer(static_cast<const char*>(read.data()) + m_headBytes, read.size() - m_headBytes), ec);
        m_headBytes += used;
        const bool more = ec == http::error::need_more;
        const bool tooLarge = (more ? m_buffer.size() : m_headBytes) > Limits().maxHeadBytes;
        if (tooLarge && (!ec || more)) return OnHead(http::error::header_limit);
        if (more) return ReadHead();
        if (ec) return OnHead(ec);
        m_headFollowed = true;
        KeepHead();
    }

    // The head is whole in the buffer: the keeping reader reads it, once there is room for what it
    // may hold (as for a buffer's growth).
    void KeepHead() {
        if (!m_trusted &&
            !m_server.MayGrow(*this,
                              Holding() + RequestReader::KeepsAtMost(m_headBytes, m_follow->Lines()) +
                                  HeapBlockBytes(m_remote.size() + 1),
                              true, true, true))
            return Enter(State::WaitingForRoom);
        m_parser->Reserve(m_follow->Lines());
        beast::error_code ec;
        m_buffer.consume(m_parser->put(m_buffer.data(), ec));
        if (!ec && !m_parser->is_header_done()) ec = http::error::partial_message;
        OnHead(ec);
    }

    void OnHead(beast::error_code ec) {
        if (ec) return Unreadable(ec);
        m_headWhole = Clock::now();
        m_head = std::move(m_parser->Head());
        m_head.path = DecodedPath(m_head.target);
        m_head.remoteAddress = m_remote;
        m_head.localPort = m_server.port;
        m_keepAlive = m_parser->keep_alive();
        if (!m_trusted) {
            // The head read is held beside the buffer; a buffer that holds no more is given back.
            if (m_buffer.size() == 0 && m_buffer.capacity() > kKeptBuffer) m_buffer.shrink_to_fit();
            m_server.Count(*this, Holding());
        }

        // A body whose end could be read two ways is never read: the answer comes at once.
        m_follow.reset();
        const std::string fault = FramingFault(m_head);
        if (!fault.empty()) return AnswerFromHead(Handler().Refusal(400, fault));
        HeadVerdict verdict = Handler().JudgeHead(m_head);
        if (!verdict.answer && !verdict.session && m_head.AnnouncesBody())
            verdict.answer =
                Handler().Refusal(403, "This console reads the body of a request only from a browser that is logged on.");
        // Answered from its head: no "100 Continue" is sent, and its body is never read.
        if (verdict.answer) return AnswerFromHead(std::move(*verdict.answer));
        // A session's connections are capped.
        if (!verdict.group.empty() && !m_server.Join(*this, verdict.group))
            return AnswerFromHead(Handler().RefusalAt(
                m_head, 503,
                "This session has " + std::to_string(Limits().maxSessionConnections) +
                    " connections open already: close some of its windows or tabs, or wait for their pages."));
        // A client the handler takes is no longer one of those that make room for others.
        if (!m_trusted) m_server.Unlist(*this);
        m_trusted = true;
        m_group = std::move(verdict.group);
        // From here the request is on its way: a stop waits for its answer.
        if (!m_server.BeginFlight()) return AnswerFromHead(NotTaken());
        m_inFlight = true;
        // The body's limit: the handler's for this request (a form as large as its page drew), else
        // the server's.
        m_maxBody = std::max(verdict.maxBody, m_server.options.maxBody);
        if (m_parser->content_length() && *m_parser->content_length() > m_maxBody) return AnswerFromHead(TooLarge());
        if (m_parser->is_done()) return Dispatch();
        m_parser->body_limit(m_maxBody);
        m_parser->eager(true);
        if (m_parser->Version() >= 11 && SameIgnoringCase(m_head.Value("Expect"), "100-continue")) {
            m_interim.emplace(http::status::continue_, 11);
            m_underWay = true;
            http::async_write(m_stream, *m_interim, [self = shared_from_this()](beast::error_code ec, size_t) {
                self->Guarded([&] {
                    self->m_interim.reset();
                    if (self->Ended()) return;
                    if (self->m_cut) return self->Cut();
                    if (ec) return self->Close();
                    self->ParseBody();
                });
            });
            return Enter(State::ReadingBody);
        }
        ParseBody();
    }

    // Reads the body a piece at a time and hands it to the parser, as the head; a stop cancels the
    // read on its way.
    void ReadBody() {
        const size_t room = m_buffer.max_size() - m_buffer.size();
        if (room == 0) return AnswerFromHead(Handler().Refusal(400, "The request's body could not be read."));
        m_underWay = true;
        m_stream.async_read_some(Prepare(std::min(room, kBodyRead)),
                                 [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->Guarded([&] {
                if (self->Ended()) return;
                self->m_buffer.commit(n);
                if (self->m_cut) return self->Cut();
                if (ec) return self->Close();  // the client has gone or its time is up
                self->ParseBody();
            });
        });
        Enter(State::ReadingBody);
    }

    void ParseBody() {
        beast::error_code ec;
        m_buffer.consume(m_parser->put(m_buffer.data(), ec));
        if (ec == http::error::body_limit) return AnswerFromHead(TooLarge());
        if (IsHttpFault(ec))
            return AnswerFromHead(Handler().Refusal(400, "The request's body could not be read."));
        if (m_parser->is_done()) return Dispatch();
        ReadBody();
    }

    // The answer to a request the server stopped before it was whole, or that came after the stop.
    ConsoleAnswer NotTaken() {
        return Handler().Refusal(503, "The console is stopping: this request was not taken, and nothing of it was saved.");
    }

    // Whether bytes of the client wait to be read and more may come: a client that has ended its
    // side (a browser never does before its answer) sends no more of a head, and what it left
    // unread is no head arriving.
    bool BytesWaiting() {
        pollfd p{m_stream.socket().native_handle(), POLLIN | POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && !(p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
    }

    // Whether the client has sent anything of a next request.
    bool RequestBegun() {
        beast::error_code ec;
        return m_headBytes > 0 || m_buffer.size() > 0 || m_stream.socket().available(ec) > 0;
    }

    // The server stopped while the request was on its way: it is answered as it stands, its head or
    // body unread.
    void Cut() {
        if (m_state == State::ReadingBody) return AnswerFromHead(NotTaken());
        m_keepAlive = false;
        Write(NotTaken(), false);
    }

    ConsoleAnswer TooLarge() {
        char limit[32];
        std::snprintf(limit, sizeof limit, m_maxBody % (1 << 20) ? "%.1f MiB" : "%.0f MiB", double(m_maxBody) / (1 << 20));
        return Handler().RefusalAt(m_head, 413,
                                   "The request is larger than this console accepts (" + std::string(limit) + ").");
    }

    // A request the library could not read: the connection's end, or one refusal with a line in
    // the log.
    void Unreadable(beast::error_code ec) {
        if (!IsHttpFault(ec) && ec != http::error::buffer_overflow) return Close();
        int status = 400;
        std::string message = "The request is not HTTP this console reads (" + ec.message() + ").";
        if (m_follow && m_follow->TooManyLines()) {
            status = 431;
            message = "The request's head has more than " + std::to_string(Limits().maxHeaderLines) +
                      " header lines, more than this console reads.";
        } else if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            const bool lineWhole = (m_follow && m_follow->RequestLineRead()) || RequestLineWhole(m_buffer.data());
            status = lineWhole ? 431 : 414;
            message = lineWhole ? TooLargeHead() : std::string("The request's address is longer than this console reads.");
        }
        Handler().Note("calhost: a request from " + m_remote + " refused before it was read: " + std::to_string(status) +
                       " " + message);
        m_keepAlive = false;
        Write(Handler().Refusal(status, message), false);
    }

    // What a head over the limit is told: a browser's own head is that large only of the cookies it
    // keeps for the host, which pages of other ports of that host can set; the console's other
    // name has cookies of its own. (The head's Host is not known: the library reads no header of
    // a head it does not read whole.)
    std::string TooLargeHead() const {
        const size_t limit = Limits().maxHeadBytes;
        const std::string size = limit % (1024 * 1024) == 0 ? std::to_string(limit / (1024 * 1024)) + " MB"
                                                             : std::to_string(limit / 1024) + " KB";
        const std::string port = std::to_string(m_server.port);
        return "The request's head is larger than this console reads (" + size + "), most likely of the cookies " +
               "the browser keeps for this address, which pages of other local programs can set. Open the " +
               "console at localhost:" + port + " instead of 127.0.0.1:" + port + " (or the other way round): " +
               "the browser keeps the cookies of each name apart.";
    }

    // The answer to a request judged from its head (its body, if any, unread): the connection
    // goes on only after an answer that refuses nothing to a request without a body.
    // A client without a session that has left more than a little of its answers unread (it sends
    // requests ahead and reads nothing) gets no further one.
    void AnswerFromHead(ConsoleAnswer answer) {
        if (!m_trusted && LeavesAnswersUnread()) return Abort();
        const bool goOn = answer.status < 400 && !m_head.AnnouncesBody() && m_keepAlive;
        Handler().Served(m_head, answer.status,
                         std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_headWhole));
        if (!m_trusted) {
            // Of the head, only its method is needed any more.
            HttpHead head;
            head.method = std::move(m_head.method);
            m_head = std::move(head);
        }
        Write(std::move(answer), goOn);
    }

    // Whether the answers written to the connection and not yet taken by its client fill the
    // system's send queue, or take more of it than the limit.
    bool LeavesAnswersUnread() {
        const int fd = m_stream.socket().native_handle();
        int queued = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 && size_t(queued) > Limits().maxUnread) return true;
        pollfd p{fd, POLLOUT, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    // What the connection holds in memory: its own state, its read buffer, the head read (and
    // being read), the answer being written.
    size_t Holding() const { return HoldingWith(m_buffer.capacity()); }
    // (The heads themselves are places inside the connection's state: of each, what it holds
    // beyond its place is counted, so that a reader made or let go of changes nothing counted.)
    size_t HoldingWith(size_t bufferCapacity) const {
        return ConnectionBytes() + BufferBytes(bufferCapacity) + HeadHeap(m_head) +
               (m_parser ? HeadHeap(m_parser->Head()) : 0) + (m_response ? m_answerBytes : 0);
    }
    static size_t HeadHeap(const HttpHead& head) { return head.Bytes() - sizeof(HttpHead); }
    // What a read buffer of that capacity takes: its pages when mapped, else its heap block.
    static size_t BufferBytes(size_t capacity) {
        return capacity >= kMappedFrom ? (capacity + 4095) / 4096 * 4096 : HeapBlockBytes(capacity);
    }
    // What an answer about to be written holds: its body, and its head as the library keeps it.
    size_t AnswerBytes(const ConsoleAnswer& answer) const {
        size_t bytes = HeapBlockBytes(answer.body.size() + 1) + kAnswerHeadBytes + answer.contentType.size();
        for (const auto& headers : {std::cref(answer.headers), std::cref(m_server.options.commonHeaders)})
            for (const auto& [name, value] : headers.get()) bytes += kAnswerFieldBytes + name.size() + value.size();
        return bytes;
    }

    // The whole request goes to a worker; the connection reads nothing until it answers.
    void Dispatch() {
        m_stream.expires_never();
        m_body = std::move(m_parser->Body());
        m_parser.reset();
        auto answer = std::make_shared<ConsoleAnswer>();
        auto self = shared_from_this();
        m_underWay = true;
        m_server.pool.Post({[self, answer](WorkerPool::Turn turn) {
                           HttpRequestHandler& handler = self->Handler();
                           if (turn == WorkerPool::Turn::stopping) {
                               *answer = handler.Refusal(503, "The console is stopping.");
                           } else if (turn == WorkerPool::Turn::late) {
                               *answer = handler.Refusal(503, "The console was too busy to take this request in "
                                                              "time: nothing of it was done. Try it again.");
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
                           asio::post(self->Executor(), [self, answer] {
                               self->Guarded([&] {
                                   if (!self->Ended()) self->Write(std::move(*answer), self->m_keepAlive);
                               });
                           });
                       },
                       m_stream.socket().native_handle(), m_group});
        Enter(State::Working);
    }

    // Writes one answer, from its own text, with the common headers; a stop waits for it. A client
    // without a session is written its answer only when it fits within what such clients may hold
    // (as a head's growth), else closed without it at once.
    void Write(ConsoleAnswer answer, bool goOn) {
        if (m_server.Stopping()) HoldStop();
        // An answer the library cannot write (its maker's fault: the console's own pages are told
        // so before) is not sent: a refusal that says why is, and the connection ends after it.
        if (const std::string why = Unsendable(answer); !why.empty()) {
            Handler().Note("calhost: an answer to " + m_remote + " could not be sent (" + why + "): 500 in its place");
            answer = Handler().Refusal(500, "The console could not send its answer to this request: " + why + ".");
            goOn = false;
        }
        if (!m_trusted) {
            m_parser.reset();
            m_follow.reset();
            if (m_buffer.size() == 0 && m_buffer.capacity() > kKeptBuffer) m_buffer.shrink_to_fit();
            const size_t bytes = AnswerBytes(answer);
            if (!m_server.MayGrow(*this, Holding() + bytes, false, false)) return Abort();
            m_answerBytes = bytes;
        }
        m_headBytes = 0;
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
        if (answer.status == 204 || answer.status == 304) {
            // An answer of these carries no body, and says no length.
        } else if (m_head.method == "HEAD") {
            response.content_length(answer.body.size());
        } else {
            response.body() = std::move(answer.body);
            response.prepare_payload();
        }
        // Its head is read: it is no longer arriving.
        if (!m_trusted) m_server.Progressed(*this, false, Holding(), m_requestStart);
        m_stream.expires_after(kWriteDeadline);
        m_underWay = true;
        http::async_write(m_stream, response, [self = shared_from_this()](beast::error_code ec, size_t) {
            self->Guarded([&] {
                self->m_response.reset();
                if (!self->Ended()) self->OnWritten(ec);
            });
        });
        Enter(State::Writing);
    }

    // A request's flight ends once its answer is written and the connection goes on, or once the
    // connection closes after lingering (so that a stop does not reset an answer away).
    void OnWritten(beast::error_code ec) {
        if (ec) return Close();
        if (m_goOn && m_server.Stopping()) {
            // The stop came while the answer was written: a next request already sent is answered.
            if (RequestBegun()) {
                m_head = HttpHead{};
                HoldStop();
                return Cut();
            }
        }
        if (!m_goOn || m_server.Stopping()) return Linger();
        EndFlight();
        if (m_buffer.size() == 0 && m_buffer.capacity() > kKeptBuffer) m_buffer.shrink_to_fit();
        m_head = HttpHead{};
        m_server.Count(*this, Holding());
        NextRequest(false);
    }

    // The last answer is written: the connection's sending side ends, and what the client still
    // sends is read and dropped for a while, so that closing does not reset the answer away.
    void Linger() {
        m_head = HttpHead{};
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return Close();
        m_buffer.clear();
        m_buffer.shrink_to_fit();
        m_parser.reset();
        m_follow.reset();
        // Counted among those closing from here, with the buffer its reads take, when there is room
        // for that (else it closes now): a session's connection is listed so, one without a
        // session (listed already, or closing) grows so.
        const size_t bytes = HoldingWith(GrownTo(kLingerRead));
        if (!(m_trusted ? m_server.List(*this, bytes, false, Clock::now(), false, true)
                        : m_server.MayGrow(*this, bytes, false, false)))
            return Close();
        m_lingerLeft = kLingerFactor * m_server.options.maxBody;
        m_stream.expires_after(kLinger);
        ReadAndDrop();
    }

    void ReadAndDrop() {
        m_underWay = true;
        m_stream.async_read_some(Prepare(kLingerRead), [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->Guarded([&] {
                if (self->Ended()) return;
                if (ec || n >= self->m_lingerLeft) return self->Close();
                self->m_lingerLeft -= n;
                self->ReadAndDrop();
            });
        });
        Enter(State::Lingering);
    }

    // Room in the buffer for at most n more bytes: what is left of it; once it is full, it grows to
    // a size of its own (kGrownBuffer), then to twice what it holds (n or less of it read then), so
    // that a long head leaves few smaller buffers behind. For a connection listed among those that
    // make room, what the buffer will take was given room before (ReadHead, Linger: MayGrow, List):
    // counting it here changes nothing.
    Buffer::mutable_buffers_type Prepare(size_t n) {
        const size_t size = m_buffer.size();
        if (m_buffer.capacity() > size) return m_buffer.prepare(std::min(n, m_buffer.capacity() - size));
        const size_t grown = GrownTo(n);
        m_server.Count(*this, HoldingWith(grown));
        m_buffer.reserve(grown);
        return m_buffer.prepare(std::min(n, grown - size));
    }

    // What a full buffer grows to for n more bytes.
    size_t GrownTo(size_t n) const {
        const size_t size = m_buffer.size();
        return std::min(m_buffer.max_size(), std::max(2 * size, size == 0 ? n : kGrownBuffer));
    }

    void EndFlight() {
        if (!m_inFlight) return;
        m_inFlight = false;
        m_server.EndFlight();
    }

    // A step of the connection threw: it ends here.
    void Failed(std::string_view what) {
        m_server.Note("calhost: a connection from " + m_remote + " was closed: its handling failed (" +
                       std::string(what.substr(0, 256)) + ")");
        Abort();
    }

    // Closes the connection, and lets the system drop what it still holds to send (a client that
    // reads nothing would keep it, and the connection, in the system however long).
    void Abort() {
        beast::error_code ec;
        m_stream.socket().set_option(asio::socket_base::linger(true, 0), ec);
        Close();
    }

    void Close() {
        EndFlight();
        if (m_state == State::Closed) return;
        Enter(State::Closed);
        m_server.Unlist(*this);
        m_server.Leave(*this);
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        m_stream.close();
    }

    Impl& m_server;
    beast::tcp_stream m_stream;
    Buffer m_buffer;
    std::string m_remote;
    State m_state = State::Starting;
    bool m_underWay = false;  // a read, write or worker's job whose end runs its next step
    bool m_trusted = false;  // has carried a request the handler took
    // Chosen to make room while a read of its head was on its way (`forced`: although its head was
    // arriving): that read's end closes it, or lists it again.
    bool m_chosen = false;
    bool m_chosenForced = false;
    bool m_idle = false;      // waits for the first bytes of a request after another

    // The request on its way: the reader that follows its head as it comes, keeping nothing, and
    // the one that keeps it once whole (and reads its body).
    std::optional<RequestReader> m_follow;
    bool m_headFollowed = false;  // the head is whole in the buffer
    std::optional<RequestReader> m_parser;
    HttpHead m_head;
    std::string m_body;
    size_t m_headBytes = 0;  // of the head, taken by the parser
    Clock::time_point m_requestStart{}, m_headWhole{};
    bool m_keepAlive = false;  // the client keeps the connection after this request
    std::string m_group;
    bool m_inFlight = false;  // taken by the handler, its answer not yet written (or still lingering)
    bool m_cut = false;       // the server stopped while its head or body was on its way
    std::optional<http::response<http::empty_body>> m_interim;
    std::optional<http::response<http::string_body>> m_response;
    size_t m_answerBytes = 0;  // what the answer being written holds (AnswerBytes)
    bool m_goOn = false;  // the connection carries a next request after this answer
    size_t m_lingerLeft = 0;
    size_t m_maxBody = 0;  // of the request on its way
};

size_t HttpServer::Impl::Connection::ConnectionBytes() {
    // Made with its shared state in one block.
    return HeapBlockBytes(sizeof(Connection) + 16) + kLibraryBytes;
}

bool HttpServer::Impl::List(Connection& connection, size_t bytes, bool arriving, std::chrono::steady_clock::time_point began,
                            bool whole, bool onlyWithRoom) {
    std::vector<Chosen> dropped;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        if (connection.listed) return true;
        if (onlyWithRoom && Held() + bytes > options.limits.headBudget + LeavingAllowance()) return false;
        Left(connection);
        Unreserve(connection);
        connection.waitingAt = waiting.insert(waiting.end(), &connection);
        connection.listed = true;
        connection.arriving = arriving;
        connection.whole = whole;
        connection.began = began;
        connection.counted = bytes;
        waitingBytes += bytes;
        MakeRoom(connection, dropped);
        NoteHeld();
        ResumeWaiting();
    }
    DropAll(dropped);
    return true;
}

void HttpServer::Impl::Count(Connection& connection, size_t bytes) {
    std::vector<Chosen> dropped;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        if (!connection.listed) return;
        const bool shrank = bytes < connection.counted;
        waitingBytes = waitingBytes - connection.counted + bytes;
        connection.counted = bytes;
        MakeRoom(connection, dropped);
        NoteHeld();
        if (shrank) ResumeWaiting();
    }
    DropAll(dropped);
}

void HttpServer::Impl::Progressed(Connection& connection, bool arriving, size_t bytes,
                                  std::chrono::steady_clock::time_point began, size_t received) {
    std::vector<Chosen> dropped;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        if (!connection.listed) return;
        waiting.splice(waiting.end(), waiting, connection.waitingAt);
        connection.arriving = arriving;
        connection.whole = false;
        connection.silent = false;
        connection.began = began;
        if (received) connection.received = received;
        waitingBytes = waitingBytes - connection.counted + bytes;
        connection.counted = bytes;
        MakeRoom(connection, dropped);
        NoteHeld();
    }
    DropAll(dropped);
}

bool HttpServer::Impl::MayGrow(Connection& connection, size_t bytes, bool arriving, bool wait, bool whole) {
    std::vector<Chosen> dropped;
    bool may = true;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        if (!connection.listed) {
            // Chosen to make room, not yet closed: it holds no more (what it held is counted until
            // it closes, or is listed again as arriving after all).
            may = false;
        } else {
            // Counted as grown, others make room for it (their bytes counted until they close);
            // it grows when that leaves the whole within the budget and its allowance.
            const size_t held = connection.counted;
            waitingBytes = waitingBytes - held + bytes;
            connection.counted = bytes;
            MakeRoom(connection, dropped);
            if (Held() > options.limits.headBudget + LeavingAllowance() && RoomToCome()) {
                waitingBytes = waitingBytes - bytes + held;
                connection.counted = held;
                connection.wants = bytes > held ? bytes - held : 0;
                may = false;
            } else {
                NoteHeld();
            }
        }
        if (!may && wait) {
            // Held with what will move it on: listed, room given resumes it (ResumeWaiting); or
            // chosen to make room, its Drop to come.
            assert(connection.listed || connection.dropsToCome > 0);
            // Arriving while bytes of it wait: it makes room only as one whose head is arriving.
            connection.arriving = arriving;
            connection.whole = whole;
            if (!connection.waitsForRoom) {
                connection.waitsForRoom = true;
                paused.push_back(connection.shared_from_this());
            }
        }
    }
    DropAll(dropped);
    return may;
}

void HttpServer::Impl::NoteHeld() { mostHeld = std::max(mostHeld, Held()); }

bool HttpServer::Impl::RoomForConnection(std::function<void()> resume) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    const size_t bytes = Connection::ConnectionBytes();
    if (Held() + bytes > options.limits.headBudget + LeavingAllowance() && RoomToCome()) {
        acceptWaiters.push_back(std::move(resume));
        return false;
    }
    acceptingBytes += bytes;
    NoteHeld();
    return true;
}

void HttpServer::Impl::Unreserve(Connection& connection) {
    if (!connection.reserved) return;
    connection.reserved = false;
    acceptingBytes -= Connection::ConnectionBytes();
}

size_t HttpServer::Impl::MostHeld() {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    return mostHeld;
}

bool HttpServer::Impl::Join(Connection& connection, const std::string& group) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    if (connection.joined == group) return true;
    size_t& count = groupConnections[group];
    if (count >= std::max<size_t>(1, options.limits.maxSessionConnections)) return false;
    ++count;
    LeaveLocked(connection);
    connection.joined = group;
    return true;
}

void HttpServer::Impl::Leave(Connection& connection) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    LeaveLocked(connection);
}

void HttpServer::Impl::LeaveLocked(Connection& connection) {
    if (connection.joined.empty()) return;
    const auto it = groupConnections.find(connection.joined);
    if (--it->second == 0) groupConnections.erase(it);
    connection.joined.clear();
}

bool HttpServer::Impl::Listed(Connection& connection) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    return connection.listed;
}

size_t HttpServer::Impl::WaitingBytes() {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    return Held();
}

void HttpServer::Impl::MakeRoom(Connection& keep, std::vector<Chosen>& dropped) {
    const size_t cap = std::max<size_t>(1, options.limits.maxWaiting);
    const size_t budget = options.limits.headBudget;
    for (;;) {
        const bool over = waiting.size() > cap || waitingBytes > budget;
        // What those still closing held counts too, but makes only stalled ones make room.
        const bool stalledOnly = !over && Held() > budget;
        if (!over && !stalledOnly) return;
        // Over the budget alone, one that holds nothing would free nothing.
        const bool needBytes = waiting.size() <= cap;
        // The one stalled longest (the list runs from the oldest progress to the latest) ... A new
        // connection whose client has sent nothing yet is stalled only once kNewestSilent such
        // connections (half the cap, when that is fewer) came after it: a client connects to send a
        // head, and on a loaded machine its first bytes may come a while after the server took its
        // connection.
        auto chosen = waiting.end();
        const size_t newestSilent = std::min(cap / 2, kNewestSilent);
        bool newest = false;  // each silent one from here on is among the newest
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            Connection* c = *it;
            if (c == &keep || c->arriving || (needBytes && c->counted == 0)) continue;
            if (c->silent && !newest) newest = SilentAfter(it, newestSilent) < newestSilent;
            if (c->silent && newest) continue;
            chosen = it;
            break;
        }
        // None stalled as of its last read: whether each still is arriving is asked of the system
        // (one that was not read for a while may have had all its bytes read by now, or its
        // client may have ended its side, a head never to end).
        if (chosen == waiting.end() && Refresh(keep)) continue;
        // ... else, when every other one is arriving, one that has sent more than a head of 128 KB
        // before one that has sent less; of the larger ones the one whose head began longest ago
        // (a head that is sent whole as fast as it is read, a browser's, is whole soon after it
        // began, while those kept unfinished grow old, however large each is), of the smaller ones
        // the one that has sent the most. (Over the budget alone, one that holds something.)
        bool force = false;
        if (chosen == waiting.end() && stalledOnly) return;
        if (chosen == waiting.end()) {
            // (A head whole, waiting for room to be read out, goes last.) What each has sent: what
            // was read of it, and what waits to be read.
            using Order = std::tuple<bool, bool, Clock::time_point, size_t>;
            Order first{};
            for (auto it = waiting.begin(); it != waiting.end(); ++it) {
                if (*it == &keep || (needBytes && (*it)->counted == 0)) continue;
                int unread = 0;
                if (::ioctl((*it)->fd, FIONREAD, &unread) != 0 || unread < 0) unread = 0;
                const size_t sent = (*it)->received + size_t(unread);
                const bool small = sent <= kSmallHead;
                const Order order{(*it)->whole, small, small ? Clock::time_point{} : (*it)->began, size_t(-1) - sent};
                if (chosen == waiting.end() || order < first) {
                    chosen = it;
                    first = order;
                }
            }
            force = true;
        }
        if (chosen == waiting.end()) return;
        Connection* c = *chosen;
        Choose(*c);
        if (std::shared_ptr<Connection> held = c->weak_from_this().lock()) dropped.push_back({std::move(held), force});
    }
}

void HttpServer::Impl::Choose(Connection& connection) {
    waiting.erase(connection.waitingAt);
    // What it holds counts until it has closed (or is listed again).
    connection.leaving = connection.counted;
    leavingBytes += connection.leaving;
    Forget(connection);
    ++connection.dropsToCome;
}

bool HttpServer::Impl::ChooseNow(Connection& connection) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    if (!connection.listed) return false;
    Choose(connection);
    return true;
}

void HttpServer::Impl::DropCame(Connection& connection) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    --connection.dropsToCome;
}

size_t HttpServer::Impl::OpenConnections() {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    return open.size();
}

size_t HttpServer::Impl::SilentAfter(std::list<Connection*>::iterator at, size_t most) {
    size_t after = 0;
    for (auto it = at; it != waiting.end() && after < most; ++it) {
        Connection* c = *it;
        if (!c->silent) continue;
        if (HeardFrom(c->fd))
            c->silent = false;
        else
            after += it != at;
    }
    return after;
}

bool HttpServer::Impl::Refresh(Connection& keep) {
    std::vector<pollfd> polled;
    std::vector<Connection*> of;
    polled.reserve(waiting.size());
    of.reserve(waiting.size());
    for (Connection* c : waiting)
        if (c != &keep && c->arriving && !c->whole) {
            polled.push_back({c->fd, POLLIN | POLLRDHUP, 0});
            of.push_back(c);
        }
    if (polled.empty() || ::poll(polled.data(), polled.size(), 0) < 0) return false;
    bool found = false;
    for (size_t i = 0; i < polled.size(); ++i) {
        const short seen = polled[i].revents;
        if ((seen & POLLIN) && !(seen & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) continue;
        of[i]->arriving = false;
        found = true;
    }
    return found;
}

void HttpServer::Impl::Forget(Connection& connection) {
    connection.listed = false;
    waitingBytes -= connection.counted;
    connection.counted = 0;
}

void HttpServer::Impl::Left(Connection& connection) {
    if (connection.leaving == 0) return;
    leavingBytes -= connection.leaving;
    connection.leaving = 0;
}

void HttpServer::Impl::ResumeWaiting() {
    if (paused.empty() && acceptWaiters.empty()) return;
    // Those waiting for room try again as far as there is room for what each waits to hold, in
    // the order they came to wait (all of them once none chosen to make room is left to close,
    // nor any connection taken left to be listed);
    // one chosen to make room itself waits for its turn to close, or to be listed again.
    const size_t bound = options.limits.headBudget + LeavingAllowance();
    const bool all = !RoomToCome();
    size_t held = Held();
    std::vector<std::shared_ptr<Connection>> still;
    for (std::shared_ptr<Connection>& waiter : paused) {
        if (!waiter->listed || (!all && held + waiter->wants > bound)) {
            still.push_back(std::move(waiter));
            continue;
        }
        held += waiter->wants;
        waiter->waitsForRoom = false;
        const asio::any_io_executor executor = waiter->Executor();
        asio::post(executor, [waiter = std::move(waiter)] { waiter->Guarded([&] { waiter->Resume(); }); });
    }
    paused.swap(still);
    if (!all && held + Connection::ConnectionBytes() > bound) return;
    for (std::function<void()>& resume : acceptWaiters) resume();  // each posts its listener's turn
    acceptWaiters.clear();
}

void HttpServer::Impl::Unlist(Connection& connection) {
    std::shared_ptr<Connection> waited;  // let go of outside the lock
    std::lock_guard<std::mutex> lock(connectionsMutex);
    if (connection.waitsForRoom) {
        connection.waitsForRoom = false;
        const auto it = std::find_if(paused.begin(), paused.end(), [&](const auto& c) { return c.get() == &connection; });
        waited = std::move(*it);
        paused.erase(it);
    }
    Left(connection);
    if (connection.listed) {
        waiting.erase(connection.waitingAt);
        Forget(connection);
    }
    ResumeWaiting();
}

void HttpServer::Impl::Opened(Connection& connection) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    open.insert(&connection);
}

void HttpServer::Impl::Closed(Connection& connection) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    Unreserve(connection);
    Left(connection);
    if (connection.listed) {
        waiting.erase(connection.waitingAt);
        Forget(connection);
    }
    LeaveLocked(connection);
    open.erase(&connection);
    ResumeWaiting();
}

void HttpServer::Impl::DropAll(const std::vector<Chosen>& dropped) {
    for (const Chosen& chosen : dropped)
        asio::post(chosen.connection->Executor(),
                   [chosen] { chosen.connection->Guarded([&] { chosen.connection->Drop(chosen.force); }); });
}

void HttpServer::Impl::StopConnections(StopTasks& tasks) {
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        for (Connection* connection : open)
            if (std::shared_ptr<Connection> held = connection->weak_from_this().lock()) all.push_back(std::move(held));
    }
    for (const std::shared_ptr<Connection>& connection : all)
        tasks.Post(connection->Executor(), [connection] { connection->Guarded([&] { connection->StopServing(); }); });
}

// The connection starts on its own strand, where everything else it does runs (a stop's task
// among them).
// (A connection that cannot be made is closed at once, the room taken for it given back, and the
// listener takes the next.)
void HttpServer::Impl::Open(tcp::socket socket, bool roomTaken) {
    std::shared_ptr<Connection> connection;
    try {
        connection = std::make_shared<Connection>(*this, std::move(socket));
    } catch (const std::exception& e) {
        if (roomTaken) {
            std::lock_guard<std::mutex> lock(connectionsMutex);
            acceptingBytes -= Connection::ConnectionBytes();
            ResumeWaiting();
        }
        Note(std::string("calhost: a connection was closed as it came: ") + e.what());
        return;
    }
    connection->reserved = roomTaken;
    connection->Guarded([&] {
        // Listed open at once, so that a stop from now on finds it.
        Opened(*connection);
        // Taken while the server stops (from the listening socket's queue): the stop waits for it.
        if (Stopping()) connection->HoldStop();
        asio::post(connection->Executor(), [connection] { connection->Guarded([&] { connection->Start(); }); });
    });
}

}  // namespace webconsole
