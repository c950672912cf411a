#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "LibFlowLogic/Source/ZelkanQuobel/ModeType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/SessionStateType.h"
#include "LibPayInterface/Source/PayIoInterface.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class FlowLogicControlInterface;
class PayObserverInterface;
class PayInterfaceStatisticsObserverInterface;

namespace pay {

class PayMessageProxy;

// The pay-session filter between the POS and the payment server: lets cash
// messages pass by the flow's session state and moves the flow into and out
// of PAY, LOAD, UNLOAD and PAYFAIL as cash operations start, end and fail.
//
// Threads: the POS (and test) link's thread relays, the connection's thread
// delivers the server's messages and acks, the flow logic's thread reports
// states. The fields sit under m_mutex, which is never held over a flow
// request, an observer call or a send: the flow logic reports a new state
// while a request of ours waits.
class PayController : public PayIoInterface
{
public:
    enum CashOperations : int
    {
        NO_CASH_OPERATION = 0,
        CASH_PAYMENT = 1,
        CASH_LOAD = 2,
        CASH_UNLOAD = 3
    };

    // A relayed message whose ack or nak is awaited, with what to do then.
    struct PayMessage
    {
        PayMessage();
        PayMessage(const pos::XmlMessage& message, SessionStateType revertOnNak, CashOperations operation);

        SessionStateType stateToRevertOnNak;
        CashOperations cashOperation;
        bool takeActionOnAck;
        bool takeActionOnNak;
        bool forwardAck;
        pos::XmlMessage relayedMessage;
    };

    explicit PayController(PayMessageProxy& proxy);
    ~PayController() override;
    PayController(const PayController&) = delete;
    PayController& operator=(const PayController&) = delete;

    void handleSocketConnection(bool connected) override;
    bool handleMessageToPAY(pos::XmlMessage message) override;
    // As handleMessageToPAY, for the test link: the message goes under an id
    // of the connection's own and the server's answer to it reaches nobody.
    bool handleTestMessageToPAY(pos::XmlMessage message);
    bool handleResponseFromPAY(pos::XmlMessage message) override;
    void handleAckFromPAY(pos::XmlMessage message) override;

    virtual bool init();
    virtual void start();
    virtual void stop();
    virtual void sendNewStatisticsSessionId(std::string id);
    virtual void setFlowLogicControlInterface(FlowLogicControlInterface* flowLogic);
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);

    void reportSessionState(SessionStateType state);
    void reportMode(ModeType mode);

    void addPayObserver(PayObserverInterface* observer);
    void addPayInterfaceStatisticsObserver(PayInterfaceStatisticsObserverInterface* observer);
    void removeAllPayObservers();
    void removeAllPayInterfaceStatisticsObservers();

    void setOngoingCashOperation(CashOperations operation);
    bool checkStateForMessageToPAY(const pos::XmlMessage& message);
    bool checkStateForResponseFromPAY(const pos::XmlMessage& message);
    // Blocks until the flow logic answers.
    bool requestStateChange(SessionStateType target);

    SessionStateType getFlowSessionState();
    CashOperations getOngoingCashOperation();
    bool isCashOperationFailurePending();

private:
    bool relay(pos::XmlMessage message, bool forTestLink);
    std::vector<PayObserverInterface*> observers();
    void notifyAck(const pos::XmlMessage& ack);

    PayMessageProxy& m_proxy;
    std::mutex m_mutex;
    ConfigurationInterface* m_configurationInterface;
    FlowLogicControlInterface* m_flowLogicControlInterface;
    SessionStateType m_flowSessionState;
    SessionStateType m_flowSessionStateToBeResumed;
    PayMessage m_pendingPayMessage;
    bool m_cashOperationFailurePending;
    bool m_connected;
    CashOperations m_ongoingCashOperation;
    std::vector<PayObserverInterface*> m_payObservers;
    std::vector<PayInterfaceStatisticsObserverInterface*> m_payInterfaceStatisticsObservers;
};

} // namespace pay
} // namespace sco
} // namespace zarn
