#pragma once

#include <string>

#include "LibPayInterface/Source/PayIoReceiver.h"

namespace zarn {
namespace sco {

namespace pos {
class XmlMessage;
}

namespace pay {

class PayIoInterface;
class PaySender;

// The payment link's message layer: relays the POS's messages unchanged, sends
// the link's own handshake and statistics messages and receives the server's
// messages for the pay-session filter.
class PayMessageProxy
{
public:
    // Result 0: the connection acks the server's message, 1: naks it.
    class Receiver : public PayIoReceiver
    {
    public:
        explicit Receiver(PayIoInterface* target) : m_target(target) {}
        virtual ~Receiver() {}
        int operator()(const pos::XmlMessage& message) override;
        void notifyConnection(bool connected) override;

    private:
        PayIoInterface* m_target;
    };

    PayMessageProxy(PaySender& connection, PayIoInterface* target);
    virtual ~PayMessageProxy();
    PayMessageProxy(const PayMessageProxy&) = delete;
    PayMessageProxy& operator=(const PayMessageProxy&) = delete;

    virtual bool init(const std::string& systemType);
    virtual Receiver* getReceiver();
    // The result of the write: false when the message could not be written.
    virtual bool relayMessage(pos::XmlMessage message);
    // The test link's message, under a free id; its answer reaches nobody.
    virtual bool relayTestMessage(pos::XmlMessage message);
    virtual void sendNewStatisticsSessionId(const std::string& id);
    // "Set highest api version" with the version negotiated with the POS now.
    void performHandshake();

private:
    std::string m_systemType;
    Receiver m_receiver;
    PaySender& m_connection;
};

} // namespace pay
} // namespace sco
} // namespace zarn
