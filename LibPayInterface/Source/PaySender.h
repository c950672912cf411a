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
    // Writes the message under the id it already has; false when it could not
    // be written (no connection).
    virtual bool sendRelayOnly(pos::XmlMessage& message) = 0;
};

} // namespace pay
} // namespace sco
} // namespace zarn
