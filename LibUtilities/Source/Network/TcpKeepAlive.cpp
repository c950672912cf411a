#include "LibUtilities/Source/Network/TcpKeepAlive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace zarn {
namespace sco {

bool TcpKeepAlive::apply(boost::asio::ip::tcp::socket& socket) const
{
    const int fd = socket.native_handle();
    const int on = 1;
    const int idle = static_cast<int>(std::max<uint32_t>(1, idleSeconds));
    const int interval = static_cast<int>(std::max<uint32_t>(1, intervalSeconds));
    const int count = static_cast<int>(std::max<uint32_t>(1, probes));
    // Data the peer never acknowledges is given up after as long: otherwise a
    // line sent just before the peer vanished is resent for a quarter of an
    // hour, and the probes wait behind it.
    const unsigned int userTimeoutMs = static_cast<unsigned int>((idle + interval * count) * 1000);
    return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count)) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof(userTimeoutMs)) == 0;
}

} // namespace sco
} // namespace zarn
