/*
 * Holds a listening-socket starter's two retry settings as a plain copyable value, with getters
 * and setters that store what they are given unchecked.
 */
#include "LibUtilities/Source/Network/TcpAcceptorStarterConfig.h"

namespace zarn {
namespace sco {

// These defaults equal IoControllerServerConfig's: up to 10 attempts, 5 seconds apart.
TcpAcceptorStarterConfig::TcpAcceptorStarterConfig() : m_maxNumberOfRetries(10), m_retryIntervalSeconds(5)
{
}

TcpAcceptorStarterConfig::TcpAcceptorStarterConfig(uint16_t maxNumberOfRetries, uint16_t retryIntervalSeconds)
    : m_maxNumberOfRetries(maxNumberOfRetries), m_retryIntervalSeconds(retryIntervalSeconds)
{
}

TcpAcceptorStarterConfig::TcpAcceptorStarterConfig(const TcpAcceptorStarterConfig& other) = default;

TcpAcceptorStarterConfig::~TcpAcceptorStarterConfig() = default;

uint16_t TcpAcceptorStarterConfig::getMaxNumberOfRetries() const
{
    return m_maxNumberOfRetries;
}

uint16_t TcpAcceptorStarterConfig::getRetryIntervalSeconds() const
{
    return m_retryIntervalSeconds;
}

// Zero is stored as given; TcpAcceptorStarter::start then makes no attempt, logs that it gives up
// and returns false.
void TcpAcceptorStarterConfig::setMaxNumberOfRetries(uint16_t maxNumberOfRetries)
{
    m_maxNumberOfRetries = maxNumberOfRetries;
}

void TcpAcceptorStarterConfig::setRetryIntervalSeconds(uint16_t retryIntervalSeconds)
{
    m_retryIntervalSeconds = retryIntervalSeconds;
}

} // namespace sco
} // namespace zarn
