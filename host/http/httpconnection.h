// The HTTP server under the web console: the HTTP library's server with a connection loop of its
// own. A request (request line, headers and body) must arrive within one deadline however slowly
// its bytes come, and its answer must leave within another; a connection idle between requests
// for longer than the keep-alive time is closed; answers go out at once (TCP_NODELAY). The head of
// a request is capped, and its Range header is dropped as it is read: every answer is whole.
#pragma once
#include <httplib.h>

#include <chrono>

namespace webconsole {

struct ConnectionLimits {
    std::chrono::milliseconds requestDeadline{10000};  // a request in all; an answer in all
    std::chrono::milliseconds keepAliveIdle{2000};     // waiting for a connection's next request
    size_t maxHeadBytes = 64 * 1024;                   // request line and headers together
    size_t maxRequestsPerConnection = 100;
};

class ConsoleHttpServer : public httplib::Server {
public:
    explicit ConsoleHttpServer(ConnectionLimits limits);

    // Closes the connection of the calling handler once its answer is sent (a request whose body
    // was not read to its end leaves nothing to read the next request from).
    static void CloseAfterAnswer();

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits m_limits;
};

}  // namespace webconsole
