// The system's own count of a connection's bytes, from its TCP information (this file alone
// includes the kernel's header of it, whose struct names clash with the C library's).
#include "socketheard.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace webconsole {

bool HeardFrom(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
        size >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return info.tcpi_bytes_received > 0;
    int unread = 0;
    return ::ioctl(fd, SIOCINQ, &unread) == 0 && unread > 0;
}

}  // namespace webconsole
