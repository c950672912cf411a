/*
 * Tracks three conditions of the customer display's link: whether it is connected, whether its
 * queue is full and the POS status. Each notification sets its own field and then calls
 * updateKvdReadiness. That call combines all three fields into one readiness value and pushes it
 * to MessageProxy::kvdReady, so the proxy only ever sees the combined value.
 */
#include "LibPOSInterface/Source/KVDObserver.h"

#include "LibLogger/Source/Logger.h"
#include "LibPOSInterface/Source/MessageProxy.h"

namespace zarn {
namespace sco {
namespace pos {

namespace {

const char* const kComponent = "KVDObserver";

} // namespace

// Starts as not connected, so any readiness pushed before a connection notification is false.
KVDObserver::KVDObserver(MessageProxy& proxy)
    : m_proxy(proxy), m_connectionActive(false), m_queueFull(false), m_posStatusBlocking(false)
{
}

KVDObserver::~KVDObserver() {}

void KVDObserver::notifyConnectionActive()
{
    SCO_LOG(kComponent, TRACE) << "notifyConnectionActive() received";
    m_connectionActive = true;
    updateKvdReadiness();
}

void KVDObserver::notifyConnectionInactive()
{
    SCO_LOG(kComponent, TRACE) << "notifyConnectionInactive() received";
    m_connectionActive = false;
    updateKvdReadiness();
}

void KVDObserver::notifyQueueFull()
{
    SCO_LOG(kComponent, TRACE) << "notifyQueueFull() received";
    m_queueFull = true;
    updateKvdReadiness();
}

void KVDObserver::notifyQueueNotFull()
{
    SCO_LOG(kComponent, TRACE) << "notifyQueueNotFull() received";
    m_queueFull = false;
    updateKvdReadiness();
}

void KVDObserver::notifyPosStatus(KVDPOSStatus status)
{
    SCO_LOG(kComponent, TRACE) << "notifyPosStatus() received";
    // BUSY (2) and OFFLINE (3) block the station; UNKNOWN (0) and READY (1) do not.
    m_posStatusBlocking = static_cast<int>(status) >= 2;
    updateKvdReadiness();
}

void KVDObserver::updateKvdReadiness()
{
    m_proxy.kvdReady(m_connectionActive && !m_queueFull && !m_posStatusBlocking);
}

} // namespace pos
} // namespace sco
} // namespace zarn
