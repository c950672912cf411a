#pragma once

namespace zarn {
namespace sco {

namespace pos {
class XmlMessage;
}

namespace pay {

// What the payment-server connection hands on: link changes, the POS's
// messages to relay, the server's messages and its acks or naks.
class PayIoInterface
{
public:
    virtual ~PayIoInterface() {}
    virtual void handleSocketConnection(bool connected) = 0;
    virtual bool handleMessageToPAY(pos::XmlMessage message) = 0;
    virtual bool handleResponseFromPAY(pos::XmlMessage message) = 0;
    virtual void handleAckFromPAY(pos::XmlMessage message) = 0;
};

} // namespace pay
} // namespace sco
} // namespace zarn
