#include "LibUtilities/Source/Network/TcpAcceptorStarter.h"

#include <algorithm>
#include <chrono>

#include <boost/asio/socket_base.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/thread.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/SignalLatch.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "TcpAcceptorStarter";
const int kBacklog = 128;

// Slices of the pause: a stopping owner's thread interruption is seen within one.
const std::chrono::milliseconds kPauseSlice(200);

void sleepSeconds(uint16_t seconds)
{
    // Ends early on the process's interrupt: a station stopping during its
    // start-up does not wait for a port.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;)
    {
        boost::this_thread::interruption_point();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || SignalLatch::processInterrupt().wait(std::min(left, kPauseSlice)))
        {
            return;
        }
    }
}

} // namespace

TcpAcceptorStarter::TcpAcceptorStarter(const TcpAcceptorStarterConfig& config, PauseFunction pause)
    : m_config(config), m_pause(pause ? pause : PauseFunction(&sleepSeconds))
{
}

TcpAcceptorStarter::~TcpAcceptorStarter() = default;

void TcpAcceptorStarter::setConfig(const TcpAcceptorStarterConfig& config)
{
    m_config = config;
}

const TcpAcceptorStarterConfig& TcpAcceptorStarter::getConfig() const
{
    return m_config;
}

bool TcpAcceptorStarter::start(boost::asio::ip::tcp::acceptor& acceptor, unsigned int port) const
{
    unsigned int remaining = m_config.getMaxNumberOfRetries();
    while (remaining > 0)
    {
        try
        {
            doStart(acceptor, port);
            return true;
        }
        catch (const boost::system::system_error&)
        {
            // The reason is deliberately not logged: only the fixed lines appear.
            SCO_LOG(kComponent, INFO) << "Failed to start tcp acceptor";
            remaining = retry(acceptor, remaining);
        }
    }
    SCO_LOG(kComponent, INFO) << "Giving up trying to start tcp acceptor";
    return false;
}

void TcpAcceptorStarter::doStart(boost::asio::ip::tcp::acceptor& acceptor, unsigned int port) const
{
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::any(),
                                                  static_cast<uint16_t>(port & 0xFFFFu));
    acceptor.open(endpoint.protocol());
    acceptor.set_option(boost::asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(kBacklog);
}

unsigned int TcpAcceptorStarter::retry(boost::asio::ip::tcp::acceptor& acceptor, unsigned int remainingAttempts) const
{
    // The next attempt must start from a closed acceptor; a failing close is the
    // caller's to handle.
    acceptor.close();
    --remainingAttempts;
    if (remainingAttempts > 0)
    {
        SCO_LOG(kComponent, INFO) << "Retrying in " << m_config.getRetryIntervalSeconds() << " seconds";
        m_pause(m_config.getRetryIntervalSeconds());
    }
    // An interrupted process stops: no further attempt.
    return SignalLatch::processInterrupt().raised() ? 0 : remainingAttempts;
}

} // namespace sco
} // namespace zarn
