/*
 * Adapts the generic message server to the POS link. init records whether output is gated, starts
 * the XML server and sets the default API version. send drops station-originated messages while
 * the gate is closed. The two relay paths skip the gate but still check for a stop request and a
 * live connection. With outputBlocked set, nothing goes out through send until
 * setHighestAPIVersionMessageReceived(true) has been called.
 */
#include "LibPOSInterface/Source/IoController.h"

#include <memory>

#include "LibLogger/Source/Logger.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace zarn {
namespace sco {
namespace pos {

// The version message starts as not received; whether that blocks anything depends on the
// outputBlocked argument that init receives later.
IoController::IoController() : m_highestAPIVersionReceived(false), m_outputBlocked(false)
{
    // Traffic on this link goes to the communication log, with SCO as the local side and POS as
    // the peer.
    m_commLogEnabled = true;
    m_commLogType = Logger::COMM_LOG;
    m_localName = "SCO";
    m_peerName = "POS";
}

IoController::~IoController() {}

const std::string& IoController::getName() const
{
    // A function-local static, so the returned reference stays valid for the whole program.
    static const std::string serverName("POSIoController");
    return serverName;
}

bool IoController::init(uint16_t port, unsigned int ackNakTimeoutMs, Receiver* receiver,
                        const TcpAcceptorStarter* tcpAcceptorStarter, float defaultApiVersion, bool outputBlocked)
{
    // Stored before the server starts, so a message sent as soon as the server listens already
    // sees the gate.
    m_outputBlocked = outputBlocked;
    SCO_LOG("POSIoController", INFO) << "Output blocked before API version message: " << (outputBlocked ? 1 : 0);
    if (!IoControllerServer::init(port, receiver, tcpAcceptorStarter, ackNakTimeoutMs, MESSAGE_FORMAT_XML,
                                  XmlMessage::delimiter(), 0))
    {
        return false;
    }
    // A rejected default version does not fail init; the server keeps running on the version that
    // XmlMessage falls back to.
    if (XmlMessage::setHighestAPIVersion(defaultApiVersion))
    {
        SCO_LOG("POSIoController", INFO) << "Successfully set default highest API version: " << defaultApiVersion;
    }
    else
    {
        SCO_LOG("POSIoController", ERROR)
            << "Default highest API version is not supported in this version, fall back to api_version 1.8";
    }
    return true;
}

void IoController::send(XmlMessage& message)
{
    // Both conditions must hold to drop a message, so with outputBlocked false every message
    // passes whether or not a version message came.
    if (m_outputBlocked && !m_highestAPIVersionReceived)
    {
        SCO_LOG("POSIoController", TRACE) << "Send canceled due to not having received Set Highest API Version";
        return;
    }
    IoControllerServer::send(message);
}

void IoController::sendAck(XmlMessage& message)
{
    if (m_stopRequested)
    {
        SCO_LOG("POSIoController", TRACE) << "Async sendAck canceled due to request to stop";
        return;
    }
    if (m_connected)
    {
        SCO_LOG("POSIoController", TRACE) << "Async sendAck called: " << message.getType() << ":" << message.getId();
        // The ack is written from a const copy taken here rather than from the caller's message.
        const XmlMessage copy(message);
        write(copy);
        return;
    }
    SCO_LOG("POSIoController", TRACE) << "Async sendAck canceled due to missing connection";
}

void IoController::sendRelayOnly(XmlMessage& message)
{
    if (m_stopRequested)
    {
        SCO_LOG("POSIoController", TRACE) << "Async send canceled due to request to stop";
        return;
    }
    if (m_connected)
    {
        SCO_LOG("POSIoController", TRACE) << "Async send called: " << message.getType() << ":" << message.getId();
        // Unlike sendAck this write is timed, giving the POS kRelayAckNakTimeoutMs (1000 ms) to
        // answer.
        postTimedWrite(message, kRelayAckNakTimeoutMs);
        return;
    }
    SCO_LOG("POSIoController", TRACE) << "Async send canceled due to missing connection";
}

void IoController::setHighestAPIVersionMessageReceived(bool received)
{
    m_highestAPIVersionReceived = received;
}

} // namespace pos
} // namespace sco
} // namespace zarn
