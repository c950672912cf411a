#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "LibControlBoard/Source/CommunicationMediumInterface.h"
#include "LibUtilities/Source/Network/IoControllerClient.h"
#include "LibUtilities/Source/SendAndReceiveSync.h"

namespace zarn {
namespace sco {

// A board reached over TCP, the controller being the client. The stream is cut
// after each delimiter byte, which stays in the chunk.
class ControlBoardTCPMedium : public CommunicationMediumInterface
{
public:
    class TCPClientReceiver : public IoControllerClient::Receiver
    {
    public:
        TCPClientReceiver(unsigned short port, const std::string& address, SendAndReceiveSync* sync,
                          const DataCallback& callback, const std::string& name);
        void notifyMessage(const std::string& message) override;
        void notifyConnection(bool connected) override;

        std::atomic<bool> m_connected;
        const unsigned short m_port;
        const std::string m_address;

    private:
        SendAndReceiveSync* m_sync;
        DataCallback m_callback;
        const std::string m_name;
    };

    ControlBoardTCPMedium(const std::string& delimiter, unsigned short port, const std::string& address,
                          const DataCallback& callback, int32_t timeoutS, const std::string& name,
                          uint32_t reconnectDelayMs = IoControllerClient::kDefaultReconnectDelayMs);
    ~ControlBoardTCPMedium() override;

    // Waits at most the time-out for the connection; true in any case, so a
    // board that comes up later is still served.
    bool start(const std::string& port) override;
    void stop() override;
    bool close() override;
    bool is_open() override;
    bool asyncSend(const std::string& bytes) override;
    std::string getPortName() override;
    void interruptStart() override;

private:
    SendAndReceiveSync m_sync;
    TCPClientReceiver m_receiver;
    std::unique_ptr<IoControllerClient> m_client;
    const int32_t m_timeoutS;
    const std::string m_name;
    std::atomic<bool> m_started;
    std::atomic<bool> m_startInterrupted;
};

} // namespace sco
} // namespace zarn
