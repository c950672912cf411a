#include "LibUtilities/Source/Network/TcpAcceptorStarter.h"

#include <boost/asio/socket_base.hpp>
#include <boost/chrono.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/thread.hpp>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "TcpAcceptorStarter";
const int kBacklog = 128;

void sleepSeconds(uint16_t seconds)
{
    // sleep_until is an interruption point: a stopping owner can end the wait.
    boost::this_thread::sleep_until(boost::chrono::steady_clock::now() + boost::chrono::seconds(seconds));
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
    return remainingAttempts;
}

} // namespace sco
} // namespace zarn
