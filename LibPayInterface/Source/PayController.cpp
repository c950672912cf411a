/*
 * Tracks the flow logic's session state and filters traffic between the POS and the payment server
 * by message type and state. relay checks the connection and the state gate, asks the flow logic
 * for load or unload sessions, and records one pending message; that message's ack sets the
 * ongoing cash operation, and its nak can revert the state. handleResponseFromPAY gates answers,
 * ends cash operations, enters PAYFAIL, or marks a failure as pending for the next start or
 * resume. m_mutex guards all shared fields and is released before any call into the flow logic,
 * the proxy or the observers.
 */
#include "LibPayInterface/Source/PayController.h"

#include <map>

#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicControlInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibPayInterface/Source/PayMessageProxy.h"
#include "LibPayInterface/Source/PayObserverInterface.h"

namespace zarn {
namespace sco {
namespace pay {

namespace {

const char* const kComponent = "PayController";

typedef SessionStateType S;

int num(SessionStateType state)
{
    return static_cast<int>(state);
}

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// Empty list: passes in every state.
bool passes(const std::map<std::string, std::vector<S>>& gate, const std::string& type, S state)
{
    // A type missing from the gate is refused, so any message type that is not listed is blocked
    // in every state.
    const auto entry = gate.find(type);
    if (entry == gate.end())
    {
        return false;
    }
    if (entry->second.empty())
    {
        return true;
    }
    for (S allowed : entry->second)
    {
        if (allowed == state)
        {
            return true;
        }
    }
    return false;
}

} // namespace

// The cleared slot: both actions are off, so an ack that matches it changes nothing, while
// forwardAck stays true so that the ack still reaches the observers.
PayController::PayMessage::PayMessage()
    : stateToRevertOnNak(S::CLOSED)
    , cashOperation(NO_CASH_OPERATION)
    , takeActionOnAck(false)
    , takeActionOnNak(false)
    , forwardAck(true)
{
}

// Arms both actions; callers clear single flags afterwards where a message needs less.
PayController::PayMessage::PayMessage(const pos::XmlMessage& message, SessionStateType revertOnNak,
                                      CashOperations operation)
    : stateToRevertOnNak(revertOnNak)
    , cashOperation(operation)
    , takeActionOnAck(true)
    , takeActionOnNak(true)
    , forwardAck(true)
    , relayedMessage(message)
{
}

// The controller starts disconnected, so relay refuses everything until
// handleSocketConnection(true) arrives.
PayController::PayController(PayMessageProxy& proxy)
    : m_proxy(proxy)
    , m_configurationInterface(nullptr)
    , m_flowLogicControlInterface(nullptr)
    , m_flowSessionState(S::INITIATION)
    , m_flowSessionStateToBeResumed(S::INITIATION)
    , m_cashOperationFailurePending(false)
    , m_connected(false)
    , m_ongoingCashOperation(NO_CASH_OPERATION)
{
}

PayController::~PayController() {}

// init only checks that both interfaces were set beforehand, so the setters must run first.
bool PayController::init()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_configurationInterface == nullptr || m_flowLogicControlInterface == nullptr)
    {
        SCO_LOG(kComponent, ERROR) << "Interfaces not correctly initialized";
        return false;
    }
    return true;
}

void PayController::start() {}

// With the pointers cleared, requestStateChange returns false from then on, because it checks the
// flow logic pointer for null.
void PayController::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_configurationInterface = nullptr;
    m_flowLogicControlInterface = nullptr;
}

void PayController::sendNewStatisticsSessionId(std::string id)
{
    m_proxy.sendNewStatisticsSessionId(id);
}

void PayController::setFlowLogicControlInterface(FlowLogicControlInterface* flowLogic)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flowLogicControlInterface = flowLogic;
}

void PayController::setConfigurationInterface(ConfigurationInterface* configuration)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_configurationInterface = configuration;
}

void PayController::reportSessionState(SessionStateType state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flowSessionState = state;
    // PAYFAIL is never stored as the state to resume, so the field keeps the state that held
    // before the failure. For example, LOAD followed by PAYFAIL leaves LOAD here for Cash failure
    // resume.
    if (state != S::PAYFAIL)
    {
        m_flowSessionStateToBeResumed = state;
    }
}

void PayController::reportMode(ModeType) {}

void PayController::addPayObserver(PayObserverInterface* observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payObservers.push_back(observer);
}

void PayController::addPayInterfaceStatisticsObserver(PayInterfaceStatisticsObserverInterface* observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payInterfaceStatisticsObservers.push_back(observer);
}

void PayController::removeAllPayObservers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payObservers.clear();
}

void PayController::removeAllPayInterfaceStatisticsObservers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payInterfaceStatisticsObservers.clear();
}

// Returns a copy taken under the lock, so observers are called without m_mutex held. A call from
// an observer back into this controller then cannot block on the non-recursive mutex.
std::vector<PayObserverInterface*> PayController::observers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_payObservers;
}

SessionStateType PayController::getFlowSessionState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flowSessionState;
}

PayController::CashOperations PayController::getOngoingCashOperation()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ongoingCashOperation;
}

bool PayController::isCashOperationFailurePending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cashOperationFailurePending;
}

void PayController::setOngoingCashOperation(CashOperations operation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SCO_LOG(kComponent, INFO) << "Set m_ongoingCashOperation from " << static_cast<int>(m_ongoingCashOperation)
                              << " to " << static_cast<int>(operation);
    m_ongoingCashOperation = operation;
}

bool PayController::checkStateForMessageToPAY(const pos::XmlMessage& message)
{
    // An empty list passes in every state; otherwise only the listed states pass. For example,
    // "Start cash payment" passes only in PAY, and "Cancel cash operation" passes in PAY, LOAD or
    // UNLOAD.
    static const std::map<std::string, std::vector<S>> gate = {
        {"Get cash inventory", {}},
        {"Get cash handler status", {}},
        {"Get currencies", {}},
        {"Cash failure resume", {}},
        {"Set highest api version", {}},
        {"Delete databases and restart", {}},
        {"Get event log", {}},
        {"Get pay system info", {}},
        {"Administrator control", {}},
        {"Configure", {}},
        {"Get transaction amounts", {}},
        {"Get transaction details", {S::CLOSED}},
        {"Drop box unloaded", {S::CLOSED}},
        {"Start cash load", {S::CLOSED}},
        {"Start cash unload", {S::CLOSED}},
        {"Manual load", {S::CLOSED}},
        {"Manual unload", {S::CLOSED}},
        {"Start cash payment", {S::PAY}},
        {"Start cash dispense", {S::PAY}},
        {"Set transaction amount total", {S::PAY}},
        {"Stop cash operation", {S::PAY}},
        {"Cancel cash operation", {S::PAY, S::LOAD, S::UNLOAD}},
    };
    // getFlowSessionState takes the lock itself, so this function must not hold it.
    return passes(gate, message.getType(), getFlowSessionState());
}

bool PayController::checkStateForResponseFromPAY(const pos::XmlMessage& message)
{
    // "Firmware versions" is absent from this gate, so it never passes; handleResponseFromPAY
    // handles it before the result matters.
    static const std::map<std::string, std::vector<S>> gate = {
        {"Cash inventory", {}},
        {"Cash handler status", {}},
        {"Currencies", {}},
        {"Cash operation failure", {}},
        {"System status", {}},
        {"Event log", {}},
        {"Pay system info", {}},
        {"Transaction amounts", {}},
        {"Transaction details", {S::CLOSED}},
        {"Full payment received", {S::PAY, S::ABUSE}},
        {"Payment handled", {S::PAY, S::ABUSE}},
        {"Cash operation canceled", {S::PAY, S::ABUSE, S::LOAD, S::UNLOAD}},
        {"Unloading done", {S::UNLOAD}},
    };
    return passes(gate, message.getType(), getFlowSessionState());
}

bool PayController::requestStateChange(SessionStateType target)
{
    FlowLogicControlInterface* flow = nullptr;
    SessionStateType current = S::INITIATION;
    SessionStateType toBeResumed = S::INITIATION;
    {
        // The copies are taken under the lock, and the flow logic is called only after the lock is
        // released.
        std::lock_guard<std::mutex> lock(m_mutex);
        flow = m_flowLogicControlInterface;
        current = m_flowSessionState;
        toBeResumed = m_flowSessionStateToBeResumed;
    }
    switch (target)
    {
    case S::CLOSED:
        // CLOSED is reachable only from LOAD, UNLOAD or PAYFAIL, and each of these has its own
        // flow request; from PAY the request is refused.
        if (current != S::LOAD && current != S::UNLOAD && current != S::PAYFAIL)
        {
            SCO_LOG(kComponent, ERROR) << "Trying to go to closed when not in LOAD/UNLOAD";
            return false;
        }
        if (flow == nullptr)
            return false;
        if (current == S::LOAD)
            return flow->abortLoadSessionRequest();
        if (current == S::UNLOAD)
            return flow->abortUnloadSessionRequest();
        return flow->resumePayFailToClosedSessionRequest();
    case S::PAY:
        SCO_LOG(kComponent, TRACE) << "Request state change " << num(target);
        return flow != nullptr && flow->paySessionRequest();
    case S::LOAD:
        SCO_LOG(kComponent, TRACE) << "Request state change " << num(target);
        return flow != nullptr && flow->loadSessionRequest();
    case S::UNLOAD:
        SCO_LOG(kComponent, TRACE) << "Request state change " << num(target);
        return flow != nullptr && flow->unloadSessionRequest();
    case S::PAYFAIL:
        SCO_LOG(kComponent, TRACE) << "Request state change PAYFAIL, m_flowSessionStateToBeResumed: "
                                   << num(toBeResumed);
        return flow != nullptr && flow->payFailRequest();
    // INITIATION lands here. For example, a Cash failure resume whose resume state is still
    // INITIATION gets false and only logs an error.
    default:
        SCO_LOG(kComponent, ERROR) << "Requesting state change to invalid state: " << num(target);
        return false;
    }
}

// A lost connection naks every relay of the POS still open on it before it
// reports the loss here.
void PayController::handleSocketConnection(bool connected)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected = connected;
    }
    if (connected)
    {
        // A handshake is performed each time the link comes up, after m_connected is set and
        // outside the lock.
        m_proxy.performHandshake();
    }
}

bool PayController::handleMessageToPAY(pos::XmlMessage message)
{
    return relay(message, false);
}

// The order is: connection check, state gate, type-specific preparation, write, then an undo if
// the write fails. Only one pending message is kept, so a later relay that records one replaces an
// earlier one, and the earlier one's ack then no longer matches and is only forwarded.
bool PayController::relay(pos::XmlMessage message, bool forTestLink)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A disconnected link refuses before the gate, so nothing is prepared and no state is
        // requested.
        if (!m_connected)
        {
            return false;
        }
    }
    const std::string& type = message.getType();
    bool result = checkStateForMessageToPAY(message);
    bool requestedState = false;
    if (result)
    {
        if (type == "Cash failure resume")
        {
            SessionStateType state;
            SessionStateType resume;
            CashOperations operation;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                state = m_flowSessionState;
                resume = m_flowSessionStateToBeResumed;
                operation = m_ongoingCashOperation;
            }
            // Resuming acts only in PAYFAIL. LOAD or UNLOAD is resumed only if the ongoing
            // operation matches; otherwise the target is CLOSED. For example, a resume state of
            // LOAD with NO_CASH_OPERATION leads to CLOSED through
            // resumePayFailToClosedSessionRequest.
            if (state == S::PAYFAIL)
            {
                SessionStateType target = resume;
                if (resume == S::LOAD)
                    target = operation == CASH_LOAD ? S::LOAD : S::CLOSED;
                else if (resume == S::UNLOAD)
                    target = operation == CASH_UNLOAD ? S::UNLOAD : S::CLOSED;
                if (!requestStateChange(target))
                {
                    SCO_LOG(kComponent, ERROR) << "Failed to resume from PAYFAIL state";
                }
            }
            // The pending failure is cleared whether or not a resume was attempted or succeeded,
            // and the message is still relayed.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cashOperationFailurePending = false;
        }
        else if (type == "Start cash load" || type == "Start cash unload")
        {
            const bool load = type == "Start cash load";
            // The session is requested before the write; if the flow logic refuses, the message is
            // blocked and the POS gets a nak.
            result = requestStateChange(load ? S::LOAD : S::UNLOAD);
            if (result)
            {
                requestedState = true;
                bool failurePending;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    failurePending = m_cashOperationFailurePending;
                    // With a failure pending, no answer action is recorded: the flow logic goes
                    // straight to PAYFAIL, and the pending flag is consumed.
                    if (!failurePending)
                    {
                        m_pendingPayMessage = PayMessage(message, S::CLOSED, load ? CASH_LOAD : CASH_UNLOAD);
                    }
                }
                if (failurePending)
                {
                    if (!requestStateChange(S::PAYFAIL))
                    {
                        SCO_LOG(kComponent, ERROR) << "Failed to enter PAYFAIL state";
                    }
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_cashOperationFailurePending = false;
                }
            }
        }
        else if (type == "Start cash payment")
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The gate only lets this through in PAY, so no state is requested. With a failure
            // pending, a nak sends the flow to PAYFAIL; otherwise a nak does nothing, while an ack
            // sets CASH_PAYMENT in both cases.
            if (m_cashOperationFailurePending)
            {
                m_pendingPayMessage = PayMessage(message, S::PAYFAIL, CASH_PAYMENT);
            }
            else
            {
                m_pendingPayMessage = PayMessage(message, S::INITIATION, CASH_PAYMENT);
                m_pendingPayMessage.takeActionOnNak = false;
            }
        }
        else if (type == "Set highest api version")
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Its ack or nak is swallowed here: no action is taken and nothing is forwarded to the
            // observers.
            m_pendingPayMessage = PayMessage(message, S::CLOSED, NO_CASH_OPERATION);
            m_pendingPayMessage.takeActionOnAck = false;
            m_pendingPayMessage.takeActionOnNak = false;
            m_pendingPayMessage.forwardAck = false;
        }
    }
    SCO_LOG(kComponent, TRACE) << "Message: " << type << (result ? " relayed " : " blocked ")
                               << "in state: " << num(getFlowSessionState());
    if (!result)
    {
        return false;
    }
    if (!(forTestLink ? m_proxy.relayTestMessage(message) : m_proxy.relayMessage(message)))
    {
        // Not written: undo what was prepared for its answer; the POS gets a nak.
        bool revert = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Matching on both id and type keeps a pending entry that belongs to another message.
            if (m_pendingPayMessage.relayedMessage.getId() == message.getId() &&
                m_pendingPayMessage.relayedMessage.getType() == type)
            {
                // The state is reverted only when this call moved the flow logic into LOAD or
                // UNLOAD; the type then selects which abort to use.
                revert = requestedState && m_pendingPayMessage.takeActionOnNak;
                m_pendingPayMessage = PayMessage();
            }
        }
        if (revert)
        {
            FlowLogicControlInterface* flow;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                flow = m_flowLogicControlInterface;
            }
            const bool reverted = flow != nullptr && (type == "Start cash load" ? flow->abortLoadSessionRequest()
                                                                                  : flow->abortUnloadSessionRequest());
            if (!reverted)
            {
                SCO_LOG(kComponent, ERROR) << "Failed to revert state";
            }
        }
        SCO_LOG(kComponent, WARNING) << "Message: " << type << " could not be written to the payment server";
        return false;
    }
    PayMessage pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A test-link message's answer never reaches handleAckFromPAY, so its entry is dropped
        // right after a successful write.
        if (forTestLink && m_pendingPayMessage.relayedMessage.getId() == message.getId() &&
            m_pendingPayMessage.relayedMessage.getType() == type)
        {
            // Its answer never comes back here: nothing may wait for it.
            m_pendingPayMessage = PayMessage();
        }
        // This copy is used only for the trace below.
        pending = m_pendingPayMessage;
    }
    if (pending.takeActionOnAck || pending.takeActionOnNak)
    {
        SCO_LOG(kComponent, TRACE) << "Method handleMessageToPAY. PayStateChange takeActionOnAck: "
                                   << boolText(pending.takeActionOnAck)
                                   << ", takeActionOnNak: " << boolText(pending.takeActionOnNak)
                                   << ", id: " << pending.relayedMessage.getId()
                                   << ", stateToRevertOnNak: " << num(pending.stateToRevertOnNak);
    }
    return true;
}

bool PayController::handleTestMessageToPAY(pos::XmlMessage message)
{
    return relay(message, true);
}

void PayController::handleAckFromPAY(pos::XmlMessage ack)
{
    const std::string& type = ack.getType();
    SCO_LOG(kComponent, TRACE) << "Method handleAckFromPAY. Ack type: " << type << ", id: " << ack.getId();
    PayMessage pending;
    bool matched = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Acks are matched on id alone, unlike relay, which also checks the type. The slot is
        // cleared on a match, so a second ack with the same id is only forwarded.
        if (ack.getId() == m_pendingPayMessage.relayedMessage.getId())
        {
            matched = true;
            pending = m_pendingPayMessage;
            m_pendingPayMessage = PayMessage();
        }
    }
    if (matched)
    {
        if (pending.takeActionOnAck && type == "ack")
        {
            setOngoingCashOperation(pending.cashOperation);
        }
        // For example, a nak to a pending "Start cash load" requests CLOSED from LOAD, which
        // becomes abortLoadSessionRequest.
        if (pending.takeActionOnNak && type == "nak")
        {
            if (!requestStateChange(pending.stateToRevertOnNak))
            {
                SCO_LOG(kComponent, ERROR) << "Failed to revert state";
            }
        }
        // Only a matched message with forwardAck off stops here; acks that match nothing always
        // reach the observers.
        if (!pending.forwardAck)
        {
            return;
        }
    }
    notifyAck(ack);
}

void PayController::notifyAck(const pos::XmlMessage& ack)
{
    for (PayObserverInterface* observer : observers())
    {
        observer->notifyMessageAck(ack);
    }
}

bool PayController::handleResponseFromPAY(pos::XmlMessage message)
{
    const std::string& type = message.getType();
    bool passed = checkStateForResponseFromPAY(message);
    bool handled = false;
    if (type == "Firmware versions")
    {
        const std::vector<PayObserverInterface*> list = observers();
        // Walks the hw nodes from index 0 until getNodeValid fails, and passes each name and
        // version to every observer.
        for (int i = 0; message.getNodeValid(i, "hw"); ++i)
        {
            const std::string name = message.getStringParameterAtNode(i, "hw", "name");
            const std::string version = message.getStringParameterAtNode(i, "hw", "firmware_version");
            // Both values come from the peer, so they go through peerLogText before logging.
            SCO_LOG(kComponent, TRACE) << "Get firmware versions at node " << i << ": " << peerLogText(name) << ", "
                                       << peerLogText(version);
            for (PayObserverInterface* observer : list)
            {
                observer->notifyFirmwareVersion(name, version);
            }
        }
        handled = true;
    }
    // The state is read once, and every branch below uses this snapshot.
    const SessionStateType state = getFlowSessionState();
    SCO_LOG(kComponent, TRACE) << "Response: " << type << (passed ? " relayed " : " blocked ") << "and "
                               << (handled ? "handled" : "not handled") << " in state: " << num(state);
    if (!passed)
    {
        // Blocked responses are not forwarded to the observers; the result is true only for
        // "Firmware versions".
        return handled;
    }
    if (type == "Payment handled")
    {
        setOngoingCashOperation(NO_CASH_OPERATION);
    }
    else if (type == "Unloading done")
    {
        // The gate passes this only in UNLOAD, so the request becomes abortUnloadSessionRequest.
        // The operation is cleared even when the request fails, and that failure makes the return
        // false.
        passed = requestStateChange(S::CLOSED);
        if (!passed)
        {
            SCO_LOG(kComponent, ERROR) << "Failed to exit UNLOAD state when unloading was done";
        }
        setOngoingCashOperation(NO_CASH_OPERATION);
    }
    else if (type == "Cash operation canceled")
    {
        // In PAY or ABUSE no state change is requested; the operation is cleared in every case.
        if (state == S::LOAD || state == S::UNLOAD)
        {
            passed = requestStateChange(S::CLOSED);
            if (!passed)
            {
                SCO_LOG(kComponent, ERROR) << "Failed to exit LOAD/UNLOAD state when cash operation was canceled";
            }
        }
        setOngoingCashOperation(NO_CASH_OPERATION);
    }
    else if (type == "Cash operation failure")
    {
        // The failure is acted on at once in LOAD or UNLOAD, or in PAY while a payment is ongoing.
        // Anywhere else, for example CLOSED, it stays pending until the next load, unload, payment
        // start or resume.
        if (state == S::LOAD || state == S::UNLOAD ||
            (state == S::PAY && getOngoingCashOperation() == CASH_PAYMENT))
        {
            passed = requestStateChange(S::PAYFAIL);
            if (!passed)
            {
                SCO_LOG(kComponent, ERROR) << "Failed to enter PAYFAIL state when cash operation failure was received";
            }
        }
        else
        {
            SCO_LOG(kComponent, TRACE) << "A cash operation failure has occurred and should be handled later";
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cashOperationFailurePending = true;
        }
    }
    // Observers receive every response that passed the gate, even when the state request above
    // failed.
    for (PayObserverInterface* observer : observers())
    {
        observer->notifyMessageResponse(message);
    }
    return handled || passed;
}

} // namespace pay
} // namespace sco
} // namespace zarn
