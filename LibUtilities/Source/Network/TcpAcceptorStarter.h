#pragma once

#include <cstdint>
#include <functional>

#include <boost/asio/ip/tcp.hpp>

#include "LibUtilities/Source/Network/TcpAcceptorStarterConfig.h"

namespace zarn {
namespace sco {

// Opens a server's listening socket (IPv4, address reuse, all local addresses),
// retrying with a blocking pause between attempts. Keeps no state between calls,
// so one starter may serve several acceptors one after the other.
class TcpAcceptorStarter
{
public:
    // Blocks the calling thread for the given number of seconds; must be an
    // interruption point. Tests pass their own to avoid real waits.
    typedef std::function<void(uint16_t seconds)> PauseFunction;

    explicit TcpAcceptorStarter(const TcpAcceptorStarterConfig& config, PauseFunction pause = PauseFunction());
    virtual ~TcpAcceptorStarter();

    void setConfig(const TcpAcceptorStarterConfig& config);
    const TcpAcceptorStarterConfig& getConfig() const;

    // True when the acceptor is open, bound and listening; false when the
    // attempts are used up (the acceptor is then closed). A failure to close the
    // acceptor between attempts is raised to the caller.
    bool start(boost::asio::ip::tcp::acceptor& acceptor, unsigned int port) const;

private:
    void doStart(boost::asio::ip::tcp::acceptor& acceptor, unsigned int port) const;
    unsigned int retry(boost::asio::ip::tcp::acceptor& acceptor, unsigned int remainingAttempts) const;

    TcpAcceptorStarterConfig m_config;
    PauseFunction m_pause;
};

} // namespace sco
} // namespace zarn
