#pragma once

#include <string>

namespace zarn {
namespace sco {

namespace pos {
class XmlMessage;
}

// Requests of the POS link (and the test link) to the payment link.
class PayControlInterface
{
public:
    virtual ~PayControlInterface() {}

    // True when the message went to the payment server, whose ack or nak and
    // responses come back through PayObserverInterface; false when it was
    // blocked, and the caller answers its peer with a nak.
    virtual bool relayMessage(pos::XmlMessage message) = 0;
    virtual void sendNewStatisticsSessionId(std::string id) = 0;
};

} // namespace sco
} // namespace zarn
