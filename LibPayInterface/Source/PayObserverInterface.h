#pragma once

#include <string>

namespace zarn {
namespace sco {

namespace pos {
class XmlMessage;
}

// Answers of the payment server to relayed POS messages, reported by the
// payment link.
class PayObserverInterface
{
public:
    virtual ~PayObserverInterface() {}

    // A message of the payment server, to be relayed to the POS unchanged.
    virtual void notifyMessageResponse(pos::XmlMessage message) = 0;
    // The server's ack or nak of a relayed message, carrying that message's id.
    virtual void notifyMessageAck(pos::XmlMessage message) = 0;
    virtual void notifyFirmwareVersion(const std::string& name, const std::string& version) = 0;
};

} // namespace sco
} // namespace zarn
