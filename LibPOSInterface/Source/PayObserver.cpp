#include "LibPOSInterface/Source/PayObserver.h"

#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace zarn {
namespace sco {
namespace pos {

PayObserver::~PayObserver() {}

void PayObserver::notifyMessageResponse(XmlMessage) {}

void PayObserver::notifyMessageAck(XmlMessage) {}

void PayObserver::notifyFirmwareVersion(const std::string&, const std::string&) {}

} // namespace pos
} // namespace sco
} // namespace zarn
