#include "httplistener.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <cerrno>
#include <chrono>

namespace webconsole {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Connections taken from the queue of a listening socket at once.
constexpr size_t kAcceptsAtOnce = 128;
// When the system has no descriptor left for a new connection, accepting is tried again after this.
constexpr std::chrono::milliseconds kAcceptRetry{50};

}  // namespace

Listener::Listener(asio::io_context& loop)
    : m_loop(loop), m_acceptor(asio::make_strand(loop)), m_retry(m_acceptor.get_executor()) {}

bool Listener::Listen(bool v6, int port, boost::beast::error_code& ec) {
    const tcp::endpoint endpoint(v6 ? asio::ip::address(asio::ip::address_v6::loopback())
                                    : asio::ip::address(asio::ip::address_v4::loopback()),
                                 uint16_t(port));
    m_acceptor.open(endpoint.protocol(), ec);
    if (ec) return false;
    // Lets a restarted console take its port while old connections linger; on this system it
    // never lets two sockets listen on one port.
    m_acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (v6) m_acceptor.set_option(asio::ip::v6_only(true), ec);
    // The longest backlog the system allows, so that many clients connecting at once wait in
    // the queue rather than for their SYN to be sent again.
    if (!ec) m_acceptor.bind(endpoint, ec);
    if (!ec) m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) m_acceptor.non_blocking(true, ec);
    if (ec) {
        boost::beast::error_code ignored;
        m_acceptor.close(ignored);
        return false;
    }
    return true;
}

void Listener::Accept(Take take, std::function<bool(std::function<void()>)> room) {
    m_take = std::move(take);
    m_room = std::move(room);
    asio::post(m_acceptor.get_executor(), [this] { AcceptNext(); });
}

bool Listener::Offer(Socket& socket) {
    if (m_room && !m_room([this] { asio::post(m_acceptor.get_executor(), [this] { Resume(); }); })) {
        m_held.emplace(std::move(socket));
        return false;
    }
    m_take(std::move(socket), bool(m_room));
    return true;
}

template <class Step>
void Listener::Guarded(Step&& step) {
    try {
        step();
    } catch (...) {
        if (m_acceptor.is_open() && !m_held) AcceptNext();
        throw;
    }
}

void Listener::Resume() {
    Guarded([&] {
        if (!m_held || !m_acceptor.is_open()) return;
        Socket held = std::move(*m_held);
        m_held.reset();
        if (Offer(held)) AcceptNext();
    });
}

void Listener::AcceptNext() {
    m_acceptor.async_accept(asio::make_strand(m_loop), [this](boost::beast::error_code ec, tcp::socket socket) {
        Guarded([&] { Accepted(ec, socket); });
    });
}

void Listener::Accepted(boost::beast::error_code ec, Socket& socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!m_acceptor.is_open()) {
        // Taken by the system just as Close() came: handed over as those of its queue were.
        if (!ec && m_take) m_take(std::move(socket), false);
        return;
    }
    if (!ec) {
        if (!Offer(socket)) return;  // taken on once there is room
        // Those queued behind it are taken at once too: one connection each time the loop
        // comes round to this listener would leave a client waiting behind a thousand others.
        for (size_t taken = 1; taken < kAcceptsAtOnce; ++taken) {
            tcp::socket next(asio::make_strand(m_loop));
            m_acceptor.accept(next, ec);
            if (ec) break;
            if (!Offer(next)) return;
        }
    }
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
        ec.value() == ENFILE) {
        // Out of descriptors: the clients wait in the queue until one is free.
        m_retry.expires_after(kAcceptRetry);
        m_retry.async_wait([this](boost::beast::error_code waited) {
            if (!waited) AcceptNext();
        });
        return;
    }
    AcceptNext();
}

void Listener::Close() {
    // Their clients have sent what they sent: they hear of the stop rather than being reset.
    boost::beast::error_code ec;
    if (m_held && m_take) m_take(std::move(*m_held), false);
    m_held.reset();
    while (m_take && m_acceptor.is_open()) {
        tcp::socket next(asio::make_strand(m_loop));
        m_acceptor.accept(next, ec);
        if (ec) break;
        m_take(std::move(next), false);
    }
    m_acceptor.close(ec);
    m_retry.cancel();
}

}  // namespace webconsole
