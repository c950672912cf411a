#pragma once

#include <cstdint>

#include <boost/asio/ip/tcp.hpp>

namespace zarn {
namespace sco {

// TCP keep-alive on a connection: a peer that vanished without closing (power
// cut, pulled cable) stops answering the probes, and the connection ends with
// a read error. A live peer's system answers them however quiet the peer is.
struct TcpKeepAlive
{
    uint32_t idleSeconds = 60;     // quiet time before the first probe
    uint32_t intervalSeconds = 10; // between unanswered probes
    uint32_t probes = 6;           // unanswered probes that end it

    // Sets the options on an open socket; false when the system refused one
    // of them (errno tells why).
    bool apply(boost::asio::ip::tcp::socket& socket) const;
};

} // namespace sco
} // namespace zarn
