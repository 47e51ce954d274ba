// One listening socket of the server, on a loopback address, and the loop that takes its
// connections, each on a strand of its own.
#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <functional>
#include <optional>

namespace webconsole {

class Listener {
public:
    using Socket = boost::asio::ip::tcp::socket;

    explicit Listener(boost::asio::io_context& loop);

    // Listens on the loopback address of that family at the port; false with the failure.
    bool Listen(bool v6, int port, boost::beast::error_code& ec);
    bool IsOpen() const { return m_acceptor.is_open(); }
    int Port(boost::beast::error_code& ec) const { return m_acceptor.local_endpoint(ec).port(); }
    // Takes connections until Close(), each handed to `take` on the loop. With `room`, a connection
    // is handed over only when room(resume) is true (and `take` is told so); else it is held here,
    // and no other is taken, until `resume` is called (from any thread). Those Close() takes are
    // handed over without asking.
    using Take = std::function<void(Socket, bool roomTaken)>;
    void Accept(Take take, std::function<bool(std::function<void()> resume)> room = {});
    boost::asio::any_io_executor Executor() { return m_acceptor.get_executor(); }
    // Stops taking connections, once those the system holds in its queue are taken; on Executor().
    void Close();

private:
    void AcceptNext();
    // A connection the system handed over (or the failure to take one).
    void Accepted(boost::beast::error_code ec, Socket& socket);
    // Runs a step of taking connections: what it throws ends only the connection being taken (its
    // socket closed as it goes); the listener takes the next one, and the loop logs the failure.
    template <class Step>
    void Guarded(Step&& step);
    // Hands the socket over when there is room for it, else holds it: false then.
    bool Offer(Socket& socket);
    void Resume();

    boost::asio::io_context& m_loop;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_retry;
    Take m_take;
    std::function<bool(std::function<void()>)> m_room;
    std::optional<Socket> m_held;  // taken from the queue, waiting for room
};

}  // namespace webconsole
