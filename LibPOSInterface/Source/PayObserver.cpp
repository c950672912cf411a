/*
 * Passes the payment server's answers on toward the POS. Responses and acks go straight to the I/O
 * controller that the proxy holds, past the proxy's own handling, while firmware versions go
 * through the proxy, as the system status observer does with its own.
 */
#include "LibPOSInterface/Source/PayObserver.h"

#include "LibLogger/Source/Logger.h"
#include "LibPOSInterface/Source/IoController.h"
#include "LibPOSInterface/Source/MessageProxy.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace zarn {
namespace sco {
namespace pos {

PayObserver::~PayObserver() {}

// Takes the message by value and sends it with sendRelayOnly on the proxy's server; the log line
// uses the proxy's log name.
void PayObserver::notifyMessageResponse(XmlMessage message)
{
    SCO_LOG("MessageProxy", TRACE) << "Relaying message response back to POS. Type: " << message.getType();
    m_proxy.getIoController().sendRelayOnly(message);
}

// Same path as responses, but sent with sendAck, so the POS gets the acknowledgement the payment
// server gave.
void PayObserver::notifyMessageAck(XmlMessage message)
{
    SCO_LOG("MessageProxy", TRACE) << "Relaying ack back to POS. Type: " << message.getType();
    m_proxy.getIoController().sendAck(message);
}

// Shares the proxy's firmware-version path with the system status observer.
void PayObserver::notifyFirmwareVersion(const std::string& name, const std::string& version)
{
    m_proxy.notifyFirmwareVersion(name, version);
}

} // namespace pos
} // namespace sco
} // namespace zarn
