#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "LibMessageServer/Source/IoControllerServer.h"

namespace zarn {
namespace sco {
namespace pos {

// The server the POS connects to. Adds the output gate (reports are dropped
// until the POS negotiated its interface version, when so configured) and the
// two ways of passing the payment server's answers on to the POS.
class IoController : public IoControllerServer
{
public:
    IoController();
    ~IoController() override;

    using IoControllerServer::init;
    bool init(uint16_t port, unsigned int ackNakTimeoutMs, Receiver* receiver,
              const TcpAcceptorStarter* tcpAcceptorStarter, float defaultApiVersion, bool outputBlocked);
    const std::string& getName() const override;

    // The payment server's response under the id it carries; the POS has one
    // second to answer it.
    virtual void sendRelayOnly(pos::XmlMessage& message);
    // Station-originated messages, subject to the output gate.
    virtual void send(pos::XmlMessage& message);
    using IoControllerServer::send;
    // The payment server's ack or nak, written at once.
    virtual void sendAck(pos::XmlMessage& message);
    virtual void setHighestAPIVersionMessageReceived(bool received);
    // Raises the restart signal through the server's raiser.
    void raiseRestartSignal() { raiseSignal(kRestartSignal); }

    bool isOutputBlocked() const { return m_outputBlocked; }
    bool isHighestAPIVersionMessageReceived() const { return m_highestAPIVersionReceived; }

    static const uint32_t kRelayAckNakTimeoutMs = 1000;

private:
    std::atomic<bool> m_highestAPIVersionReceived;
    std::atomic<bool> m_outputBlocked;
};

} // namespace pos
} // namespace sco
} // namespace zarn
