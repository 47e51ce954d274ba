#include "httpconnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace webconsole {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the server is stopping.
constexpr std::chrono::milliseconds kWaitSlice{200};

thread_local bool t_closeAfterAnswer = false;

// A header line naming "Range" (in any letter case, blanks before the colon allowed).
bool IsRangeHeader(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    size_t end = colon;
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    if (end != 5) return false;
    for (size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != "range"[i]) return false;
    return true;
}

// One connection as the library reads and writes it.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, const ConnectionLimits& limits, std::function<bool()> stopping)
        : m_fd(fd), m_limits(limits), m_stopping(std::move(stopping)) {}

    // Waits up to the keep-alive time for the first byte of the next request; false when none
    // came, the client closed or the server stops.
    bool AwaitRequest() { return m_pos < m_in.size() || Receive(Clock::now() + m_limits.keepAliveIdle); }

    // The next request starts: its deadline runs from now, its head is read line by line.
    void BeginRequest() {
        m_deadline = Clock::now() + m_limits.requestDeadline;
        m_answerDeadline.reset();
        m_inHead = true;
        m_firstLine = true;
        m_skipContinuation = false;
        m_headBytes = 0;
        m_line.clear();
        m_linePos = 0;
    }

    // True once a read or write failed: past a deadline, the client gone, or the head too large.
    bool Broken() const { return m_broken; }

    bool is_readable() const override {
        return m_linePos < m_line.size() || m_pos < m_in.size() || Wait(POLLIN, m_deadline);
    }
    bool is_writable() const override {
        return Wait(POLLOUT, m_answerDeadline ? *m_answerDeadline : Clock::now() + m_limits.requestDeadline);
    }

    ssize_t read(char* ptr, size_t size) override {
        if (size == 0) return 0;
        if (m_inHead) {
            if (m_linePos == m_line.size() && !NextHeadLine()) return m_eof ? 0 : -1;
            const size_t n = std::min(size, m_line.size() - m_linePos);
            std::memcpy(ptr, m_line.data() + m_linePos, n);
            m_linePos += n;
            if (m_linePos == m_line.size() && m_headEnded) m_inHead = false;
            return ssize_t(n);
        }
        if (m_pos == m_in.size() && !Receive(m_deadline)) return m_eof ? 0 : -1;
        const size_t n = std::min(size, m_in.size() - m_pos);
        std::memcpy(ptr, m_in.data() + m_pos, n);
        m_pos += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!m_answerDeadline) m_answerDeadline = Clock::now() + m_limits.requestDeadline;
        for (;;) {
            if (!Wait(POLLOUT, *m_answerDeadline)) break;
            const ssize_t n = ::send(m_fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) break;
        }
        m_broken = true;
        return -1;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    // Until the socket is ready for `events` or the deadline passes (false), in slices so that a
    // stopping server is noticed.
    bool Wait(short events, Clock::time_point deadline) const {
        for (;;) {
            if (m_stopping()) return false;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{m_fd, events, 0};
            const int ready = ::poll(&p, 1, int(std::min(left, kWaitSlice).count()));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    // More bytes from the socket, taken only when all earlier ones are used.
    bool Receive(Clock::time_point deadline) {
        char buffer[16384];
        for (;;) {
            if (!Wait(POLLIN, deadline)) break;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                m_in.assign(buffer, size_t(n));
                m_pos = 0;
                return true;
            }
            if (n == 0) {
                m_eof = true;
                break;
            }
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) break;
        }
        m_broken = true;
        return false;
    }

    // The next line of the head to hand on, "\n" included; a Range header and its continuation
    // lines are passed over. The head ends with an empty line.
    bool NextHeadLine() {
        for (;;) {
            std::string line;
            for (;;) {
                if (m_pos == m_in.size() && !Receive(m_deadline)) return false;
                const char* begin = m_in.data() + m_pos;
                const size_t available = m_in.size() - m_pos;
                const void* newline = std::memchr(begin, '\n', available);
                const size_t take = newline ? size_t(static_cast<const char*>(newline) - begin + 1) : available;
                if (m_headBytes + take > m_limits.maxHeadBytes) {
                    m_broken = true;
                    return false;
                }
                line.append(begin, take);
                m_pos += take;
                m_headBytes += take;
                if (newline) break;
            }
            const bool first = m_firstLine;
            m_firstLine = false;
            m_headEnded = !first && line == "\r\n";
            if (!first && !m_headEnded) {
                if (m_skipContinuation && (line[0] == ' ' || line[0] == '\t')) continue;
                m_skipContinuation = IsRangeHeader(line);
                if (m_skipContinuation) continue;
            }
            m_line = std::move(line);
            m_linePos = 0;
            return true;
        }
    }

    void Address(bool peer, std::string& ip, int& port) const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        sockaddr* a = reinterpret_cast<sockaddr*>(&address);
        if ((peer ? ::getpeername(m_fd, a, &length) : ::getsockname(m_fd, a, &length)) != 0) return;
        char text[INET6_ADDRSTRLEN] = "";
        if (address.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }

    const int m_fd;
    const ConnectionLimits& m_limits;
    const std::function<bool()> m_stopping;
    std::string m_in;  // bytes received and not yet handed on, from m_pos
    size_t m_pos = 0;
    Clock::time_point m_deadline{};
    std::optional<Clock::time_point> m_answerDeadline;
    bool m_inHead = false, m_firstLine = false, m_headEnded = false, m_skipContinuation = false;
    size_t m_headBytes = 0;
    std::string m_line;  // the head line being handed on, from m_linePos
    size_t m_linePos = 0;
    bool m_broken = false, m_eof = false;
};

}  // namespace

ConsoleHttpServer::ConsoleHttpServer(ConnectionLimits limits) : m_limits(limits) {
    set_tcp_nodelay(true);
    set_keep_alive_max_count(m_limits.maxRequestsPerConnection);
    // Only what the Keep-Alive header announces: the connection loop below keeps the time.
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(m_limits.keepAliveIdle);
    set_keep_alive_timeout(std::max<time_t>(1, idle.count()));
}

void ConsoleHttpServer::CloseAfterAnswer() { t_closeAfterAnswer = true; }

bool ConsoleHttpServer::process_and_close_socket(socket_t sock) {
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ConnectionStream stream(sock, m_limits, [this] { return svr_sock_ == INVALID_SOCKET; });
    bool ok = true;
    for (size_t served = 0; ok && served < m_limits.maxRequestsPerConnection; ++served) {
        if (!stream.AwaitRequest()) break;
        stream.BeginRequest();
        t_closeAfterAnswer = false;
        bool closed = false;
        ok = process_request(stream, served + 1 == m_limits.maxRequestsPerConnection, closed, nullptr);
        if (closed || t_closeAfterAnswer || stream.Broken()) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace webconsole
