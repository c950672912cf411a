/*
 * Carries messages between the payment-server connection and the pay-session filter. Incoming, the
 * Receiver checks each server message's type against a fixed set, hands the known ones to the
 * target's handleResponseFromPAY and turns the outcome into 0 (ack) or 1 (nak); link changes go
 * straight to handleSocketConnection. Outgoing, POS and test relays keep the id they carry, while
 * the handshake and statistics messages are built here and numbered by send.
 */
#include "LibPayInterface/Source/PayMessageProxy.h"

#include <set>

#include "LibLogger/Source/Logger.h"
#include "LibPayInterface/Source/PayIoInterface.h"
#include "LibPayInterface/Source/PaySender.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace zarn {
namespace sco {
namespace pay {

namespace {

const char* const kComponent = "PayMessageProxy";

// An exact, case-sensitive match: "Pay state" is known, "pay state" is not and is naked. The set
// is built once, on the first call.
bool isServerType(const std::string& type)
{
    static const std::set<std::string> types = {
        "Full payment received", "Payment handled",        "Transaction amounts",    "Transaction details",
        "Cash inventory",        "Cash handler status",    "Currencies",             "Unloading done",
        "Cash operation canceled", "Cash operation failure", "System status",        "Firmware versions",
        "Event log",             "Pay system info",        "Pay state"};
    return types.count(type) != 0;
}

} // namespace

int PayMessageProxy::Receiver::operator()(const pos::XmlMessage& message)
{
    // Any exception from the type lookup or the target becomes a nak (1), so none leaves the call.
    try
    {
        const std::string& type = message.getType();
        if (!isServerType(type))
        {
            SCO_LOG(kComponent, ERROR) << "Unknown message received from Gantrel : " << type;
            return 1;
        }
        SCO_LOG(kComponent, TRACE) << "Message received from Gantrel: " << type;
        // A false from the target also becomes a nak.
        return m_target->handleResponseFromPAY(message) ? 0 : 1;
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Exception handling input";
        return 1;
    }
}

void PayMessageProxy::Receiver::notifyConnection(bool connected)
{
    SCO_LOG(kComponent, TRACE) << "Notify socket connection. isConnected=" << connected;
    m_target->handleSocketConnection(connected);
}

PayMessageProxy::PayMessageProxy(PaySender& connection, PayIoInterface* target)
    : m_receiver(target), m_connection(connection)
{
    SCO_LOG(kComponent, DEBUG) << "Constructor";
}

PayMessageProxy::~PayMessageProxy()
{
    try
    {
        SCO_LOG(kComponent, DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

bool PayMessageProxy::init(const std::string& systemType)
{
    // The type is only stored, so init cannot fail.
    m_systemType = systemType;
    return true;
}

PayMessageProxy::Receiver* PayMessageProxy::getReceiver()
{
    return &m_receiver;
}

bool PayMessageProxy::relayMessage(pos::XmlMessage message)
{
    // The message is a copy, so whatever the sender changes through its reference never reaches
    // the caller's message.
    return m_connection.sendRelayOnly(message);
}

bool PayMessageProxy::relayTestMessage(pos::XmlMessage message)
{
    return m_connection.sendTestRelay(message);
}

void PayMessageProxy::sendNewStatisticsSessionId(const std::string& id)
{
    pos::XmlMessage message;
    message.setType("Report statistics info");
    message.setParameter("session_id", id);
    // No id is set here, because send numbers the message itself.
    m_connection.send(message);
}

void PayMessageProxy::performHandshake()
{
    pos::XmlMessage message;
    message.setType("Set highest api version");
    message.setParameter("api_version", pos::XmlMessage::getHighestAPIVersion());
    m_connection.send(message);
}

} // namespace pay
} // namespace sco
} // namespace zarn
