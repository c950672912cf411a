#pragma once

namespace zarn {
namespace sco {

namespace pos {
class XmlMessage;
}

namespace pay {

// Called by the payment-server connection for every server message that is
// not an ack or a nak (result 0: ack it, anything else: nak it) and on every
// change of the link.
class PayIoReceiver
{
public:
    virtual int operator()(const pos::XmlMessage& message) = 0;
    virtual void notifyConnection(bool connected) { (void)connected; }

protected:
    ~PayIoReceiver() = default;
};

} // namespace pay
} // namespace sco
} // namespace zarn
