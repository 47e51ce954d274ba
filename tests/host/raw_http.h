// A bare HTTP connection for tests that need what an HTTP client library hides: bytes sent one by
// one, connections held open, several requests on one connection, the connection's end.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "patience.h"

class RawConnection {
public:
    using Clock = std::chrono::steady_clock;

    // From 127.0.0.1, or from another address of the loopback network (`from`, "127.0.0.7").
    explicit RawConnection(int port, const char* from = nullptr) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd >= 0 && from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) Close();
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Close();
        const int on = 1;
        if (m_fd >= 0) ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~RawConnection() { Close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Open() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (m_fd >= 0 && sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return m_fd >= 0;
    }

    // One answer: status line and headers, then as many body bytes as Content-Length names (none
    // for the answer to a HEAD). Empty when none came within the time or the connection ended first.
    std::string ReadAnswer(std::chrono::milliseconds within = kPatience, bool toHead = false) {
        const Clock::time_point deadline = Clock::now() + within;
        size_t headEnd;
        while ((headEnd = m_buffer.find("\r\n\r\n")) == std::string::npos)
            if (!Receive(deadline)) return {};
        size_t length = 0;
        const size_t at = Lower(m_buffer.substr(0, headEnd)).find("\r\ncontent-length:");
        if (at != std::string::npos && !toHead) length = std::strtoul(m_buffer.c_str() + at + 17, nullptr, 10);
        while (m_buffer.size() < headEnd + 4 + length)
            if (!Receive(deadline)) return {};
        std::string answer = m_buffer.substr(0, headEnd + 4 + length);
        m_buffer.erase(0, answer.size());
        return answer;
    }

    // True when the server ends the connection within the time (whatever it sent before; what
    // came after the last answer read is kept as Leftover()).
    bool ClosedWithin(std::chrono::milliseconds within = kPatience) {
        const Clock::time_point deadline = Clock::now() + within;
        while (Receive(deadline)) {
            m_leftover += m_buffer;
            m_buffer.clear();
        }
        m_leftover += m_buffer;
        m_buffer.clear();
        return m_ended;
    }
    const std::string& Leftover() const { return m_leftover; }

    // True when the server has ended the connection by now (nothing is waited for or read).
    bool EndedByNow() const {
        if (m_fd < 0 || m_ended) return true;
        char byte;
        const ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    static std::string Lower(std::string text) {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // More bytes before the deadline; false at its end or the connection's.
    bool Receive(Clock::time_point deadline) {
        while (m_fd >= 0 && !m_ended) {
            // What has come already is read also when the time is up.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<long long>(0, left.count()))) <= 0) {
                if (left.count() <= 0) return false;
                continue;
            }
            char chunk[65536];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                m_ended = true;
                return false;
            }
            m_buffer.append(chunk, size_t(n));
            return true;
        }
        return false;
    }

    int m_fd = -1;
    std::string m_buffer;
    std::string m_leftover;
    bool m_ended = false;
};

// Whether the server on 127.0.0.1:port has taken every connection made to it and read every byte
// sent to it: its listening socket has none in its queue of connections not yet taken, and no
// connection of the port has bytes waiting in the server's socket, nor bytes on their way to it in
// the client's (the loopback connections of /proc/net/tcp, whose queues are in hex).
inline bool ServerReadAll(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
        unsigned localPort = 0, remotePort = 0, state = 0;
        unsigned long sendQueue = 0, receiveQueue = 0;
        if (std::sscanf(line.c_str(), " %*u: %*x:%x %*x:%x %x %lx:%lx", &localPort, &remotePort, &state, &sendQueue,
                        &receiveQueue) != 5)
            continue;
        // The listening socket (10) or an established connection (1) of the server with bytes
        // unread, or an established client whose bytes the server's socket has not taken yet.
        if (int(localPort) == port && (state == 1 || state == 10) && receiveQueue > 0) return false;
        if (int(remotePort) == port && state == 1 && sendQueue > 0) return false;
    }
    return true;
}
