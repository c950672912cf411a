#pragma once

#include <cstdint>

namespace zarn {
namespace sco {

// How often and how patiently a server tries to open its listening socket.
// The maximum counts attempts, not repetitions: 10 means up to 10 attempts.
class TcpAcceptorStarterConfig
{
public:
    TcpAcceptorStarterConfig();
    TcpAcceptorStarterConfig(uint16_t maxNumberOfRetries, uint16_t retryIntervalSeconds);
    TcpAcceptorStarterConfig(const TcpAcceptorStarterConfig& other);
    TcpAcceptorStarterConfig& operator=(const TcpAcceptorStarterConfig& other) = default;
    virtual ~TcpAcceptorStarterConfig();

    uint16_t getMaxNumberOfRetries() const;
    uint16_t getRetryIntervalSeconds() const;
    void setMaxNumberOfRetries(uint16_t maxNumberOfRetries);
    void setRetryIntervalSeconds(uint16_t retryIntervalSeconds);

private:
    uint16_t m_maxNumberOfRetries;
    uint16_t m_retryIntervalSeconds;
};

} // namespace sco
} // namespace zarn
