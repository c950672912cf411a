#pragma once

namespace zarn {
namespace sco {

namespace pos {
class XmlMessage;
}

namespace pay {

// The writing side of the payment-server connection as the message proxy
// uses it; both may be called from any thread.
class PaySender
{
public:
    virtual ~PaySender() {}
    // Numbers the message from the connection's own counter and sends it.
    virtual void send(pos::XmlMessage& message) = 0;
    // Writes the POS's message under the id it already has; false when it
    // cannot be sent (no connection, or its id is still awaiting an answer
    // there). Once sent, its answer, or a nak when none can come, reaches the
    // POS.
    virtual bool sendRelayOnly(pos::XmlMessage& message) = 0;
    // Writes the test link's message under a free id of the connection; its
    // answer reaches nobody.
    virtual bool sendTestRelay(pos::XmlMessage& message) = 0;
};

} // namespace pay
} // namespace sco
} // namespace zarn
